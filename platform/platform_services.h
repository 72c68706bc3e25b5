// The operating-system services that scripts and start-up use, in UTF-8: where the executable lives, the
// special folders, the system version, the installed font families, starting programs, native module calls
// and local calendar time.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace tolvane {

// The executable's full path; "" when the system cannot tell.
std::string getExecutablePath();
// The XDG folder of a CSIDL number; "" for a number without a Linux meaning.
std::string getSpecialFolderPath(int csidl);
// Always 10.0, so that games written for Windows take their usual path. True on failure (never).
bool getOsVersion(int& major, int& minor);
// Starts a program, a document or a URL with its parameters (split at blanks, never given to a shell). URLs
// and names relative to the game folder follow the openbrowser tag's rule (openableTarget): an http, https
// or mailto URL, or a file URL or a relative name of something in the game folder, taken from there first as
// the working folder is on Windows (a program runs, a document or folder opens with the user's default
// application); a relative name that leads out of the game folder (a ".." level, a link) is refused. A bare
// name that names nothing in the game folder is a program on PATH; a full path is taken as it stands. With
// wait, returns when it has ended, or when stopWaiting says so (launchProgram: it goes on, kStillActive);
// exitCode receives its exit status. True on failure.
bool shellExecute(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode,
                  const std::function<bool()>& stopWaiting = {});
// The real path of the file or folder that a UTF-8 name relative to the game folder stands for, '\' and '/'
// both separating and each level matched without regard to case; "" when the name is absolute, has a ".."
// level, names nothing there or leads out of the game folder through a symbolic link.
std::string findGameDocument(const std::string& name);
// The real path of an existing file or folder (links followed) when it lies in the game folder; "" else.
std::string realPathInGameFolder(const std::string& path);
// Calls an export of a native module in the game folder (see platform/native_module.h), the module named in
// the game's character set (kind); "" on any failure, and then *failure (when given) says why.
std::string callDllFunction(const std::string& moduleName, const std::string& function,
                            const std::string& argument, int kind, std::string* failure = nullptr);
// The game folder (UTF-8), which native modules are loaded from and documents are found in; start-up sets
// it.
void setGameFolder(const std::string& folder);
std::string getGameFolder();
// The time (seconds since 1970, UTC) as local calendar fields: full year, month 1-12, day 1-31.
void splitLocalTime(std::time_t time, int& year, int& month, int& day, int& hour, int& minute, int& second);

} // namespace tolvane
