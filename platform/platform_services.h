// The operating-system services that scripts and start-up use, in UTF-8: where the executable lives, the
// special folders, the system version, the installed font families, starting programs, native module calls
// and local calendar time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tolvane {

// The executable's full path; "" when the system cannot tell.
std::string getExecutablePath();
// The XDG folder of a CSIDL number; "" for a number without a Linux meaning.
std::string getSpecialFolderPath(int csidl);
// Always 10.0, so that games written for Windows take their usual path. True on failure (never).
bool getOsVersion(int& major, int& minor);
// Starts a program, a document or a URL with its parameters (split at blanks, never given to a shell). With
// wait, returns when it has ended; exitCode receives its exit status. True on failure.
bool shellExecute(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode);
// Calls an export of a native module in the game folder (see platform/native_module.h); "" on any failure,
// and then *failure (when given) says why.
std::string callDllFunction(const std::string& moduleName, const std::string& function,
                            const std::string& argument, std::string* failure = nullptr);
// The folder native modules are loaded from (UTF-8); start-up sets it to the game folder.
void setNativeModuleFolder(const std::string& folder);
// The time (seconds since 1970, UTC) as local calendar fields: full year, month 1-12, day 1-31.
void splitLocalTime(std::time_t time, int& year, int& month, int& day, int& hour, int& minute, int& second);

} // namespace tolvane
