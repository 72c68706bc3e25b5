// CSoundLoaders: the registry of sound loaders. Opens a path through the file factory (so sounds come from
// packs and loose files alike) and picks the loader by extension, then by trying each, then by appending
// each known extension to the path.
#pragma once

#include "sound/sound_loader.h"

namespace tolvane {

class CFileFactory;

class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory);
    ~CSoundLoaders() override;
    // Leaves the list as it is: the registry claims no extension of its own.
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) override {
        return loadAny(out, file);
    }
    // Offers the open file to each loader in registration order, back at its start each time; true when
    // none decodes it.
    virtual bool loadAny(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file);
    // True when loader is empty; the same loader is registered once.
    virtual bool addLoader(const std::shared_ptr<ISoundLoader>& loader);
    // Decodes the sound at path; true on failure.
    virtual bool loadFile(std::shared_ptr<ISound>& out, const std::string& path);

private:
    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<std::shared_ptr<ISoundLoader>> loaders;
};

} // namespace tolvane
