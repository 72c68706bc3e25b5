#include "app/main_window.h"
#include "app/start_up.h"
#include "app/system_ini.h"
#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/ini.h"
#include "display/stage.h"
#include "platform/single_instance.h"
#include "script/i_debug_module.h"
#include "script/i_debug_server.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"
#include "tests/support/debug_client.h"
#include "tests/support/fake_input_device.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/process_settings_scope.h"
#include "tools/pack_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvane {
namespace {

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previousFolder = cwd;
        char pattern[] = "/tmp/tolvane-start-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        game = pattern;
        options.executablePath = "/nonexistent/bin/tolvane";
        options.arguments = {game};
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previousFolder.c_str()), 0);
        std::system(("rm -rf '" + game + "'").c_str());
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(game + "/" + name, std::ios::binary) << text;
    }
    static bool exists(const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0;
    }
    // Runs the game; once the window is up, snapshot runs and the window is closed.
    int run(std::function<void(CMainWindow&)> snapshot = nullptr) {
        options.onWindowCreated = [&, snapshot](CMainWindow& window) {
            windowMade = true;
            if (snapshot) snapshot(window);
            TWindowMessage close;
            close.windowId = window.getHandle()->getId();
            close.message = kMsgClose;
            scope.system.postMessage(close);
        };
        return runGame(options);
    }

    CFakeWindowSystemScope scope;
    SStartOptions options;
    std::string game;
    std::string previousFolder;
    CProcessSettingsScope processSettings; // runGame sets the character code and empties the settings
    bool windowMade = false;
};

TEST_F(StartUpTest, MissingStartScriptShowsTheFailureBoxAndFails) {
    EXPECT_EQ(runGame(options), kExitStartFailed);
    ASSERT_EQ(scope.system.boxes.size(), 1u);
    EXPECT_EQ(scope.system.boxes[0].caption, "起動エラー");
    const std::string& text = scope.system.boxes[0].text;
    // No pack could be loaded (the executable holds none): the name the packs kept is empty.
    EXPECT_EQ(text.rfind("起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス:  <NG>\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nホームディレクトリ: " + game + "\nセーブディレクトリ: " + game +
                        "\n起動スクリプトパス: main.iet\n"),
              std::string::npos)
        << text;
}

// The box names the root pack as the packs hold it after the failed boot: a pack that loads keeps its name
// and opens, a damaged one is forgotten and shows as not loaded.
TEST_F(StartUpTest, TheFailureBoxTellsWhetherTheRootPackLoaded) {
    struct Case {
        bool damaged;
        std::string line;
    } cases[] = {
        {false, "パックファイルパス: " + game + "/root.pfs <OK>\n"},
        {true, "パックファイルパス:  <NG>\n"},
    };
    for (const Case& c : cases) {
        scope.system.boxes.clear();
        write("root.pfs", c.damaged
                              ? std::string("PF8 not a pack at all")
                              : packbuilder::buildPack({{"readme.txt", "hello"}}, packbuilder::Options()));
        EXPECT_EQ(runGame(options), kExitStartFailed);
        ASSERT_EQ(scope.system.boxes.size(), 1u);
        EXPECT_NE(scope.system.boxes[0].text.find(c.line), std::string::npos) << scope.system.boxes[0].text;
    }
}

TEST_F(StartUpTest, AFirstArgumentThatNamesNoFolderIsAnErrorNamingIt) {
    struct Case {
        std::string argument;
        bool folderError;
    } cases[] = {
        {game + "/nosuchdir", true},
        {"nosuchdir", true},
        {"games/nosuchdir", true},
        // Switches of the game's own command line: the executable's folder is the game folder (which holds
        // no start script here).
        {"-fsr", false},
        {"/fsr", false},
    };
    for (const Case& c : cases) {
        scope.system.boxes.clear();
        options.arguments = {c.argument};
        EXPECT_EQ(runGame(options), kExitStartFailed) << c.argument;
        ASSERT_EQ(scope.system.boxes.size(), 1u) << c.argument;
        const std::string& text = scope.system.boxes[0].text;
        EXPECT_EQ(text == "ゲームフォルダーが見つかりません: " + c.argument, c.folderError) << text;
    }
}

