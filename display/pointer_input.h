// IPointerInput: what layers and widgets ask of the process-wide input object (the pointer and the state of
// the left button), so that the display tree can be driven by a fake in tests.
#pragma once

#include "core/geometry.h"

namespace tolvane {

// The left mouse button in the input object's key space.
constexpr int kKeyLeftButton = 1;

class IPointerInput {
public:
    virtual ~IPointerInput() = default;
    // Pressed, held or repeating in this frame.
    virtual bool isDown(int key) = 0;
    // Pressed in this frame.
    virtual bool isDownEdge(int key) = 0;
    // A click in this frame (press or release, as the input's key configuration has it).
    virtual bool isDecide(int key) = 0;
    // In game coordinates; (-1, -1) when there is no pointer.
    virtual TPoint<float> getPointer() = 0;
    // In window pixels; (-1, -1) when there is no pointer.
    virtual TPoint<int> getPointerPixel() = 0;
    // The centre of the pointer's pixel in the drawn picture's pixels, the space that world matrices map to:
    // the window's, unless the picture is shown fitted into a larger window (software, full screen).
    virtual TPoint<float> getPointerInPicture() {
        const TPoint<int> pixel = getPointerPixel();
        return TPoint<float>(float(pixel.getX()) + 0.5f, float(pixel.getY()) + 0.5f);
    }
};

// The first input object made in the process (null while there is none); layers take it when they are made.
IPointerInput* currentPointerInput();
// The input object's constructor registers it (it becomes current when none is) and its destructor
// unregisters it (current becomes null when it was this one).
void registerPointerInput(IPointerInput* input);
void unregisterPointerInput(IPointerInput* input);

} // namespace tolvane
