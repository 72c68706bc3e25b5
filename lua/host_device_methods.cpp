// The script API methods of events, surfaces, input and the shell: the named handlers, surface holds and
// the load queue, PNG comments, keys, pointer and touches, touch settings, the upscaler, launching
// programs, the clipboard, and the two methods that belong to other platforms.
#include <cstdint>
#include <map>
#include <string>

#include "core/tolvane_pack_file.h"
#include "graphics/png.h"
#include "lua/guarded_call.h"
#include "lua/host_arguments.h"
#include "lua/host_methods.h"
#include "lua/lua_host.h"
#include "platform/platform_services.h"
#include "platform/window_system.h"
#include "script/i_engine_input.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/tolvane.h"

namespace tolvane {
namespace {

// Every method here reads its single argument from stack slot 2, above the object at slot 1.
const int kArgument = kHostArgument;

// Null when the host serves no engine; the service pointer itself can also be empty, so every
// caller tests the result before using it.
IEngineInput* inputOf(CLua& host) {
    CTolvane* engine = host.getEngine();
    return engine ? engine->getServices().input.get() : nullptr;
}

IEngineStage* stageOf(CLua& host) {
    CTolvane* engine = host.getEngine();
    return engine ? engine->getServices().stage.get() : nullptr;
}

// setEventHandler{key = "dotted.function.name", ...}: the engine's handler names; an empty text disables.
int methodSetEventHandler(CLua& host, lua_State* state) {
    // Both "onClickWait" and "onClickWaitIn" fill kOnClickWaitIn. Because the loop below follows
    // this order, a table that has both ends with the onClickWaitIn name.
    static const struct {
        const char* key;
        ILuaHost::EHandler slot;
    } kKeys[] = {
        {"onEnterFrame", ILuaHost::kOnEnterFrame},
        {"onClickWait", ILuaHost::kOnClickWaitIn},
        {"onClickWaitIn", ILuaHost::kOnClickWaitIn},
        {"onClickWaitOut", ILuaHost::kOnClickWaitOut},
        {"onSave", ILuaHost::kOnSave},
        {"onLoad", ILuaHost::kOnLoad},
        {"onInputEvent", ILuaHost::kOnInputEvent},
        {"onDebugSkipOut", ILuaHost::kOnDebugSkipOut},
    };
    // A non-table is only logged; no handler changes.
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "setEventHandler");
        return 0;
    }
    // Only a host serving an engine has moments to hang handlers on.
    if (!host.getEngine()) return 0;
    // Each key is read on its own. A key that is missing or not a string leaves its handler as it
    // was, so one call can change a single handler.
    for (const auto& entry : kKeys) {
        std::string name;
        if (readTextField(state, kArgument, entry.key, name)) host.setHandler(entry.slot, name);
    }
    return 0;
}

// The three surface methods that take a name and hand it to the stage.
template <void (*Apply)(IEngineStage&, const std::string&)>
int surfaceNameMethod(CLua& host, lua_State* state, const char* method) {
    // Apply is a template function pointer, so one body serves the three methods; the method name
    // is used only in the log line.
    std::string name;
    if (!readText(state, kArgument, name)) {
        host.logBadArgument(state, method);
        return 0;
    }
    // With no stage the call quietly does nothing once the argument is valid.
    if (IEngineStage* stage = stageOf(host)) Apply(*stage, name);
    return 0;
}

void bindNow(IEngineStage& stage, const std::string& name) {
    stage.bindSurface(name, false);
}
void bindQueued(IEngineStage& stage, const std::string& name) {
    stage.bindSurface(name, true);
}
void unbind(IEngineStage& stage, const std::string& name) {
    stage.unbindSurface(name);
}

int methodBindSurface(CLua& host, lua_State* state) {
    return surfaceNameMethod<bindNow>(host, state, "bindSurface");
}
int methodBindSurfaceAsync(CLua& host, lua_State* state) {
    return surfaceNameMethod<bindQueued>(host, state, "bindSurfaceAsync");
}
int methodUnbindSurface(CLua& host, lua_State* state) {
    return surfaceNameMethod<unbind>(host, state, "unbindSurface");
}

