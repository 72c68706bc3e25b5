// IEngineStage: what the interpreter needs of the stage: the per-frame layer update, the current message
// layer, the full-window video player, transitions, video layers and the start state of the layer tree.
#pragma once

#include <string>

namespace tolvane {

class IMessageLayer;
class IVideoPlayer;

class IEngineStage {
public:
    virtual ~IEngineStage() = default;
    virtual void updateLayers() = 0;
    // The current message layer; null when there is none.
    virtual IMessageLayer* getCurrentMessageLayer() = 0;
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
};

} // namespace tolvane
