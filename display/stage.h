// CStage: everything that turns the layer tree into pixels in the main window: the renderer, the image
// loaders and the surface pool, the root layer and the message layers, the transition and capture
// surfaces, the side bands of a scaled screen; it updates the tree and draws each frame.
#pragma once

#include "display/i_stage.h"
#include "display/i_window_video.h"
#include "display/matrix_2d.h"
#include "display/screen_fit.h"
#include "graphics/software_renderer.h"
#include "platform/gl_context.h"
#include "platform/native_window.h"
#include "script/i_engine_stage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

class CImageLoaders;
class CSoftwareRenderer;
class CSurface;
class CSurfaceManager;
class CTolvaneLayer;
class CPackContext;
class CTolvanePackFileFactory;
class CTweenRegistry;
class IDisplayObject;
class IGraphicsRenderer;
class ILayer;
class ISurface;
class IVideoPlayer;
class IWindowVideo;

// The stage's settings, read by whoever makes it (the app from the settings store, tests by hand).
struct SStageSettings {
    int32_t width = 0; // the game screen in game pixels; 0 takes the renderer's
    int32_t height = 0;
    bool sideCut = false;         // cover the window instead of fitting into it
    bool forceSoftware = false;   // never try the GPU renderer
    std::string sidePicture;      // tiled into the side bands; empty: plain black
    int32_t surfaceCacheSize = 0; // the surface pool's limit setting
    // 0 off; 1 frames in which nothing changed are not drawn; 2 the same, after a first frame drawn
    // regardless. Either way a frame provably the same as the one on screen is not drawn.
    int32_t powerSaving = 0;
};

// The dotted path object has on the edit side of the tree below root; false when it is in none of its sets.
bool findPathInTree(CLayerSet& root, const IDisplayObject* object, std::string& path);

class CStage : public IStage {
public:
    // Makes the GPU renderer; it may return empty when none can be made.
    using TRendererMaker = std::function<std::shared_ptr<IGraphicsRenderer>()>;

    struct SMessageLayer {
        std::shared_ptr<ILayer> layer;
        bool inTree = false; // hosted in the layer tree under its name, rather than drawn over it
        // The copies that old hosts show on the page on screen until the next flip, since it was hosted
        // again.
        std::vector<std::weak_ptr<ILayer>> shownCopies;
    };

    enum ETransitionMode : int32_t {
        kTransitionNone = 0,
        kTransitionCrossfade = 1,
        kTransitionRule = 2,
    };

