// The parser's whole output over long mixed scenarios, against the output recorded before its scanning
// was made faster: any change of block, parameter, line, label or warning shows here.
//
// The scenarios are seeded mixes of fragments (text, tags with quoted and bare values, macros, labels,
// line tags, comments, escapes, if/loop structures, Lua bodies, directives and damaged pieces), one in
// UTF-8 and one in Shift-JIS. The recordings hold one line per block, label and warning.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/unit/script/parser_cases.h"

namespace tolvane {
namespace testing_parser {
namespace {

// Fragments common to both character codes (ASCII only).
const char* const kAsciiFragments[] = {
    "*start\n",
    "*scene_1|Title of the scene\n",
    "\t*tabbed\n",
    "*\n",
    "1Plain text line.[l][r]\n",
    "  blanks before text\n",
    "\\  escaped blank kept\n",
    "text [r]after tag[p]\n",
    "[bg storage=\"bg/room.png\" time=500 method=crossfade]\n",
    "[chara name=sakura face=smile pos=left layer=fg.1]\n",
    "[image storage = \"a b.png\"   layer=base page = fore visible=true]\n",
    "[eval exp=\"f.a = 'x]y' + \\\"q\\\"\"]\n",
    "[ ch text=\"[nested]\" ]\n",
    "[tag flag other flag2 key=v]\n",
    "[tag key=\"multi\nline\" k2=v2\n k3=v3]\n",
    "[tag /* a comment */ key=v]\n",
    "[tag a=1 a=2 b==3 =c]\n",
    "[macro name=greet]\n[font size=30]Hello, %name|world;[resetfont][endmacro]\n",
    "[greet name=you][l]\n",
    "[if exp=\"f.x > 3\"]\n1big[l]\n[elseif exp=\"f.x == 0\"]\n1zero[l]\n[else]\n1other[l]\n[/if]\n",
    "[if exp=\"tf.a\"][if exp=\"tf.b\"]both[/if][/if]\n",
    "[loop count=3]\n1again[l]\n[/loop]\n",
    "[elseif exp=1]\n",
    "[else]\n",
    "[/if]\n",
    "[/loop]\n",
    "[lua]\nlocal s = \"[x]\" -- ; not a comment\nprint(s)\n[/lua]\n",
    "[var name=f.count value=\"$f.count + 1\"]\n",
    "[wait time=300]@\n",
    "@l\n",
    "; a line comment [r]\n",
    "1text ; then a comment\n",
    "1text // slash comment\n",
    "/* block\n comment [r] */1after\n",
    "1a/b/c is not a comment\n",
    "1escaped \\; \\[ \\] \\\\ \\@ done\n",
    "1escaped line end \\\n continues\n",
    "1tab\tinside\ttext\n",
    "1crlf line\r\n[r]\r\n",
    "\n",
    "\n\n\n",
    "chara sakura,smile\n",
    "chara sakura\n",
    "unknown a,b\n",
    "plainlinetag\n",
    "&linetag allow=1 prefix=#\n",
    "#chara x,y\n",
    "&linetag allow=0\n",
    "&linetag allow=1\n",
    "[&scpsupport mode=add char=\"!\" command=l]\n",
    "1ends with bang!\n",
    "[&scpsupport mode=addsp command=@r]\n",
    "[&scpsupport mode=init]\n",
    "[&scpsupport mode=bogus]\n",
    "[&autoinsert target=lineend command=\"[lr]\"]\n",
    "[&autoinsert target=lineend command=\"\"]\n",
    "[&autoinsert target=linehead command=\"[indent]\"]\n",
    "[&autoinsert target=linehead command=\"\"]\n",
    "[&autoinsert target=blankline command=\"[blank]\"]\n",
    "[&autoinsert target=blankline]\n",
    "[&nosuch a=1]\n",
    "[]\n",
    "[ ]\n",
    "[unclosed key=\"value\n",
    "[tag key=]\n",
    "[tag key=\"unterminated]\n",
    "1x\\",
};

// Fragments in the script's own character code.
const char* const kUtf8Fragments[] = {
    u8"「今日はいい天気ですね。散歩にでも行きましょうか」[l][r]\n",
    u8"　そう言って彼女は窓の外を見た。[p]\n",
    u8"*ラベル|見出し\n",
    u8"[chara name=\"桜\" face=笑顔]\n",
    u8"[if exp=\"f.名前 == '太郎'\"]\n\t「初めてね」[l]\n[/if]\n",
    u8"日本語；全角は区切りでない\n",
    u8"[&未知]\n",
    "\xE3\x81\n",         // a lead byte cut short by a newline
    "1bad \xE3\"x\n",     // a lead byte swallowing a quote
    "[tag k=\"\xE3\"]\n", // the same inside a value
    "[tag k=\xF0]\n",     // four-byte lead swallowing the bracket
    "1stray \x80\xBF trail bytes\n",
};

const char* const kShiftJisFragments[] = {
    "\x81\x75\x8D\xA1\x93\xFA\x82\xCD\x81\x76[l][r]\n", // a quoted line
    "\x83\x5C\x83\x74\x83\x67\n",                       // 0x5C as trail byte: not an escape
    "*\x83\x5C\x83\x89\n",                              // label with a 0x5C trail byte
    "[chara name=\"\x8D\xF7\" face=\x83\x5C]\n",
    "[tag k=\"\x83\x5B\x83\x5D\"]\n", // trail bytes 0x5B '[' and 0x5D ']'
    "\x83\x40\x83\x5D\x81\x5C[r]\n",  // 0x5D trail in text
    "[if exp=\"f.\x96\xBC == 1\"]\n\t\x81\x75\x8F\x89\x82\xDF\x82\xC4\x81\x76[l]\n[/if]\n",
    "[&\x83\x5C]\n",  // unknown directive with a Shift-JIS name
    "\x81\n",         // lead byte cut short by a newline
    "1bad \x81\"x\n", // lead byte swallowing a quote
    "[tag k=\x83]\n", // lead byte swallowing the bracket
    "\xB1\xB2\xB3 half-width kana\n",
};

const TagIni kTagIni = {{"chara", {{"0", "name"}, {"1", "face"}}}};

template <size_t A, size_t B>
std::string mixedScenario(const char* const (&ascii)[A], const char* const (&own)[B], uint32_t seed,
                          int pieces) {
    std::string text;
    uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // Every fragment once in order first, so that none depends on the draw.
    for (const char* fragment : ascii) text += fragment;
    for (const char* fragment : own) text += fragment;
    for (int i = 0; i < pieces; ++i) {
        const uint32_t pick = next() % uint32_t(A + B);
        text += pick < A ? ascii[pick] : own[pick - A];
    }
    return text;
}

std::string describe(const std::string& text, int kind) {
    const SResult result = parseScript(text, kind, lineTagNamesOf(kTagIni));
    std::ostringstream out;
    for (const SBlock& block : result.blocks) out << "block " << block.line << ' ' << block.text << '\n';
    std::vector<std::pair<std::string, int>> labels(result.labels.begin(), result.labels.end());
    std::sort(labels.begin(), labels.end());
    for (const auto& label : labels) out << "label " << label.first << ' ' << label.second << '\n';
    for (const std::string& warning : result.warnings) out << "warning " << warning << '\n';
    return out.str();
}

std::string recorded(const char* name) {
    std::ifstream file(std::string(TOLVANE_SOURCE_ROOT) + "/tests/unit/script/parser_recorded/" + name,
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first differing line, so that a failure says where instead of printing megabytes.
void expectSameLines(const std::string& expected, const std::string& actual) {
    ASSERT_FALSE(expected.empty()) << "no recording";
    std::istringstream a(expected), b(actual);
    std::string lineA, lineB;
    for (int number = 1;; ++number) {
        const bool moreA = bool(std::getline(a, lineA));
        const bool moreB = bool(std::getline(b, lineB));
        if (!moreA && !moreB) return;
        ASSERT_EQ(moreA, moreB) << "line " << number << " only in "
                                << (moreA ? "the recording" : "the parse");
        ASSERT_EQ(lineA, lineB) << "line " << number;
    }
}

TEST(ParserRecorded, Utf8ScenarioGivesTheRecordedBlocks) {
    const std::string text = mixedScenario(kAsciiFragments, kUtf8Fragments, 19, 3000);
    expectSameLines(recorded("utf8.txt"), describe(text, kCharCodeUtf8));
}

TEST(ParserRecorded, ShiftJisScenarioGivesTheRecordedBlocks) {
    const std::string text = mixedScenario(kAsciiFragments, kShiftJisFragments, 7, 3000);
    expectSameLines(recorded("sjis.txt"), describe(text, kCharCodeShiftJis));
}

} // namespace
} // namespace testing_parser
} // namespace tolvane