TEST_F(StartUpTest, AWindowTooLargeForTheDesktopGivesOneMessage) {
    write("system.ini", "[WINDOWS]\nWIDTH=100000\nFORCE_SOFTWARE_RENDER=1\n");
    write("main.iet", "[stop]\n");
    EXPECT_EQ(runGame(options), kExitStartFailed);
    ASSERT_EQ(scope.system.boxes.size(), 1u);
    EXPECT_NE(scope.system.boxes[0].text.find("デスクトップ解像度"), std::string::npos);
}

TEST_F(StartUpTest, NoSystemIniGivesTheDefaults) {
    write("main.iet", "");
    CDynamicVariables::StringMap arguments;
    int width = 0, kind = -1;
    std::string boot;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  CDynamicVariables& settings = *CDynamicVariables::getInstance();
                  width = window.getClientWidth();
                  boot = settings.getString("ini.Boot");
                  kind = CharCodeKind;
                  settings.get("ApplicationArguments", arguments);
              }),
              kExitOk);
    EXPECT_TRUE(windowMade);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(boot, "main.iet");
    EXPECT_EQ(kind, kCharCodeShiftJis);
    EXPECT_TRUE(arguments.empty()); // the game folder is not part of the command line
}

// A release ships its settings and scripts inside its root pack, named after the executable or "root.pfs"; a
// loose "system.ini" beside the pack wins over the packed one.
TEST_F(StartUpTest, SettingsAndTheStartScriptComeFromTheRootPack) {
    const struct {
        const char* pack;
        bool looseIni; // a loose system.ini of width 400 beside the pack
        int width;
    } kCases[] = {
        {"root.pfs", false, 320},
        {"tolvane.pfs", false, 320}, // the executable is /nonexistent/bin/tolvane
        {"root.pfs", true, 400},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pack) + (c.looseIni ? " with a loose system.ini" : ""));
        std::system(("rm -rf '" + game + "'/*").c_str());
        write(c.pack, packbuilder::buildPack(
                          {{"system.ini", "[WINDOWS]\nWIDTH=320\nBOOT=start.iet\n"}, {"start.iet", ""}},
                          packbuilder::Options()));
        if (c.looseIni) write("system.ini", "[WINDOWS]\nWIDTH=400\nBOOT=start.iet\n");
        windowMade = false;
        int width = 0;
        EXPECT_EQ(run([&](CMainWindow& window) { width = window.getClientWidth(); }), kExitOk);
        EXPECT_TRUE(windowMade);
        EXPECT_EQ(width, c.width);
    }
}

TEST_F(StartUpTest, CommandLineAndSettingsReachTheStore) {
    write("system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nBOOT=start.iet\nCHARSET=utf-8\n");
    write("start.iet", "");
    options.arguments.insert(options.arguments.end(), {"-fsr", "-name", "two words", "bare"});
    CDynamicVariables::StringMap arguments;
    std::string charset, gameDataPath;
    int kind = -1;
    EXPECT_EQ(run([&](CMainWindow&) {
                  CDynamicVariables& settings = *CDynamicVariables::getInstance();
                  settings.get("ApplicationArguments", arguments);
                  charset = settings.getString("ini.Charset");
                  gameDataPath = settings.getString("GameDataPath");
                  kind = CharCodeKind;
              }),
              kExitOk);
    EXPECT_EQ(arguments, (CDynamicVariables::StringMap{{"fsr", ""}, {"name", "two words"}, {"0", "bare"}}));
    EXPECT_EQ(charset, "UTF-8");
    EXPECT_EQ(kind, kCharCodeUtf8);
    EXPECT_EQ(gameDataPath, game);
    ASSERT_EQ(scope.system.windows.size(), 1u);
    const TWindowRect& rect = scope.system.windows[0].rect;
    EXPECT_EQ(rect.right - rect.left, 320);
}

