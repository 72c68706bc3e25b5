// PNG decoding over images that ImageMagick makes from raw pixels at test time, comments, and writing.
#include "core/file.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace tolvane {
namespace {

using namespace testing_images;

// A 5 by 3 image has 15 pixels, so the per-pixel formulas below stay within a byte (for the last
// pixel, i = 14, red is 14 × 16 = 224 and alpha 14 × 15 + 10 = 220), and a width of 5 leaves the
// last byte of each 1-, 2- and 4-bit row only partly used.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// A raw source image and what the surface must hold after decoding it (B, G, R, A or one gray byte).
struct SPngCase {
    // Becomes the instance's test name through the generator passed to INSTANTIATE_TEST_SUITE_P.
    const char* label;
    // Raw layout given both to sourcePixels and to convertRaw; it also decides how many bytes each
    // source pixel takes in the check: one for "gray", three for "rgb", four otherwise.
    const char* layout;
    // Extra converter arguments that force the colour type, bit depth or interlacing the case
    // needs.
    std::vector<std::string> options;
    // Output name; a prefix such as png24: or png8: picks the PNG flavour the converter writes.
    const char* output;
    int colorType; // what the fixture must be, so that the case tests what it says
    // Expected IHDR bit depth; for gray cases it also sets how many levels sourcePixels uses.
    int bitDepth;
    // Expected value of the IHDR interlace byte: 1 when true, 0 otherwise.
    bool interlaced;
    // Expected surface format as an int: 0 for one gray byte per pixel, 1 for the opaque cases and
    // 2 for those that carry alpha, matching the cases below.
    int surfaceFormat;
};

// Builds the interleaved source bytes pixel by pixel; bitDepth is both the gray bit depth and,
// when negative, a selector for the four-byte variants, so an "rgba" layout with depth 8 or 16
// takes the plain RGBA branch.
std::vector<uint8_t> sourcePixels(const std::string& layout, int bitDepth) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        if (layout == "gray") {
            // Levels that 1, 2 and 4 bits can hold exactly.
            const int levels = bitDepth == 1 ? 2 : bitDepth == 2 ? 4 : 16;
            // Spreads the levels evenly over 0..255: at depth 2, pixel 5 gives 5 % 4 = 1 and 1 ×
            // 255 / 3 = 85; depths 8 and 16 also fall to 16 levels here.
            pixels.push_back(uint8_t((i % levels) * 255 / (levels - 1)));
        } else if (layout == "rgb") {
            // Three bytes per pixel; at i = 14 this is 224, 143, 49.
            pixels.insert(pixels.end(), {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 3 + 7)});
        } else if (bitDepth == -1) { // gray with alpha
            // Red, green and blue are equal, so a gray-with-alpha PNG can hold the pixel without
            // loss; alpha falls from 250 to 124 at i = 14.
            pixels.insert(pixels.end(),
                          {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), uint8_t(250 - i * 9)});
        } else if (bitDepth == -2) { // few colours, binary transparency (what a palette keeps exactly)
            // Pixels 0, 4, 8 and 12 are fully clear, and colours cycle through three values with i
            // % 3, so the image needs only a few palette entries.
            const bool clear = i % 4 == 0;
            pixels.insert(pixels.end(),
                          {uint8_t(i % 3 * 100), 40, uint8_t(200 - i % 3 * 50), uint8_t(clear ? 0 : 255)});
        } else {
            pixels.insert(pixels.end(),
                          {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i * 3 + 7), uint8_t(i * 15 + 10)});
        }
    }
    return pixels;
}

// Parameterised fixture; folder is created once for the whole suite and shared by every case, each
// of which writes under a distinct output name.
class PngDecode : public ::testing::TestWithParam<SPngCase> {
protected:
    static void SetUpTestSuite() { folder = makeTempFolder("png"); }
    static std::string folder;
};
std::string PngDecode::folder;

