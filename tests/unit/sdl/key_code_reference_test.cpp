// docs/tags.md's table of key codes against the engine's own: every row's key is pressed as SDL reports it
// (a key event by SDL's name of the key, or a mouse button) and the input device must read it as down under
// the code the row gives; the wheel, touch and flick rows are the input's own codes. A row that names a key
// SDL does not know, or gives another code than the engine reads, fails here.
#include "app/input_base.h"
#include "platform/sdl/sdl_input_device.h"
#include "tests/support/author_reference.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

struct SRow {
    std::string key;
    int code = -1;
};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The rows "| key | code |" of the section, a range "A to Z | 65 to 90" spread into its keys: the keys' last
// parts count up together with the codes (letters, or the number after a common prefix, as in "F1 to F12").
std::vector<SRow> tableRows(const std::string& heading) {
    std::vector<SRow> rows;
    for (const std::string& line : authorReferenceSection(heading)) {
        if (line.rfind("| ", 0) != 0) continue;
        const size_t bar = line.find('|', 2);
        if (bar == std::string::npos) continue;
        const std::string key = trimmed(line.substr(2, bar - 2));
        const std::string code = trimmed(line.substr(bar + 1, line.find('|', bar + 1) - bar - 1));
        if (code.empty() || !std::isdigit(static_cast<unsigned char>(code[0]))) continue; // the header
        const size_t keyTo = key.find(" to "), codeTo = code.find(" to ");
        if (keyTo == std::string::npos) {
            rows.push_back({key, std::atoi(code.c_str())});
            continue;
        }
        const std::string first = key.substr(0, keyTo), last = key.substr(keyTo + 4);
        const int firstCode = std::atoi(code.c_str()), lastCode = std::atoi(code.substr(codeTo + 4).c_str());
        const size_t digits = first.find_last_not_of("0123456789") + 1;
        const bool numbered = digits < first.size() && first.size() > 1;
        for (int code = firstCode; code <= lastCode; ++code) {
            const int step = code - firstCode;
            rows.push_back(
                {numbered ? first.substr(0, digits) + std::to_string(std::atoi(first.c_str() + digits) + step)
                          : std::string(1, char(first[0] + step)),
                 code});
        }
        EXPECT_EQ(rows.back().key, last) << "the range " << key << " does not match its codes " << code;
    }
    return rows;
}

class KeyCodeReferenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_EVENTS) != 0) GTEST_SKIP() << "SDL's events do not start: " << SDL_GetError();
        device.initialize();
    }
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // Whether the device reads the code as down after the event, and nothing down before it.
    bool readsAsDown(SDL_Event event, int code) {
        bool down[256];
        device.readKeys(down);
        EXPECT_EQ(SDL_PushEvent(&event), 1);
        device.readKeys(down);
        return code >= 0 && code < 256 && down[code];
    }

    CSdlInputDevice device;
};

TEST_F(KeyCodeReferenceTest, EveryRowIsTheCodeTheEngineReadsForThatKey) {
    const std::vector<SRow> rows = tableRows("### Key codes");
    ASSERT_GT(rows.size(), 60u) << "docs/tags.md has no table under \"### Key codes\"";
    const std::map<std::string, uint8_t> kButtons = {{"left button", SDL_BUTTON_LEFT},
                                                     {"right button", SDL_BUTTON_RIGHT},
                                                     {"middle button", SDL_BUTTON_MIDDLE},
                                                     {"back button", SDL_BUTTON_X1},
                                                     {"forward button", SDL_BUTTON_X2}};
    // Either key of a pair also reads as the key without a side.
    const std::map<std::string, SDL_Scancode> kEitherSide = {
        {"Shift", SDL_SCANCODE_RSHIFT}, {"Ctrl", SDL_SCANCODE_LCTRL}, {"Alt", SDL_SCANCODE_RALT}};
    const std::map<std::string, int> kInputCodes = {
        {"wheel up", kKeyWheelUp},      {"wheel down", kKeyWheelDown},    {"one-finger tap", kKeyTouch1},
        {"two-finger tap", kKeyTouch2}, {"three-finger tap", kKeyTouch3}, {"long press", kKeyLongPress},
        {"flick up", kKeyFlickUp},      {"flick right", kKeyFlickUp + 1}, {"flick down", kKeyFlickUp + 2},
        {"flick left", kKeyFlickUp + 3}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.key + " = " + std::to_string(row.code));
        SDL_Event event{};
        if (auto input = kInputCodes.find(row.key); input != kInputCodes.end()) {
            EXPECT_EQ(row.code, input->second);
            continue;
        }
        if (auto button = kButtons.find(row.key); button != kButtons.end()) {
            event.type = SDL_MOUSEBUTTONDOWN;
            event.button.button = button->second;
        } else {
            auto either = kEitherSide.find(row.key);
            const SDL_Scancode scancode =
                either != kEitherSide.end() ? either->second : SDL_GetScancodeFromName(row.key.c_str());
            ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << "SDL knows no key of that name";
            event.type = SDL_KEYDOWN;
            event.key.keysym.scancode = scancode;
        }
        EXPECT_TRUE(readsAsDown(event, row.code));
    }
}

} // namespace
} // namespace tolvane
