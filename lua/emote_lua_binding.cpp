/*
 * Implements the E-mote binding over a live stage. createEmoteLayer loads character files into a
 * GPU surface and places that surface in the layer tree, and getEmoteLayer finds an existing one;
 * both return an "IEmotePlayer" userdata. That userdata holds an SPlayerHandle, and its metatable,
 * built by registerPlayerClass, routes each method through playerMethodThunk and callPlayerMethod
 * to one kPlayerMethods entry. SArgs reads the arguments in order and marks wrong types instead of
 * raising. Text results go through guardedPush, so a Lua error never long-jumps over live C++
 * strings.
 */
#include "lua/emote_lua_binding.h"

#include "core/tolvane_pack_file.h"
#include "display/emote_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/emote_surface.h"
#include "graphics/graphics_renderer.h"
#include "lua/guarded_call.h"
#include "lua/host_arguments.h"
#include "lua/lua_host.h"

#include <cmath>
#include <string>
#include <vector>

namespace tolvane {
namespace {

const char kPlayerClass[] = "IEmotePlayer";
// Stack index of the single table argument that createEmoteLayer and getEmoteLayer read.
const int kArgument = kHostArgument;
// A script listing more data files than this is not describing one character.
const int kMaxEmoteFiles = 256;

// What an "IEmotePlayer" object holds. Without references of the script's own it reaches the surface's
// current player through the surface, weakly; with them (addRef, or a clone) it holds that player.
struct SPlayerHandle {
    // The surface the object was handed from, held weakly so a script object does not keep the
    // surface alive.
    std::weak_ptr<CEmoteSurface> surface;
    // The player pinned by addRef or clone. It is read only while references is above zero.
    IEmotePlayer* held = nullptr;
    int references = 0; // references the script holds on held

    // While the script holds references, the pinned player wins even if the surface has since
    // changed players. Otherwise this gives the surface's current player, or null once the surface
    // is gone.
    IEmotePlayer* resolve() {
        if (references > 0) return held;
        auto owner = surface.lock();
        return owner ? owner->getPlayer() : nullptr;
    }
};

// Gives the userdata at index only when its metatable is the registered IEmotePlayer one. Other
// userdata, tables or plain values yield null instead of a wrong cast.
SPlayerHandle* toHandle(lua_State* state, int index) {
    void* data = lua_touserdata(state, index);
    // lua_getmetatable pushes nothing when there is no metatable, so returning here leaves the
    // stack unchanged.
    if (!data || !lua_getmetatable(state, index)) return nullptr;
    luaL_getmetatable(state, kPlayerClass);
    const bool same = lua_rawequal(state, -1, -2) != 0;
    // Pops the two metatables compared above.
    lua_pop(state, 2);
    return same ? static_cast<SPlayerHandle*>(data) : nullptr;
}

SPlayerHandle* pushHandle(lua_State* state) {
    // Constructs the handle in place inside Lua-owned memory. Lua frees the block itself, so
    // collectHandle only runs the destructor.
    auto* handle = new (lua_newuserdata(state, sizeof(SPlayerHandle))) SPlayerHandle();
    luaL_getmetatable(state, kPlayerClass);
    // The metatable is what gives the object its methods and its __gc.
    lua_setmetatable(state, -2);
    return handle;
}

// The __gc handler gives back every reference the script still holds (two addRef calls mean two
// release calls on held). It then destroys the handle in place; the memory itself stays Lua's.
int collectHandle(lua_State* state) {
    if (SPlayerHandle* handle = toHandle(state, 1)) {
        for (; handle->references > 0; --handle->references) handle->held->release();
        handle->~SPlayerHandle();
    }
    return 0;
}

int playerToString(lua_State* state) {
    lua_pushliteral(state, "E-mote Player");
    return 1;
}

// The arguments of one player method, read in order after the object; a wrong type marks them bad.
struct SArgs {
    lua_State* state;
    // Arguments start at 2 because the method-call syntax puts the object at 1.
    int next = 2;
    // Set by any reader that meets a wrong type. Readers keep advancing regardless, so the method
    // checks this once, after all reads.
    bool bad = false;
    // A result could not be pushed (the state is full): the error value is on the top, and nothing more is
    // pushed over it; the method raises it once its texts are gone.
    bool raised = false;