TEST_P(PngDecode, DeliversBlueGreenRedAlphaOfTheSource) {
    const SPngCase& c = GetParam();
    // Chooses the sourcePixels selector: colour type 4 uses the gray-with-alpha data (-1), a
    // palette case with alpha uses the few-colour data (-2), and every other case passes its bit
    // depth, so paletteOpaque takes the rgb branch.
    const int sourceDepth = c.colorType == 4                                      ? -1
                            : c.colorType == 3 && std::string(c.layout) == "rgba" ? -2
                                                                                  : c.bitDepth;
    const auto source = sourcePixels(c.layout, sourceDepth);
    const auto png = convertRaw(folder, source, kWidth, kHeight, c.layout, c.options, c.output);
    // 33 bytes are the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC);
    // anything shorter cannot hold the header bytes read below.
    ASSERT_GT(png.size(), 33u) << "convert failed";
    // IHDR data starts at 16 with width and height (8 bytes), so 24 is bit depth, 25 colour type
    // and 28 interlace method; these checks make sure the converter produced the kind of file the
    // case names.
    ASSERT_EQ(png[24], c.bitDepth) << "fixture bit depth";
    ASSERT_EQ(png[25], c.colorType) << "fixture colour type";
    ASSERT_EQ(png[28], c.interlaced ? 1 : 0) << "fixture interlace";

    CPng loader;
    auto surface = makeSurface();
    // decode returns false on success; on failure the message from getImageLoadError is shown.
    ASSERT_FALSE(loader.decode(surface, png.data(), png.size())) << getImageLoadError();
    ASSERT_EQ(surface->getWidth(), kWidth);
    ASSERT_EQ(surface->getHeight(), kHeight);
    ASSERT_EQ(int(surface->getFormat()), c.surfaceFormat);
    // Bytes per source pixel, used to index source; the surface side is one byte in format 0 and
    // four otherwise.
    const int channels = std::string(c.layout) == "gray" ? 1 : std::string(c.layout) == "rgb" ? 3 : 4;
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = surface->getRow(y);
        for (int x = 0; x < kWidth; ++x) {
            // At x = 2, y = 1 with four channels this is (1 × 5 + 2) × 4 = 28.
            const uint8_t* in = &source[size_t((y * kWidth + x) * channels)];
            // Gray surfaces hold one byte per pixel, compared with the single source byte.
            if (c.surfaceFormat == 0) {
                EXPECT_EQ(row[x], in[0]) << x << "," << y;
                continue;
            }
            // Surface pixels are blue, green, red, alpha, so out[0] is checked against the
            // source's third byte and out[2] against its first.
            const uint8_t* out = row + x * 4;
            // Sources without alpha must decode fully opaque.
            const uint8_t alpha = channels == 4 ? in[3] : 255;
            EXPECT_EQ(out[3], alpha) << x << "," << y;
            if (alpha == 0) continue; // a palette may keep any colour under full transparency
            EXPECT_EQ(out[0], in[2]) << x << "," << y;
            EXPECT_EQ(out[1], in[1]) << x << "," << y;
            EXPECT_EQ(out[2], in[0]) << x << "," << y;
        }
    }
}

// Converter options pinning gray colour type 0 at one bit depth each; the 16-bit list also passes
// -depth 16 ahead of its defines, and kGrayAlpha pins colour type 4 at 8 bits.
const std::vector<std::string> kGray1 = {"-define", "png:color-type=0", "-define", "png:bit-depth=1"};
const std::vector<std::string> kGray2 = {"-define", "png:color-type=0", "-define", "png:bit-depth=2"};
const std::vector<std::string> kGray4 = {"-define", "png:color-type=0", "-define", "png:bit-depth=4"};
const std::vector<std::string> kGray8 = {"-define", "png:color-type=0", "-define", "png:bit-depth=8"};
const std::vector<std::string> kGray16 = {"-depth",           "16",      "-define",
                                          "png:color-type=0", "-define", "png:bit-depth=16"};
const std::vector<std::string> kGrayAlpha = {"-define", "png:color-type=4", "-define", "png:bit-depth=8"};

// Each SPngCase lists label, layout, options and output, then the expected colour type, bit depth,
// interlacing and surface format; the lambda names each instance after its label.
INSTANTIATE_TEST_SUITE_P(
    Formats, PngDecode,
    ::testing::Values(SPngCase{"gray1", "gray", kGray1, "g1.png", 0, 1, false, 0},
                      SPngCase{"gray2", "gray", kGray2, "g2.png", 0, 2, false, 0},
                      SPngCase{"gray4", "gray", kGray4, "g4.png", 0, 4, false, 0},
                      SPngCase{"gray8", "gray", kGray8, "g8.png", 0, 8, false, 0},
                      SPngCase{"gray16", "gray", kGray16, "g16.png", 0, 16, false, 0},
                      SPngCase{"rgb", "rgb", {}, "png24:rgb.png", 2, 8, false, 1},
                      SPngCase{"rgb16", "rgb", {"-depth", "16"}, "png48:rgb16.png", 2, 16, false, 1},
                      SPngCase{"rgba", "rgba", {}, "png32:rgba.png", 6, 8, false, 2},
                      SPngCase{"rgba16", "rgba", {"-depth", "16"}, "png64:rgba16.png", 6, 16, false, 2},
                      SPngCase{"grayAlpha", "rgba", kGrayAlpha, "ga.png", 4, 8, false, 2},
                      SPngCase{"paletteOpaque", "rgb", {}, "png8:pal.png", 3, 8, false, 1},
                      SPngCase{"paletteTrns", "rgba", {}, "png8:paltrns.png", 3, 8, false, 2},
                      SPngCase{
                          "interlaced", "rgba", {"-interlace", "PNG"}, "png32:adam7.png", 6, 8, true, 2}),
    [](const ::testing::TestParamInfo<SPngCase>& info) { return std::string(info.param.label); });

