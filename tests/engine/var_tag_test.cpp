// The var tag run from scenarios over the fake platform: the plain form, every mode with its results and
// errors, the three character codes, dates in a fixed time zone, file queries, and hostile parameters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/char_code.h"
#include "core/charset.h"
#include "core/dynamic_variables.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "platform/system_font_config.h"
#include "script/tolvane_variables.h"
#include "script/var_tag.h"
#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

namespace tolvane {
namespace {

// The log texts the substr mode writes on failure. The first goes with a negative position or
// length (the position=-1 case). The second goes with a position plus length beyond the source,
// which also covers the cases where that sum, or the position alone, would not fit in 32 bits.
const char* const kSubstrNegative = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
const char* const kSubstrTooLong =
    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";

// Local time in a zone without daylight saving, so that dates do not depend on the machine.
class CTimeZoneScope {
public:
    // Keeps the caller's TZ, then overwrites it (the 1 in setenv) and calls tzset, so that
    // localtime picks up the new rule at once. In a POSIX rule such as "JST-9", the negative
    // offset means nine hours east of UTC.
    explicit CTimeZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (old) previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back the caller's TZ, or unsets it if there was none, and calls tzset again so that
    // later tests see the machine's zone and not the test's.
    ~CTimeZoneScope() {
        if (hadZone)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Records whether TZ was set at all, because an empty previous cannot tell an unset variable
    // from one set to an empty text.
    bool hadZone = false;
    std::string previous;
};

// Runs the lines as main.iet up to a stop.
void run(CEngineHarness& h, const std::string& lines) {
    // The appended [stop] halts the script after the given lines, so one frame runs them all. Boot
    // returns false on success here. A failed ASSERT only returns from run, and the caller's
    // checks then fail on their own.
    h.writeFile("main.iet", lines + "\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
}

// Asks the engine's store directly, so a test can tell a missing variable from one holding an
// empty text, as with the file_crc result "a" below.
bool exists(CEngineHarness& h, const std::string& name) {
    return h.engine().getVariables().find(name) != nullptr;
}

// One row of the mode table. Every name in expected must exist with that text. No name in absent
// may exist. When error is set, exactly one log line must hold it. When it is null, no log line
// may mention a parameter.
struct SCase {
    const char* title;
    std::string script;
    std::map<std::string, std::string> expected; // variable -> value as text
    std::vector<std::string> absent;
    const char* error = nullptr; // a log line must hold it
};

// Each row runs in its own harness under UTF-8, so that the byte counts in the rows hold: "aあ" is
// 1 + 3 = 4 bytes but 2 characters.
TEST(VarTag, ModesGiveTheirResults) {
    // Some rows need a trace. "array" resets only list.size to 0, so list.0 keeps "old". A second
    // explode of one element leaves x.2 from the first explode. For substr, 2147483647 +
    // 2147483647 must be caught as too long instead of wrapping. A position of twenty digits is
    // read as the saturated maximum, so it too is too long. The hmac row with the 4-byte key
    // "Jefe" yields an empty result, while the 20-byte key "key-of-twenty-bytes!" is accepted.
    const std::vector<SCase> cases = {
        {"plain form stores a text", "[var name=a data=1]", {{"a", "1"}}, {}},
        {"plain form ignores system", "[var name=a data=x system=os]", {{"a", "x"}}, {}},
        {"array writes only the count",
         "[var name=list.0 data=old][var name=list.size data=5][var system=array name=list]",
         {{"list.size", "0"}, {"list.0", "old"}},
         {}},
        {"explode keeps empty elements",
         "[var system=explode name=x source=\"a,b,,c\"]",
         {{"x.size", "4"}, {"x.0", "a"}, {"x.1", "b"}, {"x.2", ""}, {"x.3", "c"}},
         {"x.4"}},
        {"explode with an escaped delimiter",
         "[var system=explode name=x source=\"a|;b;c\" delimiter=\";\" escape=\"|\"]",
         {{"x.size", "2"}, {"x.0", "a;b"}, {"x.1", "c"}},
         {}},
        {"explode leaves the tail of a longer array",
         "[var system=explode name=x source=a,b,c][var system=explode name=x source=d]",
         {{"x.size", "1"}, {"x.0", "d"}, {"x.2", "c"}},
         {}},
        {"explode without source does nothing", "[var system=explode name=x]", {}, {"x.size"}},
        {"implode joins with the delimiter",
         "[var system=explode name=x source=a,b,c][var system=implode name=y source=x delimiter=\"-\"]",
         {{"y", "a-b-c"}},
         {}},
        {"implode of an empty array",
         "[var system=array name=x][var system=implode name=y source=x]",
         {{"y", ""}},
         {}},
        {"implode of a hostile count ends",
         "[var name=x.size data=2147483647][var name=x.0 data=a][var system=implode name=y source=x "
         "delimiter=\"\"]",
         {{"y", "a"}},
         {}},
        {"find gives the byte position",
         "[var system=find name=f source=abcabc string=ca]",
         {{"f", "2"}},
         {}},
        {"find of a missing text", "[var system=find name=f source=abc string=z]", {{"f", "-1"}}, {}},
        {"substr in bytes",
         "[var system=substr name=s source=abcdef position=1 length=3]",
         {{"s", "bcd"}},
         {}},
        {"substr at the end is empty",
         "[var system=substr name=s source=abc position=3 length=0]",
         {{"s", ""}},
         {}},
        {"substr past the end",
         "[var system=substr name=s source=abc position=1 length=5]",
         {},
         {"s"},
         kSubstrTooLong},
        {"substr negative",
         "[var system=substr name=s source=abc position=-1 length=1]",
         {},
         {"s"},
         kSubstrNegative},
        {"substr sum does not wrap",
         "[var system=substr name=s source=abc position=2147483647 length=2147483647]",
         {},
         {"s"},
         kSubstrTooLong},
        {"substr position past 32 bits saturates",
         "[var system=substr name=s source=abc position=99999999999999999999 length=1]",
         {},
         {"s"},
         kSubstrTooLong},
        {"substr unknown mode writes nothing",
         "[var system=substr name=s source=abc position=0 length=1 mode=2]",
         {},
         {"s"}},
        {"length in bytes and characters",
         "[var system=length name=b source=aあ][var system=length name=c source=aあ mode=1]"
         "[var system=length name=d source=aあ mode=7]",
         {{"b", "4"}, {"c", "2"}},
         {"d"}},
        {"character references",
         "[var system=character_reference_to_utf8 name=r source=\"&#65;&#x3042;&#X1F600;!\"]",
         {{"r", "Aあ\xF0\x9F\x98\x80!"}},
         {}},
        {"character references never give NUL or surrogates",
         "[var system=character_reference_to_utf8 name=r "
         "source=\"a&#0;b&#xD800;c&#99999999999;d&#x110000;&#65\"]",
         {{"r", "a\xEF\xBF\xBD"
                "b\xEF\xBF\xBD"
                "c\xEF\xBF\xBD"
                "d\xEF\xBF\xBD"
                "A"}},
         {}},
        {"url coding",
         "[var system=url_encode name=u source=\"a b&あ\"][var system=url_decode name=d "
         "source=\"%E3%81%82+x\"]",
         {{"u", "a%20b%26%E3%81%82"}, {"d", "あ x"}},
         {}},
        {"base64",
         "[var system=base64_encode name=b source=foobar][var system=base64_encode name=e source=fo]",
         {{"b", "Zm9vYmFy"}, {"e", "Zm8="}},
         {}},
        {"hmac-sha1 known vector",
         "[var system=hmac_sha1_base64 name=h key=key-of-twenty-bytes! "
         "message=\"The quick brown fox jumps over the lazy dog\"]",
         {{"h", "IAi1vf5nIUOCJOfyZppa/vhC88k="}},
         {}},
        {"hmac-sha1 refuses a key too short to be a secret",
         "[var system=hmac_sha1_base64 name=h key=Jefe message=\"what do ya want for nothing?\"]",
         {{"h", ""}},
         {}},
        {"convert to Shift-JIS",
         "[var system=convert_encoding name=c source=あ from=utf8 to=sjis]",
         {{"c", "\x82\xA0"}},
         {}},
        {"convert detects the source",
         "[var system=convert_encoding name=c source=あ to=euc]",
         {{"c", "\xA4\xA2"}},
         {}},
        {"to_sjis", "[var system=to_sjis name=c source=あい]", {{"c", "\x82\xA0\x82\xA2"}}, {}},
        {"convert without to",
         "[var system=convert_encoding name=c source=x]",
         {},
         {"c"},
         "変換先文字コード(to)の指定がありません。"},
        {"convert without source",
         "[var system=convert_encoding name=c to=sjis]",
         {},
         {"c"},
         "変換元(source)の指定がありません。"},
        {"convert to an unknown code",
         "[var system=convert_encoding name=c source=x to=latin1]",
         {},
         {"c"},
         "変換先文字コード(to)の指定が不正です。"},
        {"os and is_emote",
         "[var system=os name=o][var system=is_emote name=e]",
         {{"o", "windows"}, {"e", "1"}},
         {}},
        {"unknown mode does nothing", "[var system=nothing name=n]", {}, {"n"}},
        {"screen size",
         "[var system=screen_width name=w][var system=screen_height name=h]",
         {{"w", "800"}, {"h", "600"}},
         {}},
        {"message layer queries of an empty text subsystem",
         "[var system=get_message_layer_width name=a][var system=get_message_layer_height name=b]"
         "[var system=get_message_layer_line_width name=c][var system=get_message_layer_indent_nest name=d]"
         "[var system=get_backlog_size name=e][var system=get_message_tags name=f id=message0]"
         "[var system=get_backlog_tags name=g page=0]",
         {{"a", "0"}, {"b", "0"}, {"c", "0"}, {"d", "0"}, {"e", "0"}},
         {"f.size", "g.size"}},
        {"layer queries of an empty stage",
         "[var system=get_layer_info name=l][var system=get_layer_info name=m id=bg]",
         {{"l.size", "0"}},
         {"m.id", "m.size"}},
        {"sound queries with no sound playing",
         "[var system=get_sound_info name=s][var system=get_sound_info name=t id=voice]",
         {{"s.playing", "0"}, {"s.gain", "-1"}, {"s.pan", "0"}, {"s.size", "0"}, {"t.playing", "0"}},
         {"t.gain"}},
    };
    CCharCodeScope utf8(kCharCodeUtf8);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        // These set the process-wide settings that the "screen size" row reads as 800 x 600 when
        // no stage is present. They are set again before each fresh harness.
        CDynamicVariables::getInstance()->setInt("ini.Width", 800);
        CDynamicVariables::getInstance()->setInt("ini.Height", 600);
        // A new harness per row keeps variables of one row from satisfying or spoiling another
        // row's expected and absent checks.
        CEngineHarness h;
        run(h, c.script);
        // Existence is checked before the value, so an expected empty text such as x.2 of "a,b,,c"
        // cannot pass for a variable that was never written.
        for (const auto& e : c.expected) {
            EXPECT_TRUE(exists(h, e.first)) << e.first;
            EXPECT_EQ(h.var(e.first), e.second) << e.first;
        }
        for (const auto& name : c.absent) EXPECT_FALSE(exists(h, name)) << name;
        // Exactly one line is required, so the error is reported once per failing tag and not once
        // per check inside it.
        if (c.error)
            EXPECT_EQ(h.logLinesWith(c.error).size(), 1u) << h.logText();
        else
            EXPECT_TRUE(h.logLinesWith("パラメータ").empty()) << h.logText();
    }
}

TEST(VarTag, PlainFormStoresATextThatReadsAsANumber) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    run(h, "[var name=a data=1]");
    // The value is stored as a string variant, yet it converts to the integer 1 on request.
    CVariant* value = h.engine().getVariables().find("a");
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->isString());
    EXPECT_EQ(value->getInt(), 1);
}

TEST(VarTag, DeleteRemovesTheNameOrItsChildren) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    // t.b is deleted while t.b exists, so only that exact name goes. u has no variable of its own,
    // so the delete falls back to removing every name under the "u." prefix.
    run(h, "[var name=t.a data=1][var name=t.b data=2][var name=t.b.c data=3][var name=t.bc data=4]"
           "[var name=u.x data=5][var name=u.x.y data=6]"
           "[var system=delete name=t.b][var system=delete name=u]");
    EXPECT_TRUE(exists(h, "t.a"));
    EXPECT_FALSE(exists(h, "t.b")); // the exact name goes, its children stay
    EXPECT_TRUE(exists(h, "t.b.c"));
    // t.bc shares the text prefix "t.b" but not the dot, so it is no child of t.b and survives.
    EXPECT_TRUE(exists(h, "t.bc"));
    EXPECT_FALSE(exists(h, "u.x")); // no variable "u": every "u." child goes
    EXPECT_FALSE(exists(h, "u.x.y"));
}