    // nil or a missing argument gives the fallback. A wrong type sets bad but still returns
    // whatever lua_tonumber gives for it.
    float number(float fallback = 0.0f) {
        const int type = lua_type(state, next++);
        if (type == LUA_TNONE || type == LUA_TNIL) return fallback;
        if (type != LUA_TNUMBER) bad = true;
        return static_cast<float>(lua_tonumber(state, next - 1));
    }
    // Rounds to the nearest int. 2147483520 is the largest float below 2^31, so anything at or
    // beyond it, and infinities or NaN, become 0. For example, 2.6 gives 3 and 3e9 gives 0.
    int integer(int fallback = 0) {
        const float value = number(static_cast<float>(fallback));
        return std::isfinite(value) && std::fabs(value) < 2147483520.0f ? static_cast<int>(std::lround(value))
                                                                        : 0;
    }
    // Only nil or absent gives the fallback. Other non-booleans set bad but still yield Lua's
    // truthiness.
    bool flag(bool fallback = false) {
        const int type = lua_type(state, next++);
        if (type == LUA_TNONE || type == LUA_TNIL) return fallback;
        if (type != LUA_TBOOLEAN) bad = true;
        return lua_toboolean(state, next - 1) != 0;
    }
    // With optional, nil or absent gives an empty string without marking bad. The length-based
    // copy keeps embedded zero bytes.
    std::string text(bool optional = false) {
        const int type = lua_type(state, next++);
        if (type != LUA_TSTRING) {
            if (!(optional && (type == LUA_TNONE || type == LUA_TNIL))) bad = true;
            return std::string();
        }
        size_t length = 0;
        const char* value = lua_tolstring(state, next - 1, &length);
        return std::string(value, length);
    }
    uint32_t color() {
        // The value is read through a float, so the default 0xFFFFFFFF becomes 4294967296 and
        // falls into the else branch. An omitted, negative or too large color therefore comes out
        // as 0xFFFFFFFF.
        const double value = number(static_cast<float>(0xFFFFFFFFu));
        return value >= 0.0 && value <= 4294967295.0 ? static_cast<uint32_t>(std::llround(value))
                                                     : 0xFFFFFFFFu;
    }
    // Numbers and booleans take no memory of the state's; a text does, and goes through a guarded call.
    void push(float value) {
        // Once raised is set, the error value must stay on top, so every later push is dropped.
        if (!raised) lua_pushnumber(state, value);
    }
    void push(int value) {
        if (!raised) lua_pushinteger(state, value);
    }
    void push(uint32_t value) {
        if (!raised) lua_pushnumber(state, value);
    }
    void push(bool value) {
        if (!raised) lua_pushboolean(state, value);
    }
    void push(const std::string& value) {
        // A text allocates in the state and can raise. guardedPush stops that error, leaves the
        // error value on top and sets raised.
        if (!raised)
            raised = guardedPush(state, [&](lua_State* inner) { pushText(inner, value); }) == kRaiseError;
    }
};

// A method returns how many results it pushed, or -1 when its arguments are bad (then it pushed nothing).
struct SPlayerMethod {
    // The key under which the method appears in the __index table.
    const char* name;
    // Receives the argument cursor, the resolved player and the handle; only addRef and release
    // change the handle.
    int (*call)(SArgs& args, IEmotePlayer& player, SPlayerHandle& handle);
};

// A call that takes no arguments and gives no results.
#define EMOTE_CALL(method)                                                                                   \
    {                                                                                                        \
#method, [](SArgs&, IEmotePlayer & p, SPlayerHandle&) { return p.method(), 0; }                      \
    }
// A getter that pushes the player's single result.
#define EMOTE_GET(method)                                                                                    \
    {                                                                                                        \
#method, [](SArgs & a, IEmotePlayer & p, SPlayerHandle&) { return a.push(p.method()), 1; }           \
    }
// A setter of one value read by the named SArgs reader. It gives no results, or -1 when that value
// had the wrong type.
#define EMOTE_SET(method, read)                                                                              \
    {                                                                                                        \
#method, [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {                                                  \
         const auto value = a.read();                                                                          \
         return a.bad ? -1 : (p.method(value), 0);                                                             \
     }  \
    }
// A value with a transition length and an easing.
#define EMOTE_MOVE(method, read)                                                                             \
    {                                                                                                        \
#method, [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {                                                  \
         const auto value = a.read();                                                                          \
         const float transition = a.number(), easing = a.number();                                             \
         return a.bad ? -1 : (p.method(value, transition, easing), 0);                                         \
     }  \
    }
