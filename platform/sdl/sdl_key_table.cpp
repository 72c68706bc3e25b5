/*
 * Maps each SDL scancode to a one-byte virtual key through a table built once on the first lookup.
 * Runs of scancodes that SDL numbers one after another (letters, digits, F keys, keypad 1 to 9)
 * are filled by loops, and the rest come from a list of pairs. Any scancode left unset reads as 0,
 * meaning no virtual key.
 */
#include "platform/sdl/sdl_key_table.h"

#include <SDL.h>

namespace tolvane {

namespace {

struct SKeyTable {
    // Indexed by scancode and zero-filled, so every scancode that no step below sets gives 0.
    uint8_t keys[SDL_NUM_SCANCODES] = {};

    SKeyTable() {
        // SDL numbers A to Z consecutively, so for example SDL_SCANCODE_A + 2 gives 'C'.
        for (int i = 0; i < 26; ++i) keys[SDL_SCANCODE_A + i] = uint8_t('A' + i);
        // Digits: SDL orders them 1..9 then 0.
        for (int i = 0; i < 9; ++i) keys[SDL_SCANCODE_1 + i] = uint8_t('1' + i);
        // 0 follows 9 in SDL's order, so the loop above cannot reach it.
        keys[SDL_SCANCODE_0] = '0';
        for (int i = 0; i < 12; ++i) keys[SDL_SCANCODE_F1 + i] = uint8_t(0x70 + i);
        // Continues the F1 run without a gap: F12 gets 0x70 + 11 = 0x7B, and F13 gets 0x7C.
        for (int i = 0; i < 12; ++i) keys[SDL_SCANCODE_F13 + i] = uint8_t(0x7C + i);
        // Keypad 1 to 9 get 0x61 to 0x69; keypad 0 gets 0x60 from the list below.
        for (int i = 0; i < 9; ++i) keys[SDL_SCANCODE_KP_1 + i] = uint8_t(0x61 + i);
        const struct {
            SDL_Scancode scancode;
            uint8_t key;
        } named[] = {
            {SDL_SCANCODE_BACKSPACE, 0x08},
            {SDL_SCANCODE_TAB, 0x09},
            {SDL_SCANCODE_CLEAR, 0x0C},
            {SDL_SCANCODE_RETURN, 0x0D},
            {SDL_SCANCODE_KP_ENTER, 0x0D},
            {SDL_SCANCODE_PAUSE, 0x13},
            {SDL_SCANCODE_CAPSLOCK, 0x14},
            {SDL_SCANCODE_ESCAPE, 0x1B},
            {SDL_SCANCODE_SPACE, 0x20},
            {SDL_SCANCODE_PAGEUP, 0x21},
            {SDL_SCANCODE_PAGEDOWN, 0x22},
            {SDL_SCANCODE_END, 0x23},
            {SDL_SCANCODE_HOME, 0x24},
            {SDL_SCANCODE_LEFT, 0x25},
            {SDL_SCANCODE_UP, 0x26},
            {SDL_SCANCODE_RIGHT, 0x27},
            {SDL_SCANCODE_DOWN, 0x28},
            {SDL_SCANCODE_PRINTSCREEN, 0x2C},
            {SDL_SCANCODE_INSERT, 0x2D},
            {SDL_SCANCODE_DELETE, 0x2E},
            {SDL_SCANCODE_HELP, 0x2F},
            {SDL_SCANCODE_LGUI, 0x5B},
            {SDL_SCANCODE_RGUI, 0x5C},
            {SDL_SCANCODE_APPLICATION, 0x5D},
            {SDL_SCANCODE_SLEEP, 0x5F},
            {SDL_SCANCODE_KP_0, 0x60},
            {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
            {SDL_SCANCODE_KP_PLUS, 0x6B},
            {SDL_SCANCODE_KP_MINUS, 0x6D},
            {SDL_SCANCODE_KP_PERIOD, 0x6E},
            {SDL_SCANCODE_KP_DIVIDE, 0x6F},
            {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
            {SDL_SCANCODE_SCROLLLOCK, 0x91},
            {SDL_SCANCODE_LSHIFT, 0xA0},
            {SDL_SCANCODE_RSHIFT, 0xA1},
            {SDL_SCANCODE_LCTRL, 0xA2},
            {SDL_SCANCODE_RCTRL, 0xA3},
            {SDL_SCANCODE_LALT, 0xA4},
            {SDL_SCANCODE_RALT, 0xA5},
            {SDL_SCANCODE_SEMICOLON, 0xBA},
            {SDL_SCANCODE_EQUALS, 0xBB},
            {SDL_SCANCODE_COMMA, 0xBC},
            {SDL_SCANCODE_MINUS, 0xBD},
            {SDL_SCANCODE_PERIOD, 0xBE},
            {SDL_SCANCODE_SLASH, 0xBF},
            {SDL_SCANCODE_GRAVE, 0xC0},
            {SDL_SCANCODE_LEFTBRACKET, 0xDB},
            {SDL_SCANCODE_BACKSLASH, 0xDC},
            {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
            {SDL_SCANCODE_APOSTROPHE, 0xDE},
            {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
            {SDL_SCANCODE_NONUSHASH, 0xDC},
            {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, // the yen key of Japanese keyboards
            {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, // the ro key
            {SDL_SCANCODE_LANG1, 0x15},
            {SDL_SCANCODE_LANG2, 0x19},
            {SDL_SCANCODE_INTERNATIONAL2, 0x15},
            {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
            {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
        };
        // Several scancodes may share one key, such as the three that give 0xDC.
        for (const auto& entry : named) keys[entry.scancode] = entry.key;
    }
};

} // namespace

uint8_t virtualKeyOfScancode(int scancode) {
    // A function-local static, built on the first call; C++11 makes its initialisation safe across
    // threads.
    static const SKeyTable table;
    // Negative and too-large scancodes give 0 instead of reading outside the array.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return table.keys[scancode];
}

} // namespace tolvane
