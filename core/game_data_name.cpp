#include "core/game_data_name.h"

#include "core/pack_context.h"
#include "core/pack_file.h"
#include "core/save_folder_name.h"
#include "core/writable_places.h"

namespace tolvane {

bool isRefusedGameDataName(const std::string& name) {
    // The save folder's rule without its refusal of the empty name: the same ways out.
    return !name.empty() && isRefusedSaveFolderName(name);
}

namespace {

// The root pack, or one of its numbered patches (root + ".000" to ".999"), which lie beside it.
bool isRootPackFile(const std::string& packName, const std::string& root) {
    if (root.empty() || packName.compare(0, root.size(), root) != 0) return false;
    if (packName.size() == root.size()) return true;
    if (packName.size() != root.size() + 4 || packName[root.size()] != '.') return false;
    for (size_t i = root.size() + 1; i < packName.size(); ++i)
        if (packName[i] < '0' || packName[i] > '9') return false;
    return true;
}

} // namespace

bool isOpenFileOutsideGameData(const CFile& file) {
    if (!file.isOpen()) return true;
    if (const auto* packed = dynamic_cast<const CPackFile*>(&file)) {
        const std::string& packName = packed->getEntry().packName;
        if (!packName.empty() && isRootPackFile(packName, packed->getContext()->getRootPackName()))
            return false;
    }
    return !isOpenFileWithin(file.getDescriptor(), judgedGameFolder());
}

} // namespace tolvane