// A query about one label.
#define EMOTE_ASK(method)                                                                                    \
    {                                                                                                        \
#method, [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {                                                  \
         const std::string label = a.text();                                                                   \
         return a.bad ? -1 : (a.push(p.method(label)), 1);                                                     \
     }  \
    }
// A query about one index.
#define EMOTE_AT(method)                                                                                     \
    {                                                                                                        \
#method, [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {                                                  \
         const int index = a.integer();                                                                        \
         return a.bad ? -1 : (a.push(p.method(index)), 1);                                                     \
     }  \
    }

// Each entry's position becomes the index its closure captures in registerPlayerClass. Names must
// differ, since a later entry with the same name would overwrite the earlier field.
const SPlayerMethod kPlayerMethods[] = {
    {"addRef",
     [](SArgs&, IEmotePlayer& p, SPlayerHandle& h) {
         p.addRef();
         // The first addRef fixes held to the currently resolved player. From then on resolve
         // returns that player even if the surface switches players.
         h.held = &p;
         ++h.references;
         return 0;
     }},
    // Only references the script took are the script's to give back; the layer's own stays.
    {"release",
     [](SArgs&, IEmotePlayer& p, SPlayerHandle& h) {
         if (h.references > 0) {
             --h.references;
             // When this brings references to zero, the object goes back to the surface's current
             // player. held is left in place but is no longer read.
             p.release();
         }
         return 0;
     }},
    EMOTE_GET(refCount),
    {"clone",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         // The object is made first: a clone made before it would be lost if the state could not hold it.
         SPlayerHandle* handle = pushHandle(a.state);
         IEmotePlayer* copy = p.clone();
         // A failed clone discards the fresh object and gives no result.
         if (!copy) {
             lua_pop(a.state, 1);
             return 0;
         }
         handle->held = copy;
         // The clone starts with the one reference the script owns, which __gc gives back.
         handle->references = 1;
         return 1;
     }},
    {"assignState",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         // The source must be another IEmotePlayer object whose player still resolves; anything
         // else counts as a bad argument.
         SPlayerHandle* other = toHandle(a.state, a.next++);
         IEmotePlayer* source = other ? other->resolve() : nullptr;
         if (!source) return -1;
         return a.push(p.assignState(source)), 1;
     }},
    EMOTE_CALL(show),
    EMOTE_CALL(hide),
    EMOTE_GET(isHidden),
    EMOTE_SET(setSmoothing, flag),
    EMOTE_GET(getSmoothing),
    EMOTE_SET(setMeshDivisionRatio, number),
    EMOTE_GET(getMeshDivisionRatio),
    EMOTE_SET(setQueuing, flag),
    EMOTE_GET(getQueuing),
    EMOTE_SET(setHairScale, number),
    EMOTE_GET(getHairScale),
    EMOTE_SET(setPartsScale, number),
    EMOTE_GET(getPartsScale),
    EMOTE_SET(setBustScale, number),
    EMOTE_GET(getBustScale),
    {"setCoord",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const float x = a.number(), y = a.number(), transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.setCoord(x, y, transition, easing), 0);
     }},
    {"getCoord",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         // Takes no arguments. Both coordinates are pushed as numbers, which never raise.
         float x = 0.0f, y = 0.0f;
         p.getCoord(x, y);
         a.push(x);
         a.push(y);
         return 2;
     }},
    EMOTE_MOVE(setScale, number),
    EMOTE_GET(getScale),
    EMOTE_MOVE(setRot, number),
    EMOTE_GET(getRot),
    EMOTE_MOVE(setColor, color),
    EMOTE_GET(getColor),
    EMOTE_MOVE(setGrayscale, number),
    EMOTE_GET(getGrayscale),
    EMOTE_SET(setAsOriginalScale, flag),
    EMOTE_GET(isAsOriginalScale),
    EMOTE_GET(getState),
    EMOTE_GET(countVariables),
    EMOTE_AT(getVariableLabelAt),
    EMOTE_AT(countVariableFrameAt),
    {"getVariableFrameLabelAt",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const int index = a.integer(), frame = a.integer();
         return a.bad ? -1 : (a.push(p.getVariableFrameLabelAt(index, frame)), 1);
     }},
    {"getVariableFrameValueAt",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const int index = a.integer(), frame = a.integer();
         return a.bad ? -1 : (a.push(p.getVariableFrameValueAt(index, frame)), 1);
     }},
    {"addUserDefinedVariable",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float minimum = a.number(), maximum = a.number();
         return a.bad ? -1 : (p.addUserDefinedVariable(label, minimum, maximum), 0);
     }},
    {"setVariable",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float value = a.number(), transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.setVariable(label, value, transition, easing), 0);
     }},
    EMOTE_ASK(getVariable),
    {"setVariableDiff",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string module = a.text(), label = a.text();
         const float value = a.number(), transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.setVariableDiff(module, label, value, transition, easing), 0);
     }},
    {"getVariableDiff",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string module = a.text(), label = a.text();
         return a.bad ? -1 : (a.push(p.getVariableDiff(module, label)), 1);
     }},
    {"setOuterForce",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float x = a.number(), y = a.number(), transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.setOuterForce(label, x, y, transition, easing), 0);
     }},
    {"getOuterForce",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         // Checked before the call so that a mistyped label never reaches the player.
         if (a.bad) return -1;
         float x = 0.0f, y = 0.0f;
         p.getOuterForce(label, x, y);
         a.push(x);
         a.push(y);
         return 2;
     }},
    {"startWind",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const float minimum = a.number(), maximum = a.number(), amplitude = a.number(),
                     frequency = a.number(), duration = a.number();
         return a.bad ? -1 : (p.startWind(minimum, maximum, amplitude, frequency, duration), 0);
     }},
    EMOTE_CALL(stopWind),
    EMOTE_GET(countMainTimelines),
    EMOTE_AT(getMainTimelineLabelAt),
    EMOTE_GET(countDiffTimelines),
    EMOTE_AT(getDiffTimelineLabelAt),
    EMOTE_GET(countPlayingTimelines),
    EMOTE_AT(getPlayingTimelineLabelAt),
    EMOTE_AT(getPlayingTimelineFlagsAt),
    EMOTE_ASK(isLoopTimeline),
    EMOTE_ASK(getTimelineTotalFrameCount),
    {"playTimeline",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const int flags = a.integer();
         return a.bad ? -1 : (p.playTimeline(label, flags), 0);
     }},
    EMOTE_ASK(isTimelinePlaying),
    {"stopTimeline",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         // The label may be omitted, which passes an empty string.
         const std::string label = a.text(true);
         return a.bad ? -1 : (p.stopTimeline(label), 0);
     }},
    {"setTimelineBlendRatio",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float value = a.number(), transition = a.number(), easing = a.number();
         // The trailing flag is false when omitted.
         const bool stop = a.flag();
         return a.bad ? -1 : (p.setTimelineBlendRatio(label, value, transition, easing, stop), 0);
     }},
    EMOTE_ASK(getTimelineBlendRatio),
    {"fadeInTimeline",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.fadeInTimeline(label, transition, easing), 0);
     }},
    {"fadeOutTimeline",
     [](SArgs& a, IEmotePlayer& p, SPlayerHandle&) {
         const std::string label = a.text();
         const float transition = a.number(), easing = a.number();
         return a.bad ? -1 : (p.fadeOutTimeline(label, transition, easing), 0);
     }},
    EMOTE_GET(isAnimating),
    EMOTE_CALL(skip),
    EMOTE_CALL(pass),
    EMOTE_CALL(step),
    EMOTE_SET(progress, number),
    EMOTE_GET(isModified),
    EMOTE_CALL(render),
    EMOTE_SET(setStereovisionEnabled, flag),
    EMOTE_GET(getStereovisionEnabled),
    EMOTE_SET(setStereovisionVolume, number),
    EMOTE_GET(getStereovisionVolume),
    EMOTE_SET(setStereovisionParallaxRatio, number),
    EMOTE_GET(getStereovisionParallaxRatio),
    EMOTE_SET(setStereovisionRenderScreen, integer),
    EMOTE_GET(getStereovisionRenderScreen),
    EMOTE_GET(isCharaProfileAvailable),
    EMOTE_GET(getCharaHeight),
    EMOTE_GET(countCharaProfiles),
    EMOTE_AT(getCharaProfileLabelAt),
    EMOTE_ASK(getCharaProfile),
    EMOTE_MOVE(setOuterRot, number),
    EMOTE_GET(getOuterRot),
    EMOTE_CALL(startRecordAPILog),
    EMOTE_CALL(stopRecordAPILog),
    EMOTE_GET(isRecordingAPILog),
    EMOTE_CALL(startReplayAPILog),
    EMOTE_CALL(stopReplayAPILog),
    EMOTE_GET(isReplayingAPILog),
    EMOTE_CALL(clearAPILog),
    EMOTE_GET(getAPILog),
    EMOTE_SET(setAPILog, text),
    EMOTE_GET(getSuitableClearColor),
    EMOTE_CALL(initCore),
    EMOTE_SET(setBlinkEnabled, flag),
    EMOTE_GET(getBlinkEnabled),
};

