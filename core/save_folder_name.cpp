#include "core/save_folder_name.h"

#include "core/char_code.h"
#include "core/game_path.h"

namespace tolvane {

bool isRefusedSaveFolderName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':') return true;
    // Split where the path really separates: the trail byte of "表" is no level's end.
    for (const std::string& level : splitGamePath(name, CharCodeKind))
        if (level == "..") return true;
    return false;
}

} // namespace tolvane
