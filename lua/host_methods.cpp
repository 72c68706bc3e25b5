// The script API methods built so far: the debug log line, the three filters and the named handlers.
#include "lua/host_methods.h"

#include <string>

#include "lua/emote_binding.h"
#include "lua/lua_host.h"
#include "script/tolvane.h"

namespace tolvane {
namespace {

const int kArgument = 2; // the object is at 1

// debug(text) or debug{level = number, data = text, raw = boolean}: a Lua log line in debug mode.
int methodDebug(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    if (!engine || engine->getDebugMode() == 0) return 0;
    int level = 0;
    std::string data;
    bool raw = false;
    if (lua_type(state, kArgument) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, kArgument, &length);
        data.assign(text, length);
    } else if (lua_type(state, kArgument) == LUA_TTABLE) {
        lua_pushnil(state);
        while (lua_next(state, kArgument) != 0) {
            bool good = false;
            if (lua_type(state, -2) == LUA_TSTRING) {
                std::string key = lua_tostring(state, -2);
                int type = lua_type(state, -1);
                if (key == "level" && type == LUA_TNUMBER) {
                    level = static_cast<int>(lua_tointeger(state, -1));
                    good = true;
                } else if (key == "data" && type == LUA_TSTRING) {
                    size_t length = 0;
                    const char* text = lua_tolstring(state, -1, &length);
                    data.assign(text, length);
                    good = true;
                } else if (key == "raw" && type == LUA_TBOOLEAN) {
                    raw = lua_toboolean(state, -1) != 0;
                    good = true;
                }
            }
            lua_pop(state, 1);
            if (!good) {
                lua_pop(state, 1); // the key
                host.logBadArgument("debug");
                return 0;
            }
        }
    } else {
        host.logBadArgument("debug");
        return 0;
    }
    host.writeLuaLog(level, data, raw);
    return 0;
}

int methodSetTagFilter(CLua& host, lua_State*) {
    if (!host.setTagFilter(kArgument)) host.logBadArgument("setTagFilter");
    return 0;
}

int methodSetEventFilter(CLua& host, lua_State*) {
    if (!host.setEventFilter(kArgument)) host.logBadArgument("setEventFilter");
    return 0;
}

int methodSetLogFilter(CLua& host, lua_State*) {
    if (!host.setLogFilter(kArgument)) host.logBadArgument("setLogFilter");
    return 0;
}

// setEventHandler{key = "dotted.function.name", ...}: the engine's handler names; an empty text disables.
int methodSetEventHandler(CLua& host, lua_State* state) {
    static const struct {
        const char* key;
        int slot;
    } kKeys[] = {
        {"onEnterFrame", CTolvane::kLuaOnEnterFrame},
        {"onClickWait", CTolvane::kLuaOnClickWaitIn},
        {"onClickWaitIn", CTolvane::kLuaOnClickWaitIn},
        {"onClickWaitOut", CTolvane::kLuaOnClickWaitOut},
        {"onSave", CTolvane::kLuaOnSave},
        {"onLoad", CTolvane::kLuaOnLoad},
        {"onInputEvent", CTolvane::kLuaOnInputEvent},
        {"onDebugSkipOut", CTolvane::kLuaOnDebugSkipOut},
    };
    CTolvane* engine = host.getEngine();
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument("setEventHandler");
        return 0;
    }
    if (!engine) return 0;
    for (const auto& entry : kKeys) {
        lua_getfield(state, kArgument, entry.key);
        if (lua_type(state, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* name = lua_tolstring(state, -1, &length);
            engine->setLuaHandler(entry.slot, std::string(name, length));
        }
        lua_pop(state, 1);
    }
    return 0;
}

int methodCreateEmoteLayer(CLua& host, lua_State* state) {
    return host.getEmoteBinding().createEmoteLayer(host, state);
}
int methodGetEmoteLayer(CLua& host, lua_State* state) {
    return host.getEmoteBinding().getEmoteLayer(host, state);
}
int methodGetEmoteVersion(CLua& host, lua_State* state) {
    return host.getEmoteBinding().getEmoteVersion(host, state);
}

const SHostMethod kMethods[] = {
    {"debug", methodDebug},
    {"setTagFilter", methodSetTagFilter},
    {"setEventFilter", methodSetEventFilter},
    {"setLogFilter", methodSetLogFilter},
    {"setEventHandler", methodSetEventHandler},
    {"createEmoteLayer", methodCreateEmoteLayer},
    {"getEmoteLayer", methodGetEmoteLayer},
    {"getEmoteVersion", methodGetEmoteVersion},
};

} // namespace

const SHostMethod* hostMethods() {
    return kMethods;
}

size_t hostMethodCount() {
    return sizeof kMethods / sizeof kMethods[0];
}

} // namespace tolvane
