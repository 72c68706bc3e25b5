#include "graphics/surface.h"

#include "core/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

TEST(SurfaceTest, NewSurfaceIsEmptyWithAlphaFormat) {
    auto surface = makeSurface();
    EXPECT_EQ(surface->getWidth(), 0);
    EXPECT_EQ(surface->getHeight(), 0);
    EXPECT_EQ(surface->getFormat(), kSurfaceFormatAlpha);
    EXPECT_EQ(surface->getFlags(), kSurfaceFlagNone);
    EXPECT_EQ(surface->getByteSize(), 0);
    EXPECT_EQ(surface->getRow(0), nullptr);
    EXPECT_EQ(surface->getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu);
}

TEST(SurfaceTest, SizesFollowTheFormat) {
    struct Case {
        ESurfaceFormat format;
        int bytesPerPixel, rowBytes, byteSize;
    };
    for (const Case& c : {Case{kSurfaceFormatGray, 1, 3, 6}, Case{kSurfaceFormatOpaque, 4, 12, 24},
                          Case{kSurfaceFormatAlpha, 4, 12, 24}}) {
        CSurface surface;
        ASSERT_FALSE(surface.create(3, 2, c.format, kSurfaceFlagRenderTarget));
        EXPECT_EQ(surface.getBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(surface.getRowBytes(), c.rowBytes);
        EXPECT_EQ(surface.getByteSize(), c.byteSize);
        EXPECT_EQ(surface.getStorageWidth(), 3);
        EXPECT_EQ(surface.getStorageHeight(), 2);
        EXPECT_EQ(surface.getFlags(), kSurfaceFlagRenderTarget);
        EXPECT_EQ(surface.getRow(1) - surface.getRow(0), c.rowBytes);
    }
}

TEST(SurfaceTest, RefusedCreatesLeaveNoPixels) {
    struct Case {
        int width, height, format;
    };
    const Case cases[] = {
        {3, 2, 3},             // unknown format
        {-1, 2, 1},            // negative width
        {2, -1, 1},            // negative height
        {65536, 65536, 1},     // 16 GiB: past the limit, and its byte count does not fit 32 bits
        {INT_MAX, 1, 2},       // the row alone overflows
        {INT_MAX, 0, 2},       // even with no rows the row size must stay countable
        {INT_MAX, INT_MAX, 0}, // gray surfaces are held to the same limit
        {32768, 32769, 1},     // just past the limit
    };
    for (const Case& c : cases) {
        CSurface surface;
        ASSERT_FALSE(surface.create(4, 4, kSurfaceFormatAlpha, kSurfaceFlagNone));
        EXPECT_TRUE(surface.create(c.width, c.height, ESurfaceFormat(c.format), kSurfaceFlagNone))
            << c.width << "x" << c.height << " format " << c.format;
        EXPECT_EQ(surface.getRow(0), nullptr);
        EXPECT_EQ(surface.getByteSize(), 0);
        EXPECT_LE(surface.getRowBytes(), 0);
        // Without pixels every writer is a no-op and every reader reports the absence.
        surface.fill(0x12345678);
        surface.clear();
        surface.unlock();
        EXPECT_EQ(surface.getPixel(TPoint<int>(0, 0)), 0xFFFFFFFFu);
    }
}

TEST(SurfaceTest, GrayPixelsReadAsOneByte) {
    CSurface surface;
    ASSERT_FALSE(surface.create(2, 2, kSurfaceFormatGray, kSurfaceFlagNone));
    surface.fill(0xAABBCCFF);
    EXPECT_EQ(surface.getPixel(TPoint<int>(1, 1)), 255u);
    surface.getRow(1)[0] = 0x7F;
    EXPECT_EQ(surface.getPixel(TPoint<int>(0, 1)), 0x7Fu);
}

TEST(SurfaceTest, FillWritesTheValueLowByteFirst) {
    CSurface gray;
    ASSERT_FALSE(gray.create(3, 2, kSurfaceFormatGray, kSurfaceFlagNone));
    gray.fill(0x11223344);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(gray.getRow(y)[x], 0x44);

    CSurface color;
    ASSERT_FALSE(color.create(3, 2, kSurfaceFormatAlpha, kSurfaceFlagNone));
    color.fill(0x11223344);
    const uint8_t expected[4] = {0x44, 0x33, 0x22, 0x11};
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(color.getRow(y)[i], expected[i % 4]);
    EXPECT_EQ(color.getPixel(TPoint<int>(2, 1)), 0x11223344u);

    color.clear();
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) EXPECT_EQ(color.getRow(y)[i], 0);
}

