// ILayer: the interface that scripts, tags and tweens program layers against (surface, mask, clip, layer
// mode, filters, pointer events, dragging); CLayer: the surface-backed layer, drawn in software and hit on
// the CPU copy of its pixels.
#pragma once

#include "core/geometry.h"
#include "display/display_object.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

class ISurface;
class IGraphicsRenderer;
class IPointerInput;

class ILayer : public virtual IDisplayObject {
public:
    enum EVENT_TYPE : int {
        kEventClick = 0,
        kEventRollover = 1,
        kEventRollout = 2,
        kEventDragIn = 3,
        kEventDrag = 4,
        kEventDragOut = 5,
    };
    static constexpr int kEventTypeCount = 6;

    enum ELayerMode : int {
        kLayerModeNormal = 0,
        kLayerModeAdd = 1,
        kLayerModeMultiply = 2,
        kLayerModeColorKey = 3,
        kLayerModeScreen = 4,
    };

    using TEventHandler = std::function<void()>;
    using TShaderConstants = std::vector<std::pair<std::string, std::vector<float>>>;
    using TShaderTextures = std::vector<std::pair<std::string, std::shared_ptr<ISurface>>>;

    virtual std::shared_ptr<ISurface> getSurface() = 0;
    virtual std::shared_ptr<ISurface> getMaskSurface() = 0;
    // The source rectangle shown; all zero shows the whole surface.
    virtual const TRect<float>& getClip() = 0;
    virtual int getLayerMode() = 0;
    virtual int getColorKey() = 0; // 0xRRGGBB
    virtual bool getNegative() = 0;
    virtual bool getGrayscale() = 0;
    virtual int getColorMultiply() = 0; // 0xRRGGBB, 0xFFFFFF = no change
    virtual std::string getShader() = 0;
    virtual TShaderConstants getShaderConstants() = 0;
    virtual TShaderTextures getShaderTextures() = 0;
    // vague: soft width of a rule transition, -1 for a plain alpha mask; step: position of the transition.
    virtual void getMaskThreshold(int& vague, int& step) = 0;
    // 0: the whole rectangle is hit; otherwise the minimum alpha of the pixel under the pointer.
    virtual int getClickableThreshold() = 0;
    virtual bool getDraggable() = 0;
    // Bounds of the dragged position; all edges zero = unbounded.
    virtual TRect<float> getDragArea() = 0;
    // Kinds outside EVENT_TYPE give an empty handler and false.
    virtual TEventHandler getEventHandler(int kind) = 0;
    virtual bool isEventEnabled(int kind) = 0;

    virtual void setSurface(std::shared_ptr<ISurface> surface) = 0;
    virtual void setMaskSurface(std::shared_ptr<ISurface> mask) = 0;
    virtual void setClip(const TRect<float>& clip) = 0;
    virtual void setLayerMode(int mode) = 0;
    virtual void setColorKey(int key) = 0;
    virtual void setNegative(bool value) = 0;
    virtual void setGrayscale(bool value) = 0;
    virtual void setColorMultiply(int color) = 0;
    virtual void setShader(const std::string& name) = 0;
    virtual void setShaderConstants(const TShaderConstants& constants) = 0;
    virtual void setShaderTextures(const TShaderTextures& textures) = 0;
    virtual void setMaskThreshold(int vague, int step) = 0;
    virtual void setClickableThreshold(int threshold) = 0;
    virtual void setDraggable(bool value) = 0;
    virtual void setDragArea(const TRect<float>& area) = 0;
    // Kinds outside EVENT_TYPE are ignored.
    virtual void setEventHandler(int kind, TEventHandler handler) = 0;
    virtual void setEventEnabled(int kind, bool enabled) = 0;

    // Starts a drag at the current pointer position.
    virtual void beginDrag() = 0;
};

