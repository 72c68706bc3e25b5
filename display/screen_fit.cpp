/*
 * Works out how a picture sits in an area. The two axis ratios are compared, and the smaller one
 * (the larger one with cover) becomes the single scale. The other axis is centred by half of what
 * is left over.
 */
#include "display/screen_fit.h"

namespace tolvane {

SScreenFit fitScreen(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight, bool cover) {
    SScreenFit fit;
    const bool sized = areaWidth > 0 && areaHeight > 0 && pictureWidth > 0 && pictureHeight > 0;
    // A zero or negative size on any side returns the default kFitNone fit.
    if (!sized) return fit;
    const float xs = float(areaWidth) / float(pictureWidth);
    const float ys = float(areaHeight) / float(pictureHeight);
    if (xs == 1.0f && ys == 1.0f) return fit;

    if (!cover)
        fit.layout = ys > xs   ? SScreenFit::kFitVertical
                     : xs > ys ? SScreenFit::kFitHorizontal
                               : SScreenFit::kFitEqual;
    else
        fit.layout = xs > ys   ? SScreenFit::kFitVertical
                     : ys > xs ? SScreenFit::kFitHorizontal
                               : SScreenFit::kFitEqual;
    // Example: area 1920x1200, picture 1280x720, no cover: xs 1.5, ys about 1.667, so kFitVertical
    // with scale 1.5, offsetY (1200-1080)/2 = 60 and inputScale 1280/1920.
    switch (fit.layout) {
    case SScreenFit::kFitVertical:
        fit.offsetY = (float(areaHeight) - float(pictureHeight) * xs) * 0.5f;
        fit.inputScale = float(pictureWidth) / float(areaWidth);
        fit.scale = xs;
        break;
    case SScreenFit::kFitHorizontal:
        fit.offsetX = (float(areaWidth) - float(pictureWidth) * ys) * 0.5f;
        fit.inputScale = float(pictureHeight) / float(areaHeight);
        fit.scale = ys;
        break;
    // With equal ratios the picture fills the area exactly, so no offset is needed.
    default:
        fit.inputScale = float(pictureHeight) / float(areaHeight);
        fit.scale = ys;
        break;
    }
    return fit;
}

} // namespace tolvane
