// IEngineStage: what the interpreter needs of the stage: the per-frame tween and layer steps, the current
// message layer, the full-window video player, transitions, video layers, the start state of the layer tree,
// what the var tag reads of the screen and the layers, and (IModeLayers) the layers of the modes.
#pragma once

#include "script/i_mode_layers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {

class CVariables;
class IMessageLayer;
class IVideoPlayer;

class IEngineStage : public IModeLayers {
public:
    virtual void updateLayers() = 0;
    // Advances the stage's tweens to the frame time now (their completions run here).
    virtual void stepTweens(uint32_t now) = 0;
    // Deletes every tween without running a completion: the engine they would call back is going away.
    virtual void dropTweens() = 0;
    // The current message layer; null when there is none.
    virtual IMessageLayer* getCurrentMessageLayer() = 0;
    // The name the current message layer goes by; the default one's is empty.
    virtual std::string getCurrentMessageLayerName() const { return std::string(); }
    virtual IVideoPlayer* getVideoPlayer() = 0;
    virtual void endTransition() = 0;
    // Finishes the running transition tween, whose completion ends the transition; false when none was
    // running.
    virtual bool finishTransitionTween() = 0;
    // True while the engine layer at path has an attached media source that still plays.
    virtual bool isLayerPlayingVideo(const std::string& path) = 0;
    // The renderer's feature level; 0 for the software renderer.
    virtual int getFeatureLevel() const = 0;
    // Boot: a new root layer, fresh message layers (the default one current), no UI objects.
    virtual void resetLayers() = 0;

    // The game screen in game pixels.
    virtual int32_t getScreenWidth() const = 0;
    virtual int32_t getScreenHeight() const = 0;
    // Writes the properties of the layer at the dotted path (its edit page, as the script left it) under
    // prefix into target; false when there is no such layer.
    virtual bool writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) = 0;
    // The dotted paths of every layer below the root: depth first, a group before its children, siblings in
    // name order.
    virtual void listLayerPaths(std::vector<std::string>& paths) = 0;

    // The window changed its size or mode: the GPU renderer's buffers follow it and the game screen is fitted
    // again. The software renderer draws into the window as it is, so it has nothing to do.
    virtual void updateWindowMode() {}

    // Surface holds that scripts take by name (the Lua host's methods): bind loads now, or queues the load
    // for the loader thread; unbind drops a queued request or gives one hold back. A stage without a
    // surface pool ignores them.
    virtual void bindSurface(const std::string& /*name*/, bool /*queued*/) {}
    virtual void unbindSurface(const std::string& /*name*/) {}
    virtual void clearSurfaceLoadQueue() {}
    // Whether a load of name is still queued; with an empty name, whether any load is.
    virtual bool isLoadingSurface(const std::string& /*name*/) { return false; }
    // Nothing on the stage changes by itself: no tween runs, no picture loads, no transition, video or frame
    // source plays, and the last frame drawn is what the window shows. A stage that cannot tell says no.
    virtual bool isStill() { return false; }
    // While still: the ms until something shown changes by itself all the same (the next frame of a frame
    // animation); kNoFrameDue when nothing will.
    static constexpr uint32_t kNoFrameDue = UINT32_MAX;
    virtual uint32_t getMsUntilNextFrame() { return kNoFrameDue; }
    // Chooses the sharpened upscaling pass (sharpness 0 or more) or the ordinary one. True, changing
    // nothing, when the sharpened pass was asked for and cannot be set up.
    virtual bool selectUpscaler(float sharpness) { return sharpness >= 0.0f; }
};

} // namespace tolvane
