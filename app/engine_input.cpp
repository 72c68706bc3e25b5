#include "app/engine_input.h"

#include "app/window.h"

namespace tolvane {

CEngineInput::CEngineInput(uint32_t windowId, IInputDevice* device)
    : input(std::make_unique<CTolvane::CTolvaneInput>(windowId, device)),
      touch(std::make_unique<CTolvaneTouch>(windowId, input.get(), device)),
      keyConfig(std::make_unique<CTolvane::CTolvaneKeyConfig>(input.get())) {}

CEngineInput::~CEngineInput() {
    detach();
}

void CEngineInput::attach(CWindow& window) {
    detach();
    attached = &window;
    window.addMessageHook(this, [this](CWindow&, TWindowMessage& message, int64_t&) {
        handleMessage(message);
        return true;
    });
}

void CEngineInput::detach() {
    if (attached) attached->removeMessageHook(this);
    attached = nullptr;
}

void CEngineInput::handleMessage(const TWindowMessage& message) {
    if (message.message == kMsgMouseWheel && message.lParam != 0)
        input->setWheel(message.lParam > 0);
    else if (message.message == kMsgRawEvent)
        touch->handleRawEvent(message.native);
}

void CEngineInput::setTransform(float scale, float offsetX, float offsetY) {
    input->setScale(scale);
    input->setOffset(offsetX, offsetY);
}

void CEngineInput::update(uint32_t now) {
    touch->update();
    input->update(now);
}

void CEngineInput::reset() {
    input->reset();
}

void CEngineInput::setRoleKeys(int role, const std::vector<int>& keys) {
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

void CEngineInput::setLongPressEnabled(bool on) {
    touch->SetLongPressEnabled(on);
}

void CEngineInput::resetKeyConfig() {
    keyConfig->setDefaults();
}

ISerializable* CEngineInput::getKeyConfigObject() {
    return keyConfig.get();
}

std::unique_ptr<ISerializable> CEngineInput::makeDefaultKeyConfig() {
    return std::make_unique<CTolvane::CTolvaneKeyConfig>();
}

} // namespace tolvane
