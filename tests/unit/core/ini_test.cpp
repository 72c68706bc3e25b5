/*
 * Checks CIni, which parses text into a map from section name to a section map of key to value.
 * The unnamed "" section always exists and holds keys that come before the first header. Parsing
 * steps over whole characters of the kind given at construction, so Shift-JIS and EUC-JP trail
 * bytes that look like '\\', ']' or '=' are not taken as symbols. Typed getters, the static
 * readInt and trim all read that parsed content or plain text.
 */
#include "core/char_code.h"
#include "core/ini.h"
#include "tests/support/process_settings_scope.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tolvane {
namespace {

using Content = std::map<std::string, CIni::Section>;

// One parse case: a readable name, the raw text, its character-code kind and the full expected
// content, including the empty "" section.
struct SParseCase {
    const char* name;
    std::string text;
    int kind;
    Content expected;
};

// Lets gtest print a failing case by its name rather than by its raw bytes, which may be invalid
// text.
void PrintTo(const SParseCase& c, std::ostream* out) {
    *out << c.name;
}

class IniParseTest : public ::testing::TestWithParam<SParseCase> {};

// The kind is passed to the constructor, so each case is parsed independently of the process-wide
// character code.
TEST_P(IniParseTest, GivesTheSections) {
    const SParseCase& c = GetParam();
    CIni ini(c.kind);
    ini.parse(c.text);
    EXPECT_EQ(ini.getContent(), c.expected);
}

// The generator names each case after param.name, so every name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniParseTest,
    ::testing::Values(
        SParseCase{"CrLfAndTrimming",
                   "[WINDOWS]\r\nWidth = 1280 \r\n",
                   kCharCodeShiftJis,
                   {{"", {}}, {"WINDOWS", {{"Width", "1280"}}}}},
        SParseCase{"KeysBeforeTheFirstHeaderAndNoFinalLineFeed",
                   "a=1\n[S]\nb=2",
                   kCharCodeShiftJis,
                   {{"", {{"a", "1"}}}, {"S", {{"b", "2"}}}}},
        SParseCase{"CommentLinesButNoTrailingComments",
                   "; note\nk=v ; tail\n",
                   kCharCodeShiftJis,
                   {{"", {{"k", "v ; tail"}}}}},
        SParseCase{"LaterKeyWins", "k=1\nk=2\n", kCharCodeShiftJis, {{"", {{"k", "2"}}}}},
        SParseCase{"RepeatedHeaderKeepsOnlyItsLastEntries",
                   "[A]\nx=1\n[B]\ny=2\n[A]\nz=3\n",
                   kCharCodeShiftJis,
                   {{"", {}}, {"A", {{"z", "3"}}}, {"B", {{"y", "2"}}}}},
        SParseCase{"BackslashEscapesInHeadersAndKeys",
                   "[A\\]B]\nk\\=x=1\n",
                   kCharCodeShiftJis,
                   {{"", {}}, {"A]B", {{"k=x", "1"}}}}},
        SParseCase{"LineWithoutEqualsRunsIntoTheNextKey",
                   "key\nnext=1\n",
                   kCharCodeShiftJis,
                   {{"", {{"key\nnext", "1"}}}}},
        SParseCase{"ValuesKeepBackslashesAndInnerBlanks",
                   "path = C:\\a b\\ \n",
                   kCharCodeShiftJis,
                   {{"", {{"path", "C:\\a b\\"}}}}},
        SParseCase{
            "BackslashAtLineStartIsPartOfTheKey", "\\k=1\n", kCharCodeShiftJis, {{"", {{"\\k", "1"}}}}},
        SParseCase{"KeyAtTheEndWithoutEqualsGetsAnEmptyValue",
                   "[S]\nlone",
                   kCharCodeShiftJis,
                   {{"", {}}, {"S", {{"lone", ""}}}}},
        SParseCase{"EmptyValueAtTheEnd", "k=", kCharCodeShiftJis, {{"", {{"k", ""}}}}},
        SParseCase{"HeaderNamesAreCaseSensitiveAndNotTrimmed",
                   "[ a ]\nK=1\n[A]\nk=2\n",
                   kCharCodeShiftJis,
                   {{"", {}}, {" a ", {{"K", "1"}}}, {"A", {{"k", "2"}}}}},
        SParseCase{
            "TrailingBackslashEndsTheText", "[S]\nk\\", kCharCodeShiftJis, {{"", {}}, {"S", {{"k", ""}}}}},
        SParseCase{"Empty", "", kCharCodeShiftJis, {{"", {}}}},
        // Shift-JIS: 0x95 0x5C and 0x83 0x5D are characters whose trail bytes look like '\' and ']'.
        SParseCase{"ShiftJisTrailBytesAreNotSymbols",
                   "[\x83\x5D]\nk\x95\x5C=\x95\x5C\n",
                   kCharCodeShiftJis,
                   {{"", {}}, {"\x83\x5D", {{"k\x95\x5C", "\x95\x5C"}}}}},
        SParseCase{"ShiftJisCharacterSkippedWholeInComments",
                   "; \x81\n=1\nk=2\n",
                   kCharCodeShiftJis,
                   {{"", {{"k", "2"}}}}},
        SParseCase{"ShiftJisLeadByteAtTheEndIsDropped", "k=a\x95", kCharCodeShiftJis, {{"", {{"k", "a"}}}}},
        // The same bytes under UTF-8: 0x95 is a lone byte and 0x5C a real backslash.
        SParseCase{"Utf8TakesTheBackslash", "k\x95\x5C=1\n", kCharCodeUtf8, {{"", {{"k\x95=1", ""}}}}},
        SParseCase{"Utf8CharactersWhole",
                   "[\xE8\xA1\xA8]\n\xE3\x82\xA2=\xE3\x82\xA2\n",
                   kCharCodeUtf8,
                   {{"", {}}, {"\xE8\xA1\xA8", {{"\xE3\x82\xA2", "\xE3\x82\xA2"}}}}},
        SParseCase{"EucJpTrailBytes", "k\xA1\x5C=1\n", kCharCodeEucJp, {{"", {{"k\xA1\x5C", "1"}}}}}),
    [](const ::testing::TestParamInfo<SParseCase>& info) { return std::string(info.param.name); });

