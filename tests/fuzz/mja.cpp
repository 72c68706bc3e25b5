// Arbitrary bytes as a ".mja" frame animation: opened from a file, then played for a few frames by a test
// clock, alternately looping.
#include "video/mja.h"
#include "core/file.h"
#include "graphics/surface.h"
#include "platform/clock.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/tolvane_fuzz_mja_" + std::to_string(getpid()) + ".mja";
    static tolvane::CManualClock clock;
    tolvane::setTickSource(&clock);
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    auto file = std::make_shared<tolvane::CFile>();
    if (file->open(path)) return 0;
    auto mja = tolvane::makeMja();
    auto surface = tolvane::makeSurface();
    if (mja->open(surface, file, size % 2 == 1)) return 0;
    if (mja->getFrames().empty()) __builtin_trap();
    for (int i = 0; i < 6 && mja->isPlaying(); ++i) {
        mja->update();
        clock.advance(70);
    }
    return 0;
}
