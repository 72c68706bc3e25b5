// Arbitrary bytes as a PNG file: the decoder, the comment reader, and the writer over whatever decoded.
#include "graphics/png.h"
#include "graphics/surface.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::CPng png;
    tolvane::TPngComments comments;
    png.readComments(data, size, comments);
    auto surface = tolvane::makeSurface();
    if (!png.decode(surface, data, size)) {
        // Whatever decoded must encode and decode again to the same size and format.
        tolvane::SPngBuffer buffer;
        buffer.data = new uint8_t[64];
        buffer.capacity = 64;
        // Comments read from damaged data may hold keywords a PNG cannot carry: writing them may fail,
        // but the picture alone must always write.
        if (png.saveWithComments(surface, buffer, 1, comments)) {
            buffer.size = 0;
            if (png.saveWithComments(surface, buffer, 1, tolvane::TPngComments())) __builtin_trap();
        }
        auto back = tolvane::makeSurface();
        if (png.decode(back, buffer.data, buffer.size) || back->getWidth() != surface->getWidth() ||
            back->getFormat() != surface->getFormat())
            __builtin_trap();
        delete[] buffer.data;
    }
    return 0;
}
