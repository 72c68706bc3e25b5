// CGameApplication: the message loop. Waiting messages are handled first; when none waits, one paced frame
// of logic runs, and is drawn unless the pacer says it is late.
#pragma once

#include "app/fps.h"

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

    const std::shared_ptr<CFps>& getFps() const { return fps; }

protected:
    std::shared_ptr<CFps> fps;
};

} // namespace tolvane