TEST(VarTag, DeleteWithoutANameKeepsOnlySystemVariables) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    // A delete without a name clears the store except names under "s.": g.x and plain both go.
    run(h, "[var name=s.keep data=1][var name=g.x data=2][var name=plain data=3][var system=delete]");
    EXPECT_TRUE(exists(h, "s.keep"));
    EXPECT_FALSE(exists(h, "g.x"));
    EXPECT_FALSE(exists(h, "plain"));
}

TEST(VarTag, WriteLocalAndExistenceInsideAndOutsideCalls) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    // Each var_exist in the sub-scenario reads a different store. The one with local=1 looks only
    // in the call frame. The one without it sees the global glob. r is written with writelocal and
    // so lands in the frame.
    h.writeFile("sub.iet", "*entry\n[var name=loc data=in writelocal=1]\n"
                           "[var system=var_exist name=inLocal target=loc local=1]\n"
                           "[var system=var_exist name=outLocal target=glob local=1]\n"
                           "[var system=var_exist name=seen target=glob]\n"
                           "[var system=var_exist name=r target=loc writelocal=1]\n"
                           "[return]\n");
    run(h, "[var name=glob data=1 writelocal=1][call file=sub.iet label=entry]"
           "[var system=var_exist name=after target=loc][var system=var_exist name=noFrame target=glob "
           "local=1]");
    // Outside any call writelocal writes into the global store.
    EXPECT_EQ(h.var("glob"), "1");
    // Inside the call the local result went into the frame, gone with it.
    EXPECT_EQ(h.var("inLocal"), "1");
    // glob exists only globally, so a frame-only lookup inside the call gives 0.
    EXPECT_EQ(h.var("outLocal"), "0");
    EXPECT_EQ(h.var("seen"), "1");
    // r was written with writelocal inside the call, so it lived in the frame and went with the
    // return.
    EXPECT_FALSE(exists(h, "r"));
    EXPECT_FALSE(exists(h, "loc"));
    EXPECT_EQ(h.var("after"), "0");
    // local=1 with no call frame finds nothing, even for a global that does exist.
    EXPECT_EQ(h.var("noFrame"), "0");
}