TEST(SurfaceTest, ReadsOutsideTheStorageAreRefused) {
    CSurface surface;
    ASSERT_FALSE(surface.create(3, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
    surface.fill(0x01020304);
    EXPECT_EQ(surface.getRow(-1), nullptr);
    EXPECT_EQ(surface.getRow(2), nullptr);
    EXPECT_EQ(surface.getPixel(TPoint<int>(3, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(surface.getPixel(TPoint<int>(-1, 0)), 0xFFFFFFFFu);
    EXPECT_EQ(surface.getPixel(TPoint<int>(0, 2)), 0xFFFFFFFFu);
}

TEST(SurfaceTest, CreatingAgainTakesTheNewShape) {
    CSurface surface;
    ASSERT_FALSE(surface.create(3, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
    surface.fill(0xFFFFFFFF);
    ASSERT_FALSE(surface.create(5, 1, kSurfaceFormatGray, kSurfaceFlagComputeOutput));
    EXPECT_EQ(surface.getWidth(), 5);
    EXPECT_EQ(surface.getHeight(), 1);
    EXPECT_EQ(surface.getFormat(), kSurfaceFormatGray);
    EXPECT_EQ(surface.getFlags(), kSurfaceFlagComputeOutput);
    EXPECT_EQ(surface.getByteSize(), 5);
    EXPECT_EQ(surface.getRow(1), nullptr);
}

TEST(SurfaceTest, EmptySizeIsAcceptedWithoutPixels) {
    CSurface surface;
    EXPECT_FALSE(surface.create(0, 7, kSurfaceFormatAlpha, kSurfaceFlagNone));
    EXPECT_EQ(surface.getHeight(), 7);
    EXPECT_EQ(surface.getByteSize(), 0);
    EXPECT_EQ(surface.getRow(0), nullptr);
    surface.fill(1);
    surface.unlock();
}

TEST(SurfaceTest, UnlockWithoutMarginChangesNothing) {
    CSurface surface;
    ASSERT_FALSE(surface.create(2, 2, kSurfaceFormatAlpha, kSurfaceFlagNone));
    const uint32_t values[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        uint32_t v = values[i];
        std::memcpy(surface.getRow(i / 2) + (i % 2) * 4, &v, 4);
    }
    surface.unlock();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(surface.getPixel(TPoint<int>(i % 2, i / 2)), values[i]);
}

// A surface with a storage margin, as a GPU surface keeps one for bilinear sampling.
class CMarginSurface : public CSurface {
public:
    bool createWithMargin(int w, int h, ESurfaceFormat f) {
        if (create(w + 1, h + 1, f, kSurfaceFlagNone)) return true;
        width = w;
        height = h;
        return false;
    }
};

TEST(SurfaceTest, UnlockReplicatesTheLastColumnAndRowIntoTheMargin) {
    CMarginSurface surface;
    ASSERT_FALSE(surface.createWithMargin(2, 2, kSurfaceFormatGray));
    std::memset(surface.getRow(0), 0, 3);
    std::memset(surface.getRow(1), 0, 3);
    std::memset(surface.getRow(2), 0, 3);
    surface.getRow(0)[1] = 10;
    surface.getRow(1)[0] = 20;
    surface.getRow(1)[1] = 30;
    surface.unlock();
    EXPECT_EQ(surface.getRow(0)[2], 10);
    EXPECT_EQ(surface.getRow(1)[2], 30);
    EXPECT_EQ(surface.getRow(2)[0], 20);
    EXPECT_EQ(surface.getRow(2)[1], 30);
    EXPECT_EQ(surface.getRow(2)[2], 30);
}

// The runs of a row as (begin, end) pairs.
std::vector<std::pair<int, int>> runsOfRow(const SOpaqueRows& rows, int y) {
    std::vector<std::pair<int, int>> out;
    for (uint32_t i = rows.rowStarts[size_t(y)]; i < rows.rowStarts[size_t(y) + 1]; ++i)
        out.emplace_back(rows.runs[i].begin, rows.runs[i].end);
    return out;
}

// Opaque runs are listed from the fourth byte as it stands, in either 32-bit format, only when long enough,
// and are made on an ask in a later frame with no change since; every way of changing the pixels drops them.
TEST(SurfaceTest, OpaqueRunsFollowEveryChangeOfThePixels) {
    const int min = SOpaqueRows::kMinOpaqueRun;
    for (ESurfaceFormat format : {kSurfaceFormatAlpha, kSurfaceFormatOpaque}) {
        auto surface = makeSurface();
        ASSERT_FALSE(surface->create(3 * min, 2, format, kSurfaceFlagNone));
        surface->fill(0xFF000000);
        uint64_t frame = 1;
        // Made on the ask of a later frame: not on the first ask, nor on a second ask in the same frame.
        auto made = [&] {
            EXPECT_EQ(surface->getOpaqueRows(frame), nullptr);
            EXPECT_EQ(surface->getOpaqueRows(frame), nullptr);
            const SOpaqueRows* rows = surface->getOpaqueRows(++frame);
            EXPECT_NE(rows, nullptr);
            return rows;
        };
        const SOpaqueRows* rows = made();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(runsOfRow(*rows, 0), (std::vector<std::pair<int, int>>{{0, 3 * min}}));
        EXPECT_EQ(surface->getOpaqueRows(++frame), rows);

        // A run one pixel short is left out; 254 is not opaque.
        surface->getRow(1)[(min - 1) * 4 + 3] = 254;
        surface->getRow(1)[(2 * min) * 4 + 3] = 0;
        rows = made();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(runsOfRow(*rows, 0), (std::vector<std::pair<int, int>>{{0, 3 * min}}));
        EXPECT_EQ(runsOfRow(*rows, 1), (std::vector<std::pair<int, int>>{{min, 2 * min}}));

        const std::function<void()> changes[] = {
            [&] { surface->getRow(0)[3] = 0; },
            [&] { surface->fill(0xFF000000); },
            [&] { surface->clear(); },
            [&] { surface->unlock(); },
            [&] { surface->create(min, 1, format, kSurfaceFlagNone); },
        };
        for (const auto& change : changes) {
            ASSERT_NE(surface->getOpaqueRows(++frame), nullptr);
            change();
            EXPECT_EQ(surface->getOpaqueRows(++frame), nullptr);
            EXPECT_NE(surface->getOpaqueRows(++frame), nullptr);
        }
        // Reading leaves them.
        ASSERT_NE(surface->readRow(0), nullptr);
        EXPECT_NE(surface->getOpaqueRows(++frame), nullptr);
    }

    // None for a gray surface, nor for a subclass, which may write its pixels some other way.
    auto gray = makeSurface();
    ASSERT_FALSE(gray->create(2 * min, 1, kSurfaceFormatGray, kSurfaceFlagNone));
    CMarginSurface margin;
    ASSERT_FALSE(margin.createWithMargin(2 * min, 1, kSurfaceFormatAlpha));
    margin.fill(0xFFFFFFFF);
    for (uint64_t frame = 1; frame < 4; ++frame) {
        EXPECT_EQ(gray->getOpaqueRows(frame), nullptr);
        EXPECT_EQ(margin.getOpaqueRows(frame), nullptr);
    }
}

} // namespace
} // namespace tolvane
