#include "lua/lua_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "lua/guarded_call.h"
#include "lua/host_methods.h"
#include "lua/host_object.h"
#include "lua/native_path_arguments.h"
#include "lua/pluto_library.h"
#include "lua/source_chunks.h"
#include "script/caret.h"
#include "script/script_block.h"
#include "script/tolvane.h"

namespace tolvane {
namespace {

const char* const kFunctionNotFound = "指定されたfunctionが見つかりません";
const char* const kRestoredHandlerRefused =
    "the saved handler names a library function, not one of the game's scripts: not called";
const char* const kBinaryChunkRefused = "binary chunks are not accepted";

// A second of a frame held is a hang to the player; a call that returns sooner keeps its request for the
// message loop, which handles it between frames.
constexpr uint32_t kDefaultStallLimitMs = 1000;
// Often enough that a pending request ends a call within a few milliseconds of the watchdog's look, rarely
// enough that reading the clock costs nothing measurable (tens of microseconds of Lua between checks).
constexpr int kWatchdogInstructions = 10000;
// Looking takes in the window system's events (a round trip to the display server at worst).
constexpr std::chrono::milliseconds kLookInterval(50);

// Generous: games keep their tables and closures in Lua, not their images or sounds.
constexpr int kDefaultMemoryLimitMegabytes = 1024;

// What the collection after a refused allocation may take past the limit: the protected call makes its
// closure (40 bytes) before the collector frees anything, and a state filled to within that of its limit
// would otherwise refuse every collection, and every later call, for good. A few kilobytes also cover a
// call-info or stack step.
constexpr size_t kCollectionHeadroom = 16u << 10;

size_t configuredMemoryLimit() {
    int megabytes = CDynamicVariables::getInstance()->getInt("ini.LuaMemoryLimit");
    if (megabytes <= 0) megabytes = kDefaultMemoryLimitMegabytes;
    return static_cast<size_t>(megabytes) << 20;
}

// An error outside any protected call: the process cannot go on (as luaL_newstate's state does).
int panic(lua_State* state) {
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(state, -1));
    return 0;
}

// Scripts written for this engine check the socket layer's version against this text.
const char* const kSocketVersion = "LuaSocket 2.0.2";

// The socket layer's core as the global "socket" (the library itself sets no global) and as the loaded
// module "socket.core".
void openSocket(lua_State* state) {
    lua_pushcfunction(state, luaopen_socket_core);
    lua_call(state, 0, 1);
    lua_pushstring(state, kSocketVersion);
    lua_setfield(state, -2, "_VERSION");
    lua_getglobal(state, "package");
    lua_getfield(state, -1, "loaded");
    lua_pushvalue(state, -3);
    lua_setfield(state, -2, "socket.core");
    lua_pop(state, 2);
    lua_setglobal(state, "socket");
}

// Pushes a table of the parameters (texts).
void pushParameters(lua_State* state, const std::map<std::string, std::string>& params) {
    lua_createtable(state, 0, static_cast<int>(params.size()));
    for (const auto& entry : params) {
        lua_pushlstring(state, entry.first.data(), entry.first.size());
        lua_pushlstring(state, entry.second.data(), entry.second.size());
        lua_rawset(state, -3);
    }
}

// The C side of a protected call: the body comes as the one light userdata on the fresh stack.
template <class Body> int callBody(lua_State* state) {
    Body& body = *static_cast<Body*>(lua_touserdata(state, 1));
    lua_pop(state, 1);
    body(state);
    return 0;
}

// Runs body(state) under lua_cpcall, which makes even its own closure inside the protection. The body
// must hold nothing that needs a destructor: an error leaves it by a long jump. Non-zero status on an
// error, whose value is then on the stack.
template <class Body> int protectedCall(lua_State* state, Body& body) {
    return lua_cpcall(state, &callBody<Body>, &body);
}

} // namespace

