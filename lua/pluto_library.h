// The persistence library scripts find as "pluto": persist(permanents, value) turns a value (nil,
// booleans, numbers, strings and tables with their metatables, shared and cyclic references kept) into a
// string, and unpersist(permanents, text) makes the value again. Values that cannot travel as data
// (functions, userdata, threads) are written through the permanents table: persist's maps each such value
// to a stand-in key, unpersist's maps the key back. Any other function is refused with an error.
#pragma once

#include "lua/lua_state.h"

namespace tolvane {

// Sets the global "pluto" (and package.loaded.pluto).
void openPluto(lua_State* state);

} // namespace tolvane
