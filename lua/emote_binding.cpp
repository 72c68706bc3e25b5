/*
 * Supplies the host's three E-mote methods and the fallback binding used when E-mote is not
 * available. Each kMethods entry forwards to whatever binding the host currently returns from
 * getEmoteBinding, so swapping the binding changes what runs without registering the methods
 * again. The fallback's layer methods check that the argument is a table and log a message, and
 * its version method pushes a fixed text.
 */
#include "lua/emote_binding.h"

#include "lua/host_arguments.h"
#include "lua/host_methods.h"
#include "lua/lua_host.h"

namespace tolvane {
namespace {

const char* const kUnavailable = "E-moteはこの環境では使用できません";

// Pushes nothing and returns 0 results after logging. A non-table argument is logged as a bad
// argument; a table is logged as the method's name followed by kUnavailable.
int tableMethod(CLua& host, lua_State* state, const char* method) {
    if (lua_type(state, kHostArgument) != LUA_TTABLE)
        host.logBadArgument(state, method);
    else
        host.logLuaMessage(state, 1, std::string(method) + ": " + kUnavailable);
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
    {"createEmoteLayer", methodCreateEmoteLayer, true},
    {"getEmoteLayer", methodGetEmoteLayer, true},
    {"getEmoteVersion", methodGetEmoteVersion, true},
};

} // namespace

int CUnavailableEmoteBinding::createEmoteLayer(CLua& host, lua_State* state) {
    return tableMethod(host, state, "createEmoteLayer");
}

int CUnavailableEmoteBinding::getEmoteLayer(CLua& host, lua_State* state) {
    return tableMethod(host, state, "getEmoteLayer");
}

int CUnavailableEmoteBinding::getEmoteVersion(CLua&, lua_State* state) {
    lua_pushliteral(state, "E-mote unavailable\nE-mote unavailable");
    return 1;
}

SHostMethodGroup emoteMethods() {
    return {kMethods, sizeof kMethods / sizeof kMethods[0]};
}

} // namespace tolvane
