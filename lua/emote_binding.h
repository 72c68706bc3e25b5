// IEmoteBinding: the one seam through which the host's E-mote methods (createEmoteLayer, getEmoteLayer,
// getEmoteVersion) reach the character layers and hand "IEmotePlayer" objects to scripts. The host starts
// with CUnavailableEmoteBinding, which says in the Lua log that the characters are not available; the
// E-mote module replaces it with setEmoteBinding.
#pragma once

#include <memory>

#include "lua/lua_state.h"

namespace tolvane {

class CLua;

class IEmoteBinding {
public:
    virtual ~IEmoteBinding() = default;
    // Registers the "IEmotePlayer" class on the state (once, when the binding is installed).
    virtual void registerPlayerClass(lua_State* state) = 0;
    // Each runs like a host method: the argument is at kHostArgument; returns the number of results pushed.
    virtual int createEmoteLayer(CLua& host, lua_State* state) = 0;
    virtual int getEmoteLayer(CLua& host, lua_State* state) = 0;
    virtual int getEmoteVersion(CLua& host, lua_State* state) = 0;
};

// Checks the arguments as the real methods do, then logs that E-mote is not available and returns nil
// (getEmoteVersion: two lines saying so).
class CUnavailableEmoteBinding : public IEmoteBinding {
public:
    void registerPlayerClass(lua_State*) override {}
    int createEmoteLayer(CLua& host, lua_State* state) override;
    int getEmoteLayer(CLua& host, lua_State* state) override;
    int getEmoteVersion(CLua& host, lua_State* state) override;
};

} // namespace tolvane
