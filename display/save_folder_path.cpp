#include "display/save_folder_path.h"

#include "core/dynamic_variables.h"

namespace tolvane {

bool resolveSaveFolderPath(const std::string& name, std::string& path) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    const std::string folder = CDynamicVariables::getInstance()->getString("SaveDataPath");
    if (folder.empty())
        path = name;
    else if (folder.back() == '/' || folder.back() == '\\')
        path = folder + name;
    else
        path = folder + "/" + name;
    return false;
}

} // namespace tolvane
