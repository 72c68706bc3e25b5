// The process's start: the game folder and the command line, "system.ini", the root pack, the single-instance
// and screen-saver rules, the save folder, then the main window and its message loop, and the tear-down.
#pragma once

#include "app/platform_devices.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

class CMainWindow;

// Exit statuses of runGame.
enum : int { kExitOk = 0, kExitStartFailed = 1 };

struct SStartOptions {
    std::string executablePath;         // UTF-8; empty asks the system
    std::vector<std::string> arguments; // the command line without the program itself
    int showCommand = 1;
    // Called with the main window after it has been created, before the loop runs (the executable uses it
    // for its start-up probe).
    std::function<void(CMainWindow&)> onWindowCreated;
    // Called at each step of the main window's creation (CMainWindow::setStartStepHandler).
    std::function<void(const char* step)> onStartStep;
    // The platform's input and sound; without them nothing is read and the game runs silent.
    SPlatformDevices devices;
};

// Runs the game to its end; a window system must be installed. kExitOk on a normal end, also when another
// instance already runs or the screen saver was only asked for its settings; kExitStartFailed when the
// window or the start script failed (after the failure box).
int runGame(const SStartOptions& options);

// Splits the arguments into the game folder and the rest: the first argument when it names a folder, else
// the executable's folder when the first argument is a switch of the game's own command line ("-x", or "/x"
// with no further slash) or there is none. True on failure: the first argument is a path that names no
// folder, which folder then holds as typed.
bool takeGameFolder(const std::string& executablePath, std::vector<std::string>& arguments,
                    std::string& folder);

// The root pack's path in the game folder: "<executable name>.pfs" when it opens, else "root.pfs" there,
// else the executable itself (a pack appended to it). Paths in UTF-8.
std::string chooseRootPack(const std::string& executablePath, const std::string& gameFolder);

// The text of the start-up failure box of a window that was made but could not boot (UTF-8). rootPack is
// the root pack's name as the packs now hold it: empty once the pack could not be loaded, so a damaged pack
// shows as " <NG>" rather than as a file that opens.
std::string bootFailureText(const std::string& rootPack, const std::string& gameFolder,
                            const std::string& saveFolder, const std::string& bootScript);

} // namespace tolvane
