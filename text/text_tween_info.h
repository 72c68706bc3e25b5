// STextTweenInfo: one entry of a text tween list, as the "scetween" tag defines it: which property of a
// character or a whole block moves, how far, with which easing, when and for how long. The text tags keep
// lists of them per message layer and hand them to the layer that plays them (ITextTweenPlayer).
#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

struct STextTweenInfo {
    enum : int32_t { kLeft = 0, kTop = 1, kAlpha = 2, kXScale = 3, kYScale = 4, kRotate = 5, kNone = 6 };
    int32_t param = kNone;
    bool entire = false; // the whole block moves rather than each character
    int32_t ease = 31;   // easing number; 31 none given
    float diff = 0.0f;   // offset the property starts (show) or ends (hide) away from its value
    int32_t delay = 0;   // ms between one character's start and the next
    int32_t time = 0;    // ms
    bool randomDelay = false;
    int32_t yoyo = 0;
    int32_t direction = 0; // 0 into place (in, show), 1 out of place (out, hide)
};

using TTextTweenList = std::vector<STextTweenInfo>;

// What a message layer does with the tween lists of the text tags.
class ITextTweenPlayer {
public:
    virtual ~ITextTweenPlayer() = default;
    // Plays list on the characters (only those not shown yet when onlyNew).
    virtual void playTweens(const TTextTweenList& list, bool onlyNew) = 0;
    // Ends every text tween of the layer where it stands.
    virtual void resetTweens() = 0;
    // Deletes the text, playing list on the old page while the new one starts.
    virtual void clearWithTweens(const TTextTweenList& list) = 0;
};

} // namespace tolvane
