/*
 * Closes the written stream with its data forced to disk, then renames it over the target path, or
 * into the written file's folder when the target does not exist yet. Any failed step deletes the
 * written file and leaves the target untouched.
 */
#include "platform/file_replace.h"

#include "core/file_system.h"

#include <cstdio>
#include <unistd.h>

namespace tolvane {

bool replaceFileWith(std::FILE* stream, const std::string& from, const std::string& to, int kind) {
    bool failed = false;
    if (stream) {
        failed = std::fflush(stream) != 0 || fsync(fileno(stream)) != 0;
        // fclose is called before failed is checked, so the stream is closed even after a failed
        // flush.
        failed = std::fclose(stream) != 0 || failed;
    }
    std::string source = resolveNativePathOrSelf(toNativePath(from, kind));
    std::string target;
    if (!resolveNativePath(toNativePath(to, kind), target)) {
        // A new file: it goes next to the one written, whose folder levels are already matched.
        std::string wanted = toNativePath(to, kind);
        size_t sourceSlash = source.rfind('/');
        size_t wantedSlash = wanted.rfind('/');
        target = sourceSlash == std::string::npos
                     ? wanted
                     : source.substr(0, sourceSlash + 1) +
                           (wantedSlash == std::string::npos ? wanted : wanted.substr(wantedSlash + 1));
    }
    if (!failed) failed = std::rename(source.c_str(), target.c_str()) != 0;
    if (failed) std::remove(source.c_str());
    return failed;
}

} // namespace tolvane
