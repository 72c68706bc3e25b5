// The script API methods of scripts, tags, variables and state: running Lua files, the debug log and debug
// skip, the clock and the random generator, encodings and game files, tags, variables, the filters, the run
// state and execution position, script files, and snapshots of the engine state in memory.
#include "lua/host_methods.h"

#include <cstdint>
#include <string>

#include "core/charset.h"
#include "core/memory.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file.h"
#include "graphics/image_loader.h"
#include "lua/guarded_call.h"
#include "lua/host_arguments.h"
#include "lua/lua_host.h"
#include "lua/source_chunks.h"
#include "platform/clock.h"
#include "script/caret.h"
#include "script/i_save_data.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {
namespace {

// The argument sits at slot 2, above the object at slot 1.
const int kArgument = kHostArgument;
// Counters a script reads as plain Lua numbers keep the low 31 bits, as a signed 32-bit value would.
const uint32_t kLow31Bits = 0x7FFFFFFFu;

// Reads a game file through the packs (magic paths, loose files, then packs); false when it does not open.
bool readGameFile(CTolvane& engine, const std::string& path, std::string& bytes) {
    // A nonzero result from open or readWholeFile means failure. The bytes are copied one for one,
    // zero bytes included.
    CTolvanePackFile file(engine.getServices().packs);
    if (file.open(path)) return false;
    std::vector<uint8_t> data;
    if (readWholeFile(file, data)) return false;
    bytes.assign(data.begin(), data.end());
    return true;
}

// Calls the loaded chunk on the stack; a run error becomes a Lua log line and goes no further.
void runChunk(CLua& host, lua_State* state) {
    // The call takes no arguments, expects no results and has no message handler, so on failure
    // the raw error value is left at -1.
    const int status = lua_pcall(state, 0, 0, 0);
    // This runs after every call, whether it succeeded or failed, and before any error is handled.
    host.reportMemoryLimit();
    if (status == 0) return;
    // errorValueText reads the error value without converting it. The pop then returns the stack
    // to its height before the chunk was pushed.
    host.writeLuaLog(state, 1, errorValueText(state, -1), false);
    lua_pop(state, 1);
}

// include(path): a plain file by its name first (its chunk is "@" + path), else the game file.
int methodInclude(CLua& host, lua_State* state) {
    std::string path;
    if (!readText(state, kArgument, path)) {
        host.logBadArgument(state, "include");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    // CFile serves only to test that a plain file of that name opens, where 0 means success. It is
    // closed at once so that loadChunkFile can read the file by name.
    CFile plain;
    if (!plain.open(path)) {
        plain.close();
        if (loadChunkFile(state, path.c_str()) == 0) {
            // A plain file that loads but fails while running is logged by runChunk, and the game
            // file of the same name is not tried.
            runChunk(host, state);
            return 0;
        }
        lua_pop(state, 1); // not loadable: the game file of that name is tried next
    }
    std::string code;
    // The game file goes through the packs, which also cover magic paths.
    if (!readGameFile(*engine, path, code)) {
        host.logLuaMessage(state, 1, "includeで対象のファイルが見つかりません");
        return 0;
    }
    // The path serves as the chunk name. A syntax error is logged at level 1 with its text, and
    // the function is never run.
    if (loadChunkBuffer(state, code.data(), code.size(), path.c_str()) != 0) {
        host.writeLuaLog(state, 1, errorValueText(state, -1), false);
        lua_pop(state, 1);
        return 0;
    }
    runChunk(host, state);
    return 0;
}

// debug(text) or debug{level = number, data = text, raw = boolean}: a Lua log line in debug mode.
int methodDebug(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    // Outside debug mode the call returns before any argument is checked, so a bad argument is not
    // reported then.
    if (!engine || engine->getDebugMode() == 0) return 0;
    int level = 0;
    std::string data;
    bool raw = false;
    // The plain string form logs with level 0 and raw false.
    if (readText(state, kArgument, data)) {
        host.writeLuaLog(state, level, data, raw);
        return 0;
    }
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "debug");
        return 0;
    }
    // Strict: any other key, or a known key with a value of another type, refuses the whole call.
    lua_pushnil(state);
    // kArgument is a positive index, so the key and value pushed by lua_next do not shift it.
    while (lua_next(state, kArgument) != 0) {
        bool good = false;
        if (lua_type(state, -2) == LUA_TSTRING) {
            // The key is known to be a string here, so lua_tostring cannot convert it in place and
            // upset lua_next.
            const std::string key = lua_tostring(state, -2);
            // For example, {data = "x", level = 2.5} logs "x" at level 2. {data = 5}, {text = "x"}
            // and the positional {"x"} are all refused.
            if (key == "level")
                good = readInteger(state, -1, level);
            else if (key == "data")
                good = readText(state, -1, data);
            else if (key == "raw")
                good = readBoolean(state, -1, raw);
        }
        // Popping the value keeps the key for the next lua_next.
        lua_pop(state, 1);
        if (!good) {
            // The key is popped as well, so the stack is back at its entry height before
            // logBadArgument looks at it.
            lua_pop(state, 1); // the key
            host.logBadArgument(state, "debug");
            return 0;
        }
    }
    // Keys that are absent keep their defaults; a table without data logs an empty text.
    host.writeLuaLog(state, level, data, raw);
    return 0;
}