TEST_F(StartUpTest, TheWindowTakesOpenGlUnlessTheSoftwareRendererIsForced) {
    const struct {
        const char* ini;
        std::vector<std::string> arguments;
        bool openGl;
    } cases[] = {
        {"", {}, true},
        {"", {"/fsr"}, false},
        {"", {"-fsr", "1"}, false},
        {"FORCE_SOFTWARE_RENDER=1\n", {}, false},
        {"FORCE_SOFTWARE_RENDER=0\n", {"/other"}, true},
    };
    write("main.iet", "");
    for (const auto& item : cases) {
        write("system.ini", std::string("[WINDOWS]\nWIDTH=320\nHEIGHT=240\n") + item.ini);
        options.arguments = {game};
        options.arguments.insert(options.arguments.end(), item.arguments.begin(), item.arguments.end());
        scope.system.windows.clear();
        scope.system.openGlWindows = true;
        EXPECT_EQ(run(), kExitOk);
        ASSERT_EQ(scope.system.windows.size(), 1u);
        EXPECT_EQ(scope.system.windows[0].openGl, item.openGl) << item.ini << item.arguments.size();
    }
}

TEST_F(StartUpTest, SaveFolderIsCreatedWithoutATemporaryFile) {
    write("system.ini", "[WINDOWS]\nSAVEPATH=save/slot\n");
    write("main.iet", "");
    std::string saveDataPath;
    EXPECT_EQ(run([&](CMainWindow&) {
                  saveDataPath = CDynamicVariables::getInstance()->getString("SaveDataPath");
              }),
              kExitOk);
    EXPECT_EQ(saveDataPath, game + "/save/slot");
    EXPECT_TRUE(exists(game + "/save/slot"));
    EXPECT_FALSE(exists(game + "/save/slot/dummy"));
}