int methodClearSurfaceLoadQueue(CLua& host, lua_State*) {
    if (IEngineStage* stage = stageOf(host)) stage->clearSurfaceLoadQueue();
    return 0;
}

// With a name: that load; with anything else (or nothing): any load.
int methodIsLoadingSurface(CLua& host, lua_State* state) {
    std::string name;
    // The result is ignored on purpose: a non-string argument leaves name empty, and the empty
    // name is what asks about any load.
    readText(state, kArgument, name);
    IEngineStage* stage = stageOf(host);
    // Without a stage the answer is false.
    lua_pushboolean(state, stage && stage->isLoadingSurface(name));
    return 1;
}

int methodLoadPngComments(CLua& host, lua_State* state) {
    std::string path;
    if (!readText(state, kArgument, path)) {
        host.logBadArgument(state, "loadPngComments");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    // The file is opened through the engine's packs, where a nonzero result from open means
    // failure. It is held in a shared_ptr because readComments takes it that way.
    auto file = std::make_shared<CTolvanePackFile>(engine->getServices().packs);
    if (file->open(path)) {
        host.logLuaMessage(state, 1, "loadPngCommentsで対象のファイルが見つかりません");
        return 0;
    }
    TPngComments comments;
    CPng png;
    if (png.readComments(file, comments)) {
        host.logLuaMessage(state, 1, "loadPngCommentsで対象のファイルからコメントを読み込めません");
        return 0;
    }
    // The table is built inside guardedPush, because each push may raise out of memory while this
    // frame holds the C++ objects comments, png and file. Whatever guardedPush returns becomes the
    // method's result count.
    return guardedPush(state, [&](lua_State* inner) {
        // The table is presized with one hash slot per keyword, and each pair is stored with
        // lua_rawset.
        lua_createtable(inner, 0, static_cast<int>(comments.size()));
        for (const auto& [keyword, text] : comments) {
            pushText(inner, keyword);
            pushText(inner, text);
            lua_rawset(inner, -3);
        }
    });
}

// The five key queries: a number names the key.
template <bool (IEngineInput::*Query)(int)> int keyQuery(CLua& host, lua_State* state, const char* method) {
    // The key code is rounded with halves to even, so 2.5 asks about key 2 and 2.6 about key 3.
    int key = 0;
    if (!readInteger(state, kArgument, key)) {
        host.logBadArgument(state, method);
        return 0;
    }
    IEngineInput* input = inputOf(host);
    // Query is a pointer to member, so the one body calls whichever of the five queries was bound.
    // With no input the answer is false.
    lua_pushboolean(state, input && (input->*Query)(key));
    return 1;
}

int methodIsPush(CLua& host, lua_State* state) {
    return keyQuery<&IEngineInput::isPush>(host, state, "isPush");
}
int methodIsDown(CLua& host, lua_State* state) {
    return keyQuery<&IEngineInput::isDown>(host, state, "isDown");
}
int methodIsDownEdge(CLua& host, lua_State* state) {
    return keyQuery<&IEngineInput::isDownEdge>(host, state, "isDownEdge");
}
int methodIsUpEdge(CLua& host, lua_State* state) {
    return keyQuery<&IEngineInput::isUpEdge>(host, state, "isUpEdge");
}
int methodIsDecide(CLua& host, lua_State* state) {
    return keyQuery<&IEngineInput::isDecide>(host, state, "isDecide");
}

// Builds {x = ..., y = ...} on a fresh table, which has no metamethods for lua_setfield to meet.
void pushPoint(lua_State* state, double x, double y) {
    lua_createtable(state, 0, 2);
    lua_pushnumber(state, x);
    lua_setfield(state, -2, "x");
    lua_pushnumber(state, y);
    lua_setfield(state, -2, "y");
}

int methodGetMousePoint(CLua& host, lua_State* state) {
    // Without an input the point is (0, 0).
    float x = 0.0f, y = 0.0f;
    if (IEngineInput* input = inputOf(host)) input->getPointer(x, y);
    pushPoint(state, x, y);
    return 1;
}

int methodGetTouchCount(CLua& host, lua_State* state) {
    IEngineInput* input = inputOf(host);
    lua_pushnumber(state, input ? static_cast<lua_Number>(input->getTouchPoints().size()) : 0);
    return 1;
}

int methodGetTouchPoint(CLua& host, lua_State* state) {
    IEngineInput* input = inputOf(host);
    // The touches are copied into a local map, so the guarded builder reads only this frame's
    // copy.
    const std::map<int, std::pair<int, int>> points =
        input ? input->getTouchPoints() : std::map<int, std::pair<int, int>>();
    return guardedPush(state, [&](lua_State* inner) {
        lua_newtable(inner);
        for (const auto& [id, point] : points) {
            pushPoint(inner, point.first, point.second);
            // Points are stored under their touch ids, not under 1..n: ids 0 and 2 give t[0] and
            // t[2], and the length operator need not count them.
            lua_rawseti(inner, -2, id);
        }
    });
}

// The touch and capture settings: one typed value handed to the input.
int methodSetUseMultiTouch(CLua& host, lua_State* state) {
    // The count is rounded like any integer argument and is handed on without a range check here.
    int count = 0;
    if (!readInteger(state, kArgument, count)) {
        host.logBadArgument(state, "setUseMultiTouch");
        return 0;
    }
    if (IEngineInput* input = inputOf(host)) input->setMaxTouches(count);
    return 0;
}

int methodSetUseTouchHold(CLua& host, lua_State* state) {
    bool on = false;
    if (!readBoolean(state, kArgument, on)) {
        host.logBadArgument(state, "setUseTouchHold");
        return 0;
    }
    if (IEngineInput* input = inputOf(host)) input->setLongPressEnabled(on);
    return 0;
}

int methodSetFlickSensitivity(CLua& host, lua_State* state) {
    int pixels = 0;
    if (!readInteger(state, kArgument, pixels)) {
        host.logBadArgument(state, "setFlickSensitivity");
        return 0;
    }
    if (IEngineInput* input = inputOf(host)) input->setFlickThreshold(pixels);
    return 0;
}

// overrideKey{key = n, status = bits}: key -1 is every key; status -1 removes the override.
int methodOverrideKey(CLua& host, lua_State* state) {
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "overrideKey");
        return 0;
    }
    // The defaults stand in for missing fields. {key = 13} alone gets status -1 and so removes the
    // override of key 13, while {} removes it for every key.
    int key = -1, status = -1;
    readIntegerField(state, kArgument, "key", key);
    readIntegerField(state, kArgument, "status", status);
    if (IEngineInput* input = inputOf(host)) input->overrideKey(key, status);
    return 0;
}

