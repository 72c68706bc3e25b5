#include "text/text_tween_info.h"

namespace tolvane {

namespace {

enum : uint32_t {
    kFieldDirection = 1,
    kFieldYoyo = 2,
    kFieldDiff = 3,
    kFieldEase = 4,
    kFieldParam = 5,
    kFieldDelay = 6,
    kFieldTime = 7,
    kFieldEntire = 8,
    kFieldRandomDelay = 9,
    kFieldFloatDiff = 10,
};

// A diff stored as an integer: alpha in 0 to 255, scales as 16.16 fixed point, the rest as they are.
float legacyDiff(int32_t param, int32_t value) {
    if (param == CTextTweenInfo::kAlpha) return float(value) / 255.0f;
    if (param == CTextTweenInfo::kXScale || param == CTextTweenInfo::kYScale) {
        const int32_t high = value >> 16;
        const int32_t low = value % 65536; // takes the sign of value
        return float(int64_t(high) * 100 + ((int64_t(low) * 100) >> 16)) / 100.0f;
    }
    return float(value);
}

} // namespace

void CTextTweenInfo::save(CSerializer& s) {
    s.writeInt(1, kFieldFloatDiff);
    s.writeInt(param, kFieldParam);
    s.writeByteField(entire ? 1 : 0, kFieldEntire);
    s.writeInt(ease, kFieldEase);
    s.writeFloat(diff, kFieldDiff);
    s.writeInt(time, kFieldTime);
    s.writeInt(delay, kFieldDelay);
    s.writeByteField(randomdelay ? 1 : 0, kFieldRandomDelay);
    s.writeInt(yoyo, kFieldYoyo);
    s.writeByteField(direction ? 1 : 0, kFieldDirection);
}

void CTextTweenInfo::load(CSerializer& s) {
    int32_t floatDiff = 0;
    s.readInt(floatDiff, kFieldFloatDiff);
    s.readInt(param, kFieldParam);
    s.readBool(entire, kFieldEntire);
    s.readInt(ease, kFieldEase);
    if (floatDiff != 0) {
        s.readFloat(diff, kFieldDiff);
    } else {
        int32_t value = 0;
        if (!s.seekField(kFieldDiff, false)) {
            s.readInt(value, kFieldDiff);
            diff = legacyDiff(param, value);
        }
    }
    s.readInt(time, kFieldTime);
    s.readInt(delay, kFieldDelay);
    s.readBool(randomdelay, kFieldRandomDelay);
    s.readInt(yoyo, kFieldYoyo);
    s.readBool(direction, kFieldDirection);
}

bool CTextTweenInfo::operator==(const CTextTweenInfo& other) const {
    return param == other.param && entire == other.entire && ease == other.ease && diff == other.diff &&
           time == other.time && delay == other.delay && randomdelay == other.randomdelay &&
           yoyo == other.yoyo && direction == other.direction;
}

} // namespace tolvane