// An 8-bit RGB PNG of the same 5 by 3 source, written as small.png in the given folder; options
// add converter arguments such as text properties.
std::vector<uint8_t> smallRgbPng(const std::string& folder, const std::vector<std::string>& options = {}) {
    return convertRaw(folder, sourcePixels("rgb", 8), kWidth, kHeight, "rgb", options, "png24:small.png");
}

TEST(Png, LoadsThroughAFileAndChecksTheSignature) {
    const auto folder = makeTempFolder("pngfile");
    const auto png = smallRgbPng(folder);
    // a.png is valid; b.png differs from it in one byte only, so its failure comes from that byte.
    writeBytes(folder + "/a.png", png);
    auto notPng = png;
    notPng[13] = 'X'; // the IHDR type must be at bytes 12-15
    writeBytes(folder + "/b.png", notPng);

    CPng loader;
    auto file = std::make_shared<CFile>();
    // open returns false on success, like the loader calls.
    ASSERT_FALSE(file->open(folder + "/a.png"));
    auto surface = makeSurface();
    EXPECT_FALSE(loader.load(surface, file));
    EXPECT_EQ(surface->getWidth(), kWidth);
    ASSERT_FALSE(file->open(folder + "/b.png"));
    // The same loader and surface, after a successful load, now report failure and leave a
    // message.
    EXPECT_TRUE(loader.load(surface, file));
    EXPECT_FALSE(getImageLoadError().empty());
}

TEST(Png, AnEmptySurfaceReadsTheHeaderOnly) {
    const auto folder = makeTempFolder("pnghead");
    const auto png = smallRgbPng(folder);
    CPng loader;
    // With a null surface, decode still succeeds on a valid file.
    EXPECT_FALSE(loader.decode(nullptr, png.data(), png.size()));
}

// Damage that must fail with a message and never read or write outside a buffer (the sanitizer build
// runs these too).
TEST(Png, DamagedFilesFailWithAMessage) {
    const auto folder = makeTempFolder("pngbad");
    const auto png = smallRgbPng(folder);
    CPng loader;
    auto surface = makeSurface();
    // 20 ends inside the IHDR width and height, 40 inside the chunk after IHDR, and size - 13
    // drops the 12-byte IEND plus the last CRC byte of the chunk before it.
    for (size_t cut : {size_t(20), size_t(40), png.size() / 2, png.size() - 13}) {
        EXPECT_TRUE(loader.decode(surface, png.data(), cut)) << cut;
        EXPECT_FALSE(getImageLoadError().empty()) << cut;
    }
    // A header that asks for a surface past the byte limit: 0x10000 x 0x10000 pixels.
    auto huge = png;
    // Bytes 16-19 and 20-23 are the big-endian width and height; both become 65536, which is 2^32
    // pixels.
    huge[16] = 0, huge[17] = 1, huge[18] = 0, huge[19] = 0;
    huge[20] = 0, huge[21] = 1, huge[22] = 0, huge[23] = 0;
    EXPECT_TRUE(loader.decode(surface, huge.data(), huge.size()));
    EXPECT_NE(getImageLoadError().find("PNG"), std::string::npos) << getImageLoadError();
    // A chunk after the header whose length claims 1.2 GiB: refused before anything is reserved for it.
    auto bloated = std::vector<uint8_t>(png.begin(), png.begin() + 33);
    const uint8_t hostile[] = {0x4D, 0x4D, 0x4D, 0x25, 't', 'E', 'X', 't', 'd', 'a', 't', 'e'};
    bloated.insert(bloated.end(), hostile, hostile + sizeof hostile);
    bloated.insert(bloated.end(), png.begin() + 33, png.end());
    EXPECT_TRUE(loader.decode(surface, bloated.data(), bloated.size()));
    // The message must name the chunk length, showing the chunk was refused on its declared size.
    EXPECT_NE(getImageLoadError().find("chunk length"), std::string::npos) << getImageLoadError();
    // A flipped byte inside the image data.
    auto corrupt = png;
    const std::string text(png.begin(), png.end());
    // The chunk type is found by searching the bytes as text; idat is the offset of its 'I'.
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // idat + 4 is the start of the chunk data, whose first two bytes are the zlib header, so idat
    // + 6 is the first byte of the compressed data.
    corrupt[idat + 6] ^= 0xFF;
    EXPECT_TRUE(loader.decode(surface, corrupt.data(), corrupt.size()));
    EXPECT_FALSE(getImageLoadError().empty());
}

