#include "platform/file_time.h"

#include "core/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane {

namespace {

// What fileTimeSeconds makes of a file time: its local time read back with the daylight flag cleared.
std::time_t reportedSeconds(std::time_t written) {
    std::tm local = {};
    if (!localtime_r(&written, &local)) return written;
    local.tm_isdst = 0;
    return std::mktime(&local);
}

} // namespace

bool setFileTimeSeconds(const std::string& path, std::time_t seconds, int kind) {
    // The reported value runs ahead of the real one by the daylight-saving offset, if any; two corrections
    // settle it also next to a change of offset.
    std::time_t written = seconds;
    for (int pass = 0; pass < 2; ++pass) written += seconds - reportedSeconds(written);
    timespec times[2];
    times[0].tv_sec = written;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    std::string native = resolveNativePathOrSelf(toNativePath(path, kind));
    return utimensat(AT_FDCWD, native.c_str(), times, 0) != 0;
}

} // namespace tolvane
