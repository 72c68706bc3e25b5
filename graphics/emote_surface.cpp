/*
 * Ties a GPU surface to the renderer's E-mote device. All surfaces on a renderer share one device,
 * found or made on first use and kept on the renderer. Each surface owns its own player and
 * depth-stencil renderbuffer. load reads the character files into memory, has the driver build a
 * player from them, and sizes the surface from the character's bounds profile. update then
 * advances the player by wall-clock time and renders it into the surface's framebuffer. It does
 * nothing until load has left a player, and it makes the renderbuffer itself, on the drawing
 * thread.
 */
#include "graphics/emote_surface.h"

#include "core/file.h"
#include "graphics/gpu_renderer.h"
#include "platform/clock.h"

#include <epoxy/gl.h>

#include <cmath>
#include <limits>

namespace tolvane {
namespace {

// Character data are a few megabytes; a file claiming more is not one, and reading it whole would only
// exhaust memory.
const int64_t kMaxEmoteFileBytes = 256 << 20;
// A pause longer than this (a dragged window, a breakpoint) moves the character on by this much only.
const uint32_t kMaxAdvanceMs = 1000;
// Animation units per millisecond: 60 frames a second.
const float kFramesPerMs = 0.06f;
// Bounds beyond this are damage; the surface would not fit in any texture.
const float kMaxBoundsExtent = 16384.0f;

} // namespace

// Returns the renderer's existing device first, so only the first surface ever calls the driver.
// On failure nothing is stored and failure gets a reason, so a later call tries again.
IEmoteDevice* findEmoteDevice(CGpuRenderer& renderer, const SEmoteDriver& driver, std::string& failure) {
    if (IEmoteDevice* device = renderer.getEmoteDevice()) return device;
    if (!driver.create) {
        failure = "the E-mote driver is missing";
        return nullptr;
    }
    IEmoteDevice::InitParam param;
    param.device = &renderer;
    IEmoteDevice* device = driver.create(param);
    if (!device) {
        failure = "the E-mote driver made no device";
        return nullptr;
    }
    // The option is set before the device is stored on the renderer, so no other surface sees it
    // unconfigured.
    device->setDeviceOption(true);
    renderer.setEmoteDevice(device);
    return device;
}

CEmoteSurface::CEmoteSurface(std::shared_ptr<CGpuRenderer> renderer, const SEmoteDriver& theDriver)
    : CGpuSurface(renderer), emoteRenderer(std::move(renderer)), driver(&theDriver) {
    // Called for its side effect only: the device is found or made now, and failure already holds
    // a reason if that went wrong, before any load.
    device();
}

CEmoteSurface::~CEmoteSurface() {
    releasePlayer();
    // The base destructor frees its own objects only; the depth buffer is ours.
    deleteDepthStencil();
}

// The id is zeroed in every case, so the next update makes a fresh renderbuffer.
void CEmoteSurface::deleteDepthStencil() {
    if (depthStencil && emoteRenderer && emoteRenderer->hasContext() && emoteRenderer->onDrawingThread())
        glDeleteRenderbuffers(1, &depthStencil);
    depthStencil = 0;
}

IEmoteDevice* CEmoteSurface::device() {
    if (!emoteRenderer) {
        failure = "no GPU renderer";
        return nullptr;
    }
    return findEmoteDevice(*emoteRenderer, *driver, failure);
}

// Drops this surface's reference and forgets the pointer, so a second call does nothing.
void CEmoteSurface::releasePlayer() {
    if (player) player->release();
    player = nullptr;
}

// create returns true on failure, as load treats it. If it fails, or there is no state to copy,
// the copy comes back without a player. lastTick is copied so that the copy's next update advances
// by the time since the original's last tick, rather than treating it as a first call.
std::shared_ptr<CEmoteSurface> CEmoteSurface::duplicate(bool copyState) {
    auto copy = std::make_shared<CEmoteSurface>(emoteRenderer, *driver);
    if (!copyState || !player) return copy;
    if (copy->create(width, height, format, flags)) return copy;
    copy->createDepthStencil();
    copy->player = player->clone();
    copy->autoAdvance = autoAdvance;
    copy->lastTick = lastTick;
    return copy;
}

bool CEmoteSurface::load(const std::vector<std::shared_ptr<CFile>>& files, int wantedWidth, int wantedHeight,
                         bool advance) {
    // The old player goes first, so a failed load leaves the surface with none; the return is true
    // on failure.
    releasePlayer();
    failure.clear();
    IEmoteDevice* emoteDevice = device();
    if (!emoteDevice) return true;
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& file : files) {
        // A null file gets size -1 and fails like an unreadable one.
        const int64_t size = file ? file->getSize() : -1;
        if (size < 0 || size > kMaxEmoteFileBytes) {
            failure = "the size of " + (file ? file->getPath() : std::string("a file")) + " cannot be read";
            return true;
        }
        // The buffer is the file's exact size. An empty file gives an empty block and is not read.
        blocks.emplace_back(static_cast<size_t>(size));
        if (size > 0 && file->read(blocks.back().data(), blocks.back().size()) != blocks.back().size()) {
            failure = file->getPath() + " cannot be read whole";
            return true;
        }
    }
    std::vector<const void*> data;
    std::vector<uint32_t> sizes;
    for (const auto& block : blocks) {
        data.push_back(block.data());
        // The cast cannot overflow, since every size was checked against the 256 MiB cap.
        sizes.push_back(static_cast<uint32_t>(block.size()));
    }
    IEmotePlayer* made = nullptr;
    // The pointers in data point into blocks, which stay alive until createPlayer has returned.
    emoteDevice->createPlayer(static_cast<int>(blocks.size()), data.data(), sizes.data(), &made);
    if (!made) {
        failure = "the E-mote driver made no player from the files";
        return true;
    }
    player = made;

