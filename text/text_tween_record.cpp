#include "text/text_tween_record.h"

#include "core/field_visitors.h"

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

// An offset stored as an integer: alpha in 0 to 255, scales as 16.16 fixed point, the rest as they are.
float legacyDiff(int param, int32_t value) {
    if (param == CTextLayer::kTweenAlpha) return float(value) / 255.0f;
    if (param == CTextLayer::kTweenXScale || param == CTextLayer::kTweenYScale) {
        const int32_t high = value >> 16;
        const int32_t low = value % 65536; // takes the sign of value
        return float(int64_t(high) * 100 + ((int64_t(low) * 100) >> 16)) / 100.0f;
    }
    return float(value);
}

} // namespace

// The marker (1 in records whose offset is a float) stands first, so that the offset's form is known before
// it is read.
template <class Visitor> void CTextTweenRecord::visitFields(Visitor& v) {
    int32_t floatDiff = 0;
    v.version(kFieldFloatDiff, 1, floatDiff);
    v.field(kFieldParam, info.param);
    v.field(kFieldEntire, info.entire);
    v.field(kFieldEase, info.ease);
    v.converted(kFieldDiff, info.diff, floatDiff != 0, [&](CSerializer& s, uint32_t tag, float& diff) {
        if (s.seekField(tag, false)) return;
        int32_t value = 0;
        s.readInt(value, tag);
        diff = legacyDiff(info.param, value);
    });
    v.field(kFieldTime, info.time);
    v.field(kFieldDelay, info.delay);
    v.field(kFieldRandomDelay, info.randomdelay);
    v.field(kFieldYoyo, info.yoyo);
    v.field(kFieldDirection, info.direction);
}

void CTextTweenRecord::save(CSerializer& s) {
    CFieldWriter writer(s);
    visitFields(writer);
}

void CTextTweenRecord::load(CSerializer& s) {
    CFieldReader reader(s);
    visitFields(reader);
}

void CTextTweenRecord::saveList(CSerializer& s, const CTextLayer::TTweenList& list, uint32_t tag) {
    s.beginField(tag, false);
    s.writeRawInt(int32_t(list.size()));
    for (CTextLayer::CTweenInfo info : list) {
        CTextTweenRecord record(info);
        s.writeObjectField(record, 0);
    }
}

void CTextTweenRecord::loadList(CSerializer& s, CTextLayer::TTweenList& list, uint32_t tag) {
    uint32_t count = 0;
    if (s.readCount(count, tag, s.scopedElementMinBytes())) return;
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        CTextTweenRecord record(list.emplace_back());
        s.readObjectField(record, 0);
    }
}

bool CTextTweenRecord::same(const CTextLayer::CTweenInfo& a, const CTextLayer::CTweenInfo& b) {
    return a.param == b.param && a.entire == b.entire && a.ease == b.ease && a.diff == b.diff &&
           a.time == b.time && a.delay == b.delay && a.randomdelay == b.randomdelay && a.yoyo == b.yoyo &&
           a.direction == b.direction;
}

} // namespace tolvane
