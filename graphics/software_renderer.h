// CSoftwareRenderer: the software renderer. It is itself the back buffer, a format-1 surface of the window's
// client size drawn on the CPU, and presents by copying it to the window. Every test can use it, and it is
// the fallback when the GPU cannot be used.
#pragma once

#include "core/geometry.h"
#include "graphics/blit_rect.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "platform/native_window.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// Makes a layer bound to the renderer. Layers belong to display, which hands the software renderer its maker.
using TLayerMaker = std::function<std::shared_ptr<ILayer>(const std::shared_ptr<IGraphicsRenderer>&)>;

// Where a back buffer smaller than the client area shows in it. Unplaced (no size), the buffer is copied to
// the client area as it stands. Placed, the buffer of width x height shows scaled by scale with its top-left
// corner at (offsetX, offsetY) of the client area, and black around it.
struct SPresentPlacement {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    bool isPlaced() const { return width > 0 && height > 0; }
    // The client rectangle the picture covers, rounded to whole pixels.
    void getTarget(int& left, int& top, int& targetWidth, int& targetHeight) const;
};

class CSoftwareRenderer : public CSurface,
                          public IGraphicsRenderer,
                          public std::enable_shared_from_this<CSoftwareRenderer> {
public:
    explicit CSoftwareRenderer(TLayerMaker makeLayer = {}) : makeLayer(std::move(makeLayer)) {}
    ~CSoftwareRenderer() override = default;

    // Sizes the back buffer to the client area, restoring a minimised window once to learn it. True when the
    // window has no client area or the buffer cannot be made.
    bool initialize(INativeWindow* window) override;
    bool applyDefaultState() override { return false; }
    void present() override { presentAll(); }
    // Clears the back buffer, whatever target is current. The bytes are cleared when the buffer's rows are
    // next asked for, and not at all when a draw that replaces every byte comes first.
    void clear() override;
    bool create(int width, int height, ESurfaceFormat format, ESurfaceFlags flags) override;
    uint8_t* getRow(int y) override;
    void fill(uint32_t value) override;
    // For a draw about to write every byte of every pixel of the back buffer: the pending clear is dropped.
    void discardPendingClear() { clearPending = false; }

    // A copy of every byte of source from (sourceLeft, sourceTop) over the whole back buffer, put off with
    // the normal blends that follow it (blendOverDeferredCopy) until anything asks for the buffer's rows,
    // fills or clears it, changes the render target or presents: then each row is copied and takes its
    // blends while it is in cache, and a present hands the window each band of rows as it is made. The
    // sources are held meanwhile; the surfaces drawn in a frame are not changed while it is drawn. True
    // (and nothing put off) when source does not cover the buffer from there.
    bool deferCopy(std::shared_ptr<ISurface> source, int sourceLeft, int sourceTop);
    // Puts off blendNormalAlphaToOpaqueWithOpacity of source onto the back buffer at rect behind a put-off
    // copy. True, with nothing done, when no copy is put off or rect does not lie inside both surfaces.
    bool blendOverDeferredCopy(const std::shared_ptr<ISurface>& source, const SBlitRect& rect, int opacity);
    int getWidth() const override { return CSurface::getWidth(); }
    int getHeight() const override { return CSurface::getHeight(); }
    // The renderer itself while the back buffer is the target (empty when it is not held by a shared
    // pointer).
    std::shared_ptr<ISurface> getRenderTarget() override;
    void setRenderTarget(const std::shared_ptr<ISurface>& surface) override;
    void captureScreen(const std::shared_ptr<ISurface>& surface) override;
    int getPendingClear() const override { return pendingClear; }
    void setPendingClear(int value) override { pendingClear = value; }
    // A layer of the maker given at construction, which draws itself in software; empty without one.
    std::shared_ptr<ILayer> createLayer() override;
    std::shared_ptr<ISurface> createSurface() override;
    // User shaders have no effect in software drawing: nothing is kept and there is no error.
    std::string compileUserShader(const std::string&, const std::string&) override { return std::string(); }

    // Copies the source rectangle of the back buffer to the target rectangle's position in the window, both
    // cut to the buffer, the window and the target rectangle. True when nothing of them meets.
    virtual bool presentRect(const TRect<int>& targetRect, const TRect<int>& sourceRect);
    // Copies the whole back buffer to the window's top-left corner (the part that fits) and shows it; after
    // a window pass, the window frame instead.
    virtual void presentAll();
    // From now on the back buffer is shown placed as placement says in a frame of the window's client size;
    // unplaced, it is copied as it stands.
    void setPresentPlacement(const SPresentPlacement& placement);
    // With a placement: the finished back buffer is scaled (nearest pixel) into its place in the window
    // frame, black around it, and the frame becomes the target, so that what is drawn until the present is
    // drawn at window pixels over the scaled picture. False, with nothing done, without a placement.
    bool beginWindowPass();
    // The frame of the last window pass (empty before any).
    const std::shared_ptr<CSurface>& getWindowFrame() const { return windowFrame; }

private:
    TLayerMaker makeLayer;
    INativeWindow* window = nullptr;
    std::shared_ptr<ISurface> renderTarget; // empty: the back buffer, so the renderer never holds itself
    int pendingClear = 0;
    SPresentPlacement placement;           // where the whole buffer shows in a larger client area
    std::shared_ptr<CSurface> windowFrame; // the client area, for a placed buffer and what is drawn over it
    bool windowPass = false;               // the window frame is the target until the present
    bool clearPending = false;             // the back buffer's clear, not yet done
    // The put-off copy: its source and the source's pixel at the buffer's (0, 0), and the blends over it in
    // the order they were drawn. Sources that are plain CSurfaces are read through readRow, which leaves
    // their opaque runs standing.
    std::shared_ptr<ISurface> deferred;
    CSurface* deferredPlain = nullptr;
    int deferredLeft = 0, deferredTop = 0;
    struct SDeferredBlend {
        std::shared_ptr<ISurface> source;
        CSurface* plain;
        SBlitRect rect;
        uint32_t opacity;
    };
    std::vector<SDeferredBlend> deferredBlends;
    uint64_t frameNumber = 0; // numbers the asks for opaque runs, one number for each put-off copy made

    // Makes the put-off copy and the blends over it, and drops them. With a size, the window is given
    // that much of each band of rows as soon as it is made.
    void finishDeferredCopy(int copyWidth = 0, int copyHeight = 0);
    // Forgets the put-off copy and its blends unmade, for what replaces every byte of the buffer anyway.
    void dropDeferredCopy();
    // How much of the buffer the window takes: its client size.
    void getPresentSize(int& presentWidth, int& presentHeight) const;
};

std::shared_ptr<CSoftwareRenderer> makeSoftwareRenderer(TLayerMaker makeLayer = {});

} // namespace tolvane