TEST(VarTag, RandomStaysInItsRange) {
    CCharCodeScope utf8(kCharCodeUtf8);
    std::string lines;
    // There are 200 rounds of three draws: d is a die from 1 to 6, w asks for 0 to 100000, and r
    // has no bounds at all.
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        lines += "[var system=random name=d." + n + " min=1 max=6][var system=random name=w." + n +
                 " min=0 max=100000][var system=random name=r." + n + "]";
    }
    lines += "[var system=random name=one min=5 max=5][var system=random name=empty min=5 max=4]"
             "[var system=random name=wide min=-2147483648 max=2147483647]";
    CEngineHarness h;
    run(h, lines);
    bool sawOne = false, sawSix = false;
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        const int d = h.intVar("d." + n), w = h.intVar("w." + n), r = h.intVar("r." + n);
        EXPECT_TRUE(d >= 1 && d <= 6) << d;
        // w asked for up to 100000 but must stay within 65535. Like the unbounded r, a draw adds
        // at most 65535 to the low end, as randomInRange(65535, ...) shows at the end of the file.
        EXPECT_TRUE(w >= 0 && w <= 65535) << w;
        EXPECT_TRUE(r >= 0 && r <= 65535) << r;
        sawOne |= d == 1;
        sawSix |= d == 6;
    }
    // Across 200 rolls, the chance of never seeing a 1 is (5/6)^200, about 1.6e-16, so this check
    // does not fail by chance.
    EXPECT_TRUE(sawOne && sawSix);
    EXPECT_EQ(h.intVar("one"), 5);
    // For min=5 and max=4, the span max - min + 1 is 0.
    EXPECT_EQ(h.intVar("empty"), 5); // the zero divisor gives the low end
    // Over the full int range, the result still stays within 65535 of the low end. The LL suffix
    // keeps the bound in long long, where -2147483648 + 65535 is computed without int overflow.
    EXPECT_LE(h.intVar("wide"), -2147483648LL + 65535);
}

