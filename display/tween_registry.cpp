#include "display/tween_registry.h"

#include "display/tween.h"

#include <vector>

namespace tolvane {

CTweenRegistry::~CTweenRegistry() {
    walkActive = false;
    clearTweens();
}

int32_t CTweenRegistry::registerTween(ITween* tween) {
    std::unique_ptr<ITween> owned(tween);
    if (!owned) return 0;
    const int32_t id = nextTweenId++;
    (walkActive ? pendingTweens : liveTweens)[id] = std::move(owned);
    return id;
}

ITween* CTweenRegistry::findTween(int32_t id) {
    for (TTweenMap* map : {&liveTweens, &pendingTweens}) {
        auto it = map->find(id);
        if (it != map->end() && it->second) return it->second.get();
    }
    return nullptr;
}

void CTweenRegistry::endTween(int32_t id, bool finish) {
    ITween* tween = findTween(id);
    if (!tween) return;
    if (finish)
        tween->finish();
    else
        tween->stop();
}

void CTweenRegistry::updateTweens(uint32_t now) {
    // A completion that pumps a nested frame must not walk the map that is being walked.
    if (walkActive) return;
    walkActive = true;
    for (auto it = liveTweens.begin(); it != liveTweens.end();) {
        if (!it->second || it->second->update(now)) {
            // Deleted outside the map: a destructor that releases captured objects must not see a half-erased
            // entry.
            std::unique_ptr<ITween> done = std::move(it->second);
            it = liveTweens.erase(it);
        } else {
            ++it;
        }
    }
    walkActive = false;
    for (auto& entry : pendingTweens) liveTweens[entry.first] = std::move(entry.second);
    pendingTweens.clear();
}

void CTweenRegistry::clearTweens() {
    if (walkActive) {
        // Inside a walk the live map cannot shrink; stopping lets the walk delete everything.
        for (auto& entry : liveTweens)
            if (entry.second) entry.second->stop();
        for (auto& entry : pendingTweens)
            if (entry.second) entry.second->stop();
        return;
    }
    // Moved out before deleting so that a destructor looking tweens up finds none.
    TTweenMap live = std::move(liveTweens);
    TTweenMap pending = std::move(pendingTweens);
    liveTweens.clear();
    pendingTweens.clear();
}

size_t CTweenRegistry::countTweens() const {
    return liveTweens.size() + pendingTweens.size();
}

} // namespace tolvane
