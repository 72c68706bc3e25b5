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

bool isRootPackEntry(const CFile& file) {
    const auto* packed = dynamic_cast<const CPackFile*>(&file);
    if (!packed || !file.isOpen()) return false;
    const std::string& packName = packed->getEntry().packName;
    return !packName.empty() && isRootPackFile(packName, packed->getContext()->getRootPackName());
}

EGameDataPlace placeOfOpenFile(const CFile& file) {
    if (!file.isOpen()) return EGameDataPlace::kOutside;
    if (isRootPackEntry(file)) return EGameDataPlace::kGameData;
    const std::string game = judgedGameFolder();
    if (!isOpenFileWithin(file.getDescriptor(), game)) return EGameDataPlace::kOutside;
    // Looked at, never made: a save folder not there holds nothing.
    const std::string saves = judgedSaveFolder(ESaveFolderMissing::kLeave);
    if (!saves.empty() && !isSpelledWithin(game, saves) && isOpenFileWithin(file.getDescriptor(), saves))
        return EGameDataPlace::kSaveFolder;
    return EGameDataPlace::kGameData;
}

} // namespace tolvane
