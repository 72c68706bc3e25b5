// What tells one version of a file on disk from another: a file put in place by a rename is another inode, a
// file written where it stands has another size or change time, and a removed one has none at all. Caches of
// what was read from a file compare the stamp taken when they read it with the file's stamp now, so that
// every writer (ours, a script's, another program's) is seen without telling the cache.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

struct SFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1; // -1: no file was there
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool isKnown() const { return size >= 0; }
    bool operator==(const SFileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
    bool operator!=(const SFileStamp& other) const { return !(*this == other); }
};

// The stamp of the file open on descriptor; unknown when it cannot be read.
SFileStamp stampOfDescriptor(int descriptor);

// The stamp of the file a native path leads to now (links followed); unknown when there is none.
SFileStamp stampOfNativePath(const std::string& nativePath);

} // namespace tolvane
