#include "core/writable_places.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

const char kOutsideGameFoldersText[] = "ゲームフォルダの外のファイルは扱えません。";

bool isWritablePlace(const std::string& nativePath, ELastLevel last) {
    CDynamicVariables* settings = CDynamicVariables::getInstance();
    for (const char* folder : {"GameDataPath", "SaveDataPath"}) {
        const std::string path = settings->getString(folder);
        if (isNativePathWithin(nativePath, toNativePath(path.empty() ? "." : path, CharCodeKind), last))
            return true;
    }
    return false;
}

namespace {

// Where the file open on descriptor is on disk: the kernel names it by its path from the root, links
// resolved. A name it cannot give (no /proc, a file since removed) is no proof of a place: false then.
bool onDiskPath(int descriptor, std::string& path) {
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

} // namespace

bool isOpenFileInWritablePlace(int descriptor) {
    std::string path;
    return onDiskPath(descriptor, path) && isWritablePlace(path);
}

bool isOpenFileWithin(int descriptor, const std::string& nativeFolder) {
    std::string path;
    return onDiskPath(descriptor, path) && isNativePathWithin(path, nativeFolder);
}

bool replaceFileContentsWithin(const std::string& nativeFolder, const std::string& nativePath,
                               const void* data, size_t size, std::string& message,
                               const std::time_t* modificationTime) {
    CFileReplacement replacement;
    if (replacement.begin(nativePath, message)) return true;
    if (!isOpenFileWithin(replacement.getDescriptor(), nativeFolder)) {
        replacement.abandon();
        message = nativePath + " leads outside " + nativeFolder + " where it is written";
        return true;
    }
    replacement.write(data, size);
    return replacement.commit(message, modificationTime);
}

EWritableStart beginWritableReplacement(CFileReplacement& replacement, const std::string& nativePath,
                                        std::string& message) {
    // Judged before any folder is made, so that no folder is made outside either. The temporary file is
    // judged again where it was made, and every later step of the replacement stays in that folder.
    if (!isWritablePlace(nativePath)) return EWritableStart::kOutside;
    std::string target;
    if (prepareNativeTarget(nativePath, target)) {
        message = "no file name";
        return EWritableStart::kFailed;
    }
    if (replacement.begin(target, message)) return EWritableStart::kFailed;
    if (!isOpenFileInWritablePlace(replacement.getDescriptor())) {
        replacement.abandon();
        return EWritableStart::kOutside;
    }
    return EWritableStart::kStarted;
}

EWritableStart beginWritableFolderReplacement(CFolderReplacement& replacement,
                                              const std::string& nativeFolder, std::string& message) {
    std::string path = nativeFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!isWritablePlace(path)) return EWritableStart::kOutside;
    std::string target;
    if (prepareNativeTarget(path, target)) {
        message = "no folder name";
        return EWritableStart::kFailed;
    }
    // A folder reached through a link is replaced where the link leads, where it was judged; the link stays.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    if (replacement.begin(target, message)) return EWritableStart::kFailed;
    const int descriptor = replacement.openTemporaryFolder();
    const bool inside = isOpenFileInWritablePlace(descriptor);
    if (descriptor >= 0) ::close(descriptor);
    if (!inside) {
        replacement.abandon();
        return EWritableStart::kOutside;
    }
    return EWritableStart::kStarted;
}

EWritableRemoval removeWritableEntry(const std::string& nativePath, std::string& message,
                                     const TWriteStepHook& hook) {
    // The link named is what goes, never the file it leads to.
    if (!isWritablePlace(nativePath, ELastLevel::kEntry)) return EWritableRemoval::kOutside;
    // Spelled as the disk spells it (a game written for Windows may differ in case), as any open is.
    const std::string path = resolveNativePathOrSelf(nativePath);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        message = "no file name";
        return EWritableRemoval::kFailed;
    }
    if (hook) hook(EWriteStep::kOpeningFolder);
    const int folderDescriptor = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        message = std::string("cannot open the folder of ") + path + ": " + std::strerror(errno);
        return EWritableRemoval::kFailed;
    }
    if (!isOpenFileInWritablePlace(folderDescriptor)) {
        ::close(folderDescriptor);
        return EWritableRemoval::kOutside;
    }
    if (hook) hook(EWriteStep::kRemoving);
    int result = ::unlinkat(folderDescriptor, name.c_str(), 0);
    if (result != 0 && errno == EISDIR) result = ::unlinkat(folderDescriptor, name.c_str(), AT_REMOVEDIR);
    const int error = errno;
    ::close(folderDescriptor);
    if (result != 0) {
        message = std::string("cannot remove ") + path + ": " + std::strerror(error);
        return EWritableRemoval::kFailed;
    }
    return EWritableRemoval::kRemoved;
}

} // namespace tolvane
