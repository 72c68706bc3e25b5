// The shapes of debug-log lines: indentation per call depth, the position prefix, "$" values in parentheses,
// the cut of long lines, the levels, the Lua log filter, the debugger channel and the secrets kept out.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/char_code.h"
#include "script/caret.h"
#include "script/i_debug_module.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"

namespace tolvane {
namespace {

TEST(EngineDebugLog, TraceShowsDepthPositionAndEvaluatedValues) {
    CEngineHarness h;
    h.writeFile("main.iet", "[call file=sub.iet]\n[exit]\n");
    h.writeFile("sub.iet", "\n[calllua function=f value=$x plain=\"a b\"]\n[return]\n");
    h.engine().getVariables().setInt("x", 42);
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(h.log, (std::vector<std::string>{
                         "main.iet(1): [call file=\"sub.iet\"]",
                         "  sub.iet(2): [calllua function=\"f\" plain=\"a b\" value=\"$x\"(42)]",
                         "  sub.iet(3): [return]",
                         "main.iet(2): [exit]",
                     }));
}

TEST(EngineDebugLog, LevelsFilterLines) {
    struct SCase {
        int level;
        size_t lines;
    };
    for (const SCase& c : {SCase{1, 1}, SCase{2, 1}, SCase{3, 3}}) {
        CEngineHarness h;
        h.writeFile("main.iet", "[jump label=missing]\n[exit]\n");
        ASSERT_FALSE(h.boot("main.iet", c.level));
        h.runToExit(1);
        EXPECT_EQ(h.log.size(), c.lines) << "level " << c.level << "\n" << h.logText();
    }
}

TEST(EngineDebugLog, DebugModeZeroWritesNothing) {
    CEngineHarness h;
    h.writeFile("main.iet", "[jump label=missing]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    h.engine().setDebugMode(0, 3);
    h.runToExit(1);
    EXPECT_TRUE(h.log.empty());
}

TEST(EngineDebugLog, BlockPositionForEngineAndForeignBlocks) {
    CEngineHarness h;
    h.writeFile("main.iet", "[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    CScriptBlock foreign("nosuch");
    foreign.file = "other.iet";
    foreign.line = -7;
    h.engine().dispatchTag(foreign, CTolvane::EDispatch::kLive);
    foreign.file.clear();
    h.engine().dispatchTag(foreign, CTolvane::EDispatch::kLive);
    CScriptBlock engineMade("nosuch");
    h.engine().dispatchTag(engineMade, CTolvane::EDispatch::kLive);
    EXPECT_EQ(h.log,
              (std::vector<std::string>{"other.iet(7): [nosuch] 未知のタグ、または未定義のマクロです。",
                                        "[nosuch] 未知のタグ、または未定義のマクロです。",
                                        "[nosuch] 未知のタグ、または未定義のマクロです。"}));
}

TEST(EngineDebugLog, LongLinesAreCut) {
    CEngineHarness h;
    h.writeFile("main.iet", "[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    const std::string longText(20000, 'x');
    h.engine().logMessage(1, "%s", longText.c_str());
    ASSERT_EQ(h.log.size(), 1u);
    EXPECT_EQ(h.log[0].size(), 10239u);
    // The indentation comes in front of the cut text.
    h.engine().call("", "", true);
    h.engine().logMessage(1, "%s", longText.c_str());
    EXPECT_EQ(h.log[1].size(), 2u + 10239u);
}

TEST(EngineDebugLog, ScriptTextIsNeverAFormat) {
    CEngineHarness h;
    h.writeFile("main.iet", "[%s%n%x label=%n]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 3));
    EXPECT_TRUE(h.runToExit(1));
    EXPECT_EQ(h.log[0], "main.iet(1): [%s%n%x label=\"%n\"]");
}

TEST(EngineDebugLog, LogFilterTakesLinesOver) {
    CEngineHarness h;
    h.writeFile("main.iet", "[jump label=missing]\n[exit]\n");
    h.lua->logFilter = [](const std::string& line, int& result) {
        result = line.find("[exit]") != std::string::npos ? 1 : 0;
        return false;
    };
    ASSERT_FALSE(h.boot());
    h.runToExit(1);
    EXPECT_EQ(h.log.size(), 2u);
    EXPECT_TRUE(h.logLinesWith("[exit]").empty());
}

TEST(EngineDebugLog, FailingLogFilterIsReportedOnce) {
    CEngineHarness h;
    h.writeFile("main.iet", "[exit]\n");
    h.lua->logFilter = [&h](const std::string&, int&) {
        h.lua->resultText = "boom";
        return true;
    };
    ASSERT_FALSE(h.boot());
    h.runToExit(1);
    EXPECT_EQ(h.log, (std::vector<std::string>{"[Lua] LogFilter: boom", "main.iet(1): [exit]"}));
}

TEST(EngineDebugLog, ChannelGetsTheFramesLinesAsOneMessage) {
    CEngineHarness h;
    auto channel = std::make_shared<CFakeDebugChannel>();
    h.writeFile("main.iet", "[jump label=a]\n[jump label=b]\n[stop]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    h.engine().setDebugMode(2, 1);
    h.engine().getDebugModule().setChannel(channel);
    h.frame();
    EXPECT_TRUE(channel->messages.empty());
    EXPECT_TRUE(h.log.empty());
    h.frame();
    ASSERT_EQ(channel->messages.size(), 1u);
    const std::string& message = channel->messages[0];
    EXPECT_EQ(message.back(), '\0');
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 2);
    EXPECT_EQ(channel->updates, 2);
}

TEST(EngineDebugLog, DestroyingTheEngineSaysExitToTheChannel) {
    auto channel = std::make_shared<CFakeDebugChannel>();
    {
        CEngineHarness h;
        h.engine().getDebugModule().setChannel(channel);
    }
    ASSERT_EQ(channel->messages.size(), 1u);
    EXPECT_EQ(channel->messages[0], std::string("EXIT", 5));
}

TEST(EngineDebugLog, SecretsStayOutOfTheTrace) {
    CEngineHarness h;
    h.writeFile("main.iet",
                "[var system=hmac_sha1_base64 name=sig message=m key=\"my signing key 0123456789\"]\n"
                "[var system=hmac_sha1_base64 name=sig message=m key=$k]\n"
                // The requests fail at once on loopback (a port that is not a number, then port 1): the
                // trace is what matters, and no test reaches outside the machine.
                "[httpget url=\"http://user:hunter2@127.0.0.1/x\" header_key0=Authorization "
                "header_value0=\"Bearer abc\" header_key1=Accept header_value1=text]\n"
                "[httppost url=\"http://127.0.0.1:1\" key0=password value0=hunter2 key1=name value1=bob]\n"
                "[unison server=\"http://127.0.0.1:1\" id=me pass=hunter2]\n"
                "[exit]\n");
    h.engine().getVariables().setString("k", "another secret key 0123456789");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(50));
    const std::string text = h.logText();
    EXPECT_EQ(text.find("signing"), std::string::npos) << text;
    EXPECT_EQ(text.find("another"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bearer"), std::string::npos) << text;
    EXPECT_NE(text.find("key=\"***\""), std::string::npos) << text;
    EXPECT_NE(text.find("http://user:***@127.0.0.1/x"), std::string::npos) << text;
    EXPECT_NE(text.find("header_value1=\"text\""), std::string::npos) << text;
    EXPECT_NE(text.find("value1=\"bob\""), std::string::npos) << text;
}

TEST(EngineDebugLog, Utf8GameLogsItsOwnTextUnchanged) {
    CCharCodeScope utf8(kCharCodeUtf8);
    {
        CEngineHarness h;
        h.writeFile("main.iet", "[ないタグ]\n[exit]\n");
        ASSERT_FALSE(h.boot("main.iet", 1));
        h.runToExit(1);
        EXPECT_EQ(h.log,
                  std::vector<std::string>{"main.iet(1): [ないタグ] 未知のタグ、または未定義のマクロです。"});
    }
}

TEST(EngineDebugLog, ShiftJisGameIsConvertedForTheConsole) {
    CEngineHarness h;
    // "ないタグ" in Shift-JIS.
    h.writeFile("main.iet", "[\x82\xC8\x82\xA2\x83\x5E\x83\x4F]\n[exit]\n");
    ASSERT_FALSE(h.boot("main.iet", 1));
    h.runToExit(1);
    EXPECT_EQ(h.log,
              std::vector<std::string>{"main.iet(1): [ないタグ] 未知のタグ、または未定義のマクロです。"});
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// Debug mode 1 without a console hook writes UTF-8 lines to standard output, one flushed line per log line.
TEST(EngineDebugLog, ConsoleModeWritesUtf8LinesToStandardOutput) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    std::fflush(stdout);
    const int savedStdout = dup(fileno(stdout));
    ASSERT_GE(dup2(fileno(capture), fileno(stdout)), 0);
    {
        CTolvane engine;
        engine.setDebugMode(1, 2);
        engine.logMessage(2, "警告 %d", 7);
        engine.logMessage(3, "hidden");
    }
    std::fflush(stdout);
    dup2(savedStdout, fileno(stdout));
    close(savedStdout);
    std::rewind(capture);
    char buffer[256] = {};
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(buffer, got), "警告 7\n");
}

} // namespace
} // namespace tolvane
