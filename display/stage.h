// CStage: everything that turns the layer tree into pixels in the main window: the renderer, the image
// loaders and the surface pool, the root layer and the message layers, the transition and capture
// surfaces, the side bands of a scaled screen; it updates the tree and draws each frame.
#pragma once

#include "display/matrix_2d.h"
#include "script/i_engine_stage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CImageLoaders;
class CSurface;
class CSurfaceManager;
class CTolvaneLayer;
class CTolvanePackFileFactory;
class IDisplayObject;
class IGraphicsRenderer;
class ILayer;
class INativeWindow;
class ISurface;
class IVideoPlayer;

class CStage : public IEngineStage {
public:
    // Makes the GPU renderer; it may return empty when none can be made.
    using TRendererMaker = std::function<std::shared_ptr<IGraphicsRenderer>()>;

    struct SMessageLayer {
        std::shared_ptr<ILayer> layer;
        bool inTree = false; // hosted in the layer tree under its name, rather than drawn over it
    };

    enum ETransitionMode : int32_t {
        kTransitionNone = 0,
        kTransitionCrossfade = 1,
        kTransitionRule = 2,
    };

    // Builds the stage for the window, which must outlive it. makeGpuRenderer is tried unless software
    // rendering is forced; without it (or when it fails) the software renderer is used.
    explicit CStage(INativeWindow* window, TRendererMaker makeGpuRenderer = TRendererMaker());
    ~CStage() override;
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // The update pass of one frame (nothing while a transition runs).
    void updateLayers() override;
    // The current message layer when it is a text layer; null until text layers exist.
    IMessageLayer* getCurrentMessageLayer() override;
    IVideoPlayer* getVideoPlayer() override { return video.get(); }
    bool finishTransitionTween() override;
    bool isLayerPlayingVideo(const std::string& path) override;
    // Only a GPU renderer has a feature level.
    int getFeatureLevel() const override { return 0; }
    // Draws and presents one frame, or nothing while a video plays or, with power saving, when nothing
    // changed since the last frame drawn.
    void draw();
    // Draws the tree and what the stage draws over it into the current target, without clearing it.
    void drawFrame(const CMatrix2D& matrix);
    // Ends a crossfade or rule wipe: the back pages become the front pages.
    void endTransition() override;
    // The last capture scaled to width x height; empty when nothing usable was captured.
    std::shared_ptr<CSurface> captureScreen(int width, int height);
    // Fits (or, with side cut, stretches) the game screen into the renderer's back buffer.
    void relayoutScreen();
    // Removes the layer at path with everything below it, appending to names (when given) the dotted paths
    // of the removed layers, in no particular order.
    void getLayerNames(const std::string& path, std::vector<std::string>* names);
    void setTransitionThreshold(int32_t step) { wipeStep = step; }
    // Makes the message layer called name current, creating it when missing. placement > 0 hosts it in the
    // tree under its name, < 0 draws it over the tree, 0 keeps an existing layer where it is.
    void rebuildFonts(const std::string& name, int placement);
    // The fresh scene of a boot: a new root, the message layers' tweens stopped and all message layers and
    // UI objects gone, then the "backlog" and the default message layer made again, the default current.
    void resetLayers() override;
    // Draws the whole frame in game pixels into target (takess into the capture surface).
    void drawFrameInto(const std::shared_ptr<ISurface>& target);
    // A frame has been drawn into the capture surface since the stage was made.
    bool hasCapture() const { return captureTaken; }
    // Stops every tween recorded for a message layer.
    void stopMessageLayerTweens();
    // Power saving draws the next frame whatever changed (a repaint request).
    void requestRedraw();

    std::shared_ptr<CTolvanePackFileFactory> fileFactory;
    std::shared_ptr<CImageLoaders> imageLoaders;
    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<CTolvaneLayer> rootLayer;
    std::shared_ptr<ILayer> transitionLayer; // its surface holds the new screen during a transition
    std::shared_ptr<ISurface> ruleSurface;   // the grayscale rule image of a wipe
    int32_t transitionMode = kTransitionNone;
    int32_t wipeStep = 0;
    int32_t wipeVague = 32;
    bool transitionSourceDirty = true; // the back page must be drawn into the transition surface again
    float screenScale = 1.0f;          // game pixels to window pixels
    float screenOffsetX = 0.0f;        // the game screen's place in the window, window pixels
    float screenOffsetY = 0.0f;
    // Message layers by name ("~name" in layer paths); the empty name is the default one.
    std::map<std::string, SMessageLayer> messageLayers;
    std::map<std::string, std::set<int32_t>> messageLayerTweens;
    std::shared_ptr<ILayer> currentMessageLayer;
    std::map<std::string, std::shared_ptr<IDisplayObject>> uiObjects; // widgets, drawn over the tree
    std::shared_ptr<ILayer> avoidLayer;                               // drawn over everything
    // 0 off; 1 frames in which nothing changed are not drawn; 2 the next frame is drawn, then back to 1.
    int32_t powerSaving = 0;
    INativeWindow* window = nullptr;
    bool softwareRendering = false;
    std::shared_ptr<IGraphicsRenderer> renderer;
    int32_t screenWidth = 0; // the game screen, game pixels
    int32_t screenHeight = 0;
    bool sideCut = false;               // cover the window instead of fitting into it
    std::shared_ptr<ILayer> sideLayerA; // the band above or left of a fitted screen
    std::shared_ptr<ILayer> sideLayerB; // the band below or right
    std::shared_ptr<ISurface> sideSurface;
    std::shared_ptr<ISurface> sidePicture; // tiled into the bands; empty: plain black
    int32_t clearFrames = 2;
    CMatrix2D stageMatrix;  // the update pass of the tree
    CMatrix2D drawMatrix;   // the draw pass of the tree
    CMatrix2D screenMatrix; // identity: window pixels
    std::shared_ptr<ISurface> captureSurface;
    // Upscaling draws the tree at game size into upscaleSource and scales it into upscaleLayer's surface;
    // only a renderer that can upscale makes them.
    std::shared_ptr<ISurface> upscaleSource;
    std::shared_ptr<ILayer> upscaleLayer;
    CMatrix2D upscaleMatrix;
    float upscaleSharpness = -1.0f; // < 0: upscaling off
    std::function<void(const std::shared_ptr<ISurface>& output, const std::shared_ptr<ISurface>& input,
                       float sharpness)>
        upscaler;

    // The full-window video player (nothing is drawn while it plays); empty until video exists.
    std::shared_ptr<IVideoPlayer> video;
    // Id of the running transition tween, 0 when none.
    int32_t transitionTweenId = 0;
    // Wired by the engine: the input's mapping of window pixels to game pixels
    // (game = (window - offset) * scale).
    std::function<void(float scale, float offsetX, float offsetY)> applyInputTransform;
    float inputScale = 1.0f;

private:
    std::shared_ptr<ILayer> makeMessageLayer();
    std::shared_ptr<CTolvaneLayer> makeRootLayer();
    // Whether anything drawn by the stage has a change still to show.
    bool hasPendingChange();
    void setInputTransform(float scale);

    // A change seen before an update pass consumed its dirty bits, still to be drawn under power saving.
    bool changeSinceDraw = true;
    bool captureTaken = false;
};

std::shared_ptr<CStage> makeStage(INativeWindow* window);

} // namespace tolvane
