/*
 * Draws one layer's surface through the GPU renderer. onDraw takes any pending clear of the target
 * and chooses what to sample; in colour-key mode that is a keyed copy from drawnSurface. It picks
 * a built-in or user shader, maps the clipped source rectangle into four vertices and submits one
 * draw call. An alpha target is composed by the shader from a snapshot of itself, while other
 * targets use the layer mode as blend mode.
 */
#include "display/gpu_layer.h"

#include "graphics/gpu_renderer.h"
#include "graphics/gpu_surface.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

CGpuLayer::CGpuLayer(std::shared_ptr<CGpuRenderer> owner) : CLayer(owner), gpuRenderer(std::move(owner)) {
    // Colour-key changes, like content, are consumed only by a pass that really drew, since the
    // keyed copy is rebuilt only while drawing.
    drawnMask |= kDirtyColorKey;
    if (gpuRenderer)
        gpuRenderer->registerDeviceListener(reinterpret_cast<uintptr_t>(this),
                                            [this](bool restored) { onDeviceEvent(restored); });
}

CGpuLayer::~CGpuLayer() {
    if (gpuRenderer) gpuRenderer->unregisterDeviceListener(reinterpret_cast<uintptr_t>(this));
}

std::shared_ptr<IDisplayObject> CGpuLayer::clone(bool copyState) {
    auto layer = makeGpuLayer(gpuRenderer);
    if (copyState) layer->copyFrom(*this);
    return layer;
}

// A null mask always clears. Any other mask is rejected, keeping the current one, when there is no
// surface, the surface is neither opaque nor alpha, the mask is neither gray nor alpha, or the
// sizes differ.
void CGpuLayer::setMaskSurface(std::shared_ptr<ISurface> mask) {
    if (!mask) {
        maskSurface.reset();
        dirty |= kDirtyContent;
        return;
    }
    if (!surface) return;
    const ESurfaceFormat format = surface->getFormat();
    if (format != kSurfaceFormatOpaque && format != kSurfaceFormatAlpha) return;
    if (mask->getFormat() != kSurfaceFormatGray && mask->getFormat() != kSurfaceFormatAlpha) return;
    if (mask->getWidth() != surface->getWidth() || mask->getHeight() != surface->getHeight()) return;
    maskSurface = std::move(mask);
    shownMaskVersion = maskSurface->getContentVersion();
    dirty |= kDirtyContent;
}

void CGpuLayer::onDeviceEvent(bool restored) {
    // Only a restored device matters, and only for a render-target surface; setting the content
    // bit makes the next pass draw the layer again.
    if (restored && surface && (surface->getFlags() & kSurfaceFlagRenderTarget)) dirty |= kDirtyContent;
}

int CGpuLayer::builtinShaderIndex(bool targetHasAlpha) const {
    // The index is a base chosen by layer mode and target alpha, plus 8 per mask kind (1 for
    // negative vague, else 2), 4 for negative, 2 for grayscale and 1 for a colour multiply not
    // 0xFFFFFF. Example: add mode on an alpha target with a mask, vague 10 and grayscale gives 96
    // + 16 + 2 = 114.
    int base = targetHasAlpha ? 72 : 0;
    if (layerMode == kLayerModeAdd) base = targetHasAlpha ? 96 : 0;
    if (layerMode == kLayerModeMultiply) base = targetHasAlpha ? 144 : 48;
    if (layerMode == kLayerModeScreen) base = targetHasAlpha ? 120 : 24;
    const int maskKind = maskSurface ? (vague < 0 ? 1 : 2) : 0;
    return base + 8 * maskKind + (negative ? 4 : 0) + (grayscale ? 2 : 0) +
           ((colorMultiply & 0xFFFFFF) != 0xFFFFFF ? 1 : 0);
}

