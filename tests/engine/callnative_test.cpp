// "callnative": a module named "x.dll" in the game folder is loaded as "x.so"; its export's text reaches the
// result variable, and whatever goes wrong leaves the empty text and a log line instead of a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/char_code.h"
#include "platform/native_module.h"
#include "platform/platform_services.h"
#include "tests/support/engine_harness.h"
#include "tests/support/process_settings_scope.h"

namespace tolvane {
namespace {

// The game ships its modules under Windows names, in another case than the files.
void copyModules(const std::string& folder) {
    for (const char* module : {"echo_module", "no_delete_module"}) {
        std::ifstream in(std::string(TOLVANE_BINARY_ROOT "/tests/native_modules/") + module + ".so",
                         std::ios::binary);
        ASSERT_TRUE(in) << module;
        std::ofstream(folder + "/" + module + ".so", std::ios::binary) << in.rdbuf();
    }
    setGameFolder(folder);
}

class CallNative : public ::testing::Test {
protected:
    void TearDown() override {
        freeNativeModules();
        setGameFolder(".");
    }
};

TEST_F(CallNative, TheExportsTextReachesTheResultVariable) {
    CEngineHarness h;
    copyModules(h.getFolder());
    h.writeFile("main.iet",
                "[callnative module=Echo_Module.DLL method=Echo param=\"a b\" result=t.r]\n"
                "[callnative module=echo_module.dll method=Echo param=again result=t.s]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(3));
    EXPECT_EQ(h.var("t.r"), "echo:a b");
    EXPECT_EQ(h.var("t.s"), "echo:again");
    EXPECT_EQ(nativeModuleCount(), 1u);
    EXPECT_TRUE(h.logLinesWith("モジュール").empty()) << h.logText();
}

TEST_F(CallNative, FailuresLeaveTheEmptyTextAndSayWhy) {
    struct Case {
        const char* tag;
        const char* logged; // "" when nothing is logged
    } cases[] = {
        {"[callnative module=missing.dll method=Echo result=t.r]", "モジュールを読み込めません"},
        {"[callnative module=../echo_module.dll method=Echo result=t.r]", "ゲームフォルダーの中"},
        {"[callnative module=/usr/lib/x.so method=Echo result=t.r]", "ゲームフォルダーの中"},
        {"[callnative module=echo_module.dll method=NoSuch result=t.r]", "関数がありません"},
        {"[callnative module=no_delete_module.dll method=Constant result=t.r]", "Delete"},
        {"[callnative module=echo_module.dll method=Nothing result=t.r]", ""},
    };
    for (const Case& c : cases) {
        CEngineHarness run;
        copyModules(run.getFolder());
        run.writeFile("main.iet", std::string("[var name=t.r data=before]\n") + c.tag + "\n[exit]\n");
        ASSERT_FALSE(run.boot());
        EXPECT_TRUE(run.runToExit(3)) << c.tag;
        EXPECT_EQ(run.var("t.r"), "") << c.tag;
        if (*c.logged)
            EXPECT_EQ(run.logLinesWith(c.logged).size(), 1u) << c.tag << "\n" << run.logText();
        else
            EXPECT_TRUE(run.logLinesWith("モジュール").empty()) << c.tag << "\n" << run.logText();
        freeNativeModules();
    }
}

// A Shift-JIS game names its module in Shift-JIS: "表" ends in the byte 0x5C, which is no folder separator
// there, and the file on disk has the name in UTF-8.
TEST_F(CallNative, AShiftJisGameFindsAModuleWithAJapaneseName) {
    CProcessSettingsScope processSettings;
    processSettings.setCharCodeKind(kCharCodeShiftJis);
    CEngineHarness h;
    copyModules(h.getFolder());
    ASSERT_EQ(std::rename((h.getFolder() + "/echo_module.so").c_str(),
                          (h.getFolder() + "/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\xE8\xA1\xA8.so").c_str()),
              0);
    h.writeFile("main.iet", "[callnative module=\x83\x5C\x83\x74\x83\x67\x95\x5C.dll method=Echo "
                            "param=\x95\x5C result=t.r]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(3));
    EXPECT_EQ(h.var("t.r"), "echo:\x95\x5C"); // the argument and the result stay Shift-JIS
    EXPECT_TRUE(h.logLinesWith("\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B").empty()) << h.logText();
}

} // namespace
} // namespace tolvane
