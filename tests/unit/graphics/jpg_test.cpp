// JPEG decoding with and without an alpha JPEG, over images ImageMagick makes at test time, and writing.
#include "core/file.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tolvane {
namespace {

using namespace testing_images;

// Two flat 8 x 8 blocks side by side survive JPEG almost unchanged at quality 100 without subsampling.
constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr int kTolerance = 6;
const uint8_t kLeft[3] = {200, 40, 90}; // R, G, B
const uint8_t kRight[3] = {20, 160, 230};
const uint8_t kAlphaLeft = 0, kAlphaRight = 200;

const std::vector<std::string> kExact = {"-quality", "100", "-sampling-factor", "1x1"};

std::vector<uint8_t> blocks(int channels, int width = kWidth, int height = kHeight) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            if (channels == 1) {
                pixels.push_back(left ? kAlphaLeft : kAlphaRight);
            } else {
                const uint8_t* c = left ? kLeft : kRight;
                pixels.insert(pixels.end(), c, c + 3);
            }
        }
    }
    return pixels;
}

// The number of components in the first start-of-frame segment.
int componentsOf(const std::vector<uint8_t>& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC1 || jpeg[i + 1] == 0xC2))
            return jpeg[i + 9];
    return -1;
}

class JpgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTempFolder("jpg");
        colour = convertRaw(folder, blocks(3), kWidth, kHeight, "rgb", kExact, "colour.jpg");
        gray = convertRaw(folder, blocks(1), kWidth, kHeight, "gray", kExact, "gray.jpg");
        auto wide = convertRaw(folder, blocks(1, 32, 8), 32, 8, "gray", kExact, "wide.jpg");
        wideGray = wide;
    }
    static std::string folder;
    static std::vector<uint8_t> colour, gray, wideGray;
};
std::string JpgTest::folder;
std::vector<uint8_t> JpgTest::colour, JpgTest::gray, JpgTest::wideGray;

void expectNear(int actual, int expected, const std::string& where, int tolerance = kTolerance) {
    EXPECT_LE(std::abs(actual - expected), tolerance) << where << ": " << actual << " vs " << expected;
}

TEST_F(JpgTest, FixturesAreWhatTheCasesNeed) {
    EXPECT_EQ(componentsOf(colour), 3);
    EXPECT_EQ(componentsOf(gray), 1);
}

TEST_F(JpgTest, ColourDecodesToBlueGreenRedAndOpaque) {
    CJpg jpg;
    auto surface = makeSurface();
    ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size())) << getImageLoadError();
    ASSERT_EQ(surface->getFormat(), kSurfaceFormatOpaque);
    ASSERT_EQ(surface->getWidth(), kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* pixel = surface->getRow(y) + x * 4;
            const uint8_t* c = x < kWidth / 2 ? kLeft : kRight;
            const std::string where = std::to_string(x) + "," + std::to_string(y);
            expectNear(pixel[0], c[2], where);
            expectNear(pixel[1], c[1], where);
            expectNear(pixel[2], c[0], where);
            EXPECT_EQ(pixel[3], 255) << where;
        }
    }
}

TEST_F(JpgTest, GrayDecodesToOneBytePerPixel) {
    CJpg jpg;
    auto surface = makeSurface();
    ASSERT_FALSE(jpg.decode(surface, gray.data(), gray.size())) << getImageLoadError();
    ASSERT_EQ(surface->getFormat(), kSurfaceFormatGray);
    expectNear(surface->getRow(3)[2], kAlphaLeft, "left");
    expectNear(surface->getRow(3)[12], kAlphaRight, "right");
}

TEST_F(JpgTest, AnAlphaJpegSuppliesTheFourthByte) {
    CJpg jpg;
    auto surface = makeSurface();
    ASSERT_FALSE(jpg.decode(surface, colour.data(), colour.size(), gray.data(), gray.size()))
        << getImageLoadError();
    ASSERT_EQ(surface->getFormat(), kSurfaceFormatAlpha);
    for (int y = 0; y < kHeight; ++y) {
        expectNear(surface->getRow(y)[2 * 4 + 3], kAlphaLeft, "left alpha");
        expectNear(surface->getRow(y)[12 * 4 + 3], kAlphaRight, "right alpha");
        expectNear(surface->getRow(y)[12 * 4 + 2], kRight[0], "right red");
    }
    // The buffer is reused and grows: a larger pair after a smaller one still decodes.
    auto wideColour = convertRaw(folder, blocks(3, 32, 8), 32, 8, "rgb", kExact, "widecolour.jpg");
    ASSERT_FALSE(jpg.decode(surface, wideColour.data(), wideColour.size(), wideGray.data(), wideGray.size()));
    expectNear(surface->getRow(7)[31 * 4 + 3], kAlphaRight, "wide alpha");
}

