// The sound tag family's module: the music and effect managers, the music channel and the effect slots, the
// music, effect and voice tags and the sound-end event. It answers the interpreter through IEngineSound.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class ISoundManager;
struct SEngineServices;

using TSoundManagerMaker = std::function<std::shared_ptr<ISoundManager>()>;

// Makes the module over makeManager (called for the music manager, then for the effect manager, now and at
// every boot), sets it as services.sound and adds its tags to services.tagModules. The voice tags go on the
// page of services.stage's current message layer, so the stage is set first.
void addSoundModule(SEngineServices& services, TSoundManagerMaker makeManager);

} // namespace tolvane
