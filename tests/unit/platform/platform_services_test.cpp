#include "core/char_code.h"
#include "platform/message_box_text.h"
#include "platform/native_module.h"
#include "platform/platform_services.h"
#include "platform/process_launch.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"
#include "tests/support/opener_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

// A fresh folder under /tmp, removed again when the object goes.
struct STempFolder {
    // mkdtemp fills in the X characters in place; if it fails, path stays empty and the destructor
    // removes nothing.
    STempFolder() {
        char pattern[] = "/tmp/tolvane-platform-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~STempFolder() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

TEST(InstanceLock, SecondHolderOfTheSameNameIsRefused) {
    STempFolder temp;
    const std::string& folder = temp.path;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(acquireInstanceLock("game/one", folder), InstanceLock::Acquired);
    // flock locks belong to the open file, so a second open in this process competes like another process.
    EXPECT_EQ(acquireInstanceLock("game/one", folder), InstanceLock::AlreadyRunning);
    EXPECT_EQ(acquireInstanceLock("game/two", folder), InstanceLock::Acquired);
    // A name with a slash still gives a lock file name without one, so the file stays directly in
    // the folder.
    EXPECT_EQ(instanceLockFileName("game/one").find('/'), std::string::npos);
    // A folder that does not exist gives Failed, not AlreadyRunning.
    EXPECT_EQ(acquireInstanceLock("x", folder + "/missing"), InstanceLock::Failed);
}

TEST(SpecialFolders, CsidlNumbersMapToXdgFolders) {
    // These variables stay set in the process environment after this test.
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlPersonal), "/docs");
    // The trailing slash of XDG_CONFIG_HOME is dropped; with XDG_DESKTOP_DIR unset, the desktop
    // falls back to HOME plus "/Desktop".
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlAppData), "/cfg");
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlLocalAppData), "/data");
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlDesktop), "/home/player/Desktop");
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlProfile), "/home/player");
    EXPECT_EQ(xdgFolderOfCsidl(-1), "");
    EXPECT_EQ(xdgFolderOfCsidl(0x25), ""); // the system folder has no Linux meaning
}

TEST(SpecialFolders, FolderChainIsCreatedAndAFileInTheWayFails) {
    STempFolder temp;
    const std::string& folder = temp.path;
    EXPECT_FALSE(createFolderChain(folder + "/a/b/c"));
    struct stat info {};
    EXPECT_EQ(stat((folder + "/a/b/c").c_str(), &info), 0);
    EXPECT_FALSE(createFolderChain(folder + "/a/b/c")); // existing: fine
    FILE* file = fopen((folder + "/f").c_str(), "w");
    fclose(file);
    // A plain file in the path makes creation fail, which is reported as true.
    EXPECT_TRUE(createFolderChain(folder + "/f/g"));
}

TEST(ProcessLaunch, ArgumentsAreSplitNeverInterpreted) {
    // Runs of spaces separate arguments, double quotes group words with spaces and are dropped,
    // and ';' is ordinary text.
    EXPECT_EQ(splitParameters("  a \"b c\"  d;rm "), (std::vector<std::string>{"a", "b c", "d;rm"}));
    EXPECT_TRUE(splitParameters("").empty());
    uint32_t code = 0;
    EXPECT_FALSE(launchProgram("sh", "-c \"exit 3\"", true, &code));
    EXPECT_EQ(code, 3u);
    // A parameter with shell syntax reaches the program as one plain argument.
    EXPECT_FALSE(launchProgram("test", "\"$(false)\" = \"$(false)\"", true, &code));
    EXPECT_EQ(code, 0u);
    // A program that cannot be started returns true.
    EXPECT_TRUE(launchProgram("tolvane-no-such-program", "", true, &code));
    // Without waiting, the call returns at once and the code is kStillActive while the child runs.
    EXPECT_FALSE(launchProgram("sleep", "0.2", false, &code));
    EXPECT_EQ(code, kStillActive);
}

