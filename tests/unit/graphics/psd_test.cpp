// PSD flat images and layers over documents written by our fixture writer (and one by ImageMagick).
#include "core/file.h"
#include "display/layer.h"
#include "display/psd_layers.h"
#include "graphics/psd_loader.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace testing_images;

// 6 by 4 gives 24 pixels per plane.
constexpr uint32_t kWidth = 6;
constexpr uint32_t kHeight = 4;

// One channel plane, one byte per pixel, seed + i × 37 wrapped to a byte: seed 11 at i = 7 gives
// 270, stored as 14.
std::vector<uint8_t> plane(uint32_t width, uint32_t height, int seed) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < width * height; ++i) bytes.push_back(uint8_t(seed + i * 37));
    return bytes;
}

// Alpha values that exercise the matte: clear, opaque, and partly transparent ones.
std::vector<uint8_t> alphaPlane(uint32_t width, uint32_t height) {
    // The six levels repeat every six pixels; with kWidth 6, each row of a flat image gets the
    // same sequence.
    const uint8_t levels[] = {0, 255, 128, 1, 254, 77};
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < width * height; ++i) bytes.push_back(levels[i % 6]);
    return bytes;
}

// The white matte rule: ((c - 255) x 256) / a + 255, truncating toward zero, clamped to 0..255.
uint8_t matte(int c, int a) {
    // Clear and opaque pixels keep their colour, which also avoids dividing by zero.
    if (a == 0 || a == 255) return uint8_t(c);
    // Example: c = 100, a = 128 gives -39680 / 128 + 255 = -55, clamped to 0; c = 250, a = 254
    // gives -1280 / 254, truncated to -5, so 250.
    const int value = ((c - 255) * 256) / a + 255;
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Builds a flat document of the fixed size with three colour planes seeded 11, 61 and 111, plus
// the alpha plane when channels is 4; any other channel count still gets three planes, so only the
// header changes.
SPsdDocument flat(uint16_t channels, uint16_t compression) {
    SPsdDocument doc;
    doc.width = kWidth, doc.height = kHeight, doc.channels = channels, doc.compression = compression;
    for (int c = 0; c < 3; ++c) doc.planes.push_back(plane(kWidth, kHeight, 11 + c * 50));
    if (channels == 4) doc.planes.push_back(alphaPlane(kWidth, kHeight));
    return doc;
}

// planes holds red, green, blue and, when alpha is set, alpha; the surface must hold blue, green,
// red, alpha with each colour passed through matte. Without alpha, a is 255 and colours are
// compared unchanged.
void expectPixels(ISurface& surface, const std::vector<std::vector<uint8_t>>& planes, bool alpha,
                  const std::string& label) {
    for (uint32_t y = 0; y < uint32_t(surface.getHeight()); ++y) {
        for (uint32_t x = 0; x < uint32_t(surface.getWidth()); ++x) {
            const size_t i = y * surface.getWidth() + x;
            const uint8_t* pixel = surface.getRow(int(y)) + x * 4;
            const int a = alpha ? planes[3][i] : 255;
            EXPECT_EQ(pixel[3], a) << label << " " << x << "," << y;
            EXPECT_EQ(pixel[2], matte(planes[0][i], a)) << label << " red " << x << "," << y;
            EXPECT_EQ(pixel[1], matte(planes[1][i], a)) << label << " green " << x << "," << y;
            EXPECT_EQ(pixel[0], matte(planes[2][i], a)) << label << " blue " << x << "," << y;
        }
    }
}

// Compression 0 stores planes raw and 1 packs rows with PackBits; three channels must give format
// 1 and four channels format 2.
TEST(Psd, FlatImagesRawAndPacked) {
    CPsdLoader psd;
    for (uint16_t channels : {3, 4}) {
        for (uint16_t compression : {0, 1}) {
            const auto doc = flat(channels, compression);
            const auto bytes = writePsd(doc);
            const std::string label =
                std::to_string(channels) + " channels, compression " + std::to_string(compression);
            auto surface = makeSurface();
            ASSERT_FALSE(psd.decode(surface, bytes.data(), bytes.size()))
                << label << ": " << getImageLoadError();
            ASSERT_EQ(surface->getWidth(), int(kWidth));
            ASSERT_EQ(surface->getHeight(), int(kHeight));
            EXPECT_EQ(int(surface->getFormat()), channels == 3 ? 1 : 2) << label;
            expectPixels(*surface, doc.planes, channels == 4, label);
        }
    }
}

TEST(Psd, AnAllClearAlphaChannelIsShownOpaque) {
    auto doc = flat(4, 1);
    // Every alpha byte is 0; the pixels are then checked as if only red, green and blue existed,
    // with alpha 255 and raw colours.
    doc.planes[3].assign(kWidth * kHeight, 0);
    const auto bytes = writePsd(doc);
    CPsdLoader psd;
    auto surface = makeSurface();
    ASSERT_FALSE(psd.decode(surface, bytes.data(), bytes.size()));
    doc.planes.pop_back();
    expectPixels(*surface, doc.planes, false, "clear alpha");
}

TEST(Psd, ImageMagickDocumentsDecode) {
    const auto folder = makeTempFolder("psd");
    std::vector<uint8_t> rgb;
    // Three bytes per pixel and no alpha, so the expected colours are the raw ones, with no matte.
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 9), uint8_t(200 - i), uint8_t(i * 5 + 3)});
    const auto bytes = convertRaw(folder, rgb, int(kWidth), int(kHeight), "rgb", {}, "psd:im.psd");
    ASSERT_FALSE(bytes.empty());
    CPsdLoader psd;
    auto surface = makeSurface();
    ASSERT_FALSE(psd.decode(surface, bytes.data(), bytes.size())) << getImageLoadError();
    for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
        const uint8_t* pixel = surface->getRow(int(i / kWidth)) + (i % kWidth) * 4;
        EXPECT_EQ(pixel[2], rgb[i * 3]);
        EXPECT_EQ(pixel[1], rgb[i * 3 + 1]);
        EXPECT_EQ(pixel[0], rgb[i * 3 + 2]);
    }
}

