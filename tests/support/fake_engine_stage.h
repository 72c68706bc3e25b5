// CFakeEngineStage: a stage with one message layer whose text display and clear the test controls, a video
// player that plays until told to stop, an in-memory layer table with real tweens for the display tags, and
// counters of what the engine asked for.
#pragma once

#include <set>
#include <string>

#include "core/tolvane_pack_file_factory.h"
#include "display/display_object.h"
#include "display/i_stage.h"
#include "display/i_window_video.h"
#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/surface.h"
#include "script/i_engine_stage.h"
#include "script/i_message_layer.h"
#include "script/i_video_player.h"
#include "script/variables.h"
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tolvane {

// A message layer whose show and clear state the test sets; the counters record what the engine
// asked for.
class CFakeMessageLayer : public IMessageLayer {
public:
    bool showDone = true;
    bool clearDone = true;
    int playCalls = 0;
    int playAtOnceCalls = 0;
    int stopCalls = 0;

    // Only an at-once play completes the show; a normal play leaves showDone as the test set it.
    void playInTweens(bool atOnce) override {
        ++playCalls;
        if (atOnce) {
            ++playAtOnceCalls;
            showDone = true;
        }
    }
    // Stopping always completes the show.
    void stopTweens() override {
        ++stopCalls;
        showDone = true;
    }
    bool isShowDone() const override { return showDone; }
    bool isClearDone() const override { return clearDone; }
};

class CFakeVideoPlayer : public IWindowVideo {
public:
    bool playing = false;
    bool failPlay = false; // play fails
    bool failed = false;   // what hasFailed answers
    int skipMode = 0;
    std::vector<std::pair<std::string, int>> played; // path and volume of every play asked for
    int stops = 0;

    bool isPlaying() override { return playing; }
    bool hasFailed() const override { return failed; }
    void stop() override {
        ++stops;
        playing = false;
    }
    int getSkipMode() const override { return skipMode; }
    // Follows the engine's convention of true on failure; failed plays are still recorded in
    // played.
    bool play(const std::string& path, int volume) override {
        played.emplace_back(path, volume);
        if (failPlay) return true;
        playing = true;
        return false;
    }
    void setSkipMode(int mode) override { skipMode = mode; }
    // Never supplies a frame.
    bool takeFrame(ISurface&) override { return false; }
};

// A layer of the fake stage: a display object that remembers what it was made from and its tweens.
class CFakeLayer : public CDisplayObject {
public:
    std::string file; // the picture file; empty for a colour rectangle or a placeholder
    bool placeholder = false;
    uint32_t colour = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::set<int32_t> tweenIds;
    std::map<std::string, std::string> properties; // every keyword lyprop set, newest value
    std::map<int, std::function<void()>> handlers; // pointer reactions by event kind
    std::map<int, bool> eventEnabled;
    int drags = 0;
    std::vector<std::string> edits;         // the filter modes run, in order
    std::map<uint32_t, std::string> frames; // an animation's pictures by start time ("" the loop point)
    int loopCount = 0;
    std::shared_ptr<ISurface> surface; // what lysave writes; empty unless a test sets one
    bool hasSource = false;            // shows a media source
    std::function<void()> sourceFinish;
    std::shared_ptr<ILayerSource> source; // the frame source a video layer shows
};

class CFakeEngineStage : public IStage {
public:
    CFakeMessageLayer messageLayer;
    CFakeVideoPlayer video;
    std::set<std::string> playingVideoLayers;
    int featureLevel = 0xB000;
    int screenWidth = 800; // the screen size the engine tests' settings give
    int screenHeight = 600;
    int layerUpdates = 0;
    int resets = 0;
    int transitionEnds = 0;
    int transitionTweenFinishes = 0;
    int transitionStarts = 0;
    int captures = 0;
    // The layer table by dotted path, and the message layers by name ("" the default one).
    std::map<std::string, std::shared_ptr<CFakeLayer>> layers;
    // The default message layer, under the empty name, exists from the start.
    std::map<std::string, std::shared_ptr<CFakeLayer>> messageLayers{{"", std::make_shared<CFakeLayer>()}};
    std::string currentMessageLayer;
    std::shared_ptr<CFakeLayer> root = std::make_shared<CFakeLayer>();
    // Picture, mask and rule names that cannot be read; every other name can.
    std::set<std::string> unreadable;
    std::shared_ptr<CTweenRegistry> tweens = std::make_shared<CTweenRegistry>();
    int32_t transitionTweenId = 0;
    // Set by startTransition and cleared by endTransition; completeTransition ends the transition
    // only while this is set.
    bool transitionShown = false; // a transition runs and its back pages are not shown yet
    float transitionProgress = 0.0f;
    bool captured = false;
    // Shader sources compiled by name, and the error text the compiler answers with.
    std::map<std::string, std::string> shaders;
    std::string shaderError;
    // Files readGameFile finds, by name.
    std::map<std::string, std::string> gameFiles;

    // The transition tween's setter captures this. The registry is shared and may outlive the
    // stage, so its tweens are dropped here.
    ~CFakeEngineStage() override { tweens->clearTweens(); }

    // --- The interpreter's seam ---
    void updateLayers() override {
        ++layerUpdates;
        // Pointer events reach the layers in the order the test queued them, as the update pass meets them.
        std::vector<std::pair<std::string, int>> events;
        // Swapping first means events a handler queues during the pass wait for the next pass.
        events.swap(queuedLayerEvents);
        for (const auto& event : events)
            if (auto found = layer(event.first))
                if (auto handler = found->handlers[event.second]) handler();
    }
    void stepTweens(uint32_t now) override { tweens->updateTweens(now); }
    void dropTweens() override { tweens->clearTweens(); }
    IMessageLayer* getCurrentMessageLayer() override { return &messageLayer; }
    std::string getCurrentMessageLayerName() const override { return currentMessageLayer; }
    IVideoPlayer* getVideoPlayer() override { return &video; }
    void endTransition() override {
        ++transitionEnds;
        transitionShown = false;
    }
    // The id is cleared before finish() runs the completion. A transition started from inside that
    // completion therefore keeps its new id instead of having it wiped. Returns false when no
    // tween is registered under the id.
    bool finishTransitionTween() override {
        ++transitionTweenFinishes;
        const int32_t id = transitionTweenId;
        transitionTweenId = 0;
        ITween* tween = id != 0 ? tweens->findTween(id) : nullptr;
        if (!tween) return false;
        tween->finish();
        return true;
    }
    // A layer counts as playing when the test listed its path or when its frame source says it
    // plays.
    bool isLayerPlayingVideo(const std::string& path) override {
        if (playingVideoLayers.count(path) != 0) return true;
        auto found = layer(path);
        return found && found->source && found->source->isPlaying();
    }
    int getFeatureLevel() const override { return featureLevel; }
    void resetLayers() override {
        ++resets;
        // Tweens are ended without finishing, so their final values are not applied.
        for (auto& entry : layers) endTweens(*entry.second, false);
        layers.clear();
    }
    int32_t getScreenWidth() const override { return screenWidth; }
    int32_t getScreenHeight() const override { return screenHeight; }
    // Writes prefix + "file" and prefix + "left": prefix "l." gives "l.file" and "l.left". Returns
    // false without writing for an unknown path.
    bool writeLayerInfo(CVariables& target, const std::string& path, const std::string& prefix) override {
        const auto found = layers.find(path);
        if (found == layers.end()) return false;
        target.setString(prefix + "file", found->second->file);
        target.setInt(prefix + "left", int(found->second->getLeft()));
        return true;
    }
    void listLayerPaths(std::vector<std::string>& paths) override {
        for (const auto& entry : layers) paths.push_back(entry.first);
    }
    // The mode layers' calls in order, as "fade in PATH", "fade out PATH", "show PATH", "hide PATH",
    // "avoid FILE" and "drag off" / "drag on".
    std::vector<std::string> modeCalls;
    std::set<std::string> unloadableAvoid;
    void fadeListedLayer(const std::string& path, bool show) override {
        modeCalls.push_back((show ? "fade in " : "fade out ") + path);
    }
    // The call is recorded even for a missing layer; the result tells only whether the path
    // exists.
    bool setLayerShown(const std::string& path, bool shown) override {
        modeCalls.push_back((shown ? "show " : "hide ") + path);
        return layers.count(path) != 0;
    }
    // A picture listed as unloadable fails without being recorded.
    bool setAvoidPicture(const std::string& file) override {
        if (unloadableAvoid.count(file) != 0) return false;
        modeCalls.push_back("avoid " + file);
        return true;
    }
    void suspendDragging(bool on) override { modeCalls.push_back(on ? "drag off" : "drag on"); }
    bool isLayerWithin(const std::string& path, const std::string& listedPath) override {
        return isAtOrBelow(path, listedPath);
    }
    // Surface holds by name, and the queued loads, as scripts leave them.
    std::map<std::string, int> surfaceHolds;
    std::set<std::string> queuedSurfaces;
    float upscaleSharpness = -1.0f;
    bool upscalerMissing = false; // the sharpened pass cannot be set up
    void bindSurface(const std::string& name, bool queued) override {
        ++surfaceHolds[name];
        if (queued) queuedSurfaces.insert(name);
    }
    // A queued name is only taken off the queue; otherwise its hold count drops, but never below
    // zero. After bindSurface("a", true), the first unbind dequeues and leaves 1 hold, and the
    // second brings it to 0.
    void unbindSurface(const std::string& name) override {
        if (queuedSurfaces.erase(name) == 0 && surfaceHolds[name] > 0) --surfaceHolds[name];
    }
    void clearSurfaceLoadQueue() override { queuedSurfaces.clear(); }
    bool isLoadingSurface(const std::string& name) override {
        // An empty name asks whether any load is queued at all.
        return name.empty() ? !queuedSurfaces.empty() : queuedSurfaces.count(name) != 0;
    }
    bool selectUpscaler(float sharpness) override {
        // A negative sharpness is always taken. A non-negative one fails, returning true, while
        // upscalerMissing is set, and leaves the old value.
        if (sharpness >= 0.0f && upscalerMissing) return true;
        upscaleSharpness = sharpness;
        return false;
    }

    // --- The display tags' seam ---
    bool createLayer(const std::string& path, const SLayerPicture& picture,
                     SRemovedBranch* replaced) override {
        // Every check comes before removeLayerTree, so a failing request leaves the old subtree in
        // place. An empty or unreadable file with hasColour makes a colour rectangle whose file
        // stays empty. An unreadable mask fails even when the picture is readable.
        const bool pictureReadable = !picture.file.empty() && unreadable.count(picture.file) == 0;
        if (!pictureReadable && !picture.hasColour) return true;
        if (picture.hasMask && unreadable.count(picture.mask) != 0) return true;
        auto layer = std::make_shared<CFakeLayer>();
        if (pictureReadable) layer->file = picture.file;
        layer->colour = picture.colour;
        layer->width = picture.width;
        layer->height = picture.height;
        removeLayerTree(path, replaced ? &replaced->layers : nullptr);
        layers[path] = layer;
        return false;
    }
    void createPlaceholderLayer(const std::string& path, SRemovedBranch* replaced) override {
        removeLayerTree(path, replaced ? &replaced->layers : nullptr);
        // Replaces the whole subtree at path, like createLayer, but cannot fail.
        layers[path] = std::make_shared<CFakeLayer>();
        layers[path]->placeholder = true;
    }
    // The layers made elsewhere that placeLayer put into the tree, by path.
    std::map<std::string, std::shared_ptr<ILayer>> placedLayers;
    void placeLayer(const std::string& path, std::shared_ptr<ILayer> layer) override {
        // A plain fake layer holds the path in the table so layer() and the tree rules find it;
        // the layer given is kept in placedLayers.
        removeLayerTree(path, nullptr);
        layers[path] = std::make_shared<CFakeLayer>();
        placedLayers[path] = std::move(layer);
    }
    TRect<float> getPictureArea() override {
        return TRect<float>(0.0f, 0.0f, float(screenWidth), float(screenHeight), true);
    }
    // Placed layers are dropped silently; only table paths are reported. The map is sorted, so a
    // parent is reported before its children ("a" before "a.b").
    void removeLayerTree(const std::string& path, std::vector<std::string>* removed) override {
        for (auto entry = placedLayers.begin(); entry != placedLayers.end();)
            entry = isAtOrBelow(entry->first, path) ? placedLayers.erase(entry) : std::next(entry);
        for (auto entry = layers.begin(); entry != layers.end();) {
            if (!isAtOrBelow(entry->first, path)) {
                ++entry;
                continue;
            }
            if (removed) removed->push_back(entry->first);
            // A layer going away stops its tweens, as the real one does.
            endTweens(*entry->second, false);
            entry = layers.erase(entry);
        }
    }
    // The fake keeps no groups, so it cannot tell a picture from one: every path has a place here (the
    // tree's rule is tested over the real stage).
    bool hasLayerPlace(const std::string&, const std::string&) override { return true; }
    // The branch's removed paths land in removed.layers.
    void deleteLayerBranch(const std::string& path, SRemovedBranch& removed) override {
        removeLayerTree(path, &removed.layers);
    }
    bool renameLayer(const std::string& from, const std::string& to, std::vector<std::string>* moved,
                     SRemovedBranch* replaced) override {
        // Returns true on failure when from has no layer. Each moved path keeps its tail: from "a"
        // to "b" moves "a.c" to "b.c".
        if (layers.count(from) == 0) return true;
        std::map<std::string, std::shared_ptr<CFakeLayer>> taken;
        for (auto entry = layers.begin(); entry != layers.end();) {
            if (!isAtOrBelow(entry->first, from)) {
                ++entry;
                continue;
            }
            if (moved) moved->push_back(entry->first);
            taken[to + entry->first.substr(from.size())] = entry->second;
            // The subtree is taken out before the target is cleared, so clearing the target never
            // removes the moved layers themselves.
            entry = layers.erase(entry);
        }
        removeLayerTree(to, replaced ? &replaced->layers : nullptr);
        for (auto& entry : taken) layers[entry.first] = entry.second;
        return false;
    }
    // Matches by object identity within the table only; the root and message layers have no path
    // here.
    bool findLayerPath(const IDisplayObject* object, std::string& path) override {
        for (const auto& entry : layers)
            if (entry.second.get() == object) {
                path = entry.first;
                return true;
            }
        return false;
    }
    ETarget setLayerProperties(const std::string& id,
                               const std::map<std::string, std::string>& parameters) override {
        // Values merge into the layer's properties, newest winning.
        auto found = findFakeLayer(id);
        if (!found) return ETarget::kNone;
        for (const auto& entry : parameters) found->properties[entry.first] = entry.second;
        // "~name" counts as a message layer only when no table layer has that exact path; "!" and
        // table paths answer kLayer.
        return !id.empty() && id[0] == '~' && !layer(id) ? ETarget::kMessageLayer : ETarget::kLayer;
    }
    std::string compileUserShader(const std::string& name, const std::string& source) override {
        // The source is stored whatever happens; the answer is the error text the test set.
        shaders[name] = source;
        return shaderError;
    }
    bool readGameFile(const std::string& name, size_t limit, std::string& bytes) override {
        const auto found = gameFiles.find(name);
        // Returns true on failure; a file exactly limit bytes long is still read.
        if (found == gameFiles.end() || found->second.size() > limit) return true;
        bytes = found->second;
        return false;
    }
    bool setLayerEventHandler(const std::string& path, int kind, TLayerHandler handler) override {
        auto found = layer(path);
        if (!found) return false;
        // The old handler is cleared first, so an empty handler removes it.
        found->handlers[kind] = nullptr;
        // Told the path the layer has when it fires, as the real stage does.
        if (handler) {
            // A weak pointer because the handler is stored in the layer itself, and a strong one
            // would keep the layer alive forever.
            std::weak_ptr<CFakeLayer> weak = found;
            found->handlers[kind] = [this, weak, path, handler] {
                std::string now = path;
                // Reports the layer's current path: a handler set at "a.b" fires with "c.b" after
                // renameLayer moves it. If the layer is no longer in the table, the path from
                // registration is passed.
                if (auto held = weak.lock()) findLayerPath(held.get(), now);
                handler(now);
            };
        }
        return true;
    }
    bool initLayerEvent(const std::string& path, int kind, TLayerHandler handler) override {
        if (!setLayerEventHandler(path, kind, std::move(handler))) return false;
        // Enables the event for this layer only, unlike setLayerEventEnabled.
        layer(path)->eventEnabled[kind] = true;
        return true;
    }
    bool setLayerEventEnabled(const std::string& path, int kind, bool enabled,
                              std::vector<std::string>* descendants) override {
        if (!layer(path)) return false;
        // Applies to the layer and its whole subtree; descendants lists every path but the layer's
        // own.
        for (auto& entry : layers) {
            if (!isAtOrBelow(entry.first, path)) continue;
            entry.second->eventEnabled[kind] = enabled;
            if (descendants && entry.first != path) descendants->push_back(entry.first);
        }
        return true;
    }
    bool beginLayerDrag(const std::string& path) override {
        auto found = layer(path);
        if (found) ++found->drags;
        return bool(found);
    }
    bool editLayerPixels(const std::string& path, const std::map<std::string, std::string>& parameters,
                         std::string& message) override {
        auto found = layer(path);
        if (!found) return false;
        // A placeholder has no surface, so the call answers true with a message and records
        // nothing.
        if (found->placeholder) {
            message = "このレイヤーにはサーフェイスがありません。";
            return true;
        }
        const auto mode = parameters.find("mode");
        // true means handled: a missing mode is recorded as an empty string.
        found->edits.push_back(mode == parameters.end() ? std::string() : mode->second);
        return true;
    }
    bool findLayerSurface(const std::string& path, std::shared_ptr<ISurface>& surface) override {
        auto found = layer(path);
        if (!found) return false;
        // Succeeds for any existing layer; the surface stays null unless a test set one.
        surface = found->surface;
        return true;
    }
    EAnimationResult createAnimation(const std::string& path, const SAnimationFrame& frame, int loopCount,
                                     SRemovedBranch* replaced) override {
        // Unreadable files are checked before the old subtree goes, leaving it intact. The first
        // frame sits at time 0.
        if (unreadable.count(frame.file) || (frame.hasMask && unreadable.count(frame.mask)))
            return EAnimationResult::kUnreadable;
        removeLayerTree(path, replaced ? &replaced->layers : nullptr);
        auto made = std::make_shared<CFakeLayer>();
        made->frames[0] = frame.file;
        made->loopCount = loopCount;
        layers[path] = made;
        return EAnimationResult::kDone;
    }
    EAnimationResult addAnimationFrame(const std::string& path, const SAnimationFrame* frame,
                                       uint32_t timeMs) override {
        // Frames are checked before the layer. A null frame marks the loop point, stored as "".
        if (frame && (unreadable.count(frame->file) || (frame->hasMask && unreadable.count(frame->mask))))
            return EAnimationResult::kUnreadable;
        auto found = layer(path);
        // A layer that is not an animation has no frames.
        if (!found || found->frames.empty()) return EAnimationResult::kNoAnimation;
        // Time 0 already holds the first picture, so a frame at 0 is accepted but not stored.
        if (timeMs != 0) found->frames[timeMs] = frame ? frame->file : std::string();
        return EAnimationResult::kDone;
    }
    std::shared_ptr<CFile> openGameFile(const std::string& name) override {
        std::shared_ptr<CFile> file = CTolvanePackFileFactory(nullptr).create();
        // open returns true on failure, which becomes a null file.
        if (file->open(name)) return nullptr;
        return file;
    }
    std::shared_ptr<ISurface> createEmptySurface() override { return makeSurface(); }
    // The only way to make a layer with hasSource, which setSourceFinishHandler requires.
    void createSourceLayer(const std::string& path, const std::shared_ptr<ISurface>& surface,
                           std::shared_ptr<ILayerSource> source, SRemovedBranch* replaced) override {
        removeLayerTree(path, replaced ? &replaced->layers : nullptr);
        auto made = std::make_shared<CFakeLayer>();
        made->hasSource = true;
        made->surface = surface;
        made->source = std::move(source);
        layers[path] = made;
    }
    IWindowVideo* getWindowVideo() override { return &video; }
    // Targets resolve as in findFakeLayer: table path, "!" for the root, "~name" for a message
    // layer.
    std::shared_ptr<IDisplayObject> findTweenTarget(const std::string& id) override {
        return findFakeLayer(id);
    }
    void attachTween(const std::string& id, int32_t tweenId) override {
        if (auto layer = findFakeLayer(id)) layer->tweenIds.insert(tweenId);
    }
    // Unlike removal and reset, this finishes the tweens, applying their end values.
    void finishTweensOf(const std::string& id) override {
        if (auto layer = findFakeLayer(id)) endTweens(*layer, true);
    }
    CTweenRegistry& getTweens() override { return *tweens; }
    // The id is 0 once a transition is finished or completed, so no tween is found.
    bool isTransitionRunning() override { return tweens->findTween(transitionTweenId) != nullptr; }
    ERuleResult startTransition(const STransitionRequest& request, std::function<void()> onEnd) override {
        // A type-2 request whose rule is unreadable fails before anything changes.
        if (request.type == 2 && unreadable.count(request.rule) != 0) return kRuleUnreadable;
        // A running transition is stopped before its id is replaced.
        if (ITween* previous = tweens->findTween(transitionTweenId)) previous->stop();
        ++transitionStarts;
        transitionShown = true;
        // The tween drives transitionProgress from 0 to 1 over the request's duration; onEnd runs
        // as its completion.
        auto* tween = new TTween<float>([this](float value) { transitionProgress = value; }, 0.0f, 1.0f,
                                        request.duration, 0);
        tween->setCompletion(std::move(onEnd));
        transitionTweenId = tweens->registerTween(tween);
        return kRuleInstalled;
    }
    // Ends the transition only while it is shown, so calling it twice counts one end.
    void completeTransition() override {
        transitionTweenId = 0;
        if (transitionShown) endTransition();
    }
    void takeCapture() override {
        ++captures;
        captured = true;
    }
    bool hasCapture() const override { return captured; }
    // Gives null without an earlier takeCapture, or when create fails by returning true.
    std::shared_ptr<CSurface> captureScreen(int width, int height) override {
        if (!captured) return nullptr;
        std::shared_ptr<CSurface> picture = makeSurface();
        if (picture->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone)) return nullptr;
        return picture;
    }
    void selectMessageLayer(const std::string& name, int) override {
        // A message layer is made on first selection. The int argument is ignored.
        if (!messageLayers.count(name)) messageLayers[name] = std::make_shared<CFakeLayer>();
        currentMessageLayer = name;
    }

    // --- The event tags' seam ---
    bool setSourceFinishHandler(const std::string& path, TLayerHandler handler) override {
        // Only source layers take a finish handler. Unlike layer events, the path is fixed at
        // registration. The wrapper also goes to the layer's frame source when there is one, and
        // an empty handler clears both places.
        auto found = layer(path);
        if (!found || !found->hasSource) return false;
        THandler atPath;
        if (handler) atPath = [handler, path] { handler(path); };
        if (found->source) found->source->setFinishHandler(atPath);
        found->sourceFinish = std::move(atPath);
        return true;
    }

    // A pointer event (0 click ... 5 dragout) on the layer at path in the next update pass.
    void queueLayerEvent(const std::string& path, int kind) { queuedLayerEvents.emplace_back(path, kind); }
    // Drained by updateLayers, which fires the handlers in queue order.
    std::vector<std::pair<std::string, int>> queuedLayerEvents;

    // The layer at path, or null.
    std::shared_ptr<CFakeLayer> layer(const std::string& path) {
        // Looks in the table only; use findFakeLayer for "!" and "~name".
        const auto found = layers.find(path);
        return found == layers.end() ? nullptr : found->second;
    }

private:
    static bool isAtOrBelow(const std::string& path, const std::string& top) {
        // "a" and "a.b" are at or below "a"; "ab" is not, because the next character must be a
        // dot.
        return path == top ||
               (path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '.');
    }
    std::shared_ptr<CFakeLayer> findFakeLayer(const std::string& id) {
        if (auto found = layer(id)) return found;
        // A table layer named "!" or "~..." would win over the root or the message layer.
        if (id == "!") return root;
        // "~" alone names the default message layer, stored under "".
        if (!id.empty() && id[0] == '~') {
            const auto message = messageLayers.find(id.substr(1));
            if (message != messageLayers.end()) return message->second;
        }
        return nullptr;
    }
    void endTweens(CFakeLayer& layer, bool finish) {
        // The ids are taken out and cleared before any tween ends. A completion that attaches new
        // tweens to this layer then adds to a fresh set instead of the one being walked.
        const std::set<int32_t> ids = std::move(layer.tweenIds);
        layer.tweenIds.clear();
        for (const int32_t id : ids) tweens->endTween(id, finish);
    }
};

} // namespace tolvane
