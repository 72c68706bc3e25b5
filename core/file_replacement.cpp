#include "core/file_replacement.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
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

// What sets our temporary files apart from every other hidden file: ".<name>.tolvane-XXXXXX". Files of
// editors, tools and players in the same folder ("..backup", ".env.local1") never carry it.
const char kMarker[] = ".tolvane-";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;
constexpr size_t kUniqueLength = 6;
constexpr int kCreateAttempts = 100;
const char kUniqueCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string errorText(const char* step, const std::string& path, int error) {
    return std::string(step) + " " + path + ": " + std::strerror(error);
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

std::string uniquePart() {
    unsigned char noise[kUniqueLength];
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        // No entropy yet (very early boot): the exclusive create still keeps two writers apart.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mixed = static_cast<uint64_t>(now.tv_nsec) * 2654435761u ^ static_cast<uint64_t>(::getpid());
        for (unsigned char& byte : noise) {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005u + 1442695040888963407u;
        }
    }
    std::string unique;
    for (unsigned char byte : noise) unique += kUniqueCharacters[byte % (sizeof(kUniqueCharacters) - 1)];
    return unique;
}

// Removes one temporary file when no writer holds it: the writer keeps it locked until it is renamed or
// removed, so another instance's write that has been quiet for long (a slow download) is left alone.
bool removeIfAbandoned(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool removed = false;
    struct stat opened;
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
        startedBeforeProcess(opened.st_mtim) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        // Still the file we locked: a writer may have renamed it away between the open and the lock.
        struct stat named;
        removed = ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                  named.st_ino == opened.st_ino && ::unlink(path.c_str()) == 0;
    }
    ::close(descriptor);
    return removed;
}

// How deep removeTreeAt goes: the folders it removes are ours, a cache a level deep.
constexpr int kMaxRemovalDepth = 16;

// Removes the entry name of the open folder and, for a folder, everything below it, relative to the folder
// and never through a symbolic link (a link goes, not what it leads to): a folder swapped for a link after
// it was opened cannot take the removal elsewhere.
void removeTreeAt(int folder, const std::string& name, int depth = 0) {
    const int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..") names.push_back(entryName);
    }
    for (const std::string& entryName : names) {
        if (depth < kMaxRemovalDepth)
            removeTreeAt(::dirfd(listing), entryName, depth + 1);
        else
            ::unlinkat(::dirfd(listing), entryName.c_str(), 0);
    }
    ::closedir(listing);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

} // namespace

CFolderReplacement::~CFolderReplacement() {
    abandon();
}

bool CFolderReplacement::begin(const std::string& nativeFolder, std::string& message) {
    abandon();
    std::string path = nativeFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == ".." || base == "/") {
        message = "no folder name in " + nativeFolder;
        return true;
    }
    const std::string parent = folderOf(path);
    // The one look at the parent's path: the hidden folder, the exchange and every removal stay in this
    // folder, the one the caller judges through the hidden folder, whatever its path leads to later.
    parentDescriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentDescriptor < 0) {
        message = errorText("cannot open the folder of", path, errno);
        return true;
    }
    std::string name;
    int error = EEXIST;
    bool made = false;
    for (int attempt = 0; attempt < kCreateAttempts && !made && error == EEXIST; ++attempt) {
        name = "." + base + kMarker + uniquePart();
        made = ::mkdirat(parentDescriptor, name.c_str(), 0777) == 0;
        error = errno;
    }
    if (!made) {
        message = errorText("cannot create a temporary folder for", path, error);
        ::close(parentDescriptor);
        parentDescriptor = -1;
        return true;
    }
    target = path;
    targetName = base;
    temporaryName = name;
    temporary = parent + "/" + name;
    return false;
}

