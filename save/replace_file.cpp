#include "save/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

namespace {

std::string errorText(const char* step, const std::string& path) {
    return std::string(step) + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int descriptor, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The rename itself lives in the folder's entries: without this a crash right after the rename could bring
// the old name back pointing at nothing, on file systems that do not order metadata writes.
void syncFolder(const std::string& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

bool replaceFileContents(const std::string& nativePath, const void* data, size_t size, std::string& message,
                         const std::time_t* modificationTime) {
    const size_t slash = nativePath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : nativePath.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    if (base.empty()) {
        message = "no file name in " + nativePath;
        return true;
    }
    // A hidden name that no game file takes; mkstemp makes it unique, so two writers never share it.
    std::string pattern = folder + "/." + base + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        message = errorText("cannot create a temporary file for", nativePath);
        return true;
    }
    const std::string temporaryPath(temporary.data());

    const char* failedStep = nullptr;
    if (!writeAll(descriptor, static_cast<const uint8_t*>(data), size)) {
        failedStep = "cannot write";
    } else if (::fsync(descriptor) != 0) {
        failedStep = "cannot flush to disk";
    }
    // mkstemp makes the file 0600; a save file gets the usual mode of a user's file (umask is process-wide
    // and cannot be read without changing it, so it is not consulted).
    if (!failedStep) ::fchmod(descriptor, 0644);
    if (!failedStep && modificationTime) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {*modificationTime, 0}};
        if (::futimens(descriptor, times) != 0) failedStep = "cannot set the time of";
    }
    if (::close(descriptor) != 0 && !failedStep) failedStep = "cannot close";
    if (!failedStep && ::rename(temporaryPath.c_str(), nativePath.c_str()) != 0)
        failedStep = "cannot rename into";
    if (failedStep) {
        message = errorText(failedStep, nativePath);
        ::unlink(temporaryPath.c_str());
        return true;
    }
    syncFolder(folder);
    return false;
}

} // namespace tolvane