TEST(Psd, UnsupportedAndDamagedDocumentsFailWithAMessage) {
    CPsdLoader psd;
    auto surface = makeSurface();
    auto expectFailure = [&](const std::vector<uint8_t>& bytes, const std::string& label) {
        // decode returns true on failure, with a message left in getImageLoadError.
        EXPECT_TRUE(psd.decode(surface, bytes.data(), bytes.size())) << label;
        EXPECT_FALSE(getImageLoadError().empty()) << label;
    };
    // Each document below changes one header field of an otherwise valid flat image.
    auto doc = flat(3, 2);
    expectFailure(writePsd(doc), "compression 2");
    doc = flat(3, 0), doc.depth = 16;
    expectFailure(writePsd(doc), "16 bits");
    doc = flat(3, 0), doc.colorMode = 4;
    expectFailure(writePsd(doc), "CMYK");
    doc = flat(3, 0), doc.channels = 5;
    expectFailure(writePsd(doc), "5 channels");

    // Every prefix of a valid document is short data.
    for (uint16_t compression : {0, 1}) {
        const auto whole = writePsd(flat(4, compression));
        // Every length from zero bytes up to one short of the whole file.
        for (size_t cut = 0; cut < whole.size(); ++cut)
            EXPECT_TRUE(psd.decode(surface, whole.data(), cut)) << "cut at " << cut;
    }
    // A packed row that runs past the width, and one that ends before it.
    auto packed = writePsd(flat(3, 1));
    const size_t rows = 26 + 4 + 4 + 4 + 2; // header, two empty sections, empty layer section, compression
    auto longRow = packed;
    // rows is 26 + 12 + 2 = 40, where the byte-count table starts; it holds two bytes for each of
    // 4 rows in 3 channels, 24 bytes, so row data begins at 64.
    const size_t firstRow = rows + 3 * kHeight * 2;
    // 157 read as a signed byte is -99, and PackBits repeats the next byte 1 - (-99) times.
    longRow[firstRow] = uint8_t(257 - 100); // a run of 100 bytes into a row of 6
    expectFailure(longRow, "row past the width");
    auto shortRow = packed;
    // Bytes 40 and 41 are the table's first entry, the big-endian byte count of red row 0.
    shortRow[rows] = 0, shortRow[rows + 1] = 0; // row 0 of red has no bytes at all
    expectFailure(shortRow, "empty row");
    // A document whose size is past the limit.
    doc = flat(3, 0), doc.width = 100000, doc.height = 100000;
    expectFailure(writePsd(doc), "huge");
}

// Builds a layer fixture at the given position; bottom and right follow from the size, and each
// channel id gets a plane: negative ids an alpha plane, others a plane seeded seed + id × 40.
SPsdLayerFixture layer(const std::string& name, int32_t top, int32_t left, uint32_t width, uint32_t height,
                       std::vector<int16_t> ids, bool packed, int seed) {
    SPsdLayerFixture doc;
    doc.name = name;
    doc.top = top, doc.left = left, doc.bottom = top + int32_t(height), doc.right = left + int32_t(width);
    doc.channelIds = ids;
    for (int16_t id : ids)
        doc.planes.push_back(id < 0 ? alphaPlane(width, height) : plane(width, height, seed + id * 40));
    doc.packed = packed;
    return doc;
}

