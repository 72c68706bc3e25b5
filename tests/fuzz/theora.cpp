// Arbitrary bytes as an Ogg Theora video and its "_m." alpha file (the first two bytes give where the alpha
// file starts): opened, played for a few frames by a test clock on its decode threads, then stopped.
#include "video/theora.h"
#include "core/file.h"
#include "graphics/surface.h"
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = "/tmp/tolvane_fuzz_theora_" + std::to_string(getpid());
    static tolvane::CManualClock clock;
    tolvane::setTickSource(&clock);
    size_t split = size;
    if (size >= 2) {
        split = 2 + (size_t(data[0]) << 8 | data[1]);
        if (split > size) split = size;
        writeFile(base + ".ogv", data + 2, split - 2);
        writeFile(base + "_m.ogv", data + split, size - split);
    } else {
        writeFile(base + ".ogv", data, size);
        std::remove((base + "_m.ogv").c_str());
    }
    auto file = std::make_shared<tolvane::CFile>();
    if (file->open(base + ".ogv")) return 0;
    auto video = tolvane::makeTheora();
    auto surface = tolvane::makeSurface();
    if (video->open(surface, file, size % 2 == 1)) return 0;
    video->setDelayMargin(size % 3 == 0 ? 50 : -1);
    for (int i = 0; i < 6 && video->isPlaying(); ++i) {
        video->update();
        clock.advance(40);
    }
    video->stop();
    return 0;
}
