/*
 * Builds one mixer over the audio device, a player factory on it and the loaders, then makes sound
 * managers that share that factory and those loaders.
 */
#include "sound/sound_system.h"

#include "core/file_factory.h"
#include "platform/audio_device.h"
#include "sound/sound_loaders.h"
#include "sound/sound_manager.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player_factory.h"

namespace tolvane {

// factory is built from mixer, so mixer must stay declared before factory, since members
// initialize in declaration order.
CSoundSystem::CSoundSystem(std::shared_ptr<IAudioDevice> device, std::shared_ptr<CFileFactory> fileFactory,
                           const std::shared_ptr<CCoreLog>& log, std::function<void()> wakeMainThread)
    : mixer(std::make_shared<CSoundMixer>(std::move(device), log, std::move(wakeMainThread))),
      factory(std::make_shared<CSoundPlayerFactory>(mixer)),
      loaders(std::make_shared<CSoundLoaders>(fileFactory ? std::move(fileFactory)
                                                          : std::make_shared<CFileFactory>())) {
    // With no file factory given, the loaders read through a default one.
    loaders->addLoader(std::make_shared<CVorbisLoader>());
    loaders->addLoader(std::make_shared<CWaveLoader>());
}

std::shared_ptr<ISoundManager> CSoundSystem::makeManager(CTweenRegistry* tweens) {
    return std::make_shared<CSoundManager>(factory, loaders, tweens);
}

} // namespace tolvane
