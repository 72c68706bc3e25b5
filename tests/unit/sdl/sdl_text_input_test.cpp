// The SDL window system's part in text entry, on SDL's offscreen driver: text input is off until asked for,
// nested requests keep it on until the outermost ends, and SDL's text-input and text-editing events become
// our messages with their UTF-8 text and the composition's cursor.
#include "platform/sdl/sdl_window_system.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

class SdlTextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (system.initialize()) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
        window = system.createWindow("text", 0, 0, 64, 48, kStylePopup);
        ASSERT_TRUE(window);
    }
    // The next message of ours, skipping the window's own (shown, exposed) and other codes. A poll ends at
    // SDL's sentinel of the previous round: a few rounds reach what was pushed since.
    bool next(uint32_t code, TWindowMessage& message) {
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 100 && system.peekMessage(message); ++i)
                if (message.message == code) return true;
        return false;
    }

    CSdlWindowSystem system;
    std::unique_ptr<IPlatformWindow> window;
};

TEST_F(SdlTextInputTest, TextInputIsOnOnlyBetweenTheOutermostBeginAndEnd) {
    EXPECT_FALSE(SDL_IsTextInputActive());
    system.beginTextInput(10, 10, 100, 20);
    system.beginTextInput(0, 0, 50, 20);
    EXPECT_TRUE(SDL_IsTextInputActive());
    system.endTextInput();
    EXPECT_TRUE(SDL_IsTextInputActive());
    system.endTextInput();
    EXPECT_FALSE(SDL_IsTextInputActive());
    system.endTextInput(); // one too many changes nothing
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(SdlTextInputTest, TypedTextAndTheCompositionBecomeMessages) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = window->getId();
    SDL_strlcpy(event.edit.text, "\xE3\x81\xAB\xE3\x81\xBB", sizeof event.edit.text); // にほ
    event.edit.start = 2;
    event.edit.length = 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = window->getId();
    SDL_strlcpy(typed.text.text, "\xE6\x97\xA5\xE6\x9C\xAC", sizeof typed.text.text); // 日本
    ASSERT_EQ(SDL_PushEvent(&typed), 1);

    TWindowMessage message;
    ASSERT_TRUE(next(kMsgTextEditing, message));
    EXPECT_EQ(message.windowId, window->getId());
    EXPECT_EQ(message.text, "\xE3\x81\xAB\xE3\x81\xBB");
    EXPECT_EQ(message.x, 2);
    ASSERT_TRUE(next(kMsgTextInput, message));
    EXPECT_EQ(message.text, "\xE6\x97\xA5\xE6\x9C\xAC");
}

// The text a key types while the left Alt is held is a shortcut's letter: it comes as kMsgSysChar, which no
// text box takes. AltGr (the right Alt) and Ctrl+Alt type text as ever, as does a key after Alt is let go.
TEST_F(SdlTextInputTest, TextTypedWithTheLeftAltIsNoText) {
    struct SCase {
        const char* what;
        uint16_t modifiers;
        uint32_t code;
    } cases[] = {
        {"Alt+a", KMOD_LALT, kMsgSysChar},
        {"AltGr+q", KMOD_RALT, kMsgTextInput},
        {"Ctrl+Alt+q", KMOD_LALT | KMOD_LCTRL, kMsgTextInput},
        {"a", KMOD_NONE, kMsgTextInput},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = window->getId();
        key.key.state = SDL_PRESSED;
        key.key.keysym.sym = SDLK_a;
        key.key.keysym.mod = c.modifiers;
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        typed.text.windowID = window->getId();
        SDL_strlcpy(typed.text.text, "a", sizeof typed.text.text);
        ASSERT_EQ(SDL_PushEvent(&typed), 1);
        TWindowMessage message;
        ASSERT_TRUE(next(c.code, message));
        EXPECT_EQ(message.text, "a");
    }
    // Text that comes with no key of its own right before it (an input method's result) is text.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = window->getId();
    key.key.keysym.sym = SDLK_a;
    key.key.keysym.mod = KMOD_LALT;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    key.type = SDL_KEYUP;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    typed.text.windowID = window->getId();
    SDL_strlcpy(typed.text.text, "\xE6\x97\xA5", sizeof typed.text.text);
    ASSERT_EQ(SDL_PushEvent(&typed), 1);
    TWindowMessage message;
    ASSERT_TRUE(next(kMsgTextInput, message));
}

} // namespace
} // namespace tolvane
