// The scanner's byte-level rules, seen through the blocks the scenario parser makes of them.
#include "tests/unit/script/parser_cases.h"

namespace tolvane {
namespace testing_parser {
namespace {

// One parser case: a title printed on failure, the script text, and the blocks it must give, each
// with its line.
struct SScanCase {
    const char* title;
    std::string text;
    std::vector<SBlock> blocks;
};

// gtest prints a case through PrintTo, so only the title shows in the output, not the whole text
// and block list.
void PrintTo(const SScanCase& c, std::ostream* os) {
    *os << c.title;
}

// tag.ini for the line tag "chara": argument 0 becomes "name" and argument 1 becomes "face".
const TagIni kTagIni = {{"chara", {{"0", "name"}, {"1", "face"}}}};

class ScannerUtf8 : public ::testing::TestWithParam<SScanCase> {};

TEST_P(ScannerUtf8, GivesBlocks) {
    const SScanCase& c = GetParam();
    // Each case is parsed with the tag.ini names above. Besides the blocks, every UTF-8 case must
    // give no warning at all.
    SResult result = parseScript(c.text, kCharCodeUtf8, lineTagNamesOf(kTagIni));
    EXPECT_EQ(result.blocks, c.blocks) << c.title;
    EXPECT_TRUE(result.warnings.empty()) << c.title;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, ScannerUtf8, ::testing::Values(
    SScanCase{"a line starting with a letter is a line tag", "abc\n", {{"[abc]", 1}}},
    SScanCase{"text line", "1abc\n", {{R"([print data="1abc"])", 1}}},
    SScanCase{"text without final newline", "1abc", {{R"([print data="1abc"])", 1}}},
    SScanCase{"semicolon starts a comment in text", "1a;b\n", {{R"([print data="1a"])", 1}}},
    SScanCase{"escaped semicolon", "1a\\;b\n", {{R"([print data="1a;b"])", 1}}},
    SScanCase{"double slash comment", "1a//b\n2c\n", {{R"([print data="1a"])", 1}, {R"([print data="2c"])", 2}}},
    SScanCase{"tab vanishes, space stays", "1a\tb c\n", {{R"([print data="1ab c"])", 1}}},
    SScanCase{"carriage return vanishes", "1ab\r\n2cd\r\n", {{R"([print data="1ab"])", 1}, {R"([print data="2cd"])", 2}}},
    SScanCase{"escaped escape and bracket", "1a\\\\b\\[c]\n", {{R"([print data="1a\b[c]"])", 1}}},
    SScanCase{"escaped newline joins lines", "1a\\\nb\n", {{"[print data=\"1a\nb\"]", 2}}},
    SScanCase{"command character", "1a@b\n", {{R"([print data="1a"])", 1}, {"[@]", 1}, {R"([print data="b"])", 1}}},
    SScanCase{"tags split a run; a line ending in a tag has no line end", "1abc[r]def\n[l]\n2x\n",
              {{R"([print data="1abc"])", 1}, {"[r]", 1}, {R"([print data="def"])", 1}, {"[l]", 2},
               {R"([print data="2x"])", 3}}},
    SScanCase{"leading blanks of a run are stripped, also after a tag", "  ab\n[r]  cd\n",
              {{R"([print data="ab"])", 1}, {"[r]", 2}, {R"([print data="cd"])", 2}}},
    SScanCase{"a space before *label makes text", " *start\n", {{R"([print data="*start"])", 1}}},
    SScanCase{"a tab before *label keeps the label", "\t*start\n1x\n", {{R"([print data="1x"])", 2}}},
    SScanCase{"blank-only line makes no block", "   \n1x\n", {{R"([print data="1x"])", 2}}},
    SScanCase{"escaped blank at line start stays", "\\  x\n", {{R"([print data="  x"])", 1}}},
    SScanCase{"escaped blank after a blank", " \\ x\n", {{R"([print data=" x"])", 1}}},
    SScanCase{"comment-only line makes no block", "; note\n1x\n", {{R"([print data="1x"])", 2}}},
    SScanCase{"blanks then a comment: stripped run only", "  ; note\n1x\n", {{R"([print data="1x"])", 2}}},
    SScanCase{"block comment spanning three lines", "/* a\nb\nc */1x\n2y\n",
              {{R"([print data="1x"])", 3}, {R"([print data="2y"])", 4}}},
    SScanCase{"block comment joins a run", "1ab/* c\n*/de\n", {{R"([print data="1abde"])", 2}}},
    SScanCase{"unterminated block comment runs to the end", "1x\n/* y\n[z]\n",
              {{R"([print data="1x"])", 1}, {R"([print data=""])", 4}}},
    SScanCase{"text ending in a comment reports one empty run", "1x\n// c",
              {{R"([print data="1x"])", 1}, {R"([print data=""])", 2}}},
    SScanCase{"escape at line start makes text", "\\wait\n", {{R"([print data="wait"])", 1}}},
    SScanCase{"tag with named parameter", "[wait time=100]\n", {{R"([wait time="100"])", 1}}},
    SScanCase{"parameters print in key order", "[t b=2 a=1]", {{R"([t a="1" b="2"])", 1}}},
    SScanCase{"bare words are positional", "[t x y]", {{R"([t 0="x" 1="y"])", 1}}},
    SScanCase{"positional counter skips named ones", "[t x k=v y]", {{R"([t 0="x" 1="y" k="v"])", 1}}},
    SScanCase{"blanks around equals", "[t k = v]", {{R"([t k="v"])", 1}}},
    SScanCase{"quoted value keeps blanks, brackets and comment markers", "[t k=\"a ]; //b\" j=1]",
              {{R"([t j="1" k="a ]; //b"])", 1}}},
    SScanCase{"escaped bracket in an unquoted value", "[t k=a\\]b]", {{R"([t k="a]b"])", 1}}},
    SScanCase{"escaped quote in a quoted value", "[t k=\"a\\\"b\"]", {{R"([t k="a"b"])", 1}}},
    SScanCase{"later key replaces earlier", "[t k=1 k=2]", {{R"([t k="2"])", 1}}},
    SScanCase{"empty value", "[t k= ]", {{R"([t k=""])", 1}}},
    SScanCase{"tag spanning lines carries the closing line", "[t\n k=1\n]\n1x",
              {{R"([t k="1"])", 3}, {R"([print data="1x"])", 4}}},
    SScanCase{"tab ends a name", "[t\tk=1]", {{R"([t k="1"])", 1}}},
    SScanCase{"empty tag reports nothing", "[]1x", {{R"([print data="1x"])", 1}}},
    SScanCase{"unclosed tag reports nothing", "1x[t k=1", {{R"([print data="1x"])", 1}}},
    SScanCase{"unclosed quote reports nothing", "[t k=\"abc]", {}},
    SScanCase{"a semicolon in an unquoted value comments out the line, the tag goes on", "[t k=x;y]\nz]",
              {{R"([t 0="z" k="x"])", 2}}},
    SScanCase{"line tag without arguments keeps its line", "wait\n1x\n", {{"[wait]", 1}, {R"([print data="1x"])", 2}}},
    SScanCase{"line tag without arguments ended by a carriage return keeps its line", "wait\r\n1x\r\n",
              {{"[wait]", 1}, {R"([print data="1x"])", 2}}},
    SScanCase{"line tag with arguments named through tag.ini", "chara sakura, smile\n",
              {{R"([chara face=" smile" name="sakura"])", 1}}},
    SScanCase{"line tag ended by a carriage return keeps its line", "chara a,b\r\n1x\n",
              {{R"([chara face="b" name="a"])", 1}, {R"([print data="1x"])", 2}}},
    SScanCase{"line tag at the end of the text", "chara a,b", {{R"([chara face="b" name="a"])", 1}}},
    SScanCase{"line tag whose text ends after a comma loses its arguments", "chara a,", {{"[chara]", 1}}},
    SScanCase{"line tag word ends at a comment", "wait;x\n", {{"[wait]", 1}}},
    SScanCase{"digits do not start a line tag", "1abc\n", {{R"([print data="1abc"])", 1}}},
    SScanCase{"label arguments are ignored", "*a ignored,args\n[t]", {{"[t]", 2}}},
    SScanCase{"empty text", "", {}}));
// clang-format on

TEST(Scanner, LabelsMapToTheNextBlock) {
    // Labels "a" and "b" precede the "1x" block (index 0), and "c" precedes [t] (index 1). The
    // final "*a" follows the last block, so it maps to 2, the block count.
    SResult result = parseScript("*a\n*b\n1x\n*c\n[t]\n*a\n", kCharCodeUtf8);
    ASSERT_EQ(result.blocks.size(), 2u);
    EXPECT_EQ(result.labels.size(), 3u);
    EXPECT_EQ(result.labels["b"], 0);
    EXPECT_EQ(result.labels["c"], 1);
    // A later label of the same name wins.
    EXPECT_EQ(result.labels["a"], 2);
}

TEST(Scanner, LabelWordEndsAtTabOrComment) {
    // A tab, a semicolon and a carriage return each end a label's name, so no label keeps a
    // trailing byte.
    SResult result = parseScript("*one\t\n*two;c\n*three\r\n", kCharCodeUtf8);
    EXPECT_EQ(result.labels.count("one"), 1u);
    EXPECT_EQ(result.labels.count("two"), 1u);
    EXPECT_EQ(result.labels.count("three"), 1u);
}

TEST(Scanner, LineNumbersAcrossMixedElements) {
    const std::string text = "[a]\n\n/* 1\n2 */\n*l\n(b\n[c\nk=v]\n(d\n";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {
        {"[a]", 1}, {R"([print data="(b"])", 6}, {R"([c k="v"])", 8}, {R"([print data="(d"])", 9}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(Scanner, Utf8TextIsTakenWhole) {
    // U+3042 and U+300C: no byte of theirs is a syntax character, but each is one character for the
    // line-end report.
    SResult result = parseScript(u8"「あ」[t k=あ]\n", kCharCodeUtf8);
    // The full-width brackets stay inside the text run, and the unquoted value keeps all three
    // bytes of its character.
    std::vector<SBlock> expected = {{u8R"([print data="「あ」"])", 1}, {u8R"([t k="あ"])", 1}};
    EXPECT_EQ(result.blocks, expected);
}

// Shift-JIS scripts: the bytes are written here as escapes, since this file is UTF-8.
class ScannerShiftJis : public ::testing::TestWithParam<SScanCase> {};

TEST_P(ScannerShiftJis, GivesBlocks) {
    const SScanCase& c = GetParam();
    // Only the blocks are compared here: unlike the UTF-8 cases, warnings are not checked for the
    // Shift-JIS cases.
    SResult result = parseScript(c.text, kCharCodeShiftJis, lineTagNamesOf(kTagIni));
    EXPECT_EQ(result.blocks, c.blocks) << c.title;
}

// 0x83 0x5C is a katakana letter whose trail byte is '\'; 0x81 0x5B and 0x81 0x5D have the trail bytes
// '[' and ']'; 0x81 0x40 is the full-width space; 0x82 0xA0 a hiragana letter.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, ScannerShiftJis, ::testing::Values(
    SScanCase{"trail byte 0x5C is no escape", "1\x83\x5C" "b\n", {{"[print data=\"1\x83\x5C" "b\"]", 1}}},
    SScanCase{"trail byte 0x5B opens no tag", "\x81\x5B" "x\n", {{"[print data=\"\x81\x5B" "x\"]", 1}}},
    SScanCase{"trail byte 0x5D closes no tag", "[t k=\x81\x5D j=1]", {{"[t j=\"1\" k=\"\x81\x5D\"]", 1}}},
    SScanCase{"trail byte 0x5C inside a quoted value", "[t k=\"\x83\x5C\"]", {{"[t k=\"\x83\x5C\"]", 1}}},
    SScanCase{"line tag arguments with multibyte text", "chara \x82\xA0,\x83\x5C\n",
              {{"[chara face=\"\x83\x5C\" name=\"\x82\xA0\"]", 1}}},
    SScanCase{"full-width space is not stripped", "\x81\x40" "a\n", {{"[print data=\"\x81\x40" "a\"]", 1}}},
    SScanCase{"escaped multibyte character", "\\\x83\x5C\n", {{"[print data=\"\x83\x5C\"]", 1}}},
    SScanCase{"lead byte at the end of the text", "1\x83", {{"[print data=\"1\x83\"]", 1}}},
    SScanCase{"label with multibyte name then text", "*\x82\xA0\n\x82\xA0\n", {{"[print data=\"\x82\xA0\"]", 2}}}));
// clang-format on

TEST(ScannerShiftJisLabels, MultibyteLabelName) {
    // The label name keeps both of its bytes, including the 0x5C trail byte, which is not taken as
    // an escape.
    SResult result = parseScript("*\x83\x5C\n1x\n", kCharCodeShiftJis);
    EXPECT_EQ(result.labels.count("\x83\x5C"), 1u);
}

TEST(ScannerEucJp, TrailBytesAreNotSyntax) {
    // EUC-JP trail bytes are 0xA1 and above, so only the lead-byte test matters: 0x8E is a lead byte.
    SResult result = parseScript("\x8E\x5B"
                                 "a\n",
                                 kCharCodeEucJp);
    // 0x8E takes 0x5B with it as one character, so no tag opens and the whole line is one printed
    // run.
    std::vector<SBlock> expected = {{"[print data=\"\x8E\x5B"
                                     "a\"]",
                                     1}};
    EXPECT_EQ(result.blocks, expected);
}

} // namespace
} // namespace testing_parser
} // namespace tolvane
