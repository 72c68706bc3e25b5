/*
 * Makes and reuses a surface's pixel buffer, hands out its rows, fills, clears and pads it, and
 * finds its opaque runs. Writable access through getRow resets the opaque-run flags, so any
 * possible write invalidates the cached runs. getOpaqueRows builds runs only when it is asked in a
 * later frame with no getRow call in between.
 */
#include "graphics/surface.h"

#include "core/geometry.h"

#include <cstring>
#include <new>
#include <typeinfo>

namespace tolvane {

bool CSurface::create(int newWidth, int newHeight, ESurfaceFormat newFormat, ESurfaceFlags newFlags) {
    // A buffer that holds the new size and is not more than twice it is kept: surfaces remade every frame at
    // a size that changes a little (a layer being zoomed) then cost no allocation.
    std::unique_ptr<uint8_t[]> kept;
    int64_t keptCapacity = 0;
    if (pixels) {
        kept = std::move(pixels);
        keptCapacity = capacity;
    }
    // The old buffer was moved out first, so the reset here does not free it before its reuse is
    // decided.
    releasePixels();
    markContentChanged();
    format = newFormat;
    flags = newFlags;
    width = height = storageWidth = storageHeight = 0;

    const int bytesPerPixel = surfaceFormatBytes(newFormat);
    // A format without bytes or a negative size leaves an empty surface and returns true, which
    // reports failure.
    if (bytesPerPixel == 0 || newWidth < 0 || newHeight < 0) return true;
    // Each factor is checked on its own so that neither product can wrap.
    const int64_t rowBytes = int64_t(newWidth) * bytesPerPixel;
    if (rowBytes > kMaxSurfaceBytes) return true;
    const int64_t bytes = rowBytes * newHeight;
    if (bytes > kMaxSurfaceBytes) return true;

    // A size of zero bytes keeps no buffer but still records the width and height, and returns
    // false.
    if (bytes > 0) {
        // For example, a kept capacity of 1000 is reused for 600 bytes (600 ≤ 1000 and 1200 ≥
        // 1000) but not for 400 (800 < 1000).
        if (kept && bytes <= keptCapacity && bytes * 2 >= keptCapacity) {
            pixels = std::move(kept);
            capacity = keptCapacity;
        } else {
            kept.reset();
            pixels.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
            if (!pixels) return true;
            capacity = bytes;
        }
    }
    width = storageWidth = newWidth;
    height = storageHeight = newHeight;
    return false;
}

void CSurface::releasePixels() {
    opaqueRowsMade = askedUnchanged = false;
    pixels.reset();
    capacity = 0;
}

int CSurface::getRowBytes() const {
    return getBytesPerPixel() * width;
}

int CSurface::getByteSize() const {
    return int(int64_t(getBytesPerPixel()) * width * height);
}

uint8_t* CSurface::getRow(int y) {
    // The caller may write through the row, so the cached opaque runs and the unchanged-ask record
    // are dropped.
    opaqueRowsMade = askedUnchanged = false;
    return const_cast<uint8_t*>(readRow(y));
}

uint32_t CSurface::getPixel(const TPoint<int>& point) {
    return getPixelAt(point.getX(), point.getY());
}

uint32_t CSurface::getPixelAt(int x, int y) {
    const uint8_t* row = getRow(y);
    // A missing row or an x outside the storage width gives 0xFFFFFFFF.
    if (!row || x < 0 || x >= storageWidth) return 0xFFFFFFFFu;
    if (format == kSurfaceFormatGray) return row[x];
    uint32_t value;
    std::memcpy(&value, row + size_t(x) * 4, 4);
    return value;
}

void CSurface::fill(uint32_t value) {
    // A surface without rows is left untouched and not marked changed.
    if (!getRow(0)) return;
    markContentChanged();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = getRow(y);
        if (format == kSurfaceFormatGray) {
            std::memset(row, int(value & 0xFF), size_t(width));
        } else {
            for (int x = 0; x < width; ++x) std::memcpy(row + size_t(x) * 4, &value, 4);
        }
    }
}

void CSurface::clear() {
    if (!getRow(0)) return;
    markContentChanged();
    for (int y = 0; y < height; ++y) std::memset(getRow(y), 0, size_t(getRowBytes()));
}

void CSurface::unlock() {
    if (!getRow(0)) return;
    markContentChanged();
    const int bytesPerPixel = getBytesPerPixel();
    // When the visible size is smaller than the storage, each row's last pixel is repeated one
    // pixel to the right, and the last row is copied to the next storage row.
    if (width > 0 && width < storageWidth && height > 0) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = getRow(y);
            std::memcpy(row + size_t(width) * bytesPerPixel, row + size_t(width - 1) * bytesPerPixel,
                        size_t(bytesPerPixel));
        }
    }
    if (height > 0 && height < storageHeight) {
        std::memcpy(getRow(height), getRow(height - 1), size_t(storageWidth) * bytesPerPixel);
    }
}

const SOpaqueRows* CSurface::getOpaqueRows(uint64_t frame) {
    if (opaqueRowsMade) return &opaqueRows;
    // Runs are found only for plain CSurface objects with 4 bytes per pixel.
    if (typeid(*this) != typeid(CSurface) || getBytesPerPixel() != 4 || !pixels) return nullptr;
    // The first ask, or another ask in the same frame, only records the frame. For example, frame
    // 5 gives null twice, and frame 6 builds the runs if nothing wrote in between.
    if (!askedUnchanged || askedFrame == frame) {
        askedUnchanged = true;
        askedFrame = frame;
        return nullptr;
    }
    // Row y's runs are runs[rowStarts[y]] up to runs[rowStarts[y+1]]. A run is a span whose fourth
    // byte is 255, kept only if it is at least kMinOpaqueRun long.
    opaqueRows.rowStarts.assign(size_t(height) + 1, 0);
    opaqueRows.runs.clear();
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = readRow(y);
        int x = 0;
        while (x < width) {
            while (x < width && row[size_t(x) * 4 + 3] != 255) ++x;
            const int begin = x;
            while (x < width && row[size_t(x) * 4 + 3] == 255) ++x;
            if (x - begin >= SOpaqueRows::kMinOpaqueRun) opaqueRows.runs.push_back({begin, x});
        }
        opaqueRows.rowStarts[size_t(y) + 1] = uint32_t(opaqueRows.runs.size());
    }
    opaqueRowsMade = true;
    return &opaqueRows;
}

std::shared_ptr<CSurface> makeSurface() {
    return std::make_shared<CSurface>();
}

} // namespace tolvane