template <class Body> bool CLua::runProtected(Body& body) {
    const int top = lua_gettop(state);
    beginCall();
    const int status = protectedCall(state, body);
    endCall();
    const bool refused = refusedAllocation != 0;
    if (status != 0)
        takeError();
    else
        reportMemoryLimit(); // a memory error the Lua code caught itself is still logged
    lua_settop(state, top);
    if (refused) collectAfterRefusal();
    return status != 0;
}

CLua::CLua()
    : memoryLimit(configuredMemoryLimit()), stallLimit(kDefaultStallLimitMs), tagFilters(LUA_NOREF),
      eventFilter(LUA_NOREF), logFilter(LUA_NOREF) {
    state = lua_newstate(allocate, this);
    lua_atpanic(state, panic);
    lua_setwatchdog(state, watchdog, kWatchdogInstructions);
    prepareGuardedCalls(state);
    // base, package, table, io, os, string, math, debug (with its halt functions), in that order.
    luaL_openlibs(state);
    guardChunkLoaders(state, *this);
    convertPathArguments(state);
    const std::vector<SHostMethod>& methods = hostMethods();
    registerHostObject(state, this, methods.data(), methods.size());
    openPluto(state);
    setEmoteBinding(std::make_shared<CUnavailableEmoteBinding>());
    openSocket(state);
}

void CLua::setEmoteBinding(std::shared_ptr<IEmoteBinding> binding) {
    emote = std::move(binding);
    emote->registerPlayerClass(state);
}

CLua::~CLua() {
    // The close runs the finalizers (__gc) of everything left, after the exit saves: one that never returns
    // would keep the process from ending. The close is timed as a call is, and the watchdog ends what runs
    // past the stall limit.
    closing = true;
    beginCall();
    release(state, tagFilters);
    release(state, eventFilter);
    release(state, logFilter);
    lua_close(state);
}

void* CLua::allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    CLua& host = *static_cast<CLua*>(self);
    if (newSize == 0) {
        std::free(block);
        host.memoryUsed -= oldSize;
        return nullptr;
    }
    const size_t limit = host.memoryLimit + host.headroom;
    if (newSize > oldSize && (host.memoryUsed >= limit || newSize - oldSize > limit - host.memoryUsed)) {
        host.refusedAllocation = newSize;
        return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (!moved) {
        host.refusedAllocation = newSize;
        return nullptr;
    }
    host.memoryUsed = host.memoryUsed - oldSize + newSize;
    return moved;
}

void CLua::beginCall() {
    if (callDepth++ != 0) return;
    callStart = std::chrono::steady_clock::now();
    lastLook = callStart - kLookInterval;
}

void CLua::endCall() {
    if (--callDepth != 0 || ending == EEndRequest::kNone) return;
    ending = EEndRequest::kNone;
    lua_setwatchdog(state, watchdog, kWatchdogInstructions);
}

void CLua::watchdog(lua_State* on, lua_Debug*) {
    void* self = nullptr;
    lua_getallocf(on, &self);
    CLua& host = *static_cast<CLua*>(self);
    if (host.callDepth == 0) return;
    const auto now = std::chrono::steady_clock::now();
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - host.callStart);
    if (host.closing) {
        if (held < host.stallLimit) return;
        // No request is waited for: nothing but the end of the process follows. lua_close catches the error
        // and goes on with the next finalizer, which the count of 1 ends at its first instruction.
        if (!host.closeCutShort) {
            host.closeCutShort = true;
            lua_setwatchdog(on, watchdog, 1);
            std::fprintf(stderr,
                         "tolvane: Lua finalizers still ran %d ms into the close of the Lua state; ended\n",
                         int(held.count()));
        }
        luaL_where(on, 0);
        lua_pushstring(on, "Lua finalizer ended: the Lua state is closing");
        lua_concat(on, 2);
        lua_error(on);
    }
    if (host.ending == EEndRequest::kNone) {
        if (held < host.stallLimit || now - host.lastLook < kLookInterval) return;
        host.lastLook = now;
        IWindowSystem* system = getWindowSystem();
        if (!system) return;
        host.ending = system->peekEndRequest();
        if (host.ending == EEndRequest::kNone) return;
        lua_setwatchdog(on, watchdog, 1);
    }
    // The text reaches the log through the engine's report of the failed call.
    luaL_where(on, 0);
    lua_pushfstring(on, "Lua call ended after %d ms: %s", int(held.count()),
                    host.ending == EEndRequest::kTerminate ? "the game is asked to end"
                                                           : "the window is asked to close");
    lua_concat(on, 2);
    lua_error(on);
}

