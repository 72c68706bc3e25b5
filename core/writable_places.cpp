#include "core/writable_places.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"

#include <cstdlib>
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

bool isOpenFileInWritablePlace(int descriptor) {
    if (descriptor < 0) return false;
    // The kernel names the file behind the descriptor by its path from the root, links resolved; a name it
    // cannot give (no /proc, a file since removed) is no proof of a place, and refused.
    char onDisk[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), onDisk, sizeof onDisk - 1);
    if (length <= 0 || onDisk[0] != '/') return false;
    const std::string path(onDisk, (size_t)length);
    static const std::string kRemoved = " (deleted)";
    if (path.size() > kRemoved.size() &&
        path.compare(path.size() - kRemoved.size(), kRemoved.size(), kRemoved) == 0)
        return false;
    return isWritablePlace(path);
}

EWritableStart beginWritableReplacement(CFileReplacement& replacement, const std::string& nativePath,
                                        std::string& message) {
    // Judged before any folder is made, so that no folder is made outside either.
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
    const int descriptor =
        ::open(replacement.getTemporaryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool inside = isOpenFileInWritablePlace(descriptor);
    if (descriptor >= 0) ::close(descriptor);
    if (!inside) {
        replacement.abandon();
        return EWritableStart::kOutside;
    }
    return EWritableStart::kStarted;
}

} // namespace tolvane