class CLayer : public ILayer, public CDisplayObject {
public:
    explicit CLayer(std::shared_ptr<IGraphicsRenderer> renderer);
    ~CLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    // Copies the display-object part and every layer field; surfaces and shader textures are shared.
    void copyFrom(const CLayer& other);

    float getRight() override;
    float getBottom() override;
    float getWidth() override;
    float getHeight() override;
    void setVisible(bool value) override;
    void traverse(const CMatrix2D& parentMatrix, float parentAlpha, bool isDrawPass) override;

    std::shared_ptr<ISurface> getSurface() override { return surface; }
    std::shared_ptr<ISurface> getMaskSurface() override { return maskSurface; }
    const TRect<float>& getClip() override { return clip; }
    int getLayerMode() override { return layerMode; }
    int getColorKey() override { return colorKey; }
    bool getNegative() override { return negative; }
    bool getGrayscale() override { return grayscale; }
    int getColorMultiply() override { return colorMultiply; }
    std::string getShader() override { return shader; }
    TShaderConstants getShaderConstants() override { return shaderConstants; }
    TShaderTextures getShaderTextures() override { return shaderTextures; }
    void getMaskThreshold(int& vagueOut, int& stepOut) override {
        vagueOut = vague;
        stepOut = step;
    }
    int getClickableThreshold() override { return clickableThreshold; }
    bool getDraggable() override { return draggable; }
    TRect<float> getDragArea() override { return dragArea; }
    TEventHandler getEventHandler(int kind) override;
    bool isEventEnabled(int kind) override;

    void setSurface(std::shared_ptr<ISurface> value) override;
    // A mask is taken only when it is one byte per pixel and the size of the layer's 32-bit surface.
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void setClip(const TRect<float>& value) override;
    void setLayerMode(int mode) override;
    void setColorKey(int key) override;
    void setNegative(bool value) override;
    void setGrayscale(bool value) override;
    void setColorMultiply(int color) override;
    void setShader(const std::string& name) override;
    void setShaderConstants(const TShaderConstants& constants) override;
    void setShaderTextures(const TShaderTextures& textures) override;
    void setMaskThreshold(int newVague, int newStep) override;
    void setClickableThreshold(int threshold) override { clickableThreshold = threshold; }
    void setDraggable(bool value) override { draggable = value; }
    void setDragArea(const TRect<float>& area) override { dragArea = area; }
    void setEventHandler(int kind, TEventHandler handler) override;
    void setEventEnabled(int kind, bool enabled) override;

    void beginDrag() override;

    virtual std::shared_ptr<ISurface> getTransformedSurface() { return transformedSurface; }
    virtual void setRolloutHandler(TEventHandler handler);
    // Whether the pointer is over a visible pixel of the layer, where this frame's pass placed it.
    virtual bool hitTest();
    // Resamples the surface through the world matrix into a screen-aligned surface, with the mask applied.
    virtual void transformSurface(const CMatrix2D& matrix, uint32_t passDirty, bool smooth);
    // Turns the rule image and the transition step into the mask that the resampling uses.
    virtual void updateMaskTransition();

    void updateWorldMatrix() override;
    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;

    // The update-pass part of a layer: hit test, events and dragging.
    void processPointer(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty);
    // The draw-pass part of a layer on the software renderer: composites into the renderer's target.
    void drawSoftware(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty);

