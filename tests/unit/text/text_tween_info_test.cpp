/*
 * Tests that CTextTweenInfo reloads every saved field and converts the integer offsets of older
 * saves into a float diff according to the animated parameter. loadFrom reads a writer's finished
 * archive into a fresh tween.
 */
#include "core/serializer.h"
#include "text/text_tween_info.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

CTextTweenInfo loadFrom(CSerializer& writer) {
    CSerializer reader;
    reader.beginRead(writer.finish());
    CTextTweenInfo tween;
    tween.load(reader);
    return tween;
}

TEST(TextTweenInfo, SavedFieldsComeBack) {
    CTextTweenInfo tween;
    tween.param = CTextTweenInfo::kYScale;
    tween.entire = true;
    tween.ease = 7;
    tween.diff = -0.25f;
    tween.time = 300;
    tween.delay = 20;
    tween.randomdelay = true;
    tween.yoyo = 2;
    tween.direction = true;
    CSerializer writer;
    tween.save(writer);
    EXPECT_EQ(loadFrom(writer), tween);
}

// Older saves hold the offset as an integer: alpha in 0 to 255, scales in 16.16 fixed point.
TEST(TextTweenInfo, IntegerOffsetsOfOlderSavesAreConverted) {
    struct SCase {
        int32_t param;
        int32_t stored;
        float diff;
    } cases[] = {
        {CTextTweenInfo::kAlpha, 255, 1.0f},
        {CTextTweenInfo::kXScale, 0x18000, 1.5f},
        {CTextTweenInfo::kYScale, 0x20000, 2.0f},
        {CTextTweenInfo::kTop, -12, -12.0f},
    };
    for (const SCase& c : cases) {
        CSerializer writer;
        // Id 5 holds the parameter and id 3 the integer offset, for example 0x18000 / 65536 = 1.5
        // for kXScale, while kTop's -12 passes through unchanged.
        writer.writeInt(c.param, 5);
        writer.writeInt(c.stored, 3);
        EXPECT_FLOAT_EQ(loadFrom(writer).diff, c.diff) << c.param;
    }
}

} // namespace
} // namespace tolvane
