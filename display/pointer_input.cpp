/*
 * Keeps one pointer input for the process: the first registration wins, and only that object's
 * unregistration clears it.
 */
#include "display/pointer_input.h"

namespace tolvane {
namespace {

IPointerInput* current = nullptr;

} // namespace

IPointerInput* currentPointerInput() {
    return current;
}

void registerPointerInput(IPointerInput* input) {
    if (!current) current = input;
}

void unregisterPointerInput(IPointerInput* input) {
    if (current == input) current = nullptr;
}

} // namespace tolvane
