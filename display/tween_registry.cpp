#include "display/tween_registry.h"

#include "display/tolvane_layer.h"
#include "display/tween.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace tolvane {
namespace {

using TTweenMap = std::unordered_map<int32_t, std::unique_ptr<ITween>>;

// Function-local statics: the registry is touched from static destructors of tests and at shut-down.
TTweenMap& liveTweens() {
    static TTweenMap map;
    return map;
}

TTweenMap& pendingTweens() {
    static TTweenMap map;
    return map;
}

bool tweenWalkActive = false;
int32_t nextTweenId = 1;

// Engine layers know their tweens only by id; they end them through the registry once one exists.
void installLayerTweenEnder() {
    static const bool installed = [] {
        CTolvaneLayer::setTweenEnder([](int32_t id, bool finish) {
            ITween* tween = findTween(id);
            if (!tween) return;
            if (finish) {
                tween->finish();
            } else {
                tween->stop();
            }
        });
        return true;
    }();
    (void)installed;
}

} // namespace

int32_t registerTween(ITween* tween) {
    installLayerTweenEnder();
    std::unique_ptr<ITween> owned(tween);
    if (!owned) return 0;
    const int32_t id = nextTweenId++;
    (tweenWalkActive ? pendingTweens() : liveTweens())[id] = std::move(owned);
    return id;
}

ITween* findTween(int32_t id) {
    for (TTweenMap* map : {&liveTweens(), &pendingTweens()}) {
        auto it = map->find(id);
        if (it != map->end() && it->second) return it->second.get();
    }
    return nullptr;
}

void updateTweens(uint32_t now) {
    // A completion that pumps a nested frame must not walk the map that is being walked.
    if (tweenWalkActive) return;
    tweenWalkActive = true;
    TTweenMap& live = liveTweens();
    for (auto it = live.begin(); it != live.end();) {
        if (!it->second || it->second->update(now)) {
            // Deleted outside the map: a destructor that releases captured objects must not see a half-erased
            // entry.
            std::unique_ptr<ITween> done = std::move(it->second);
            it = live.erase(it);
        } else {
            ++it;
        }
    }
    tweenWalkActive = false;
    for (auto& entry : pendingTweens()) live[entry.first] = std::move(entry.second);
    pendingTweens().clear();
}

void clearTweens() {
    if (tweenWalkActive) {
        // Inside a walk the live map cannot shrink; stopping lets the walk delete everything.
        for (auto& entry : liveTweens()) {
            if (entry.second) entry.second->stop();
        }
        for (auto& entry : pendingTweens()) {
            if (entry.second) entry.second->stop();
        }
        return;
    }
    // Moved out before deleting so that a destructor looking tweens up finds none.
    TTweenMap live = std::move(liveTweens());
    TTweenMap pending = std::move(pendingTweens());
    liveTweens().clear();
    pendingTweens().clear();
}

size_t countTweens() {
    return liveTweens().size() + pendingTweens().size();
}

} // namespace tolvane