// Lua's shell call with a document of the game: found in the game folder whatever the case and separator,
// and opened with the user's default application (a stand-in xdg-open here) as its one argument.
TEST(ProcessLaunch, GameDocumentsOpenWithTheDefaultApplication) {
    STempFolder temp;
    const std::string& game = temp.path;
    mkdir((game + "/doc").c_str(), 0755);
    std::ofstream(game + "/doc/readme.txt") << "read me";
    COpenerStandIn opener(game);
    setGameFolder(game);

    // Found documents are reported under the resolved game folder, so the expected paths resolve
    // the temporary folder the same way.
    char* real = realpath(game.c_str(), nullptr);
    const std::string folder = real ? real : game;
    std::free(real);
    // Backslashes act as separators, and each component matches the name on disk without regard to
    // case.
    EXPECT_EQ(findGameDocument("DOC\\ReadMe.TXT"), folder + "/doc/readme.txt");
    EXPECT_EQ(findGameDocument("./doc/"), folder + "/doc");
    // Empty names, paths that leave the folder, absolute paths in either separator style and
    // missing files all give an empty result.
    for (const char* outside : {"", "..", "doc/../../x", "/etc/passwd", "\\etc\\passwd", "missing.txt"})
        EXPECT_EQ(findGameDocument(outside), "") << outside;
    uint32_t code = 1;
    EXPECT_FALSE(shellExecute("doc\\README.txt", "", true, &code));
    EXPECT_EQ(code, uint32_t(COpenerStandIn::kOpenedStatus));
    EXPECT_EQ(opener.waitForArguments(), "1\n" + folder + "/doc/readme.txt\n");

    // Resets the game folder, so later code does not resolve against the removed temporary folder.
    setGameFolder(".");
}

TEST(NativeModule, OnlyPlainNamesInsideTheGameFolder) {
    // A ".dll" suffix in any case becomes ".so", a name without a suffix gains ".so", and a ".so"
    // name is kept.
    EXPECT_EQ(nativeModulePath("/game", "plugin.dll", kCharCodeUtf8), "/game/plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "Plugin.DLL", kCharCodeUtf8), "/game/Plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "plugin", kCharCodeUtf8), "/game/plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "lib.so", kCharCodeUtf8), "/game/lib.so");
    for (const int kind : {kCharCodeUtf8, kCharCodeShiftJis})
        for (const char* bad : {"", ".", "..", "../x.dll", "/usr/lib/libc.so.6", "sub\\x.dll", "a/b"})
            EXPECT_EQ(nativeModulePath("/game", bad, kind), "") << bad;
    // Shift-JIS names: a second byte of 0x5C is no separator, and the file's name is UTF-8.
    EXPECT_EQ(nativeModulePath("/game", "\x83\x5C\x83\x74\x83\x67\x95\x5C.dll", kCharCodeShiftJis),
              "/game/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\xE8\xA1\xA8.so");         // ソフト表
    // The backslash after the complete two-byte character is a real separator, so the name is
    // refused.
    EXPECT_EQ(nativeModulePath("/game", "\x95\x5C\\x.dll", kCharCodeShiftJis), ""); // 表\\x.dll
    EXPECT_EQ(callNativeFunction("/game", "../evil", "f", "", kCharCodeUtf8), "");
    STempFolder temp;
    EXPECT_EQ(callNativeFunction(temp.path, "missing.dll", "f", "", kCharCodeUtf8), "");
    // None of the refused or missing modules is left loaded.
    EXPECT_EQ(nativeModuleCount(), 0u);
}

TEST(MessageBoxText, HeadlessDriversAndTheSwitchSuppressBoxes) {
    unsetenv("TOLVANE_NO_MESSAGE_BOX");
    // A null or "offscreen" driver suppresses boxes; under "x11", only the environment switch
    // does.
    EXPECT_TRUE(messageBoxesSuppressed("offscreen"));
    EXPECT_TRUE(messageBoxesSuppressed(nullptr));
    EXPECT_FALSE(messageBoxesSuppressed("x11"));
    setenv("TOLVANE_NO_MESSAGE_BOX", "1", 1);
    EXPECT_TRUE(messageBoxesSuppressed("x11"));
    unsetenv("TOLVANE_NO_MESSAGE_BOX");
}

} // namespace
} // namespace tolvane
