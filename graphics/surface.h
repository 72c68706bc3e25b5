// Surfaces: rectangles of pixels in one of three formats, the currency of every image, glyph page, render
// target and screenshot. ISurface is what code above the renderers sees; CSurface keeps its pixels in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane {

class CEmoteSurface;
template <typename T> class TPoint;

// The pixel format number. A 32-bit pixel read as a little-endian word is 0xAARRGGBB (bytes B, G, R, A).
enum ESurfaceFormat : int32_t {
    kSurfaceFormatGray = 0,   // one byte per pixel: gray level or mask value
    kSurfaceFormatOpaque = 1, // B, G, R and a fourth byte without meaning
    kSurfaceFormatAlpha = 2,  // B, G, R and straight (not premultiplied) alpha
};

enum ESurfaceFlags : int32_t {
    kSurfaceFlagNone = 0,
    kSurfaceFlagRenderTarget = 1,
    kSurfaceFlagComputeOutput = 2,
};

// Pixel buffers larger than this are refused: no image, glyph page or screen of the engine comes near it,
// and it keeps every byte count of a surface inside an int.
constexpr int64_t kMaxSurfaceBytes = int64_t(1) << 30;

// Bytes per pixel of a format, 0 for a format number that is not one of the three.
inline int surfaceFormatBytes(int32_t format) {
    if (format == kSurfaceFormatGray) return 1;
    if (format == kSurfaceFormatOpaque || format == kSurfaceFormatAlpha) return 4;
    return 0;
}

class ISurface {
public:
    virtual ~ISurface() = default;
    // (Re)allocates the pixels, content undefined. True on failure: an unknown format, a negative size, a
    // buffer beyond kMaxSurfaceBytes or an allocation that fails; the surface then keeps no pixels.
    virtual bool create(int width, int height, ESurfaceFormat format, ESurfaceFlags flags) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // The surface as the one an E-mote character renders into; null for every other surface.
    virtual CEmoteSurface* getEmoteSurface() { return nullptr; }
    virtual ESurfaceFormat getFormat() const = 0;
    virtual ESurfaceFlags getFlags() const = 0;
    // The allocated size; an implementation may keep a margin of one column and one row for bilinear
    // sampling at the right and bottom edges, which unlock fills.
    virtual int getStorageWidth() const = 0;
    virtual int getStorageHeight() const = 0;
    virtual int getBytesPerPixel() const = 0;
    virtual int getRowBytes() const = 0;
    virtual int getByteSize() const = 0;
    // Makes the CPU pixels current; call before reading pixels the GPU may have drawn and before writing.
    virtual void lock() = 0;
    // First byte of row y; null without pixels or when y lies outside the storage.
    virtual uint8_t* getRow(int y) = 0;
    // The pixel zero-extended to 32 bits (format 0 gives 0..255); 0xFFFFFFFF without pixels or outside.
    virtual uint32_t getPixel(const TPoint<int>& point) = 0;
    // Every pixel becomes the value (its low byte for format 0).
    virtual void fill(uint32_t value) = 0;
    // Every byte of every pixel becomes 0.
    virtual void clear() = 0;
    // Ends a phase of CPU writes: copies the last column and row into the storage margin.
    virtual void unlock() = 0;
    // A number that moves on with every finished write of the pixels: create, fill, clear, unlock, and a
    // drawing into the surface as a target. Whoever shows the pixels compares it with the number it last
    // showed, so that pixels rewritten in place are shown again however they were written.
    virtual uint64_t getContentVersion() const = 0;
    // For a writer that changes the pixels without ending in unlock (a renderer drawing into a target).
    virtual void markContentChanged() = 0;
};

// The runs of each row of a 32-bit surface whose pixels all have 255 in their fourth byte, read as it stands
// whatever the format: drawing code skips what such pixels hide. Only runs of at least kMinOpaqueRun pixels
// are listed; a pixel in none of them may still be opaque.
struct SOpaqueRows {
    static constexpr int kMinOpaqueRun = 8;
    struct SRun {
        int32_t begin, end; // columns [begin, end)
    };
    std::vector<uint32_t> rowStarts; // row y's runs are runs[rowStarts[y]] up to runs[rowStarts[y + 1]]
    std::vector<SRun> runs;
};

class CSurface : public ISurface {
public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override = default;

    bool create(int width, int height, ESurfaceFormat format, ESurfaceFlags flags) override;
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    ESurfaceFormat getFormat() const override { return format; }
    ESurfaceFlags getFlags() const override { return flags; }
    int getStorageWidth() const override { return storageWidth; }
    int getStorageHeight() const override { return storageHeight; }
    int getBytesPerPixel() const override { return format == kSurfaceFormatGray ? 1 : 4; }
    int getRowBytes() const override;
    int getByteSize() const override;
    void lock() override {}
    // Every call counts as a change of the pixels: the opaque runs are made again after it.
    uint8_t* getRow(int y) override;
    // Row y for reading only: the opaque runs stay.
    const uint8_t* readRow(int y) const {
        const int bytesPerPixel = surfaceFormatBytes(format);
        if (!pixels || bytesPerPixel == 0 || y < 0 || y >= storageHeight) return nullptr;
        return pixels.get() + size_t(y) * size_t(storageWidth) * size_t(bytesPerPixel);
    }
    uint32_t getPixel(const TPoint<int>& point) override;
    // The same as getPixel without a point object.
    uint32_t getPixelAt(int x, int y);
    void fill(uint32_t value) override;
    void clear() override;
    void unlock() override;
    uint64_t getContentVersion() const override { return contentVersion.load(std::memory_order_relaxed); }
    void markContentChanged() override { contentVersion.fetch_add(1, std::memory_order_relaxed); }

    // The opaque runs of the pixels as they are, or null when there are none to give. They are made on an
    // ask in a later frame than the last ask, with no change since: a surface written every frame costs no
    // extra pass over its pixels. Each frame numbers its asks with one frame number. None for a subclass,
    // which may write its pixels other than through getRow.
    const SOpaqueRows* getOpaqueRows(uint64_t frame);

protected:
    // Drops the pixels; the size and format stay as they were.
    void releasePixels();

    std::unique_ptr<uint8_t[]> pixels; // row 0 first, rows storageWidth pixels apart, no gaps
    int64_t capacity = 0;              // bytes allocated for pixels
    int32_t width = 0;
    int32_t height = 0;
    ESurfaceFormat format = kSurfaceFormatAlpha;
    ESurfaceFlags flags = kSurfaceFlagNone;
    int32_t storageWidth = 0;
    int32_t storageHeight = 0;

private:
    // Atomic: a frame source may fill a surface on its decode thread while the frame asks.
    std::atomic<uint64_t> contentVersion{0};
    SOpaqueRows opaqueRows;
    bool opaqueRowsMade = false; // opaqueRows hold the pixels as they are
    bool askedUnchanged = false; // asked since the last change, in frame askedFrame
    uint64_t askedFrame = 0;
};

// An empty CSurface: no pixels, 0 x 0, format 2, flags 0.
std::shared_ptr<CSurface> makeSurface();

} // namespace tolvane
