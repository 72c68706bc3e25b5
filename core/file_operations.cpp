/*
 * Wraps POSIX calls that first turn an engine path of the given kind into a native path. Failure
 * shows as true, as the remove() result, or as a zero time.
 */
#include "core/file_operations.h"

#include "core/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

void setCurrentDirectory(const std::string& path, int kind) {
    std::string native = resolveNativePathOrSelf(toNativePath(path, kind));
    if (chdir(native.c_str()) == 0) clearNativePathCache(); // cached relative folder names meant the old one
}

bool createFileWithFolders(const std::string& path, std::FILE** stream, int kind) {
    std::FILE* created = createNativeFile(toNativePath(path, kind));
    if (!created) return true;
    if (stream)
        *stream = created;
    else
        std::fclose(created);
    return false;
}

int removeFile(const std::string& path, int kind) {
    return std::remove(resolveNativePathOrSelf(toNativePath(path, kind)).c_str());
}

std::time_t fileTimeSeconds(const std::string& path, std::tm* time, int kind) {
    std::string native;
    struct stat st;
    // A path that is missing, cannot be resolved or is not a regular file (a folder, say) returns
    // 0 and leaves *time untouched.
    if (!resolveNativePath(toNativePath(path, kind), native) || stat(native.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return 0;
    std::tm local = {};
    std::time_t written = st.st_mtim.tv_sec;
    if (!localtime_r(&written, &local)) return 0;
    local.tm_yday = 0;
    // mktime ignores tm_yday as input and reads the fields as standard time because of the zeroed
    // flag.
    local.tm_isdst = 0;
    if (time) *time = local;
    std::tm forMktime = local;
    return std::mktime(&forMktime);
}

} // namespace tolvane
