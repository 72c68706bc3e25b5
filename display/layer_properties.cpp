/*
 * Translates between tag text and layer state: the readers parse numbers, hex values and colours
 * the way atof and strtoul would, setLayerProperties applies each recognised parameter to a layer
 * through its setters, and getLayerInfo writes the layer's state back as script variables under a
 * prefix. Tag units differ from the layer's: alpha is 0 to 255 in tags and 0 to 1 on the layer,
 * and scales are percent in tags and factors on the layer.
 */
#include "display/layer_properties.h"

#include "core/char_code.h"
#include "core/text_encoding.h"
#include "display/layer.h"
#include "graphics/surface.h"
#include "script/variables.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tolvane {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A prefix counts only when a hex digit follows it, so "0x" alone is read as decimal and gives 0
// (parsing stops at the x).
bool hasHexPrefix(const char* p, const char* end) {
    return end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0;
}

// Steps over the leading blanks and one sign, as atof and strtoul do; true when the sign is a minus.
bool skipBlanksAndSign(const char*& p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
    // With no sign, p is left on the first non-blank character.
    if (p == end || (*p != '+' && *p != '-')) return false;
    return *p++ == '-';
}

// Truncation toward zero into 32 bits, held at the range ends; NaN gives 0.
int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    // The literal 2147483647.0f rounds to 2^31 as a float, so this test catches every value that
    // would overflow int32_t.
    if (value >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    splitString(text, parts, ",", kCharCodeShiftJis);
    return parts;
}

// A number beyond float range becomes an infinity.
float readFloat(const std::string& text) {
    return float(readTagNumber(text));
}

} // namespace

// Text after the number is ignored because from_chars stops there, and text with no number gives
// 0: " -1.5px" gives -1.5, "abc" gives 0.
double readTagNumber(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = skipBlanksAndSign(p, end);
    // from_chars would take a second sign itself.
    if (p < end && (*p == '+' || *p == '-')) return 0.0;
    double value = 0.0;
    std::from_chars_result result{};
    // The hex format of from_chars takes no prefix, so the two prefix characters are skipped
    // first.
    if (hasHexPrefix(p, end))
        result = std::from_chars(p + 2, end, value, std::chars_format::hex);
    else
        result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small underflows to 0, too large overflows to infinity, as atof does.
        bool tiny = false;
        // An exponent with a minus before the parsed end means underflow: "1e-999" gives 0,
        // "1e999" gives infinity, and "0x1p-9999" gives 0.
        for (const char* q = p; q + 1 < result.ptr; ++q)
            if ((*q == 'e' || *q == 'E' || *q == 'p' || *q == 'P') && q[1] == '-') tiny = true;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    // The sign is applied after parsing, so "-0x10" gives -16.
    return negative ? -value : value;
}

// Digits are read with or without a prefix, up to the first non-hex character: "ff" gives 255 and
// "0x1G" gives 1.
uint32_t readTagHex(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = skipBlanksAndSign(p, end);
    if (hasHexPrefix(p, end)) p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; p < end && hexDigitValue(*p) >= 0 && !overflow; ++p) {
        value = value * 16 + uint64_t(hexDigitValue(*p));
        // The loop ends as soon as the value exceeds 32 bits, so the 64-bit accumulator itself
        // never overflows.
        overflow = value > 0xFFFFFFFFu;
    }
    // A 32-bit unsigned long: an overflow gives its largest value, a minus sign negates modulo 2^32.
    if (overflow) return 0xFFFFFFFFu;
    const uint32_t result = uint32_t(value);
    // "-1" gives 0xFFFFFFFF.
    return negative ? uint32_t(0u - result) : result;
}

// Only the length is checked: six characters, or "0x" plus six, are taken as RGB and given full
// alpha, so "FF0000" gives 0xFFFF0000, while "80FF0000" keeps its 0x80 alpha. opaque, when given,
// reports which of the two cases applied.
uint32_t readTagColour(const std::string& text, bool* opaque) {
    const bool sixDigits =
        text.size() == 6 || (text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
    if (opaque) *opaque = sixDigits;
    const uint32_t value = readTagHex(text);
    return sixDigits ? (value | 0xFF000000u) : value;
}

// Nine significant digits are enough for a float to read back as the same value; infinities come
// out as "inf" or "-inf" from to_chars.
std::string formatTagFloat(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    char buffer[48];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), double(value), std::chars_format::general, 9);
    return std::string(buffer, result.ptr);
}

