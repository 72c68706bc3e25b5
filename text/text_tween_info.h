// CTextTweenInfo: one text tween of a message layer or the backlog (which property moves, how far, for how
// long, with which delay step and order), as the tween lists keep it and saved games hold it.
#pragma once

#include "core/serializer.h"

#include <cstdint>

namespace tolvane {

class CTextTweenInfo : public ISerializable {
public:
    enum : int32_t { kLeft = 0, kTop = 1, kAlpha = 2, kXScale = 3, kYScale = 4, kRotate = 5 };

    int32_t param = kLeft;
    bool entire = false; // each block as a whole instead of each character
    int32_t ease = 0;
    float diff = 0.0f; // offset from the resting value
    int32_t time = 0;  // ms
    int32_t delay = 0; // ms per place in the order
    bool randomdelay = false;
    int32_t yoyo = 0;
    bool direction = false; // false in (from rest + diff to rest), true out (from rest to rest + diff)

    void save(CSerializer& serializer) override;
    // Older saves hold diff as an integer; the marker field written by save tells the two apart.
    void load(CSerializer& serializer) override;

    bool operator==(const CTextTweenInfo& other) const;
};

} // namespace tolvane