// debugSkip{index = n} or {line = n} or {label = "*name"}: where the engine runs to without waiting.
int methodDebugSkip(CLua& host, lua_State* state) {
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "debugSkip");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    int index = -1, line = -1;
    std::string label;
    // An index of -1 counts as absent, so {index = -1} falls through to line and label.
    readIntegerField(state, kArgument, "index", index);
    readIntegerField(state, kArgument, "line", line);
    readTextField(state, kArgument, "label", label);
    // The index wins over line and label and is passed on without a bounds check.
    if (index != -1) {
        engine->setDebugSkipTarget(index);
        return 0;
    }
    const std::string& file = engine->getCaret().file;
    if (line != -1) {
        if (const ScriptBlockList* blocks = engine->findBlocks(file)) {
            for (size_t i = 0; i < blocks->size(); ++i) {
                if ((*blocks)[i].line == line) {
                    engine->setDebugSkipTarget(static_cast<int>(i));
                    return 0;
                }
            }
        }
    }
    if (!label.empty()) {
        // The label is looked up as given, star included, in the current file's label map.
        if (const LabelMap* labels = engine->findLabels(file)) {
            const auto found = labels->find(label);
            if (found != labels->end()) {
                engine->setDebugSkipTarget(found->second);
                return 0;
            }
        }
    }
    // This is reached when no form named a target: no index, a line with no block, and a label
    // that is absent or unknown.
    host.logLuaMessage(state, 1,
                       "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータ"
                       "を確認してください");
    return 0;
}

int methodSetHttpResponse(CLua& host, lua_State* state) {
    std::string text;
    if (!readText(state, kArgument, text)) {
        host.logBadArgument(state, "setHttpResponse");
        return 0;
    }
    // The text is only stored on the host here.
    host.setResultText(text);
    return 0;
}

int methodGetFrameNumber(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    // The frame count keeps its low 31 bits: 0x80000005 is read as 5. Without an engine it is 0.
    lua_pushnumber(state, engine ? engine->getFrameCount() & kLow31Bits : 0);
    return 1;
}

int methodNow(CLua&, lua_State* state) {
    // Masked the same way, the tick count wraps back to 0 after 0x7FFFFFFF milliseconds.
    lua_pushnumber(state, tickMs() & kLow31Bits);
    return 1;
}

int methodRandom(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    // Without an engine the caller receives no value.
    if (!engine) return 0;
    lua_pushnumber(state, engine->drawRandom());
    return 1;
}

// convertEncoding{from = name, to = name, source = text}; without a known from, the source's encoding is
// guessed.
int methodConvertEncoding(CLua& host, lua_State* state) {
    std::string from, to, source;
    std::optional<Charset> target;
    // target is set only when to is a string that charsetFromName knows. A non-table or an unknown
    // to is therefore refused as a bad argument.
    if (lua_type(state, kArgument) == LUA_TTABLE) {
        readTextField(state, kArgument, "from", from);
        readTextField(state, kArgument, "source", source);
        if (readTextField(state, kArgument, "to", to)) target = charsetFromName(to);
    }
    if (!target) {
        host.logBadArgument(state, "convertEncoding");
        return 0;
    }
    std::optional<Charset> origin = charsetFromName(from);
    // A missing or unknown from makes the source's encoding a guess from its bytes. A missing
    // source converts the empty text.
    const std::string converted = convertCharset(source, origin ? *origin : detectCharset(source), *target);
    // converted is a C++ string on this frame, so it is pushed through guardedPush.
    return guardedPush(state, [&](lua_State* inner) { pushText(inner, converted); });
}

