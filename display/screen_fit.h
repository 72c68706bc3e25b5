// SScreenFit: how a picture of one size sits in an area of another, the one layout the stage uses both for
// the game screen in the GPU renderer's back buffer and for the software renderer's picture in the window.
#pragma once

namespace tolvane {

struct SScreenFit {
    // kFitNone: same size, nothing moves. kFitVertical: the picture spans the width (bands above and below,
    // or, covering, cut there). kFitHorizontal: it spans the height. kFitEqual: scaled to the exact size.
    enum ELayout { kFitNone, kFitVertical, kFitHorizontal, kFitEqual } layout = kFitNone;
    float scale = 1.0f;   // picture pixels to area pixels, the same on both axes
    float offsetX = 0.0f; // where the picture's top-left corner lands, area pixels (negative when cut)
    float offsetY = 0.0f;
    float inputScale = 1.0f; // area pixels back to picture pixels
};

// Fits a picture of pictureWidth x pictureHeight into an area of areaWidth x areaHeight keeping its aspect,
// centred: wholly inside, or, with cover, covering the area and cut at two sides. Without a size on either
// side there is nothing to fit (a minimised window).
SScreenFit fitScreen(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight, bool cover);

} // namespace tolvane