int methodSetUseGlobalCapture(CLua& host, lua_State* state) {
    bool on = false;
    if (!readBoolean(state, kArgument, on)) {
        host.logBadArgument(state, "setUseGlobalCapture");
        return 0;
    }
    if (IEngineInput* input = inputOf(host)) input->setUseGlobalCapture(on);
    return 0;
}

// initNis(sharpness): true only when the sharpened pass was asked for and cannot be set up.
int methodInitNis(CLua& host, lua_State* state) {
    double sharpness = 0;
    if (!readNumber(state, kArgument, sharpness)) {
        host.logBadArgument(state, "initNis");
        return 0;
    }
    IEngineStage* stage = stageOf(host);
    // The sharpness is narrowed to float both for the stage and for the fallback test.
    const float value = static_cast<float>(sharpness);
    // With no stage nothing can be set up, so the answer is true exactly when sharpness is 0 or
    // more: -1 gives false and 0.5 gives true.
    lua_pushboolean(state, stage ? stage->selectUpscaler(value) : value >= 0.0f);
    return 1;
}

// callShellExecute{file = ..., option = ..., block = boolean}: the exit code; 0 when nothing started, 259
// while a program not waited for still runs. The program starts from an argument vector, never through a
// shell, and every child is reaped. A block holds the main thread and its message loop: the window's close
// or a termination request ends the wait at once (259, the program going on), and the loop then takes the
// request as ever.
int methodCallShellExecute(CLua& host, lua_State* state) {
    std::string file, option;
    bool block = false;
    CTolvane* engine = host.getEngine();
    // The table check comes before any field is read. Every field is optional, and a missing file
    // leaves the text empty.
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "callShellExecute");
        return 0;
    }
    readTextField(state, kArgument, "file", file);
    readTextField(state, kArgument, "option", option);
    readBooleanField(state, kArgument, "block", block);
    // Both texts go from the script's encoding to UTF-8 only when an engine is present; otherwise
    // they pass unchanged.
    if (engine) {
        file = engine->scriptEncodingToUtf8(file);
        option = engine->scriptEncodingToUtf8(option);
    }
    uint32_t exitCode = 0;
    bool endAsked = false;
    // An empty file starts nothing, and a nonzero return from shellExecute means failure; in both
    // cases the code becomes 0. The callback stores each answer of isEndRequested in endAsked and
    // returns it, so afterwards endAsked holds the last answer.
    if (file.empty() ||
        shellExecute(file, option, block, &exitCode, [&endAsked] { return endAsked = isEndRequested(); }))
        exitCode = 0;
    // This note is logged only when the wait was ended by an end request.
    if (endAsked)
        host.logLuaMessage(state, 1, "ゲームの終了が求められたため、プログラムの終了を待たずに続けます");
    // A uint32_t exit code fits a Lua number exactly.
    lua_pushnumber(state, exitCode);
    return 1;
}

