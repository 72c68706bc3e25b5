/*
 * Hands out players that all share the mixer given at construction, and moves that mixer on with
 * the clock.
 */
#include "sound/sound_player_factory.h"

#include "platform/clock.h"
#include "sound/sound_mixer.h"
#include "sound/sound_player.h"

namespace tolvane {

CSoundPlayerFactory::CSoundPlayerFactory(std::shared_ptr<CSoundMixer> mixer) : mixer(std::move(mixer)) {}

std::shared_ptr<ISoundPlayer> CSoundPlayerFactory::create() {
    return std::make_shared<CSoundPlayer>(mixer);
}

void CSoundPlayerFactory::update() {
    // A factory built without a mixer does nothing here.
    if (mixer) mixer->advanceSilently(tickMs());
}

} // namespace tolvane