#undef EMOTE_CALL
#undef EMOTE_GET
#undef EMOTE_SET
#undef EMOTE_MOVE
#undef EMOTE_ASK
#undef EMOTE_AT

const int kPlayerMethodCount = static_cast<int>(sizeof kPlayerMethods / sizeof kPlayerMethods[0]);

// Upvalue 1 is the binding, upvalue 2 the method's index.
int playerMethodThunk(lua_State* state) {
    // registerPlayerClass captured the binding pointer and the method index as this closure's
    // upvalues.
    auto* binding = static_cast<CEmoteLuaBinding*>(lua_touserdata(state, lua_upvalueindex(1)));
    const int results =
        binding->callPlayerMethod(state, static_cast<int>(lua_tointeger(state, lua_upvalueindex(2))));
    // kRaiseError means the error value is already on top and no C++ object is alive on the frames
    // below. This is where the long jump happens.
    if (results == kRaiseError) return lua_error(state);
    return results;
}

// Reads the text at the table's key; false when present but not a string.
bool readTextField(lua_State* state, const char* key, std::string& out) {
    // Pushes the argument table's value at key. nil leaves out untouched, so the caller's default
    // stays.
    pushRawField(state, kArgument, key);
    const int type = lua_type(state, -1);
    bool good = type == LUA_TNIL || type == LUA_TSTRING;
    if (type == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        out.assign(text, length);
    }
    lua_pop(state, 1);
    return good;
}

