// CGpuSurface: a surface whose CPU pixels are mirrored by an OpenGL texture. Images written on the CPU are
// uploaded when first sampled; render targets live on the GPU in a framebuffer object laid out top row
// first, and are read back only when the CPU asks for their pixels.
#pragma once

#include "graphics/surface.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class CGpuRenderer;

class CGpuSurface : public CSurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuRenderer> renderer);
    // A surface the renderer itself owns (its back buffer): it does not keep the renderer alive.
    explicit CGpuSurface(CGpuRenderer* owner);
    ~CGpuSurface() override;

    // Safe on the loader thread: GPU objects are made on the drawing thread when the surface is first used.
    // A render target must have format 1 or 2.
    bool create(int width, int height, ESurfaceFormat format, ESurfaceFlags flags) override;
    // A render target is read back into the CPU pixels (and what the CPU then writes is uploaded by unlock);
    // any other surface uploads its CPU pixels before it is next sampled.
    void lock() override;
    void unlock() override;
    // Written on the CPU without lock: an image uploads before it is next sampled, a render target's texture
    // takes the pixels at once, since the GPU may draw into it next.
    void fill(uint32_t value) override;
    void clear() override;

    // Lets the next draw read the target's present content while drawing into it. Render targets only; true
    // on failure.
    virtual bool snapshot();
    virtual void useOwnView();
    // Drops every GPU object; they are made again when next needed.
    virtual void releaseGpuObjects();
    // The texture to sample (the snapshot while one is in use), made and uploaded as needed; 0 when the
    // surface has no pixels.
    virtual unsigned getShaderResourceView();
    // The texture itself, made as needed; 0 without one.
    virtual unsigned getTexture();
    // The framebuffer object drawing into the texture; 0 for a surface that is not a render target.
    virtual unsigned getRenderTargetView();
    virtual void upload();
    virtual void onDeviceEvent(bool restored);

    bool isRenderTarget() const { return (flags & kSurfaceFlagRenderTarget) != 0; }
    // Reads the render target's pixels into buffer (storage width x 4 bytes a row, top row first).
    bool readBack(uint8_t* buffer);

private:
    bool ensureTexture();
    void sendCpuWrite();

    std::shared_ptr<CGpuRenderer> rendererHold; // empty for the renderer's own surfaces
    CGpuRenderer* renderer = nullptr;
    unsigned texture = 0;
    unsigned framebuffer = 0;
    unsigned copyTexture = 0;
    bool uploaded = false;
    bool sampleCopy = false;
    bool textureWanted = false; // create asked for a texture that is not made yet
    bool lockedTarget = false;  // a render target was read back by lock: unlock sends the CPU pixels up
};

} // namespace tolvane