// The base folder of SAVEPATH by SAVEPATH_CSIDL: the game folder, a user folder, and the game folder again
// for a number that names no folder here (never the file system's root).
TEST_F(StartUpTest, SaveFolderBaseFollowsTheCsidl) {
    const std::string dataHome = game + "/data-home";
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string previousValue = previous ? previous : "";
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    struct SCase {
        const char* csidl;
        std::string folder;
    } cases[] = {
        {"", game + "/saves"},
        {"SAVEPATH_CSIDL=28\n", dataHome + "/saves"},
        {"SAVEPATH_CSIDL=4660\n", game + "/saves"},
    };
    write("main.iet", "");
    for (const SCase& item : cases) {
        write("system.ini", std::string("[WINDOWS]\nSAVEPATH=saves\n") + item.csidl);
        std::string saveDataPath;
        EXPECT_EQ(run([&](CMainWindow&) {
                      saveDataPath = CDynamicVariables::getInstance()->getString("SaveDataPath");
                  }),
                  kExitOk);
        EXPECT_EQ(saveDataPath, item.folder) << item.csidl;
        EXPECT_TRUE(exists(item.folder)) << item.csidl;
    }
    if (previous)
        setenv("XDG_DATA_HOME", previousValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST_F(StartUpTest, NoSaveCreatesNoFolder) {
    write("system.ini", "[WINDOWS]\nSAVEPATH=save\nNO_SAVE=1\n");
    write("main.iet", "");
    EXPECT_EQ(run(), kExitOk);
    EXPECT_FALSE(exists(game + "/save"));
}

TEST_F(StartUpTest, SecondInstanceEndsBeforeAnyWindow) {
    const std::string name = "tolvane-test-instance-" + std::to_string(getpid());
    ASSERT_EQ(acquireInstanceLock(name), InstanceLock::Acquired);
    write("system.ini", "[WINDOWS]\nPREVENT_MULTIPLE_PROCESS=" + name + "\n");
    write("main.iet", "");
    EXPECT_EQ(run(), kExitOk);
    EXPECT_FALSE(windowMade);
    EXPECT_TRUE(scope.system.windows.empty());
    EXPECT_TRUE(scope.system.boxes.empty());
}

TEST_F(StartUpTest, ScreenSaverWithoutItsSwitchShowsTheTitleAndEnds) {
    write("system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=Settings\nCHARSET=UTF-8\n");
    write("main.iet", "");
    options.arguments.push_back("/c");
    EXPECT_EQ(run(), kExitOk);
    EXPECT_FALSE(windowMade);
    ASSERT_EQ(scope.system.boxes.size(), 1u);
    EXPECT_EQ(scope.system.boxes[0].caption, "");
    EXPECT_EQ(scope.system.boxes[0].text, "Settings");
}

// A game whose every frame of logic runs past its slot (an onEnterFrame that works 20 ms) shows a box that
// moves one pixel a frame: each picture the window shows has it moved on by one or two pixels from the last
// one, never by the second's worth of frames that a picture drawn only when pacing starts over would show.
TEST_F(StartUpTest, ThePictureKeepsMovingWhileEachFrameOfLogicRunsPastItsSlot) {
    write("system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=16\n");
    write("main.iet", "[lua]\n"
                      "local x = 0\n"
                      "function work(e)\n"
                      "  local start = e:now()\n"
                      "  while e:now() - start < 20 do end\n"
                      "  x = (x + 1) % 56\n"
                      "  e:tag{'lyprop', id = 'box', left = x}\n"
                      "  e:tag{'flip'}\n"
                      "end\n"
                      "function install(e) e:setEventHandler{onEnterFrame = 'work'} end\n"
                      "[/lua]\n"
                      "[lyc id=box width=8 height=8 color=FF0000][flip]\n"
                      "[calllua function=install]\n"
                      "[stop]\n");
    std::vector<int> shown; // the box's left edge in each picture shown
    options.onWindowCreated = [&](CMainWindow& window) {
        auto* native = dynamic_cast<CFakeNativeWindow*>(window.getDeviceContext());
        ASSERT_NE(native, nullptr);
        window.setFrameHandler([&, native, id = window.getHandle()->getId()](uint32_t frames) {
            const CFakeNativeWindow::SFrame& screen = native->getScreen();
            int left = -1;
            for (int x = 0; x < screen.width && left < 0; ++x)
                if ((screen.pixel(x, 4) & 0xFFFFFF) == 0xFF0000) left = x;
            if (left > 0 && (shown.empty() || shown.back() != left)) shown.push_back(left);
            // A box never seen still ends the game.
            if (shown.size() < 12 && frames < 600) return false;
            TWindowMessage close;
            close.windowId = id;
            close.message = kMsgClose;
            scope.system.postMessage(close);
            return true;
        });
    };
    EXPECT_EQ(runGame(options), kExitOk);
    ASSERT_GE(shown.size(), 12u);
    for (size_t i = 1; i < shown.size(); ++i) {
        const int step = (shown[i] - shown[i - 1] + 56) % 56;
        EXPECT_LE(step, CFps::kMaxSkippedDraws + 1) << "from picture " << i - 1 << " to " << i;
    }
}

TEST_F(StartUpTest, DraggingRunsFramesOnTheFrameThreadUntilTheDragEnds) {
    write("main.iet", "");
    bool threadRan = false, joined = false;
    uint32_t framesDuringDrag = 0;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  TWindowMessage message;
                  message.windowId = window.getHandle()->getId();
                  message.message = kMsgEnterSizeMove;
                  windowProc(message);
                  threadRan =
                      window.isFrameThreadRunning() && window.getModalStartMessage() == kMsgEnterSizeMove;
                  const uint32_t before = window.getRenderedFrames();
                  for (int i = 0; i < 200 && window.getRenderedFrames() < before + 3; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  framesDuringDrag = window.getRenderedFrames() - before;
                  message.message = kMsgExitSizeMove;
                  windowProc(message);
                  joined = !window.isFrameThreadRunning() && window.getModalStartMessage() == 0;
              }),
              kExitOk);
    EXPECT_TRUE(threadRan);
    EXPECT_GE(framesDuringDrag, 3u);
    EXPECT_TRUE(joined);
}

