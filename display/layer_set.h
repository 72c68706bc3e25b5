// CLayerSet: a node of the layer tree with a front page that is shown and a back page that scripts prepare,
// and, for a group, named children addressed by dotted paths, ordered so that numeric names sort by value.
#pragma once

#include "display/layer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class IGraphicsRenderer;
class ISurface;

// Not empty, and every character a decimal digit, except that the first may be '-' (so "-" alone is one).
bool isNumericLayerName(const std::string& name);

// The order of children, which is also their drawing order: numbers by value (7 and 07 are one key), then
// every other name in byte order. Numbers of any length compare without conversion, so the order is total
// and no name can make it fail.
bool layerNameLess(const std::string& a, const std::string& b);

struct SLayerNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return layerNameLess(a, b); }
};

class CLayerSet : public ILayer {
public:
    enum EKind : int32_t {
        kKindGroup = 0,   // children and a property page of its own
        kKindWrapper = 1, // shows one given layer
    };

    // The group's own page: it has no surface, carries the group's properties and hands the passes to the
    // children with its world matrix and opacity.
    class CPropertyHolder : public CLayer {
    public:
        CPropertyHolder(std::shared_ptr<IGraphicsRenderer> renderer, CLayerSet* owner);
        ~CPropertyHolder() override;

        std::shared_ptr<IDisplayObject> clone(bool copyState) override;
        void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
        void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;

        CLayerSet* getOwner() const { return owner; }
        // The owning set lets go of its holders when it dies; a holder still shared elsewhere then shows
        // nothing instead of reaching a dead set.
        void detachOwner() { owner = nullptr; }

    private:
        CLayerSet* owner;
    };

    using TChildMap = std::map<std::string, std::shared_ptr<CLayerSet>, SLayerNameLess>;

