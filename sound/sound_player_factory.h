// CSoundPlayerFactory: makes the players of the sound managers, all on the one mixer of the engine.
#pragma once

#include "sound/i_sound_player.h"

namespace tolvane {

class CSoundMixer;

class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    explicit CSoundPlayerFactory(std::shared_ptr<CSoundMixer> mixer);
    std::shared_ptr<ISoundPlayer> create() override;
    // Lets a mixer without a device move its buffers on with the clock.
    void update() override;
    const std::shared_ptr<CSoundMixer>& getMixer() const { return mixer; }

private:
    std::shared_ptr<CSoundMixer> mixer;
};

} // namespace tolvane
