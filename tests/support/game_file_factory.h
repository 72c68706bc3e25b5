// CGameFileFactory: files that look up relative names in one game folder, loose or in that game's packs, for
// tests of loaders that read through a file factory.
#pragma once

#include "core/file_factory.h"
#include "core/tolvane_pack_file.h"

#include <memory>
#include <string>

namespace tolvane {

class CGameFileFactory : public CFileFactory {
public:
    CGameFileFactory(std::string folder, std::shared_ptr<CPackContext> packs)
        : folder(std::move(folder)), packs(std::move(packs)) {}
    std::shared_ptr<CFile> create() override {
        auto file = std::make_shared<CTolvanePackFile>(packs);
        file->setBaseFolder(folder);
        return file;
    }

private:
    std::string folder;
    std::shared_ptr<CPackContext> packs;
};

} // namespace tolvane