std::shared_ptr<ISurface> CGpuLayer::drawnSurface(uint32_t passDirty) {
    // Outside colour-key mode, or for a surface not 4 bytes per pixel, the cache is dropped and
    // the surface is drawn as is.
    if (layerMode != kLayerModeColorKey || surface->getBytesPerPixel() != 4) {
        keyedCopy.reset();
        keyedSource = nullptr;
        return surface;
    }
    // The keyed copy is reused until the source surface changes or the pass carries a content or
    // colour-key bit.
    if (keyedCopy && keyedSource == surface.get() && !(passDirty & (kDirtyColorKey | kDirtyContent)))
        return keyedCopy;
    const int width = surface->getWidth(), height = surface->getHeight();
    if (!keyedCopy) keyedCopy = gpuRenderer->createSurface();
    // A non-zero result from create makes the layer draw its surface unkeyed.
    if (keyedCopy->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone)) return surface;
    keyedSource = surface.get();
    if (surface->getFlags() & kSurfaceFlagRenderTarget) surface->lock();
    keyedCopy->lock();
    const uint32_t key = uint32_t(colorKey) & 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = surface->getRow(y);
        uint8_t* out = keyedCopy->getRow(y);
        if (!in || !out) break;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, in + size_t(x) * 4, 4);
            // Keeps the colour bits and sets alpha to 0 on an exact key match, else to full.
            // Example with key 0x00FF00: 0x8000FF00 becomes 0x0000FF00, and 0x800000FF becomes
            // 0xFF0000FF.
            pixel = (pixel & 0xFFFFFF) | ((pixel & 0xFFFFFF) == key ? 0u : 0xFF000000u);
            std::memcpy(out + size_t(x) * 4, &pixel, 4);
        }
    }
    keyedCopy->unlock();
    if (surface->getFlags() & kSurfaceFlagRenderTarget) {
        surface->unlock();
        forgetOwnSurfaceRoundTrip();
    }
    return keyedCopy;
}

