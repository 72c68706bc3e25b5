#include "platform/platform_services.h"

#include "platform/native_module.h"
#include "platform/process_launch.h"
#include "platform/user_folders.h"

#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace tolvane {

namespace {
// The game folder, which is also the process's working folder after start-up: like the working folder it is
// one per process. Guarded because module calls may come from any thread.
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
    return launchProgram(file, parameters, wait, exitCode);
}

void setNativeModuleFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(moduleFolderMutex);
    moduleFolder = folder;
}

std::string callDllFunction(const std::string& moduleName, const std::string& function,
                            const std::string& argument, std::string* failure) {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(moduleFolderMutex);
        folder = moduleFolder;
    }
    return callNativeFunction(folder, moduleName, function, argument, failure);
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
