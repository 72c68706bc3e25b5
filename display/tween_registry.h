// The process-wide registry of running tweens: each is addressed by an id that is never reused, advanced
// once per frame and deleted by the walk in which it reports finished.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

class ITween;

// Takes ownership of tween (made with new) and returns its id (1, 2, ...). A tween registered while the
// frame walk runs joins the registry after that walk and gets its first update in the next frame.
int32_t registerTween(ITween* tween);

// The tween of id, registered or pending, or nullptr. The pointer stays valid until the next walk.
ITween* findTween(int32_t id);

// The per-frame walk: advances every tween with the frame time now and deletes the finished ones.
void updateTweens(uint32_t now);

// Deletes every tween without applying a value or running a completion (shut-down, engine tests).
void clearTweens();

// Number of registered and pending tweens.
size_t countTweens();

} // namespace tolvane
