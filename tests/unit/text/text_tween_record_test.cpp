/*
 * Checks that a text tween record saved through CSerializer reads back unchanged, and that integer
 * offsets from older saves turn into float offsets. Each test fills a writer, and loadFrom reads
 * the writer's finished bytes back into a fresh CTweenInfo. The first test compares every field
 * through CTextTweenRecord::same; the second checks only diff.
 */
#include "core/serializer.h"
#include "text/text_tween_record.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The record is bound to info, so load fills that struct, which is then returned by value; the
// writer must be finished before its bytes are read.
CTextLayer::CTweenInfo loadFrom(CSerializer& writer) {
    CSerializer reader;
    reader.beginRead(writer.finish());
    CTextLayer::CTweenInfo info;
    CTextTweenRecord record(info);
    record.load(reader);
    return info;
}

TEST(TextTweenRecord, SavedFieldsComeBack) {
    CTextLayer::CTweenInfo tween;
    tween.param = CTextLayer::kTweenYScale;
    tween.entire = true;
    tween.ease = 7;
    tween.diff = -0.25f;
    tween.time = 300;
    tween.delay = 20;
    tween.randomdelay = true;
    tween.yoyo = 2;
    tween.direction = true;
    CSerializer writer;
    CTextTweenRecord(tween).save(writer);
    EXPECT_TRUE(CTextTweenRecord::same(loadFrom(writer), tween));
}

// Older saves hold the offset as an integer: alpha in 0 to 255, scales in 16.16 fixed point.
TEST(TextTweenRecord, IntegerOffsetsOfOlderSavesAreConverted) {
    struct SCase {
        int param;
        int32_t stored;
        float diff;
    } cases[] = {
        {CTextLayer::kTweenAlpha, 255, 1.0f},
        {CTextLayer::kTweenXScale, 0x18000, 1.5f},
        {CTextLayer::kTweenYScale, 0x20000, 2.0f},
        {CTextLayer::kTweenTop, -12, -12.0f},
    };
    for (const SCase& c : cases) {
        CSerializer writer;
        // Only the property and an integer offset go into the stream, in the older layout the
        // record must still accept.
        writer.writeInt(c.param, 5);
        writer.writeInt(c.stored, 3);
        // The property is streamed on failure, so a mismatch names its case.
        EXPECT_FLOAT_EQ(loadFrom(writer).diff, c.diff) << c.param;
    }
}

} // namespace
} // namespace tolvane
