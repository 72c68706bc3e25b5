/*
 * Turns a path into a decoded sound in stages and stops at the first loader that succeeds. With
 * the path opened as given, the loaders whose extensions include the path's own extension go
 * first, then every loader in order. Failing that, each loader's extensions are appended to the
 * path in turn and tried on a fresh clone of the file. Between attempts the file is either rewound
 * to its start or replaced.
 */
#include "sound/sound_loaders.h"

#include "core/file.h"
#include "core/file_factory.h"
#include "core/file_name.h"
#include "sound/sound.h"

#include <algorithm>

namespace tolvane {

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory(std::move(fileFactory)) {}

CSoundLoaders::~CSoundLoaders() = default;

void CSoundLoaders::getExtensions(std::vector<std::string>&) {}

bool CSoundLoaders::addLoader(const std::shared_ptr<ISoundLoader>& loader) {
    if (!loader) return true;
    // Duplicates are matched by pointer, and registering the same loader again still reports
    // success.
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end()) loaders.push_back(loader);
    return false;
}

bool CSoundLoaders::loadAny(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) {
    for (const auto& loader : loaders) {
        if (!loader->load(out, file)) return false;
        // Rewinds so that the next loader reads from the start, not from where the failed one
        // stopped.
        file->seek(0, 0);
    }
    out.reset();
    return true;
}

bool CSoundLoaders::loadFile(std::shared_ptr<ISound>& out, const std::string& path) {
    out.reset();
    std::shared_ptr<CFile> file = fileFactory ? fileFactory->create() : std::make_shared<CFile>();
    if (!file) return true;
    std::vector<std::string> extensions;
    if (!file->open(path)) {
        const std::string extension = CFileName(path).getExtension();
        if (!extension.empty()) {
            for (const auto& loader : loaders) {
                loader->getExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
                if (!loader->load(out, file)) return false;
                file->seek(0, 0);
            }
        }
        if (!loadAny(out, file)) return false;
    }
    // A decoder keeps the file it was given, so every further attempt gets a fresh one.
    for (const auto& loader : loaders) {
        loader->getExtensions(extensions);
        for (const auto& extension : extensions) {
            std::shared_ptr<CFile> candidate = file->clone(false);
            // For example, "music/theme" with {"ogg","OGG"} tries "music/theme.ogg" and then
            // "music/theme.OGG"; a clone that fails to open skips that name.
            if (!candidate || candidate->open(path + "." + extension)) continue;
            if (!loader->load(out, candidate)) return false;
        }
    }
    out.reset();
    return true;
}

} // namespace tolvane