    // A group.
    explicit CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer);
    // A wrapper of layer.
    CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer);
    ~CLayerSet() override;
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    // IDisplayObject: the passes and getters use the front page; setters write both pages.
    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    void update(const CMatrix2D& matrix, float parentAlpha) override;
    void draw(const CMatrix2D& matrix, float parentAlpha) override;
    float getLeft() override { return front()->getLeft(); }
    float getTop() override { return front()->getTop(); }
    float getRight() override { return front()->getRight(); }
    float getBottom() override { return front()->getBottom(); }
    float getWidth() override { return front()->getWidth(); }
    float getHeight() override { return front()->getHeight(); }
    float getAlpha() override { return front()->getAlpha(); }
    float getAnchorX() override { return front()->getAnchorX(); }
    float getAnchorY() override { return front()->getAnchorY(); }
    float getXScale() override { return front()->getXScale(); }
    float getYScale() override { return front()->getYScale(); }
    float getRotate() override { return front()->getRotate(); }
    bool getReverseX() override { return front()->getReverseX(); }
    bool getReverseY() override { return front()->getReverseY(); }
    bool getVisible() override { return front()->getVisible(); }
    // The front page's changes (the page keeps the rules of what shows), and for a group whose page shows its
    // children every change below it at any depth (and of its intermediate surface): whoever asks a set, as
    // a message layer asks the glyph holder it shows, learns of every change of what the set draws.
    uint32_t getDirtyFlags() override;
    bool isDirty() override;
    // The front page's next frame, and for a group whose page is drawn every child's of the front side.
    uint32_t getMsUntilNextFrame() override;
    void setLeft(float value) override;
    void setTop(float value) override;
    void setAlpha(float value) override;
    void setAnchorX(float value) override;
    void setAnchorY(float value) override;
    void setXScale(float value) override;
    void setYScale(float value) override;
    void setRotate(float value) override;
    void setReverseX(bool value) override;
    void setReverseY(bool value) override;
    void setVisible(bool value) override;
    void addDirtyFlags(uint32_t bits) override;
    void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void clearDrawnFlags() override;

    // ILayer: the same rule, except that a group shows its intermediate surface and keeps its own mask.
    std::shared_ptr<ISurface> getSurface() override;
    std::shared_ptr<ISurface> getMaskSurface() override;
    const TRect<float>& getClip() override { return front()->getClip(); }
    int getLayerMode() override { return front()->getLayerMode(); }
    int getColorKey() override { return front()->getColorKey(); }
    bool getNegative() override { return front()->getNegative(); }
    bool getGrayscale() override { return front()->getGrayscale(); }
    int getColorMultiply() override { return front()->getColorMultiply(); }
    std::string getShader() override { return front()->getShader(); }
    TShaderConstants getShaderConstants() override { return front()->getShaderConstants(); }
    TShaderTextures getShaderTextures() override { return front()->getShaderTextures(); }
    void getMaskThreshold(int& vague, int& step) override { front()->getMaskThreshold(vague, step); }
    int getClickableThreshold() override { return front()->getClickableThreshold(); }
    bool getDraggable() override { return front()->getDraggable(); }
    TRect<float> getDragArea() override { return front()->getDragArea(); }
    TEventHandler getEventHandler(int kind) override { return front()->getEventHandler(kind); }
    bool isEventEnabled(int kind) override { return front()->isEventEnabled(kind); }
    void setSurface(std::shared_ptr<ISurface> surface) override;
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClip(const TRect<float>& clip) override;
    void setLayerMode(int mode) override;
    void setColorKey(int key) override;
    void setNegative(bool value) override;
    void setGrayscale(bool value) override;
    void setColorMultiply(int color) override;
    void setShader(const std::string& name) override;
    void setShaderConstants(const TShaderConstants& constants) override;
    void setShaderTextures(const TShaderTextures& textures) override;
    void setMaskThreshold(int vague, int step) override;
    void setClickableThreshold(int threshold) override;
    void setDraggable(bool value) override;
    void setDragArea(const TRect<float>& area) override;
    void setEventHandler(int kind, TEventHandler handler) override;
    void setEventEnabled(int kind, bool enabled) override;
    void beginDrag() override;

    virtual void updateBackPage(const CMatrix2D& matrix, float parentAlpha);
    virtual void drawBackPage(const CMatrix2D& matrix, float parentAlpha);
    virtual int getKind() { return kind; }
    // The page that scripts change: the back page, or the front page while there is none.
    virtual std::shared_ptr<ILayer> getEditPage() { return pages[size_t(backPage)]; }
    // Makes the back page on first use, as a copy of the front page.
    virtual std::shared_ptr<ILayer> getBackPage();
    // The child set at a dotted path, looked up in the edit children; empty when missing.
    virtual std::shared_ptr<CLayerSet> findLayer(const std::string& path);
    // Whether setLayer can store a layer at path: every layer already on the way to it is a group, or is
    // leaving (which goes before the store, so a group takes its place). A picture (any wrapper) holds no
    // children, and setLayer drops a layer given a place inside one.
    virtual bool hasPlaceFor(const std::string& path, const CLayerSet* leaving = nullptr);
    virtual TChildMap& getFrontChildren() { return childMaps[size_t(frontChildren)]; }
    virtual TChildMap& getEditChildren() { return childMaps[size_t(editChildren)]; }
    // Whether a child or grandchild of that side has a change still to show (the front side's children
    // whatever the page shows of them; the back side's whatever their pages show).
    virtual bool childrenNeedRedraw(bool back);
    virtual int getCharCodeKind() { return charCodeKind; }
    // Stores layer at a dotted path of the edit children (groups are made on the way), or removes the
    // entry there when layer is empty.
    virtual void setLayer(const std::string& path, std::shared_ptr<CLayerSet> layer);
    // Stores layer at a dotted path of the edit children, as setLayer does, and of the front children too
    // where the groups on the way are shown: a layer taken out of both sides goes back to both, so that the
    // page on screen has it again without a flip.
    virtual void restoreLayer(const std::string& path, std::shared_ptr<CLayerSet> layer);
    virtual void setIntermediateRender(bool on);
    virtual void setIntermediateFormat(int format);
    virtual void setCharCodeKind(int kind);
    virtual void extendBackBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal);
    virtual void appendBackOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal);
    // Makes the back pages and the edit children current, through the whole subtree.
    virtual void flip();
    virtual void updateChildren(const CMatrix2D& matrix, float parentAlpha);
    virtual void drawChildren(const CMatrix2D& matrix, float parentAlpha);
    virtual void extendChildBounds(TRect<float>& rect, const CMatrix2D& matrix);
    virtual void appendChildOutlines(TOutlineList& list, const CMatrix2D& matrix);

    std::shared_ptr<ILayer> getFrontPage() { return pages[size_t(frontPage)]; }
    bool hasBackPage() const { return frontPage != backPage; }
    bool hasSeparateEditChildren() const { return frontChildren != editChildren; }
    std::shared_ptr<ILayer> getIntermediateLayer() { return intermediateLayer; }
    std::shared_ptr<ILayer> getBackIntermediateLayer() { return backIntermediateLayer; }
    int getIntermediateFormat() const { return intermediateFormat; }
    uint32_t getRedrawBits() const { return redrawBits; }
    bool isBusyBack() const { return busyBack; }

