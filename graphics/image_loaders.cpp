/*
 * Keeps the registered decoders and loads an image by name through the file factory, where every
 * bool is true on failure. loadFile opens the exact name and offers it first to the loaders that
 * claim its extension, then to the others by content. Failing that, it tries the name with each
 * loader's extensions appended. The first decoder error is kept for the final message.
 */
#include "graphics/image_loaders.h"

#include "core/file.h"
#include "core/file_factory.h"
#include "core/file_name.h"

#include <algorithm>

namespace tolvane {

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory(std::move(fileFactory)) {}

CImageLoaders::~CImageLoaders() = default;

void CImageLoaders::getExtensions(std::vector<std::string>&) {}

bool CImageLoaders::addLoader(const std::shared_ptr<IImageLoader>& loader) {
    // A null loader is refused; an object already registered is left in place and still counts as
    // success.
    if (!loader) return true;
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end()) loaders.push_back(loader);
    return false;
}

bool CImageLoaders::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
    for (const auto& loader : loaders) {
        if (!loader->load(surface, file)) return false;
    }
    return true;
}

bool CImageLoaders::loadFile(const std::shared_ptr<ISurface>& surface, const std::string& name,
                             SImageSource* source) {
    clearImageLoadError();
    if (!fileFactory) {
        setImageLoadError(name + ": no file factory");
        return true;
    }
    std::shared_ptr<CFile> file = fileFactory->create();
    if (!file) {
        setImageLoadError(name + ": no file object");
        return true;
    }
    // The first decoder's complaint about a file that exists says more than the later ones.
    std::string firstError;
    auto remember = [&]() {
        if (firstError.empty()) firstError = getImageLoadError();
    };
    // Reports success, recording the file actually read; when that file name is empty the stamp
    // stays default instead of being read.
    auto loaded = [&]() {
        if (source) {
            source->file = file->getSourceFile();
            source->stamp = source->file.empty() ? SFileStamp() : file->getSourceStamp();
        }
        return false;
    };
    std::vector<std::string> extensions;
    // open returns false when the file opened.
    if (!file->open(name)) {
        // A loader that refused the file by its extension is not asked again by content: it would decode
        // the same bytes to the same failure.
        std::vector<bool> refused(loaders.size(), false);
        const std::string extension = CFileName(name).getExtension();
        if (!extension.empty()) {
            for (size_t i = 0; i < loaders.size(); ++i) {
                loaders[i]->getExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
                if (!loaders[i]->load(surface, file)) return loaded();
                refused[i] = true;
                remember();
            }
        }
        for (size_t i = 0; i < loaders.size(); ++i) {
            if (refused[i]) continue;
            if (!loaders[i]->load(surface, file)) return loaded();
            remember();
        }
    }
    // Reached when the exact name did not open or no loader decoded it; for example, name "logo"
    // tries "logo.jpg", "logo.jpeg" and the rest of each loader's list in turn.
    for (const auto& loader : loaders) {
        loader->getExtensions(extensions);
        for (const auto& extension : extensions) {
            if (file->open(name + "." + extension)) continue;
            if (!loader->load(surface, file)) return loaded();
            remember();
        }
    }
    file->close();
    // When no decoder complained, nothing was ever found to decode.
    setImageLoadError(name + ": " + (firstError.empty() ? std::string("no such image") : firstError));
    return true;
}

} // namespace tolvane