TEST_F(JpgTest, AlphaThatDoesNotMatchTheColourImageIsRefused) {
    CJpg jpg;
    auto surface = makeSurface();
    struct SCase {
        const char* label;
        const std::vector<uint8_t>* main;
        const std::vector<uint8_t>* alpha;
        size_t alphaSize;
    } cases[] = {
        {"gray main with alpha", &gray, &gray, gray.size()},
        {"alpha of another width", &colour, &wideGray, wideGray.size()},
        {"alpha with three components", &colour, &colour, colour.size()},
        {"alpha of size 0", &colour, &gray, 0},
        {"alpha cut short", &colour, &gray, gray.size() / 3},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(jpg.decode(surface, c.main->data(), c.main->size(), c.alpha->data(), c.alphaSize))
            << c.label;
        EXPECT_FALSE(getImageLoadError().empty()) << c.label;
    }
}

TEST_F(JpgTest, DamagedDataFailsWithAMessage) {
    CJpg jpg;
    auto surface = makeSurface();
    EXPECT_TRUE(jpg.decode(surface, colour.data(), 1));
    EXPECT_TRUE(jpg.decode(surface, colour.data() + 1, colour.size() - 1));
    EXPECT_TRUE(jpg.decode(nullptr, colour.data(), colour.size()));
    EXPECT_TRUE(jpg.decode(surface, colour.data(), 40));
    EXPECT_NE(getImageLoadError().find("JPEG"), std::string::npos);
    // A start of frame that declares 65000 x 65000 pixels is refused before any surface is made.
    auto huge = colour;
    for (size_t i = 2; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xFD, huge[i + 6] = 0xE8, huge[i + 7] = 0xFD, huge[i + 8] = 0xE8;
            break;
        }
    }
    EXPECT_TRUE(jpg.decode(surface, huge.data(), huge.size()));
    EXPECT_NE(getImageLoadError().find("limit"), std::string::npos) << getImageLoadError();
}

// Noise, so that the entropy-coded data is most of the file and a cut lands inside it.
std::vector<uint8_t> noise(size_t count) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return bytes;
}

// A side x side picture of noise saved by the engine's own writer; empty when it could not be.
std::vector<uint8_t> savedNoise(CJpg& jpg, int side) {
    auto picture = makeSurface();
    std::vector<uint8_t> written;
    if (picture->create(side, side, kSurfaceFormatAlpha, kSurfaceFlagNone)) return written;
    const std::vector<uint8_t> pixels = noise(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        std::memcpy(picture->getRow(y), &pixels[size_t(y) * side * 4], size_t(side) * 4);
    if (jpg.save(picture, written, 90) == 0) written.clear();
    return written;
}

// Whether the start-of-scan segment lies wholly inside the first size bytes.
bool cutInsideTheScan(const std::vector<uint8_t>& jpeg, size_t size) {
    for (size_t i = 2; i + 4 < size; ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]) < size;
    return false;
}