void CGpuLayer::onDraw(const CMatrix2D& m, float passAlpha, uint32_t passDirty) {
    if (!surface || !gpuRenderer) return;
    const std::shared_ptr<ISurface> target = gpuRenderer->getRenderTarget();
    // A pending clear of 1, as drawInto sets it, is taken by the first layer drawn into the
    // target, which clears once and resets the flag.
    if (target && gpuRenderer->getPendingClear() == 1) {
        gpuRenderer->clear();
        gpuRenderer->setPendingClear(0);
    }
    const std::shared_ptr<ISurface> source = drawnSurface(passDirty);
    auto* gpuSource = dynamic_cast<CGpuSurface*>(source.get());
    if (!gpuSource) return;

    const bool targetHasAlpha = target && target->getFormat() == kSurfaceFormatAlpha;
    std::shared_ptr<SGpuProgram> program =
        shader.empty() ? gpuRenderer->getBuiltinPixelShader(builtinShaderIndex(targetHasAlpha))
                       : gpuRenderer->getUserPixelShader(shader);

    // Source rectangle; the clip's edges are inclusive.
    const int w = source->getWidth(), h = source->getHeight();
    const float sw = float(source->getStorageWidth()), sh = float(source->getStorageHeight());
    float x0 = 0.0f, y0 = 0.0f, cw = float(w), ch = float(h);
    // Example: clipping a 100-pixel-wide source from 10 to 49 gives x0 = 10 and cw = 40, while the
    // same clip on a 40-pixel source gives cw = 30.
    if (clip.getWidth() > 0.0f && clip.getHeight() > 0.0f) {
        if (float(w) <= clip.getLeft() || float(h) <= clip.getTop() || clip.getRight() < 0.0f ||
            clip.getBottom() < 0.0f)
            return;
        x0 = std::max(clip.getLeft(), 0.0f);
        y0 = std::max(clip.getTop(), 0.0f);
        cw = (float(w) > clip.getRight() ? clip.getRight() + 1.0f : float(w)) - x0;
        ch = (float(h) > clip.getBottom() ? clip.getBottom() + 1.0f : float(h)) - y0;
    }
    if (!(sw > 0.0f) || !(sh > 0.0f)) return;

    SGpuDrawCall call;
    call.program = program.get();
    const float tw = float(gpuRenderer->getTargetWidth()), th = float(gpuRenderer->getTargetHeight());
    if (!(tw > 0.0f) || !(th > 0.0f)) return;
    const float corners[4][2] = {{0.0f, 0.0f}, {cw, 0.0f}, {0.0f, ch}, {cw, ch}};
    for (int i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        const float X = m.mapX(x, y), Y = m.mapY(x, y);
        // Six floats per vertex, with corners in top-left, top-right, bottom-left, bottom-right
        // order: clip-space position, target coordinate, then source coordinate divided by the
        // storage size.
        float* v = call.vertices + i * 6;
        // Every target is stored top row first, so the top edge (Y = 0) is clip-space -1.
        v[0] = X / (tw * 0.5f) - 1.0f;
        v[1] = Y / (th * 0.5f) - 1.0f;
        v[2] = X / tw;
        v[3] = Y / th;
        v[4] = (x0 + x) / sw;
        v[5] = (y0 + y) / sh;
    }

    // A surface without a texture (one too large for the GPU) draws nothing: sampling no texture gives
    // opaque black.
    call.textures[1] = gpuSource->getShaderResourceView();
    if (call.textures[1] == 0) return;
    if (maskSurface)
        if (auto* gpuMask = dynamic_cast<CGpuSurface*>(maskSurface.get()))
            call.textures[2] = gpuMask->getShaderResourceView();
    if (!shader.empty()) {
        size_t unit = 3;
        // User textures take units from 3 upwards in map order; a non-GPU entry leaves its unit
        // empty but still uses it.
        for (const auto& entry : shaderTextures) {
            if (unit >= call.textures.size()) break;
            if (auto* gpuTexture = dynamic_cast<CGpuSurface*>(entry.second.get()))
                call.textures[unit] = gpuTexture->getShaderResourceView();
            ++unit;
        }
    }

    // Opacities above 1 draw as fully opaque, as in software drawing.
    call.constants[0] = std::clamp(passAlpha, 0.0f, 1.0f);
    call.constants[1] = float((colorMultiply >> 16) & 255) / 255.0f;
    call.constants[2] = float((colorMultiply >> 8) & 255) / 255.0f;
    call.constants[3] = float(colorMultiply & 255) / 255.0f;
    call.constants[4] = float(vague) / 255.0f;
    call.constants[5] = float(step) / 255.0f;

    if (!shader.empty() && !shaderConstants.empty()) {
        size_t floats = 0;
        for (const auto& entry : shaderConstants) floats += entry.second.size();
        // Values are packed in map order and padded to whole four-float vectors, so 5 floats
        // become 8, or 2 vectors; the member buffer keeps the pointer valid through drawLayer.
        floats = (floats + 3) / 4 * 4;
        userConstantStaging.assign(floats, 0.0f);
        size_t at = 0;
        for (const auto& entry : shaderConstants)
            for (float value : entry.second) userConstantStaging[at++] = value;
        call.userConstants = userConstantStaging.data();
        call.userConstantVectors = int(floats / 4);
    }

    auto* gpuTarget = dynamic_cast<CGpuSurface*>(target.get());
    if (targetHasAlpha && gpuTarget) {
        // The shader composes over the target's previous content itself, read from a snapshot.
        if (gpuTarget->snapshot()) return;
        call.textures[0] = gpuTarget->getShaderResourceView();
        call.blendMode = -1;
        gpuRenderer->drawLayer(call);
        gpuTarget->useOwnView();
        return;
    }
    call.blendMode = layerMode;
    gpuRenderer->drawLayer(call);
}

std::shared_ptr<CGpuLayer> makeGpuLayer(std::shared_ptr<CGpuRenderer> renderer) {
    return std::make_shared<CGpuLayer>(std::move(renderer));
}

std::shared_ptr<CGpuRenderer> makeGpuRendererWithLayers(TGlContextFactory contextFactory) {
    return makeGpuRenderer(std::move(contextFactory), makeGpuLayer);
}

} // namespace tolvane
