// CTweenQueue: a tween that plays a list of tweens one after another, each starting in the frame in which
// the one before it ends.
#pragma once

#include "display/tween.h"

#include <deque>
#include <memory>

namespace tolvane {

class CTweenQueue : public ITween {
public:
    CTweenQueue() = default;
    ~CTweenQueue() override = default;

    bool update(uint32_t now) override;
    void stop() override;
    void finish() override;

    // Takes ownership of tween and queues it at the back.
    void append(ITween* tween) { tweens.emplace_back(tween); }
    size_t size() const { return tweens.size(); }
    bool empty() const { return tweens.empty(); }

private:
    std::deque<std::unique_ptr<ITween>> tweens; // front plays now
};

} // namespace tolvane
