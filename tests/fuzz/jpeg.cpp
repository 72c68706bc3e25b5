// Arbitrary bytes as a JPEG, alone and as a colour JPEG followed by its alpha JPEG: the first two bytes
// give where the alpha part starts.
#include "graphics/jpg.h"
#include "graphics/surface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::CJpg jpg;
    auto surface = tolvane::makeSurface();
    jpg.decode(surface, data, size);
    if (size < 2) return 0;
    const size_t split = 2 + (size_t(data[0]) << 8 | data[1]);
    if (split > size) return 0;
    if (!jpg.decode(surface, data + 2, split - 2, data + split, size - split)) {
        if (surface->getFormat() != tolvane::kSurfaceFormatAlpha) __builtin_trap();
        std::vector<uint8_t> encoded;
        jpg.save(surface, encoded, 50);
    }
    return 0;
}
