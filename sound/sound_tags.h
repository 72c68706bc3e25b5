// The sound tag family's module: the music and effect managers, the music channel and the effect slots. It
// answers the interpreter through IEngineSound; the sound tags register here once they are built.
#pragma once

#include <functional>
#include <memory>

namespace tolvane {

class IEngineSound;
class ISoundManager;

// makeManager is called for the music manager, then for the effect manager, now and at every boot.
std::shared_ptr<IEngineSound> makeSoundModule(std::function<std::shared_ptr<ISoundManager>()> makeManager);

} // namespace tolvane