TEST(VarTag, LengthAndSubstringInEachCharacterCode) {
    struct SCode {
        int kind;
        std::string twoByte; // one character of two bytes in that code
    };
    const SCode codes[] = {
        {kCharCodeShiftJis, "\x82\xA0"}, // あ
        {kCharCodeEucJp, "\xA4\xA2"},
        {kCharCodeUtf8, "\xC3\xA9"}, // é
    };
    for (const SCode& code : codes) {
        SCOPED_TRACE(code.kind);
        // The code is set before the harness is built, so the engine reads the scenario in that
        // code.
        CCharCodeScope scope(code.kind);
        CEngineHarness h;
        // "a", one two-byte character and "b" make 4 bytes and 3 characters in every code. Substr
        // by characters from 1 for 2 gives the wide character plus "b". Substr by bytes from 1 for
        // 2 gives just the two bytes of the wide character.
        const std::string text = "a" + code.twoByte + "b";
        run(h, "[var system=length name=bytes source=\"" + text + "\"]" +
                   "[var system=length name=chars source=\"" + text + "\" mode=1]" +
                   "[var system=substr name=s source=\"" + text + "\" position=1 length=2 mode=1]" +
                   "[var system=substr name=b source=\"" + text + "\" position=1 length=2]" +
                   "[var system=explode name=x source=\"" + code.twoByte + ",z\"]");
        EXPECT_EQ(h.intVar("bytes"), 4);
        EXPECT_EQ(h.intVar("chars"), 3);
        EXPECT_EQ(h.var("s"), code.twoByte + "b");
        EXPECT_EQ(h.var("b"), code.twoByte);
        // Explode must cut at the comma without splitting or merging the two-byte character.
        EXPECT_EQ(h.var("x.0"), code.twoByte);
        EXPECT_EQ(h.var("x.1"), "z");
    }
}

