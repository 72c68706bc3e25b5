// Arbitrary bytes as a PSD document: the flat composite and the layer records.
#include "graphics/psd_loader.h"
#include "graphics/surface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::CPsdLoader psd;
    auto surface = tolvane::makeSurface();
    psd.decode(surface, data, size);
    std::vector<tolvane::SPsdLayerEntry> layers;
    int width = 0, height = 0;
    if (psd.decodeLayers(layers, width, height, data, size, [] { return tolvane::makeSurface(); }) &&
        !layers.empty())
        __builtin_trap();
    return 0;
}
