/*
 * Takes a per-name exclusive flock on a file in a private folder. The descriptor is kept open, so
 * the lock lasts until the process exits and the kernel drops it.
 */
#include "platform/single_instance.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// A folder only this user can write to, so that no one else can plant or hold our lock files.
bool isPrivateFolder(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

std::string lockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return runtime;
    std::string folder = "/tmp/tolvane-" + std::to_string((unsigned long)getuid());
    // EEXIST is accepted because the folder may already exist, but it must still pass
    // isPrivateFolder. Any other outcome gives an empty folder, and acquireInstanceLock then
    // fails.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    return isPrivateFolder(folder) ? folder : std::string();
}

} // namespace

std::string instanceLockFileName(const std::string& name) {
    // FNV-1a, 64 bits.
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[40];
    // The name holds sixteen zero-padded hex digits of the hash, so every lock name has the same
    // length.
    std::snprintf(text, sizeof text, "tolvane-%016llx.lock", (unsigned long long)hash);
    return text;
}

InstanceLock acquireInstanceLock(const std::string& name, const std::string& folder) {
    const std::string base = folder.empty() ? lockFolder() : folder;
    if (base.empty()) return InstanceLock::Failed;
    const std::string path = base + "/" + instanceLockFileName(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceLock::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock::Acquired; // fd stays open: the lock is ours
    const int error = errno;
    close(fd);
    // EWOULDBLOCK from LOCK_NB means another descriptor holds the lock; any other error counts as
    // failure.
    return error == EWOULDBLOCK ? InstanceLock::AlreadyRunning : InstanceLock::Failed;
}

} // namespace tolvane