    // Builds the stage for the window, which must outlive it. makeGpuRenderer is tried unless software
    // rendering is forced; without it (or when it fails) the software renderer is used. Files are opened
    // through packs, the game's pack context (a context of the stage's own when none is given).
    CStage(INativeWindow* window, const SStageSettings& settings,
           TRendererMaker makeGpuRenderer = TRendererMaker(), std::shared_ptr<CPackContext> packs = nullptr);
    ~CStage() override;
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    // --- The interpreter's seam ---
    // The update pass of one frame (nothing while a transition runs).
    void updateLayers() override;
    void stepTweens(uint32_t now) override;
    void dropTweens() override;
    // The current message layer when it is a text layer; null until text layers exist.
    IMessageLayer* getCurrentMessageLayer() override;
    IVideoPlayer* getVideoPlayer() override { return video.get(); }
    bool finishTransitionTween() override;
    bool isLayerPlayingVideo(const std::string& path) override;
    // Only a GPU renderer has a feature level.
    int getFeatureLevel() const override;
    // Ends a crossfade or rule wipe: the back pages become the front pages.
    void endTransition() override;
    // The fresh scene of a boot: a new root, the message layers' tweens stopped and all message layers and
    // UI objects gone, then the "backlog" and the default message layer made again, the default current.
    void resetLayers() override;
    int32_t getScreenWidth() const override { return screenWidth; }
    int32_t getScreenHeight() const override { return screenHeight; }
    bool writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) override;
    void listLayerPaths(std::vector<std::string>& paths) override;
    void fadeListedLayer(const std::string& path, bool show) override;
    bool setLayerShown(const std::string& path, bool shown) override;
    bool setAvoidPicture(const std::string& file) override;
    void suspendDragging(bool on) override;
    bool isLayerWithin(const std::string& path, const std::string& listedPath) override;
    void updateWindowMode() override;
    void bindSurface(const std::string& name, bool queued) override;
    void unbindSurface(const std::string& name) override;
    void clearSurfaceLoadQueue() override;
    bool isLoadingSurface(const std::string& name) override;
    // The sharpened pass needs the GPU renderer's upscaling resources; without them it is refused.
    bool selectUpscaler(float sharpness) override;
    bool isStill() override;
    uint32_t getMsUntilNextFrame() override;

    // --- The display tags' seam ---
    bool createLayer(const std::string& path, const SLayerPicture& picture,
                     SRemovedBranch* replaced) override;
    void createPlaceholderLayer(const std::string& path, SRemovedBranch* replaced) override;
    void placeLayer(const std::string& path, std::shared_ptr<ILayer> layer) override;
    TRect<float> getPictureArea() override;
    std::shared_ptr<CLayerSet> takeLayer(const std::string& path) override;
    void putLayer(const std::string& path, std::shared_ptr<CLayerSet> layer) override;
    // Removes the layer at path with everything below it, appending to removed (when given) the dotted
    // paths of the removed layers, in no particular order.
    void removeLayerTree(const std::string& path, std::vector<std::string>* removed) override;
    bool hasLayerPlace(const std::string& path, const std::string& leaving) override;
    void deleteLayerBranch(const std::string& path, SRemovedBranch& removed) override;
    bool renameLayer(const std::string& from, const std::string& to, std::vector<std::string>* moved,
                     SRemovedBranch* replaced) override;
    bool findLayerPath(const IDisplayObject* object, std::string& path) override;
    // (display/stage_layer_edits.cpp)
    ETarget setLayerProperties(const std::string& id,
                               const std::map<std::string, std::string>& parameters) override;
    std::string compileUserShader(const std::string& name, const std::string& source) override;
    bool readGameFile(const std::string& name, size_t limit, std::string& bytes) override;
    bool setLayerEventHandler(const std::string& path, int kind, TLayerHandler handler) override;
    bool initLayerEvent(const std::string& path, int kind, TLayerHandler handler) override;
    bool setLayerEventEnabled(const std::string& path, int kind, bool enabled,
                              std::vector<std::string>* descendants) override;
    bool beginLayerDrag(const std::string& path) override;
    bool editLayerPixels(const std::string& path, const std::map<std::string, std::string>& parameters,
                         std::string& message) override;
    bool findLayerSurface(const std::string& path, std::shared_ptr<ISurface>& surface) override;
    EAnimationResult createAnimation(const std::string& path, const SAnimationFrame& frame, int loopCount,
                                     SRemovedBranch* replaced) override;
    EAnimationResult addAnimationFrame(const std::string& path, const SAnimationFrame* frame,
                                       uint32_t timeMs) override;
    std::shared_ptr<IDisplayObject> findTweenTarget(const std::string& id) override;
    void attachTween(const std::string& id, int32_t tweenId) override;
    void finishTweensOf(const std::string& id) override;
    CTweenRegistry& getTweens() override { return *tweens; }
    bool isTransitionRunning() override;
    ERuleResult startTransition(const STransitionRequest& request, std::function<void()> onEnd) override;
    void completeTransition() override;
    void takeCapture() override { drawFrameInto(captureSurface); }
    bool hasCapture() const override { return captureTaken; }
    // The last capture scaled to width x height; empty when nothing usable was captured.
    std::shared_ptr<CSurface> captureScreen(int width, int height) override;
    // Makes the message layer called name current, creating it when missing. placement > 0 hosts it in the
    // tree under its name, < 0 draws it over the tree, 0 keeps an existing layer where it is.
    void selectMessageLayer(const std::string& name, int placement) override;
    std::shared_ptr<ILayer> getCurrentMessageLayerLayer() override { return currentMessageLayer; }

    // --- Widgets ---
    void setUiObject(const std::string& id, std::shared_ptr<IDisplayObject> object) override;
    bool hasUiObject(const std::string& id) override { return uiObjects.count(id) != 0; }
    std::shared_ptr<IDisplayObject> findUiObject(const std::string& id) const {
        const auto found = uiObjects.find(id);
        return found == uiObjects.end() ? nullptr : found->second;
    }
    // Drawn last, over the side bands too, in window pixels: the text field and the text-input dialog.
    void setWindowOverlay(const std::string& name, std::shared_ptr<IDisplayObject> object) override;
    std::shared_ptr<IGraphicsRenderer> getWidgetRenderer() override { return renderer; }
    std::shared_ptr<CImageLoaders> getWidgetImageLoaders() override { return imageLoaders; }
    // In window pixels, through the software renderer's fit of its picture into the window as well.
    void getScreenPlacement(float& scale, float& offsetX, float& offsetY) override {
        scale = screenScale * presentFit.scale;
        offsetX = presentFit.offsetX + screenOffsetX * presentFit.scale;
        offsetY = presentFit.offsetY + screenOffsetY * presentFit.scale;
    }

    // --- Videos (display/stage_video.cpp) ---
    std::shared_ptr<CFile> openGameFile(const std::string& name) override;
    std::shared_ptr<ISurface> createEmptySurface() override;
    void createSourceLayer(const std::string& path, const std::shared_ptr<ISurface>& surface,
                           std::shared_ptr<ILayerSource> source, SRemovedBranch* replaced) override;
    IWindowVideo* getWindowVideo() override { return video.get(); }
    // Gives the stage its full-window video player (the app's; empty: none).
    void setWindowVideo(std::shared_ptr<IWindowVideo> player) { video = std::move(player); }
    void setMessageLayerMaker(TMessageLayerMaker maker) override;
    void addMessageLayerRenameListener(TMessageLayerRenameListener listener) override {
        messageLayerRenamed.push_back(std::move(listener));
    }
    std::shared_ptr<ILayer> getMessageLayer(const std::string& name) override;
    std::string getCurrentMessageLayerName() const override { return currentMessageLayerName; }

    // --- The event tags' seam (display/stage_events.cpp) ---
    bool setSourceFinishHandler(const std::string& path, TLayerHandler handler) override;

    // --- Drawing ---
    // Draws and presents one frame (while a full-window video plays, its newest frame), or nothing when
    // nothing changed since the last frame drawn.
    void draw();
    // Draws the tree and what the stage draws over it into the current target, without clearing it.
    void drawFrame(const CMatrix2D& matrix);
    // Draws the whole frame in game pixels into target (takess into the capture surface).
    void drawFrameInto(const std::shared_ptr<ISurface>& target);
    // Fits (or, with side cut, stretches) the game screen into the renderer's back buffer.
    void relayoutScreen();
    // The next frame is drawn whatever changed (a repaint request: the window lost its pixels). Safe to
    // call from another thread than the one drawing.
    void requestRedraw();
    // Draws every frame, changed or not: the reference a test compares the skipping stage with.
    void setDrawEveryFrame(bool on) { drawEveryFrame = on; }
    // Stops every tween recorded for a message layer.
    void stopMessageLayerTweens();
    // The input's mapping of window pixels to game pixels (game = (window - offset) * scale), and where the
    // drawn picture sits in the window (in software, fitted when the window is larger; none otherwise): the
    // layers' hit tests take the pointer into the picture's pixels through it.
    using TInputTransformHandler =
        std::function<void(float scale, float offsetX, float offsetY, const SScreenFit& drawing)>;
    void setInputTransformHandler(TInputTransformHandler handler) {
        applyInputTransform = std::move(handler);
    }

    // --- Transitions (display/transition.cpp) ---
    // Starts a crossfade of duration ms. A transition still running is stopped first (its completion does
    // not run), so the screen is flipped and the run state restored once, by onEnd of the new one. onEnd
    // runs when the transition completes or is finished. Returns the tween id.
    int32_t startCrossfade(uint32_t duration, std::function<void()> onEnd);
    // Starts a rule wipe (the rule surface must be installed) whose edge is vague steps soft; as above.
    int32_t startRuleWipe(uint32_t duration, int32_t vague, std::function<void()> onEnd);
    // Makes rule the rule surface: as it is when it has the screen's size, otherwise repeated from the
    // top-left corner into a screen-sized grayscale surface.
    ERuleResult installRuleSurface(const std::shared_ptr<ISurface>& rule);
    // Loads the rule image called name with the stage's loaders and installs it.
    ERuleResult loadRuleSurface(const std::string& name);

    // --- What the stage holds, for its owner, benchmarks and tests ---
    const std::shared_ptr<IGraphicsRenderer>& getRenderer() const { return renderer; }
    // The game's packs as the stage opens them.
    std::shared_ptr<CPackContext> getPackContext() const;
    const std::shared_ptr<CSurfaceManager>& getSurfaceManager() const { return surfaceManager; }
    const std::shared_ptr<CTolvaneLayer>& getRootLayer() const { return rootLayer; }
    bool isSoftwareRendering() const { return softwareRenderer != nullptr; }
    // The message layer called name; null when there is none.
    SMessageLayer* findMessageLayer(const std::string& name);
    const std::shared_ptr<ILayer>& getCurrentMessageLayerObject() const { return currentMessageLayer; }
    const std::set<int32_t>& getMessageLayerTweens(const std::string& name) {
        return messageLayerTweens[name];
    }
    int32_t getTransitionMode() const { return transitionMode; }
    int32_t getTransitionTweenId() const { return transitionTweenId; }
    const std::shared_ptr<ILayer>& getTransitionLayer() const { return transitionLayer; }
    const std::shared_ptr<ISurface>& getRuleSurface() const { return ruleSurface; }
    int32_t getWipeStep() const { return wipeStep; }
    int32_t getWipeVague() const { return wipeVague; }
    const std::shared_ptr<ISurface>& getCaptureSurface() const { return captureSurface; }
    float getScreenScale() const { return screenScale; }
    float getScreenOffsetX() const { return screenOffsetX; }
    float getScreenOffsetY() const { return screenOffsetY; }
    const SScreenFit& getPresentFit() const { return presentFit; }
    const CMatrix2D& getDrawMatrix() const { return drawMatrix; }
    const std::shared_ptr<ILayer>& getSideLayerA() const { return sideLayerA; }
    const std::shared_ptr<ILayer>& getSideLayerB() const { return sideLayerB; }
    const std::shared_ptr<ISurface>& getSideSurface() const { return sideSurface; }
    const std::shared_ptr<ISurface>& getUpscaleSource() const { return upscaleSource; }
    // 0 off, 1 on; 2 while the next frame is to be drawn whatever changed.
    int32_t getPowerSaving() const { return !powerSaving ? 0 : redrawRequested.load() ? 2 : 1; }