// A second parse discards everything from the first: section A is gone, not merged.
TEST(IniTest, ParseReplacesEverything) {
    CIni ini(kCharCodeShiftJis);
    ini.parse("[A]\nx=1\n");
    ini.parse("y=2\n");
    EXPECT_EQ(ini.getSection("A"), nullptr);
    ASSERT_NE(ini.getSection(""), nullptr);
    EXPECT_EQ(ini.getSection("")->at("y"), "2");
}

// The string length of 8 keeps the embedded NUL, and parsing ends there, so "j=2" is never read.
TEST(IniTest, ParseStopsAtTheTerminatingNul) {
    CIni ini(kCharCodeShiftJis);
    ini.parse(std::string("k=1\0j=2\n", 8));
    EXPECT_EQ(ini.getContent(), (Content{{"", {{"k", "1"}}}}));
}

// The default constructor captures CharCodeKind when built; changing the global afterwards does
// not change the object's kind.
TEST(IniTest, TakesTheCharacterCodeWhenBuilt) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CIni ini;
    CharCodeKind = kCharCodeShiftJis;
    EXPECT_EQ(ini.getCharCodeKind(), kCharCodeUtf8);
}

TEST(IniTest, TypedLookups) {
    CIni ini(kCharCodeShiftJis);
    ini.parse("[S]\nnum=12abc\nword=abc\nempty=\nzero=0\ntwo=2\non=on\nneg= -7\n"
              "big=99999999999\nsmall=-99999999999\n[FONT]\nSIZE=24\nCOLOR_32=1\n");
    struct SIntCase {
        const char* key;
        int32_t expected;
    };
    // getInt reads leading digits like atoi ("12abc" gives 12, "abc" gives 0) and saturates at the
    // int32 limits. An empty value or a missing key gives the default, here -5.
    for (const SIntCase& c :
         {SIntCase{"num", 12}, SIntCase{"word", 0}, SIntCase{"empty", -5}, SIntCase{"missing", -5},
          SIntCase{"neg", -7}, SIntCase{"big", 2147483647}, SIntCase{"small", -2147483647 - 1}}) {
        EXPECT_EQ(ini.getInt("S", c.key, -5), c.expected) << c.key;
    }
    struct SBoolCase {
        const char* key;
        bool def;
        bool expected;
    };
    // getBool treats the value as a number, so "2" is true and "on" reads as 0, which is false. An
    // empty value or a missing key returns the default.
    for (const SBoolCase& c :
         {SBoolCase{"zero", true, false}, SBoolCase{"two", false, true}, SBoolCase{"on", true, false},
          SBoolCase{"empty", true, true}, SBoolCase{"missing", true, true}}) {
        EXPECT_EQ(ini.getBool("S", c.key, c.def), c.expected) << c.key;
    }
    EXPECT_EQ(ini.getString("S", "empty", "def"), "");
    EXPECT_EQ(ini.getString("S", "missing", "def"), "def");
    // Section names match case-sensitively, so "s" finds nothing and the default empty string
    // comes back.
    EXPECT_EQ(ini.getString("Nope", "num"), "");
    EXPECT_EQ(ini.getString("s", "num"), "");
    // getFontValue reads keys from the FONT section and gives 0 when a key is missing; isColor32
    // is true here from COLOR_32=1.
    EXPECT_EQ(ini.getFontValue("SIZE"), 24);
    EXPECT_EQ(ini.getFontValue("MISSING"), 0);
    EXPECT_TRUE(ini.isColor32());
}

// readInt skips leading blanks, accepts one sign, and stops at the first non-digit. It clamps to
// the int32 range, so "2147483648" gives 2147483647, while leading zeros never count toward
// overflow.
TEST(IniTest, ReadIntFollowsAtoiWithoutTheLocale) {
    struct SCase {
        const char* text;
        int32_t expected;
    };
    for (const SCase& c :
         {SCase{"", 0}, SCase{"  \t+42x", 42}, SCase{"-0", 0}, SCase{"- 1", 0}, SCase{"+-1", 0},
          SCase{"2147483647", 2147483647}, SCase{"2147483648", 2147483647},
          SCase{"-2147483648", -2147483647 - 1}, SCase{"1,000", 1}, SCase{"00000000000000000000012", 12}}) {
        EXPECT_EQ(CIni::readInt(c.text), c.expected) << c.text;
    }
}

// trim removes spaces, tabs, CR and LF from both ends and returns an empty string when nothing
// else is left.
TEST(IniTest, TrimKeepsMultibyteCharactersWhole) {
    CIni sjis(kCharCodeShiftJis);
    CIni utf8(kCharCodeUtf8);
    EXPECT_EQ(sjis.trim(" \t\r\n a b \r\n"), "a b");
    EXPECT_EQ(sjis.trim(" \t "), "");
    // Under Shift-JIS 0x81 takes the following byte as its trail, so that byte is not a blank to cut.
    EXPECT_EQ(sjis.trim("x\x81 "), "x\x81 ");
    // Under UTF-8, 0x81 is a lone byte, so the space after it is a separate blank and is trimmed.
    EXPECT_EQ(utf8.trim("x\x81 "), "x\x81");
}

} // namespace
} // namespace tolvane
