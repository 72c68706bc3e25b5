/*
 * Mirrors a CSurface's CPU pixels in an OpenGL texture that ensureTexture makes lazily, and only
 * on the renderer's drawing thread while a context exists. Flags track which side is current.
 * uploaded false makes getShaderResourceView upload the CPU pixels before sampling. textureWanted
 * marks a texture still to be made. lockedTarget makes unlock send back pixels that lock read.
 * sampleCopy makes views return the snapshot. Render targets also get a framebuffer; snapshot
 * copies it into copyTexture until useOwnView. The surface registers with the renderer under its
 * own address: on device loss it drops its GPU objects, and on restore it clears a target's CPU
 * pixels.
 */
#include "graphics/gpu_surface.h"

#include "graphics/gpu_renderer.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tolvane {

// The delegated constructor registers with the raw pointer; the body then moves owner into
// rendererHold, so the renderer outlives this surface.
CGpuSurface::CGpuSurface(std::shared_ptr<CGpuRenderer> owner) : CGpuSurface(owner.get()) {
    rendererHold = std::move(owner);
}

CGpuSurface::CGpuSurface(CGpuRenderer* owner) : renderer(owner) {
    // The key is this surface's address and the callback captures this, so the destructor must
    // unregister before the object goes away.
    if (renderer)
        renderer->registerDeviceListener(reinterpret_cast<uintptr_t>(this),
                                         [this](bool restored) { onDeviceEvent(restored); });
}

CGpuSurface::~CGpuSurface() {
    if (!renderer) return;
    // Unregistering first means no device event can reach a surface that is being destroyed.
    renderer->unregisterDeviceListener(reinterpret_cast<uintptr_t>(this));
    releaseGpuObjects();
}

bool CGpuSurface::create(int newWidth, int newHeight, ESurfaceFormat newFormat, ESurfaceFlags newFlags) {
    // Same size, format and flags with a texture made or pending: nothing is remade, the contents
    // stay, and the call reports success.
    if ((texture || textureWanted) && newWidth == width && newHeight == height && newFormat == format &&
        newFlags == flags)
        return false;
    // Refused before anything is released, so the existing surface survives a failed call.
    if ((newFlags & kSurfaceFlagRenderTarget) && newFormat != kSurfaceFormatOpaque &&
        newFormat != kSurfaceFormatAlpha)
        return true;
    // textureWanted is cleared first, so a failing CSurface::create leaves nothing for
    // ensureTexture to make.
    releaseGpuObjects();
    textureWanted = false;
    if (CSurface::create(newWidth, newHeight, newFormat, newFlags)) return true;
    // The texture itself waits for ensureTexture on the drawing thread; uploaded false makes an
    // image upload before it is first sampled.
    textureWanted = true;
    uploaded = false;
    if (isRenderTarget()) {
        // The GPU content starts cleared; the CPU copy says the same until the target is read back.
        CSurface::clear();
        uploaded = true;
    }
    return false;
}

namespace {

// A new texture, bound, sampled bilinearly without mipmaps and clamped at its edges, as every surface is
// drawn.
GLuint makeBoundTexture() {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return id;
}

} // namespace

// Returns false, making nothing, when called off the drawing thread, without a context, without
// pixels, or after an earlier failure cleared textureWanted. Storage is sized storageWidth x
// storageHeight, not width x height.
bool CGpuSurface::ensureTexture() {
    if (texture) return true;
    if (!textureWanted || !renderer || !renderer->hasContext() || !renderer->onDrawingThread()) return false;
    if (width <= 0 || height <= 0 || !pixels) return false;
    const bool gray = format == kSurfaceFormatGray;
    // Errors left by earlier calls would be taken for this texture's.
    while (glGetError() != GL_NO_ERROR) {
    }
    texture = makeBoundTexture();
    GLenum error = GL_NO_ERROR;
    if (storageWidth > renderer->getMaxTextureSize() || storageHeight > renderer->getMaxTextureSize()) {
        // What the driver answers for a size beyond its limit; some drivers also leave the texture without
        // storage silently, which samples as opaque black.
        error = GL_INVALID_VALUE;
    } else {
        if (gray) {
            // One channel samples as gray with full alpha, never as red.
            const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, storageWidth, storageHeight, 0, GL_RED, GL_UNSIGNED_BYTE,
                         nullptr);
        } else {
            if (format == kSurfaceFormatOpaque) {
                // The fourth byte of an opaque surface has no meaning: it samples as fully opaque.
                const GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
                glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            }
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, storageWidth, storageHeight, 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, nullptr);
        }
        error = glGetError();
    }
    if (error != GL_NO_ERROR) {
        // Without storage the texture would sample as opaque black over everything beneath: the surface
        // draws nothing instead, and says so once, not at every frame.
        glDeleteTextures(1, &texture);
        texture = 0;
        // With textureWanted cleared, later calls stop at the early return instead of retrying and
        // reporting again.
        textureWanted = false;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(error));
        renderer->reportError(
            "Error", std::string("glTexImage2D(GL_TEXTURE_2D,0,") + (gray ? "GL_R8," : "GL_RGBA8,") +
                         std::to_string(storageWidth) + "," + std::to_string(storageHeight) + ",0," +
                         (gray ? "GL_RED" : "GL_BGRA") + ",GL_UNSIGNED_BYTE,NULL) failed. (" + code + ")");
        return false;
    }
    // An incomplete framebuffer is reported and dropped while the texture is kept; readBack and
    // snapshot then return at their framebuffer checks.
    if (isRenderTarget()) {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            renderer->reportError("Error", "glCheckFramebufferStatus(GL_FRAMEBUFFER) failed.");
            glDeleteFramebuffers(1, &framebuffer);
            framebuffer = 0;
        } else {
            const GLfloat zero[4] = {0, 0, 0, 0};
            // Matches the CPU clear done by create, which is why a fresh target counts as
            // uploaded.
            glClearBufferfv(GL_COLOR, 0, zero);
        }
        // Keep the renderer's own target bound.
        renderer->setRenderTarget(renderer->getRenderTarget());
        uploaded = true;
    } else {
        // An image texture has storage but no content yet; the next getShaderResourceView fills
        // it.
        uploaded = false;
    }
    return true;
}

