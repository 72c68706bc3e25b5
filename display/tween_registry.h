// CTweenRegistry: the running tweens of one stage: each is addressed by an id that is never reused, advanced
// once per frame and deleted by the walk in which it reports finished. The stage owns it, so the tweens and
// their completions end with the stage and its engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tolvane {

class ITween;

class CTweenRegistry {
public:
    CTweenRegistry() = default;
    ~CTweenRegistry();
    CTweenRegistry(const CTweenRegistry&) = delete;
    CTweenRegistry& operator=(const CTweenRegistry&) = delete;

    // Takes ownership of tween (made with new) and returns its id (1, 2, ...). A tween registered while the
    // frame walk runs joins the registry after that walk and gets its first update in the next frame.
    int32_t registerTween(ITween* tween);
    // The tween of id, registered or pending, or nullptr. The pointer stays valid until the next walk.
    ITween* findTween(int32_t id);
    // The per-frame walk: advances every tween with the frame time now and deletes the finished ones.
    void updateTweens(uint32_t now);
    // Deletes every tween without applying a value or running a completion.
    void clearTweens();
    // Number of registered and pending tweens.
    size_t countTweens() const;
    // Ends the tween of id (finish: jumps to its end, else stops it); nothing for an unknown id.
    void endTween(int32_t id, bool finish);

private:
    using TTweenMap = std::unordered_map<int32_t, std::unique_ptr<ITween>>;

    TTweenMap liveTweens;
    TTweenMap pendingTweens;
    bool walkActive = false;
    int32_t nextTweenId = 1;
};

} // namespace tolvane
