#include "lua/emote_binding.h"

#include <string>

#include "lua/lua_host.h"

namespace tolvane {
namespace {

const char* const kUnavailable = "E-moteはこの環境では使用できません";
const int kArgument = 2; // the host object is at 1

int tableMethod(CLua& host, lua_State* state, const char* method) {
    if (lua_type(state, kArgument) != LUA_TTABLE)
        host.logBadArgument(method);
    else
        host.logLuaMessage(1, std::string(method) + ": " + kUnavailable);
    return 0;
}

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

} // namespace tolvane
