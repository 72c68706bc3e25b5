// CSoundSystem: what an engine's music and effect managers share: one mixer on the audio device, the player
// factory over it and the loaders (Vorbis first, then WAVE) reading through the game's file factory.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class CCoreLog;
class CFileFactory;
class CSoundLoaders;
class CSoundMixer;
class CSoundPlayerFactory;
class CTweenRegistry;
class IAudioDevice;
class ISoundManager;

class CSoundSystem {
public:
    // device may be empty or fail to open: the game then runs silent, with one line in log. wakeMainThread
    // ends the main thread's idle wait, from the decode thread (CSoundMixer).
    CSoundSystem(std::shared_ptr<IAudioDevice> device, std::shared_ptr<CFileFactory> fileFactory,
                 const std::shared_ptr<CCoreLog>& log = nullptr,
                 std::function<void()> wakeMainThread = nullptr);
    // A new, empty channel group whose fades run in tweens (which must outlive it).
    std::shared_ptr<ISoundManager> makeManager(CTweenRegistry* tweens);
    const std::shared_ptr<CSoundMixer>& getMixer() const { return mixer; }

private:
    std::shared_ptr<CSoundMixer> mixer;
    std::shared_ptr<CSoundPlayerFactory> factory;
    std::shared_ptr<CSoundLoaders> loaders;
};

} // namespace tolvane
