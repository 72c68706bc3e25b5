#include "core/writable_places.h"

#include "core/char_code.h"
#include "core/dynamic_variables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane {

const char kOutsideGameFoldersText[] = "ゲームフォルダの外のファイルは扱えません。";

namespace {

std::string gameFolder() {
    const std::string path = CDynamicVariables::getInstance()->getString("GameDataPath");
    return toNativePath(path.empty() ? "." : path, CharCodeKind);
}

// The game folder as the disk spells it. Its own path is trusted (the player chose it); the folders found
// from it are not.
std::string gameFolderOnDisk() {
    return resolveNativeFileIdentity(gameFolder());
}

// The held base: process-wide as the setting it stands for; written at start-up (and by tests).
struct SHeldSaveFolder {
    std::mutex mutex;
    int base = -1;
    std::string relative; // the save folder's levels below the base
    std::string setting;  // "SaveDataPath" when it was held
};

SHeldSaveFolder& heldSaveFolder() {
    static SHeldSaveFolder held;
    return held;
}

bool noSave() {
    return CDynamicVariables::getInstance()->getBool("ini.NoSave");
}

} // namespace

void holdSaveFolder(const std::string& nativeBase, const std::string& nativeRelative) {
    releaseSaveFolder();
    SHeldSaveFolder& held = heldSaveFolder();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.base = ::open(nativeBase.empty() ? "." : nativeBase.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // "a/../b" is "b": the levels are walked without ever going back up.
    std::vector<std::string> levels;
    size_t start = 0;
    while (start <= nativeRelative.size()) {
        size_t slash = nativeRelative.find('/', start);
        if (slash == std::string::npos) slash = nativeRelative.size();
        const std::string level = nativeRelative.substr(start, slash - start);
        if (level == ".." && !levels.empty() && levels.back() != "..")
            levels.pop_back();
        else if (!level.empty() && level != ".")
            levels.push_back(level);
        start = slash + 1;
    }
    held.relative.clear();
    for (const std::string& level : levels) held.relative += (held.relative.empty() ? "" : "/") + level;
    held.setting = CDynamicVariables::getInstance()->getString("SaveDataPath");
}

void releaseSaveFolder() {
    SHeldSaveFolder& held = heldSaveFolder();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.base >= 0) ::close(held.base);
    held.base = -1;
    held.relative.clear();
    held.setting.clear();
}

int openSaveFolder(std::string& message, std::string* wouldBe, ESaveFolderMissing missing) {
    const std::string setting = CDynamicVariables::getInstance()->getString("SaveDataPath");
    const TFolderMaking mayMake = [missing](int, const std::string&) {
        return missing == ESaveFolderMissing::kMake && !noSave();
    };
    int base = -1;
    std::string relative;
    {
        SHeldSaveFolder& held = heldSaveFolder();
        std::lock_guard<std::mutex> lock(held.mutex);
        if (held.base >= 0 && held.setting == setting) {
            base = ::fcntl(held.base, F_DUPFD_CLOEXEC, 0);
            relative = held.relative;
        }
    }
    if (base < 0) {
        // Not held: the setting's path, followed as it leads.
        const std::string path = toNativePath(setting.empty() ? "." : setting, CharCodeKind);
        const int start =
            ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (start < 0) {
            message = std::string("cannot open the save folder: ") + std::strerror(errno);
            return -1;
        }
        const int folder = openFolderBelow(
            start, path, mayMake, [](int) { return true; }, message, wouldBe);
        ::close(start);
        return folder;
    }
    // A link on the way is followed only as far as the base and the game folder: a link the game ships
    // inside its own folder still leads to its saves, one that leads out never does.
    std::string baseOnDisk;
    const bool baseThere = onDiskPathOf(base, baseOnDisk);
    const std::string game = gameFolderOnDisk();
    const int folder = openFolderBelow(
        base, relative, mayMake,
        [&](int opened) {
            std::string onDisk;
            return onDiskPathOf(opened, onDisk) &&
                   ((baseThere && isSpelledWithin(onDisk, baseOnDisk)) || isSpelledWithin(onDisk, game));
        },
        message, wouldBe);
    ::close(base);
    if (folder < 0) message = "the save folder: " + message;
    return folder;
}

std::string judgedSaveFolder(ESaveFolderMissing missing, std::string* why) {
    std::string message;
    std::string wouldBe;
    const int folder = openSaveFolder(message, &wouldBe, missing);
    if (folder < 0) {
        if (why && wouldBe.empty()) *why = message;
        return wouldBe;
    }
    std::string onDisk;
    const bool found = onDiskPathOf(folder, onDisk);
    ::close(folder);
    if (found) return onDisk;
    if (why) *why = "the save folder has no place on disk";
    return std::string();
}

std::string judgedGameFolder() {
    return gameFolderOnDisk();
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
    if (name.empty() || name == "." || name == ".." || !onDiskPathOf(parent, folder)) return false;
    const std::string made = (folder == "/" ? folder : folder + "/") + name;
    // The save folder itself, or a folder on the way to it.
    const bool towardsSaves = !saveFolder.empty() && isSpelledWithin(saveFolder, made);
    if (towardsSaves) return !noSave();
    if (!saveFolder.empty() && isSpelledWithin(made, saveFolder)) return true;
    return gameFolderToo && isSpelledWithin(made, gameFolderOnDisk());
}

bool isOpenFileInWritablePlace(int descriptor) {
    std::string path;
    if (!onDiskPathOf(descriptor, path)) return false;
    if (isSpelledWithin(path, gameFolderOnDisk())) return true;
    const std::string saveFolder = judgedSaveFolder();
    return !saveFolder.empty() && isSpelledWithin(path, saveFolder);
}

bool isOpenFileWithin(int descriptor, const std::string& nativeFolder) {
    std::string path;
    return onDiskPathOf(descriptor, path) && isSpelledWithin(path, nativeFolder);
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

bool replaceFileBelow(const std::string& folderOnDisk, const std::string& nativeName, const void* data,
                      size_t size, std::string& message, const std::time_t* modificationTime) {
    const std::string path = (folderOnDisk == "/" ? folderOnDisk : folderOnDisk + "/") + nativeName;
    // The save folder may hold links the game ships: a name that leads out through one is refused before
    // any folder is made on the way.
    if (!folderOnDisk.empty() && !nativeName.empty() && !isNativePathWithin(path, folderOnDisk)) {
        message = "refused \"" + nativeName + "\": it leads outside " + folderOnDisk;
        return true;
    }
    std::string target;
    if (folderOnDisk.empty() || nativeName.empty() ||
        prepareNativeTarget(path, target, [&folderOnDisk](int parent, const std::string& level) {
            return mayMakeFolderIn(parent, level, folderOnDisk, false);
        })) {
        message = "no file name";
        return true;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        message = "cannot write over the folder " + target;
        return true;
    }
    // Judged where the file is made: a folder on the way may have become a link since it was looked at.
    return replaceFileContentsWithin(folderOnDisk, target, data, size, message, modificationTime);
}

bool replaceSaveFolderFile(const std::string& nativeName, const void* data, size_t size, std::string& message,
                           const std::time_t* modificationTime) {
    const int folder = openSaveFolder(message);
    if (folder < 0) return true;
    std::string onDisk;
    const bool found = onDiskPathOf(folder, onDisk);
    ::close(folder);
    if (!found) {
        message = "the save folder has no place on disk";
        return true;
    }
    return replaceFileBelow(onDisk, nativeName, data, size, message, modificationTime);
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