protected:
    // Copies every field of other into this set (pages, intermediate layers and children shared).
    void copySetFrom(const CLayerSet& other);
    // Whether what the set shows through page changes with no edit of it (a media source that plays into the
    // page while it is drawn).
    virtual bool changesByItself(ILayer& /*page*/) { return false; }
    // Whether page, a group's, shows its children at all.
    bool showsChildren(ILayer& page) const;
    // Calls addPartFlags on each child of the front side, stopping when one answers true; whether one did.
    bool collectChildFlags(uint32_t& flags, bool firstOnly);
    // Whether the back side of this set (its edit page, its source, its edit children) has a change to show.
    bool backSideChanged();
    ILayer* front() { return pages[size_t(frontPage)].get(); }
    // Runs f on the front page and on the back page when there is one.
    template <typename F> void forPages(F&& f) {
        f(*pages[size_t(frontPage)]);
        if (backPage != frontPage && pages[size_t(backPage)]) f(*pages[size_t(backPage)]);
    }
    // Sets busyBack for the length of one call, restoring the previous value (calls can nest on one set
    // when the same set is reached through both pages).
    template <typename F> void onBackSide(F&& f) {
        const bool saved = busyBack;
        busyBack = true;
        f();
        busyBack = saved;
    }
    // The part of the group's plane that one side's intermediate surface holds, in the group's coordinates:
    // the mask's size, the page's clip, or the children's bounds. Bounds too large for one of the renderer's
    // surfaces (a long credits roll) are cut to what the current target shows of them through matrix, the
    // side's world matrix; clipped then tells so, and the part must follow wherever the group moves.
    struct SIntermediateArea {
        float originX = 0.0f;
        float originY = 0.0f;
        int width = 0;
        int height = 0;
        bool clipped = false;
    };
    SIntermediateArea intermediateArea(bool back, const CMatrix2D& matrix);
    // Whether target, rendered for one side cut to what showed, now shows another part of the group.
    bool showsAnotherPart(ILayer& target, bool back, const CMatrix2D& matrix);
    // Re-renders the children of one side into the intermediate layer's surface.
    void renderIntermediate(const std::shared_ptr<ILayer>& target, bool back, const CMatrix2D& matrix);

    std::shared_ptr<IGraphicsRenderer> renderer;
    int32_t kind = kKindGroup;
    std::array<std::shared_ptr<ILayer>, 2> pages;
    std::array<TChildMap, 2> childMaps;
    int32_t frontPage = 0;
    int32_t backPage = 0;
    int32_t frontChildren = 0;
    int32_t editChildren = 0;
    std::shared_ptr<ILayer> intermediateLayer;
    std::shared_ptr<ILayer> backIntermediateLayer;
    int32_t intermediateFormat = 2;
    std::shared_ptr<ISurface> groupMask;
    int32_t charCodeKind = 0;
    uint32_t redrawBits = 0; // 1: the front intermediate surface must be rendered again; 2: the back one
    // The sides (the bits of redrawBits) whose draw since the last clearDrawnFlags decided whether to render
    // the intermediate surface again.
    uint32_t decidedSides = 0;
    bool busyBack = false; // a pass or query on the back side is running
};

} // namespace tolvane
