#include "core/char_code.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(LeadByte, ShiftJisRanges) {
    for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(isLeadByte((unsigned char)b, nullptr, kCharCodeShiftJis)) << b;
    for (int b : {0x80, 0xA0, 0xDF, 0xFD, 0x5C, 0x41})
        EXPECT_FALSE(isLeadByte((unsigned char)b, nullptr, kCharCodeShiftJis)) << b;
}

TEST(LeadByte, Utf8TrailCounts) {
    struct Case {
        int byte, trail;
    } cases[] = {{0xC3, 1}, {0xE3, 2}, {0xF0, 3}, {0x85, 0}, {0xBF, 0}};
    for (const auto& c : cases) {
        int trail = -1;
        EXPECT_TRUE(isLeadByte((unsigned char)c.byte, &trail, kCharCodeUtf8));
        EXPECT_EQ(trail, c.trail) << c.byte;
    }
    EXPECT_FALSE(isLeadByte('A', nullptr, kCharCodeUtf8));
}

TEST(LeadByte, EucJpAndUnknownKinds) {
    EXPECT_TRUE(isLeadByte(0xA1, nullptr, kCharCodeEucJp));
    EXPECT_TRUE(isLeadByte(0x8E, nullptr, kCharCodeEucJp));
    EXPECT_FALSE(isLeadByte(0xF5, nullptr, kCharCodeEucJp));
    EXPECT_FALSE(isLeadByte(0x81, nullptr, 7));
}
