#include "core/game_data_name.h"

#include "core/save_folder_name.h"

namespace tolvane {

bool isRefusedGameDataName(const std::string& name) {
    // The save folder's rule without its refusal of the empty name: the same ways out.
    return !name.empty() && isRefusedSaveFolderName(name);
}

} // namespace tolvane
