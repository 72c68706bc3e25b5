#include "display/tween_queue.h"

namespace tolvane {

bool CTweenQueue::update(uint32_t now) {
    while (!tweens.empty()) {
        if (!tweens.front()->update(now)) return false;
        tweens.pop_front();
    }
    return true;
}

// Each tween leaves the queue before its completion runs, so a completion that reaches the queue again finds
// only the tweens still to come.
void CTweenQueue::stop() {
    while (!tweens.empty()) {
        std::unique_ptr<ITween> front = std::move(tweens.front());
        tweens.pop_front();
        front->stop();
    }
}

void CTweenQueue::finish() {
    while (!tweens.empty()) {
        std::unique_ptr<ITween> front = std::move(tweens.front());
        tweens.pop_front();
        front->finish();
    }
}

} // namespace tolvane
