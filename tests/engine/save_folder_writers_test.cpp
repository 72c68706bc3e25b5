// The tags that write pictures into the save folder (savess, lysave) and read its files (file_update_time),
// over a real stage: a Shift-JIS save folder whose name ends in a character whose second byte is 0x5C, the
// save folder "NO_SAVE" forbids making, and Lua's file functions on Shift-JIS names.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/stage_fixture.h"

#include <fstream>

#include <sys/stat.h>

namespace tolvane {
namespace {

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

class SaveFolderWritersTest : public CStageFixture {
protected:
    // Each run is a scene file of its own: the engine keeps a script it has read.
    void run(const std::string& script) {
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        harness.writeFile(name, script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot(name));
        harness.frame();
    }
    int scenes = 0;
    CProcessSettingsScope processSettings;
};

// "表" is 0x95 0x5C in Shift-JIS and "ソ" 0x83 0x5C: a save folder named with either at its end is joined to
// its files as a folder, not as if it ended in a backslash.
TEST_F(SaveFolderWritersTest, AShiftJisSaveFolderEndingInA5CTrailByteIsWrittenAndRead) {
    processSettings.setCharCodeKind(kCharCodeShiftJis);
    const struct {
        const char* shiftJis;
        const char* utf8;
    } folders[] = {{"\x95\x5C", "\xE8\xA1\xA8"}, {"\x83\x5C", "\xE3\x82\xBD"}};
    for (const auto& folder : folders) {
        const std::string native = harness.getFolder() + "/" + folder.utf8;
        ASSERT_EQ(::mkdir(native.c_str(), 0777), 0);
        processSettings.setString("SaveDataPath", harness.getFolder() + "/" + folder.shiftJis);
        run("[lyc id=a width=4 height=4 color=FF0000][flip][takess][savess file=shot][lysave id=a "
            "file=layer]\n"
            "[var system=file_update_time name=shot file=shot.png noexist=none]\n"
            "[var system=file_update_time name=layer file=layer.png noexist=none]");
        EXPECT_TRUE(exists(native + "/shot.png")) << harness.logText();
        EXPECT_TRUE(exists(native + "/layer.png")) << harness.logText();
        EXPECT_NE(harness.var("shot"), "none");
        EXPECT_NE(harness.var("layer"), "none");
        EXPECT_TRUE(harness.logLinesWith("保存先のファイル名が不正です。").empty()) << harness.logText();
    }
}

// A game that keeps no saves leaves no save folder behind: the picture writers do not make it (nor the
// folders on the way to it), and write into it only when it is there.
TEST_F(SaveFolderWritersTest, NoSaveMakesNoSaveFolderForPictures) {
    CDynamicVariables::getInstance()->setBool("ini.NoSave", true);
    processSettings.setString("SaveDataPath", harness.getFolder() + "/saves/slots");
    run("[lyc id=a width=4 height=4 color=FF0000][flip][takess][savess file=shot][lysave id=a file=layer]\n"
        "[file command=copy src=scene1.iet dst=saves/slots/copy.iet]");
    EXPECT_FALSE(exists(harness.getFolder() + "/saves")) << harness.logText();
    EXPECT_EQ(harness.logLinesWith("スクリーンショットを保存できませんでした。").size(), 1u)
        << harness.logText();
    EXPECT_EQ(harness.logLinesWith("レイヤーの画像を保存できませんでした。").size(), 1u);

    // Once the folder is there, pictures go into it and into new folders below it.
    ASSERT_EQ(::mkdir((harness.getFolder() + "/saves").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((harness.getFolder() + "/saves/slots").c_str(), 0777), 0);
    run("[lyc id=a width=4 height=4 color=FF0000][flip][takess][savess file=shots/shot]");
    EXPECT_TRUE(exists(harness.getFolder() + "/saves/slots/shots/shot.png")) << harness.logText();
}

// Lua code of a Shift-JIS game names files in Shift-JIS; the file system names them in UTF-8.
TEST(ShiftJisLuaPaths, TheLibraryAndTheChunkLoadersConvertFileNames) {
    CCharCodeScope shiftJis(kCharCodeShiftJis);
    CLuaHarness lua;
    const std::string folder = lua.h.getFolder();
    ASSERT_EQ(::mkdir((folder + "/\xE8\xA1\xA8").c_str(), 0777), 0);
    lua.h.writeFile("\xE8\xA1\xA8/x.lua", "return 42");
    lua.h.writeFile("\xE8\xA1\xA8/mod.lua", "return { value = 7 }");
    lua.h.writeFile("\xE8\xA1\xA8/data.txt", "line");
    ASSERT_FALSE(lua.boot("[stop]\n"));
    // Long brackets: in a quoted Lua string the 0x5C of "表" would start an escape.
    const std::string sjis = "[[" + folder + "/\x95\x5C";
    EXPECT_EQ(lua.eval("dofile(" + sjis + "/x.lua]])"), "42");
    EXPECT_EQ(lua.eval("loadfile(" + sjis + "\\x.lua]])()"), "42") << "'\\' separates too";
    lua.run("package.path = " + sjis + "/?.lua]]");
    EXPECT_EQ(lua.eval("require('mod').value"), "7");
    EXPECT_EQ(lua.eval("io.open(" + sjis + "/data.txt]]):read('*l')"), "line");
    lua.run("for line in io.lines(" + sjis + "/data.txt]]) do lined = line end");
    EXPECT_EQ(lua.global("lined"), "line");
    EXPECT_EQ(lua.eval("os.rename(" + sjis + "/data.txt]], " + sjis + "/\x83\x5C.txt]])"), "true");
    EXPECT_TRUE(exists(folder + "/\xE8\xA1\xA8/\xE3\x82\xBD.txt"));
    EXPECT_EQ(lua.eval("os.remove(" + sjis + "/\x83\x5C.txt]])"), "true");
    EXPECT_FALSE(exists(folder + "/\xE8\xA1\xA8/\xE3\x82\xBD.txt"));

    // A library that opens but has no such function fails at "init", one not found at "open".
    {
        std::ifstream in(TOLVANE_BINARY_ROOT "/tests/native_modules/echo_module.so", std::ios::binary);
        ASSERT_TRUE(in);
        std::ofstream(folder + "/\xE8\xA1\xA8/m.so", std::ios::binary) << in.rdbuf();
    }
    EXPECT_EQ(lua.eval("select(3, package.loadlib(" + sjis + "/m.so]], 'luaopen_none'))"), "init");
    // require finds it along package.cpath, opens it, and misses its luaopen_m.
    lua.run("package.cpath = " + sjis + "/?.so]]");
    const std::string failure = lua.eval("select(2, pcall(require, 'm'))");
    EXPECT_NE(failure.find("error loading module 'm' from file"), std::string::npos) << failure;
    EXPECT_NE(failure.find("luaopen_m"), std::string::npos) << failure;
}

} // namespace
} // namespace tolvane
