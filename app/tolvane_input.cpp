/*
 * Wraps each key query of CInput with a per-key override table and a touch fallback for the left
 * button. Every query goes through answer, which checks the key's override entry first, then the
 * base query, then the one-finger touch key. update wipes the table after the base input advances,
 * so a script's override lasts until the next update.
 */
#include "app/tolvane_input.h"

#include <algorithm>

namespace tolvane {

CTolvaneInput::CTolvaneInput(uint32_t windowId, IInputDevice* inputDevice) : CInput(windowId, inputDevice) {}

CTolvaneInput::~CTolvaneInput() = default;

void CTolvaneInput::update(uint32_t now) {
    CInput::update(now);
    std::fill(std::begin(overrides), std::end(overrides), 0);
}

namespace {
// Raises the depth for the scope of one answer call and lowers it on every return path, so the
// recursive touch fallback sees that it is not the outermost call.
struct SNesting {
    int& depth;
    explicit SNesting(int& value) : depth(value) { ++depth; }
    ~SNesting() { --depth; }
};
} // namespace

// The fallback for kKeyTouch1 runs at depth 2, so it cannot fall back again, but its own override
// entry is still honoured.
template <class Query> bool CTolvaneInput::answer(int key, int overrideBit, Query query) {
    SNesting nested(nesting);
    // A stored entry always carries kOverrideSet, so nonzero means overridden; e.g. status 0x04 is
    // stored as 0x05, which makes isDown true and the other four queries false.
    if (key >= 0 && key < kKeyCount && overrides[key] != 0) return (overrides[key] & overrideBit) != 0;
    if (query(key)) return true;
    // A one-finger touch counts as the left button, but only for the outermost query.
    return key == kVkLButton && nesting == 1 && answer(kKeyTouch1, overrideBit, query);
}

bool CTolvaneInput::isPush(int key) {
    return answer(key, kOverridePush, [this](int code) { return CInput::isPush(code); });
}

bool CTolvaneInput::isDown(int key) {
    return answer(key, kOverrideDown, [this](int code) { return CInput::isDown(code); });
}

bool CTolvaneInput::isDownEdge(int key) {
    return answer(key, kOverrideDownEdge, [this](int code) { return CInput::isDownEdge(code); });
}

bool CTolvaneInput::isUpEdge(int key) {
    return answer(key, kOverrideUpEdge, [this](int code) { return CInput::isUpEdge(code); });
}

bool CTolvaneInput::isDecide(int key) {
    return answer(key, kOverrideDecide, [this](int code) { return CInput::isDecide(code); });
}

bool CTolvaneInput::isActive() {
    return globalCapture || CInput::isActive();
}

void CTolvaneInput::overrideKey(int key, int status) {
    // Status -1 stores 0, meaning not overridden. Any other status keeps its low six bits and
    // forces kOverrideSet, so status 0 still overrides, with every query false. Keys outside the
    // table are ignored.
    const int entry = status == -1 ? 0 : ((status & 0x3F) | kOverrideSet);
    if (key == -1)
        std::fill(std::begin(overrides), std::end(overrides), entry);
    else if (key >= 0 && key < kKeyCount)
        overrides[key] = entry;
}

} // namespace tolvane
