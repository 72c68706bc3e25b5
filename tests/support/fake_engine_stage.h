// CFakeEngineStage: a stage with one message layer whose text display and clear the test controls, a video
// player that plays until told to stop, and counters of what the engine asked for.
#pragma once

#include <set>
#include <string>

#include "script/i_engine_stage.h"
#include "script/i_message_layer.h"
#include "script/i_video_player.h"

namespace tolvane {

class CFakeMessageLayer : public IMessageLayer {
public:
    bool showDone = true;
    bool clearDone = true;
    int playCalls = 0;
    int playAtOnceCalls = 0;
    int stopCalls = 0;

    void playInTweens(bool atOnce) override {
        ++playCalls;
        if (atOnce) {
            ++playAtOnceCalls;
            showDone = true;
        }
    }
    void stopTweens() override {
        ++stopCalls;
        showDone = true;
    }
    bool isShowDone() const override { return showDone; }
    bool isClearDone() const override { return clearDone; }
};

class CFakeVideoPlayer : public IVideoPlayer {
public:
    bool playing = false;
    bool isPlaying() const override { return playing; }
    void stop() override { playing = false; }
};

class CFakeEngineStage : public IEngineStage {
public:
    CFakeMessageLayer messageLayer;
    CFakeVideoPlayer video;
    std::set<std::string> playingVideoLayers;
    int featureLevel = 0xB000;
    int layerUpdates = 0;
    int resets = 0;
    int transitionEnds = 0;
    int transitionTweenFinishes = 0;

    void updateLayers() override { ++layerUpdates; }
    IMessageLayer* getCurrentMessageLayer() override { return &messageLayer; }
    IVideoPlayer* getVideoPlayer() override { return &video; }
    void endTransition() override { ++transitionEnds; }
    bool finishTransitionTween() override {
        ++transitionTweenFinishes;
        return false;
    }
    bool isLayerPlayingVideo(const std::string& path) override { return playingVideoLayers.count(path) != 0; }
    int getFeatureLevel() const override { return featureLevel; }
    void resetLayers() override { ++resets; }
};

} // namespace tolvane
