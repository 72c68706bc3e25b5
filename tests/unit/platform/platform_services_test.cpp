#include "platform/message_box_text.h"
#include "platform/native_module.h"
#include "platform/process_launch.h"
#include "platform/single_instance.h"
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {
namespace {

// A fresh folder under /tmp, removed again when the object goes.
struct STempFolder {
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
    EXPECT_EQ(instanceLockFileName("game/one").find('/'), std::string::npos);
    EXPECT_EQ(acquireInstanceLock("x", folder + "/missing"), InstanceLock::Failed);
}

TEST(SpecialFolders, CsidlNumbersMapToXdgFolders) {
    setenv("HOME", "/home/player", 1);
    setenv("XDG_CONFIG_HOME", "/cfg/", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
    unsetenv("XDG_DESKTOP_DIR");
    EXPECT_EQ(xdgFolderOfCsidl(kCsidlPersonal), "/docs");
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
    EXPECT_TRUE(createFolderChain(folder + "/f/g"));
}

TEST(ProcessLaunch, ArgumentsAreSplitNeverInterpreted) {
    EXPECT_EQ(splitParameters("  a \"b c\"  d;rm "), (std::vector<std::string>{"a", "b c", "d;rm"}));
    EXPECT_TRUE(splitParameters("").empty());
    uint32_t code = 0;
    EXPECT_FALSE(launchProgram("sh", "-c \"exit 3\"", true, &code));
    EXPECT_EQ(code, 3u);
    // A parameter with shell syntax reaches the program as one plain argument.
    EXPECT_FALSE(launchProgram("test", "\"$(false)\" = \"$(false)\"", true, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(launchProgram("tolvane-no-such-program", "", true, &code));
    EXPECT_FALSE(launchProgram("sleep", "0.2", false, &code));
    EXPECT_EQ(code, kStillActive);
}

TEST(NativeModule, OnlyPlainNamesInsideTheGameFolder) {
    EXPECT_EQ(nativeModulePath("/game", "plugin.dll"), "/game/plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "Plugin.DLL"), "/game/Plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "plugin"), "/game/plugin.so");
    EXPECT_EQ(nativeModulePath("/game", "lib.so"), "/game/lib.so");
    for (const char* bad : {"", ".", "..", "../x.dll", "/usr/lib/libc.so.6", "sub\\x.dll", "a/b"})
        EXPECT_EQ(nativeModulePath("/game", bad), "") << bad;
    EXPECT_EQ(callNativeFunction("/game", "../evil", "f", ""), "");
    STempFolder temp;
    EXPECT_EQ(callNativeFunction(temp.path, "missing.dll", "f", ""), "");
    EXPECT_EQ(nativeModuleCount(), 0u);
}

TEST(MessageBoxText, HeadlessDriversAndTheSwitchSuppressBoxes) {
    unsetenv("TOLVANE_NO_MESSAGE_BOX");
    EXPECT_TRUE(messageBoxesSuppressed("offscreen"));
    EXPECT_TRUE(messageBoxesSuppressed(nullptr));
    EXPECT_FALSE(messageBoxesSuppressed("x11"));
    setenv("TOLVANE_NO_MESSAGE_BOX", "1", 1);
    EXPECT_TRUE(messageBoxesSuppressed("x11"));
    unsetenv("TOLVANE_NO_MESSAGE_BOX");
}

} // namespace
} // namespace tolvane