bool readNumberField(lua_State* state, const char* key, int& out) {
    pushRawField(state, kArgument, key);
    const int type = lua_type(state, -1);
    const bool good = type == LUA_TNIL || type == LUA_TNUMBER;
    if (type == LUA_TNUMBER) {
        const double value = lua_tonumber(state, -1);
        // Rounds to an int; values that are not finite, or whose magnitude is 1e9 or more, become
        // 0. For example, width 1920.4 gives 1920 and 1e12 gives 0.
        out = std::isfinite(value) && std::fabs(value) < 1e9 ? static_cast<int>(std::lround(value)) : 0;
    }
    lua_pop(state, 1);
    return good;
}

bool readBooleanField(lua_State* state, const char* key, bool& out) {
    pushRawField(state, kArgument, key);
    const int type = lua_type(state, -1);
    const bool good = type == LUA_TNIL || type == LUA_TBOOLEAN;
    if (type == LUA_TBOOLEAN) out = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return good;
}

void pushPlayer(lua_State* state, const std::shared_ptr<CEmoteSurface>& surface) {
    // The new object holds no references, so it follows whatever player the surface holds.
    pushHandle(state)->surface = surface;
}

} // namespace

CEmoteLuaBinding::CEmoteLuaBinding(CLua& theHost, std::weak_ptr<CStage> theStage,
                                   const SEmoteDriver& theDriver)
    : host(theHost), stage(std::move(theStage)), driver(theDriver) {}

