// CEngineInput: the engine's input, touch binding and key configuration together, as the frame step sees
// them; it listens on the game window for wheel notches and finger events.
#pragma once

#include <memory>

#include "app/tolvane_input.h"
#include "app/tolvane_key_config.h"
#include "app/tolvane_touch.h"
#include "display/screen_fit.h"
#include "platform/window_message.h"
#include "script/i_engine_input.h"

namespace tolvane {

class CWindow;

class CEngineInput : public IEngineInput {
public:
    CEngineInput(uint32_t windowId, IInputDevice* device);
    ~CEngineInput() override;

    // Hooks the window's messages; detach before the window or this object goes.
    void attach(CWindow& window);
    void detach();
    // The wheel and the raw finger events of the window; other messages go by untouched.
    void handleMessage(const TWindowMessage& message);
    // The stage's screen layout: game = (window pixel - offset) * scale.
    // And where the drawn picture sits in the window (see IPointerInput::getPointerInPicture).
    void setTransform(float scale, float offsetX, float offsetY, const SScreenFit& picture);

    void update(uint32_t now) override;
    void reset() override;
    bool isRoleTriggered(int role) override;
    bool isControlSkipHeld() override;
    bool isDecide(int key) override;
    bool isPush(int key) override;
    void setLongPressEnabled(bool on) override;
    void setTouchClickWait(bool on) override;
    bool isTouchAvailable() override;
    void setTouchGesturesSuppressed(bool on) override;
    void resetKeyConfig() override;
    ISerializable* getKeyConfigObject() override;
    std::unique_ptr<ISerializable> makeDefaultKeyConfig() override;
    void setRoleKeys(int role, const std::vector<int>& keys) override;
    void warpPointer(int x, int y) override;
    bool isDown(int key) override;
    bool isAnyKeyActive() override { return input->isAnyKeyActive(); }
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    void getPointer(float& x, float& y) override;
    std::map<int, std::pair<int, int>> getTouchPoints() override;
    void setMaxTouches(int count) override;
    void setFlickThreshold(int pixels) override;
    void overrideKey(int key, int status) override;
    void setUseGlobalCapture(bool on) override;

    CTolvaneInput& getInput() { return *input; }
    CTolvaneTouch& getTouch() { return *touch; }
    CTolvaneKeyConfig& getKeyConfig() { return *keyConfig; }

private:
    std::unique_ptr<CTolvaneInput> input;
    std::unique_ptr<CTolvaneTouch> touch;
    std::unique_ptr<CTolvaneKeyConfig> keyConfig;
    IInputDevice* device;
    CWindow* attached = nullptr;
};

} // namespace tolvane