TEST(VarTag, SubstrByCharactersStillChecksTheByteLength) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    // Three characters in nine bytes: position 2 length 2 is past the characters but inside the bytes.
    run(h, "[var system=substr name=s source=あいう position=2 length=2 mode=1]"
           "[var system=substr name=t source=あいう position=5 length=5 mode=1]");
    // Position 2 plus length 2 makes 4, which is within the 9 bytes, so no error is raised. Only
    // one character remains from index 2, so s is that character alone.
    EXPECT_EQ(h.var("s"), "う");
    // Position 5 plus length 5 makes 10, which is past the 9 bytes, so t is never written and the
    // too-long error is logged once.
    EXPECT_FALSE(exists(h, "t"));
    EXPECT_EQ(h.logLinesWith(kSubstrTooLong).size(), 1u);
}

TEST(VarTag, DateSplitsInTheLocalTimeZone) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CTimeZoneScope zone("JST-9");
    CEngineHarness h;
    run(h, "[var system=date name=d unixtime=1712620800][var system=date name=e unixtime=0]"
           "[var system=date name=now][var system=unixtime name=t]");
    // 2024-04-09 00:00:00 UTC is 09:00 in the zone nine hours east.
    EXPECT_EQ(h.intVar("d.year"), 2024);
    EXPECT_EQ(h.intVar("d.month"), 4);
    EXPECT_EQ(h.intVar("d.day"), 9);
    EXPECT_EQ(h.intVar("d.hour"), 9);
    EXPECT_EQ(h.intVar("d.minute"), 0);
    EXPECT_EQ(h.intVar("d.second"), 0);
    // Unixtime 0 is 1970-01-01 00:00 UTC, which is 09:00 in the zone.
    EXPECT_EQ(h.intVar("e.year"), 1970);
    EXPECT_EQ(h.intVar("e.hour"), 9);
    EXPECT_GE(h.intVar("now.year"), 2024);
    // The unixtime mode must read the real wall clock, not the harness's manual clock, within 5
    // seconds of the test machine.
    EXPECT_LE(std::llabs((long long)h.intVar("t") - (long long)std::time(nullptr)), 5);
}

TEST(VarTag, ExeParametersComeFromTheCommandLineMap) {
    CCharCodeScope utf8(kCharCodeUtf8);
    // These arguments go into the process-wide settings before the harness is built, so the engine
    // reads them at run time.
    CDynamicVariables::getInstance()->setStringMap("ApplicationArguments", {{"debug", "1"}, {"lang", "ja"}});
    CEngineHarness h;
    run(h, "[var system=get_exe_parameter name=arg]");
    EXPECT_EQ(h.var("arg.debug"), "1");
    EXPECT_EQ(h.var("arg.lang"), "ja");
    // A map of arguments becomes named children only, with no size element as an array would have.
    EXPECT_FALSE(exists(h, "arg.size"));
}

TEST(VarTag, FullscreenAndMinimizeAskTheWindow) {
    CCharCodeScope utf8(kCharCodeUtf8);
    for (const bool fullscreen : {false, true}) {
        CEngineHarness h;
        h.window->fullscreen = fullscreen;
        // minimized is always the opposite of fullscreen, so each result can come only from its
        // own window flag.
        h.window->minimized = !fullscreen;
        run(h, "[var system=fullscreen name=f][var system=minimize name=m]");
        EXPECT_EQ(h.intVar("f"), fullscreen ? 1 : 0);
        EXPECT_EQ(h.intVar("m"), fullscreen ? 0 : 1);
    }
}

TEST(VarTag, SoundInfoReportsTheMusicChannelsPan) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    h.writeFile("main.iet", "[var system=get_sound_info name=s]\n[stop]\n");
    // Boot runs without a frame, so the tag has not yet run when the fake channel is set below.
    ASSERT_FALSE(h.boot());
    // Boot made the music manager second to last; the music channel id is 0 after boot.
    ASSERT_GE(h.soundManagers.size(), 2u);
    CFakeSoundManager::SChannel channel;
    channel.playState = 2;
    channel.gains[0] = 700;
    channel.pan = -250;
    // The frame that follows runs the tag against this state: play state 2, gain 700 from
    // gains[0], and pan -250.
    h.soundManagers[h.soundManagers.size() - 2]->channels[0] = channel;
    h.frame();
    EXPECT_EQ(h.intVar("s.playing"), 2);
    EXPECT_EQ(h.intVar("s.gain"), 700);
    EXPECT_EQ(h.intVar("s.pan"), -250);
}

// The layer and screen modes over a real stage of 64 x 48 game pixels.
class VarTagStageTest : public CStageFixture {
protected:
    // As a member, the scope takes effect after the CStageFixture base is built, and it is undone
    // before the base is torn down.
    CCharCodeScope utf8{kCharCodeUtf8};

