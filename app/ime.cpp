/*
 * Runs text entry into a text layer through the window system's text input. setEnabled ends any
 * earlier session, hooks the first listed window's messages into onMessage, loads the starting
 * text and places the input box over the layer. onMessage takes committed text, composition
 * updates, Backspace and Return. Each change is redrawn by onTextChanged as the text, the
 * underlined composition and a trailing underscore. Return reports the text and freezes the
 * session until release. release also closes text input and removes the hook, and it runs again on
 * the next setEnabled or on destruction.
 */
#include "app/ime.h"

#include "app/widget_drawing.h"
#include "app/window.h"
#include "core/char_code.h"
#include "text/text_layer.h"

#include <algorithm>

namespace tolvane {

namespace {
// The valid characters of what the input method shows while composing.
std::string validCharacters(const std::string& utf8) {
    std::string result;
    for (size_t pos = 0; pos < utf8.size();) {
        // A byte that starts no valid character is skipped on its own, so invalid bytes are
        // dropped and the scan goes on.
        const size_t length = CTypedText::validCharacterLength(utf8, pos);
        if (length == 0) {
            ++pos;
            continue;
        }
        result.append(utf8, pos, length);
        pos += length;
    }
    return result;
}
} // namespace

CIme::CIme() : text(CharCodeKind) {}

CIme::~CIme() {
    release();
}

void CIme::setEnabled(std::shared_ptr<CTextLayer> newLayer, const std::string& initialText) {
    release();
    // With no window listed, nothing is hooked and the layer only ever shows the initial text.
    if (!windowList().empty()) {
        hookWindow = windowList().front();
        hookWindow->addMessageHook(this, [this](CWindow& window, TWindowMessage& message, int64_t& result) {
            return onMessage(window, message, result);
        });
    }
    layer = std::move(newLayer);
    text.set(initialText);
    if (IWindowSystem* system = getWindowSystem()) {
        int x = 0, y = 0, width = 0, height = 0;
        getTextInputRect(x, y, width, height);
        system->beginTextInput(x, y, width, height);
        // textInput is set only when a window system exists, so release and setScreenPlacement
        // touch text input only then.
        textInput = true;
    }
    onTextChanged();
}

bool CIme::onMessage(CWindow&, TWindowMessage& message, int64_t&) {
    if (!layer || finished) return true;
    switch (message.message) {
    case kMsgTextInput:
        // A finished character or a converted result; whatever the game cannot hold is refused here.
        composition.clear();
        text.append(message.text);
        onTextChanged();
        // Messages handled here return false; every other message returns true.
        return false;
    case kMsgTextEditing:
        composition = validCharacters(message.text);
        onTextChanged();
        return false;
    case kMsgKeyDown:
        // While the input method composes, Backspace and Return are its own.
        if (!composition.empty()) return true;
        if (message.wParam == kKeyBackspace) {
            text.removeLast();
            onTextChanged();
            return false;
        }
        if (message.wParam == kKeyReturn) {
            if (onChange) onChange(text.get());
            if (onDecide) onDecide();
            // From here, onMessage and onTextChanged do nothing until release clears finished;
            // onChange runs before onDecide.
            finished = true;
            return false;
        }
        return true;
    default:
        return true;
    }
}

void CIme::onTextChanged() {
    if (!layer || finished) return;
    if (onChange) onChange(text.get());
    layer->clear();
    printUtf8(*layer, text.get());
    // The style is saved and restored so that only the composition is underlined, while the
    // underscore keeps the layer's own style.
    const int style = layer->property.style;
    layer->property.style |= CTextProperty::kStyleUnderline;
    printUtf8(*layer, composition);
    layer->property.style = style;
    printUtf8(*layer, "_");
}

void CIme::moveToLayer(std::shared_ptr<CTextLayer> newLayer) {
    if (!layer || finished) return;
    layer = std::move(newLayer);
    // The stored placement is applied again so the input box follows the new layer.
    setScreenPlacement(placementScale, placementX, placementY);
    onTextChanged();
}

void CIme::setScreenPlacement(float scale, float offsetX, float offsetY) {
    placementScale = scale;
    placementX = offsetX;
    placementY = offsetY;
    if (!textInput) return;
    if (IWindowSystem* system = getWindowSystem()) {
        int x = 0, y = 0, width = 0, height = 0;
        getTextInputRect(x, y, width, height);
        system->setTextInputRect(x, y, width, height);
    }
}

void CIme::getTextInputRect(int& x, int& y, int& width, int& height) const {
    x = y = width = height = 0;
    if (!layer) return;
    // Example: layer left 40, scale 1.5 and offset 10 give x = int(40 * 1.5 + 10) = 70.
    x = int(layer->getLeft() * placementScale + placementX);
    y = int(layer->getTop() * placementScale + placementY);
    width = int(layer->property.width * placementScale);
    height = int(float(layer->property.size) * placementScale);
}

void CIme::release() {
    text.clear();
    composition.clear();
    finished = false;
    if (textInput) {
        if (IWindowSystem* system = getWindowSystem()) system->endTextInput();
        textInput = false;
    }
    // The main window may have gone first (the process is ending).
    if (hookWindow && std::find(windowList().begin(), windowList().end(), hookWindow) != windowList().end())
        hookWindow->removeMessageHook(this);
    // The pointer is cleared even when the window was already gone, so a later release does not
    // look for it again.
    hookWindow = nullptr;
}

} // namespace tolvane
