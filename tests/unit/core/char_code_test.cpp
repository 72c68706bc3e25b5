/*
 * Checks the byte-level text helpers against each supported multibyte kind. The helpers covered
 * are lead-byte checks, character counting and length, ASCII-only case mapping, substrings by
 * character, hex formatting, replacement and splitting. Each helper gets the kind as an explicit
 * argument, and most tests are tables that pair input, kind and expected result. The common rule
 * is that a Shift-JIS trail byte equal to a backslash or an ASCII letter belongs to its character
 * and is never read as that ASCII byte.
 */
#include "core/char_code.h"

#include <gtest/gtest.h>

using namespace tolvane;

// The accepted bytes mark both edges of the two Shift-JIS lead ranges. The rejected bytes sit just
// outside those edges, plus two ASCII bytes, one of them the backslash.
TEST(LeadByte, ShiftJisRanges) {
    for (int b : {0x81, 0x9F, 0xE0, 0xFC})
        EXPECT_TRUE(isLeadByte((unsigned char)b, nullptr, kCharCodeShiftJis)) << b;
    for (int b : {0x80, 0xA0, 0xDF, 0xFD, 0x5C, 0x41})
        EXPECT_FALSE(isLeadByte((unsigned char)b, nullptr, kCharCodeShiftJis)) << b;
}

// The out parameter gets the number of continuation bytes: 0xC3 gives 1, 0xE3 gives 2, 0xF0 gives
// 3. Stray continuation bytes such as 0x85 and 0xBF still count as lead bytes with zero trail, so
// a scan takes each one as a character of its own. The value starts at -1 to show that it is
// written.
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
    // Under the unknown kind 7, 0x81 is not a lead byte. That is why the scan test below counts a
    // two-byte Shift-JIS character plus 'A' as three characters.
    EXPECT_FALSE(isLeadByte(0x81, nullptr, 7));
}

namespace {

// Shift-JIS "ソ": its trail byte is a backslash. "ア": its trail byte is the letter 'A'.
const std::string kSjisSo = "\x83\x5C";
const std::string kSjisA = "\x83\x41";
// EUC-JP "あ", UTF-8 "あ" (three bytes) and "é" (two bytes).
const std::string kEucA = "\xA4\xA2";
const std::string kUtf8A = "\xE3\x81\x82";
const std::string kUtf8E = "\xC3\xA9";

} // namespace