    // Runs one var tag at once, as the dispatcher would.
    void var(const CScriptBlock::Parameters& parameters) {
        // The tag is dispatched live, straight into the engine, without a script file or a frame.
        CScriptBlock block("var");
        block.parameters = parameters;
        harness.engine().dispatchTag(block, CTolvane::EDispatch::kLive);
    }
    // Checks the fixture's harness store, in the same way as the free exists helper.
    bool exists(const std::string& name) { return harness.engine().getVariables().find(name) != nullptr; }
};

TEST_F(VarTagStageTest, ScreenSizeComesFromTheStageNotTheSettings) {
    CDynamicVariables::getInstance()->setInt("ini.Width", 800);
    CDynamicVariables::getInstance()->setInt("ini.Height", 600);
    // The ini settings of 800 x 600 are set, yet the stage's 64 x 48 must win.
    run(harness, "[var system=screen_width name=w][var system=screen_height name=h]");
    EXPECT_EQ(harness.intVar("w"), 64);
    EXPECT_EQ(harness.intVar("h"), 48);
}

TEST_F(VarTagStageTest, LayerListingFollowsTheTreeInNameOrder) {
    // The layers are made in the order g.10, bg, g.9, a. The listing puts them in name order, with
    // "g" appearing as the parent of g.9 and g.10.
    run(harness, "[lyc id=g.10 width=8 height=6 color=FF0000]\n[lyc id=bg width=64 height=48 color=0000FF]\n"
                 "[lyc id=g.9 width=16 height=4 color=00FF00]\n[lyc id=a width=2 height=2 color=FFFFFF]\n"
                 "[var system=get_layer_info name=l]\n[var system=get_layer_info name=m style=map]");
    // g.9 comes before g.10, so the last part of the name is compared as a number, not as text,
    // where "10" would sort first.
    const std::vector<std::string> order = {"a", "bg", "g", "g.9", "g.10"};
    // The plain style lists by index (l.0, l.1 and so on), while style=map keys each entry by its
    // id (m.g.9 and so on). Both count all 5 layers.
    EXPECT_EQ(harness.intVar("l.size"), 5);
    EXPECT_EQ(harness.intVar("m.size"), 5);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(harness.var("l." + std::to_string(i) + ".id"), order[i]);
        EXPECT_EQ(harness.var("m." + order[i] + ".id"), order[i]);
    }
    EXPECT_EQ(harness.intVar("l.1.width"), 64);
    EXPECT_EQ(harness.intVar("l.3.width"), 16);
    EXPECT_EQ(harness.intVar("l.4.height"), 6);
    EXPECT_EQ(harness.intVar("l.4.anchorx"), 4);
    EXPECT_EQ(harness.intVar("m.g.9.height"), 4);
    EXPECT_EQ(harness.intVar("m.a.alpha"), 255);
    EXPECT_EQ(harness.intVar("m.a.visible"), 1);
}

TEST_F(VarTagStageTest, OneLayerIsReadFromItsEditPage) {
    run(harness, "[lyc id=g.9 width=16 height=4 color=00FF00]\n[flip]");
    auto layer = stage->getRootLayer()->findLayer("g.9");
    ASSERT_TRUE(layer);
    // Only the back page moves. The query must report this edit page and not the shown front page.
    layer->getBackPage()->setLeft(20);
    ASSERT_EQ(layer->getLeft(), 0.0f) << "the front page keeps its place until the next flip";
    var({{"system", "get_layer_info"}, {"name", "p"}, {"id", "g.9"}});
    EXPECT_EQ(harness.intVar("p.left"), 20);
    EXPECT_EQ(harness.intVar("p.width"), 16);
    // The one-layer form writes the fields straight under the name, without the id and size that
    // the listing forms add.
    EXPECT_FALSE(exists("p.id"));
    EXPECT_FALSE(exists("p.size"));

    // Only dotted paths below the root name a layer here.
    for (const char* id : {"!", "", "g.8", "g.9.x", "~message0"}) {
        SCOPED_TRACE(id);
        var({{"system", "get_layer_info"}, {"name", "q"}, {"id", id}});
        EXPECT_FALSE(exists("q.left"));
    }
}

TEST(VarTag, FileExistsInTheGameOrTheSaveFolder) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    h.writeFile("data/here.txt", "x");
    h.writeFile("save/slot.dat", "y");
    // The save folder is given as an absolute path after the file was written, and before the run
    // that needs it.
    CDynamicVariables::getInstance()->setString("SaveDataPath", h.getFolder() + "/save");
    run(h, "[var system=file_exists name=a file=data/here.txt][var system=file_exist name=b file=missing.txt]"
           "[var system=file_exists name=c file=slot.dat save=1][var system=file_exists name=d file=slot.dat]"
           "[var system=file_exists name=e file=slot.dat save=0]");
    EXPECT_EQ(h.intVar("a"), 1);
    EXPECT_EQ(h.intVar("b"), 0);
    EXPECT_EQ(h.intVar("c"), 1);
    EXPECT_EQ(h.intVar("d"), 0);
    EXPECT_EQ(h.intVar("e"), 0);
}