int CFolderReplacement::openTemporaryFolder() const {
    if (temporary.empty()) return -1;
    return ::openat(parentDescriptor, temporaryName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool CFolderReplacement::commit(std::string& message) {
    if (temporary.empty()) {
        message = "no folder is being written";
        return true;
    }
    const int written = openTemporaryFolder();
    if (written >= 0) {
        ::fsync(written);
        ::close(written);
    }
    std::string oldName;
    const char* failedStep = nullptr;
    int error = 0;
    const int folder = parentDescriptor;
    if (::renameat2(folder, temporaryName.c_str(), folder, targetName.c_str(), RENAME_EXCHANGE) == 0) {
        oldName = temporaryName;
    } else if (errno == ENOENT) {
        // Nothing to exchange with: the first write of the folder.
        if (::renameat(folder, temporaryName.c_str(), folder, targetName.c_str()) != 0) {
            failedStep = "cannot rename into";
            error = errno;
        }
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // A file system without the exchange: the old folder steps aside under a hidden name for the moment
        // between the two renames, and comes back when the second one fails.
        const std::string aside = "." + targetName + kMarker + uniquePart();
        if (::renameat(folder, targetName.c_str(), folder, aside.c_str()) != 0) {
            failedStep = "cannot move aside";
            error = errno;
        } else if (::renameat(folder, temporaryName.c_str(), folder, targetName.c_str()) != 0) {
            failedStep = "cannot rename into";
            error = errno;
            ::renameat(folder, aside.c_str(), folder, targetName.c_str());
        } else {
            oldName = aside;
        }
    } else {
        failedStep = "cannot exchange";
        error = errno;
    }
    if (failedStep) {
        message = errorText(failedStep, target, error);
        abandon();
        return true;
    }
    ::fsync(folder);
    if (!oldName.empty()) removeTreeAt(folder, oldName);
    temporary.clear();
    temporaryName.clear();
    abandon();
    return false;
}

void CFolderReplacement::abandon() {
    if (!temporaryName.empty()) removeTreeAt(parentDescriptor, temporaryName);
    temporary.clear();
    temporaryName.clear();
    if (parentDescriptor >= 0) ::close(parentDescriptor);
    parentDescriptor = -1;
}

CFileReplacement::~CFileReplacement() {
    abandon();
}

bool CFileReplacement::begin(const std::string& nativePath, std::string& message) {
    abandon();
    const std::string folder = folderOf(nativePath);
    const size_t slash = nativePath.rfind('/');
    const std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        message = "no file name in " + nativePath;
        return true;
    }
    step(EWriteStep::kOpeningFolder);
    // The one look at the folder's path: whatever the path leads to later, every step stays in this folder,
    // the one the caller judges through the temporary file.
    folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder the user may write to but not list still takes the file; only its sync is then given up.
    if (folderDescriptor < 0 && errno == EACCES)
        folderDescriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        message = errorText("cannot open the folder of", nativePath, errno);
        return true;
    }
    // A hidden name that no game file takes, made unique by the exclusive create so that two writers never
    // share it. The mode is the one the umask gives any new file of the user's.
    std::string name;
    int error = EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts && descriptor < 0 && error == EEXIST; ++attempt) {
        name = "." + base + kMarker + uniquePart();
        descriptor = ::openat(folderDescriptor, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
    }
    if (descriptor < 0) {
        ::close(folderDescriptor);
        folderDescriptor = -1;
        message = errorText("cannot create a temporary file for", nativePath, error);
        return true;
    }
    // Held until the rename or the removal: the start-up sweep of another instance skips a locked file.
    ::flock(descriptor, LOCK_EX | LOCK_NB);
    target = nativePath;
    targetName = base;
    temporary = name;
    written = 0;
    writeError = 0;
    step(EWriteStep::kTemporaryMade);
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
    if (!failedStep && modificationTime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {*modificationTime, 0}};
        if (::futimens(descriptor, times) != 0) {
            failedStep = "cannot set the time of";
            error = errno;
        }
    }
    if (!failedStep) step(EWriteStep::kRenaming);
    // Renamed while still open and locked: a file given an old time is never seen unlocked under the
    // temporary name by another instance's sweep. The bytes are on disk already, so closing cannot lose them.
    if (!failedStep &&
        ::renameat(folderDescriptor, temporary.c_str(), folderDescriptor, targetName.c_str()) != 0) {
        failedStep = "cannot rename into";
        error = errno;
    }
    if (failedStep) {
        abandon();
        message = errorText(failedStep, target, error);
        return true;
    }
    // The rename itself lives in the folder's entries: without this a crash right after the rename could
    // bring the old name back pointing at nothing, on file systems that do not order metadata writes.
    ::fsync(folderDescriptor);
    temporary.clear();
    abandon();
    return false;
}

void CFileReplacement::abandon() {
    if (!temporary.empty()) {
        ::unlinkat(folderDescriptor, temporary.c_str(), 0);
        temporary.clear();
    }
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (folderDescriptor >= 0) {
        ::close(folderDescriptor);
        folderDescriptor = -1;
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
    // ".", at least one character of the name, the marker, then the unique part.
    if (fileName.size() < 2 + kMarkerLength + kUniqueLength || fileName[0] != '.') return false;
    const size_t marker = fileName.size() - kUniqueLength - kMarkerLength;
    if (fileName.compare(marker, kMarkerLength, kMarker) != 0) return false;
    for (size_t i = marker + kMarkerLength; i < fileName.size(); ++i)
        if (!isUniqueCharacter(fileName[i])) return false;
    return true;
}

size_t removeStaleReplacements(const std::string& nativeFolder) {
    const std::string folder = nativeFolder.empty() ? "." : nativeFolder;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing))
        if (isReplacementTemporaryName(entry->d_name)) stale.push_back(folder + "/" + entry->d_name);
    ::closedir(listing);
    size_t removed = 0;
    for (const std::string& path : stale) removed += removeIfAbandoned(path) ? 1 : 0;
    return removed;
}

} // namespace tolvane
