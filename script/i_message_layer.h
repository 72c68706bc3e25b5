// IMessageLayer: what the interpreter's wait, stop and click handling need of a message layer: showing the
// newly printed characters and asking whether their display or clear tweens have finished.
#pragma once

namespace tolvane {

class IMessageLayer {
public:
    virtual ~IMessageLayer() = default;
    // Starts the display of the characters not yet shown: at once, or with the layer's "in" tween list.
    virtual void playInTweens(bool atOnce) = 0;
    // Finishes every running text tween of the layer at once.
    virtual void stopTweens() = 0;
    // No display tween runs any more: the text is completely shown.
    virtual bool isShowDone() const = 0;
    // No clear tween runs any more.
    virtual bool isClearDone() const = 0;
    // What the var tag reads of the text, in pixels: the widest line, the bottom of the text, the width of
    // the last line; and the number of open indents.
    virtual float getTextWidth() { return 0.0f; }
    virtual float getTextBottom() { return 0.0f; }
    virtual float getLastLineWidth() { return 0.0f; }
    virtual int getIndentDepth() { return 0; }
    // A link's tags have begun it and not yet ended it.
    virtual bool isLinkOpen() const { return false; }
};

} // namespace tolvane
