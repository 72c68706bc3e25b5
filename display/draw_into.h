// drawInto: a drawing redirected into a surface for the length of one call, used by the stage's capture and
// transition surfaces and by the intermediate surfaces of layer groups.
#pragma once

#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"

#include <memory>

namespace tolvane {

// Draws into surface, then gives the renderer its target and pending clear back. The first layer drawn
// clears the surface and blends onto it; a surface that nothing drew into is cleared, so it never keeps an
// older picture. Either way the surface counts as changed for the layers that show it.
template <typename F>
void drawInto(IGraphicsRenderer& renderer, const std::shared_ptr<ISurface>& surface, F&& drawing) {
    const std::shared_ptr<ISurface> savedTarget = renderer.getRenderTarget();
    const int savedPendingClear = renderer.getPendingClear();
    renderer.setRenderTarget(surface);
    renderer.setPendingClear(1);
    drawing();
    if (renderer.getPendingClear() != 0)
        surface->clear();
    else
        surface->markContentChanged();
    renderer.setRenderTarget(savedTarget);
    renderer.setPendingClear(savedPendingClear);
}

} // namespace tolvane
