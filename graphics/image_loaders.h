// The registry of image loaders: opens a name through the file factory (so images come from packs and
// loose files alike) and picks the loader by extension, then by content, then by trying known extensions.
#pragma once

#include "graphics/image_loader.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFileFactory;

class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> fileFactory);
    ~CImageLoaders() override;
    // Leaves the list as it is: the registry has no extensions of its own.
    void getExtensions(std::vector<std::string>& extensions) override;
    // Offers the open file to each loader in registration order; false at the first that succeeds.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // True when loader is empty; the same object is registered once.
    virtual bool addLoader(const std::shared_ptr<IImageLoader>& loader);
    // Loads the image called name into the surface; true on failure, with getImageLoadError telling why.
    // On success *sourceFile (when given) is the native path of the loose file read, empty for a pack entry.
    virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name,
                          std::string* sourceFile = nullptr);

private:
    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<std::shared_ptr<IImageLoader>> loaders;
};

} // namespace tolvane
