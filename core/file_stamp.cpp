/*
 * Turns stat results into file stamps, from an open descriptor or from a path with links followed;
 * either gives the unknown stamp (size -1) when nothing can be read, and that stamp never equals
 * one taken while the file existed.
 */
#include "core/file_stamp.h"

#include <sys/stat.h>

namespace tolvane {
namespace {

SFileStamp stampOf(const struct stat& info) {
    SFileStamp stamp;
    stamp.device = uint64_t(info.st_dev);
    stamp.inode = uint64_t(info.st_ino);
    stamp.size = int64_t(info.st_size);
    // Seconds and nanoseconds become one count, so 2 s and 500 ns give 2000000500.
    stamp.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changedNs = int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

} // namespace

SFileStamp stampOfDescriptor(int descriptor) {
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return SFileStamp();
    return stampOf(info);
}

SFileStamp stampOfNativePath(const std::string& nativePath) {
    struct stat info;
    if (nativePath.empty() || ::stat(nativePath.c_str(), &info) != 0) return SFileStamp();
    return stampOf(info);
}

} // namespace tolvane