TEST_F(StartUpTest, TheDebugServerAnswersWhileTheFrameThreadRuns) {
    write("main.iet", "");
    SDebugReply duringDrag, afterDrag;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  CTolvane& engine = *window.getEngine();
                  // The script has not run yet: the main loop starts after this snapshot.
                  engine.getVariables().setString("t.answer", "42");
                  const uint16_t port = freeDebugPort();
                  std::shared_ptr<IDebugServer> server =
                      engine.getServices().makeDebugServer(engine, port, "");
                  ASSERT_TRUE(server);
                  engine.getDebugModule().setServer(server);
                  engine.getDebugModule().pollServer(); // opens the port
                  const std::string token = tokenOfUrl(server->getUrl());
                  TWindowMessage message;
                  message.windowId = window.getHandle()->getId();
                  message.message = kMsgEnterSizeMove;
                  windowProc(message);
                  // This thread stands for the main thread held in the modal loop: it polls nothing, so
                  // only the frame thread can answer.
                  duringDrag = debugGet(port, token, "/var/t.answer");
                  message.message = kMsgExitSizeMove;
                  windowProc(message);
                  afterDrag = debugGet(port, token, "/var/t.answer",
                                       [&engine] { engine.getDebugModule().pollServer(); });
              }),
              kExitOk);
    EXPECT_EQ(duringDrag.status, "200");
    EXPECT_EQ(duringDrag.body, "42");
    EXPECT_EQ(afterDrag.body, "42");
}

TEST_F(StartUpTest, WindowKeysAndTheScreenSaverRule) {
    write("system.ini", "[WINDOWS]\nSCREEN_SAVER=1\n");
    write("main.iet", "[wait time=100000]\n");
    options.arguments.push_back("/s");
    bool toggled = false, menuKeyStopped = false;
    std::vector<uint32_t> afterFirstMove, afterSecondMove;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  TWindowMessage message;
                  message.windowId = window.getHandle()->getId();
                  message.message = kMsgSysKeyDown;
                  message.wParam = kKeyReturn; // Alt+Enter
                  windowProc(message);
                  toggled = window.isFullscreen() && scope.system.windows[0].fullscreen;
                  message.wParam = kKeyMenu;
                  int64_t result = 0;
                  menuKeyStopped = !window.onMessage(message, result);
                  // Any key ends the screen saver: drop those exits to watch the pointer rule.
                  TWindowMessage queued;
                  while (scope.system.peekMessage(queued)) EXPECT_EQ(queued.message, kMsgDestroy);
                  // The first move only records the pointer; a move elsewhere ends the screen saver.
                  message.message = kMsgMouseMove;
                  message.x = 10;
                  message.y = 20;
                  windowProc(message);
                  afterFirstMove = scope.system.queuedCodes();
                  message.x = 11;
                  windowProc(message);
                  afterSecondMove = scope.system.queuedCodes();
              }),
              kExitOk);
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(menuKeyStopped);
    EXPECT_TRUE(afterFirstMove.empty());
    EXPECT_EQ(afterSecondMove, std::vector<uint32_t>{kMsgDestroy});
}

