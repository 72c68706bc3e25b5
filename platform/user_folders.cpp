/*
 * Maps the Windows special-folder (CSIDL) numbers to XDG folders and creates chains of folders.
 * Every lookup starts from HOME and accepts only absolute paths, so an empty or relative variable
 * falls back instead of giving a relative path. xdgFolderOfCsidl chooses a user-dirs key or an XDG
 * base variable for each number and strips trailing slashes. createFolderChain walks a path one
 * '/' at a time and, as the header says, returns true on failure.
 */
#include "platform/user_folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace tolvane {

namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // HOME must be absolute; otherwise "" comes back, and every folder built on it becomes "".
    return home && *home == '/' ? std::string(home) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback below the home folder.
std::string baseFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return value;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/" + fallback;
}

// A user folder of user-dirs.dirs ("XDG_DOCUMENTS_DIR="$HOME/Documents""), the environment first.
std::string userDirectory(const char* key, const char* fallback) {
    if (const char* value = std::getenv(key); value && *value == '/') return value;
    const std::string home = homeFolder();
    if (home.empty()) return std::string();
    // A missing file yields no lines, and the fallback below home is used.
    std::ifstream file(baseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string prefix = std::string(key) + "=\"";
    std::string line;
    while (std::getline(file, line)) {
        // The prefix test runs first, so back() is reached only on lines at least as long as the
        // prefix. For XDG_DOCUMENTS_DIR="$HOME/Docs" the value is $HOME/Docs, which becomes home +
        // "/Docs".
        if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return home + "/" + fallback;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

std::string xdgFolderOfCsidl(int csidl) {
    switch (csidl) {
    case kCsidlDesktop:
    case kCsidlDesktopDirectory:
        return withoutTrailingSlash(userDirectory("XDG_DESKTOP_DIR", "Desktop"));
    case kCsidlPersonal:
        return withoutTrailingSlash(userDirectory("XDG_DOCUMENTS_DIR", "Documents"));
    case kCsidlAppData:
        return withoutTrailingSlash(baseFolder("XDG_CONFIG_HOME", ".config"));
    case kCsidlLocalAppData:
    case kCsidlCommonAppData:
        return withoutTrailingSlash(baseFolder("XDG_DATA_HOME", ".local/share"));
    case kCsidlProfile:
        return homeFolder();
    default:
        return std::string();
    }
}

bool createFolderChain(const std::string& path) {
    if (path.empty()) return true;
    // The search starts at index 1 so the leading '/' gives no empty first part. For "/a//b" the
    // parts are "/a", "/a/" (skipped for its trailing '/'), then "/a//b", since substr with npos
    // takes the whole path. An existing part is not an error.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = path.substr(0, end);
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return true;
        if (end == std::string::npos) break;
    }
    struct stat info {};
    // The final check catches a last part that exists as a file, which mkdir answered with EEXIST.
    return stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

} // namespace tolvane
