#include "core/file_system.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

// A game folder has a few hundred folders at most; the bound keeps a program that walks many folders
// (or a hostile path list) from growing the cache without end.
constexpr size_t kMaxCachedFolders = 4096;

// Kinds 0 and 1 are converted (an unconvertible character becomes '?'); UTF-8 needs nothing, and unknown
// kinds are taken byte for byte.
std::string convertToUtf8(const std::string& text, int kind) {
    if (kind != kCharCodeShiftJis && kind != kCharCodeEucJp) return text;
    for (unsigned char c : text)
        if (c >= 0x80) return charCodeToUtf8(text, kind);
    return text;
}

// ---- case folding -------------------------------------------------------------------------------------

locale_t utf8Locale() {
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
        return made;
    }();
    return locale;
}

// Folds a UTF-8 name for case-insensitive comparison: ASCII always, other letters (full-width Latin,
// Greek, Cyrillic) through the C.UTF-8 locale when it exists. Bytes that are not valid UTF-8 stay as they
// are.
std::string foldName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    locale_t locale = utf8Locale();
    size_t i = 0;
    while (i < name.size()) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? (char)(c + 32) : (char)c;
            ++i;
            continue;
        }
        int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = length != 0 && i + length <= name.size();
        uint32_t cp = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; valid && k < length; ++k) {
            unsigned char t = (unsigned char)name[i + k];
            if ((t & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (!valid) {
            out += (char)c;
            ++i;
            continue;
        }
        if (locale != (locale_t)0) cp = (uint32_t)towlower_l((wint_t)cp, locale);
        appendUtf8(out, cp);
        i += length;
    }
    return out;
}

// ---- folder listings ----------------------------------------------------------------------------------

struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {};
    std::unordered_map<std::string, std::string> byFoldedName; // folded name -> name on disk
};

// The listing cache mirrors the disk, which every engine of the process sees alike: an entry is used only
// while the folder's device, inode and modification time still match, so sharing it can never show one
// engine another's state. Process-wide behind these two accessors; guarded by cacheMutex, since the
// surface loader, sound and network threads resolve paths too.
std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, FolderListing>& listingCache() {
    static std::unordered_map<std::string, FolderListing> cache;
    return cache;
}

bool sameStamp(const FolderListing& listing, const struct stat& st) {
    return listing.device == st.st_dev && listing.inode == st.st_ino &&
           listing.modified.tv_sec == st.st_mtim.tv_sec && listing.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The name on disk that matches name without regard to case, or "" when the folder holds none.
std::string findInFolder(const std::string& folder, const std::string& name) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    std::string folded = foldName(name);
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& cache = listingCache();
    auto it = cache.find(folder);
    if (it == cache.end() || !sameStamp(it->second, st)) {
        FolderListing listing;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.modified = st.st_mtim;
        DIR* dir = opendir(folder.c_str());
        if (!dir) return std::string();
        while (struct dirent* entry = readdir(dir)) {
            std::string onDisk = entry->d_name;
            if (onDisk == "." || onDisk == "..") continue;
            // Two names differing only in case: the smaller wins, so the choice does not depend on the
            // order readdir happens to return.
            auto inserted = listing.byFoldedName.emplace(foldName(onDisk), onDisk);
            if (!inserted.second && onDisk < inserted.first->second) inserted.first->second = onDisk;
        }
        closedir(dir);
        if (cache.size() >= kMaxCachedFolders) cache.clear();
        it = cache.insert_or_assign(folder, std::move(listing)).first;
    }
    auto found = it->second.byFoldedName.find(folded);
    return found == it->second.byFoldedName.end() ? std::string() : found->second;
}

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Walks the path level by level. With create set, levels that exist nowhere are kept as written (and
// made as folders when they are not the last one) instead of failing. The folders are made relative to
// descriptors: each level is opened from the one before it, a missing one is made in the folder opened
// (mkdirat, after mayMake judged that folder where it is on disk) and opened again without following a
// link, so a level swapped for a link by another process between the steps cannot carry a new folder out.
bool resolveLevels(const std::string& path, std::string& resolved, bool create,
                   const TFolderMaking* mayMake = nullptr) {
    std::vector<std::string> parts = splitComponents(path);
    std::string prefix = (!path.empty() && path[0] == '/') ? "/" : "";
    if (parts.empty()) {
        resolved = path;
        return !path.empty();
    }
    int folder = create ? ::open(prefix.empty() ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        const std::string& part = parts[i];
        std::string name = part;
        bool made = false;
        struct stat st;
        if (part != "." && part != ".." && stat((prefix + part).c_str(), &st) != 0) {
            std::string onDisk = findInFolder(prefix.empty() ? "." : prefix, part);
            if (!onDisk.empty()) {
                name = onDisk;
            } else if (!create) {
                return false;
            } else if (!last && folder >= 0 && (!mayMake || !*mayMake || (*mayMake)(folder, part))) {
                // An existing or unmakeable folder is left to the final open.
                made = ::mkdirat(folder, part.c_str(), 0777) == 0;
            }
        }
        if (!last && folder >= 0) {
            // A level that was there may be a link the game ships; one made here is opened as made.
            const int next =
                ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0));
            ::close(folder);
            folder = next;
        }
        prefix = last ? prefix + name : prefix + name + "/";
    }
    if (folder >= 0) ::close(folder);
    resolved = prefix;
    return true;
}

} // namespace