void CEmoteLuaBinding::registerPlayerClass(lua_State* state) {
    // luaL_newmetatable stores the table in the registry under kPlayerClass, which is where
    // toHandle and pushHandle look it up.
    luaL_newmetatable(state, kPlayerClass);
    lua_pushcfunction(state, playerToString);
    lua_setfield(state, -2, "__tostring");
    lua_pushcfunction(state, collectHandle);
    lua_setfield(state, -2, "__gc");
    // Each method gets its own closure carrying this and its index, so the thunk never looks
    // anything up by name.
    lua_createtable(state, 0, kPlayerMethodCount);
    for (int index = 0; index < kPlayerMethodCount; ++index) {
        lua_pushlightuserdata(state, this);
        lua_pushinteger(state, index);
        lua_pushcclosure(state, playerMethodThunk, 2);
        lua_setfield(state, -2, kPlayerMethods[index].name);
    }
    lua_setfield(state, -2, "__index");
    // __metatable makes getmetatable return this text and makes setmetatable fail, so scripts
    // cannot replace the table toHandle compares against.
    lua_pushliteral(state, "E-mote Player");
    lua_setfield(state, -2, "__metatable");
    lua_pop(state, 1);
}

int CEmoteLuaBinding::callPlayerMethod(lua_State* state, int index) {
    // An out-of-range index gives no results and logs nothing.
    if (index < 0 || index >= kPlayerMethodCount) return 0;
    const SPlayerMethod& method = kPlayerMethods[index];
    // Method-call syntax puts the object at 1. A dot call, or a call on another value, is logged
    // as a bad argument.
    SPlayerHandle* handle = toHandle(state, 1);
    if (!handle) {
        host.logBadArgument(state, method.name);
        return 0;
    }
    IEmotePlayer* player = handle->resolve();
    // A handle whose surface is gone, or whose surface has no player, logs that the player is gone
    // and gives no results.
    if (!player) {
        host.logLuaMessage(state, 1, std::string(method.name) + ": E-moteプレイヤーはもうありません");
        return 0;
    }
    SArgs args{state};
    // The top before the call, so that a bad-argument result can drop anything the method pushed.
    const int base = lua_gettop(state);
    const int results = method.call(args, *player, *handle);
    // Checked before results, because the error value must stay on top for the thunk to raise it.
    if (args.raised) return kRaiseError;
    if (results < 0) {
        lua_settop(state, base);
        host.logBadArgument(state, method.name);
        return 0;
    }
    return results;
}

int CEmoteLuaBinding::createEmoteLayer(CLua& lua, lua_State* state) {
    const char* const name = "createEmoteLayer";
    std::string id;
    int width = 0, height = 0;
    bool progress = true;
    // Only the table itself is required. An absent id, width, height or progress keeps the default
    // above (empty, 0, 0, true), but a present field of the wrong type is rejected.
    if (lua_type(state, kArgument) != LUA_TTABLE || !readTextField(state, "id", id) ||
        !readNumberField(state, "width", width) || !readNumberField(state, "height", height) ||
        !readBooleanField(state, "progress", progress)) {
        lua.logBadArgument(state, name);
        return 0;
    }
    // files must be a table. Its string values are taken in lua_next order, which Lua leaves
    // unspecified for hash keys, and non-string values are skipped.
    pushRawField(state, kArgument, "files");
    if (lua_type(state, -1) != LUA_TTABLE) {
        lua_pop(state, 1);
        lua.logBadArgument(state, name);
        return 0;
    }
    std::vector<std::string> names;
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
        // Collection stops growing one past the limit, which is enough for the check below to
        // reject it. For example, 300 names stop at 257 and fail.
        if (lua_type(state, -1) == LUA_TSTRING && names.size() <= size_t(kMaxEmoteFiles)) {
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            names.emplace_back(text, length);
        }
        lua_pop(state, 1);
    }
    // Pops the files table, leaving the stack as it was on entry.
    lua_pop(state, 1);
    if (names.empty() || names.size() > size_t(kMaxEmoteFiles)) {
        lua.logBadArgument(state, name);
        return 0;
    }

    const std::shared_ptr<CStage> owner = stage.lock();
    // A stage that is already gone gives no results and no log.
    if (!owner) return 0;
    // Only a renderer that can draw E-mote makes the surface (the GPU renderer, whose device it holds).
    const std::shared_ptr<IGraphicsRenderer>& renderer = owner->getRenderer();
    auto surface = renderer->createEmoteSurface(driver);
    // A null surface means this renderer cannot draw E-mote.
    if (!surface) {
        lua.logLuaMessage(state, 1, "createEmoteLayer: E-moteレイヤーはGPUレンダラーでのみ作成できます");
        return 0;
    }
    std::vector<std::shared_ptr<CFile>> files;
    for (const std::string& file : names) {
        auto opened = std::make_shared<CTolvanePackFile>(owner->getPackContext());
        // A nonzero result from open is taken as a missing file. The first such file stops the
        // call before anything is loaded.
        if (opened->open(file)) {
            lua.logLuaMessage(state, 1, "createEmoteLayerで対象のファイルが見つかりません");
            return 0;
        }
        files.push_back(std::move(opened));
    }
    // A character that does not load would be an empty layer that scripts could not drive: nothing is made.
    if (surface->load(files, width, height, progress)) {
        lua.logLuaMessage(state, 1,
                          "createEmoteLayer: E-moteを読み込めません (" + surface->getFailure() + ")");
        return 0;
    }
    // The layer gets the surface's E-mote renderer and the surface itself. It is then wrapped as a
    // stage layer and set on the root under id.
    auto layer = makeEmoteLayer(surface->getEmoteRenderer());
    layer->setEmoteSurface(surface);
    owner->getRootLayer()->setLayer(
        id, std::make_shared<CTolvaneLayer>(renderer, layer, owner->getSurfaceManager()));
    // Returns 1 with the object pushed, or kRaiseError with the error value on top. In both cases
    // the layer stays in the tree.
    return guardedPush(state, [&](lua_State* inner) { pushPlayer(inner, surface); });
}

