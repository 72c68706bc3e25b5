// ILayerStage: what the display tags ask of the stage, as operations on layers by their dotted paths:
// create, delete, rename and find them, attach and end their tweens, run transitions, capture the screen and
// choose the current message layer. The real stage and the tests' fake stage implement it.
#pragma once

#include "display/transition.h"
#include "script/i_engine_stage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CSurface;
class CTweenRegistry;
class IDisplayObject;

class ILayerStage : public IEngineStage {
public:
    // What a new layer shows: a picture file, or else a rectangle of one colour; optionally a grayscale mask.
    struct SLayerPicture {
        std::string file;
        bool hasColour = false; // width, height and colour were all given
        int32_t width = 0;
        int32_t height = 0;
        uint32_t colour = 0; // AARRGGBB
        bool opaque = false;
        bool hasMask = false;
        std::string mask;
    };

    // A transition to the back pages: 1 crossfade, 2 rule wipe.
    struct STransitionRequest {
        int type = 1;
        uint32_t duration = 0; // ms
        int32_t vague = 0;     // the rule wipe's soft edge
        std::string rule;      // the rule image of a wipe
    };

    // --- Layers ---
    // Makes the layer at path (replacing any layer there with everything below it); true when the picture
    // or the mask cannot be used, which leaves the tree as it was.
    virtual bool createLayer(const std::string& path, const SLayerPicture& picture) = 0;
    // An empty layer at path (replacing what was there), as a debug skip makes instead of loading pictures.
    virtual void createPlaceholderLayer(const std::string& path) = 0;
    // Removes the layer at path with everything below it; removed (when given) receives their paths.
    virtual void removeLayerTree(const std::string& path, std::vector<std::string>* removed) = 0;
    // Moves the layer at from, with everything below it, to to; moved receives the old paths. True when
    // there is no layer at from.
    virtual bool renameLayer(const std::string& from, const std::string& to,
                             std::vector<std::string>* moved) = 0;

    // --- Tweens ---
    // What a tween tag's "id" names: a layer, the root ("!") or a message layer ("~name"); null for none.
    virtual std::shared_ptr<IDisplayObject> findTweenTarget(const std::string& id) = 0;
    // Remembers a tween with what id names, so that lytweendel and the layer's end reach it.
    virtual void attachTween(const std::string& id, int32_t tweenId) = 0;
    // Brings every tween remembered for id to its end.
    virtual void finishTweensOf(const std::string& id) = 0;
    virtual CTweenRegistry& getTweens() = 0;

    // --- Transitions ---
    virtual bool isTransitionRunning() = 0;
    // Starts a transition (one still running is replaced); onEnd runs when it completes or is finished.
    virtual ERuleResult startTransition(const STransitionRequest& request, std::function<void()> onEnd) = 0;
    // The end of a transition tween: the back pages become the front pages unless a flip did it already.
    virtual void completeTransition() = 0;

    // --- Capture ---
    // Pictures the screen as it is now.
    virtual void takeCapture() = 0;
    virtual bool hasCapture() const = 0;
    // The last capture scaled to width x height; empty when nothing usable was captured.
    virtual std::shared_ptr<CSurface> captureScreen(int width, int height) = 0;
    // An image of that name is read from its file again the next time it is used.
    virtual void forgetCachedImage(const std::string& name) = 0;

    // --- Message layers ---
    // Makes the message layer called name current, creating it when missing. placement > 0 hosts it in the
    // tree under its name, < 0 draws it over the tree, 0 keeps an existing layer where it is.
    virtual void selectMessageLayer(const std::string& name, int placement) = 0;
};

} // namespace tolvane
