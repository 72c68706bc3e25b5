// The tags that write pictures into the save folder (savess, lysave) and read its files (file_update_time),
// over a real stage: a Shift-JIS save folder whose name ends in a character whose second byte is 0x5C, the
// save folder "NO_SAVE" forbids making, and Lua's file functions on Shift-JIS names; and every writer into
// the save folder as one table over what may happen to that folder while the game runs.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "core/writable_places.h"
#include "net/save_folder_sync_store.h"
#include "save/save_file_container.h"
#include "tests/support/http_tag_script.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/lua_harness.h"
#include "tests/support/process_settings_scope.h"
#include "tests/support/saving_game.h"
#include "tests/support/stage_fixture.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <unistd.h>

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

// Every writer into the save folder finds it where it is at that write, from the game folder it was held
// from: the save tag's slot, "saveg.dat" and "system.dat", the autosave, savess, lysave, the file tag's
// copy, httpget's download and the save sync's. Removed while the game runs, the folder is made again, as
// private as start-up makes it; replaced by a plain folder, that one takes the files; replaced by a link that
// leads out, every writer refuses with a log line and nothing lands outside; a link to another folder of the
// game still takes them. Every reader of save files (the load tag, "saveg.dat" and "system.dat" read as the
// game starts, the save sync's upload) reads through the folder as the writers find it: a save put where a
// link leading out leads is refused with a log line.
TEST(SaveFolderWritersTable, EveryWriterFindsTheSaveFolderWhereItIsNow) {
    // The scene the readers' slot was saved in; the game that loads it has it too.
    static const char kMaker[] =
        "[var name=g.started data=yes][var name=f.loaded data=yes][save file=read.dat][stop]\n";
    CProcessSettingsScope processSettings;
    // A slot and the globals saved with it, for the readers: the slot marks f.loaded, the globals g.started.
    std::vector<uint8_t> slot, globals;
    {
        CSavingGame maker("");
        maker.harness.writeFile("maker.iet", kMaker);
        ASSERT_FALSE(maker.harness.boot("maker.iet"));
        maker.harness.frame();
        slot = testing_images::readBytes(maker.harness.getFolder() + "/read.dat");
        globals = testing_images::readBytes(maker.harness.getFolder() + "/saveg.dat");
        ASSERT_FALSE(slot.empty() || globals.empty()) << maker.harness.logText();
    }
    const auto put = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // A folder made again takes the mode start-up gives it, whatever the umask would give.
    const mode_t umaskBefore = ::umask(022);
    processSettings.restoreAtEnd([umaskBefore] { ::umask(umaskBefore); });
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{httpReply(200, "body")}; });
    char pattern[] = "/tmp/tolvane_outside_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string outside = pattern;
    struct Case {
        const char* what;
        std::function<void(const std::string& game)> change;
        const char* landsIn; // below the game folder; nullptr: refused
        bool madeAgain;      // the writers make the save folder again
    } cases[] = {
        {"removed", [](const std::string& game) { std::system(("rm -rf '" + game + "/saves'").c_str()); },
         "saves", true},
        {"replaced by a plain folder",
         [](const std::string& game) {
             ::rename((game + "/saves").c_str(), (game + "/saves.old").c_str());
             ::mkdir((game + "/saves").c_str(), 0777);
         },
         "saves", false},
        {"replaced by a link leading out",
         [&outside](const std::string& game) {
             ::rename((game + "/saves").c_str(), (game + "/saves.old").c_str());
             ::symlink(outside.c_str(), (game + "/saves").c_str());
         },
         nullptr, false},
        {"replaced by a link to another folder of the game",
         [](const std::string& game) {
             ::rename((game + "/saves").c_str(), (game + "/saves.old").c_str());
             ::mkdir((game + "/kept").c_str(), 0777);
             ::symlink("kept", (game + "/saves").c_str());
         },
         "kept", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSavingGame game("");
        const std::string folder = game.harness.getFolder();
        processSettings.setString("SaveDataPath", folder + "/saves");
        ASSERT_EQ(::mkdir((folder + "/saves").c_str(), 0777), 0);
        // As start-up holds it; the change comes after, as while the game runs.
        holdSaveFolder(folder, "saves");
        c.change(folder);
        game.harness.writeFile("main.iet", "[stop]\n");
        game.harness.writeFile("writers.iet",
                               "[var name=s.kept data=1][save file=slot.dat]\n"
                               "[lyc id=a width=4 height=4 color=FF0000][flip][takess][savess file=shot]"
                               "[lysave id=a file=layer]\n"
                               "[file command=copy src=main.iet dst=saves/copy.iet]\n" +
                                   requestTag(server, "httpget", "filename=saves/download.txt") +
                                   "[stop]\n*got\n[stop]\n");
        ASSERT_FALSE(game.harness.boot("writers.iet"));
        // The download ends in real time: frames until its result is in.
        for (int i = 0; i < 3000 && game.harness.var("f.code").empty(); ++i) {
            game.harness.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        game.saveData->save(true, true, "autosave.dat");
        std::vector<uint8_t> download;
        const uint8_t payload[] = {1, 2, 3};
        ASSERT_FALSE(writeSaveFileContainer(kSaveFileSlot, payload, sizeof payload, download));
        std::string message;
        const bool synced = CSaveFolderSyncStore(nullptr).replaceWithDownload(
            "synced.dat", reinterpret_cast<const char*>(download.data()), download.size(), 0, message);
        struct stat made {};
        ::stat((folder + "/saves").c_str(), &made);

        EXPECT_EQ(::rmdir(outside.c_str()), 0) << "nothing is written outside";
        ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
        if (!c.landsIn) {
            EXPECT_TRUE(synced);
            // The globals go with each of the two saves.
            for (const auto& [file, count] : {std::pair<const char*, size_t>{"slot.dat", 1},
                                              {"autosave.dat", 1},
                                              {"saveg.dat", 2},
                                              {"system.dat", 2}})
                EXPECT_EQ(game.harness
                              .logLinesWith(std::string("cannot save ") + file +
                                            ": the save folder: saves "
                                            "is a link")
                              .size(),
                          count)
                    << game.harness.logText();
            for (const char* picture :
                 {"スクリーンショットを保存できませんでした。 (the save folder: saves is a link",
                  "レイヤーの画像を保存できませんでした。 (the save folder: saves is a link"})
                EXPECT_EQ(game.harness.logLinesWith(picture).size(), 1u) << game.harness.logText();
            EXPECT_EQ(game.harness.logLinesWith("ゲームフォルダの外のファイルは扱えません。").size(), 2u)
                << "the copy and the download" << game.harness.logText();
            EXPECT_EQ(game.harness.intVar("f.code"), -3);
        } else {
            EXPECT_FALSE(synced) << message;
            const std::string into = folder + "/" + c.landsIn + "/";
            for (const char* file : {"slot.dat", "autosave.dat", "saveg.dat", "system.dat", "shot.png",
                                     "layer.png", "copy.iet", "download.txt", "synced.dat"})
                EXPECT_TRUE(exists(into + file)) << file << "\n" << game.harness.logText();
            EXPECT_FALSE(exists(folder + "/saves.old/slot.dat")) << "the folder replaced is no save folder";
        }
        if (c.madeAgain) {
            EXPECT_EQ(made.st_mode & 07777, 0700u);
        }

        // The readers, over a slot and the globals put where the save folder leads now: a new start reads
        // the globals, and its scene loads the slot.
        const std::string readFrom = c.landsIn ? folder + "/" + c.landsIn : outside;
        put(readFrom + "/read.dat", slot);
        put(readFrom + "/saveg.dat", globals);
        game.harness.writeFile("maker.iet", kMaker);
        game.harness.writeFile("reader.iet", "[load file=read.dat]\n[stop]\n");
        ASSERT_FALSE(game.harness.boot("reader.iet"));
        game.harness.frames(2);
        std::vector<uint8_t> uploaded;
        std::string readMessage;
        const bool read = CSaveFolderSyncStore(nullptr).readLocal("read.dat", uploaded, readMessage);
        ::unlink((readFrom + "/read.dat").c_str());
        ::unlink((readFrom + "/saveg.dat").c_str());
        releaseSaveFolder();
        if (c.landsIn) {
            EXPECT_EQ(game.harness.var("f.loaded"), "yes") << game.harness.logText();
            EXPECT_EQ(game.harness.var("g.started"), "yes") << game.harness.logText();
            EXPECT_TRUE(read) << readMessage;
            EXPECT_EQ(uploaded, slot);
        } else {
            EXPECT_EQ(game.harness.var("f.loaded"), "");
            EXPECT_EQ(game.harness.var("g.started"), "");
            for (const char* file : {"read.dat", "saveg.dat"})
                EXPECT_EQ(game.harness
                              .logLinesWith(std::string("cannot load ") + file +
                                            ": the save folder: saves is a link")
                              .size(),
                          1u)
                    << game.harness.logText();
            EXPECT_FALSE(read);
            EXPECT_NE(readMessage.find("the save folder: saves is a link"), std::string::npos) << readMessage;
        }
    }
    ::rmdir(outside.c_str());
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