// libjpeg only warns when the data ends early and fills the missing rows with gray; a file cut short is a
// damaged file all the same, as colour image and as alpha image. Stray bytes between segments lose no pixel.
TEST_F(JpgTest, DataCutShortFailsInsteadOfDecodingGrayRows) {
    constexpr int kSide = 64;
    CJpg jpg;
    const std::vector<uint8_t> written = savedNoise(jpg, kSide);
    ASSERT_FALSE(written.empty());
    const auto alpha =
        convertRaw(folder, noise(size_t(kSide) * kSide), kSide, kSide, "gray", kExact, "noise.jpg");
    ASSERT_TRUE(cutInsideTheScan(written, written.size() / 3));
    ASSERT_TRUE(cutInsideTheScan(alpha, alpha.size() / 3));

    auto surface = makeSurface();
    ASSERT_FALSE(jpg.decode(surface, written.data(), written.size()));
    ASSERT_FALSE(jpg.decode(surface, written.data(), written.size(), alpha.data(), alpha.size()));
    EXPECT_TRUE(jpg.decode(surface, written.data(), written.size() / 3));
    EXPECT_NE(getImageLoadError().find("Premature end"), std::string::npos) << getImageLoadError();
    EXPECT_TRUE(jpg.decode(surface, written.data(), written.size(), alpha.data(), alpha.size() / 3));
    EXPECT_NE(getImageLoadError().find("Premature end"), std::string::npos) << getImageLoadError();

    // Through a file, as the loaders read it.
    writeBytes(folder + "/cut.jpg",
               std::vector<uint8_t>(written.begin(), written.begin() + written.size() / 3));
    auto file = std::make_shared<CFile>();
    ASSERT_FALSE(file->open(folder + "/cut.jpg"));
    EXPECT_TRUE(jpg.load(surface, file));

    std::vector<uint8_t> stray(written.begin(), written.end() - 2);
    stray.insert(stray.end(), {0x12, 0x34, 0xFF, 0xD9});
    EXPECT_FALSE(jpg.decode(surface, stray.data(), stray.size())) << getImageLoadError();
}

// Data that ends where its closing marker should stand has every pixel, and decodes as the whole file does;
// data that ends any earlier is still refused, whether inside the scan data or between progressive scans.
TEST_F(JpgTest, OnlyTheClosingMarkerMayBeMissing) {
    constexpr int kSide = 64;
    CJpg jpg;
    const std::vector<uint8_t> sequential = savedNoise(jpg, kSide);
    ASSERT_FALSE(sequential.empty());
    std::vector<std::string> progressiveOptions = kExact;
    progressiveOptions.insert(progressiveOptions.end(), {"-interlace", "Plane"});
    const auto progressive = convertRaw(folder, noise(size_t(kSide) * kSide * 3), kSide, kSide, "rgb",
                                        progressiveOptions, "noise_progressive.jpg");
    const auto grayNoise =
        convertRaw(folder, noise(size_t(kSide) * kSide), kSide, kSide, "gray", kExact, "noise_gray.jpg");

    auto withoutEnd = [](const std::vector<uint8_t>& jpeg) {
        EXPECT_TRUE(jpeg.size() > 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9);
        return std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2);
    };
    auto decoded = [&jpg](const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>* alpha = nullptr) {
        auto surface = makeSurface();
        const bool failed = alpha
                                ? jpg.decode(surface, jpeg.data(), jpeg.size(), alpha->data(), alpha->size())
                                : jpg.decode(surface, jpeg.data(), jpeg.size());
        std::vector<uint8_t> bytes;
        if (failed) return bytes;
        for (int y = 0; y < surface->getHeight(); ++y)
            bytes.insert(bytes.end(), surface->getRow(y), surface->getRow(y) + surface->getRowBytes());
        return bytes;
    };
    const std::vector<uint8_t>* const wholes[] = {&sequential, &progressive, &grayNoise};
    for (const auto* whole : wholes) {
        const std::vector<uint8_t> expected = decoded(*whole);
        ASSERT_FALSE(expected.empty()) << getImageLoadError();
        EXPECT_EQ(decoded(withoutEnd(*whole)), expected) << getImageLoadError();
        // Sixteen bytes more gone cut into the last scan's data.
        const std::vector<uint8_t> cut(whole->begin(), whole->end() - 18);
        EXPECT_TRUE(decoded(cut).empty());
        EXPECT_NE(getImageLoadError().find("Premature end"), std::string::npos) << getImageLoadError();
    }
    const auto grayAlone = withoutEnd(grayNoise);
    EXPECT_FALSE(decoded(sequential, &grayAlone).empty()) << getImageLoadError();

    // A progressive file that stops right before its last scan: every scan it has is whole, yet the last
    // one's coefficients are missing.
    size_t lastScan = 0;
    for (size_t i = 2; i + 1 < progressive.size(); ++i)
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) lastScan = i;
    ASSERT_GT(lastScan, 0u);
    for (size_t end : {lastScan, lastScan - 1}) {
        EXPECT_TRUE(decoded(std::vector<uint8_t>(progressive.begin(), progressive.begin() + end)).empty());
        EXPECT_NE(getImageLoadError().find("Premature end"), std::string::npos) << getImageLoadError();
    }
}