TEST(VarTag, FileUpdateTimeFormatsTheSaveFileTime) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CTimeZoneScope zone("JST-9");
    CEngineHarness h;
    h.writeFile("save/slot.dat", "y");
    // 2024-04-09 07:05:03 local time.
    struct utimbuf times {};
    // 1712620800 is 2024-04-09 00:00 UTC. Subtracting 32400 moves to midnight in the zone nine
    // hours east, and adding 25200 + 300 + 3 gives 07:05:03: 1712613903 in all.
    times.actime = times.modtime = 1712620800 - 9 * 3600 + 7 * 3600 + 5 * 60 + 3;
    ASSERT_EQ(utime((h.getFolder() + "/save/slot.dat").c_str(), &times), 0);
    CDynamicVariables::getInstance()->setString("SaveDataPath", h.getFolder() + "/save");
    run(h, "[var system=file_update_time name=a file=slot.dat format=yyyy-M-d]"
           "[var system=file_update_time name=b file=slot.dat format=yy/MM]"
           "[var system=file_update_time name=c file=slot.dat]"
           "[var system=file_update_time name=d file=slot.dat format=h:m:s]"
           "[var system=file_update_time name=e file=missing.dat noexist=none]");
    // Single letters give unpadded numbers (4, 9, and 7:5:3 below), doubled letters pad to two
    // digits, and yy gives the last two digits of the year.
    EXPECT_EQ(h.var("a"), "2024-4-9");
    EXPECT_EQ(h.var("b"), "24/04");
    // With no format, the default layout is a full date and time with padded fields.
    EXPECT_EQ(h.var("c"), "2024/04/09 07:05:03");
    EXPECT_EQ(h.var("d"), "7:5:3");
    // For a missing file, the noexist text becomes the result.
    EXPECT_EQ(h.var("e"), "none");

    // A "g." result marks the globals changed even when the stored text is the same.
    h.engine().getVariables().setString("g.t", "2024-4-9");
    // The flag is cleared, so a true below can only come from this one tag.
    h.engine().getVariables().setGlobalsChanged(false);
    CScriptBlock again("var");
    again.parameters = {
        {"system", "file_update_time"}, {"name", "g.t"}, {"file", "slot.dat"}, {"format", "yyyy-M-d"}};
    h.engine().dispatchTag(again, CTolvane::EDispatch::kLive);
    EXPECT_EQ(h.var("g.t"), "2024-4-9");
    EXPECT_TRUE(h.engine().getVariables().isGlobalsChanged());
}

TEST(VarTag, FileUpdateTimeFormatTokens) {
    // A short token is replaced only when its long form is absent; inserted digits are never tokens.
    EXPECT_EQ(CVarTag::formatFileTime("yyyy yy MM dd", 2024, 1, 2, 3, 4, 5, kCharCodeUtf8), "2024 yy 01 02");
    // An empty format falls back to the default layout.
    EXPECT_EQ(CVarTag::formatFileTime("", 2024, 12, 31, 23, 59, 58, kCharCodeUtf8), "2024/12/31 23:59:58");
    // yy alone pads 2005 to "05".
    EXPECT_EQ(CVarTag::formatFileTime("yy", 2005, 1, 1, 0, 0, 0, kCharCodeUtf8), "05");
}

TEST(VarTag, FileCrcOfPlainFiles) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    h.writeFile("empty.bin", "");
    h.writeFile("check.bin", "123456789");
    run(h, "[var system=file_crc name=a file=missing.bin][var system=file_crc name=b file=empty.bin]"
           "[var system=file_crc name=c file=empty.bin zerox=1][var system=file_crc name=d file=check.bin]"
           "[var system=file_crc name=e file=check.bin caps=1 zerox=1]");
    // A missing file still writes the variable, with an empty text.
    EXPECT_TRUE(exists(h, "a"));
    EXPECT_EQ(h.var("a"), "");
    EXPECT_EQ(h.var("b"), "0");
    EXPECT_EQ(h.var("c"), "0x0");
    // "123456789" is the usual CRC-32 check input. The digits come in lower case, unpadded (an
    // empty file gives just 0), and zerox adds the prefix.
    EXPECT_EQ(h.var("d"), "cbf43926");
    // caps=1 turns the hex digits upper case but leaves the "0x" prefix lower case.
    EXPECT_EQ(h.var("e"), "0xCBF43926");
}