TEST(Psd, LayersAsRecordsWithTheirSurfaces) {
    SPsdDocument doc = flat(3, 1);
    // Alpha listed first, unpacked, at left 2, top 1, 3 by 2.
    doc.layers.push_back(layer("bottom", 1, 2, 3, 2, {-1, 0, 1, 2}, false, 5));
    // Three colour channels and no alpha, packed, partly above the document at top -3.
    auto screen = layer("glow", -3, 4, 5, 1, {0, 1, 2}, true, 9);
    screen.blendKey = "scrn";
    screen.opacity = 51;
    screen.extraBlock = std::string("\0\0\0\x02\0g\0l", 8);
    doc.layers.push_back(screen);
    // A zero-size record with four channel ids.
    auto group = layer("</Layer group>", 0, 0, 0, 0, {-1, 0, 1, 2}, false, 0);
    doc.layers.push_back(group);
    // A five-byte name with a zero byte inside; the decoded name stops at it. Alpha comes last
    // here.
    auto multiply = layer(std::string("ab\0cd", 5), 0, 0, 2, 2, {0, 1, 2, -1}, true, 1);
    multiply.blendKey = "mul ";
    doc.layers.push_back(multiply);
    const auto bytes = writePsd(doc);

    CPsdLoader psd;
    std::vector<SPsdLayerEntry> layers;
    int width = 0, height = 0;
    // decodeLayers returns false on success, fills in the document size and makes each layer
    // surface through the given factory.
    ASSERT_FALSE(psd.decodeLayers(layers, width, height, bytes.data(), bytes.size(), makeSurface))
        << getImageLoadError();
    EXPECT_EQ(width, int(kWidth));
    EXPECT_EQ(height, int(kHeight));
    // One record per layer, in the order written.
    ASSERT_EQ(layers.size(), 4u);

    EXPECT_EQ(layers[0].name, "bottom");
    EXPECT_EQ(layers[0].left, 2.0f);
    EXPECT_EQ(layers[0].top, 1.0f);
    // No blend key was set for this layer and mode 0 is expected, against 4 for scrn and 2 for mul
    // below.
    EXPECT_EQ(layers[0].layerMode, 0);
    // No opacity was set and alpha 1.0 is expected, while opacity 51 below gives 51 / 255 = 0.2.
    EXPECT_EQ(layers[0].alpha, 1.0f);
    ASSERT_EQ(layers[0].surface->getFormat(), kSurfaceFormatAlpha);
    // Channel id -1 is alpha, 0..2 red, green, blue, whatever their order in the record.
    auto planes = doc.layers[0].planes;
    std::swap(planes[0], planes[3]); // ids -1, 0, 1, 2 -> red, green, blue, alpha order
    // From ids -1, 0, 1, 2 the planes start as alpha, red, green, blue; swapping 0 and 3 gives
    // blue, red, green, alpha, then 0 and 1 gives red, blue, green, alpha, then 1 and 2 gives red,
    // green, blue, alpha.
    std::swap(planes[0], planes[1]), std::swap(planes[1], planes[2]);
    expectPixels(*layers[0].surface, {planes[0], planes[1], planes[2], planes[3]}, true, "bottom");

    EXPECT_EQ(layers[1].name, "glow");
    EXPECT_EQ(layers[1].top, -3.0f);
    EXPECT_EQ(layers[1].width, 5);
    EXPECT_EQ(layers[1].height, 1);
    EXPECT_EQ(layers[1].layerMode, 4);
    EXPECT_FLOAT_EQ(layers[1].alpha, 51 / 255.0f);
    // Without an alpha channel the surface is opaque, and expectPixels compares raw colours.
    ASSERT_EQ(layers[1].surface->getFormat(), kSurfaceFormatOpaque);
    expectPixels(*layers[1].surface, doc.layers[1].planes, false, "glow");

    EXPECT_EQ(layers[2].name, "</Layer group>");
    // The zero-size layer's surface has no pixel row.
    EXPECT_EQ(layers[2].surface->getRow(0), nullptr);

    EXPECT_EQ(layers[3].name, "ab");
    EXPECT_EQ(layers[3].layerMode, 2);
    const auto& m = doc.layers[3].planes;
    // Channel ids 0, 1, 2, -1 already give red, green, blue, alpha order.
    expectPixels(*layers[3].surface, {m[0], m[1], m[2], m[3]}, true, "multiply");
}