// A progressive decoder allocates the coefficients of the whole frame when it starts, so a small file that
// declares a vast frame must be refused before that, as colour image and as alpha image.
TEST_F(JpgTest, AVastProgressiveFrameIsRefusedBeforeTheDecoderStarts) {
    std::vector<std::string> progressive = kExact;
    progressive.insert(progressive.end(), {"-interlace", "Plane"});
    auto vast = [&](std::vector<uint8_t> jpeg) {
        for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
                jpeg[i + 5] = 0xFD, jpeg[i + 6] = 0xE8, jpeg[i + 7] = 0xFD, jpeg[i + 8] = 0xE8;
                return jpeg;
            }
        }
        ADD_FAILURE() << "no progressive start of frame";
        return jpeg;
    };
    const auto colourFrame =
        vast(convertRaw(folder, blocks(3), kWidth, kHeight, "rgb", progressive, "progressive.jpg"));
    const auto alphaFrame =
        vast(convertRaw(folder, blocks(1), kWidth, kHeight, "gray", progressive, "progressive_gray.jpg"));
    CJpg jpg;
    auto surface = makeSurface();
    EXPECT_TRUE(jpg.decode(surface, colourFrame.data(), colourFrame.size()));
    EXPECT_NE(getImageLoadError().find("limit"), std::string::npos) << getImageLoadError();
    EXPECT_TRUE(jpg.decode(surface, gray.data(), gray.size(), alphaFrame.data(), alphaFrame.size()));
    EXPECT_NE(getImageLoadError().find("limit"), std::string::npos) << getImageLoadError();
}

TEST_F(JpgTest, LoadsFromAFile) {
    writeBytes(folder + "/x.jpg", colour);
    writeBytes(folder + "/notjpeg.jpg", std::vector<uint8_t>{'n', 'o', 'p', 'e'});
    CJpg jpg;
    std::vector<std::string> extensions = {"junk"};
    jpg.getExtensions(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string>{"jpg", "jpeg", "JPG", "JPEG"}));
    auto file = std::make_shared<CFile>();
    auto surface = makeSurface();
    ASSERT_FALSE(file->open(folder + "/x.jpg"));
    EXPECT_FALSE(jpg.load(surface, file));
    EXPECT_EQ(surface->getWidth(), kWidth);
    ASSERT_FALSE(file->open(folder + "/notjpeg.jpg"));
    EXPECT_TRUE(jpg.load(surface, file));
}

TEST_F(JpgTest, SavedSurfacesDecodeBackClose) {
    CJpg jpg;
    auto surface = makeSurface();
    ASSERT_FALSE(surface->create(kWidth, kHeight, kSurfaceFormatAlpha, kSurfaceFlagNone));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* c = x < kWidth / 2 ? kLeft : kRight;
            uint8_t* pixel = surface->getRow(y) + x * 4;
            pixel[0] = c[2], pixel[1] = c[1], pixel[2] = c[0], pixel[3] = 7; // the fourth byte is ignored
        }
    }
    std::vector<uint8_t> encoded;
    const uint32_t size = jpg.save(surface, encoded, 1000); // above 100 counts as 100
    ASSERT_GT(size, 0u);
    ASSERT_EQ(encoded.size(), size);
    auto back = makeSurface();
    ASSERT_FALSE(jpg.decode(back, encoded.data(), encoded.size()));
    // The encoder subsamples chroma by default, and the decoder does not smooth it back.
    expectNear(back->getRow(4)[2 * 4 + 2], kLeft[0], "red", 16);
    expectNear(back->getRow(4)[13 * 4 + 0], kRight[2], "blue", 16);

    auto grayish = makeSurface();
    ASSERT_FALSE(grayish->create(4, 4, kSurfaceFormatGray, kSurfaceFlagNone));
    EXPECT_EQ(jpg.save(grayish, encoded, 50), 0u);
    EXPECT_TRUE(encoded.empty());
}

} // namespace
} // namespace tolvane