// The text field and the dialog have the keyboard as a native window with the focus does: no Alt combination
// reaches the window's shortcuts or the script's window buttons (Alt+Enter would switch the screen, or run
// the button's handler, which cancels the dialog). Alt+F4 ends the game from the field even when the script
// takes the close button, and does nothing in the dialog, which cannot be closed from outside.
TEST_F(StartUpTest, TheWindowsThatOwnTheKeyboardKeepAltKeysFromTheWindow) {
    struct SCase {
        const char* owner;
        const char* opens;
        bool altF4Exits;
    } cases[] = {
        {"field", "[ime type=field varname=f.name left=10 top=10 width=200 height=24]", true},
        {"dialog", "[dialog title=Name message=Alex textfield=t.name varname=t.ok]", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.owner);
        write("system.ini", "[WINDOWS]\nFORCE_SOFTWARE_RENDER=1\n");
        write("main.iet", std::string("[setonwindowbutton label=pressed]\n") + c.opens +
                              "\n[stop]\n*pressed\n[var name=f.pressed data=1]\n[stop]\n");
        bool shown = false, switched = true, stillShown = false;
        std::string pressed = "?";
        std::vector<uint32_t> afterAltKeys, afterAltF4;
        EXPECT_EQ(run([&](CMainWindow& window) {
                      const auto owned = [&] {
                          return window.hasDrawnChildWindow() || window.hasDrawnWindowInFront();
                      };
                      // The script opens its window on its first steps; a bounded number of them.
                      for (int i = 0; i < 50 && !owned(); ++i) window.update();
                      shown = owned();
                      TWindowMessage message;
                      message.windowId = window.getHandle()->getId();
                      message.message = kMsgSysKeyDown;
                      for (uint64_t key : {uint64_t(kKeyReturn), uint64_t('A'), uint64_t(kKeyMenu)}) {
                          message.wParam = key;
                          windowProc(message);
                      }
                      switched = window.isFullscreen() || scope.system.windows[0].fullscreen;
                      afterAltKeys = scope.system.queuedCodes();
                      message.wParam = kKeyF4;
                      windowProc(message);
                      afterAltF4 = scope.system.queuedCodes();
                      // A button handler the keys ran would take the next steps.
                      for (int i = 0; i < 5; ++i) window.update();
                      stillShown = owned();
                      pressed = window.getEngine()->getVariables().getString("f.pressed");
                      // The script takes the close that ends the run: without Alt+F4's exit the game would
                      // stay.
                      if (afterAltF4.empty()) {
                          message.message = kMsgDestroy;
                          scope.system.postMessage(message);
                      }
                  }),
                  kExitOk);
        EXPECT_TRUE(shown);
        EXPECT_FALSE(switched);
        EXPECT_TRUE(afterAltKeys.empty());
        EXPECT_EQ(afterAltF4, c.altF4Exits ? std::vector<uint32_t>{kMsgDestroy} : std::vector<uint32_t>{});
        EXPECT_TRUE(stillShown);
        EXPECT_EQ(pressed, "");
    }
}

TEST_F(StartUpTest, AnExposedWindowIsDrawnAgainDespitePowerSaving) {
    write("system.ini", "[WINDOWS]\nPOWER_SAVING=1\n");
    write("main.iet", "[stop]\n");
    int beforeExpose = -1, afterExpose = -1;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  ASSERT_NE(window.getStage(), nullptr);
                  window.render();
                  window.render();
                  beforeExpose = window.getStage()->getPowerSaving();
                  TWindowMessage paint;
                  paint.windowId = window.getHandle()->getId();
                  paint.message = kMsgPaint;
                  int64_t result = 0;
                  window.onMessage(paint, result);
                  afterExpose = window.getStage()->getPowerSaving();
              }),
              kExitOk);
    EXPECT_EQ(beforeExpose, 1);
    EXPECT_EQ(afterExpose, 2);
}

// A still page lets the window sleep, but not while a key or a pad button is held: neither sends events while
// it stays down, and the engine times how long it is held.
TEST_F(StartUpTest, TheWindowSleepsOnAStillPageUnlessAKeyOrButtonIsHeld) {
    write("main.iet", "[stop]\n");
    CFakeInputDevice input;
    options.devices.input = &input;
    std::vector<bool> idle;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  for (int i = 0; i < 3; ++i) {
                      window.update();
                      window.render();
                  }
                  idle.push_back(window.getIdleWaitMs() != 0);
                  // The engine sees the devices at its next update, as a press's event brings one.
                  auto step = [&] {
                      window.update();
                      idle.push_back(window.getIdleWaitMs() != 0);
                  };
                  input.hold('A');
                  step();
                  input.hold('A', false);
                  step(); // released in this update
                  step();
                  TJoystickState pad;
                  pad.buttons[2] = 0x80;
                  input.setJoystick(pad);
                  step();
                  input.setJoystick(TJoystickState());
                  step();
                  step();
              }),
              kExitOk);
    EXPECT_EQ(idle, (std::vector<bool>{true, false, false, true, false, false, true}));
}

