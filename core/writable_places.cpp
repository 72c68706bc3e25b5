#include "core/writable_places.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tolvane {

const char kOutsideGameFoldersText[] = "ゲームフォルダの外のファイルは扱えません。";

namespace {

std::string gameFolder() {
    const std::string path = CDynamicVariables::getInstance()->getString("GameDataPath");
    return toNativePath(path.empty() ? "." : path, CharCodeKind);
}

// The held save folder: process-wide as the setting it stands for; written at start-up (and by tests).
struct SHeldSaveFolder {
    std::mutex mutex;
    int descriptor = -1;
    std::string setting; // "SaveDataPath" when it was held
};

SHeldSaveFolder& heldSaveFolder() {
    static SHeldSaveFolder held;
    return held;
}

bool onDiskPath(int descriptor, std::string& path);

} // namespace

void holdSaveFolder(const std::string& nativeFolder) {
    releaseSaveFolder();
    SHeldSaveFolder& held = heldSaveFolder();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.descriptor =
        ::open(nativeFolder.empty() ? "." : nativeFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    held.setting = CDynamicVariables::getInstance()->getString("SaveDataPath");
}

void releaseSaveFolder() {
    SHeldSaveFolder& held = heldSaveFolder();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.descriptor >= 0) ::close(held.descriptor);
    held.descriptor = -1;
    held.setting.clear();
}

std::string judgedSaveFolder() {
    const std::string setting = CDynamicVariables::getInstance()->getString("SaveDataPath");
    SHeldSaveFolder& held = heldSaveFolder();
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        if (held.descriptor >= 0 && held.setting == setting) {
            std::string onDisk;
            return onDiskPath(held.descriptor, onDisk) ? onDisk : std::string();
        }
    }
    return toNativePath(setting.empty() ? "." : setting, CharCodeKind);
}

std::string judgedGameFolder() {
    return gameFolder();
}

bool isWritablePlace(const std::string& nativePath, ELastLevel last) {
    if (isNativePathWithin(nativePath, gameFolder(), last)) return true;
    const std::string saveFolder = judgedSaveFolder();
    return !saveFolder.empty() && isNativePathWithin(nativePath, saveFolder, last);
}

bool mayMakeFolder(int parent, const std::string& name, bool gameFolderToo) {
    return mayMakeFolderIn(parent, name, judgedSaveFolder(), gameFolderToo);
}

bool mayMakeFolderIn(int parent, const std::string& name, const std::string& saveFolder, bool gameFolderToo) {
    std::string folder;
    if (name.empty() || name == "." || name == ".." || !onDiskPath(parent, folder)) return false;
    const std::string made = (folder == "/" ? folder : folder + "/") + name;
    // The save folder itself, or a folder on the way to it.
    const bool towardsSaves = !saveFolder.empty() && isNativePathWithin(saveFolder, made);
    if (towardsSaves) return !CDynamicVariables::getInstance()->getBool("ini.NoSave");
    if (!saveFolder.empty() && isNativePathWithin(made, saveFolder)) return true;
    return gameFolderToo && isNativePathWithin(made, gameFolder());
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
    if (prepareNativeTarget(nativePath, target, [](int parent, const std::string& name) {
            return mayMakeFolder(parent, name, true);
        })) {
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
    if (prepareNativeTarget(path, target, [](int parent, const std::string& name) {
            return mayMakeFolder(parent, name, true);
        })) {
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
