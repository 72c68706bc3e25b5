// Reads captured output (raw interleaved signed 16-bit little-endian stereo) and prints its plateaus: runs
// of windows whose mean absolute level stays put, as "LEFT RIGHT MILLISECONDS" in per mille of full scale.
//   audio_levels FILE RATE [WINDOW_MS] [MIN_WINDOWS]
// Windows of changing level (fades) are skipped; a plateau needs MIN_WINDOWS windows (default 3).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct SLevel {
    double left = 0, right = 0;
};

// Two windows belong to one plateau when both channels differ by at most this many per mille.
constexpr double kTolerance = 4.0;

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE RATE [WINDOW_MS] [MIN_WINDOWS]\n", argv[0]);
        return 2;
    }
    const long rate = std::atol(argv[2]);
    const long windowMs = argc > 3 ? std::atol(argv[3]) : 20;
    const long minWindows = argc > 4 ? std::atol(argv[4]) : 3;
    const size_t windowFrames = size_t(rate * windowMs / 1000);
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file || windowFrames == 0) {
        std::fprintf(stderr, "audio_levels: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> samples(windowFrames * 2);
    std::vector<SLevel> windows;
    while (std::fread(samples.data(), 4, windowFrames, file) == windowFrames) {
        SLevel level;
        for (size_t i = 0; i < windowFrames; ++i) {
            level.left += std::abs(int(samples[2 * i]));
            level.right += std::abs(int(samples[2 * i + 1]));
        }
        level.left = level.left / windowFrames * 1000.0 / 32767;
        level.right = level.right / windowFrames * 1000.0 / 32767;
        windows.push_back(level);
    }
    std::fclose(file);
    size_t start = 0;
    for (size_t i = 1; i <= windows.size(); ++i) {
        const bool same = i < windows.size() &&
                          std::fabs(windows[i].left - windows[start].left) <= kTolerance &&
                          std::fabs(windows[i].right - windows[start].right) <= kTolerance;
        if (same) continue;
        if (long(i - start) >= minWindows)
            std::printf("%.0f %.0f %ld\n", windows[start].left, windows[start].right,
                        long(i - start) * windowMs);
        start = i;
    }
    return 0;
}
