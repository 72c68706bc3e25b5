// A client of the debug server for tests: a loopback port the debug tag accepts and one request answered
// while something else polls the server. Every wait is bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tolvane {

// A port from the range the debug tag accepts (1024 to 49151) that nothing on 127.0.0.1 listens on now.
uint16_t freeDebugPort();

struct SDebugReply {
    std::string status; // "200", "403" ...; empty when nothing complete came back in time
    std::string body;
};

// Sends "GET target" with the server's Host and the token in the X-Debug-Token header, then reads the
// reply, calling poll (when given) between reads: the test's own thread may be the one that polls the
// server. Gives up after timeoutMs, which only ends a hang: a loaded machine running the instrumented build
// may take seconds for a reply that a quiet one gives at once.
SDebugReply debugGet(uint16_t port, const std::string& token, const std::string& target,
                     const std::function<void()>& poll = nullptr, int timeoutMs = 60000);

// The token of a server URL as the debug tag logs it ("http://127.0.0.1:port/?token=...").
std::string tokenOfUrl(const std::string& url);

} // namespace tolvane
