// IModeLayers: what the modes (hide, the backlog, the indicators, avoid, skip) do to the stage: the layers
// that come and go with them, the picture that covers the screen, and dragging held off. The stage
// implements it as part of IEngineStage.
#pragma once

#include <string>

namespace tolvane {

class IModeLayers {
public:
    virtual ~IModeLayers() = default;
    // Fades the engine layer at path in to its own alpha, or out to 0, over a second; any fade still running
    // on it is finished first. A path that names no engine layer does nothing.
    virtual void fadeListedLayer(const std::string& path, bool show) = 0;
    // Shows or hides the engine layer at path at once; false when there is none.
    virtual bool setLayerShown(const std::string& path, bool shown) = 0;
    // Covers the screen with the picture file, drawn over everything; an empty name takes the cover away.
    // False when the picture cannot be loaded (the screen stays as it was).
    virtual bool setAvoidPicture(const std::string& file) = 0;
    // Switches dragging off (on true) for every layer of the tree, and back on.
    virtual void suspendDragging(bool on) = 0;
    // The layer at path is the layer at listedPath or lies in it (a group): a mode that fades a listed layer
    // fades everything in it. Names compare as the tree compares them ("07" is "7").
    virtual bool isLayerWithin(const std::string& path, const std::string& listedPath) = 0;
};

} // namespace tolvane
