// ILayerStage: what the layer tags ask of the stage, as operations on layers by their dotted paths: create,
// delete, rename and find them, set their properties, pointer events and pixels, build frame animations,
// place the layers of frame sources, attach and end their tweens, run transitions and capture the screen.
// The message text, the widgets and the interpreter each have a seam of their own (display/i_stage.h).
#pragma once

#include "display/transition.h"
#include "script/i_layer_events.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class CSurface;
class CTweenRegistry;
class IDisplayObject;
class ILayerSource;
class ISurface;
class IWindowVideo;

class ILayerStage : public ILayerEvents {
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

    // A frame of a frame animation: its picture, optional mask and the property keywords for it alone.
    struct SAnimationFrame {
        std::string file;
        bool hasMask = false;
        std::string mask;
        std::map<std::string, std::string> properties;
    };

    // What a tag's "id" reached.
    enum class ETarget { kNone, kLayer, kMessageLayer };

    enum class EAnimationResult {
        kDone,
        kUnreadable,  // the picture or the mask cannot be had
        kNoAnimation, // no animation at the path
    };

    // A transition to the back pages: 1 crossfade, 2 rule wipe.
    struct STransitionRequest {
        int type = 1;
        uint32_t duration = 0; // ms
        int32_t vague = 0;     // the rule wipe's soft edge
        std::string rule;      // the rule image of a wipe
    };

    // --- Layers ---
    // What the deletion of a branch took away: the paths of its layers and the names of the layered message
    // layers hosted in it. The current one among them is made again, empty and outside the tree, as a load
    // makes a current layer it has no place for: text goes on reaching it, and a load shows what the player
    // saw.
    struct SRemovedBranch {
        std::vector<std::string> layers;
        std::vector<std::string> messageLayers;
    };
    // The tags that put a layer where a branch was (lyc, anime, video) take that branch away as a deletion
    // does, with what replaced (when given) receives; without it (a load replaying the tree, which hosted
    // the layered message layers before it makes the layers that came before them) those stay.
    // Makes the layer at path; true when the picture or the mask cannot be used, which leaves the tree as it
    // was.
    virtual bool createLayer(const std::string& path, const SLayerPicture& picture,
                             SRemovedBranch* replaced) = 0;
    // An empty layer at path, as a debug skip makes instead of loading pictures.
    virtual void createPlaceholderLayer(const std::string& path, SRemovedBranch* replaced) = 0;
    // Removes the layer at path with everything below it, and nothing else (the backlog's own place);
    // removed (when given) receives their paths.
    virtual void removeLayerTree(const std::string& path, std::vector<std::string>* removed) = 0;
    // Removes the layer at path with everything below it, the layered message layers named there included,
    // which the stage then forgets.
    virtual void deleteLayerBranch(const std::string& path, SRemovedBranch& removed) = 0;
    // Moves the layer at from, with everything below it, to to; moved receives the old paths, those of
    // the layered message layers named below from included, and replaced (when given) what was at to, which
    // goes as deleteLayerBranch takes it. True when there is no layer at from.
    virtual bool renameLayer(const std::string& from, const std::string& to, std::vector<std::string>* moved,
                             SRemovedBranch* replaced) = 0;
    // Whether the tree can hold a layer at path: no picture (nor any layer that is not a group) lies on the
    // way, as none holds children. The layer at leaving (a rename's, which leaves its place before it lands
    // below it; empty: none) does not count, as a group is made where it was. The tags that make or move a
    // layer ask first and refuse a path without a place, so that a layer and its records are never given a
    // place the tree does not keep.
    virtual bool hasLayerPlace(const std::string& path, const std::string& leaving) = 0;
    // The path that object (a layer a tween or a reaction was given) has in the tree now; false when it is
    // no layer of the tree.
    virtual bool findLayerPath(const IDisplayObject* object, std::string& path) = 0;

    // --- Properties, pointer events and pixels of existing layers ---
    // The property keywords of a tag onto what id names: a layer, the root ("!") or, with the shared
    // keywords only, a message layer ("~name").
    virtual ETarget setLayerProperties(const std::string& id,
                                       const std::map<std::string, std::string>& parameters) = 0;
    // Compiles a pixel shader that layers then name; the compiler's error text, empty on success.
    virtual std::string compileUserShader(const std::string& name, const std::string& source) = 0;
    // Reads a file of the game (loose or packed) whole; true when it cannot be read or is longer than limit.
    virtual bool readGameFile(const std::string& name, size_t limit, std::string& bytes) = 0;
    // (setLayerEventHandler, of ILayerEvents, leaves the event's switch as it is.)
    // Sets the handler of a pointer event as lyevent's init and reset do: a layer that is not a group also
    // gets the event switched on (a group's children keep their switches). False when no layer is there.
    virtual bool initLayerEvent(const std::string& path, int kind, TLayerHandler handler) = 0;
    // Switches a pointer event of the layer at path on or off (a group's: of every layer below it);
    // descendants (when given) receives the full paths of the layers below. False when no layer is there.
    virtual bool setLayerEventEnabled(const std::string& path, int kind, bool enabled,
                                      std::vector<std::string>* descendants) = 0;
    // Starts dragging the layer at path from the pointer's place. False when no layer is there.
    virtual bool beginLayerDrag(const std::string& path) = 0;
    // Runs a pixel filter on the image of the engine layer at path; message receives the failure text,
    // empty on success. False when no such layer is there.
    virtual bool editLayerPixels(const std::string& path,
                                 const std::map<std::string, std::string>& parameters,
                                 std::string& message) = 0;
    // The surface the layer at path shows (empty when it has none). False when no layer is there.
    virtual bool findLayerSurface(const std::string& path, std::shared_ptr<ISurface>& surface) = 0;

    // --- Frame animations ---
    // Makes an animation at path (replacing the branch there as createLayer does) that shows frame from
    // time 0, looping loopCount times (-1 endlessly).
    virtual EAnimationResult createAnimation(const std::string& path, const SAnimationFrame& frame,
                                             int loopCount, SRemovedBranch* replaced) = 0;
    // Adds frame from timeMs on to the animation at path, or with no frame makes timeMs its loop point. A
    // time of 0 adds nothing.
    virtual EAnimationResult addAnimationFrame(const std::string& path, const SAnimationFrame* frame,
                                               uint32_t timeMs) = 0;

    // --- Videos ---
    // Opens a file of the game (loose or packed) for a reader that streams it; null when it does not open.
    virtual std::shared_ptr<CFile> openGameFile(const std::string& name) = 0;
    // An empty surface of the renderer, for a frame source to size and fill.
    virtual std::shared_ptr<ISurface> createEmptySurface() = 0;
    // Places at path (replacing the branch there as createLayer does) a layer that shows surface, anchored
    // at its centre, which source fills while the layer is drawn.
    virtual void createSourceLayer(const std::string& path, const std::shared_ptr<ISurface>& surface,
                                   std::shared_ptr<ILayerSource> source, SRemovedBranch* replaced) = 0;
    // The full-window video player; null when there is none.
    virtual IWindowVideo* getWindowVideo() = 0;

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
};

} // namespace tolvane