void CGpuSurface::lock() {
    if (isRenderTarget()) {
        // lockedTarget is set only when the read-back succeeded, so unlock uploads only pixels
        // that came from the GPU.
        if (readBack(pixels.get())) lockedTarget = true;
        return;
    }
    uploaded = false;
}

void CGpuSurface::unlock() {
    CSurface::unlock();
    if (lockedTarget) {
        lockedTarget = false;
        // What the CPU wrote after lock must reach the texture the GPU draws from.
        upload();
    }
}

void CGpuSurface::fill(uint32_t value) {
    CSurface::fill(value);
    sendCpuWrite();
}

void CGpuSurface::clear() {
    CSurface::clear();
    sendCpuWrite();
}

// For a target, uploaded stays true from ensureTexture, so the pixels must go up here; for an
// image, marking it stale defers the copy to its next sampling.
void CGpuSurface::sendCpuWrite() {
    if (isRenderTarget())
        upload();
    else
        uploaded = false;
}

// GL_PACK_ALIGNMENT 1 packs rows tightly, so buffer must hold storageWidth x storageHeight x 4
// bytes. Afterwards the read binding is reset and the renderer's target is bound again.
bool CGpuSurface::readBack(uint8_t* buffer) {
    if (!buffer || !isRenderTarget() || !ensureTexture() || !framebuffer) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, storageWidth, storageHeight, GL_BGRA, GL_UNSIGNED_BYTE, buffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    renderer->setRenderTarget(renderer->getRenderTarget());
    return true;
}

// Alignment 1 and row length 0 read the pixels as tight rows of storageWidth: one byte a pixel for
// gray, four in BGRA order otherwise. The whole storage is overwritten.
void CGpuSurface::upload() {
    if (!pixels || !ensureTexture()) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (format == kSurfaceFormatGray)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, storageWidth, storageHeight, GL_RED, GL_UNSIGNED_BYTE,
                        pixels.get());
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, storageWidth, storageHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                        pixels.get());
    uploaded = true;
}

// Unlike getShaderResourceView, this never uploads, so an image's texture may still be empty.
unsigned CGpuSurface::getTexture() {
    return ensureTexture() ? texture : 0;
}

unsigned CGpuSurface::getShaderResourceView() {
    if (!ensureTexture()) return 0;
    if (!uploaded) upload();
    // The copy is returned only while both the snapshot flag and the copy texture are set.
    return sampleCopy && copyTexture ? copyTexture : texture;
}

unsigned CGpuSurface::getRenderTargetView() {
    if (!isRenderTarget() || !ensureTexture()) return 0;
    return framebuffer;
}

// Returns true for a surface that is not a target or has no framebuffer. copyTexture is made once
// at storage size with the same opaque swizzle as the main texture, and is reused by later
// snapshots.
bool CGpuSurface::snapshot() {
    if (!isRenderTarget() || !ensureTexture() || !framebuffer) return true;
    if (!copyTexture) {
        copyTexture = makeBoundTexture();
        if (format == kSurfaceFormatOpaque) {
            const GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, storageWidth, storageHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindTexture(GL_TEXTURE_2D, copyTexture);
    // Copies the framebuffer's current content into the copy, which views then return until
    // useOwnView.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, storageWidth, storageHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    renderer->setRenderTarget(renderer->getRenderTarget());
    sampleCopy = true;
    return false;
}

void CGpuSurface::useOwnView() {
    sampleCopy = false;
}

// Off the drawing thread, the names go to the renderer's deleteLater; without a renderer they are
// only forgotten. textureWanted is left alone, so ensureTexture makes the objects again, and
// uploaded false sends image pixels up again.
void CGpuSurface::releaseGpuObjects() {
    if (texture || framebuffer || copyTexture) {
        if (renderer && renderer->hasContext() && renderer->onDrawingThread()) {
            if (copyTexture) glDeleteTextures(1, &copyTexture);
            if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
            if (texture) glDeleteTextures(1, &texture);
        } else if (renderer) {
            renderer->deleteLater(texture, framebuffer, copyTexture);
        }
    }
    texture = framebuffer = copyTexture = 0;
    uploaded = false;
    sampleCopy = false;
}

void CGpuSurface::onDeviceEvent(bool restored) {
    if (!restored) {
        releaseGpuObjects();
        return;
    }
    // Both kinds come back on their next use: images from their CPU pixels, render targets cleared.
    if (isRenderTarget() && pixels) CSurface::clear();
}

} // namespace tolvane
