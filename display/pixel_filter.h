// Pixel filters that change a layer's image for good (invert, gray, sepia, add or multiply a colour, blend
// another image in), and the editing of an engine layer's pixels that first makes them the layer's own.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CSurfaceManager;
class CTolvaneLayer;
class ISurface;

using TFilterParameters = std::map<std::string, std::string>;

// Runs the filter that parameters' "mode" names on the surface's pixels, in place. Surfaces that are not
// 32 bits per pixel are left as they are; an unknown mode changes nothing. surfaces gives the "blend"
// image. The empty text on success, else the message to log.
std::string applyPixelFilter(const std::shared_ptr<ISurface>& surface, const TFilterParameters& parameters,
                             CSurfaceManager* surfaces);

// Makes the layer's image (every frame's, for an animation) its own and filters it. The empty text on
// success, else the message to log; a failure leaves what was already edited as it is.
std::string editLayerPixels(CTolvaneLayer& layer, const TFilterParameters& parameters);

} // namespace tolvane
