/*
 * Keeps one process-wide device pointer, which it does not own; getInputDevice returns nullptr
 * until one is set.
 */
#include "platform/input_device.h"

namespace tolvane {

namespace {
IInputDevice* installedDevice = nullptr;
} // namespace

IInputDevice* getInputDevice() {
    return installedDevice;
}

void setInputDevice(IInputDevice* device) {
    installedDevice = device;
}

} // namespace tolvane
