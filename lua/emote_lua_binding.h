// CEmoteLuaBinding: the host's E-mote methods over a real stage: createEmoteLayer makes an E-mote layer in
// the layer tree, getEmoteLayer finds one, and both hand scripts the character's player as an
// "IEmotePlayer" object. A player object never outlives what it refers to: it reaches the player through
// the surface, weakly, unless the script took references of its own (addRef, clone).
#pragma once

#include <memory>

#include "graphics/emote_driver.h"
#include "lua/emote_binding.h"

namespace tolvane {

class CLua;
class CStage;

class CEmoteLuaBinding : public IEmoteBinding {
public:
    CEmoteLuaBinding(CLua& host, std::weak_ptr<CStage> stage,
                     const SEmoteDriver& driver = builtinEmoteDriver());

    void registerPlayerClass(lua_State* state) override;
    int createEmoteLayer(CLua& host, lua_State* state) override;
    int getEmoteLayer(CLua& host, lua_State* state) override;
    int getEmoteVersion(CLua& host, lua_State* state) override;

    // Runs one "IEmotePlayer" method: the method's index into the player method table.
    int callPlayerMethod(lua_State* state, int index);

private:
    CLua& host;
    std::weak_ptr<CStage> stage;
    const SEmoteDriver& driver;
};

// Gives host the E-mote methods over stage.
void installEmoteBinding(CLua& host, std::shared_ptr<CStage> stage);

} // namespace tolvane
