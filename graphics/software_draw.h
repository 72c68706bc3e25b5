// The composite step of software drawing: puts a screen-aligned surface onto the renderer's current target
// with the layer's mode, opacity and colour key, honouring the renderer's pending clear.
#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

class IGraphicsRenderer;
class ISurface;

// Draws source with its top-left corner at (left, top) of the current render target. When the renderer's
// pending clear is 1 the target is cleared first (unless an opaque normal source at full opacity covers it
// all and replaces it) and the pending clear goes back to 0. sourceHasAlpha reads the source's fourth
// byte as alpha (a format-2 surface, or a masked one); opacity runs from 0 to 255. True when nothing was
// drawn: no target, a gray or empty source, or no overlap. When held is the source, the software renderer
// may put off a plain copy of it over its whole back buffer and the normal blends that follow it
// (CSoftwareRenderer::deferCopy); the source must then stay as it is until the frame is presented.
bool drawSurfaceSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int layerMode,
                         bool sourceHasAlpha, int opacity, uint32_t colorKey,
                         const std::shared_ptr<ISurface>& held = nullptr);

// The same for source rows firstRow..firstRow + rowCount - 1 alone, for a renderer whose pending clear is
// not 1: bands of a surface drawn as they are made give the pixels that drawing it whole gives. held as
// for drawSurfaceSoftware.
bool drawSurfaceRowsSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int firstRow,
                             int rowCount, int layerMode, bool sourceHasAlpha, int opacity, uint32_t colorKey,
                             const std::shared_ptr<ISurface>& held = nullptr);

} // namespace tolvane
