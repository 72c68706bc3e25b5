/*
 * Plays frames keyed by start time, with an empty frame as the loop point whose time is the cycle
 * length. Each update or draw pass calls advance first. It starts the clock on its first call and
 * moves currentKey to the last frame the elapsed time has reached, wrapping at the loop point. The
 * dirty and timing queries read the same state through msUntilOwnFrame and never move the frame.
 * Size comes from the frame at time 0; drawing and part flags come from the frame shown.
 */
#include "display/animation_layer.h"

#include "platform/clock.h"

#include <algorithm>

namespace tolvane {

CAnimationLayer::CAnimationLayer(std::shared_ptr<IGraphicsRenderer> renderer) : CLayer(std::move(renderer)) {}

CAnimationLayer::~CAnimationLayer() = default;

// Frames are copied as shared pointers, so a clone with state shows the same frame objects;
// without state it starts with no frame at all.
std::shared_ptr<IDisplayObject> CAnimationLayer::clone(bool copyState) {
    auto layer = std::make_shared<CAnimationLayer>(renderer);
    if (copyState) {
        layer->copyFrom(*this);
        layer->frames = frames;
        layer->startTime = startTime;
        layer->currentKey = currentKey;
        layer->loopCount = loopCount;
        layer->started = started;
    }
    return layer;
}

std::shared_ptr<IDisplayObject> CAnimationLayer::firstFrame() const {
    const auto it = frames.find(0);
    return it == frames.end() ? nullptr : it->second;
}

std::shared_ptr<IDisplayObject> CAnimationLayer::currentFrame() const {
    const auto it = frames.find(currentKey);
    return it == frames.end() ? nullptr : it->second;
}

float CAnimationLayer::getWidth() {
    const auto frame = firstFrame();
    return frame ? frame->getWidth() : 0.0f;
}

float CAnimationLayer::getHeight() {
    const auto frame = firstFrame();
    return frame ? frame->getHeight() : 0.0f;
}

// With no frame at time 0 the layer has no size, and its right and bottom edges fall on its own
// left and top.
float CAnimationLayer::getRight() {
    const auto frame = firstFrame();
    return frame ? frame->getRight() : left;
}

float CAnimationLayer::getBottom() {
    const auto frame = firstFrame();
    return frame ? frame->getBottom() : top;
}

bool CAnimationLayer::collectPartFlags(uint32_t& flags, bool firstOnly) {
    const auto frame = currentFrame();
    return frame && addPartFlags(*frame, flags, firstOnly);
}

void CAnimationLayer::clearDrawnFlags() {
    CLayer::clearDrawnFlags();
    for (auto& frame : frames)
        if (frame.second) frame.second->clearDrawnFlags();
}

void CAnimationLayer::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    advance();
    if (const auto frame = currentFrame()) frame->update(matrix, passAlpha);
}

void CAnimationLayer::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    advance();
    if (const auto frame = currentFrame()) frame->draw(matrix, passAlpha);
}

void CAnimationLayer::setFrame(std::shared_ptr<IDisplayObject> frame) {
    frames.clear();
    frames[0] = std::move(frame);
    dirty |= kDirtyContent;
    startTime = 0;
    started = false;
    currentKey = 0;
    loopCount = -1;
}

// Refusing 0 keeps the first frame from being replaced here and keeps a loop point off time 0,
// where advance would divide by a zero cycle.
void CAnimationLayer::addFrame(std::shared_ptr<IDisplayObject> frame, uint32_t timeMs) {
    if (timeMs == 0) return;
    frames[timeMs] = std::move(frame);
}

bool CAnimationLayer::hasNextFrame() {
    auto it = frames.find(currentKey);
    if (it == frames.end()) return false;
    ++it;
    return it != frames.end() && it->second != nullptr;
}

uint32_t CAnimationLayer::ownDirtyFlags() {
    uint32_t flags = CLayer::ownDirtyFlags();
    // Not started, it has shown nothing yet: its frame came with its own dirt.
    if (started && msUntilOwnFrame() == 0) flags |= kDirtyContent;
    return flags;
}

uint32_t CAnimationLayer::partsMsUntilNextFrame() {
    return msUntilOwnFrame();
}

uint32_t CAnimationLayer::msUntilOwnFrame() const {
    auto it = frames.find(currentKey);
    // Example: frames at 0 and 100, a loop point at 300, showing 0 with 40 ms gone gives 100 - 40
    // = 60. Showing 100 with loopCount 0, the loop point never comes, so nothing is due.
    if (it == frames.end() || ++it == frames.end()) return kNoFrameDue;
    if (!it->second && loopCount == 0) return kNoFrameDue;
    if (!started) return 0; // the next pass starts its clock
    const uint32_t elapsed = tickMs() - startTime;
    return it->first > elapsed ? it->first - elapsed : 0;
}

void CAnimationLayer::advance() {
    const uint32_t now = tickMs();
    if (!started) {
        started = true;
        startTime = now;
    }
    for (;;) {
        auto it = frames.find(currentKey);
        // When the shown key is gone (frames changed through getFrames), the walk stops and
        // currentFrame finds nothing to show.
        if (it == frames.end()) return;
        // Unsigned differences stay right across a wrap of the tick.
        const uint32_t elapsed = now - startTime;
        for (++it;; ++it) {
            if (it == frames.end() || it->first > elapsed) return;
            if (it->second) {
                currentKey = it->first;
                dirty |= kDirtyContent;
                continue;
            }
            if (loopCount == 0) return;
            // Every whole cycle that has passed is counted at once, so that a long pause over a short
            // cycle costs one step instead of one per cycle.
            const uint32_t cycle = it->first;
            // Example: A at 0, B at 100, loop point at 300, 750 ms gone. B is reached, then 750 /
            // 300 = 2 cycles move startTime on 600 ms, and the walk restarts at 0 with 150 ms
            // gone, landing on B. With loopCount 1 only one cycle is taken, loopCount drops to 0,
            // and the layer rests on B.
            uint32_t cycles = elapsed / cycle;
            if (loopCount > 0) {
                cycles = std::min(cycles, uint32_t(loopCount));
                loopCount -= int(cycles);
            }
            startTime += cycles * cycle;
            dirty |= kDirtyContent;
            currentKey = 0;
            break;
        }
    }
}

} // namespace tolvane
