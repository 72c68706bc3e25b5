#include "platform/platform_services.h"

#include "core/file_system.h"
#include "platform/native_module.h"
#include "platform/openable_target.h"
#include "platform/process_launch.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace tolvane {

namespace {
// The game folder, which is also the process's working folder after start-up: like the working folder it is
// one per process. Guarded because module calls may come from any thread. The save sync changes the working
// folder for a while, so names in the game folder are looked up here rather than in the working folder.
std::mutex moduleFolderMutex;
std::string moduleFolder = ".";
} // namespace

std::string getExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

std::string getSpecialFolderPath(int csidl) {
    return xdgFolderOfCsidl(csidl);
}

bool getOsVersion(int& major, int& minor) {
    major = 10;
    minor = 0;
    return false;
}

namespace {

// findGameDocument's lookup. absent is set only for a name the game folder could hold that names nothing
// there: not for one that leads out of it or names the folder itself.
std::string gameDocumentOf(const std::string& name, bool& absent) {
    absent = false;
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos)
        return std::string();
    std::string relative;
    size_t start = 0;
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string level = name.substr(start, end - start);
        if (level == "..") return std::string();
        if (!level.empty() && level != ".") relative += (relative.empty() ? "" : "/") + level;
        start = end + 1;
    }
    if (relative.empty()) return std::string();
    std::string found;
    if (!resolveNativePath(getGameFolder() + "/" + relative, found)) {
        absent = true;
        return std::string();
    }
    return realPathInGameFolder(found);
}

// What the shell call starts for a name: a URL or a file of the game by the openbrowser tag's rule, a mail
// address, a name given with its full path as it stands, and otherwise a bare name that names nothing in the
// game folder, a program looked up on PATH. Empty for a name in the game folder that leads out of it (a ".."
// level, a link) or that names nothing there.
std::string launchableName(const std::string& file) {
    if (file.empty()) return std::string();
    const std::string scheme = urlSchemeOf(file);
    if (scheme == "mailto" || file[0] == '/') return file;
    if (!scheme.empty()) return openableTarget(file);
    bool absent = false;
    const std::string document = gameDocumentOf(file, absent);
    if (!document.empty()) return document;
    const bool bare = file.find_first_of("/\\") == std::string::npos;
    return bare && absent ? file : std::string();
}

} // namespace

bool shellExecute(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode,
                  const std::function<bool()>& stopWaiting) {
    const std::string name = launchableName(file);
    return name.empty() || launchProgram(name, parameters, wait, exitCode, stopWaiting);
}

std::string findGameDocument(const std::string& name) {
    bool absent = false;
    return gameDocumentOf(name, absent);
}

std::string realPathInGameFolder(const std::string& path) {
    char* absolute = realpath(path.c_str(), nullptr);
    if (!absolute) return std::string();
    const std::string real = absolute;
    std::free(absolute);
    // A link inside the game folder that leads out of it is outside.
    return isNativePathWithin(real, getGameFolder()) ? real : std::string();
}

void setGameFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(moduleFolderMutex);
    moduleFolder = folder;
}

std::string getGameFolder() {
    std::lock_guard<std::mutex> lock(moduleFolderMutex);
    return moduleFolder;
}

std::string callDllFunction(const std::string& moduleName, const std::string& function,
                            const std::string& argument, int kind, std::string* failure) {
    return callNativeFunction(getGameFolder(), moduleName, function, argument, kind, failure);
}

void splitLocalTime(std::time_t time, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    std::tm local{};
    localtime_r(&time, &local);
    year = 1900 + local.tm_year;
    month = local.tm_mon + 1;
    day = local.tm_mday;
    hour = local.tm_hour;
    minute = local.tm_min;
    second = local.tm_sec;
}

} // namespace tolvane
