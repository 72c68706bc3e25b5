// The shared vocabulary of layer properties in tag parameters: setLayerProperties writes the keywords of a
// tag onto a layer, getLayerInfo writes a layer's properties back into script variables under the same
// names and units, so that what one writes the other reads back unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tolvane {

class CVariables;
class ILayer;

using TTagParameters = std::map<std::string, std::string>;

// atof's reading, whatever the locale: leading blanks, a sign, the longest numeric prefix (decimal,
// exponent, "0x" hexadecimal, inf, nan); 0 without one.
double readTagNumber(const std::string& text);
// strtoul's reading in base 16 with an optional "0x" prefix, cut to 32 bits; 0 without a digit.
uint32_t readTagHex(const std::string& text);
// A colour as lyc reads it: six hex digits (with or without "0x") are opaque and get alpha 255, any other
// text is AARRGGBB as written. opaque (when given) tells which it was.
uint32_t readTagColour(const std::string& text, bool* opaque = nullptr);
// "%.9g" without the locale: 9 significant digits, no trailing zeros, nan, -nan, inf, -inf.
std::string formatTagFloat(float value);
// A switch is off only for the exact text "0".
inline bool readTagFlag(const std::string& text) {
    return text != "0";
}

// The keywords setLayerProperties reads, for the rows of the tags that hand it their parameters. A macro so
// that a row can join it to its own names as one literal.
#define TOLVANE_LAYER_PROPERTY_PARAMETERS                                                                    \
    "left top alpha anchorx anchory xscale yscale rotate reversex reversey clip layermode negative "         \
    "grayscale colormultiply shader visible shaderconstant"

// Applies every property keyword present in parameters to the layer, each at most once, in a fixed order.
void setLayerProperties(const TTagParameters& parameters, const std::shared_ptr<ILayer>& layer);

// Writes the layer's properties as variables named prefix + keyword.
void getLayerInfo(const std::shared_ptr<ILayer>& layer, CVariables& variables, const std::string& prefix);

} // namespace tolvane
