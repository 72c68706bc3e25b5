// CDebugServer: the local debug server of the "debug" tag: a CServerSocket on a loopback port whose actors
// are CDebugActors, with a token made fresh at each start. makeDebugServices gives an engine's services the
// makers of the server and of the debugger channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/debug_actor.h"
#include "net/server_socket.h"

namespace tolvane {

struct SEngineServices;

class CDebugServer : public CServerSocket {
public:
    CDebugServer(CTolvane* engine, uint16_t port, const std::string& documentRoot,
                 std::shared_ptr<const SDebugInspection> inspection);
    // The root page with the token, or the variables page when the root holds no "index.html".
    std::string getUrl() const override;
    const std::string& getToken() const { return identity->token; }

    // 128 bits: no local process guesses it within a game's run.
    static constexpr size_t kTokenBytes = 16;

private:
    CDebugServer(std::shared_ptr<SDebugServerIdentity> identity, CTolvane* engine,
                 std::shared_ptr<const SDebugInspection> inspection);
    std::shared_ptr<SDebugServerIdentity> identity;
    std::shared_ptr<const SDebugInspection> inspection;
};

// The channel name of debug mode 2.
extern const char kDebugChannelName[];

// Fills services.makeDebugServer and services.makeDebugChannel with the real server and channel.
void addDebugServices(SEngineServices& services, SDebugInspection inspection);

} // namespace tolvane