void CLua::reportMemoryLimit() {
    if (refusedAllocation == 0) return;
    const size_t refused = refusedAllocation;
    refusedAllocation = 0;
    writeLuaLog(nullptr, 1,
                "Lua memory limit reached: " + std::to_string(refused) + " bytes refused with " +
                    std::to_string(memoryUsed) + " of " + std::to_string(memoryLimit) + " bytes in use",
                true);
}

std::shared_ptr<CLua> makeLuaHost() {
    return std::make_shared<CLua>();
}

std::string CLua::localText(const std::string& utf8) const {
    return engine ? engine->utf8ToScriptEncoding(utf8) : utf8;
}

void CLua::takeError() {
    reportMemoryLimit();
    if (lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        resultText.assign(text, length);
    } else if (lua_type(state, -1) == LUA_TNUMBER) {
        // Formatted here as Lua would: its own conversion makes a string, which a full state cannot hold.
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, -1));
        resultText = text;
    } else {
        resultText = std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
    }
    lua_pop(state, 1);
}

void CLua::collectAfterRefusal() {
    auto collect = [](lua_State* inner) { lua_gc(inner, LUA_GCCOLLECT, 0); };
    headroom = kCollectionHeadroom;
    if (protectedCall(state, collect) != 0) lua_pop(state, 1);
    headroom = 0;
    // What the collector itself could not get (a smaller string table) is no script's failure.
    refusedAllocation = 0;
}

bool CLua::isSet(int reference) const {
    if (reference == LUA_NOREF || reference == LUA_REFNIL) return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    bool set = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return set;
}

void CLua::release(lua_State* on, int& reference) {
    const int held = reference;
    reference = LUA_NOREF;
    // Freeing the slot writes to the registry, which may have to grow.
    auto unref = [held](lua_State* inner) { luaL_unref(inner, LUA_REGISTRYINDEX, held); };
    if (protectedCall(on, unref) != 0) lua_pop(on, 1);
}

bool CLua::runString(const std::string& code) {
    // Precompiled chunks skip the parser's checks; only source text is run from outside.
    if (isPrecompiledChunk(code.data(), code.size())) {
        resultText = kBinaryChunkRefused;
        return true;
    }
    auto run = [&code](lua_State* inner) {
        // The chunk is named after its own text, as error positions show it.
        if (luaL_loadbuffer(inner, code.data(), code.size(), code.c_str()) != 0) lua_error(inner);
        lua_call(inner, 0, 0);
    };
    return runProtected(run);
}

void CLua::pushDottedName(lua_State* on, const std::string& name) {
    lua_pushvalue(on, LUA_GLOBALSINDEX);
    // Split at every "." that is a character of its own, never a trail byte of the game's character set.
    size_t start = 0;
    for (size_t pos = 0;;) {
        bool atEnd = pos >= name.size();
        if (atEnd || name[pos] == '.') {
            // Plain lookups: no metamethod of a script's table runs while the engine looks a name up.
            if (lua_type(on, -1) == LUA_TTABLE) {
                lua_pushlstring(on, name.data() + start, pos - start);
                lua_rawget(on, -2);
                lua_remove(on, -2);
            } else {
                lua_pop(on, 1);
                lua_pushnil(on);
            }
            if (!lua_toboolean(on, -1) || atEnd) return;
            start = pos + 1;
            ++pos;
            continue;
        }
        size_t length = characterLength(name, pos, CharCodeKind);
        pos += length ? length : 1;
    }
}