int methodWriteClipboard(CLua& host, lua_State* state) {
    std::string text;
    if (!readText(state, kArgument, text)) {
        host.logBadArgument(state, "writeClipboard");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    // Without a window service the text is dropped. The text is converted to UTF-8 before it
    // reaches the window.
    if (engine && engine->getServices().window)
        engine->getServices().window->setClipboardText(engine->scriptEncodingToUtf8(text));
    return 0;
}

// This platform has no such report: the method only logs at level 2 and returns nil.
int methodDumpMemoryStatus(CLua& host, lua_State* state) {
    host.logLuaMessage(state, 2, "dumpMemoryStatusはVitaのみをサポートします");
    lua_pushnil(state);
    return 1;
}

int methodCallOeAPI(CLua& host, lua_State* state) {
    // A bad argument is reported as such before the platform message, and nothing is returned
    // either way.
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "callOeAPI");
        return 0;
    }
    host.logLuaMessage(state, 2, "callOeAPIはSwitchのみをサポートします");
    return 0;
}

// The third field is set on exactly the entries whose method can return a value. Every entry
// without it always returns 0.
const SHostMethod kMethods[] = {
    {"setEventHandler", methodSetEventHandler},
    {"bindSurface", methodBindSurface},
    {"bindSurfaceAsync", methodBindSurfaceAsync},
    {"unbindSurface", methodUnbindSurface},
    {"clearSurfaceLoadQueue", methodClearSurfaceLoadQueue},
    {"isLoadingSurface", methodIsLoadingSurface, true},
    {"loadPngComments", methodLoadPngComments, true},
    {"isPush", methodIsPush, true},
    {"isDown", methodIsDown, true},
    {"isDownEdge", methodIsDownEdge, true},
    {"isUpEdge", methodIsUpEdge, true},
    {"isDecide", methodIsDecide, true},
    {"getMousePoint", methodGetMousePoint, true},
    {"getTouchCount", methodGetTouchCount, true},
    {"getTouchPoint", methodGetTouchPoint, true},
    {"setUseMultiTouch", methodSetUseMultiTouch},
    {"setUseTouchHold", methodSetUseTouchHold},
    {"setFlickSensitivity", methodSetFlickSensitivity},
    {"overrideKey", methodOverrideKey},
    {"setUseGlobalCapture", methodSetUseGlobalCapture},
    {"initNis", methodInitNis, true},
    {"callShellExecute", methodCallShellExecute, true},
    {"writeClipboard", methodWriteClipboard},
    {"dumpMemoryStatus", methodDumpMemoryStatus, true},
    {"callOeAPI", methodCallOeAPI},
};

} // namespace

// The group points into the static array, which outlives every caller; the division gives the
// entry count, 25 here.
SHostMethodGroup deviceMethods() {
    return {kMethods, sizeof kMethods / sizeof kMethods[0]};
}

} // namespace tolvane
