// Software pixel blending: the routines that compose one 32-bit surface onto another on the CPU for the
// software drawing of layers, plus the plain, tiled and bilinear copies of the screen capture, the
// transitions and the screenshots.
#pragma once

#include "graphics/blit_rect.h"

#include <cstdint>

namespace tolvane {

class ISurface;

// Layer modes, as layers number them.
enum ELayerBlendMode : int {
    kBlendNormal = 0,
    kBlendAdd = 1,
    kBlendMultiply = 2,
    kBlendColorKey = 3,
    kBlendScreen = 4,
};

// Every routine locks the target, then the source, and composes the rectangle's pixels. Opaque in a name
// stands for a surface of format 1 and Alpha for one of format 2 (the source's before To, the target's after
// it); a source read "with alpha" has its fourth byte taken as straight alpha. Rectangles that reach outside
// either surface are clipped to both; surfaces that are not 32-bit are left alone. Colour arithmetic divides
// by 255 with rounding: a source pixel at full alpha and opacity gives its own colour, and one at alpha or
// opacity 0 leaves the target pixel as it was. Opacity runs from 0 to 255.

// The widest vector instructions the blend rows use: 0 none, 1 SSE2, 2 SSSE3, 3 AVX2, 4 AVX2 with AVX-512's
// lane permutes on 256-bit registers (the layer resampling uses them). By default (and after a
// negative value) whatever the processor has; a level above that is lowered to it. For tests and
// benchmarks that compare the paths.
void setBlendVectorLevel(int level);
int getBlendVectorLevel();

// Copies all four bytes of each pixel.
void copyPixelRect(ISurface& target, ISurface& source, const SBlitRect& rect);

// Targets without alpha: the target's fourth byte is never written.
void blendNormalAlphaToOpaque(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendNormalAlphaToOpaqueWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity);
void blendScreenAlphaToOpaque(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendScreenAlphaToOpaqueWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity);

// Targets with straight alpha: source over target with the mode's colour where both are present.
void blendNormalOpaqueToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendNormalOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity);
void blendNormalAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendNormalAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                        int opacity);
void blendAddOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect, int opacity);
void blendAddAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendAddAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect, int opacity);
void blendScreenOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity);
void blendScreenAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendScreenAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                        int opacity);
void blendMultiplyOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                           int opacity);
void blendMultiplyAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect);
void blendMultiplyAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                          int opacity);
// Source pixels whose low 24 bits equal colorKey (0xRRGGBB) are skipped, whatever their fourth byte.
void blendColorKeyToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                     uint32_t colorKey, int opacity);

// Every combination of target format (1 or 2), layer mode, source with or without alpha and opacity, in one
// call: the routines above where one exists, the same arithmetic otherwise. Onto a target without alpha,
// add puts opacity x source on top of the target (saturating) while the other modes mix the target with
// their result by the source's weight; colour-key mode reads no source alpha.
void blendPixelRect(ISurface& target, ISurface& source, const SBlitRect& rect, int layerMode,
                    bool sourceHasAlpha, int opacity, uint32_t colorKey);

// Fills the whole target with the source repeated from the top-left corner, row bytes as they are. Both
// surfaces must have the same bytes per pixel, except a gray source into a 32-bit target, whose levels
// become opaque gray pixels; any other pair, or an empty source, leaves the target alone.
void tileCopy(ISurface& target, ISurface& source);

// Bilinear copy of the source rectangle (sourceLeft, sourceTop, sourceWidth, sourceHeight) onto the
// targetWidth x targetHeight rectangle at (targetLeft, targetTop), all bytes of a pixel (alpha included)
// interpolated alike. Reductions below one half go through halved temporary surfaces. Samples outside the
// source repeat its edge; target pixels outside the target are skipped. Both surfaces must have the same
// bytes per pixel.
void stretchBilinear(int targetWidth, int targetHeight, float sourceLeft, float sourceTop, float sourceWidth,
                     float sourceHeight, float targetLeft, float targetTop, ISurface& source,
                     ISurface& target);

} // namespace tolvane