TEST(VarTag, FontListTakesVerticalNamesOnlyWhenAsked) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    run(h, "[var system=get_font name=f][var system=get_font name=v vertical=1][var system=get_font name=m "
           "monospace=1]");
    const int count = h.intVar("f.size");
    // The plain list holds no vertical names, which start with "@".
    for (int i = 0; i < count; ++i) EXPECT_NE(h.var("f." + std::to_string(i)).substr(0, 1), "@");
    // Nothing is written past f.size, so the count and the elements agree.
    EXPECT_FALSE(exists(h, "f." + std::to_string(count)));
    std::set<std::string> vertical;
    for (int i = 0; i < h.intVar("v.size"); ++i) vertical.insert(h.var("v." + std::to_string(i)));
    for (const std::string& name : vertical) EXPECT_EQ(name.substr(0, 1), "@");
    // The monospace list is a subset of the plain one, so it can be no longer.
    EXPECT_LE(h.intVar("m.size"), count);
    // Installed Japanese families and the faces they stand in for have vertical faces.
    std::set<std::string> installed;
    CSystemFontConfig().listFamilies(installed, false);
    // The checks below apply only where the fonts are installed, since the list depends on the
    // machine.
    if (installed.count("IPAGothic")) {
        EXPECT_TRUE(vertical.count("@IPAGothic"));
        EXPECT_TRUE(vertical.count("@ＭＳ ゴシック"));
    }
}

TEST(VarTag, FontListNamesTheWindowsFacesThatInstalledFamiliesStandIn) {
    std::set<std::string> installed;
    CSystemFontConfig().listFamilies(installed, false);
    if (!installed.count("IPAGothic")) GTEST_SKIP() << "the IPA fonts are not installed";
    // The list is built in both UTF-8 and Shift-JIS. Names are turned back into UTF-8 before
    // comparing, so one set of expected names serves both codes.
    for (int kind : {kCharCodeUtf8, kCharCodeShiftJis}) {
        CCharCodeScope scope(kind);
        CEngineHarness h;
        run(h, "[var system=get_font name=f][var system=get_font name=m monospace=1]");
        std::set<std::string> all, fixed;
        for (int i = 0; i < h.intVar("f.size"); ++i)
            all.insert(charCodeToUtf8(h.var("f." + std::to_string(i)), kind));
        for (int i = 0; i < h.intVar("m.size"); ++i)
            fixed.insert(charCodeToUtf8(h.var("m." + std::to_string(i)), kind));
        EXPECT_TRUE(all.count("ＭＳ ゴシック")) << kind;
        EXPECT_TRUE(all.count("メイリオ")) << kind;
        EXPECT_TRUE(all.count("IPAGothic")) << kind;
        EXPECT_TRUE(fixed.count("ＭＳ ゴシック")) << kind;
        EXPECT_FALSE(fixed.count("ＭＳ Ｐゴシック")) << kind;
    }
}

TEST(VarTag, TheHmacKeyNeverReachesTheLog) {
    CCharCodeScope utf8(kCharCodeUtf8);
    CEngineHarness h;
    // Level 3 traces every tag with its parameters.
    run(h, "[var system=hmac_sha1_base64 name=h key=TopSecretKeyOfTwentyBytes message=m]");
    EXPECT_FALSE(h.var("h").empty());
    // The tag was traced with its mode name, so the log did record this tag, yet no part of the
    // key appears in it.
    EXPECT_FALSE(h.logLinesWith("hmac_sha1_base64").empty()) << h.logText();
    EXPECT_EQ(h.logText().find("TopSecret"), std::string::npos) << h.logText();
}

TEST(VarTag, ReadDecimalSaturates) {
    // Empty text reads as 0, a leading space is skipped, and reading stops at the first non-digit.
    EXPECT_EQ(CVarTag::readDecimal(""), 0);
    EXPECT_EQ(CVarTag::readDecimal(" 42x"), 42);
    EXPECT_EQ(CVarTag::readDecimal("-7"), -7);
    // Values out of int range clamp to the limits. The lower limit is written as -2147483647 - 1
    // because 2147483648 does not fit in int.
    EXPECT_EQ(CVarTag::readDecimal("99999999999999999999999"), 2147483647);
    EXPECT_EQ(CVarTag::readDecimal("-99999999999999999999999"), -2147483647 - 1);
    // A raw draw of 65535 over the full range gives the low end plus 65535, so the span of 2^32
    // does not wrap.
    EXPECT_EQ(CVarTag::randomInRange(65535, -2147483647 - 1, 2147483647), -2147483647 - 1 + 65535);
    // A span of zero gives the low end, whatever the draw.
    EXPECT_EQ(CVarTag::randomInRange(7, 5, 4), 5);
}

} // namespace
} // namespace tolvane