    std::shared_ptr<IGraphicsRenderer> getRenderer() const { return renderer; }
    const CMatrix2D& getInverseWorldMatrix() const { return inverseWorldMatrix; }
    // Screen rectangle of the transformed surface, inclusive edges.
    const TRect<int>& getTransformedRect() const { return transformedRect; }
    bool isPointerInside() const { return pointerInside; }

protected:
    // Also reports the pixels of the surface or the mask as changed when they were written in place since
    // the layer last looked.
    uint32_t ownDirtyFlags() override;
    bool hasHandler(int kind) const;
    bool handlerActive(int kind) const;
    void runHandler(int kind);
    // hitTest outside the passes (a handler set, the layer shown again): where the layer's own placement puts
    // it now under the parent's matrix of the last pass, as a placement changed since that pass is not in
    // the world matrix yet. A layer that no pass has placed yet is nowhere on the screen: under no pointer.
    bool isUnderPointerNow();
    // The hit test of the pointer mapped into the layer's pixels by inverse.
    bool hitTestThrough(const CMatrix2D& inverse);
    bool hasClip() const;
    // The source mask that the resampling reads: the transition mask during a rule transition.
    std::shared_ptr<ISurface> activeMask() const;
    // Turns writes into the surface or the mask since the layer last looked into content dirt, so that
    // whoever writes pixels in place (pixel edits, decoders, drawing) needs to tell no layer.
    void noteSurfaceWrites();
    // The surface as the software path samples it: a one-byte (gray) surface as opaque 32-bit gray, since
    // the composite routines take 32-bit pixels only.
    std::shared_ptr<ISurface> softwareSource();
    // The layer itself went through the surface without changing it (a read-back): nothing to show again.
    void forgetOwnSurfaceRoundTrip();

    std::shared_ptr<IGraphicsRenderer> renderer;
    IPointerInput* input = nullptr; // the process-wide input object when the layer was made; not owned
    std::shared_ptr<ISurface> surface;
    std::shared_ptr<ISurface> maskSurface;
    std::shared_ptr<ISurface> transitionMask;
    TRect<float> clip;
    int layerMode = kLayerModeNormal;
    int colorKey = 0;
    bool negative = false;
    bool grayscale = false;
    int colorMultiply = 0xFFFFFF;
    std::string shader;
    TShaderConstants shaderConstants;
    TShaderTextures shaderTextures;
    int vague = -1;
    int step = 0;
    int clickableThreshold = 0;
    bool draggable = false;
    TRect<float> dragArea{0.0f, 0.0f, 0.0f, 0.0f, false}; // edges all zero: unbounded
    std::array<TEventHandler, kEventTypeCount> handlers;
    std::array<bool, kEventTypeCount> eventEnabled{{true, true, true, true, true, true}};
    bool pointerInside = false;
    TPoint<float> dragStartPointer{-1.0f, -1.0f}; // (-1, -1): no drag in progress
    TPoint<float> dragStartPosition;
    CMatrix2D inverseWorldMatrix;
    bool placed = false; // a pass has built the world matrix
    TRect<int> transformedRect;
    std::shared_ptr<ISurface> transformedSurface;
    // Set by drawSoftware around transformSurface: each band of the transformed surface as it is written.
    std::function<void(int firstRow, int rowCount)> resampledRows;
    // Set by drawSoftware around transformSurface: the opacity at which a rule-masked layer that is only
    // moved may go straight onto the target, below 0 when it may not.
    int directRuleOpacity = -1;
    bool drawnDirect = false;         // the last transform went straight onto the target and kept no surface
    bool matrixChanged = false;       // the world matrix was rebuilt since the last transform
    bool transformInvalid = false;    // the transformed surface must be resampled
    uint64_t shownSurfaceVersion = 0; // getContentVersion of surface when the layer last looked
    uint64_t shownMaskVersion = 0;    // the same of maskSurface
    // The software path's 32-bit copy of a one-byte surface, and the version of the surface it was made of.
    std::shared_ptr<ISurface> expandedGray;
    uint64_t expandedGrayVersion = 0;
    // What the kept transformed surface was resampled from: a move keeps it only while the world matrix's
    // linear part and the source's pixels are these (a parent's scale or turn arrives as a new world matrix,
    // never as this layer's own change).
    CMatrix2D resampledMatrix;
    const ISurface* resampledSource = nullptr;
    uint64_t resampledSourceVersion = 0;
};

// The layer maker display hands the software renderer: a plain CLayer bound to it.
std::shared_ptr<ILayer> makeSoftwareLayer(const std::shared_ptr<IGraphicsRenderer>& renderer);

} // namespace tolvane
