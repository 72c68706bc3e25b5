// Image decoding through the engine's loaders against the bare library decode of the same bytes, and the
// cost of a frame that asks for images the loader thread is still decoding.
#include "core/file_factory.h"
#include "graphics/image_loaders.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tolvane;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Smooth gradients with a little noise: compresses like a painted background, not like flat colour.
std::vector<uint8_t> backgroundPixels(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = int(noise >> 28) - 8;
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(std::clamp(int(128 + 100 * std::sin(x * 0.01) + n), 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 255 / height + n), 0, 255));
            p[2] = uint8_t(std::clamp(int(128 + 100 * std::cos((x + y) * 0.007) + n), 0, 255));
            p[3] = uint8_t(std::clamp(int(255 - x * 64 / width), 0, 255));
        }
    }
    return rgba;
}

// A PNG with libpng's default row filters (what image editors write), encoded here by libpng itself.
std::vector<uint8_t> encodePng(const std::vector<uint8_t>& rgba, int width, int height) {
    struct SSink {
        static void write(png_structp png, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
            out->insert(out->end(), data, data + size);
        }
        static void flush(png_structp) {}
    };
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_set_write_fn(png, &out, SSink::write, SSink::flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

const std::vector<uint8_t>& pngBytes() {
    static const std::vector<uint8_t> bytes = encodePng(backgroundPixels(kWidth, kHeight), kWidth, kHeight);
    return bytes;
}

const std::vector<uint8_t>& jpegBytes() {
    static const std::vector<uint8_t> bytes = [] {
        auto rgba = backgroundPixels(kWidth, kHeight);
        auto surface = makeSurface();
        surface->create(kWidth, kHeight, kSurfaceFormatOpaque, kSurfaceFlagNone);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = surface->getRow(y);
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
                row[x * 4] = p[2], row[x * 4 + 1] = p[1], row[x * 4 + 2] = p[0], row[x * 4 + 3] = 255;
            }
        }
        std::vector<uint8_t> out;
        CJpg().save(surface, out, 90);
        return out;
    }();
    return bytes;
}

void BM_PngEngine(benchmark::State& state) {
    const auto& bytes = pngBytes();
    CPng png;
    for (auto _ : state) {
        auto surface = makeSurface();
        if (png.decode(surface, bytes.data(), bytes.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->getRow(0));
    }
}

// libpng alone: the same transformations (blue-green-red order) into a buffer of the same size.
void BM_PngBare(benchmark::State& state) {
    const auto& bytes = pngBytes();
    struct SSource {
        const uint8_t* data;
        size_t position;
        static void read(png_structp png, png_bytep out, png_size_t count) {
            auto* source = static_cast<SSource*>(png_get_io_ptr(png));
            std::memcpy(out, source->data + source->position, count);
            source->position += count;
        }
    };
    for (auto _ : state) {
        SSource source{bytes.data(), 0};
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) std::abort();
        // The same work as the engine's decoder, which skips zlib's checksum (each chunk's CRC covers it).
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_set_read_fn(png, &source, SSource::read);
        png_read_info(png, info);
        png_set_bgr(png);
        png_read_update_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * height]);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.get() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BM_JpegEngine(benchmark::State& state) {
    const auto& bytes = jpegBytes();
    CJpg jpg;
    for (auto _ : state) {
        auto surface = makeSurface();
        if (jpg.decode(surface, bytes.data(), bytes.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->getRow(0));
    }
}

// libjpeg alone with the engine's decoder settings, straight to B, G, R, 255.
void BM_JpegBare(benchmark::State& state) {
    const auto& bytes = jpegBytes();
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        info.out_color_space = JCS_EXT_BGRA;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        jpeg_start_decompress(&info);
        const size_t rowBytes = size_t(info.output_width) * 4;
        std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * info.output_height]);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.get() + info.output_scanline * rowBytes;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.get());
    }
}

BENCHMARK(BM_PngEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBare)->Unit(benchmark::kMillisecond);

// One frame's work with the loader thread busy: the frame asks for an image it requested earlier (still
// queued or being decoded) and draws one that is already live. It must cost microseconds, not a decode.
void BM_FrameWhileLoaderDecodes(benchmark::State& state) {
    char folderPattern[] = "/tmp/tolvane_bench_XXXXXX";
    const std::string folder = mkdtemp(folderPattern);
    const std::string big = folder + "/big.png";
    // Declared before the manager, so the picture goes only once its loader thread has stopped.
    struct SRemoveAtEnd {
        std::string folder;
        std::string file;
        ~SRemoveAtEnd() {
            std::remove(file.c_str());
            ::rmdir(folder.c_str());
        }
    } removeAtEnd{folder, big};
    {
        std::ofstream out(big, std::ios::binary);
        const auto& bytes = pngBytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    auto registry = std::make_shared<CImageLoaders>(std::make_shared<CFileFactory>());
    registry->addLoader(std::make_shared<CPng>());
    // Limit 0: a finished request given back is forgotten at once, so memory stays bounded.
    CSurfaceManager manager([] { return makeSurface(); }, registry, 0);
    auto shown = manager.get(big);
    // Many names for the same file ("a/./big.png"...), so the loader never runs dry during the run.
    std::vector<std::string> names;
    std::string prefix = folder;
    for (int i = 0; i < 64; ++i) {
        prefix += "/.";
        names.push_back(prefix + "/big.png");
    }
    size_t next = 0;
    for (const auto& name : names) manager.get(name, 1);
    // The decode this frame must not wait for, timed alone for comparison.
    {
        CPng png;
        auto surface = makeSurface();
        const auto start = std::chrono::steady_clock::now();
        png.decode(surface, pngBytes().data(), pngBytes().size());
        state.counters["decode_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    int64_t busyFrames = 0;
    for (auto _ : state) {
        const std::string& requested = names[next++ % names.size()];
        auto pending = manager.get(requested, 1);
        auto live = manager.get(big);
        benchmark::DoNotOptimize(manager.isLoading(requested));
        if (manager.isLoadingAny()) ++busyFrames;
        manager.release(live);
        if (pending) {
            // Finished: give back this frame's hold and the request's, so the name is queued again later.
            manager.release(pending);
            manager.unbind(requested);
        }
    }
    state.counters["busy_frames"] = double(busyFrames) / double(state.iterations());
    manager.clearLoadQueue();
}

BENCHMARK(BM_FrameWhileLoaderDecodes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
