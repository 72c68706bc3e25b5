/*
 * Binds the Vorbis and wave decoders to the loader interface: each loader names two spellings of
 * its extension and tries to open the file as its own type, returning true on failure.
 */
#include "sound/sound_loader.h"

#include "sound/vorbis.h"
#include "sound/wave.h"

namespace tolvane {

namespace {

// A fresh decoder for each attempt: on failure out is emptied, and on success it takes the opened
// sound.
template <typename TSound> bool loadAs(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) {
    auto sound = std::make_shared<TSound>();
    if (sound->open(file)) {
        out.reset();
        return true;
    }
    out = sound;
    return false;
}

} // namespace

void CVorbisLoader::getExtensions(std::vector<std::string>& extensions) {
    extensions = {"ogg", "OGG"};
}

bool CVorbisLoader::load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) {
    return loadAs<CVorbis>(out, file);
}

void CWaveLoader::getExtensions(std::vector<std::string>& extensions) {
    extensions = {"wav", "WAV"};
}

bool CWaveLoader::load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) {
    return loadAs<CWave>(out, file);
}

} // namespace tolvane