TEST(Psd, LayersThroughTheRendererCarryTheirRecordsProperties) {
    SPsdDocument doc = flat(3, 0);
    doc.layers.push_back(layer("bottom", 1, 2, 3, 2, {-1, 0, 1, 2}, false, 5));
    auto screen = layer("glow", -3, 4, 5, 1, {0, 1, 2}, true, 9);
    screen.blendKey = "scrn";
    screen.opacity = 51;
    doc.layers.push_back(screen);
    const auto folder = makeTempFolder("psdlayers");
    writeBytes(folder + "/layers.psd", writePsd(doc));
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(folder + "/layers.psd"));

    CPsdLoader psd;
    std::vector<SPsdLayer> layers;
    int width = 0, height = 0;
    // loadPsdLayers pairs each decoded record with a layer made by the software renderer; each
    // layer must share the record's surface pointer and position.
    ASSERT_FALSE(loadPsdLayers(psd, layers, width, height, file, makeSoftwareRenderer(makeSoftwareLayer)))
        << getImageLoadError();
    ASSERT_EQ(layers.size(), 2u);
    for (const auto& entry : layers) {
        ASSERT_TRUE(entry.layer);
        EXPECT_EQ(entry.layer->getSurface(), entry.record.surface);
        EXPECT_EQ(entry.layer->getLeft(), entry.record.left);
        EXPECT_EQ(entry.layer->getTop(), entry.record.top);
    }
    // Blend modes come through too: 0 where no key was set, 4 for scrn.
    EXPECT_EQ(layers[0].layer->getLayerMode(), 0);
    EXPECT_EQ(layers[1].layer->getLayerMode(), 4);
    EXPECT_FLOAT_EQ(layers[1].layer->getAlpha(), 51 / 255.0f);
}

TEST(Psd, LayerRecordsOutsideTheFormatFailAndEmptyTheList) {
    CPsdLoader psd;
    struct SCase {
        const char* label;
        std::vector<int16_t> ids;
    } cases[] = {
        {"user mask", {-1, 0, 1, 2, -2}}, {"channel id 3", {0, 1, 2, 3}}, {"channel id -3", {-3, 0}}};
    for (const auto& c : cases) {
        SPsdDocument doc = flat(3, 0);
        doc.layers.push_back(layer("fine", 0, 0, 2, 2, {0, 1, 2}, false, 3));
        doc.layers.push_back(layer("bad", 0, 0, 2, 2, c.ids, false, 3));
        const auto bytes = writePsd(doc);
        std::vector<SPsdLayerEntry> layers;
        int width = 0, height = 0;
        // One bad record fails the whole call and leaves no records, not even the valid first
        // layer.
        EXPECT_TRUE(psd.decodeLayers(layers, width, height, bytes.data(), bytes.size(), makeSurface))
            << c.label;
        EXPECT_TRUE(layers.empty()) << c.label;
        EXPECT_FALSE(getImageLoadError().empty()) << c.label;
    }
    // Every prefix of a layered document fails cleanly.
    SPsdDocument doc = flat(3, 0);
    doc.layers.push_back(layer("one", 0, 0, 3, 2, {-1, 0, 1, 2}, true, 3));
    doc.layers.push_back(layer("two", 1, 1, 2, 2, {0, 1, 2}, false, 3));
    const auto whole = writePsd(doc);
    // The layer information starts at 42 after its length; its last byte may be padding.
    const size_t layersEnd =
        42 + (size_t(whole[38]) << 24 | whole[39] << 16 | whole[40] << 8 | whole[41]) - 1;
    // Each cut from 34 up to just before that last byte must fail and leave the list empty.
    for (size_t cut = 0; cut < layersEnd; ++cut) {
        std::vector<SPsdLayerEntry> layers;
        int width = 0, height = 0;
        if (cut < 34) continue; // before the layer section a short file still fails, checked below
        EXPECT_TRUE(psd.decodeLayers(layers, width, height, whole.data(), cut, makeSurface))
            << "cut at " << cut;
        EXPECT_TRUE(layers.empty());
    }
    std::vector<SPsdLayerEntry> layers;
    int width = 0, height = 0;
    // 20 bytes end inside the 26-byte header.
    EXPECT_TRUE(psd.decodeLayers(layers, width, height, whole.data(), 20, makeSurface));
}

TEST(Psd, ADocumentWithoutLayersHasNoRecordsAndFilesLoad) {
    const auto folder = makeTempFolder("psdfile");
    writeBytes(folder + "/flat.psd", writePsd(flat(3, 0)));
    CPsdLoader psd;
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(folder + "/flat.psd"));
    // Starts with two entries; loadLayers must empty the list for a document without layers.
    std::vector<SPsdLayerEntry> layers(2);
    int width = 0, height = 0;
    // Success here, with the document width filled in.
    EXPECT_FALSE(psd.loadLayers(layers, width, height, file, makeSurface));
    EXPECT_TRUE(layers.empty());
    EXPECT_EQ(width, int(kWidth));
    auto surface = makeSurface();
    // The same open file then loads as a flat image.
    EXPECT_FALSE(psd.load(surface, file));
    EXPECT_EQ(surface->getHeight(), int(kHeight));
}

} // namespace
} // namespace tolvane
