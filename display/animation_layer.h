// CAnimationLayer: a frame animation made of display objects, each shown from its start time to the next
// one's, timed by the millisecond tick from the moment the animation first advances, with an optional loop
// point and loop count.
#pragma once

#include "display/layer.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tolvane {

class CAnimationLayer : public CLayer {
public:
    // Start time in ms -> frame; an empty frame marks the loop point, whose time is the cycle length.
    using TFrameMap = std::map<uint32_t, std::shared_ptr<IDisplayObject>>;

    explicit CAnimationLayer(std::shared_ptr<IGraphicsRenderer> renderer);
    ~CAnimationLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;

    // Size and edges are those of the frame at time 0.
    float getRight() override;
    float getBottom() override;
    float getWidth() override;
    float getHeight() override;
    void clearDrawnFlags() override;

    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;

    // Replaces every frame by this one at time 0 and rewinds: not started, endless loop.
    virtual void setFrame(std::shared_ptr<IDisplayObject> frame);
    // Stores a frame (or, when empty, the loop point) at timeMs, replacing one of that time; 0 is ignored.
    virtual void addFrame(std::shared_ptr<IDisplayObject> frame, uint32_t timeMs);
    // A real frame (not the loop point) follows the one shown.
    virtual bool hasNextFrame();
    // Remaining restarts: -1 endless, 0 none.
    virtual void setLoopCount(int count) { loopCount = count; }
    virtual TFrameMap& getFrames() { return frames; }
    // Moves to the frame that the clock has reached: each pass does, first. The dirty queries only report
    // that a frame has come due.
    virtual void advance();

    uint32_t getCurrentKey() const { return currentKey; }
    int getLoopCount() const { return loopCount; }

protected:
    // A frame that the clock has reached is a change to show even before a pass moves to it: a draw that
    // no update pass precedes (both pages during a transition, a group deciding whether to render its
    // surface again) must still find it, and then moves to it.
    uint32_t ownDirtyFlags() override;
    // The frame shown changes on its own too: its properties, or its pixels edited in place.
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override;
    // The ms until the next frame (or the loop's restart) is due, 0 when one is due now and a pass will show
    // it; kNoFrameDue when the animation has come to rest on its last frame.
    uint32_t partsMsUntilNextFrame() override;

private:
    std::shared_ptr<IDisplayObject> firstFrame() const;
    // The ms until advance would move on from the frame shown: 0 when it would now (or has not started its
    // clock yet), kNoFrameDue when the animation rests on its last frame.
    uint32_t msUntilOwnFrame() const;
    std::shared_ptr<IDisplayObject> currentFrame() const;

    TFrameMap frames;
    uint32_t startTime = 0;  // tick of the current cycle's start
    uint32_t currentKey = 0; // start time of the frame shown
    int loopCount = -1;
    // Kept apart from startTime, whose every value is a valid tick once the 32-bit clock has wrapped.
    bool started = false;
};

} // namespace tolvane
