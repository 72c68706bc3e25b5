#include "core/tolvane_pack_file.h"

namespace tolvane {

namespace {

std::map<std::string, std::string>& magicPathTable() {
    static std::map<std::string, std::string> table;
    return table;
}

} // namespace

void setMagicPath(const std::string& name, const std::string& basePath) {
    std::lock_guard<std::recursive_mutex> lock(packMutex);
    if (basePath.empty())
        magicPathTable().erase(name);
    else
        magicPathTable()[name] = basePath;
}

bool findMagicPath(const std::string& name, std::string& basePath) {
    std::lock_guard<std::recursive_mutex> lock(packMutex);
    auto it = magicPathTable().find(name);
    if (it == magicPathTable().end()) return false;
    basePath = it->second;
    return true;
}

std::map<std::string, std::string> copyMagicPathTable() {
    std::lock_guard<std::recursive_mutex> lock(packMutex);
    return magicPathTable();
}

void clearMagicPathTable() {
    std::lock_guard<std::recursive_mutex> lock(packMutex);
    magicPathTable().clear();
}

std::shared_ptr<CFile> CTolvanePackFile::clone(bool copyState) const {
    auto copy = std::make_shared<CTolvanePackFile>();
    copy->setBaseFolder(getBaseFolder());
    if (copyState) copyPackStateTo(*copy);
    return copy;
}

bool CTolvanePackFile::open(const std::string& path) {
    if (path.empty() || path[0] != ':') return CPackFile::open(path);
    // Alias names are ASCII in practice; a separator ends the name wherever it stands.
    size_t end = path.find_first_of("/\\", 1);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(1, end - 1);
    std::string base;
    if (name.empty() || !findMagicPath(name, base)) {
        close();
        return true;
    }
    return CPackFile::open(base + path.substr(end));
}

} // namespace tolvane
