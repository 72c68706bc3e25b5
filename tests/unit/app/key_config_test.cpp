// Key roles: the default table, triggering through decide (touch keys on release), the wheel flags,
// Alt+Enter, rebinding, and saving and loading the key sets through the serializer.
#include <gtest/gtest.h>

#include "app/tolvane_input.h"
#include "app/tolvane_key_config.h"
#include "core/memory.h"
#include "tests/support/fake_input_device.h"

namespace tolvane {
namespace {

// frame() advances the tick by 16 ms before each update, so the first call reads 1016 and every
// call is a new frame.
class KeyConfigTest : public ::testing::Test {
protected:
    void frame() { input.update(now += 16); }

    CFakeInputDevice device;
    CTolvaneInput input{CFakeInputDevice::kWindow, &device};
    // Built on input, so it must be declared after input.
    CTolvaneKeyConfig config{&input};
    uint32_t now = 1000;
};

// The key sets are compared with the whole role-to-set map. The wheel bindings are kept outside
// these sets and are checked role by role in the loop below.
TEST_F(KeyConfigTest, DefaultBindings) {
    const std::map<int32_t, std::set<int32_t>> expected = {
        {0, {1, 13, 138}},
        {1, {2, 27, 139}},
        {2, {2, 27, 139}},
        {3, {32, 154}},
        {4, {1, 13, 2, 27, 32, 38, 40, 65, 16, 17, 138, 139, 154, 151, 153, 143, 152, 140}},
        {5, {38, 151}},
        {6, {2, 27, 139}},
        {7, {38, 151}},
        {8, {40, 153}},
        {9, {65, 143}},
        {10, {1, 13, 2, 27, 32, 38, 40, 65, 16, 17, 138, 139, 154, 151, 153, 143, 152, 140}},
        {11, {2, 27, 32, 38, 40, 65, 16, 17, 139, 154, 151, 153, 143, 152, 140}},
        {12, {16, 152}},
        {13, {1, 13, 2, 27, 32, 38, 40, 65, 16, 17, 138, 139, 154, 151, 153, 143, 152, 140}},
        {14, {17, 140}},
    };
    EXPECT_EQ(config.getRoleKeys(), expected);
    for (int role = 0; role < kRoleCount; ++role) {
        const bool up = role == 4 || role == 5 || role == 7 || role == 10 || role == 11 || role == 13;
        const bool down = role == 0 || role == 4 || role == 8 || role == 10 || role == 13;
        EXPECT_EQ(config.hasWheelUp(role), up) << role;
        EXPECT_EQ(config.hasWheelDown(role), down) << role;
    }
}

TEST_F(KeyConfigTest, ReturnClicksButAltReturnDoesNot) {
    device.hold(13);
    frame();
    EXPECT_TRUE(config.isTriggered(kRoleClick));
    // The release in between makes the next Return press a new edge rather than a continued hold.
    device.hold(13, false);
    frame();
    // With Alt held, Return triggers neither click nor show, even though both roles include
    // Return.
    device.hold(18);
    device.hold(13);
    frame();
    EXPECT_FALSE(config.isTriggered(kRoleClick));
    EXPECT_FALSE(config.isTriggered(kRoleShow)); // holds Return too
    device.hold(32);
    frame();
    EXPECT_TRUE(config.isTriggered(kRoleHide)); // Alt does not stop roles without Return
}

TEST_F(KeyConfigTest, TouchKeysTriggerOnRelease) {
    // Marking 138 as a decide key moves its trigger from the press to the release.
    input.setDecideKeys({138});
    input.setKeyState(138, true);
    frame();
    EXPECT_FALSE(config.isTriggered(kRoleClick));
    input.setKeyState(138, false);
    frame();
    EXPECT_TRUE(config.isTriggered(kRoleClick));
}

TEST_F(KeyConfigTest, RoleReboundToTheWheelTriggersOncePerNotch) {
    config.clearRole(kRoleHide);
    config.assign(kRoleHide, kKeyWheelUp);
    // Assigning the wheel leaves the role's key set empty, because wheel bindings are stored apart
    // from the set. One notch triggers once, and the second query finds it used up.
    EXPECT_TRUE(config.getRoleKeys().at(kRoleHide).empty());
    frame();
    input.setWheel(true);
    EXPECT_TRUE(config.isTriggered(kRoleHide));
    EXPECT_FALSE(config.isTriggered(kRoleHide));
}

TEST_F(KeyConfigTest, ClearedRoleNeverTriggers) {
    // Clearing the hide role stops space from triggering hide, and it does not trigger avoid-on
    // either.
    config.clearRole(kRoleHide);
    device.hold(32);
    frame();
    EXPECT_FALSE(config.isTriggered(kRoleHide));
    EXPECT_FALSE(config.isTriggered(kRoleAvoidOn));
}

TEST_F(KeyConfigTest, ControlSkipIsDownWhileHeld) {
    device.hold(17);
    // 40 frames of 16 ms cover 640 ms, past the 500 ms repeat delay, so isDown must stay true
    // through both Held and Repeating.
    for (int i = 0; i < 40; ++i) {
        frame();
        EXPECT_TRUE(config.isDown());
    }
    device.hold(17, false);
    frame();
    EXPECT_FALSE(config.isDown());
}

// load replaces only the key sets. other gets Click = {90} and its cleared backlog keys back, but
// its wheel flags stay as they were. Backlog's wheel-up is still gone, and Click's default
// wheel-down is still present.
TEST_F(KeyConfigTest, LoadRestoresKeySetsButKeepsWheelBindings) {
    config.clearRole(kRoleClick);
    config.assign(kRoleClick, 90);
    CSerializer writer;
    config.save(writer);
    std::shared_ptr<CMemory> saved = writer.finish();

    CTolvaneKeyConfig other(&input);
    other.clearRole(kRoleBacklogOpen); // drops its wheel-up binding
    CSerializer reader;
    reader.beginRead(saved);
    other.load(reader);
    EXPECT_EQ(other.getRoleKeys().at(kRoleClick), std::set<int32_t>{90});
    EXPECT_EQ(other.getRoleKeys().at(kRoleBacklogOpen), (std::set<int32_t>{38, 151}));
    EXPECT_FALSE(other.hasWheelUp(kRoleBacklogOpen));
    EXPECT_TRUE(other.hasWheelDown(kRoleClick));
}

} // namespace
} // namespace tolvane
