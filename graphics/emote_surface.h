// CEmoteSurface: a GPU render target into which an E-mote player renders its character each frame. It
// loads the player from the character's data files, sizes itself from the character's bounds, and moves
// the animation on by elapsed time when asked to. Every driver result is checked: a missing or failing
// driver leaves the surface without a player, and getFailure says why.
#pragma once

#include "graphics/emote_driver.h"
#include "graphics/gpu_surface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;

class CEmoteSurface : public CGpuSurface {
public:
    // The renderer's E-mote device is made here when it has none yet.
    explicit CEmoteSurface(std::shared_ptr<CGpuRenderer> renderer,
                           const SEmoteDriver& driver = builtinEmoteDriver());
    ~CEmoteSurface() override;

    // A new surface on the same renderer and driver; with copyState, of the same size with a clone of the
    // player, its auto-advance flag and last tick.
    virtual std::shared_ptr<CEmoteSurface> duplicate(bool copyState);
    // Reads every file whole and makes the player from them. True on failure (then no player).
    virtual bool load(const std::vector<std::shared_ptr<CFile>>& files, int width, int height,
                      bool autoAdvance);
    // Advances the animation (with auto-advance) and renders the player into the surface.
    virtual void update();
    CEmoteSurface* getEmoteSurface() override { return this; }
    // Owned by the surface; null without one.
    virtual IEmotePlayer* getPlayer() { return player; }
    // The GPU renderer the surface draws with (its layer is made over it).
    const std::shared_ptr<CGpuRenderer>& getEmoteRenderer() const { return emoteRenderer; }

    void releaseGpuObjects() override;
    void onDeviceEvent(bool restored) override;

    // Why the last load, or the device, failed; empty when nothing failed.
    const std::string& getFailure() const { return failure; }
    bool getAutoAdvance() const { return autoAdvance; }

private:
    void releasePlayer();
    void createDepthStencil();
    // Deleted on the drawing thread only; elsewhere the renderbuffer is forgotten and goes with its context.
    void deleteDepthStencil();
    IEmoteDevice* device();

    std::shared_ptr<CGpuRenderer> emoteRenderer;
    const SEmoteDriver* driver;
    IEmotePlayer* player = nullptr;
    bool autoAdvance = false;
    uint32_t lastTick = 0;
    unsigned depthStencil = 0; // a renderbuffer attached to the surface's framebuffer
    std::string failure;
};

// Holds a renderer's E-mote device: made once by the first surface, released with the renderer's device
// objects.
IEmoteDevice* findEmoteDevice(CGpuRenderer& renderer, const SEmoteDriver& driver, std::string& failure);

} // namespace tolvane
