// The system tags: the dialog over its seam, caption, openbrowser with a stand-in xdg-open, keyconfig, mouse,
// avoid with window buttons, autosave, and save, load and reset with the save data's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/platform_services.h"
#include "script/caret.h"
#include "script/tolvane_variables.h"
#include "tests/support/engine_harness.h"
#include "tests/support/links_out_of_game.h"
#include "tests/support/lua_harness.h"
#include "tests/support/opener_stand_in.h"

namespace tolvane {
namespace {

using S = CTolvane;

class CFakeTextDialog : public ITextDialog {
public:
    std::vector<SRequest> requests;
    TCompletion done;
    int closes = 0;
    bool open(const SRequest& request, TCompletion completion) override {
        if (done) return true; // one at a time
        requests.push_back(request);
        done = std::move(completion);
        return false;
    }
    void close() override {
        ++closes;
        done = nullptr;
    }
    bool isOpen() const override { return bool(done); }
    void followWindow() override { ++follows; }
    int follows = 0;
    // Answers as the player would: the dialog is closed when its completion runs.
    void answer(int value, const std::string& text) {
        TCompletion completion = std::move(done);
        done = nullptr;
        completion(value, text);
    }
};

TEST(SystemTags, DialogHoldsTheScriptAndStoresItsAnswer) {
    CEngineHarness h;
    auto dialog = std::make_shared<CFakeTextDialog>();
    h.dialog = dialog;
    h.writeFile("main.iet", "[dialog title=T message=M varname=t.answer textfield=t.text textfieldsize=8 "
                            "fontsize=12]\n[dialog]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].title, "T");
    EXPECT_TRUE(dialog->requests[0].withCancel);
    EXPECT_TRUE(dialog->requests[0].withTextField);
    EXPECT_EQ(dialog->requests[0].fontSize, 12);
    EXPECT_EQ(dialog->requests[0].minWidth, 240);
    // Taps made in the dialog must not reach the game after it closes.
    EXPECT_TRUE(h.input->gesturesSuppressed);
    // A window that changes size or mode has the open dialog placed again.
    h.engine().updateWindowMode();
    EXPECT_EQ(dialog->follows, 1);
    h.frames(3);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    dialog->answer(1, "abcdefghijkl");
    EXPECT_EQ(h.intVar("t.answer"), 1);
    EXPECT_EQ(h.var("t.text"), "abcdefgh");
    EXPECT_FALSE(h.input->gesturesSuppressed);

    // The bare dialog: OK alone, no field, no variables written; a window button answers 0 and closes it.
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    EXPECT_FALSE(dialog->requests[1].withCancel);
    EXPECT_FALSE(dialog->requests[1].withTextField);
    h.engine().dispatchTag(CScriptBlock("setonwindowbutton"), S::EDispatch::kLive);
    EXPECT_TRUE(h.engine().onWindowButton(0));
    EXPECT_EQ(dialog->closes, 1);
    EXPECT_EQ(h.intVar("t.answer"), 1);
    EXPECT_NE(h.engine().getRunState(), S::STATUS_DIALOG);
    EXPECT_FALSE(h.input->gesturesSuppressed);
}

// A second dialog tag while one is up (from Lua, every frame) is refused and changes nothing of the open
// one: its answer still goes to its own variable and the script goes on after it.
TEST(SystemTags, ASecondDialogWhileOneIsOpenLeavesTheOpenOneAlone) {
    CLuaHarness t;
    CEngineHarness& h = t.h;
    auto dialog = std::make_shared<CFakeTextDialog>();
    h.dialog = dialog;
    // The third frame's handler runs while the first dialog is up.
    ASSERT_FALSE(t.boot("[lua]\nframes = 0\nfunction again(e)\n  frames = frames + 1\n"
                        "  if frames == 3 then e:tag{'dialog', message='second', varname='b'} end\nend\n"
                        "function install(e) e:setEventHandler{onEnterFrame = 'again'} end\n[/lua]\n"
                        "[calllua function=install]\n[dialog message=first varname=a]\n"
                        "[var name=after data=1]\n[stop]\n"));
    h.frames(6);
    ASSERT_EQ(t.global("frames"), "5");
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_DIALOG);
    ASSERT_EQ(dialog->requests.size(), 1u);
    EXPECT_EQ(dialog->requests[0].message, "first");
    EXPECT_EQ(h.logLinesWith("ダイアログを開けませんでした").size(), 1u);
    EXPECT_TRUE(h.input->gesturesSuppressed);
    dialog->answer(1, "");
    EXPECT_EQ(h.intVar("a"), 1);
    EXPECT_EQ(h.var("b"), "");
    h.frames(3);
    EXPECT_EQ(h.intVar("after"), 1);
}

TEST(SystemTags, DialogWithoutADialogSaysSoAndGoesOn) {
    CEngineHarness h;
    h.writeFile("main.iet", "[dialog message=x]\n[exit]\n");
    ASSERT_FALSE(h.boot());
    EXPECT_TRUE(h.runToExit(3));
    EXPECT_EQ(h.logLinesWith("ダイアログ").size(), 1u);
}

TEST(SystemTags, CaptionIsUtf8FromTheScriptsCharacterSet) {
    CEngineHarness h;
    // "テスト" in Shift-JIS, the default character set.
    h.writeFile("main.iet", "[caption data=\x83\x65\x83\x58\x83\x67]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.window->title, "テスト");
}

// The game folder documents are found in, for one test.
class CGameFolderScope {
public:
    explicit CGameFolderScope(const std::string& folder) { setGameFolder(folder); }
    ~CGameFolderScope() { setGameFolder("."); }
};

std::string realPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    const std::string result = real ? real : path;
    std::free(real);
    return result;
}

// A game's "open the manual" button: a document named relative to the game folder opens with the user's
// default application, as do http and https URLs; each reaches xdg-open as its one argument.
TEST(SystemTags, OpenbrowserOpensUrlsAndTheGamesOwnDocuments) {
    CEngineHarness h;
    COpenerStandIn browser(h.getFolder());
    CGameFolderScope gameFolder(h.getFolder());
    const std::string folder = realPath(h.getFolder());
    h.writeFile("manual.html", "<p>manual</p>");
    h.writeFile("doc/readme.txt", "read me");
    h.writeFile("doc/\xE8\xA1\xA8.txt", "table"); // 表.txt, whose Shift-JIS name ends in the byte 0x5C
    h.writeFile("main.iet", "[openbrowser url=manual.html]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(browser.waitForArguments(), "1\n" + folder + "/manual.html\n");

    const struct {
        std::string url; // in the script's Shift-JIS
        std::string opened;
    } kOpened[] = {
        {"DOC\\ReadMe.TXT", folder + "/doc/readme.txt"},
        {"./doc/\x95\x5C.txt", folder + "/doc/\xE8\xA1\xA8.txt"},
        {"doc", folder + "/doc"},
        {"file://" + folder + "/Manual.html#top", folder + "/manual.html"},
        // Shell syntax stays text: the URL is the one argument, its scheme in lower case.
        {"HTTPS://example.com/?q=1;touch${IFS}pwned&x=$(id)",
         "https://example.com/?q=1;touch${IFS}pwned&x=$(id)"},
    };
    for (const auto& c : kOpened) {
        CScriptBlock open("openbrowser");
        open.parameters["url"] = c.url;
        h.engine().dispatchTag(open, S::EDispatch::kLive);
        EXPECT_EQ(browser.waitForArguments(), "1\n" + c.opened + "\n") << c.url;
    }
    struct stat info {};
    EXPECT_NE(stat((h.getFolder() + "/pwned").c_str(), &info), 0);

    // Refused, and nothing started: other schemes, names outside the game folder or missing in it,
    // option-like text, malformed URLs.
    h.writeFile("../outside-" + std::to_string(getpid()) + ".txt", "outside");
    const std::string outside = "../outside-" + std::to_string(getpid()) + ".txt";
    const std::string refused[] = {"file:///etc/passwd",
                                   "file://" + folder + "/../" + outside.substr(3),
                                   "file://host" + folder + "/manual.html",
                                   "javascript:alert(1)",
                                   "ftp://example.com/x",
                                   "--help",
                                   "-manual.html",
                                   "http://",
                                   outside,
                                   "doc\\..\\..\\x",
                                   "/etc/passwd",
                                   "C:\\Windows\\notepad.exe",
                                   "missing.html",
                                   "https://example.com/a b",
                                   "https://exa\nmple.com",
                                   "http://@/x",
                                   ""};
    for (const std::string& url : refused) {
        CScriptBlock open("openbrowser");
        open.parameters["url"] = url;
        h.engine().dispatchTag(open, S::EDispatch::kLive);
    }
    std::remove((h.getFolder() + "/" + outside).c_str());
    EXPECT_EQ(h.logLinesWith("ゲームフォルダーの中にあるファイルだけです").size(), std::size(refused))
        << h.logText();
}

// Links a game ships are judged where they lead: one that leads out of the game folder opens nothing, named
// directly, as a folder on the way or by a file URL; one that stays inside opens what it leads to.
TEST(SystemTags, OpenbrowserOpensNothingOutsideTheGameFolderThroughALink) {
    CEngineHarness h;
    COpenerStandIn browser(h.getFolder());
    CGameFolderScope gameFolder(h.getFolder());
    const SLinksOutOfGame links(h.getFolder());
    ASSERT_TRUE(links.linked);
    const std::string& folder = links.folder;
    h.writeFile("main.iet", "[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    const std::string refused[] = {"link.html",
                                   "out/secret.html",
                                   "OUT\\Secret.html",
                                   "out",
                                   "file://" + folder + "/link.html",
                                   "file://" + folder + "/out/secret.html"};
    for (const std::string& url : refused) {
        CScriptBlock open("openbrowser");
        open.parameters["url"] = url;
        h.engine().dispatchTag(open, S::EDispatch::kLive);
    }
    EXPECT_EQ(h.logLinesWith("ゲームフォルダーの中にあるファイルだけです").size(), std::size(refused))
        << h.logText();
    CScriptBlock open("openbrowser");
    open.parameters["url"] = "help.html";
    h.engine().dispatchTag(open, S::EDispatch::kLive);
    EXPECT_EQ(browser.waitForArguments(), "1\n" + folder + "/manual.html\n");
}

TEST(SystemTags, KeyconfigReplacesTheKeysOfOneRole) {
    CEngineHarness h;
    h.writeFile("main.iet",
                "[keyconfig role=0 keys=13,32]\n[keyconfig role=3]\n[keyconfig keys=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.input->roleKeys[0], (std::vector<int>{13, 32}));
    ASSERT_EQ(h.input->roleKeys.count(3), 1u);
    EXPECT_TRUE(h.input->roleKeys[3].empty());
    EXPECT_EQ(h.input->roleKeys.size(), 2u);
    EXPECT_EQ(h.logLinesWith("roleパラメータが必要です。").size(), 1u);
}

TEST(SystemTags, MouseWarpsOnlyWithBothCoordinatesAndHidesTheCursor) {
    CEngineHarness h;
    h.writeFile("main.iet", "[mouse left=10]\n[mouse left=10 top=20 hide=1]\n[stop]\n[mouse hide=0]\n"
                            "[mouse hide=1]\n[mouse autohide=0]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.input->warps, (std::vector<std::pair<int, int>>{{10, 20}}));
    EXPECT_FALSE(h.window->cursorVisible);
    h.engine().setRunState(S::STATUS_RUNNING);
    h.frame();
    // An auto-hide delay of 0 shows the cursor.
    EXPECT_TRUE(h.window->cursorVisible);
}

TEST(SystemTags, AvoidByItsKeysAndTheWindowButtonPolicy) {
    struct SCase {
        int policy;
        bool consumed;
        int avoidAfter;
    };
    // 0 swallows the button, 1 lets the window act, 2 ends avoid and runs the record.
    for (const SCase& c : {SCase{0, true, 1}, SCase{1, false, 1}, SCase{2, true, 0}}) {
        CEngineHarness h;
        h.writeFile("main.iet", "[avoid file=boss.png windowbutton=" + std::to_string(c.policy) +
                                    "]\n[setonwindowbutton label=x]\n[stop]\n*x\n[stop]\n");
        ASSERT_FALSE(h.boot());
        h.frame();
        h.input->triggerRole(kRoleAvoidOn);
        h.frame();
        ASSERT_EQ(h.intVar("s.status.avoid"), 1);
        EXPECT_EQ(h.engine().onWindowButton(0), c.consumed) << c.policy;
        EXPECT_EQ(h.intVar("s.status.avoid"), c.avoidAfter) << c.policy;
    }
}

TEST(SystemTags, AutosaveTwoWritesTheAutosaveSlotAtAWait) {
    CEngineHarness h;
    h.writeFile("main.iet",
                "[autosave allow=2]\n[autosave allow=3]\n[autosave]\n[stop]\n[autosave allow=0]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_FALSE(h.saveData->saves.empty());
    EXPECT_EQ(h.saveData->saves.back().file, "autosave.dat");
    h.engine().setRunState(S::STATUS_RUNNING);
    h.frame();
    EXPECT_EQ(h.saveData->saves.back().file, "");
}

TEST(SystemTags, SaveAndLoadReportFailuresAndLeaveTheGame) {
    CEngineHarness h;
    h.saveData->unwritable.insert("broken.dat");
    h.writeFile("main.iet", "[save file=slot1.dat]\n[save file=broken.dat]\n[var name=t.kept data=1]\n"
                            "[load file=missing.dat type=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    const auto slot = std::find_if(h.saveData->saves.begin(), h.saveData->saves.end(),
                                   [](const CFakeSaveData::SSave& save) { return save.file == "slot1.dat"; });
    ASSERT_NE(slot, h.saveData->saves.end());
    EXPECT_TRUE(slot->withBacklog);
    EXPECT_TRUE(slot->forceGlobals);
    EXPECT_EQ(h.logLinesWith("セーブできませんでした").size(), 1u);
    // The failed load changes nothing and starts no transition.
    EXPECT_EQ(h.logLinesWith("ロードできませんでした").size(), 1u);
    EXPECT_EQ(h.var("t.kept"), "1");
    EXPECT_EQ(h.stage->transitionStarts, 0);
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
}

// The restore shows the loaded screen (tests/engine/restore_paths_test.cpp): the tag hands it its transition.
TEST(SystemTags, ALoadHandsItsTransitionToTheRestore) {
    CEngineHarness h;
    h.saveData->loadable.insert("slot1.dat");
    h.writeFile("main.iet", "[load file=slot1.dat]\n[load file=slot1.dat type=1 time=300]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    std::vector<CScriptBlock> shownWith; // those of the slot's loads (the boot loads the global files)
    for (size_t i = 0; i < h.saveData->loads.size(); ++i)
        if (h.saveData->loads[i] == "slot1.dat") shownWith.push_back(h.saveData->loadsShownWith[i]);
    ASSERT_EQ(shownWith.size(), 2u);
    EXPECT_FALSE(shownWith[0].hasParameter("type"));
    EXPECT_EQ(shownWith[1].getParameter("type"), "1");
    EXPECT_EQ(shownWith[1].getParameter("time"), "300");
}

TEST(SystemTags, ResetWritesTheGlobalsBootsAndKeepsOnlyGlobalAndSystemVariables) {
    CEngineHarness h;
    h.writeFile("main.iet",
                "[stop]\n[var name=g.kept data=1]\n[var name=plain data=1]\n[var name=t.temp data=1]\n"
                "[var name=f.flag data=1]\n[reset]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    h.engine().setRunState(S::STATUS_RUNNING);
    const size_t savesBefore = h.saveData->saves.size();
    h.frame();
    ASSERT_GT(h.saveData->saves.size(), savesBefore);
    const auto& reset = h.saveData->saves[savesBefore];
    EXPECT_FALSE(reset.withBacklog);
    EXPECT_TRUE(reset.forceGlobals);
    EXPECT_EQ(reset.file, "");
    EXPECT_EQ(h.var("g.kept"), "1");
    EXPECT_EQ(h.var("plain"), "");
    EXPECT_EQ(h.var("t.temp"), "");
    EXPECT_EQ(h.var("f.flag"), "");
    // The game started again from its first block and sits at the first stop.
    EXPECT_EQ(h.engine().getRunState(), S::STATUS_STOP);
    EXPECT_EQ(h.engine().getCaret().index, 1);
}

} // namespace
} // namespace tolvane