void setLayerProperties(const TTagParameters& parameters, const std::shared_ptr<ILayer>& heldLayer) {
    // The local copy keeps the layer alive through every setter call, even if whatever heldLayer
    // refers to is reset meanwhile.
    const std::shared_ptr<ILayer> layer = heldLayer;
    if (!layer) return;
    auto has = [&](const char* key, std::string& value) {
        const auto found = parameters.find(key);
        if (found == parameters.end()) return false;
        value = found->second;
        return true;
    };
    std::string value;
    // Parameters are applied in this fixed order, whatever order the tag lists them in.
    if (has("left", value)) layer->setLeft(readFloat(value));
    if (has("top", value)) layer->setTop(readFloat(value));
    // "128" gives an alpha of about 0.502, and an xscale of "50" gives 0.5.
    if (has("alpha", value)) layer->setAlpha(float(readTagNumber(value) / 255.0));
    if (has("anchorx", value)) layer->setAnchorX(readFloat(value));
    if (has("anchory", value)) layer->setAnchorY(readFloat(value));
    if (has("xscale", value)) layer->setXScale(float(readTagNumber(value) / 100.0));
    if (has("yscale", value)) layer->setYScale(float(readTagNumber(value) / 100.0));
    if (has("rotate", value)) layer->setRotate(readFloat(value));
    if (has("reversex", value)) layer->setReverseX(readTagFlag(value));
    if (has("reversey", value)) layer->setReverseY(readTagFlag(value));
    if (has("clip", value)) {
        const std::vector<std::string> parts = splitAtCommas(value);
        // A clip with any number of parts other than four is ignored.
        if (parts.size() == 4)
            layer->setClip(TRect<float>(readFloat(parts[0]), readFloat(parts[1]), readFloat(parts[2]),
                                        readFloat(parts[3]), true));
    }
    if (has("layermode", value)) {
        // Unknown names leave the mode unchanged, and the color key mode cannot be chosen here.
        if (value == "normal")
            layer->setLayerMode(ILayer::kLayerModeNormal);
        else if (value == "add")
            layer->setLayerMode(ILayer::kLayerModeAdd);
        else if (value == "screen")
            layer->setLayerMode(ILayer::kLayerModeScreen);
        else if (value == "multiply")
            layer->setLayerMode(ILayer::kLayerModeMultiply);
    }
    if (has("negative", value)) layer->setNegative(readTagFlag(value));
    if (has("grayscale", value)) layer->setGrayscale(readTagFlag(value));
    // Read as hex, so "FF8080" multiplies green and blue by about half.
    if (has("colormultiply", value)) layer->setColorMultiply(int(readTagHex(value)));
    if (has("shader", value)) layer->setShader(value);
    if (has("visible", value)) layer->setVisible(readTagFlag(value));
    if (has("shaderconstant", value)) {
        ILayer::TShaderConstants constants;
        // Each listed name takes its numbers from the parameter of the same name, and a name with
        // no such parameter is skipped. The resulting list replaces all the previous constants,
        // even when it is empty.
        for (const std::string& name : splitAtCommas(value)) {
            std::string data;
            if (!has(name.c_str(), data)) continue;
            std::vector<float> numbers;
            for (const std::string& number : splitAtCommas(data)) numbers.push_back(readFloat(number));
            constants.emplace_back(name, std::move(numbers));
        }
        layer->setShaderConstants(constants);
    }
}

// Numbers are truncated toward zero, so an alpha of 0.5 gives 127 and an xscale of 1.5 gives 150.
void getLayerInfo(const std::shared_ptr<ILayer>& layer, CVariables& variables, const std::string& prefix) {
    if (!layer) return;
    auto setInt = [&](const std::string& name, int32_t value) { variables.setInt(prefix + name, value); };
    auto setBool = [&](const std::string& name, bool value) { setInt(name, value ? 1 : 0); };
    auto setText = [&](const std::string& name, const std::string& value) {
        variables.setString(prefix + name, value);
    };

    setInt("left", truncateToInt(layer->getLeft()));
    setInt("top", truncateToInt(layer->getTop()));
    setInt("width", truncateToInt(layer->getWidth()));
    setInt("height", truncateToInt(layer->getHeight()));
    setInt("alpha", truncateToInt(layer->getAlpha() * 255.0f));
    setInt("anchorx", truncateToInt(layer->getAnchorX()));
    setInt("anchory", truncateToInt(layer->getAnchorY()));
    setInt("xscale", truncateToInt(layer->getXScale() * 100.0f));
    setInt("yscale", truncateToInt(layer->getYScale() * 100.0f));
    setInt("rotate", truncateToInt(layer->getRotate()));
    setBool("reversex", layer->getReverseX());
    setBool("reversey", layer->getReverseY());
    setBool("visible", layer->getVisible());
    // Without a surface, any surfacewidth and surfaceheight variables set earlier are left as they
    // were.
    if (const std::shared_ptr<ISurface> surface = layer->getSurface()) {
        setInt("surfacewidth", surface->getWidth());
        setInt("surfaceheight", surface->getHeight());
    }
    const TRect<float> clip = layer->getClip();
    // Written as left, top, width and height.
    setText("clip", formatTagFloat(clip.getLeft()) + "," + formatTagFloat(clip.getTop()) + "," +
                        formatTagFloat(clip.getWidth()) + "," + formatTagFloat(clip.getHeight()));
    setInt("layermode", layer->getLayerMode());
    setBool("negative", layer->getNegative());
    setBool("grayscale", layer->getGrayscale());
    setInt("colormultiply", layer->getColorMultiply());
    setText("shader", layer->getShader());
    const ILayer::TShaderConstants constants = layer->getShaderConstants();
    // The constants are flattened into indexed names, for example prefix +
    // "shaderconstant.0.data.1" for the second number of the first constant.
    setInt("shaderconstant.size", int32_t(constants.size()));
    for (size_t n = 0; n < constants.size(); ++n) {
        const std::string base = "shaderconstant." + std::to_string(n) + ".";
        setText(base + "name", constants[n].first);
        setInt(base + "data.size", int32_t(constants[n].second.size()));
        for (size_t m = 0; m < constants[n].second.size(); ++m)
            setText(base + "data." + std::to_string(m), formatTagFloat(constants[n].second[m]));
    }
    setInt("clickablethreshold", layer->getClickableThreshold());
    setBool("draggable", layer->getDraggable());
    const TRect<float> area = layer->getDragArea();
    // Unlike the clip, the drag area is written as its four edges.
    setText("dragarea", formatTagFloat(area.getLeft()) + "," + formatTagFloat(area.getTop()) + "," +
                            formatTagFloat(area.getRight()) + "," + formatTagFloat(area.getBottom()));
}

} // namespace tolvane
