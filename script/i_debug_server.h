// IDebugServer: the per-frame poll of the local debug HTTP server.
#pragma once

#include <string>

namespace tolvane {

class IDebugServer {
public:
    virtual ~IDebugServer() = default;
    // True on failure.
    virtual bool update() = 0;
    // Opens the port now when it is not open yet; true on failure (another program holds it). Nothing is
    // announced before this succeeds.
    virtual bool listen() { return false; }
    // The address an author opens, with the token of this start; empty when the server has none.
    virtual std::string getUrl() const { return std::string(); }
};

} // namespace tolvane
