// IDisplayObject: the node interface of the retained 2D scene graph (layers, layer sets, animations, text);
// CDisplayObject: its common implementation with the transform properties, the dirty flags, the world
// matrix and the update and draw passes.
#pragma once

#include "core/geometry.h"
#include "display/matrix_2d.h"
#include "display/outline.h"

#include <cstdint>
#include <memory>

namespace tolvane {

// Bits of the dirty word, shared by every display object and layer.
enum EDirtyFlags : uint32_t {
    kDirtyPosition = 0x01,  // the world matrix must be rebuilt
    kDirtyAlpha = 0x02,     // opacity changed
    kDirtyContent = 0x04,   // shape or content changed
    kDirtyVisible = 0x08,   // visibility changed
    kDirtyLayerMode = 0x10, // layer mode changed
    kDirtyColorKey = 0x20,  // the colour key must be applied again
};

// Always inherited virtually, so that a class reaching it through ILayer and CDisplayObject has one node.
class IDisplayObject {
public:
    virtual ~IDisplayObject() = default;

    // A new object of the same class; with copyState it carries all of this object's state.
    virtual std::shared_ptr<IDisplayObject> clone(bool copyState) = 0;
    virtual void update(const CMatrix2D& parentMatrix, float parentAlpha) = 0;
    virtual void draw(const CMatrix2D& parentMatrix, float parentAlpha) = 0;

    virtual float getLeft() = 0;
    virtual float getTop() = 0;
    // Inclusive right and bottom edges.
    virtual float getRight() = 0;
    virtual float getBottom() = 0;
    virtual float getWidth() = 0;
    virtual float getHeight() = 0;
    virtual float getAlpha() = 0;
    // Centre of rotation, scaling and mirroring, in local pixels.
    virtual float getAnchorX() = 0;
    virtual float getAnchorY() = 0;
    virtual float getXScale() = 0;
    virtual float getYScale() = 0;
    // Degrees.
    virtual float getRotate() = 0;
    virtual bool getReverseX() = 0;
    virtual bool getReverseY() = 0;
    virtual bool getVisible() = 0;
    // The object's dirty bits and those of everything drawn through it, as far as a frame can show them: a
    // hidden object reports only that it was hidden or shown, one scaled to nothing only its own change, a
    // fully transparent one nothing of its parts nor a change of its shape alone. What they leave out waits,
    // undrawn, until the object shows it again, so that it never makes every frame a changed one.
    virtual uint32_t getDirtyFlags() = 0;
    // getDirtyFlags() != 0, found without looking past the first change.
    virtual bool isDirty() = 0;
    // The ms until something drawn through the object moves on by itself (the next frame of a frame
    // animation), 0 when that is due now; kNoFrameDue when nothing will. Only what takes part in the passes
    // counts, as only that moves on. Asking moves nothing.
    static constexpr uint32_t kNoFrameDue = UINT32_MAX;
    virtual uint32_t getMsUntilNextFrame() = 0;

    virtual void setLeft(float value) = 0;
    virtual void setTop(float value) = 0;
    virtual void setAlpha(float value) = 0;
    virtual void setAnchorX(float value) = 0;
    virtual void setAnchorY(float value) = 0;
    virtual void setXScale(float value) = 0;
    virtual void setYScale(float value) = 0;
    virtual void setRotate(float value) = 0;
    virtual void setReverseX(bool value) = 0;
    virtual void setReverseY(bool value) = 0;
    virtual void setVisible(bool value) = 0;

    virtual void addDirtyFlags(uint32_t bits) = 0;
    // Grows rect by the object's corners mapped to the screen. Unless matrixIsFinal, the object's own local
    // transform is applied to matrix first.
    virtual void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) = 0;
    // Appends the object's rectangle mapped to the screen as a quadrilateral.
    virtual void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) = 0;
    // Forgets the dirty bits that the passes since the last call dealt with. Until then they stay set, so
    // that a draw still sees what the update pass before it dealt with.
    virtual void clearDrawnFlags() = 0;
};

// Whether an object takes part in the passes at all: shown, and scaled to something (a NaN scale counts as
// nothing). Only then is it drawn, and only then does what plays in it move on.
inline bool isDrawnAtAll(IDisplayObject& object) {
    return object.getVisible() && object.getXScale() > 0.0f && object.getYScale() > 0.0f;
}

// Adds what the dirty queries ask of one part of an object (a line, a glyph, a child, the frame shown) to
// flags: with firstOnly, whether the part has any change at all (true then, and the walk may stop), else
// all of its bits.
inline bool addPartFlags(IDisplayObject& part, uint32_t& flags, bool firstOnly) {
    if (firstOnly) return part.isDirty();
    flags |= part.getDirtyFlags();
    return false;
}