private:
    std::shared_ptr<ILayer> makeMessageLayer();
    // Takes the host of a message layer out of the tree on both sides of every page, so that the front
    // page cannot go on showing it until the next flip while the stage draws it as well.
    void removeMessageHost(const std::shared_ptr<ILayer>& layer);
    // Removes every child set that match accepts from both sides of the tree.
    void removeFromBothSides(const std::function<bool(CLayerSet&)>& match);
    // Every tag that takes a branch out of the tree, or puts a layer in its place, comes through here, so
    // that the layered message layers named in it go with it (but those at or below kept, which move
    // elsewhere with their branch). Without removed, only the layers go (see createLayer).
    void removeBranch(const std::string& path, const std::string& kept, SRemovedBranch* removed);
    // Forgets the layered message layers named at or below path but not at or below kept, appending their
    // names to dropped; the current one is made again outside the tree, empty.
    void dropHostedMessageLayers(const std::string& path, const std::string& kept,
                                 std::vector<std::string>& dropped);
    // The handler a layer keeps for a pointer reaction, telling it the layer's path when it fires.
    std::function<void()> followPath(const std::shared_ptr<CLayerSet>& layer, const std::string& path,
                                     TLayerHandler handler);
    // Visits every child set on both sides of every group of the tree; visit answers true to remove it.
    void walkBothSides(const std::function<bool(const std::shared_ptr<CLayerSet>&)>& visit);
    // Every host of a message layer in the tree, on either side, shows copy in its place from now on.
    void handMessageHostsTo(const std::shared_ptr<ILayer>& layer, const std::shared_ptr<ILayer>& copy);
    // Puts layer at path in a host of one page, as a message layer's: the layer draws itself and never gets
    // a back page.
    void hostSinglePage(const std::string& path, std::shared_ptr<ILayer> layer);
    std::shared_ptr<CTolvaneLayer> makeRootLayer();
    // The keywords only lyprop reads, onto an engine layer.
    void applyLayerTagKeywords(CTolvaneLayer& layer, const std::map<std::string, std::string>& parameters);
    // A frame layer of an animation from the pool's pictures; null when the picture or mask cannot be had.
    std::shared_ptr<ILayer> makeAnimationFrame(const SAnimationFrame& frame);
    // Gives back to the pool the holds of a frame layer that no animation keeps.
    void releaseFrame(const std::shared_ptr<IDisplayObject>& frame);
    // Whether anything drawn by the stage has a change still to show.
    bool hasPendingChange();
    void setInputTransform(float scale);
    // Software only: fits the renderer's picture into the window's client area when their sizes differ.
    void placeSoftwarePicture();
    // Shows the side layers as bands beside a screen fitted by fit into an area of areaWidth x areaHeight
    // (the renderer's, or the window's around a fitted software picture), or hides them.
    void placeSideBands(const SScreenFit& fit, int areaWidth, int areaHeight);
    // Where the window shows the software picture: unplaced while it is shown as it stands.
    SPresentPlacement presentPlacement() const;
    // A transition stopped half way never reaches its end: its fade or rule mask is taken off.
    void stopPreviousTransition();
    // The full-window video's newest frame, fitted into the window with black bands, presented.
    void drawWindowVideo();

    // Declared first so that it goes last: layers end their tweens in it as they go.
    std::shared_ptr<CTweenRegistry> tweens;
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
    std::string currentMessageLayerName;
    TMessageLayerMaker messageLayerMaker; // empty: plain layers, as before the text module binds
    std::vector<TMessageLayerRenameListener> messageLayerRenamed;
    std::map<std::string, std::shared_ptr<IDisplayObject>> uiObjects;      // widgets, drawn over the tree
    std::shared_ptr<ILayer> avoidLayer;                                    // drawn over everything
    std::map<std::string, std::shared_ptr<IDisplayObject>> windowOverlays; // window pixels, over all
    // The setting: a frame provably the same as the one on screen is not drawn either way.
    bool powerSaving = false;
    INativeWindow* window = nullptr;
    std::shared_ptr<CSoftwareRenderer> softwareRenderer; // the renderer, when the stage draws in software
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

    // The full-window video player (its frames replace the tree while it plays); empty when there is none.
    std::shared_ptr<IWindowVideo> video;
    std::shared_ptr<ILayer> videoLayer; // shows videoSurface, the player's last frame
    std::shared_ptr<ISurface> videoSurface;
    bool windowVideoShown = false; // the last frame presented was the video's
    // Id of the running transition tween, 0 when none.
    int32_t transitionTweenId = 0;
    TInputTransformHandler applyInputTransform;
    float inputScale = 1.0f;
    SScreenFit presentFit; // software only: the presented picture in the window; none while sizes match
    // A change that leaves no dirty layer behind (a layer or picture gone, a new layout), still to be drawn.
    bool changeSinceDraw = true;
    // The last draw found nothing to show, and no frame step has run since.
    bool unchangedAtDraw = false;
    std::atomic<bool> redrawRequested{false}; // set by requestRedraw, from any thread
    bool drawEveryFrame = false;
    bool captureTaken = false;
};

// The stage of the main window. With a context factory the GPU renderer is tried first; without one, or
// when it fails, the stage draws in software.
std::shared_ptr<CStage> makeStage(INativeWindow* window, const SStageSettings& settings,
                                  std::shared_ptr<CPackContext> packs = nullptr,
                                  TGlContextFactory glContexts = TGlContextFactory());

} // namespace tolvane
