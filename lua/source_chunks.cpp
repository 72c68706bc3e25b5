#include "lua/source_chunks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file_system.h"
#include "lua/guarded_call.h"
#include "lua/host_arguments.h"
#include "lua/lua_host.h"
#include "lua/native_path_arguments.h"
#include "lua/precompiled_chunk.h"
#include "script/script_loader.h"

namespace tolvane {

const char* const kDamagedPrecompiledChunk = "damaged precompiled chunk";

namespace {

// The chunk's name as the message shows it: without its mark, and never the bytes of the chunk itself (the
// name loadstring gives a chunk by default).
std::string shownName(const char* name) {
    if (!name) return "[string]";
    if (name[0] == '@' || name[0] == '=') return name + 1;
    for (const char* c = name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) return "[string]";
    return name;
}

CLua& hostOf(lua_State* state) {
    return *static_cast<CLua*>(lua_touserdata(state, lua_upvalueindex(1)));
}

void logRefusal(lua_State* state, bool refused) {
    hostOf(state).reportMemoryLimit();
    if (!refused) return;
    hostOf(state).writeLuaLog(state, 1, lua_tostring(state, -1), false);
}

// loadstring(text [, name]): the function, or nil and the message.
int guardedLoadstring(lua_State* state) {
    size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    const char* name = luaL_optstring(state, 2, text);
    bool refused = false;
    if (loadChunkBuffer(state, text, size, name, &refused) == 0) return 1;
    logRefusal(state, refused);
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// load(reader [, name]): the reader's pieces up to nil or "" make the chunk.
int guardedLoad(lua_State* state) {
    luaL_checktype(state, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(state, 2, "=(load)");
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;) {
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1)) {
            lua_pop(state, 1);
            luaL_pushresult(&buffer);
            lua_pop(state, 1);
            lua_pushnil(state);
            lua_pushliteral(state, "reader function must return a string");
            return 2;
        }
        const bool last = lua_objlen(state, -1) == 0;
        luaL_addvalue(&buffer);
        if (last) break;
    }
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* chunk = lua_tolstring(state, -1, &size);
    bool refused = false;
    const int status = loadChunkBuffer(state, chunk, size, name, &refused);
    lua_remove(state, -2); // the joined text
    if (status == 0) return 1;
    logRefusal(state, refused);
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// The standard input is no game file: without a name the library's own loader reads it.
int loadNamedOrInput(lua_State* state, const char* path, bool* refused) {
    return path ? loadChunkFile(state, path, refused) : luaL_loadfile(state, nullptr);
}

// loadfile([path]): the function, or nil and the message.
int guardedLoadfile(lua_State* state) {
    const char* path = luaL_optstring(state, 1, nullptr);
    bool refused = false;
    if (loadNamedOrInput(state, path, &refused) == 0) return 1;
    logRefusal(state, refused);
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// dofile([path]): runs the file and returns what it returns; a load error is raised.
int guardedDofile(lua_State* state) {
    const char* path = luaL_optstring(state, 1, nullptr);
    const int base = lua_gettop(state);
    bool refused = false;
    if (loadNamedOrInput(state, path, &refused) != 0) {
        logRefusal(state, refused);
        return lua_error(state);
    }
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - base;
}

// The message of a failed load: pushed through a guarded call, since the strings of the load are still
// held; when even the message does not fit, the memory error stands in for it. Leaves one value, returns
// status.
int pushLoadFailure(lua_State* state, int status, const std::string& message) {
    if (guardedPush(state, [&](lua_State* inner) { pushText(inner, message); }) == kRaiseError)
        return LUA_ERRMEM;
    return status;
}

// The first file along the templates (the text of package.path or package.cpath) that opens for the module
// name, as the game spells it; empty when none does, with the names looked at in tried as Lua lists them.
std::string findAlongTemplates(const std::string& name, const std::string& templates, std::string& tried) {
    std::string fileName = name;
    for (char& c : fileName)
        if (c == '.') c = '/';
    size_t start = 0;
    while (start <= templates.size()) {
        size_t end = templates.find(';', start);
        if (end == std::string::npos) end = templates.size();
        std::string candidate = templates.substr(start, end - start);
        start = end + 1;
        if (candidate.empty()) continue;
        for (size_t at = candidate.find('?'); at != std::string::npos; at = candidate.find('?', at))
            candidate.replace(at, 1, fileName), at += fileName.size();
        if (std::FILE* file = openRegularFileForRead(nativeLuaPath(candidate))) {
            std::fclose(file);
            return candidate;
        }
        tried += "\n\tno file '" + candidate + "'";
    }
    return std::string();
}

// Leaves the list of names tried as a searcher's answer; kRaiseError when even that does not fit.
int pushTried(lua_State* state, const std::string& tried) {
    if (guardedPush(state, [&](lua_State* inner) { pushText(inner, tried); }) == kRaiseError)
        return kRaiseError;
    return 1;
}

// require's message for a module found in a file that did not load, the reason being the error value on the
// top: that value and the others of count on the top are replaced by it. Returns kRaiseError.
int moduleLoadFailure(lua_State* state, const std::string& name, const std::string& found, int count) {
    const std::string message =
        "error loading module '" + name + "' from file '" + found + "':\n\t" + errorValueText(state, -1);
    lua_pop(state, count);
    pushLoadFailure(state, LUA_ERRFILE, message);
    return kRaiseError;
}

// require's searcher for Lua files along the templates of package.path (the text at templatesIndex). Leaves
// the loaded chunk or the list of names tried and returns 1, or leaves an error value and returns
// kRaiseError: Lua errors jump over C++ destructors, so the caller raises it once the strings here are gone.
int searchLuaFile(lua_State* state, int templatesIndex) {
    const std::string name = lua_tostring(state, 1);
    std::string tried;
    const std::string found = findAlongTemplates(name, lua_tostring(state, templatesIndex), tried);
    if (found.empty()) return pushTried(state, tried);
    bool refused = false;
    if (loadChunkFile(state, found.c_str(), &refused) == 0) return 1;
    logRefusal(state, refused);
    return moduleLoadFailure(state, name, found, 1);
}

int guardedLuaSearcher(lua_State* state) {
    luaL_checkstring(state, 1);
    // Read (and a number made text) here, where nothing of ours is held yet.
    lua_getfield(state, lua_upvalueindex(2), "path");
    if (!lua_tostring(state, -1)) return luaL_error(state, "'package.path' must be a string");
    if (searchLuaFile(state, lua_gettop(state)) == kRaiseError) return lua_error(state);
    return 1;
}

// require's searcher for C modules along package.cpath (the text at templatesIndex), as Lua's own but with
// the file's name converted (nativeLuaPath); the library's loadlib, on the stack at loadlibIndex, opens it
// and finds its "luaopen_" function. Returns as searchLuaFile.
int searchCFile(lua_State* state, int templatesIndex, int loadlibIndex) {
    const std::string name = lua_tostring(state, 1);
    std::string tried;
    const std::string found = findAlongTemplates(name, lua_tostring(state, templatesIndex), tried);
    if (found.empty()) return pushTried(state, tried);
    // A name "a-b" opens with luaopen_b, and "a.b" with luaopen_a_b.
    std::string function = name.substr(name.find('-') == std::string::npos ? 0 : name.find('-') + 1);
    for (char& c : function)
        if (c == '.') c = '_';
    function = "luaopen_" + function;
    const std::string native = nativeLuaPath(found);
    lua_pushvalue(state, loadlibIndex);
    if (guardedCall(state, 1, [&](lua_State* inner) {
            lua_pushvalue(inner, 1);
            pushText(inner, native);
            pushText(inner, function);
            lua_call(inner, 2, 2);
        }) == kRaiseError)
        return kRaiseError;
    if (lua_isfunction(state, -2)) {
        lua_pop(state, 1);
        return 1;
    }
    return moduleLoadFailure(state, name, found, 2);
}

int guardedCSearcher(lua_State* state) {
    luaL_checkstring(state, 1);
    lua_getfield(state, lua_upvalueindex(1), "cpath");
    if (!lua_tostring(state, -1)) return luaL_error(state, "'package.cpath' must be a string");
    lua_pushvalue(state, lua_upvalueindex(2));
    if (searchCFile(state, lua_gettop(state) - 1, lua_gettop(state)) == kRaiseError) return lua_error(state);
    return 1;
}

void replaceGlobal(lua_State* state, CLua& host, const char* name, lua_CFunction function) {
    lua_pushlightuserdata(state, &host);
    lua_pushcclosure(state, function, 1);
    lua_setglobal(state, name);
}

} // namespace

bool isPrecompiledChunk(const char* data, size_t size) {
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

int loadChunkBuffer(lua_State* state, const char* data, size_t size, const char* name, bool* refused) {
    if (refused) *refused = false;
    if (!isPrecompiledChunk(data, size)) return luaL_loadbuffer(state, data, size, name);
    std::string fault;
    if (findPrecompiledChunkFault(data, size, fault)) {
        if (refused) *refused = true;
        return pushLoadFailure(state, LUA_ERRSYNTAX,
                               shownName(name) + ": " + kDamagedPrecompiledChunk + ": " + fault);
    }
    const int status = luaL_loadbuffer(state, data, size, name);
    if (refused) *refused = status != 0;
    return status;
}

int loadChunkFile(lua_State* state, const char* path, bool* refused) {
    if (refused) *refused = false;
    const std::string name = std::string("@") + path;
    // The name is the game's (its character set, '\' separators); the chunk keeps it for its messages.
    std::FILE* file = openRegularFileForRead(nativeLuaPath(path));
    if (!file)
        return pushLoadFailure(state, LUA_ERRFILE,
                               std::string("cannot open ") + path + ": " +
                                   std::strerror(errno ? errno : ENOENT));
    // As every other game file: the size it has when it opens, never more (a file that goes on growing, or
    // one under /proc that reports no size and never ends, is read no further), and no more than a script
    // file may have.
    struct stat st;
    std::string text;
    const bool sized = ::fstat(fileno(file), &st) == 0 && st.st_size >= 0;
    if (!sized || st.st_size > CScriptLoader::kMaxScriptFileBytes) {
        std::fclose(file);
        return pushLoadFailure(state, LUA_ERRFILE,
                               std::string("cannot read ") + path + ": " +
                                   (sized ? "the file is larger than the limit of " +
                                                std::to_string(CScriptLoader::kMaxScriptFileBytes) + " bytes"
                                          : std::string(std::strerror(errno))));
    }
    text.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < text.size()) {
        const size_t got = std::fread(&text[done], 1, text.size() - done, file);
        if (got == 0) break;
        done += got;
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
        return pushLoadFailure(state, LUA_ERRFILE,
                               std::string("cannot read ") + path + ": " + std::strerror(error));
    text.resize(done); // a file cut short since it opened ends where it ends
    // A first line starting with '#' (an interpreter line) is left out; its line still counts in source
    // text. A precompiled chunk may follow it directly.
    if (!text.empty() && text[0] == '#') {
        size_t newline = text.find('\n');
        if (newline == std::string::npos)
            newline = text.size();
        else if (isPrecompiledChunk(text.data() + newline + 1, text.size() - newline - 1))
            ++newline;
        text.erase(0, newline);
    }
    return loadChunkBuffer(state, text.data(), text.size(), name.c_str(), refused);
}

void guardChunkLoaders(lua_State* state, CLua& host) {
    replaceGlobal(state, host, "loadstring", guardedLoadstring);
    replaceGlobal(state, host, "load", guardedLoad);
    replaceGlobal(state, host, "loadfile", guardedLoadfile);
    replaceGlobal(state, host, "dofile", guardedDofile);
    lua_getglobal(state, "package");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "loaders");
        if (lua_istable(state, -1)) {
            lua_pushlightuserdata(state, &host);
            lua_pushvalue(state, -3);
            lua_pushcclosure(state, guardedLuaSearcher, 2);
            lua_rawseti(state, -2, 2); // the searcher for Lua files; 1 is the preload table's
            // The searcher for C modules, over the library's loadlib as it is now (before any wrapping).
            lua_pushvalue(state, -2);
            lua_getfield(state, -3, "loadlib");
            lua_pushcclosure(state, guardedCSearcher, 2);
            lua_rawseti(state, -2, 3);
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

} // namespace tolvane