// A game made sizable, with a fixed aspect, on the software renderer (the only one here): its window takes a
// fixed frame at creation and keeps it through full screen and back, so the player never sizes it. (The
// first size a sizable window reports is corrected to the aspect: GameWindow's tests.)
TEST_F(StartUpTest, TheSoftwareWindowKeepsItsFixedFrameThroughFullScreen) {
    write("system.ini", "[WINDOWS]\nWIDTH=400\nHEIGHT=200\nRESIZABLE=1\nFIXED_ASPECT_RATIO=1\n");
    write("main.iet", "[stop]\n");
    uint32_t created = 0, back = 0;
    TWindowRect rect;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  created = scope.system.windows[0].style;
                  window.toggleFullscreen();
                  window.toggleFullscreen();
                  back = scope.system.windows[0].style;
                  rect = scope.system.windows[0].rect;
              }),
              kExitOk);
    EXPECT_FALSE(created & (kStyleThickFrame | kStyleMaximizeBox));
    EXPECT_FALSE(back & (kStyleThickFrame | kStyleMaximizeBox));
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 200);
}

// The window manager minimises or maximises the window before the game hears of the button: a button the
// game's script takes brings the window back; one it leaves alone stands (maximised is full screen).
TEST_F(StartUpTest, FrameButtonsTheScriptTakesAreUndone) {
    write("main.iet", "[setonwindowbutton button=2 label=minimize]\n[stop]\n*minimize\n[stop]\n");
    bool restored = false, fullscreen = false;
    int32_t button = -1;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  window.update(); // the script sets its handler
                  TWindowMessage command;
                  command.windowId = window.getHandle()->getId();
                  command.message = kMsgSysCommand;
                  command.wParam = kCommandMinimize;
                  scope.system.windows[0].minimized = true;
                  windowProc(command);
                  restored = !scope.system.windows[0].minimized;
                  button = window.getEngine()->getVariables().getInt("s.status.windowbutton");
                  command.wParam = kCommandMaximize;
                  scope.system.windows[0].maximized = true;
                  windowProc(command);
                  fullscreen = window.isFullscreen() && scope.system.windows[0].fullscreen;
              }),
              kExitOk);
    EXPECT_TRUE(restored);
    EXPECT_EQ(button, 2);
    EXPECT_TRUE(fullscreen);
}

TEST_F(StartUpTest, TheEngineSeesTheWindowMinimized) {
    write("main.iet", "[stop]\n");
    std::vector<int32_t> answers;
    EXPECT_EQ(run([&](CMainWindow& window) {
                  CScriptBlock block("var");
                  block.parameters = {{"system", "minimize"}, {"name", "m"}};
                  for (const bool minimized : {true, false}) {
                      scope.system.windows[0].minimized = minimized;
                      window.getEngine()->dispatchTag(block, CTolvane::EDispatch::kLive);
                      answers.push_back(window.getEngine()->getVariables().getInt("m"));
                  }
              }),
              kExitOk);
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 0}));
}

TEST(SystemIni, CharsetSelectsUtf8OnlyForUtf8) {
    const struct {
        const char* value;
        const char* stored;
        int kind;
    } cases[] = {
        {"utf-8", "UTF-8", kCharCodeUtf8},   {"UTF-8", "UTF-8", kCharCodeUtf8},
        {"UTF8", "UTF8", kCharCodeShiftJis}, {"euc-jp", "EUC-JP", kCharCodeShiftJis},
        {"", "", kCharCodeShiftJis},
    };
    for (const auto& c : cases) {
        CIni ini(kCharCodeUtf8);
        ini.parse(std::string("[WINDOWS]\nCHARSET=") + c.value + "\nWIDTH=1280\n");
        CDynamicVariables& store = *CDynamicVariables::getInstance();
        store.setString("ini.Charset", "SHIFT_JIS");
        store.setInt("ini.Width", 800);
        applyIniSection(store, "WINDOWS", ini);
        EXPECT_EQ(store.getString("ini.Charset"), c.stored);
        EXPECT_EQ(charCodeKindOfCharset(store.getString("ini.Charset")), c.kind) << c.value;
        EXPECT_EQ(store.getInt("ini.Width"), 1280);
        CDynamicVariables::destroyInstance();
    }
}

} // namespace
} // namespace tolvane
