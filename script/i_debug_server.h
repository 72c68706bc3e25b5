// IDebugServer: the per-frame poll of the local debug HTTP server.
#pragma once

namespace tolvane {

class IDebugServer {
public:
    virtual ~IDebugServer() = default;
    // True on failure.
    virtual bool update() = 0;
};

} // namespace tolvane
