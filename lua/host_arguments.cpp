/*
 * Turns the values a script passes to host methods into C++ values, checking each value's exact
 * Lua type before reading it so that nothing is converted on the stack. The single-value readers
 * are the base. The field readers push one field with pushRawField or lua_rawgeti, hand that slot
 * to a base reader and pop it, leaving the stack as they found it. Integers come from numbers
 * through roundToInt.
 */
#include "lua/host_arguments.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tolvane {

// Clamping comes before the cast, because casting a double outside the int range is undefined;
// infinities fall into the clamps as well. For example, 2.5 gives 2, 3.5 gives 4, -2.5 gives -2
// and 1e12 gives INT_MAX.
int roundToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    // The default rounding mode of the floating-point environment is to nearest, halves to even.
    return static_cast<int>(std::nearbyint(value));
}

bool readText(lua_State* state, int index, std::string& out) {
    // Checking the type first keeps lua_tolstring from turning a number into a string in place.
    // The length is taken so that embedded zero bytes survive.
    if (lua_type(state, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    out.assign(text, length);
    return true;
}

bool readNumber(lua_State* state, int index, double& out) {
    if (lua_type(state, index) != LUA_TNUMBER) return false;
    out = lua_tonumber(state, index);
    return true;
}

bool readInteger(lua_State* state, int index, int& out) {
    double value = 0;
    // Only a true number is taken: the string "3" is refused, and 2.6 becomes 3.
    if (!readNumber(state, index, value)) return false;
    out = roundToInt(value);
    return true;
}

bool readBoolean(lua_State* state, int index, bool& out) {
    if (lua_type(state, index) != LUA_TBOOLEAN) return false;
    out = lua_toboolean(state, index) != 0;
    return true;
}

// Pushes table[key] read raw, or nil when table is no table. The key is found by walking the entries, not
// pushed: a new string may need memory the state no longer has, and a method reads its fields while it
// holds C++ objects that a Lua error would jump over.
void pushRawField(lua_State* state, int table, const char* key) {
    if (lua_type(state, table) != LUA_TTABLE) {
        lua_pushnil(state);
        return;
    }
    // A relative index is made absolute because the loop pushes values; with 3 values on the
    // stack, -1 becomes 3. Pseudo-indices at or below LUA_REGISTRYINDEX are left as they are.
    if (table < 0 && table > LUA_REGISTRYINDEX) table = lua_gettop(state) + table + 1;
    const size_t keyLength = std::strlen(key);
    lua_pushnil(state);
    // lua_next leaves the key at -2 and the value at -1. Keys that are not strings are skipped
    // without lua_tolstring, which would convert a number key and break the walk.
    while (lua_next(state, table) != 0) {
        if (lua_type(state, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* name = lua_tolstring(state, -2, &length);
            if (length == keyLength && std::memcmp(name, key, length) == 0) {
                // Removing the key leaves only the value, one slot above the height on entry.
                lua_remove(state, -2);
                return;
            }
        }
        // Popping only the value keeps the key for the next lua_next; when lua_next returns 0 it
        // has already popped the key.
        lua_pop(state, 1);
    }
    lua_pushnil(state);
}

namespace {

template <class Reader, class Value>
bool readField(lua_State* state, int table, const char* key, Value& out, Reader reader) {
    // pushRawField always pushes exactly one value, so one pop balances the stack whether or not
    // the reader accepted it.
    pushRawField(state, table, key);
    const bool found = reader(state, -1, out);
    lua_pop(state, 1);
    return found;
}

} // namespace

bool readTextField(lua_State* state, int table, const char* key, std::string& out) {
    return readField(state, table, key, out, readText);
}

bool readTextField(lua_State* state, int table, int key, std::string& out) {
    if (lua_type(state, table) != LUA_TTABLE) return false;
    lua_rawgeti(state, table, key);
    const bool found = readText(state, -1, out);
    lua_pop(state, 1);
    return found;
}

bool readIntegerField(lua_State* state, int table, const char* key, int& out) {
    return readField(state, table, key, out, readInteger);
}

bool readBooleanField(lua_State* state, int table, const char* key, bool& out) {
    return readField(state, table, key, out, readBoolean);
}

void pushText(lua_State* state, const std::string& text) {
    lua_pushlstring(state, text.data(), text.size());
}

std::string errorValueText(lua_State* state, int index) {
    if (lua_type(state, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    if (lua_type(state, index) == LUA_TNUMBER) {
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, index));
        return text;
    }
    // Any other value is described by its type name; a table, for example, gives "(error object is
    // a table value)".
    return std::string("(error object is a ") + luaL_typename(state, index) + " value)";
}

} // namespace tolvane
