/*
 * Tests CVariant, a value held as either an integer or a text: how each kind converts to the
 * other, which texts count as numbers, and when a value equals an integer. It also checks that a
 * cached conversion never outlives the next set. Each case starts from a fresh value.
 */
#include "script/variant.h"

#include <gtest/gtest.h>

using namespace tolvane;

// A default value is the integer 0, whose text is "0".
TEST(Variant, NewValueIsIntegerZero) {
    CVariant v;
    EXPECT_FALSE(v.isString());
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_EQ(v.getString(), "0");
}

TEST(Variant, IntegerRendersInDecimal) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {{7, "7"}, {-42, "-42"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        CVariant v;
        v.setInt(c.value);
        EXPECT_EQ(v.getString(), c.text);
        EXPECT_FALSE(v.isString());
    }
}

// Texts convert like strtoul on a 32-bit unsigned long, then read as signed 32 bits.
TEST(Variant, TextToIntConversion) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"1e3", 1},
        {"abc", 0},
        {"-", 0},
        {"", 0},
        {"  12", 12},
        {"\t-5x", -5},
        {"+8", 8},
        {"0x", 0},
        {"0xg", 0},
        {"0x10zz", 16},
        {"007", 7},
        {"2147483648", INT32_MIN},
        {"4294967295", -1},
        {"4294967296", -1},
        {"-1", -1},
        {"-4294967295", 1},
        {"-99999999999", -1},
        {" 0x10", 0},
        {"-0x10", 0},
        {"0xFFFFFFFF", -1},
        {"0x100000000", -1},
        {"12 34", 12},
    };
    // For example, "4294967296" overflows and saturates to 4294967295, which reads as -1, and
    // "-4294967295" negates in 32 bits to 1. A 0x prefix counts only at the first character, so "
    // 0x10" and "-0x10" stop at the 0.
    for (const auto& c : cases) {
        CVariant v;
        v.setString(c.text);
        EXPECT_EQ(v.getInt(), c.value) << '"' << c.text << '"';
        // Converting never changes the stored text or its kind.
        EXPECT_TRUE(v.isString());
        EXPECT_EQ(v.getString(), c.text);
    }
}

TEST(Variant, IsNumber) {
    struct Case {
        const char* text;
        bool number;
    } cases[] = {
        {"12", true},    {"-12", true},  {"-", true},    {"0x", true},    {"0xAbC9", true}, {"0X1", true},
        {"", false},     {"+1", false},  {" 1", false},  {"1 ", false},   {"1e3", false},   {"0xg", false},
        {"-0x1", false}, {"1.5", false}, {"--1", false}, {"0x-1", false},
    };
    // A number is an optional minus and decimal digits, or 0x or 0X and hex digits. The digits may
    // be absent, so "-" and "0x" qualify, but "" does not.
    for (const auto& c : cases) {
        CVariant v;
        v.setString(c.text);
        EXPECT_EQ(v.isNumber(), c.number) << '"' << c.text << '"';
    }
    CVariant integer;
    integer.setInt(-3);
    EXPECT_TRUE(integer.isNumber());
}

// equalsInt needs the text to be a number as well as its converted value to match, so "-" counts
// as a number and equals 0.
TEST(Variant, EqualsIntNeedsANumber) {
    CVariant v;
    v.setString("5");
    EXPECT_TRUE(v.equalsInt(5));
    v.setString("5 ");
    EXPECT_FALSE(v.equalsInt(5)); // reads as 5, but is no number
    v.setString("abc");
    EXPECT_FALSE(v.equalsInt(0));
    v.setString("-");
    EXPECT_TRUE(v.equalsInt(0));
    v.setInt(0);
    EXPECT_TRUE(v.equalsInt(0));
}

// The cached conversion must follow every set, in both directions.
TEST(Variant, CacheIsDroppedOnEverySet) {
    CVariant v;
    v.setString("10");
    EXPECT_EQ(v.getInt(), 10);
    v.setString("20");
    EXPECT_EQ(v.getInt(), 20);
    v.setInt(3);
    EXPECT_EQ(v.getString(), "3");
    v.setInt(4);
    EXPECT_EQ(v.getString(), "4");
    v.setString("x");
    EXPECT_EQ(v.getInt(), 0);
    EXPECT_EQ(v.getString(), "x");
    v.setInt(9);
    EXPECT_EQ(v.getInt(), 9);
    EXPECT_EQ(v.getString(), "9");
}
