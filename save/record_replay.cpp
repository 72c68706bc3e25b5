/*
 * Rewrites the colormultiply of old layer-property and animation records whose value parses as
 * hexadecimal zero, using a digit-by-digit scan that follows how strtoul reads the text.
 */
#include "save/record_replay.h"

namespace tolvane {

namespace {

// strtoul's reading of a hexadecimal text: leading blanks, an optional sign and "0x", then hex digits.
bool readsAsHexZero(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) break;
        // Any non-zero hex digit makes the value non-zero; the first non-hex character ends the
        // number, so "0x0A" gives false while "0x0g" gives true.
        if (c != '0') return false;
    }
    return true;
}

} // namespace

void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords) {
    for (auto& [path, records] : layerRecords) {
        for (CScriptBlock& record : records) {
            if (record.name != "lyprop" && record.name != "anime") continue;
            auto found = record.parameters.find("colormultiply");
            if (found != record.parameters.end() && readsAsHexZero(found->second)) found->second = "FFFFFF";
        }
    }
}

} // namespace tolvane
