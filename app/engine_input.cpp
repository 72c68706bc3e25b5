/*
 * Puts the input, touch and key-configuration objects behind IEngineInput, and most calls are
 * forwarded to one of them. attach hooks a window's messages into handleMessage, which gives wheel
 * notches to the input object and raw finger events to the touch object. detach undoes the hook
 * and also runs on destruction. Each frame, update advances touch before the keys. getTouchPoints
 * maps finger positions to game pixels with the scale and offsets that setTransform gave the input
 * object.
 */
#include "app/engine_input.h"

#include "app/window.h"

#include <cmath>

namespace tolvane {

// Members are built in declaration order, and touch and keyConfig take input.get(), so input must
// stay declared before them.
CEngineInput::CEngineInput(uint32_t windowId, IInputDevice* device)
    : input(std::make_unique<CTolvaneInput>(windowId, device)),
      touch(std::make_unique<CTolvaneTouch>(windowId, input.get(), device)),
      keyConfig(std::make_unique<CTolvaneKeyConfig>(input.get())), device(device) {}

CEngineInput::~CEngineInput() {
    detach();
}

void CEngineInput::attach(CWindow& window) {
    // Detaching first means that attaching twice, or to another window, leaves a single hook.
    detach();
    attached = &window;
    window.addMessageHook(this, [this](CWindow&, TWindowMessage& message, int64_t&) {
        handleMessage(message);
        // The hook returns true for every message, the same value CIme's hook returns for messages
        // it leaves alone.
        return true;
    });
}

void CEngineInput::detach() {
    if (attached) attached->removeMessageHook(this);
    attached = nullptr;
}

void CEngineInput::handleMessage(const TWindowMessage& message) {
    // A window drawn in front of the game (the dialog) takes the wheel and the fingers, as the window in
    // front would: a finger on it starts no gesture that goes on after it has closed.
    const bool drawnInFront = attached && attached->hasDrawnWindowInFront();
    // A wheel message with lParam 0 is ignored; any positive lParam counts as one direction, any
    // negative as the other.
    if (message.message == kMsgMouseWheel && message.lParam != 0) {
        if (!drawnInFront) input->setWheel(message.lParam > 0);
    } else if (message.message == kMsgRawEvent) {
        // The raw event is always handed to touch so its state stays in step, and any gesture it
        // starts is then dropped while a window is in front.
        touch->handleRawEvent(message.native);
        if (drawnInFront) touch->dropGesture();
    }
}

void CEngineInput::setTransform(float scale, float offsetX, float offsetY, const SScreenFit& picture) {
    input->setScale(scale);
    input->setOffset(offsetX, offsetY);
    input->setPicturePlacement(picture.offsetX, picture.offsetY, picture.scale);
}

void CEngineInput::update(uint32_t now) {
    touch->update();
    input->update(now);
}

void CEngineInput::reset() {
    input->reset();
}

void CEngineInput::setRoleKeys(int role, const std::vector<int>& keys) {
    // Clearing first makes the role hold exactly the given keys; an empty vector leaves it with
    // none.
    keyConfig->clearRole(role);
    for (int key : keys) keyConfig->assign(role, key);
}

void CEngineInput::warpPointer(int x, int y) {
    input->warpPointer(float(x), float(y));
}

bool CEngineInput::isRoleTriggered(int role) {
    return keyConfig->isTriggered(role);
}

bool CEngineInput::isControlSkipHeld() {
    return keyConfig->isDown();
}

bool CEngineInput::isDecide(int key) {
    return input->isDecide(key);
}

bool CEngineInput::isPush(int key) {
    return input->isPush(key);
}

bool CEngineInput::isDown(int key) {
    return input->isDown(key);
}

bool CEngineInput::isDownEdge(int key) {
    return input->isDownEdge(key);
}

bool CEngineInput::isUpEdge(int key) {
    return input->isUpEdge(key);
}

void CEngineInput::getPointer(float& x, float& y) {
    const TPoint<float> point = input->getPointer();
    x = point.getX();
    y = point.getY();
}

std::map<int, std::pair<int, int>> CEngineInput::getTouchPoints() {
    // Window pixels to game pixels in single precision, rounded half up, as the pointer is mapped.
    const float factor = input->getScale();
    const float offsetX = input->getOffsetX();
    const float offsetY = input->getOffsetY();
    std::map<int, std::pair<int, int>> points;
    for (const auto& [id, record] : touch->getTouches()) {
        // Example: scale 0.5, offset 100 and window x 301 give (301 - 100) * 0.5 + 0.5 = 101.0, so
        // x = 101. A window x of 300 gives 100.5, which floors to 100.
        const int x =
            static_cast<int>(std::floor((static_cast<float>(record.point.getX()) - offsetX) * factor + 0.5f));
        const int y =
            static_cast<int>(std::floor((static_cast<float>(record.point.getY()) - offsetY) * factor + 0.5f));
        points[id] = {x, y};
    }
    return points;
}

void CEngineInput::setMaxTouches(int count) {
    touch->SetMaxTouches(count);
}

void CEngineInput::setFlickThreshold(int pixels) {
    touch->SetFlickThreshold(pixels);
}

void CEngineInput::overrideKey(int key, int status) {
    input->overrideKey(key, status);
}

void CEngineInput::setUseGlobalCapture(bool on) {
    input->setUseGlobalCapture(on);
}

void CEngineInput::setLongPressEnabled(bool on) {
    touch->SetLongPressEnabled(on);
}

void CEngineInput::setTouchClickWait(bool on) {
    touch->setClickWait(on);
}

bool CEngineInput::isTouchAvailable() {
    // False when the object was built without a device.
    return device && device->hasTouch();
}

void CEngineInput::setTouchGesturesSuppressed(bool on) {
    touch->setGesturesSuppressed(on);
}

void CEngineInput::resetKeyConfig() {
    keyConfig->setDefaults();
}

ISerializable* CEngineInput::getKeyConfigObject() {
    return keyConfig.get();
}

std::unique_ptr<ISerializable> CEngineInput::makeDefaultKeyConfig() {
    // Built without the input object, unlike the member keyConfig.
    return std::make_unique<CTolvaneKeyConfig>();
}

} // namespace tolvane