std::string toNativePath(const std::string& path, int kind) {
    std::string separated = path;
    for (size_t i = 0; i < separated.size();) {
        int trail = 0;
        if (isLeadByte((unsigned char)separated[i], &trail, kind)) {
            i += 1 + trail;
            continue;
        }
        if (separated[i] == '\\') separated[i] = '/';
        ++i;
    }
    return convertToUtf8(separated, kind);
}

std::string toNativePathIn(const std::string& folder, const std::string& path, int kind) {
    std::string native = toNativePath(path, kind);
    if (folder.empty() || (!native.empty() && native[0] == '/')) return native;
    std::string base = toNativePath(folder, kind);
    if (!base.empty() && base.back() != '/') base += '/';
    return base + native;
}

bool resolveNativePath(const std::string& path, std::string& resolved) {
    if (path.empty()) return false;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        resolved = path;
        return true;
    }
    return resolveLevels(path, resolved, false);
}

std::string resolveNativePathOrSelf(const std::string& path) {
    std::string resolved;
    return resolveNativePath(path, resolved) ? resolved : path;
}

std::FILE* openRegularFileForRead(const std::string& nativePath) {
    // Looked at before the open, so that no device is opened at all (opening some has effects), and the
    // open itself does not wait: a FIFO put in the file's place in between is still refused, not waited on.
    struct stat st;
    if (::stat(nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int descriptor = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(descriptor, "rb");
    if (!stream) ::close(descriptor);
    return stream;
}

std::FILE* openNativeFileForRead(const std::string& path, std::string* opened) {
    std::string resolved;
    if (!resolveNativePath(path, resolved)) return nullptr;
    std::FILE* stream = openRegularFileForRead(resolved);
    if (!stream) return nullptr;
    if (opened) *opened = resolved;
    return stream;
}

std::FILE* createNativeFile(const std::string& path) {
    std::string resolved;
    if (prepareNativeTarget(path, resolved)) return nullptr;
    return std::fopen(resolved.c_str(), "wb");
}

bool prepareNativeTarget(const std::string& path, std::string& resolved, const TFolderMaking& mayMake) {
    return path.empty() || !resolveLevels(path, resolved, true, &mayMake);
}

namespace {

std::string joinParts(const std::vector<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

// Where path leads, as the list of its absolute levels, judged as the writers above would walk it: the
// working folder (physical, as getcwd gives it) in front of a relative path, symbolic links followed, "."
// and ".." taken where they lead, a level missing in this spelling matched without regard to case, and a
// level that exists nowhere kept as the folder a writer would make. With followLast unset a link at the last
// level is the entry itself (what removing the path takes away). False when a link that would be followed
// leads nowhere (dangling, a loop, unreadable): a file created through it could land anywhere.
bool resolvedParts(const std::string& path, bool followLast, std::vector<std::string>& parts) {
    parts.clear();
    if (path.empty() || path[0] != '/') {
        char* working = ::getcwd(nullptr, 0);
        if (!working) return false;
        parts = splitComponents(working);
        std::free(working);
    }
    const std::vector<std::string> levels = splitComponents(path);
    // "link/" names what the link leads to, even for a remover.
    const bool followEnd = followLast || (!path.empty() && path.back() == '/');
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string& level = levels[i];
        if (level == ".") continue;
        if (level == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        const std::string folder = joinParts(parts);
        std::string name = level;
        struct stat st;
        if (::lstat((folder + "/" + name).c_str(), &st) != 0) {
            const std::string onDisk = findInFolder(folder.empty() ? "/" : folder, level);
            if (onDisk.empty() || ::lstat((folder + "/" + onDisk).c_str(), &st) != 0) {
                parts.push_back(level);
                continue;
            }
            name = onDisk;
        }
        if (!S_ISLNK(st.st_mode) || (i + 1 == levels.size() && !followEnd)) {
            parts.push_back(name);
            continue;
        }
        char* target = ::realpath((folder + "/" + name).c_str(), nullptr);
        if (!target) return false;
        parts = splitComponents(target);
        std::free(target);
    }
    return true;
}

} // namespace

bool isNativePathWithin(const std::string& path, const std::string& folder, ELastLevel last) {
    std::vector<std::string> inner;
    std::vector<std::string> outer;
    if (!resolvedParts(path, last == ELastLevel::kFollowed, inner) || !resolvedParts(folder, true, outer))
        return false;
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::string resolveNativeFileIdentity(const std::string& path) {
    std::vector<std::string> parts;
    if (path.empty() || !resolvedParts(path, true, parts)) return std::string();
    return parts.empty() ? std::string("/") : joinParts(parts);
}

bool onDiskPathOf(int descriptor, std::string& path) {
    if (descriptor < 0) return false;
    char onDisk[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), onDisk, sizeof onDisk - 1);
    if (length <= 0 || onDisk[0] != '/') return false;
    path.assign(onDisk, (size_t)length);
    static const std::string kRemoved = " (deleted)";
    return !(path.size() > kRemoved.size() &&
             path.compare(path.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0);
}

bool isSpelledWithin(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    const std::vector<std::string> inner = splitComponents(path);
    const std::vector<std::string> outer = splitComponents(folder);
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

int openFolderBelow(int start, const std::string& relative, const TFolderMaking& mayMake,
                    const TLinkFollowing& mayFollow, std::string& message, std::string* wouldBe) {
    int folder = ::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        message = std::string("cannot open the folder: ") + std::strerror(errno);
        return -1;
    }
    const std::vector<std::string> levels = splitComponents(relative);
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string& level = levels[i];
        if (level == ".") continue;
        if (level == "..") {
            ::close(folder);
            message = "\"..\" leads back out";
            return -1;
        }
        std::string name = level;
        int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // A game written for Windows may spell a folder in another case than the disk does.
            std::string here;
            const std::string onDisk = onDiskPathOf(folder, here) ? findInFolder(here, level) : std::string();
            if (!onDisk.empty()) {
                name = onDisk;
                next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } else if (mayMake && mayMake(folder, level)) {
                if (::mkdirat(folder, level.c_str(), 0700) != 0 && errno != EEXIST) {
                    message = "cannot make the folder " + level + ": " + std::strerror(errno);
                    ::close(folder);
                    return -1;
                }
                next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } else {
                std::string here;
                if (wouldBe && onDiskPathOf(folder, here)) {
                    *wouldBe = here;
                    for (size_t j = i; j < levels.size(); ++j)
                        if (levels[j] != ".") *wouldBe += (wouldBe->back() == '/' ? "" : "/") + levels[j];
                }
                ::close(folder);
                message = level + " is missing";
                return -1;
            }
        }
        struct stat st;
        if (next < 0 && errno == ENOTDIR && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode)) {
            // Followed only as far as the caller judges the folder it leads to, once it is open.
            next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next >= 0 && !(mayFollow && mayFollow(next))) {
                ::close(next);
                ::close(folder);
                message = level + " is a link that leads elsewhere";
                return -1;
            }
        }
        const int error = errno;
        ::close(folder);
        if (next < 0) {
            message = "cannot open the folder " + level + ": " + std::strerror(error);
            return -1;
        }
        folder = next;
    }
    return folder;
}

void clearNativePathCache() {
    std::lock_guard<std::mutex> lock(cacheMutex());
    listingCache().clear();
}

} // namespace tolvane
