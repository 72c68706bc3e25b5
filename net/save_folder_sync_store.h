// CSaveFolderSyncStore: the save folder as the save sync sees it. A downloaded file is checked as a save
// of the kind its name calls for, inflated whole, before it takes the local file's place in one step.
#pragma once

#include "net/save_sync.h"
#include "save/save_folder.h"

#include <memory>

namespace tolvane {

class CPackContext;

class CSaveFolderSyncStore : public ISaveSyncStore {
public:
    // The folder of the "SaveDataPath" setting; uploads find files of the game's packs too.
    explicit CSaveFolderSyncStore(std::shared_ptr<CPackContext> packs = nullptr);
    CSaveFolderSyncStore(CSaveFolder folder, int charCodeKind);

    bool isRefusedName(const std::string& file) override;
    std::time_t localTime(const std::string& file) override;
    bool readLocal(const std::string& file, std::vector<uint8_t>& bytes, std::string& message) override;
    bool replaceWithDownload(const std::string& file, const char* bytes, size_t size, std::time_t time,
                             std::string& message) override;

private:
    CSaveFolder folder;
    int charCodeKind;
};

} // namespace tolvane
