// CGameApplication: the message loop. Waiting messages are handled first; when none waits, one paced frame
// of logic runs, and is drawn unless the pacer says it is late. While the application is idle the loop
// sleeps until a message comes instead.
#pragma once

#include "app/fps.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class CGameApplication {
public:
    CGameApplication() : fps(std::make_shared<CFps>(60)) {}
    virtual ~CGameApplication() = default;

    // Returns 0 when kMsgQuit arrives.
    virtual int run();
    virtual void update() = 0;
    virtual void render() = 0;
    // Nothing would change in a frame until an event comes, or for the milliseconds returned (0: not idle):
    // the loop then waits for an event instead of running frames, for that long and at most kIdleCheckMs.
    virtual uint32_t getIdleWaitMs() { return 0; }

    static constexpr uint32_t kIdleCheckMs = 100;

    const std::shared_ptr<CFps>& getFps() const { return fps; }

protected:
    std::shared_ptr<CFps> fps;
};

} // namespace tolvane
