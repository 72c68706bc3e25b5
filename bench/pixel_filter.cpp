// Speed of the pixel filters that lyedit runs on a full 1280x720 image, each pass on the same pixels.
#include "display/pixel_filter.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace tolvane;

namespace {

// Fills every pixel with a full 32-bit value from a generator seeded with 7, so the colour and
// alpha bytes are random but the same on every run.
std::shared_ptr<CSurface> makeImage() {
    auto surface = makeSurface();
    surface->create(1280, 720, kSurfaceFormatAlpha, kSurfaceFlagNone);
    std::mt19937 random(7);
    for (int y = 0; y < 720; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->getRow(y));
        for (int x = 0; x < 1280; ++x) row[x] = uint32_t(random());
    }
    return surface;
}

void filter(benchmark::State& state, const char* mode) {
    const std::shared_ptr<CSurface> image = makeImage();
    const TFilterParameters parameters = {{"mode", mode}, {"color", "10203040"}};
    for (auto _ : state) benchmark::DoNotOptimize(applyPixelFilter(image, parameters, nullptr));
    // Counted per pixel, so a rate of items per second reads as pixels filtered per second; one
    // pass is 1280 × 720 = 921,600 pixels.
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
}

} // namespace

// Each capture registers the same function under its own name, such as filter/negative, with only
// the mode changed.
BENCHMARK_CAPTURE(filter, negative, "negative");
BENCHMARK_CAPTURE(filter, gray, "gray");
BENCHMARK_CAPTURE(filter, sepia, "sepia");
BENCHMARK_CAPTURE(filter, add, "add");
BENCHMARK_CAPTURE(filter, multiply, "multiply");

BENCHMARK_MAIN();