// Trace of "\x83\0x": 0x83 is a lead byte but its trail is NUL, and NUL ends the scan, so the
// count is 1 and 'x' is never reached. For "a\x83" the cut-off lead byte still counts, giving 2.
TEST(CharacterScan, CountsWholeCharactersInEveryKind) {
    struct Case {
        std::string text;
        int kind, count;
    } cases[] = {
        {kSjisSo + "A", kCharCodeShiftJis, 2},
        {"\xB1\xB2", kCharCodeShiftJis, 2}, // half-width katakana are single bytes
        {kEucA + "a" + kEucA, kCharCodeEucJp, 3},
        {"\x8E\xB1", kCharCodeEucJp, 1},
        {kUtf8A + "a" + kUtf8E, kCharCodeUtf8, 3},
        {"\x81\x82", kCharCodeUtf8, 2}, // stray continuation bytes stand alone
        {"\xF0\x9F\x98\x80", kCharCodeUtf8, 1},
        {kSjisSo + "A", 7, 3},
        {std::string("ab\0cd", 5), kCharCodeShiftJis, 2},
        {std::string("\x83\0x", 3), kCharCodeShiftJis, 1}, // NUL ends the scan inside a character
        {"a\x83", kCharCodeShiftJis, 2},
        {"", kCharCodeUtf8, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(countCharacters(c.text, c.kind), c.count) << c.text;
}

// The length is clamped to the bytes that remain. A 0xE3 lead wants 3 bytes but only 2 are left,
// so the result is 2, and at the end of the string it is 0. Starting on the backslash trail byte
// at offset 1 reads it as a one-byte character.
TEST(CharacterScan, CharacterLengthNeverRunsPastTheEnd) {
    EXPECT_EQ(characterLength(kUtf8A, 0, kCharCodeUtf8), 3u);
    EXPECT_EQ(characterLength("\xE3\x81", 0, kCharCodeUtf8), 2u);
    EXPECT_EQ(characterLength(kSjisSo, 1, kCharCodeShiftJis), 1u);
    EXPECT_EQ(characterLength(kSjisSo, 2, kCharCodeShiftJis), 0u);
}

// Only ASCII letters at character starts change. In "\x82\x61z" the 0x61 is a trail byte equal to
// 'a', so it stays and only 'z' maps. The half-width 0xB1 is a single-byte character, so the 'q'
// after it is still mapped.
TEST(CaseMapping, MapsAsciiLettersOnlyAndNeverTrailBytes) {
    struct Case {
        std::string text;
        int kind;
        std::string upper, lower;
    } cases[] = {
        {"utf-8", kCharCodeShiftJis, "UTF-8", "utf-8"},
        {kSjisA + "bB", kCharCodeShiftJis, kSjisA + "BB", kSjisA + "bb"},
        {"\x82\x61z", kCharCodeShiftJis, "\x82\x61Z", "\x82\x61z"},
        {"\xB1q", kCharCodeShiftJis, "\xB1Q", "\xB1q"},
        {kEucA + "Get", kCharCodeEucJp, kEucA + "GET", kEucA + "get"},
        {kUtf8E + "Post" + kUtf8A, kCharCodeUtf8, kUtf8E + "POST" + kUtf8A, kUtf8E + "post" + kUtf8A},
        {"\xC9\xE9x", kCharCodeUtf8, "\xC9\xE9X", "\xC9\xE9x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUpperCase(c.text, c.kind), c.upper) << c.text;
        EXPECT_EQ(toLowerCase(c.text, c.kind), c.lower) << c.text;
    }
}

// Start and length count characters, not bytes. The text is "\x82\xA0", ソ, a, b, c, so start 1
// with length 2 gives ソ plus "a". Start 3 with length 100 stops at the end and gives "bc". A start
// past the five characters, or a length of 0, gives an empty string.
TEST(Substring, CountsCharactersAndStopsAtTheEnd) {
    const std::string sjis = "\x82\xA0" + kSjisSo + "abc";
    EXPECT_EQ(substringByCharacters(sjis, 1, 2, kCharCodeShiftJis), kSjisSo + "a");
    EXPECT_EQ(substringByCharacters(sjis, 0, 1, kCharCodeShiftJis), "\x82\xA0");
    EXPECT_EQ(substringByCharacters(sjis, 3, 100, kCharCodeShiftJis), "bc");
    EXPECT_EQ(substringByCharacters(sjis, 9, 1, kCharCodeShiftJis), "");
    EXPECT_EQ(substringByCharacters(sjis, 2, 0, kCharCodeShiftJis), "");
    EXPECT_EQ(substringByCharacters(kUtf8E + kUtf8A + "z", 1, 1, kCharCodeUtf8), kUtf8A);
}

// The two flags choose the "0x" prefix and upper- or lower-case digits. No zero padding is added,
// so 0xABC keeps three digits and zero prints as "0x0".
TEST(FormatHex, FourFormats) {
    EXPECT_EQ(formatHex(0xFFFFFFFFu, true, true), "0xFFFFFFFF");
    EXPECT_EQ(formatHex((uint32_t)-1, true, true), "0xFFFFFFFF");
    EXPECT_EQ(formatHex(0xABCu, true, false), "0xabc");
    EXPECT_EQ(formatHex(0xABCu, false, true), "ABC");
    EXPECT_EQ(formatHex(0x0Fu, false, false), "f");
    EXPECT_EQ(formatHex(0, true, false), "0x0");
}

// A match counts only where a character starts. In "\xA4\xA2\xA2" under EUC-JP the first 0xA2 is
// the trail of "あ" and stays, while the second stands alone and is replaced. The search resumes
// after the inserted text, so replacing "a" with "aa" gives "aaaa" instead of looping, and an
// empty pattern changes nothing.
TEST(ReplaceAll, SkipsMatchesInsideMultibyteCharacters) {
    struct Case {
        std::string text, from, to;
        int kind;
        std::string expected;
    } cases[] = {
        {"a\\" + kSjisSo + "\\b", "\\", "/", kCharCodeShiftJis, "a/" + kSjisSo + "/b"},
        {kSjisSo + kSjisSo, "\\", "/", kCharCodeShiftJis, kSjisSo + kSjisSo},
        // Second and third byte of a three-byte character that follows a two-byte one.
        {kUtf8E + kUtf8A, "\x81\x82", "#", kCharCodeUtf8, kUtf8E + kUtf8A},
        {kUtf8E + kUtf8A, "\x82", "#", kCharCodeUtf8, kUtf8E + kUtf8A},
        // The same bytes as stray continuation bytes are characters of their own.
        {kUtf8E + kUtf8A + "\x81\x82", "\x81\x82", "#", kCharCodeUtf8, kUtf8E + kUtf8A + "#"},
        {"\xA4\xA2\xA2", "\xA2", "x", kCharCodeEucJp, "\xA4\xA2x"},
        {"aa", "a", "aa", kCharCodeShiftJis, "aaaa"}, // the inserted text is not searched again
        {"yyyy/yy", "yyyy", "2024", kCharCodeShiftJis, "2024/yy"},
        {"abc", "", "x", kCharCodeShiftJis, "abc"},
        {"abc", "b", "", kCharCodeShiftJis, "ac"},
        // A replacement ending in a lead byte takes the next byte as its trail, as a walk from the start
        // would.
        {"a\\", "a", "\x83", kCharCodeShiftJis, "\x83\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to, c.kind), c.expected) << c.text;
}

// Each separator ends a field, so n separators give n+1 fields, including empty fields at either
// end and one for empty input. An escape byte makes the next character literal and is itself
// dropped, and a lone escape at the end is dropped too. A separator that never matches, or an
// empty one, leaves the whole text as one field.
TEST(SplitString, SeparatorAndEscapeRules) {
    using List = std::vector<std::string>;
    struct Case {
        std::string text, separator, escapes;
        int kind;
        List expected;
    } cases[] = {
        {"a,b,,c", ",", "", kCharCodeShiftJis, {"a", "b", "", "c"}},
        {",a,", ",", "", kCharCodeShiftJis, {"", "a", ""}},
        {"", ",", "", kCharCodeShiftJis, {""}},
        {"a,", ",,", "", kCharCodeShiftJis, {"a,"}},
        {"a::b", "::", "", kCharCodeShiftJis, {"a", "b"}},
        {"a,b", "", "", kCharCodeShiftJis, {"a,b"}},
        {"x\\,y", ",", "\\", kCharCodeShiftJis, {"x,y"}},
        {"x\\\\,y", ",", "\\", kCharCodeShiftJis, {"x\\", "y"}},
        {"a\\\nb,c", ",", "\\", kCharCodeShiftJis, {"a\nb", "c"}},
        {"ab\\", ",", "\\", kCharCodeShiftJis, {"ab"}},
        {"a,b", ",", "\\", kCharCodeShiftJis, {"a", "b"}},
        // Shift-JIS: a trail byte 0x5C is never a separator nor an escape character.
        {"a" + kSjisSo + "\\b", "\\", "", kCharCodeShiftJis, {"a" + kSjisSo, "b"}},
        {kSjisSo + ",a", ",", "\\", kCharCodeShiftJis, {kSjisSo, "a"}},
        {"\\" + kSjisSo + ",a", ",", "\\", kCharCodeShiftJis, {kSjisSo, "a"}},
        {"ab\x83", ",", "", kCharCodeShiftJis, {"ab"}}, // a cut-off lead byte is dropped
        {kUtf8A + "," + kUtf8E, ",", "", kCharCodeUtf8, {kUtf8A, kUtf8E}},
        {"a\xE3\x80\x81"
         "b",
         "\xE3\x80\x81",
         "",
         kCharCodeUtf8,
         {"a", "b"}},
        {kEucA + "\xA2," + kEucA, "\xA2,", "", kCharCodeEucJp, {kEucA, kEucA}},
    };
    for (const auto& c : cases) {
        List out;
        splitString(c.text, out, c.separator, c.escapes, c.kind);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// splitString appends to the vector without clearing it, so a caller reusing a vector must empty
// it first. The call here also shows a form that takes no escapes argument.
TEST(SplitString, AppendsToTheGivenList) {
    std::vector<std::string> out{"old"};
    splitString("a,b", out, ",", kCharCodeShiftJis);
    EXPECT_EQ(out, (std::vector<std::string>{"old", "a", "b"}));
}