void CLua::setHandler(EHandler slot, const std::string& name) {
    handlers[slot] = name;
    restored[slot] = false;
}

void CLua::restoreHandler(EHandler slot, const std::string& name) {
    handlers[slot] = name;
    restored[slot] = true;
}

bool CLua::callHandler(EHandler slot, const std::map<std::string, std::string>& params) {
    return !handlers[slot].empty() && callNamed(handlers[slot], params, restored[slot]);
}

bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& params) {
    return callNamed(name, params, false);
}

bool CLua::callRestoredFunction(const std::string& name, const std::map<std::string, std::string>& params) {
    return callNamed(name, params, true);
}

bool CLua::callNamed(const std::string& name, const std::map<std::string, std::string>& params,
                     bool scriptsOnly) {
    bool found = false;
    bool refused = false;
    auto call = [&](lua_State* inner) {
        pushDottedName(inner, name);
        if (!lua_isfunction(inner, -1)) return;
        // Scripts define Lua functions; the libraries' functions are C functions.
        if (scriptsOnly && lua_iscfunction(inner, -1)) {
            refused = true;
            return;
        }
        found = true;
        pushHostObject(inner);
        int arguments = 1;
        if (!params.empty()) {
            pushParameters(inner, params);
            ++arguments;
        }
        lua_call(inner, arguments, 0);
    };
    if (runProtected(call)) return true;
    if (refused) {
        resultText = kRestoredHandlerRefused;
        return true;
    }
    if (!found) {
        resultText = localText(kFunctionNotFound);
        return true;
    }
    return false;
}

void CLua::callFilter(lua_State* on, int argumentCount, int& result) {
    // The function and its arguments are on the stack; the host object goes between them.
    pushHostObject(on);
    lua_insert(on, -argumentCount - 1);
    lua_call(on, argumentCount + 1, 1);
    // A filter returns a number; anything else (nothing, nil, a boolean, a text) counts as 0 and lets the
    // tag, event or line through.
    result = lua_type(on, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(on, -1)) : 0;
}

bool CLua::callTagFilter(const CScriptBlock& block, int& result) {
    if (!isSet(tagFilters)) return false;
    auto filter = [&](lua_State* inner) {
        lua_rawgeti(inner, LUA_REGISTRYINDEX, tagFilters);
        if (lua_type(inner, -1) != LUA_TTABLE) return;
        lua_pushlstring(inner, block.name.data(), block.name.size());
        lua_rawget(inner, -2);
        if (!lua_isfunction(inner, -1)) return;
        pushParameters(inner, block.parameters);
        callFilter(inner, 1, result);
    };
    return runProtected(filter);
}

bool CLua::callEventFilter(const CScriptBlock& block, int& result) {
    if (!isSet(eventFilter)) return false;
    auto filter = [&](lua_State* inner) {
        lua_rawgeti(inner, LUA_REGISTRYINDEX, eventFilter);
        lua_pushlstring(inner, block.name.data(), block.name.size());
        pushParameters(inner, block.parameters);
        callFilter(inner, 2, result);
    };
    return runProtected(filter);
}

bool CLua::callLogFilter(const std::string& line, int& result) {
    if (!isSet(logFilter)) return false;
    auto filter = [&](lua_State* inner) {
        lua_rawgeti(inner, LUA_REGISTRYINDEX, logFilter);
        lua_pushlstring(inner, line.data(), line.size());
        callFilter(inner, 1, result);
    };
    const bool failed = runProtected(filter);
    // A failing log filter goes: its failure report is logged too, and must not come back here.
    if (failed) release(state, logFilter);
    return failed;
}

void CLua::replaceFilter(lua_State* caller, int index, int& reference) {
    // Referenced first: when the registry cannot grow, the old filter stays.
    lua_pushvalue(caller, index);
    const int made = luaL_ref(caller, LUA_REGISTRYINDEX);
    release(caller, reference);
    reference = made;
}

