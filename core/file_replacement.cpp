#include "core/file_replacement.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

// Taken while the process starts, before any writer of ours runs: a temporary file last written before it
// belongs to a process that is gone or to a write that will never finish. Two seconds earlier than the
// reading, as file times come from the kernel's coarse clock, which runs behind this one: a file this
// process writes in its first moments must never look older than the process. A file of a write killed
// just before the start is swept at the next start instead.
const struct timespec kProcessStart = [] {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= 2;
    return now;
}();

// mkostemp's six characters.
constexpr size_t kUniqueLength = 6;

std::string errorText(const char* step, const std::string& path, int error) {
    return std::string(step) + " " + path + ": " + std::strerror(error);
}

// The rename itself lives in the folder's entries: without this a crash right after the rename could bring
// the old name back pointing at nothing, on file systems that do not order metadata writes.
void syncFolder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool isUniqueCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool startedBeforeProcess(const struct timespec& time) {
    return time.tv_sec < kProcessStart.tv_sec ||
           (time.tv_sec == kProcessStart.tv_sec && time.tv_nsec < kProcessStart.tv_nsec);
}

size_t sweepFolder(const std::string& folder, int depth) {
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return 0;
    std::vector<std::string> below;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) below.push_back(path);
        } else if (S_ISREG(st.st_mode) && isReplacementTemporaryName(name) &&
                   startedBeforeProcess(st.st_mtim) && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    for (const std::string& path : below) removed += sweepFolder(path, depth - 1);
    return removed;
}

} // namespace

CFileReplacement::~CFileReplacement() {
    abandon();
}

bool CFileReplacement::begin(const std::string& nativePath, std::string& message) {
    abandon();
    const std::string folder = folderOf(nativePath);
    const size_t slash = nativePath.rfind('/');
    const std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    if (base.empty()) {
        message = "no file name in " + nativePath;
        return true;
    }
    // A hidden name that no game file takes; mkstemp makes it unique, so two writers never share it.
    std::string pattern = folder + "/." + base + "." + std::string(kUniqueLength, 'X');
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        message = errorText("cannot create a temporary file for", nativePath, errno);
        return true;
    }
    target = nativePath;
    temporary = name.data();
    written = 0;
    writeError = 0;
    return false;
}

bool CFileReplacement::write(const void* data, size_t size) {
    if (descriptor < 0) return true;
    if (writeError) return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t count = ::write(descriptor, bytes, size);
        if (count < 0) {
            if (errno == EINTR) continue;
            writeError = errno;
            return true;
        }
        bytes += count;
        size -= static_cast<size_t>(count);
        written += static_cast<size_t>(count);
    }
    return false;
}

bool CFileReplacement::commit(std::string& message, const std::time_t* modificationTime) {
    if (descriptor < 0) {
        message = "no file is being written";
        return true;
    }
    const char* failedStep = nullptr;
    int error = writeError;
    if (writeError) {
        failedStep = "cannot write";
    } else if (::fsync(descriptor) != 0) {
        failedStep = "cannot flush to disk";
        error = errno;
    }
    // mkstemp makes the file 0600; a written file gets the usual mode of a user's file (umask is
    // process-wide and cannot be read without changing it, so it is not consulted).
    if (!failedStep) ::fchmod(descriptor, 0644);
    if (!failedStep && modificationTime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {*modificationTime, 0}};
        if (::futimens(descriptor, times) != 0) {
            failedStep = "cannot set the time of";
            error = errno;
        }
    }
    if (::close(descriptor) != 0 && !failedStep) {
        failedStep = "cannot close";
        error = errno;
    }
    descriptor = -1;
    if (!failedStep && ::rename(temporary.c_str(), target.c_str()) != 0) {
        failedStep = "cannot rename into";
        error = errno;
    }
    if (failedStep) {
        message = errorText(failedStep, target, error);
        ::unlink(temporary.c_str());
        temporary.clear();
        return true;
    }
    temporary.clear();
    syncFolder(folderOf(target));
    return false;
}

void CFileReplacement::abandon() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}

bool replaceFileContents(const std::string& nativePath, const void* data, size_t size, std::string& message,
                         const std::time_t* modificationTime) {
    CFileReplacement replacement;
    if (replacement.begin(nativePath, message)) return true;
    replacement.write(data, size);
    return replacement.commit(message, modificationTime);
}

bool isReplacementTemporaryName(const std::string& fileName) {
    // ".", at least one character of the name, ".", then the unique part.
    if (fileName.size() < 3 + kUniqueLength || fileName[0] != '.') return false;
    const size_t dot = fileName.size() - kUniqueLength - 1;
    if (fileName[dot] != '.') return false;
    for (size_t i = dot + 1; i < fileName.size(); ++i)
        if (!isUniqueCharacter(fileName[i])) return false;
    return true;
}

size_t removeStaleReplacements(const std::string& nativeFolder, int depth) {
    return sweepFolder(nativeFolder.empty() ? "." : nativeFolder, depth);
}

} // namespace tolvane