int CEmoteLuaBinding::getEmoteLayer(CLua& lua, lua_State* state) {
    std::string id;
    // When true, the edit page's surface is used instead of the layer's own.
    bool next = false;
    if (lua_type(state, kArgument) != LUA_TTABLE || !readTextField(state, "id", id) ||
        !readBooleanField(state, "next", next)) {
        lua.logBadArgument(state, "getEmoteLayer");
        return 0;
    }
    const std::shared_ptr<CStage> owner = stage.lock();
    // A stage that is already gone is reported the same way as a missing layer.
    const std::shared_ptr<CLayerSet> layer = owner ? owner->getRootLayer()->findLayer(id) : nullptr;
    if (!layer) {
        lua.logLuaMessage(state, 1, "指定されたレイヤーが見つかりません");
        return 0;
    }
    std::shared_ptr<ISurface> surface;
    if (next) {
        const std::shared_ptr<ILayer> page = layer->getEditPage();
        // A layer without an edit page cannot answer a next request.
        if (!page) {
            lua.logLuaMessage(state, 1,
                              "指定されたレイヤーは通常のレイヤーまたはE-moteレイヤーではありません");
            return 0;
        }
        surface = page->getSurface();
    } else {
        surface = layer->getSurface();
    }
    // Shares the ownership of the surface it was asked of.
    const std::shared_ptr<CEmoteSurface> emoteSurface =
        surface ? std::shared_ptr<CEmoteSurface>(surface, surface->getEmoteSurface()) : nullptr;
    // The aliasing pointer is non-empty even when getEmoteSurface gives null. It still tests false
    // on its stored pointer, so surfaces that are not E-mote surfaces end up here.
    if (!emoteSurface) {
        lua.logLuaMessage(state, 1, "指定されたレイヤーはE-moteレイヤーではありません");
        return 0;
    }
    // The object keeps only a weak reference to the aliasing pointer, which can be locked for as
    // long as the layer's surface lives.
    return guardedPush(state, [&](lua_State* inner) { pushPlayer(inner, emoteSurface); });
}

int CEmoteLuaBinding::getEmoteVersion(CLua&, lua_State* state) {
    // Either driver function may be absent, and a missing part becomes empty. With neither
    // present, the text is just a newline.
    const char* version = driver.getSDKVersion ? driver.getSDKVersion() : nullptr;
    const char* built = driver.getBuildDateTime ? driver.getBuildDateTime() : nullptr;
    const std::string text = std::string(version ? version : "") + "\n" + (built ? built : "");
    // Gives 1 with the text pushed, or kRaiseError if the push failed.
    return guardedPush(state, [&](lua_State* inner) { pushText(inner, text); });
}

void installEmoteBinding(CLua& host, std::shared_ptr<CStage> stage) {
    // Uses the constructor's default driver, builtinEmoteDriver().
    host.setEmoteBinding(std::make_shared<CEmoteLuaBinding>(host, stage));
}

} // namespace tolvane
