// CTolvaneLayer: the layer set the engine builds its tree from (the stage's root, the layers of the layer
// tags, message-layer hosts, video and animation holders). It adds the surface manager, an attached media
// source, the ids of the tweens running on it and the suspension of dragging.
#pragma once

#include "display/layer_set.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

namespace tolvane {

class CSurfaceManager;
class CTweenRegistry;

// What an engine layer needs of a video or frame animation that renders into its page's surface.
class ILayerSource {
public:
    virtual ~ILayerSource() = default;
    // Puts the frame that is due into the surface.
    virtual void update() = 0;
    virtual bool isPlaying() = 0;
    // Whether update still has something to show or report: a source that decodes ahead may have stopped
    // playing while its last picture and its end are still to come.
    virtual bool hasFramesToShow() { return isPlaying(); }
    // The function to run once when the source reaches its end; empty clears it. A source that never
    // ends (or cannot tell) keeps none.
    virtual void setFinishHandler(std::function<void()> /*handler*/) {}
};

class CTolvaneLayer : public CLayerSet {
public:
    using TLayerMap = std::unordered_map<std::string, std::shared_ptr<CTolvaneLayer>>;

    // A group.
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer,
                  std::shared_ptr<CSurfaceManager> surfaceManager);
    // A wrapper of layer.
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                  std::shared_ptr<CSurfaceManager> surfaceManager);
    // A wrapper that never gets a back page of its own (message-layer hosts).
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                  std::shared_ptr<CSurfaceManager> surfaceManager, bool singlePage);
    // A wrapper whose page shows a media source.
    CTolvaneLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer,
                  std::shared_ptr<CSurfaceManager> surfaceManager, std::shared_ptr<ILayerSource> source);
    // Stops the tweens still listed and gives the pages' surfaces back to the surface manager.
    ~CTolvaneLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    void draw(const CMatrix2D& matrix, float parentAlpha) override;
    void drawBackPage(const CMatrix2D& matrix, float parentAlpha) override;
    // A single-page layer answers with its front page, so writes through it show at once.
    std::shared_ptr<ILayer> getBackPage() override;
    void setEventEnabled(int kind, bool enabled) override;

    // The layer at path, and for a group every layer below it, under their full dotted paths.
    virtual void collectLayers(const std::string& path, TLayerMap& map);
    // Every layer below this one, under prefix + its dotted path from here.
    virtual void collectChildren(TLayerMap& map, const std::string& prefix);
    void collectChildren(TLayerMap& map) { collectChildren(map, std::string()); }
    virtual std::shared_ptr<ILayerSource> getSource() { return source; }
    // Writes the properties of a tag's parameters onto the back page (made when missing).
    virtual void applyProperties(const std::map<std::string, std::string>& parameters);
    // Remembers a tween of registry that drives this layer, so that the layer's end and lytweendel reach it.
    virtual void addTweenId(const std::shared_ptr<CTweenRegistry>& registry, int32_t id);
    virtual void stopTweens();
    virtual void finishTweens();
    virtual bool isSourcePlaying();
    // Switches dragging off (on true) for every draggable page below, and back on for those it switched off.
    virtual void suspendDrag(bool on);

    // Makes mask, taken from the surface pool (or empty), the layer's mask (a group's own mask); the hold on
    // the mask it replaces, or on one the layer refuses, goes back to the pool, and the layer's end gives
    // back the one it keeps.
    virtual void setPooledMask(const std::shared_ptr<ISurface>& mask);

    std::shared_ptr<CSurfaceManager> getSurfaceManager() const { return surfaceManager; }
    const std::set<int32_t>& getTweenIds() const { return tweenIds; }
    bool isSinglePage() const { return singlePage; }
    // Shows to in place of from on every page that showed from (a message layer's old host, which keeps
    // showing a copy while the layer itself moves on).
    void replacePage(const std::shared_ptr<ILayer>& from, const std::shared_ptr<ILayer>& to);
    float getShownAlpha() const { return shownAlpha; }
    void setShownAlpha(float value) { shownAlpha = value; }

protected:
    // A layer whose source has frames to show counts as changed while its page is drawn: the source puts its
    // due frame into the page at every draw. One that has shown its end, or is hidden, changes nothing.
    bool changesByItself(ILayer& page) override;

private:
    void endTweens(bool finish);
    // Whether a draw of page advances the source: it is drawn, and a source not drawn does not advance.
    bool sourceAdvances(ILayer* page) const;
    void advanceSource(ILayer* page);

    std::shared_ptr<CSurfaceManager> surfaceManager;
    std::shared_ptr<ILayerSource> source;
    bool singlePage = false;
    std::set<int32_t> tweenIds;
    std::weak_ptr<CTweenRegistry> tweens; // the stage's registry that holds tweenIds; gone with the stage
    std::array<bool, 2> dragSuspended{{false, false}};
    float shownAlpha = 1.0f;
    // A group's mask held from the pool; never copied to a clone, so that only this layer gives it back.
    std::shared_ptr<ISurface> pooledGroupMask;
};

} // namespace tolvane