class CDisplayObject : public virtual IDisplayObject {
public:
    CDisplayObject() = default;
    ~CDisplayObject() override = default;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    void update(const CMatrix2D& parentMatrix, float parentAlpha) override;
    void draw(const CMatrix2D& parentMatrix, float parentAlpha) override;

    float getLeft() override { return left; }
    float getTop() override { return top; }
    float getRight() override { return 0.0f; }
    float getBottom() override { return 0.0f; }
    float getWidth() override { return 0.0f; }
    float getHeight() override { return 0.0f; }
    float getAlpha() override { return alpha; }
    float getAnchorX() override { return anchorX; }
    float getAnchorY() override { return anchorY; }
    float getXScale() override { return xScale; }
    float getYScale() override { return yScale; }
    float getRotate() override { return rotate; }
    bool getReverseX() override { return reverseX; }
    bool getReverseY() override { return reverseY; }
    bool getVisible() override { return visible; }
    // The rules of what shows hold for every kind of object here: a kind says what its own bits are
    // (ownDirtyFlags) and which parts are drawn through it (collectPartFlags).
    uint32_t getDirtyFlags() final;
    bool isDirty() final;
    // The same for the next frame: nothing is due in an object that the passes do not reach.
    uint32_t getMsUntilNextFrame() final;

    void setLeft(float value) override;
    void setTop(float value) override;
    void setAlpha(float value) override;
    void setAnchorX(float value) override;
    void setAnchorY(float value) override;
    void setXScale(float value) override;
    void setYScale(float value) override;
    // The angle is kept strictly between -360 and 360 (370.5 becomes 10.5, -725 becomes -5).
    void setRotate(float value) override;
    void setReverseX(bool value) override;
    void setReverseY(bool value) override;
    void setVisible(bool value) override;

    void addDirtyFlags(uint32_t bits) override { markChanged(bits); }
    void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void clearDrawnFlags() override;

    // Multiplies matrix on the right by the object's own placement: position, then rotation, scale and
    // mirroring about the anchor.
    virtual void applyLocalTransform(CMatrix2D& matrix);
    // One object's part of a pass; containers recurse from onUpdate and onDraw.
    virtual void traverse(const CMatrix2D& parentMatrix, float parentAlpha, bool isDrawPass);
    virtual void updateWorldMatrix();
    virtual void onUpdate(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty);
    virtual void onDraw(const CMatrix2D& worldMatrix, float alpha, uint32_t passDirty);

    // Copies every field of the display-object part, both matrices included.
    void copyFrom(const CDisplayObject& other);

    const CMatrix2D& getWorldMatrix() const { return worldMatrix; }
    // The bits that the passes consumed since the last clearDrawnFlags.
    uint32_t getConsumedFlags() const { return consumed; }

protected:
    // A change is pending until a pass deals with it. One made after a pass has dealt with its kind in this
    // frame (a script step moves an object between the update pass and the draw) is not what that pass
    // dealt with: the clear after the draw must keep it, as a draw that does not reach the object (a
    // transparent group above it) leaves it to the next update pass.
    void markChanged(uint32_t bits) {
        dirty |= bits;
        consumed &= ~bits;
    }
    // The matrix that the object's corners go through for bounds and outlines.
    CMatrix2D boundsMatrix(const CMatrix2D& matrix, bool matrixIsFinal);
    // The object's own dirty bits.
    virtual uint32_t ownDirtyFlags() { return dirty; }
    // Calls addPartFlags on each part drawn through the object, stopping when one answers true; whether one
    // did. The dirty queries call it only while the object can show its parts.
    virtual bool collectPartFlags(uint32_t& /*flags*/, bool /*firstOnly*/) { return false; }
    // The soonest next frame of the object itself and of the parts drawn through it; asked only while the
    // passes reach the object.
    virtual uint32_t partsMsUntilNextFrame() { return kNoFrameDue; }

    float left = 0.0f;
    float top = 0.0f;
    float alpha = 1.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float rotate = 0.0f; // degrees
    bool reverseX = false;
    bool reverseY = false;
    bool visible = true;
    // A new object builds its world matrix in its first pass.
    uint32_t dirty = kDirtyPosition | kDirtyContent;
    uint32_t drawnMask = kDirtyContent; // consumed by a pass that really drew
    uint32_t passMask = kDirtyAlpha;    // consumed by every draw pass that reaches the object
    uint32_t consumed = 0;
    CMatrix2D worldMatrix;
    CMatrix2D parentMatrix; // the parent matrix of the last pass

private:
    bool showsParts(uint32_t& own) const;
};

} // namespace tolvane