bool CLua::setTagFilter(lua_State* caller, int index) {
    if (lua_type(caller, index) != LUA_TTABLE) return false;
    replaceFilter(caller, index, tagFilters);
    return true;
}

bool CLua::setEventFilter(lua_State* caller, int index) {
    if (!lua_isfunction(caller, index)) return false;
    replaceFilter(caller, index, eventFilter);
    return true;
}

bool CLua::setLogFilter(lua_State* caller, int index) {
    if (!lua_isfunction(caller, index)) return false;
    replaceFilter(caller, index, logFilter);
    return true;
}

void CLua::writeLuaLog(lua_State* caller, int level, const std::string& text, bool raw) {
    if (!engine || engine->getDebugMode() == 0 || engine->getDebugLevel() < level) return;
    std::string line(2 * engine->getCallStack().size(), ' ');
    if (!raw) {
        // Level 0 is the method that called here; level 1 the script function that called the method.
        lua_Debug info;
        if (caller && lua_getstack(caller, 1, &info) && lua_getinfo(caller, "Sl", &info)) {
            if (info.source && info.source[0] == '@')
                line += std::string(info.source + 1) + "(" + std::to_string(info.currentline) + "): ";
            else
                line += "Lua: ";
        } else {
            line += "Lua: ";
        }
    }
    line += text;
    line += '\n';
    engine->writeLog(line);
}

void CLua::logLuaMessage(lua_State* caller, int level, const std::string& message) {
    writeLuaLog(caller, level, localText(message), false);
}

void CLua::logBadArgument(lua_State* caller, const char* method) {
    logLuaMessage(caller, 1, std::string(method) + "の引数が不正です");
}

bool CLua::tableToTag(lua_State* caller, int index, CScriptBlock& block) {
    index = index < 0 ? lua_gettop(caller) + index + 1 : index;
    block.line = -1;
    lua_Debug info;
    if (engine && engine->getDebugMode() != 0 && lua_getstack(caller, 1, &info) &&
        lua_getinfo(caller, "Sl", &info) && info.source && info.source[0] == '@') {
        block.line = -info.currentline;
        block.file = info.source + 1;
    }
    if (lua_type(caller, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(caller, index, &length);
        block.name.assign(text, length);
        return false;
    }
    if (lua_type(caller, index) != LUA_TTABLE) return true;
    lua_pushnil(caller);
    while (lua_next(caller, index) != 0) {
        int keyType = lua_type(caller, -2);
        int valueType = lua_type(caller, -1);
        if (keyType == LUA_TNUMBER && lua_tonumber(caller, -2) == 1 && valueType == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(caller, -1, &length);
            block.name.assign(text, length);
        } else if (keyType == LUA_TSTRING && valueType == LUA_TSTRING) {
            size_t keyLength = 0, valueLength = 0;
            const char* key = lua_tolstring(caller, -2, &keyLength);
            const char* value = lua_tolstring(caller, -1, &valueLength);
            block.parameters[std::string(key, keyLength)] = std::string(value, valueLength);
        } else if (keyType == LUA_TSTRING && valueType == LUA_TNUMBER) {
            // Through single precision, then rounded down: 1000.9 gives 1000, -1.5 gives -2.
            double rounded = std::floor(static_cast<double>(static_cast<float>(lua_tonumber(caller, -1))));
            size_t keyLength = 0;
            const char* key = lua_tolstring(caller, -2, &keyLength);
            char text[64];
            snprintf(text, sizeof text, "%.0f", rounded);
            block.parameters[std::string(key, keyLength)] = text;
        }
        lua_pop(caller, 1);
    }
    return false;
}

void CLua::tagToTable(lua_State* caller, const CScriptBlock& block) {
    lua_createtable(caller, 0, 3);
    lua_pushlstring(caller, block.name.data(), block.name.size());
    lua_setfield(caller, -2, "command");
    lua_pushinteger(caller, block.line);
    lua_setfield(caller, -2, "line");
    pushParameters(caller, block.parameters);
    lua_setfield(caller, -2, "parameter");
}

} // namespace tolvane