int methodFile(CLua& host, lua_State* state) {
    std::string path, bytes;
    if (!readText(state, kArgument, path)) {
        host.logBadArgument(state, "file");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    if (!readGameFile(*engine, path, bytes)) {
        host.logLuaMessage(state, 1, "指定されたファイルが見つかりません");
        return 0;
    }
    // pushText passes the length, so binary files arrive whole, zero bytes included.
    return guardedPush(state, [&](lua_State* inner) { pushText(inner, bytes); });
}

int methodIsFileExists(CLua& host, lua_State* state) {
    std::string path;
    if (!readText(state, kArgument, path)) {
        host.logBadArgument(state, "isFileExists");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    CTolvanePackFile file(engine->getServices().packs);
    // Existence means that open returns 0 through the same pack lookup that file() uses.
    lua_pushboolean(state, !file.open(path));
    return 1;
}

// setMagicPath{name, prefix}: ":name/rest" opens prefix/rest; an empty or missing prefix removes the name.
int methodSetMagicPath(CLua& host, lua_State* state) {
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "setMagicPath");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    std::string name, prefix;
    // The two values are read positionally with rawgeti; one that is not a string leaves its text
    // empty.
    readTextField(state, kArgument, 1, name);
    readTextField(state, kArgument, 2, prefix);
    engine->getServices().packs->setMagicPath(name, prefix);
    return 0;
}

// tag and enqueueTag share their message: both build the block the same way.
bool readTagArgument(CLua& host, lua_State* state, CScriptBlock& block) {
    // A nonzero result from tableToTag means the table could not become a block. Both tag and
    // enqueueTag log it under "tag".
    if (host.tableToTag(state, kArgument, block)) {
        host.logBadArgument(state, "tag");
        return false;
    }
    // The callers dereference getEngine() only after this has returned true, which requires an
    // engine.
    return host.getEngine() != nullptr;
}

int methodTag(CLua& host, lua_State* state) {
    CScriptBlock block;
    if (readTagArgument(host, state, block))
        host.getEngine()->dispatchTag(std::move(block), CTolvane::EDispatch::kLive);
    return 0;
}

int methodEnqueueTag(CLua& host, lua_State* state) {
    CScriptBlock block;
    // A copy is appended to the current position's pending blocks; getScriptStack shows these as
    // reservedCommands.
    if (readTagArgument(host, state, block)) host.getEngine()->getCaret().pendingBlocks.push_back(block);
    return 0;
}

int methodVar(CLua& host, lua_State* state) {
    std::string expression;
    if (!readText(state, kArgument, expression)) {
        host.logBadArgument(state, "var");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    // evaluate returns text, which is pushed through guardedPush because value lives on this
    // frame.
    const std::string value = engine->getVariables().evaluate(expression);
    return guardedPush(state, [&](lua_State* inner) { pushText(inner, value); });
}

int methodSetTagFilter(CLua& host, lua_State* state) {
    // Each filter setter reads the argument itself, and a false result is logged as a bad
    // argument.
    if (!host.setTagFilter(state, kArgument)) host.logBadArgument(state, "setTagFilter");
    return 0;
}

int methodSetEventFilter(CLua& host, lua_State* state) {
    if (!host.setEventFilter(state, kArgument)) host.logBadArgument(state, "setEventFilter");
    return 0;
}

int methodSetLogFilter(CLua& host, lua_State* state) {
    if (!host.setLogFilter(state, kArgument)) host.logBadArgument(state, "setLogFilter");
    return 0;
}

int methodGetScriptStatus(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    lua_pushnumber(state, engine->getRunState());
    return 1;
}

// Only the two states change: no handler runs, nothing is saved, no wait is set up.
int methodSetScriptStatus(CLua& host, lua_State* state) {
    int status = 0;
    // The status is rounded like any integer, so 1.5 gives 2 and 2.5 gives 2.
    if (!readInteger(state, kArgument, status)) {
        host.logBadArgument(state, "setScriptStatus");
        return 0;
    }
    if (CTolvane* engine = host.getEngine())
        engine->setCaretRunState(static_cast<ITagContext::STATUS>(status));
    return 0;
}

int methodGetScriptWaitReason(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    const CTolvane::CCaret& caret = engine->getCaret();
    // The table has one field for each active wait and is empty when nothing waits. time holds the
    // wait's end value, while the two text waits only show 1.
    lua_newtable(state);
    if (caret.waitForTime) {
        lua_pushnumber(state, caret.waitUntil);
        lua_setfield(state, -2, "time");
    }
    if (caret.waitForTextDisplay) {
        lua_pushnumber(state, 1);
        lua_setfield(state, -2, "textTween");
    }
    if (caret.waitForTextClear) {
        lua_pushnumber(state, 1);
        lua_setfield(state, -2, "textClearTween");
    }
    if (caret.waitForSound) {
        pushText(state, caret.soundSlotName);
        lua_setfield(state, -2, "sound");
    }
    if (caret.waitForVideo) {
        pushText(state, caret.videoLayer);
        lua_setfield(state, -2, "video");
    }
    return 1;
}

// {file = ..., index = ..., reservedCommands = {tag tables}} of one position.
void pushPosition(CLua& host, lua_State* state, const CTolvane::CCaret& caret) {
    // Three hash slots are presized. reservedCommands lists the pending blocks from 1 in queue
    // order, each converted by tagToTable.
    lua_createtable(state, 0, 3);
    pushText(state, caret.file);
    lua_setfield(state, -2, "file");
    lua_pushnumber(state, caret.index);
    lua_setfield(state, -2, "index");
    lua_createtable(state, static_cast<int>(caret.pendingBlocks.size()), 0);
    int slot = 0;
    for (const CScriptBlock& block : caret.pendingBlocks) {
        host.tagToTable(state, block);
        lua_rawseti(state, -2, ++slot);
    }
    lua_setfield(state, -2, "reservedCommands");
}

int methodGetScriptStack(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    const auto& calls = engine->getCallStack();
    // The array has one slot more than the call stack, for the current position.
    lua_createtable(state, static_cast<int>(calls.size() + 1), 0);
    int slot = 0;
    // Calls come first in stored order, and the current position is last: with two calls it is
    // entry 3.
    for (const CTolvane::CCaret& caret : calls) {
        pushPosition(host, state, caret);
        lua_rawseti(state, -2, ++slot);
    }
    pushPosition(host, state, engine->getCaret());
    lua_rawseti(state, -2, ++slot);
    return 1;
}

// The file is neither loaded nor checked and the index not bounded: the next step treats a position with
// no block as the end of that script.
int methodSetScriptStack(CLua& host, lua_State* state) {
    if (lua_type(state, kArgument) != LUA_TTABLE) {
        host.logBadArgument(state, "setScriptStack");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    std::string file;
    int index = 0;
    // Each field is applied on its own and only to the current position; the call stack is
    // untouched.
    if (readTextField(state, kArgument, "file", file)) engine->getCaret().file = file;
    if (readIntegerField(state, kArgument, "index", index)) engine->getCaret().index = index;
    return 0;
}

// The blocks of file (the current position's when empty), loaded into the script cache when needed.
const ScriptBlockList* loadBlocks(CTolvane& engine, std::string file) {
    // file is taken by value so that an empty name can be replaced by the current file's. A
    // nonzero result from loadScript means failure.
    if (file.empty()) file = engine.getCaret().file;
    if (engine.loadScript(file)) return nullptr;
    return engine.findBlocks(file);
}

int methodGetScriptBlock(CLua& host, lua_State* state) {
    CTolvane* engine = host.getEngine();
    // Without an engine nothing is returned, even for a bad argument. With an engine, a bad
    // argument is logged and yields an empty table.
    if (lua_type(state, kArgument) != LUA_TTABLE || !engine) {
        if (!engine) return 0;
        host.logBadArgument(state, "getScriptBlock");
        lua_newtable(state);
        return 1;
    }
    std::string file;
    int index = 0;
    readTextField(state, kArgument, "file", file);
    readIntegerField(state, kArgument, "index", index);
    const ScriptBlockList* blocks = loadBlocks(*engine, file);
    // The index is rounded first and must lie in [0, size). With 10 blocks, 10 and -1 are both
    // refused with the message and an empty table.
    if (!blocks || index < 0 || static_cast<size_t>(index) >= blocks->size()) {
        host.logLuaMessage(
            state, 1, "getScriptBlockの引数が不正です。指定されたファイルまたはブロックは見つかりません");
        return guardedPush(state, [](lua_State* inner) { lua_newtable(inner); });
    }
    const CScriptBlock& block = (*blocks)[static_cast<size_t>(index)];
    // The block is referenced from the engine's cache and converted inside guardedPush.
    return guardedPush(state, [&](lua_State* inner) { host.tagToTable(inner, block); });
}

int methodGetScriptSize(CLua& host, lua_State* state) {
    std::string file;
    // An empty string asks for the current file through loadBlocks.
    if (!readText(state, kArgument, file)) {
        host.logBadArgument(state, "getScriptSize");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    if (!engine) return 0;
    const ScriptBlockList* blocks = loadBlocks(*engine, file);
    if (!blocks) {
        host.logLuaMessage(state, 1, "getScriptSizeの引数が不正です。指定されたファイルは見つかりません");
        return 0;
    }
    lua_pushnumber(state, static_cast<lua_Number>(blocks->size()));
    return 1;
}

ISaveData* saveDataOf(CLua& host) {
    CTolvane* engine = host.getEngine();
    return engine ? engine->getServices().saveData.get() : nullptr;
}

int methodSaveToMemory(CLua& host, lua_State* state) {
    ISaveData* saveData = saveDataOf(host);
    // Without save data, or when no snapshot is made, the caller receives no value.
    const std::shared_ptr<CMemory> snapshot = saveData ? saveData->saveToMemory() : nullptr;
    if (!snapshot) return 0;
    return guardedPush(state, [&](lua_State* inner) {
        // The snapshot's size is passed, so the bytes arrive as a binary Lua string.
        lua_pushlstring(inner, reinterpret_cast<const char*>(snapshot->getData()), snapshot->getSize());
    });
}

// The restore reads only inside the copied bytes and refuses what it cannot read whole (the save data logs
// why), leaving the engine as it was.
int methodLoadFromMemory(CLua& host, lua_State* state) {
    std::string bytes;
    // The size is checked against UINT32_MAX because CMemory takes a 32-bit size.
    if (!readText(state, kArgument, bytes) || bytes.size() > UINT32_MAX) {
        host.logBadArgument(state, "inMemoryLoad");
        return 0;
    }
    if (ISaveData* saveData = saveDataOf(host))
        saveData->loadFromMemory(
            std::make_shared<CMemory>(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return 0;
}

int methodRestoreFontCache(CLua& host, lua_State* state) {
    std::string folder;
    if (!readText(state, kArgument, folder)) {
        host.logBadArgument(state, "restoreFontCache");
        return 0;
    }
    CTolvane* engine = host.getEngine();
    // restoreFontCache is an optional callable among the services and is tested before it is
    // called.
    if (engine && engine->getServices().restoreFontCache) engine->getServices().restoreFontCache(folder);
    return 0;
}

// The third field marks the entries whose method can return a value; this table has 27 entries.
const SHostMethod kMethods[] = {
    {"include", methodInclude},
    {"debug", methodDebug},
    {"debugSkip", methodDebugSkip},
    {"setHttpResponse", methodSetHttpResponse},
    {"getFrameNumber", methodGetFrameNumber, true},
    {"now", methodNow, true},
    {"random", methodRandom, true},
    {"convertEncoding", methodConvertEncoding, true},
    {"file", methodFile, true},
    {"isFileExists", methodIsFileExists, true},
    {"setMagicPath", methodSetMagicPath},
    {"tag", methodTag},
    {"enqueueTag", methodEnqueueTag},
    {"var", methodVar, true},
    {"setTagFilter", methodSetTagFilter},
    {"setEventFilter", methodSetEventFilter},
    {"setLogFilter", methodSetLogFilter},
    {"getScriptStatus", methodGetScriptStatus, true},
    {"setScriptStatus", methodSetScriptStatus},
    {"getScriptWaitReason", methodGetScriptWaitReason, true},
    {"getScriptStack", methodGetScriptStack, true},
    {"setScriptStack", methodSetScriptStack},
    {"getScriptBlock", methodGetScriptBlock, true},
    {"getScriptSize", methodGetScriptSize, true},
    {"saveToMemory", methodSaveToMemory, true},
    {"loadFromMemory", methodLoadFromMemory},
    {"restoreFontCache", methodRestoreFontCache},
};

} // namespace

SHostMethodGroup scriptMethods() {
    return {kMethods, sizeof kMethods / sizeof kMethods[0]};
}

const std::vector<SHostMethod>& hostMethods() {
    // The list is built once, on the first call, as a function-local static; later calls return
    // the same vector.
    static const std::vector<SHostMethod> all = [] {
        std::vector<SHostMethod> methods;
        // Groups are appended in the order script, device, emote, and no duplicate names are
        // removed.
        for (const SHostMethodGroup group : {scriptMethods(), deviceMethods(), emoteMethods()})
            methods.insert(methods.end(), group.methods, group.methods + group.count);
        return methods;
    }();
    return all;
}

} // namespace tolvane