// zlib's own checksum over the inflated image is not computed: the chunk CRCs cover the same bytes. A file
// whose only fault is that checksum decodes; the same damage with the CRC left as it was still fails.
TEST(Png, TheChunkCrcGuardsTheImageData) {
    const auto folder = makeTempFolder("pngadler");
    auto png = smallRgbPng(folder);
    const std::string text(png.begin(), png.end());
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The 4 bytes before the type are the chunk length, big-endian.
    const size_t length = size_t(png[idat - 4]) << 24 | size_t(png[idat - 3]) << 16 |
                          size_t(png[idat - 2]) << 8 | size_t(png[idat - 1]);
    // Type, data and the 4-byte CRC must all lie inside the file.
    ASSERT_LE(idat + 4 + length + 4, png.size());
    png[idat + 4 + length - 1] ^= 0x5A; // the last byte of the zlib stream's checksum
    CPng loader;
    auto surface = makeSurface();
    // With the data changed and its CRC untouched, decoding fails.
    EXPECT_TRUE(loader.decode(surface, png.data(), png.size()));
    EXPECT_FALSE(getImageLoadError().empty());

    // The CRC covers the type and the data, so it is computed from idat over 4 + length bytes and
    // written big-endian right after the data.
    const uint32_t crc = uint32_t(crc32(0, png.data() + idat, uInt(4 + length)));
    for (int i = 0; i < 4; ++i) png[idat + 4 + length + i] = uint8_t(crc >> (24 - 8 * i));
    // Now only the zlib checksum is wrong, and the decode must succeed.
    EXPECT_FALSE(loader.decode(surface, png.data(), png.size())) << getImageLoadError();
    EXPECT_EQ(surface->getWidth(), kWidth);
}

TEST(Png, ReadsTextCommentsAndStopsAtIend) {
    const auto folder = makeTempFolder("pngtext");
    // Two text properties set through the converter; readComments must return both by keyword.
    const auto png = smallRgbPng(folder, {"-set", "Title", "first", "-set", "Author", "someone"});
    TPngComments comments;
    CPng loader;
    // readComments returns false on success and fills the map.
    ASSERT_FALSE(loader.readComments(png.data(), png.size(), comments)) << getImageLoadError();
    EXPECT_EQ(comments["Title"], "first");
    EXPECT_EQ(comments["Author"], "someone");

    // Through a file, and a file cut before IEND fails but keeps what it found.
    writeBytes(folder + "/cut.png", std::vector<uint8_t>(png.begin(), png.end() - 12));
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(folder + "/cut.png"));
    TPngComments partial;
    // Returns true for the missing IEND, but Title is already in the map.
    EXPECT_TRUE(loader.readComments(file, partial));
    EXPECT_EQ(partial["Title"], "first");
}

// Writes the given length big-endian regardless of data.size(), so a chunk can claim more or fewer
// bytes than it carries: chunk("tEXt", "abc", 300) gives 00 00 01 2C, the type, abc and four zero
// bytes.
std::vector<uint8_t> chunk(const std::string& type, const std::string& data, uint32_t length) {
    std::vector<uint8_t> out = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                uint8_t(length)};
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0); // CRC, not examined
    return out;
}

