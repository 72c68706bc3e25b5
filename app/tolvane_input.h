// CTolvaneInput: the engine's input object. Scripts can force the answer of any key through an
// override table (cleared every frame), a one-finger touch answers for the left button, and with global
// capture the queries answer while another window has the focus.
#pragma once

#include "app/input.h"

namespace tolvane {

class CTolvaneInput : public CInput {
public:
    // Override bits: set means "overridden", the others give the answers of the five queries.
    enum : int {
        kOverrideSet = 0x01,
        kOverridePush = 0x02,
        kOverrideDown = 0x04,
        kOverrideDownEdge = 0x08,
        kOverrideUpEdge = 0x10,
        kOverrideDecide = 0x20,
    };

    explicit CTolvaneInput(uint32_t windowId, IInputDevice* device);
    ~CTolvaneInput() override;

    void update(uint32_t now) override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override;
    bool isActive() override;

    // The script's override of a key for this frame: status -1 removes it; key -1 means every key.
    void overrideKey(int key, int status);
    void setUseGlobalCapture(bool on) { globalCapture = on; }
    int getOverride(int key) const { return key >= 0 && key < kKeyCount ? overrides[key] : 0; }

private:
    // Runs one query with the override, the nesting count and the touch fallback of the left button; query
    // asks the rules of the input object for a key.
    template <class Query> bool answer(int key, int overrideBit, Query query);

    int overrides[kKeyCount] = {};
    int nesting = 0;
    uint8_t globalCapture = 0;
};

} // namespace tolvane
