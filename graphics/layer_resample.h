// The per-frame pixel work of a software layer: the rule-transition mask made from a rule image and a step,
// and the resampling of a surface through an affine map (with an optional mask) into a screen-aligned
// surface.
#pragma once

#include <cstdint>
#include <functional>

namespace tolvane {

class ISurface;

// The transition value of each rule-image byte: 255 up to step - vague, 0 from step + vague, a linear ramp
// over the 2 * vague values between. count values are read one byte apart from in and written outStride
// bytes apart from out (4 with an offset of 3 writes the fourth byte of 32-bit pixels).
void transitionMaskRow(const uint8_t* in, uint8_t* out, int count, int outStride, int vague, int step);

// Where each output pixel samples the source: output pixel (x, y) reads source position
// (u0 + uPerColumn * x + uPerRow * y, v0 + vPerColumn * x + vPerRow * y), all in 16.16 fixed point. Only
// source pixels minU..maxU and minV..maxV (inclusive) are read; output pixels mapped elsewhere are zero.
struct SAffineSampling {
    int64_t u0 = 0, v0 = 0;
    int64_t uPerColumn = 0, vPerColumn = 0;
    int64_t uPerRow = 0, vPerRow = 0;
    int minU = 0, maxU = -1, minV = 0, maxV = -1;
    bool smooth = true; // bilinear weights; nearest pixel otherwise and within a pixel of the edges
    // At 0 or above, the mask is a rule image: each of its bytes counts as its transitionMaskRow value for
    // this vague and step.
    int ruleVague = -1, ruleStep = 0;
};

// Fills the whole output (locked by the caller, the source's bytes per pixel, or format 2 under a mask) from
// the source. With a mask (one byte per pixel, or 32-bit with its value in the fourth byte, covering the
// readable source pixels) the output's fourth byte is the source alpha (255 for a source without alpha)
// times the mask value, both sampled alike. Without a mask, a 32-bit source without alpha sampled into an
// output of format 2 gives every sampled pixel the fourth byte 255, so that the zero pixels around it are
// the only transparent ones. rowsReady, when set, is told of each band of output rows as soon as it is
// written, while it is still in cache.
void resampleAffine(const SAffineSampling& sampling, ISurface& source, ISurface* mask, ISurface& output,
                    const std::function<void(int firstRow, int rowCount)>& rowsReady = {});

// Whether every pixel of a width x height output samples inside the readable pixels. Those that do form a
// convex set (the sampled position is affine in the column and row), so the four corners tell.
bool samplesAllInside(const SAffineSampling& sampling, int width, int height);

// A rule-masked layer that is only moved, blended in normal mode straight onto a target without alpha:
// what resampleAffine would put in a masked output (sampling one source pixel per column and row, every
// sample readable) blended at its place (targetLeft, targetTop) by blendNormalAlphaToOpaqueWithOpacity, in
// one pass with no output surface. True when the sampling, the surfaces or the place are not of that kind
// and nothing was drawn.
bool blendRuleMaskedToOpaque(const SAffineSampling& sampling, ISurface& source, ISurface& rule,
                             ISurface& target, int targetLeft, int targetTop, int width, int height,
                             int opacity);

} // namespace tolvane
