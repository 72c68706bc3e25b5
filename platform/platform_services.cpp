#include "platform/platform_services.h"

#include "core/file_system.h"
#include "platform/native_module.h"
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

bool shellExecute(const std::string& file, const std::string& parameters, bool wait, uint32_t* exitCode) {
    const std::string inGameFolder = findGameDocument(file);
    return launchProgram(inGameFolder.empty() ? file : inGameFolder, parameters, wait, exitCode);
}

std::string findGameDocument(const std::string& name) {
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
    if (!resolveNativePath(getGameFolder() + "/" + relative, found)) return std::string();
    char* absolute = realpath(found.c_str(), nullptr);
    if (!absolute) return std::string();
    found = absolute;
    std::free(absolute);
    return found;
}

bool isInGameFolder(const std::string& path) {
    // Both sides resolved first: a link inside the game folder that points out of it is outside.
    char* folder = realpath(getGameFolder().c_str(), nullptr);
    char* target = realpath(path.c_str(), nullptr);
    const bool inside = folder && target && isNativePathWithin(target, folder);
    std::free(folder);
    std::free(target);
    return inside;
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
