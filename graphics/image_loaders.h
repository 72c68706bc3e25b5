// The registry of image loaders: opens a name through the file factory (so images come from packs and
// loose files alike) and picks the loader by extension, then by content, then by trying known extensions.
#pragma once

#include "core/file_stamp.h"
#include "graphics/image_loader.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFileFactory;

// The loose file an image was read from: its native path as opened and its stamp from before the read.
// Both empty for an entry of a pack, which no writer of ours changes.
struct SImageSource {
    std::string file;
    SFileStamp stamp;
};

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
    // On success *source (when given) tells the loose file read.
    virtual bool loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name,
                          SImageSource* source = nullptr);

private:
    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<std::shared_ptr<IImageLoader>> loaders;
};

} // namespace tolvane
