#include "app/start_up.h"

#include "app/command_line.h"
#include "app/engine_builder.h"
#include "app/main_window.h"
#include "app/system_ini.h"
#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "core/file_operations.h"
#include "core/file_replacement.h"
#include "core/file_system.h"
#include "core/pack_context.h"
#include "core/pack_file.h"
#include "core/writable_places.h"
#include "platform/native_module.h"
#include "platform/platform_services.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "platform/window_system.h"

#include <cstdio>
#include <sys/stat.h>

namespace tolvane {

namespace {

const char kStartErrorCaption[] = "起動エラー";
const char kWindowFailedText[] = "ウィンドウの生成に失敗しました。\n"
                                 "デスクトップ解像度が低すぎることが原因の可能性があります。";
// Patches of the root pack are numbered from 0 to this.
constexpr int kMaxPatchNumber = 999;

bool isFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isReadableFile(const std::string& path) {
    std::FILE* file = openRegularFileForRead(path);
    if (!file) return false;
    std::fclose(file);
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A UTF-8 path in the game's character set. A name the game's set cannot hold would no longer lead to the
// file, so then the fallback (a name relative to the game folder, the working folder) is used instead.
std::string toGameCharset(const std::string& utf8Path, const std::string& fallback) {
    if (CharCodeKind == kCharCodeUtf8) return utf8Path;
    const std::string converted = utf8ToCharCode(utf8Path, CharCodeKind);
    return charCodeToUtf8(converted, CharCodeKind) == utf8Path ? converted : fallback;
}

void showStartError(const std::string& text) {
    if (IWindowSystem* system = getWindowSystem()) system->showMessageBox(kStartErrorCaption, text, true);
}

} // namespace

bool takeGameFolder(const std::string& executablePath, std::vector<std::string>& arguments,
                    std::string& folder) {
    if (!arguments.empty() && isFolder(arguments.front())) {
        folder = arguments.front();
        arguments.erase(arguments.begin());
        if (char* real = realpath(folder.c_str(), nullptr)) {
            folder = real;
            std::free(real);
        }
        return false;
    }
    // Anything else but a switch was meant as the game folder: falling back to the executable's folder would
    // only report a missing start script somewhere the user never named.
    const std::string first = arguments.empty() ? std::string() : arguments.front();
    const bool isSwitch =
        !first.empty() && (first[0] == '-' || (first[0] == '/' && first.find('/', 1) == std::string::npos));
    if (!first.empty() && !isSwitch) {
        folder = first;
        return true;
    }
    folder = folderOf(executablePath);
    return false;
}

std::string chooseRootPack(const std::string& executablePath, const std::string& gameFolder) {
    std::string name = nameOf(executablePath);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.erase(dot);
    const std::string prefix = gameFolder.empty() ? std::string() : gameFolder + "/";
    if (isReadableFile(prefix + name + ".pfs")) return prefix + name + ".pfs";
    if (isReadableFile(prefix + "root.pfs")) return prefix + "root.pfs";
    return executablePath;
}

std::string bootFailureText(const std::string& rootPack, const std::string& gameFolder,
                            const std::string& saveFolder, const std::string& bootScript) {
    std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + rootPack;
    text += isReadableFile(rootPack) ? " <OK>" : " <NG>";
    text += "\nパッチファイル状況: ";
    for (int n = 0; n <= kMaxPatchNumber; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", n);
        if (isReadableFile(rootPack + suffix)) text += std::to_string(n) + " ";
    }
    text += "\nホームディレクトリ: " + gameFolder;
    text += "\nセーブディレクトリ: " + saveFolder;
    text += "\n起動スクリプトパス: " + bootScript + "\n";
    return text;
}

int runGame(const SStartOptions& options) {
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    const std::string executablePath =
        options.executablePath.empty() ? getExecutablePath() : options.executablePath;
    std::vector<std::string> arguments = options.arguments;
    std::string gameFolder;
    if (takeGameFolder(executablePath, arguments, gameFolder)) {
        showStartError("ゲームフォルダーが見つかりません: " + gameFolder);
        CDynamicVariables::destroyInstance();
        return kExitStartFailed;
    }

    CDynamicVariables::StringMap commandLine;
    parseCommandLine(joinArguments(arguments), commandLine);
    settings.setStringMap("ApplicationArguments", commandLine);
    CharCodeKind = kCharCodeUtf8;

    if (!gameFolder.empty()) setCurrentDirectory(gameFolder, kCharCodeUtf8);
    clearNativePathCache();
    setGameFolder(gameFolder.empty() ? std::string(".") : gameFolder);
    const std::string rootPack = chooseRootPack(executablePath, gameFolder);
    // The game's packs: start-up reads "system.ini" through them, then the main window hands them to the
    // stage and the engine.
    auto packs = std::make_shared<CPackContext>();
    packs->setRootPackName(rootPack);

    loadSystemIni(packs);
    // The command line arrives in UTF-8, before CHARSET is known; the script compares its texts with its own,
    // which are in the game's character set.
    if (CharCodeKind != kCharCodeUtf8) {
        CDynamicVariables::StringMap converted;
        for (const auto& [key, value] : commandLine)
            converted[utf8ToCharCode(key, CharCodeKind)] = utf8ToCharCode(value, CharCodeKind);
        settings.setStringMap("ApplicationArguments", converted);
    }

    const std::string mutexName = settings.getString("ini.PreventMultipleProcess");
    if (!mutexName.empty() && acquireInstanceLock(mutexName) == InstanceLock::AlreadyRunning) {
        CDynamicVariables::destroyInstance();
        return kExitOk;
    }

    const std::string applicationPath = toGameCharset(executablePath, nameOf(executablePath));
    const std::string gameDataPath = toGameCharset(gameFolder, ".");
    packs->setRootPackName(toGameCharset(rootPack, nameOf(rootPack)));
    settings.setString("ApplicationPath", applicationPath);
    settings.setString("GameDataPath", gameDataPath);

    if (settings.getBool("ini.ScreenSaver")) {
        const bool preview = commandLine.count("p") || commandLine.count("P");
        const bool show = commandLine.count("s") || commandLine.count("S");
        if (!preview && !show) {
            if (IWindowSystem* system = getWindowSystem())
                system->showMessageBox(
                    "", charCodeToUtf8(settings.getString("ini.ScreenSaverTitle"), CharCodeKind), false);
        }
        if (!show) {
            CDynamicVariables::destroyInstance();
            return kExitOk;
        }
    }

    // The save folder. Its chain of folders is made directly; nothing is written into it to get there.
    const std::string savePath = settings.getString("ini.SavePath");
    std::string saveFolderUtf8 = gameFolder;
    std::string saveDataPath = gameDataPath;
    // Where the save folder is found from while the game runs, and its levels below that.
    std::string saveBaseUtf8 = gameFolder;
    std::string saveLevelsUtf8;
    if (!savePath.empty()) {
        const int csidl = settings.getInt("ini.SavePathCSIDL");
        std::string baseUtf8 = csidl < 0 ? gameFolder : getSpecialFolderPath(csidl);
        // A number with no folder here must not leave the base empty: the saves would go below the
        // file system's root. They stay in the game folder, as with no number at all.
        if (baseUtf8.empty()) {
            std::fprintf(
                stderr,
                "tolvane: SAVEPATH_CSIDL=%d names no folder here; the save folder is in the game folder\n",
                csidl);
            baseUtf8 = gameFolder;
        }
        const std::string chosenUtf8 = baseUtf8 + "/" + charCodeToUtf8(savePath, CharCodeKind);
        // A save folder above or beside its base ("..") would put the saves, and the sweep of stale
        // temporary files, among files that are not the game's.
        if (!isNativePathWithin(toNativePath(chosenUtf8, kCharCodeUtf8),
                                toNativePath(baseUtf8, kCharCodeUtf8))) {
            std::fprintf(
                stderr,
                "tolvane: SAVEPATH=%s leaves its base folder %s; the save folder is in the game folder\n",
                charCodeToUtf8(savePath, CharCodeKind).c_str(), baseUtf8.c_str());
        } else {
            saveFolderUtf8 = chosenUtf8;
            saveBaseUtf8 = baseUtf8;
            saveLevelsUtf8 = charCodeToUtf8(savePath, CharCodeKind);
            saveDataPath = toGameCharset(baseUtf8, ".") + "/" + savePath;
            if (!settings.getBool("ini.NoSave")) {
                std::string native = toNativePath(saveFolderUtf8, kCharCodeUtf8);
                if (createFolderChain(native))
                    std::fprintf(stderr, "tolvane: cannot create the save folder %s\n", native.c_str());
            }
        }
    }
    settings.setString("SaveDataPath", saveDataPath);
    // Its base is held from here on: the save folder is found from it level by level at every write, so one
    // removed while the game runs is made again and a link put in its place cannot lead the writers out.
    holdSaveFolder(toNativePath(saveBaseUtf8.empty() ? std::string(".") : saveBaseUtf8, kCharCodeUtf8),
                   toNativePath(saveLevelsUtf8, kCharCodeUtf8));
    // Writes killed half-way (a save, a screenshot, a synced save) left their hidden temporary files; the
    // old files beside them are whole. Only the save folder itself is looked through, and only for the
    // writer's own marked names.
    removeStaleReplacements(
        toNativePath(saveFolderUtf8.empty() ? std::string(".") : saveFolderUtf8, kCharCodeUtf8));

    uint32_t style = kStyleCaption | kStyleSysMenu | kStyleMinimizeBox;
    if (settings.getBool("ini.Frameless"))
        style = kStylePopup;
    else if (settings.getBool("ini.Resizable"))
        style = kStyleOverlappedWindow;

    // The window takes OpenGL only for a renderer that may use it.
    if (IWindowSystem* system = getWindowSystem()) system->setOpenGlWindows(!softwareRenderForced());
    int status = kExitOk;
    {
        CMainWindow window(packs, options.devices);
        window.setStartStepHandler(options.onStartStep);
        const bool failed =
            window.create(kCentered, kCentered, settings.getInt("ini.Width"), settings.getInt("ini.Height"),
                          1, "Tolvane", "", style, options.showCommand, nullptr);
        if (!failed) {
            if (options.onWindowCreated) options.onWindowCreated(window);
            window.run();
        } else if (!window.getHandle()) {
            showStartError(kWindowFailedText);
            status = kExitStartFailed;
        } else if (window.hasShownItsFailure()) {
            status = kExitStartFailed;
        } else {
            showStartError(bootFailureText(charCodeToUtf8(packs->getRootPackName(), CharCodeKind), gameFolder,
                                           saveFolderUtf8,
                                           charCodeToUtf8(settings.getString("ini.Boot"), CharCodeKind)));
            status = kExitStartFailed;
        }
    }
    CDynamicVariables::destroyInstance();
    freeNativeModules();
    return status;
}

} // namespace tolvane