    // A width or height of zero or less means "fit the character". For example, boundsLeft -200
    // and boundsRight 199 give 199 - (-200) + 1 = 400 pixels. Edges missing from the profiles stay
    // 0. An empty or oversized box falls back to the renderer's size.
    int surfaceWidth = wantedWidth, surfaceHeight = wantedHeight;
    if (surfaceWidth <= 0 || surfaceHeight <= 0) {
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        const int count = player->countCharaProfiles();
        for (int index = 0; index < count; ++index) {
            const std::string label = player->getCharaProfileLabelAt(index);
            float* edge = label == "boundsLeft"     ? &left
                          : label == "boundsTop"    ? &top
                          : label == "boundsRight"  ? &right
                          : label == "boundsBottom" ? &bottom
                                                    : nullptr;
            if (edge) *edge = player->getCharaProfile(label);
        }
        // Edges are inclusive.
        const float boundsWidth = right - left + 1.0f, boundsHeight = bottom - top + 1.0f;
        if (right - left > 0.0f && bottom - top > 0.0f && boundsWidth <= kMaxBoundsExtent &&
            boundsHeight <= kMaxBoundsExtent) {
            surfaceWidth = static_cast<int>(std::ceil(boundsWidth));
            surfaceHeight = static_cast<int>(std::ceil(boundsHeight));
        } else {
            surfaceWidth = emoteRenderer->getWidth();
            surfaceHeight = emoteRenderer->getHeight();
        }
    }
    // Here too create returns true on failure; the player made above is dropped with it.
    if (surfaceWidth <= 0 || surfaceHeight <= 0 ||
        create(surfaceWidth, surfaceHeight, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget)) {
        failure = "the surface of " + std::to_string(surfaceWidth) + " x " + std::to_string(surfaceHeight) +
                  " cannot be made";
        releasePlayer();
        return true;
    }
    // Only forgets an old renderbuffer; the new one is made in update.
    createDepthStencil();
    autoAdvance = advance;
    // Zero marks "not yet advanced", so the first update moves the animation by no frames.
    lastTick = 0;
    // A player may start hidden (CEmotePlayer does), and a loaded character is meant to be seen.
    player->show();
    return false;
}

void CEmoteSurface::createDepthStencil() {
    // Made on the drawing thread at the next update, like the surface's own texture.
    if (depthStencil && emoteRenderer->hasContext()) glDeleteRenderbuffers(1, &depthStencil);
    depthStencil = 0;
}

void CEmoteSurface::releaseGpuObjects() {
    deleteDepthStencil();
    CGpuSurface::releaseGpuObjects();
}

void CEmoteSurface::onDeviceEvent(bool restored) {
    // The old context took the renderbuffer with it.
    if (!restored) depthStencil = 0;
    CGpuSurface::onDeviceEvent(restored);
}

void CEmoteSurface::update() {
    if (!player) return;
    if (autoAdvance) {
        const uint32_t now = tickMs();
        // Unsigned subtraction carries across the tick counter's wraparound: lastTick 4294967290
        // and now 10 give 16 ms.
        uint32_t elapsed = now - lastTick;
        // At most 1000 ms, i.e. 60 frames. A normal 16 ms gap gives 16 × 0.06 = 0.96 frames.
        if (elapsed > kMaxAdvanceMs) elapsed = kMaxAdvanceMs;
        player->progress(lastTick == 0 ? 0.0f : static_cast<float>(elapsed) * kFramesPerMs);
        lastTick = now;
    }
    IEmoteDevice* emoteDevice = device();
    const unsigned target = getRenderTargetView();
    // Time has already been advanced, so the animation keeps moving even while there is no device,
    // target or context to draw with.
    if (!emoteDevice || !target || !emoteRenderer->hasContext()) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    // The renderbuffer takes the texture's storage size and is attached to the framebuffer just
    // bound.
    if (!depthStencil) {
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, storageWidth, storageHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    }
    emoteDevice->setRenderTargets(target, depthStencil);
    // The state the driver renders with: no culling, scissor over the whole target, depth and stencil
    // tests that always pass, blending off.
    glDisable(GL_CULL_FACE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, storageWidth, storageHeight);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilMask(0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_BLEND);
    glViewport(0, 0, storageWidth, storageHeight);
    // The driver is told the same area as the viewport and scissor, at scale 1.
    emoteDevice->setRenderArea(0, 0, storageWidth, storageHeight, 1);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    // Each frame starts from transparent black with depth 1 and stencil 0, so nothing is left over
    // from the last pose.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    player->render();
    // The tests this function changed are put back before the renderer restores its own default
    // state.
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LESS);
    emoteRenderer->applyDefaultState();
}

} // namespace tolvane
