// Block structures, Lua bodies, preprocessor directives, inserted text and warnings of the scenario parser.
#include "tests/unit/script/parser_cases.h"

namespace tolvane {
namespace testing_parser {
namespace {

// The jump tag's name starts with a vertical tab, as does the index parameter the parser adds, so
// each expected string has to carry that character exactly.
const std::string kGoto = "\vgoto";

std::string jump(int target) {
    return "[" + kGoto + " \vindex=\"" + std::to_string(target) + "\"]";
}

// The else and /if tags add no blocks. The if's index 3 is the elseif, the elseif's index 6 is the
// else body, and both gotos aim at 7, the text after /if.
TEST(ParserStructures, IfElseifElseLayout) {
    const std::string text = "[if exp=a]\n(1\n[elseif exp=b]\n(2\n[else]\n(3\n[/if]\n(4\n";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[if \vindex=\"3\" exp=\"a\"]", 1},
                                    {R"([print data="(1"])", 2},
                                    {jump(7), 0},
                                    {"[elseif \vindex=\"6\" exp=\"b\"]", 3},
                                    {R"([print data="(2"])", 4},
                                    {jump(7), 0},
                                    {R"([print data="(3"])", 6},
                                    {R"([print data="(4"])", 8}};
    // Numbering the blocks 0 to 7 shows every jump target: each branch body ends in a goto past
    // the whole structure, and the last branch falls through.
    EXPECT_EQ(result.blocks, expected);
    EXPECT_TRUE(result.warnings.empty());
}

// With no else, no goto is emitted, and the if's index 2 is simply the block that follows /if.
TEST(ParserStructures, IfAloneJumpsPastTheEnd) {
    SResult result = parseScript("[if exp=a][t][/if][u]", kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[if \vindex=\"2\" exp=\"a\"]", 1}, {"[t]", 1}, {"[u]", 1}};
    EXPECT_EQ(result.blocks, expected);
}

// The closing /loop turns into a goto back to block 0, which tests the loop condition again; the
// loop's own index 3 leaves the loop at [u].
TEST(ParserStructures, LoopLayout) {
    SResult result = parseScript("[loop exp=a]\n[t]\n[/loop]\n[u]", kCharCodeUtf8);
    std::vector<SBlock> expected = {
        {"[loop \vindex=\"3\" exp=\"a\"]", 1}, {"[t]", 2}, {jump(0), 0}, {"[u]", 4}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserStructures, NestedIfsCloseInnermostFirst) {
    // [0] if A, [1] if B, [2] x, [3] goto (inner end 5), [4] y (inner else), [5] z, [6] goto (outer end 8),
    // [7] w, [8] after.
    const std::string text = "[if exp=A][if exp=B][x][else][y][/if][z][else][w][/if][after]";
    SResult result = parseScript(text, kCharCodeUtf8);
    // The outer if aims at 7 ([w], its else body). The inner goto aims at 5 because the inner /if
    // comes before [z], not at the outer end.
    std::vector<SBlock> expected = {{"[if \vindex=\"7\" exp=\"A\"]", 1},
                                    {"[if \vindex=\"4\" exp=\"B\"]", 1},
                                    {"[x]", 1},
                                    {jump(5), 0},
                                    {"[y]", 1},
                                    {"[z]", 1},
                                    {jump(8), 0},
                                    {"[w]", 1},
                                    {"[after]", 1}};
    EXPECT_EQ(result.blocks, expected);
}

// Both the loop and the if end at the same place, so both indexes are 4. The loop's goto returns
// to block 1, the loop tag, not to the if.
TEST(ParserStructures, LoopInsideIf) {
    SResult result = parseScript("[if exp=A][loop][x][/loop][/if][y]", kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[if \vindex=\"4\" exp=\"A\"]", 1},
                                    {"[loop \vindex=\"4\"]", 1},
                                    {"[x]", 1},
                                    {jump(1), 0},
                                    {"[y]", 1}};
    EXPECT_EQ(result.blocks, expected);
}

// One table row: a script, the blocks it must produce, and the warnings in order, each warning
// prefixed with its line in parentheses.
struct SWarningCase {
    const char* title;
    std::string text;
    std::vector<SBlock> blocks;
    std::vector<std::string> warnings; // UTF-8 texts of a UTF-8 script
};

// Lets gtest name a failing row by its title instead of dumping the whole struct.
void PrintTo(const SWarningCase& c, std::ostream* os) {
    *os << c.title;
}

class ParserWarnings : public ::testing::TestWithParam<SWarningCase> {};

TEST_P(ParserWarnings, WarnAndSkip) {
    const SWarningCase& c = GetParam();
    // The tag settings give chara two positional keys, 0 and 1, so a chara line tag with three
    // arguments, or a line tag with no section, is reported and skipped.
    SResult result =
        parseScript(c.text, kCharCodeUtf8, lineTagNamesOf({{"chara", {{"0", "name"}, {"1", "face"}}}}));
    // Warning rows check the blocks too, so a skipped tag must leave the blocks around it
    // unchanged.
    EXPECT_EQ(result.blocks, c.blocks) << c.title;
    EXPECT_EQ(result.warnings, c.warnings) << c.title;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ParserWarnings, ::testing::Values(
    SWarningCase{"elseif without if", "[a]\n[elseif exp=1]\n[b]", {{"[a]", 1}, {"[b]", 3}},
                 {u8"(2): elseif に対応する if が見つかりません。"}},
    SWarningCase{"elseif after else", "[if][else]\n[elseif][/if]",
                 {{"[if \vindex=\"2\"]", 1}, {jump(2), 0}},
                 {u8"(2): else の次に elseif がきています。"}},
    SWarningCase{"else without if", "[a][else][b]", {{"[a]", 1}, {"[b]", 1}},
                 {u8"(1): else に対応する if が見つかりません。"}},
    SWarningCase{"second else", "[if][x][else][y]\n\n[else][z][/if]",
                 {{"[if \vindex=\"3\"]", 1}, {"[x]", 1}, {jump(5), 0}, {"[y]", 1}, {"[z]", 3}},
                 {u8"(3): else の次に else がきています。"}},
    SWarningCase{"/if without if", "[a][/if][b]", {{"[a]", 1}, {"[b]", 1}},
                 {u8"(1): /if に対応する if が見つかりません。"}},
    SWarningCase{"/loop without loop", "[a]\n[/loop]", {{"[a]", 1}},
                 {u8"(2): /loop に対応する loop が見つかりません。"}},
    SWarningCase{"unknown directive", "[&nothing x=1]", {}, {u8"(1): 未知のプリプロセッサ &nothing が見つかりました。無視されます。"}},
    SWarningCase{"scpsupport with a bad mode", "[&scpsupport mode=zap]", {}, {u8"(1): &scpsupport modeパラメータが不正です。"}},
    SWarningCase{"scpsupport without mode", "[&scpsupport char=x]", {}, {u8"(1): &scpsupport modeパラメータが不正です。"}},
    SWarningCase{"line tag arguments beyond tag.ini", "chara a,b,c\n(x\n", {{R"([print data="(x"])", 2}},
                 {u8"(1): スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、無視されます。"}},
    SWarningCase{"line tag with arguments and no section", "other a\n", {},
                 {u8"(1): スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足しているため、無視されます。"}},
    // Left open, an if or loop used to jump to block 0 and restart the file for ever; now it aims at
    // the end of the file and the author is told where it began.
    SWarningCase{"if left open", "[a]\n[if exp=x]\n[b]", {{"[a]", 1}, {"[if \vindex=\"3\" exp=\"x\"]", 2}, {"[b]", 3}},
                 {u8"(2): if に対応する /if が見つかりません。"}},
    SWarningCase{"if left open after elseif and else", "[if][x][elseif][y][else][z]",
                 {{"[if \vindex=\"3\"]", 1}, {"[x]", 1}, {jump(7), 0}, {"[elseif \vindex=\"6\"]", 1}, {"[y]", 1},
                  {jump(7), 0}, {"[z]", 1}},
                 {u8"(1): if に対応する /if が見つかりません。"}},
    SWarningCase{"loop left open inside an if left open", "[loop]\n[if]\n[x]",
                 {{"[loop \vindex=\"3\"]", 1}, {"[if \vindex=\"3\"]", 2}, {"[x]", 3}},
                 {u8"(1): loop に対応する /loop が見つかりません。", u8"(2): if に対応する /if が見つかりません。"}}));
// clang-format on

TEST(ParserWarningsShiftJis, MessagesAreShiftJis) {
    // Warnings come out in the script's own encoding, so the expected text is written as raw
    // bytes. The literal is split wherever a hex escape would otherwise take the letter after it
    // as another hex digit.
    SResult result = parseScript("[/if]", kCharCodeShiftJis);
    // ASSERT stops the test here so that warnings[0] is never read from an empty vector.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0],
              "(1): /if \x82\xC9\x91\xCE\x89\x9E\x82\xB7\x82\xE9 if \x82\xAA\x8C\xA9\x82\xC2\x82\xA9"
              "\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
              "B");
    // The directive's own name stays in the script's bytes between the two halves of the message.
    result = parseScript("[&\x83\x5C]", kCharCodeShiftJis);
    ASSERT_EQ(result.warnings.size(), 1u);
    // The split before "b" is needed for the same reason: b is a hex digit and would join the
    // escape in front of it.
    EXPECT_EQ(result.warnings[0],
              "(1): \x96\xA2\x92m\x82\xCC\x83v\x83\x8A\x83v\x83\x8D\x83Z\x83"
              "b\x83T &\x83\x5C \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81"
              "B\x96\xB3\x8E\x8B\x82\xB3\x82\xEA\x82\xDC\x82\xB7\x81"
              "B");
}

// With no tag settings passed, a bare word such as wait still becomes a tag. A line tag with
// arguments gets a different warning from the one used when a section is missing.
TEST(ParserLineTags, ArgumentsWithoutTagIniAreIgnored) {
    SResult result = parseScript("wait\nchara a,b\n(x\n", kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[wait]", 1}, {R"([print data="(x"])", 3}};
    EXPECT_EQ(result.blocks, expected);
    std::vector<std::string> warnings = {
        u8"(2): "
        u8"スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。"};
    EXPECT_EQ(result.warnings, warnings);
}

TEST(ParserLua, BodyIsKeptRaw) {
    const std::string text = "[lua]\nlocal s = \"[/lua\" -- ; // \\n\n[/lua]\n[t]";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[lua script=\"\nlocal s = \"[/lua\" -- ; // \\n\n\"]", 3}, {"[t]", 4}};
    EXPECT_EQ(result.blocks, expected);
}

// Without /lua, everything after the tag is swallowed, [t] included, and no script parameter is
// set. The line reported is 4, the end of the text after its trailing newline.
TEST(ParserLua, UnclosedBodyConsumesTheRest) {
    SResult result = parseScript("[lua name=x]\nprint(1)\n[t]\n", kCharCodeUtf8);
    std::vector<SBlock> expected = {{R"([lua name="x"])", 4}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserLua, ShiftJisBodyStepsOverCharacters) {
    // 0x81 0x5B is one character: its trail byte must not start the closing tag.
    SResult result = parseScript("[lua]\x81[/lua]x[/lua]", kCharCodeShiftJis);
    // Stepping over the two-byte character leaves the first [/lua] inside the body, so the body
    // ends at the second one.
    std::vector<SBlock> expected = {{"[lua script=\"\x81[/lua]x\"]", 1}};
    EXPECT_EQ(result.blocks, expected);
}

// Once the prefix is # only prefixed lines are tags, so wait is printed as text. The chara
// arguments fill name and face by position, and the tag prints them in key order.
TEST(ParserDirectives, LineTagPrefix) {
    const std::string text = "[&linetag allow=1 prefix=#]\nwait\n#chara a,b\n#stop\n*l\n(z\n";
    SResult result =
        parseScript(text, kCharCodeUtf8, lineTagNamesOf({{"chara", {{"0", "name"}, {"1", "face"}}}}));
    std::vector<SBlock> expected = {{R"([print data="wait"])", 2},
                                    {R"([chara face="b" name="a"])", 3},
                                    {"[stop]", 4},
                                    {R"([print data="(z"])", 6}};
    EXPECT_EQ(result.blocks, expected);
    // Label l takes the index of the next block, [print data="(z"], which is block 3 after wait,
    // chara and stop.
    EXPECT_EQ(result.labels["l"], 3);
}

TEST(ParserDirectives, LineTagOffAndBackOn) {
    // Between allow=0 and allow=1, a bare word is printed as text; afterwards it runs as a tag
    // again.
    SResult result = parseScript("[&linetag allow=0]\nwait\n[&linetag allow=1]\nstop\n", kCharCodeUtf8);
    std::vector<SBlock> expected = {{R"([print data="wait"])", 2}, {"[stop]", 4}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserDirectives, DirectiveAsLineTag) {
    // Without arguments it runs as the bracketed form; with arguments it needs a tag.ini section.
    SResult result = parseScript("&autoinsert lineend\n&linetag\nwait\n", kCharCodeUtf8, lineTagNamesOf({}));
    std::vector<SBlock> expected = {{R"([print data="wait"])", 3}};
    EXPECT_EQ(result.blocks, expected);
    ASSERT_EQ(result.warnings.size(), 1u);
    // Only the line prefix is checked, not the warning's wording.
    EXPECT_EQ(result.warnings[0].substr(0, 5), "(1): ");
}

TEST(ParserDirectives, ScpSupportInsertsAtLineEnds) {
    const std::string text = "[&scpsupport mode=add char=\"。\" command=l]\n"
                             "[&scpsupport mode=addsp command=@x]\n"
                             "[&scpsupport mode=add command=r]\n"
                             u8"「あ。\n"
                             u8"「い\n"
                             "[&scpsupport mode=init]\n"
                             u8"「う。\n";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {{u8R"([print data="「あ。"])", 4},
                                    {"[l]", 4},
                                    {u8R"([print data="「い"])", 5},
                                    {"[@]", 5},
                                    {"[r]", 5},
                                    {u8R"([print data="「う。"])", 7}};
    // Inserted blocks carry the line number of the text line they follow.
    EXPECT_EQ(result.blocks, expected);
    EXPECT_TRUE(result.warnings.empty());
}

TEST(ParserDirectives, ScpSupportWithoutParametersClears) {
    // The parameterless directive drops the add set just before it, so (a gets no [r].
    SResult result = parseScript("[&scpsupport mode=add command=r][&scpsupport]\n(a\n", kCharCodeUtf8);
    std::vector<SBlock> expected = {{R"([print data="(a"])", 2}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserDirectives, AutoInsertTargets) {
    const std::string text = "[&autoinsert target=linehead command=\"[h]\"]"
                             "[&autoinsert target=lineend command=\"[e]\"]"
                             "[&autoinsert target=blankline command=\"[b]@\"]\n"
                             "(a[t]b\n"
                             "\n"
                             "[&autoinsert target=linehead]\n"
                             "(c\n";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {{"[h]", 2}, {R"([print data="(a"])", 2},
                                    {"[t]", 2}, {R"([print data="b"])", 2},
                                    {"[e]", 2}, {"[b]", 3},
                                    {"[@]", 3}, {R"([print data="(c"])", 5},
                                    {"[e]", 5}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserDirectives, InsertedTextDoesNotNest) {
    // The line-head text is itself a text run, whose own line head and line end insert nothing.
    const std::string text = "[&autoinsert target=linehead command=\"(h\"]"
                             "[&autoinsert target=lineend command=\"[e]\"]\n"
                             "  (a\n";
    // The inserted (h is a text run of its own and is not wrapped again. The leading spaces before
    // (a do not reach the printed data.
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {{R"([print data="(h"])", 2}, {R"([print data="(a"])", 2}, {"[e]", 2}};
    EXPECT_EQ(result.blocks, expected);
}

TEST(ParserDirectives, InsertedTextMayReplaceItself) {
    // The inserted text changes the member it was copied from while it is being scanned.
    const std::string text =
        "[&autoinsert target=lineend command=\"[&autoinsert target=lineend command=x][f]\"]\n"
        "(a\n(b\n";
    SResult result = parseScript(text, kCharCodeUtf8);
    std::vector<SBlock> expected = {
        {R"([print data="(a"])", 2}, {"[f]", 2}, {R"([print data="(b"])", 3}, {"[x]", 3}};
    EXPECT_EQ(result.blocks, expected);
}

} // namespace
} // namespace testing_parser
} // namespace tolvane