TEST(Png, CommentChunksAreTakenAsTheyAreAndLengthsCannotWrap) {
    // The 8-byte PNG signature; the files built here have no IHDR, and readComments still accepts
    // them below.
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto build = [&](std::vector<std::vector<uint8_t>> chunks) {
        std::vector<uint8_t> out = signature;
        for (auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
        return out;
    };
    CPng loader;
    // No zero byte: the whole data is the keyword. A later chunk replaces an earlier one.
    std::string twoZeros("k\0v\0rest", 8);
    // The first chunk has no zero byte at all; the second sets k to old, which the third replaces
    // with v.
    auto png = build({chunk("tEXt", "alone", 5), chunk("tEXt", std::string("k\0old", 5), 5),
                      chunk("tEXt", twoZeros, 8), chunk("IEND", "", 0)});
    // The map is not cleared first: kept stays, and alone and k are added, giving three entries.
    TPngComments comments = {{"kept", "yes"}};
    ASSERT_FALSE(loader.readComments(png.data(), png.size(), comments));
    EXPECT_EQ(comments.size(), 3u);
    EXPECT_EQ(comments["alone"], "");
    EXPECT_EQ(comments["k"], "v");
    EXPECT_EQ(comments["kept"], "yes");

    // A length of 0xFFFFFFFF would make length + 1 zero.
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
        auto hostile = build({chunk("tEXt", "", length)});
        TPngComments none;
        EXPECT_TRUE(loader.readComments(hostile.data(), hostile.size(), none)) << length;
        EXPECT_TRUE(none.empty());
    }
    // A chunk that claims more bytes than the file has.
    auto shortChunk = build({chunk("tEXt", "abc", 300)});
    TPngComments none;
    EXPECT_TRUE(loader.readComments(shortChunk.data(), shortChunk.size(), none));
    // Seven bytes cannot even hold the whole signature.
    EXPECT_TRUE(loader.readComments(signature.data(), 7, none));
}

TEST(Png, WrittenImagesReadBackEqualWithTheirComments) {
    CPng png;
    // Each surface format in turn: 0 with one byte per pixel, 1 and 2 with four.
    for (int format : {0, 1, 2}) {
        auto surface = makeSurface();
        // create returns false on success.
        ASSERT_FALSE(surface->create(7, 4, ESurfaceFormat(format), kSurfaceFlagNone));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < surface->getRowBytes(); ++x) surface->getRow(y)[x] = uint8_t(x * 13 + y * 71);
        // The second value has bytes above 127; the read-back map must equal this one byte for
        // byte.
        const TPngComments comments = {{"page", "3"}, {"font", "\x82\xa0 bytes"}};
        SPngBuffer buffer;
        // Too small for any PNG; the buffer's memory is released with delete[] at the end of each
        // pass, whatever the writer put there.
        buffer.data = new uint8_t[16]; // far too small: the writer must grow it
        buffer.capacity = 16;
        ASSERT_FALSE(png.saveWithComments(surface, buffer, 6, comments)) << getImageLoadError();
        ASSERT_GT(buffer.size, 16u);
        // size counts written bytes, and capacity must cover them.
        ASSERT_GE(buffer.capacity, buffer.size);

        auto back = makeSurface();
        ASSERT_FALSE(png.decode(back, buffer.data, buffer.size)) << getImageLoadError();
        ASSERT_EQ(int(back->getFormat()), format);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 7; ++x) {
                // One byte per pixel for format 0, four otherwise; format 1 compares only blue,
                // green and red, and its alpha must read 255.
                const int bytes = format == 0 ? 1 : 4;
                for (int b = 0; b < (format == 1 ? 3 : bytes); ++b) {
                    EXPECT_EQ(back->getRow(y)[x * bytes + b], surface->getRow(y)[x * bytes + b]);
                }
                if (format == 1) {
                    EXPECT_EQ(back->getRow(y)[x * 4 + 3], 255);
                }
            }
        }
        TPngComments read;
        ASSERT_FALSE(png.readComments(buffer.data, buffer.size, read));
        EXPECT_EQ(read, comments);
        SPngBuffer counting; // no data: only the length is counted
        // size must come out positive while data stays null.
        ASSERT_FALSE(png.save(surface, counting, -1));
        EXPECT_GT(counting.size, 0u);
        EXPECT_EQ(counting.data, nullptr);
        delete[] buffer.data;
    }
}

// Capacity 0 with a one-byte allocation: the writer must grow from nothing.
TEST(Png, AZeroCapacityBufferStillGrows) {
    CPng png;
    auto surface = makeSurface();
    ASSERT_FALSE(surface->create(2, 2, kSurfaceFormatAlpha, kSurfaceFlagNone));
    // The surface content is cleared so the saved image is defined.
    surface->clear();
    SPngBuffer buffer;
    buffer.data = new uint8_t[1];
    buffer.capacity = 0;
    ASSERT_FALSE(png.save(surface, buffer, 9));
    EXPECT_GE(buffer.capacity, buffer.size);
    auto back = makeSurface();
    // The grown buffer must decode again.
    EXPECT_FALSE(png.decode(back, buffer.data, buffer.size));
    delete[] buffer.data;
}

} // namespace
} // namespace tolvane
