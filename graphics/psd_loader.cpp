/*
 * Decodes 8-bit RGB PSD files in two ways: the flattened composite image into one surface (load
 * and decode), or each layer into its own surface, with its position, opacity, blend key and name
 * (loadLayers and decodeLayers). All parsing runs through SReader over the whole file held in
 * memory. Every stage checks the extents it needs, such as row tables, plane lengths and size
 * limits, before a surface is created, so a cut-short file fails before anything is allocated.
 * Pixels land in 4-byte surfaces, format 1 for three channels and 2 for four. Every function
 * returns true on failure, and fail records the shared image-load error.
 */
#include "graphics/psd_loader.h"

#include "core/file.h"
#include "graphics/surface.h"

#include <cstring>

namespace tolvane {

namespace {

// Every layer of a document is alive at once; together they may not hold more than this.
constexpr uint64_t kMaxPsdDocumentBytes = 1024u << 20;
// The most channels a layer record may list in the format.
constexpr uint32_t kMaxPsdLayerChannels = 56;

// Surface byte that receives colour channel 0, 1, 2 (red, green, blue) of the file, or 3 for alpha.
constexpr int kChannelByte[4] = {2, 1, 0, 3};

// A bounds-checked big-endian reader; after the first short read every value is 0 and failed stays set.
struct SReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool failed = false;

    // position never exceeds size, so size - position cannot wrap. count is 64-bit, so a 32-bit
    // length from the file is compared whole. On failure position stays put and later calls all
    // fail.
    const uint8_t* take(uint64_t count) {
        if (failed || count > size - position) {
            failed = true;
            return nullptr;
        }
        const uint8_t* bytes = data + position;
        position += size_t(count);
        return bytes;
    }
    uint8_t u8() {
        const uint8_t* bytes = take(1);
        return bytes ? bytes[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* bytes = take(2);
        return bytes ? uint16_t(bytes[0] << 8 | bytes[1]) : 0;
    }
    uint32_t u32() {
        const uint8_t* bytes = take(4);
        return bytes
                   ? uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]
                   : 0;
    }
    void skip(uint64_t count) { take(count); }
    // Reports 0 after a failure, so any extent check made against it fails as well.
    size_t remaining() const { return failed ? 0 : size - position; }
};

// Returns true so that callers can write return fail(...) on their failure paths.
bool fail(const std::string& message) {
    setImageLoadError("PSD: " + message);
    return true;
}

// The fewest PackBits bytes that can encode a row of width bytes (runs of 128 in two bytes each).
uint64_t minimumPackedRow(uint64_t width) {
    // For example, width 200 gives (200 + 127) / 128 = 2 runs, so 4 bytes. Width 0 gives 0.
    return (width + 127) / 128 * 2;
}

// Unpacks one PackBits row of exactly width bytes into every stride-th byte of out. True when the coded
// bytes end early or would write past the width.
bool unpackRow(const uint8_t* in, size_t inSize, uint8_t* out, size_t stride, uint32_t width) {
    // written never exceeds width, so width - written cannot wrap. A header below 128 copies
    // header + 1 literal bytes. A header above 128 repeats the next byte 257 - header times, so
    // 254 gives 3 copies. A header of exactly 128 only consumes itself.
    size_t read = 0;
    uint32_t written = 0;
    while (read < inSize) {
        const uint8_t header = in[read++];
        if (header < 128) {
            const uint32_t count = header + 1u;
            if (count > inSize - read || count > width - written) return true;
            for (uint32_t i = 0; i < count; ++i) out[size_t(written++) * stride] = in[read++];
        } else if (header > 128) {
            const uint32_t count = 257u - header;
            if (read >= inSize || count > width - written) return true;
            const uint8_t value = in[read++];
            for (uint32_t i = 0; i < count; ++i) out[size_t(written++) * stride] = value;
        }
    }
    // A row that decodes to fewer bytes than the width fails too, not only one that overruns.
    return written != width;
}

// Decodes one channel plane (raw or PackBits with its table of row sizes) into byte target of every
// 4-byte pixel. The reader covers exactly the channel's data after its compression word.
bool decodePlane(ISurface& surface, SReader& reader, int compression, uint32_t width, uint32_t height,
                 int target, const uint8_t* rowSizes) {
    // Expects a locked surface of 4-byte pixels. Raw planes take width bytes per row. PackBits
    // planes take each row's size from the table, and rowSizes is read only when compression is 1.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(int(y));
        if (!row) return fail("the surface has no pixels");
        if (compression == 0) {
            const uint8_t* in = reader.take(width);
            if (!in) return fail("the pixel data is shorter than the image");
            for (uint32_t x = 0; x < width; ++x) row[size_t(x) * 4 + target] = in[x];
        } else {
            // Entry y of the table is two big-endian bytes at offset y * 2.
            const uint32_t packed = uint32_t(rowSizes[y * 2] << 8 | rowSizes[y * 2 + 1]);
            const uint8_t* in = reader.take(packed);
            if (!in) return fail("the compressed pixel data is shorter than its row sizes");
            if (unpackRow(in, packed, row + target, 4, width))
                return fail("a compressed row does not decode to the image width");
        }
    }
    return false;
}

// Checks the PackBits row table of one plane (height entries) and returns it; empty on damage.
const uint8_t* takeRowSizes(SReader& reader, uint32_t width, uint32_t height, uint64_t* total) {
    // Every entry must reach minimumPackedRow(width). total accumulates across calls, so the
    // caller can compare the sum for all planes with what remains. Returns nullptr on a short
    // table or a too-small entry.
    const uint8_t* sizes = reader.take(uint64_t(height) * 2);
    if (!sizes) return nullptr;
    const uint64_t minimum = minimumPackedRow(width);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t packed = uint32_t(sizes[y * 2] << 8 | sizes[y * 2 + 1]);
        if (packed < minimum) return nullptr;
        *total += packed;
    }
    return sizes;
}

// The white matte of partly transparent pixels, or opaque alpha when the alpha plane is empty or absent.
void finishAlpha(ISurface& surface, uint32_t width, uint32_t height, bool hasAlpha) {
    // An alpha plane that is zero everywhere is treated as absent. The first pass stops at the
    // first nonzero alpha byte.
    bool anyAlpha = false;
    if (hasAlpha) {
        for (uint32_t y = 0; y < height && !anyAlpha; ++y) {
            const uint8_t* row = surface.getRow(int(y));
            for (uint32_t x = 0; x < width; ++x) {
                if (row[size_t(x) * 4 + 3] != 0) {
                    anyAlpha = true;
                    break;
                }
            }
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = row + size_t(x) * 4;
            if (!anyAlpha) {
                pixel[3] = 255;
                continue;
            }
            const int a = pixel[3];
            // Alpha 0 and 255 are left as they are, and skipping 0 also avoids dividing by zero.
            if (a == 0 || a == 255) continue;
            for (int c = 0; c < 3; ++c) {
                // Undoes the white matte. With a = 128 and c = 191: (191 - 255) * 256 / 128 + 255
                // = -128 + 255 = 127, then clamped to 0..255.
                int value = ((pixel[c] - 255) * 256) / a + 255;
                pixel[c] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
}

struct SHeader {
    uint32_t channels;
    uint32_t width;
    uint32_t height;
};

// The fields follow the file's layout: signature, 8 skipped bytes, channel count, height before
// width, depth, then mode. It leaves the reader at the length of the layer and mask section.
bool readHeader(SReader& reader, SHeader& header) {
    const uint8_t* signature = reader.take(4);
    if (!signature || std::memcmp(signature, "8BPS", 4) != 0) return fail("not a PSD file");
    reader.skip(8);
    header.channels = reader.u16();
    header.height = reader.u32();
    header.width = reader.u32();
    const uint16_t depth = reader.u16();
    const uint16_t mode = reader.u16();
    if (reader.failed) return fail("the header is cut short");
    if (depth != 8) return fail("a depth of " + std::to_string(depth) + " bits is not supported");
    if (mode != 3) return fail("colour mode " + std::to_string(mode) + " is not RGB");
    // A length that runs past the data sets failed, which the check two lines below reports.
    reader.skip(reader.u32()); // colour-mode data
    reader.skip(reader.u32()); // image resources
    if (reader.failed) return fail("the header sections are cut short");
    return false;
}

// The size is refused before creation, so an oversized image allocates nothing.
bool createSurface(ISurface& surface, uint32_t width, uint32_t height, int format) {
    if (refuseImageSize("PSD", width, height, 4)) return true;
    if (surface.create(int(width), int(height), static_cast<ESurfaceFormat>(format),
                       static_cast<ESurfaceFlags>(0)))
        return fail("the surface cannot be created");
    return false;
}

// width and height are 64-bit because bottom - top of two int32 values can leave the int32 range.
// Zero or negative means an empty layer.
struct SLayerRecord {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<int> channelIds;
    std::vector<uint32_t> channelLengths;
};

// The reader sits at this layer's channel data. The layers' data follows all the records in record
// order. documentBytes carries the running total of pixel bytes over the layers decoded so far.
bool decodeLayerChannels(SReader& reader, const SLayerRecord& record, SPsdLayerEntry& entry,
                         uint64_t* documentBytes) {
    // Locate every channel's data first: nothing is allocated until the file is known to hold it.
    std::vector<SReader> planes;
    for (uint32_t length : record.channelLengths) {
        const uint8_t* bytes = reader.take(length);
        if (!bytes) return fail("the layer pixel data is cut short");
        // Each plane gets its own reader bounded to its length, so a damaged plane cannot read
        // into the next one.
        planes.push_back(SReader{bytes, length});
    }
    // An empty layer still consumed its channel bytes above, so the next layer starts at the right
    // place. Its surface is left uncreated.
    if (record.width <= 0 || record.height <= 0) return false;
    if (refuseImageSize("PSD", record.width, record.height, 4)) return true;
    const uint32_t width = uint32_t(record.width);
    const uint32_t height = uint32_t(record.height);
    std::vector<int> compressions;
    std::vector<const uint8_t*> rowSizes;
    for (SReader& plane : planes) {
        const int compression = plane.u16();
        if (plane.failed || compression > 1)
            return fail("layer channel compression " + std::to_string(compression) + " is not supported");
        const uint8_t* sizes = nullptr;
        uint64_t packedTotal = 0;
        if (compression == 1) {
            sizes = takeRowSizes(plane, width, height, &packedTotal);
            if (!sizes || packedTotal > plane.remaining())
                return fail("a layer channel's row table is damaged");
        } else if (uint64_t(width) * height > plane.remaining()) {
            return fail("a layer channel is shorter than the layer");
        }
        compressions.push_back(compression);
        rowSizes.push_back(sizes);
    }
    *documentBytes += uint64_t(width) * height * 4;
    // Four bytes per pixel are counted for every layer, because the layers all live at once.
    if (*documentBytes > kMaxPsdDocumentBytes) return fail("the layers exceed the document size limit");
    ISurface& surface = *entry.surface;
    // Exactly three listed channels give format 1; any other count gives format 2.
    if (createSurface(surface, width, height, record.channelIds.size() == 3 ? 1 : 2)) return true;
    surface.lock();
    // Channels a record does not list stay 0 rather than undefined.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(int(y));
        if (!row) {
            surface.unlock();
            return fail("the surface has no pixels");
        }
        std::memset(row, 0, size_t(width) * 4);
    }
    for (size_t c = 0; c < planes.size(); ++c) {
        const int id = record.channelIds[c];
        // Same mapping as kChannelByte: id -1 (alpha) goes to byte 3, and ids 0, 1, 2 go to bytes
        // 2, 1, 0.
        const int target = id < 0 ? 3 : 2 - id;
        if (decodePlane(surface, planes[c], compressions[c], width, height, target, rowSizes[c])) {
            surface.unlock();
            return true;
        }
    }
    // Alpha counts as present only when the record lists exactly four channels; otherwise every
    // alpha byte becomes 255.
    finishAlpha(surface, width, height, record.channelIds.size() == 4);
    surface.unlock();
    return false;
}

} // namespace

CPsdLoader::~CPsdLoader() = default;

void CPsdLoader::getExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

// The signature is checked from the first four bytes before the whole file is read, so other files
// are refused cheaply.
bool CPsdLoader::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
    clearImageLoadError();
    if (!file) return true;
    uint8_t head[4];
    if (file->seek(0, 0) != 0 || file->read(head, 4) != 4 || std::memcmp(head, "8BPS", 4) != 0)
        return fail("not a PSD file");
    std::vector<uint8_t> bytes;
    if (readWholeFile(*file, bytes)) return true;
    return decode(surface, bytes.data(), bytes.size());
}

// The composite image follows the layer section, which is skipped by its length. One compression
// word covers every plane.
bool CPsdLoader::decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size) {
    clearImageLoadError();
    if (!surface || !data) return fail("nothing to decode");
    SReader reader{data, size};
    SHeader header;
    if (readHeader(reader, header)) return true;
    if (header.channels != 3 && header.channels != 4)
        return fail(std::to_string(header.channels) + " channels are not supported");
    reader.skip(reader.u32()); // layer and mask information
    const int compression = reader.u16();
    if (reader.failed) return fail("the file ends before the image data");
    if (compression > 1) return fail("compression " + std::to_string(compression) + " is not supported");
    if (refuseImageSize("PSD", header.width, header.height, 4)) return true;
    const uint32_t width = header.width, height = header.height, channels = header.channels;

    // Every plane's extent is checked before the surface is made, so a short file allocates nothing.
    std::vector<const uint8_t*> rowSizes(channels, nullptr);
    // In PackBits data the row tables of all channels come before any pixel bytes, so they are
    // taken first and their total is checked against what is left.
    if (compression == 1) {
        uint64_t packedTotal = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            rowSizes[c] = takeRowSizes(reader, width, height, &packedTotal);
            if (!rowSizes[c]) return fail("the row table of the image data is damaged");
        }
        if (packedTotal > reader.remaining()) return fail("the pixel data is shorter than its row sizes");
    } else if (uint64_t(width) * height * channels > reader.remaining()) {
        return fail("the pixel data is shorter than the image");
    }
    if (createSurface(*surface, width, height, channels == 3 ? 1 : 2)) return true;
    surface->lock();
    for (uint32_t c = 0; c < channels; ++c) {
        if (decodePlane(*surface, reader, compression, width, height, kChannelByte[c], rowSizes[c])) {
            surface->unlock();
            return true;
        }
    }
    finishAlpha(*surface, width, height, channels == 4);
    surface->unlock();
    return false;
}

// Reads the whole file, then defers to decodeLayers.
bool CPsdLoader::loadLayers(std::vector<SPsdLayerEntry>& layers, int& width, int& height,
                            const std::shared_ptr<CFile>& file, const TSurfaceMaker& makeSurface) {
    layers.clear();
    clearImageLoadError();
    if (!file) return true;
    std::vector<uint8_t> bytes;
    if (readWholeFile(*file, bytes)) return true;
    return decodeLayers(layers, width, height, bytes.data(), bytes.size(), makeSurface);
}

// All failures return from the lambda, so the single clear below empties layers on every failure
// path. width and height keep the document size once the header has passed, even when a later step
// fails.
bool CPsdLoader::decodeLayers(std::vector<SPsdLayerEntry>& layers, int& width, int& height,
                              const uint8_t* data, size_t size, const TSurfaceMaker& makeSurface) {
    layers.clear();
    clearImageLoadError();
    const bool failed = [&]() -> bool {
        if (!data || !makeSurface) return fail("nothing to decode");
        SReader reader{data, size};
        SHeader header;
        if (readHeader(reader, header)) return true;
        if (header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF)
            return fail("the document size is damaged");
        width = int(header.width);
        height = int(header.height);
        const uint32_t sectionLength = reader.u32();
        // A document without a layer section has no layer records.
        if (sectionLength == 0) return reader.failed ? fail("the file ends before the layer section") : false;
        const uint32_t infoLength = reader.u32();
        if (infoLength == 0) return reader.failed ? fail("the file ends before the layer section") : false;
        // The count is read as signed and its magnitude is used. Because of promotion to int,
        // -32768 becomes 32768.
        const int16_t signedCount = int16_t(reader.u16());
        const int count = signedCount < 0 ? -signedCount : signedCount;
        if (reader.failed) return fail("the layer section is cut short");

        // A surface is made for each layer before any record is validated. Records follow one
        // another, and the channel data of all layers comes after the last record.
        std::vector<SLayerRecord> records(static_cast<size_t>(count));
        layers.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            SLayerRecord& record = records[size_t(i)];
            SPsdLayerEntry& entry = layers[size_t(i)];
            entry.surface = makeSurface();
            if (!entry.surface) return fail("no surface could be made for a layer");
            const int32_t top = int32_t(reader.u32());
            const int32_t left = int32_t(reader.u32());
            const int32_t bottom = int32_t(reader.u32());
            const int32_t right = int32_t(reader.u32());
            entry.top = float(top);
            entry.left = float(left);
            // The subtraction is done in 64 bits so opposite extreme edges cannot overflow.
            record.height = entry.height = int64_t(bottom) - top;
            record.width = entry.width = int64_t(right) - left;
            const uint32_t channels = reader.u16();
            if (channels > kMaxPsdLayerChannels)
                return fail("a layer lists " + std::to_string(channels) + " channels");
            for (uint32_t c = 0; c < channels; ++c) {
                // The length is stored before the id is checked. Any failure discards everything
                // anyway.
                const int id = int16_t(reader.u16());
                record.channelLengths.push_back(reader.u32());
                if (id == -2) return fail("layer masks are not supported");
                if (id < -1 || id > 2)
                    return fail("channel id " + std::to_string(id) + " does not exist in RGB");
                record.channelIds.push_back(id);
            }
            reader.skip(4); // blend signature
            const uint8_t* key = reader.take(4);
            // Only these two keys set layerMode, to 4 and 2; any other key leaves it as made.
            if (key && std::memcmp(key, "scrn", 4) == 0) entry.layerMode = 4;
            if (key && std::memcmp(key, "mul ", 4) == 0) entry.layerMode = 2;
            // The opacity byte 0..255 becomes 0.0..1.0.
            entry.alpha = float(reader.u8()) / 255.0f;
            reader.skip(3); // clipping, flags, filler
            // The extra data (mask, blending ranges, name, additional information) ends the record; its
            // length finds the next record even when a block inside is of a kind we do not read.
            const uint32_t extraLength = reader.u32();
            const uint8_t* extra = reader.take(extraLength);
            if (reader.failed) return fail("a layer record is cut short");
            // inner is bounded by extraLength, so a damaged block inside fails without reading
            // past this record.
            SReader inner{extra, extraLength};
            inner.skip(inner.u32()); // layer mask data
            inner.skip(inner.u32()); // blending ranges
            const uint8_t nameLength = inner.u8();
            const uint8_t* name = inner.take(nameLength);
            if (inner.failed) return fail("a layer record's name is cut short");
            // The name is a length-prefixed byte string, cut at its first zero byte if it has one.
            const void* zero = std::memchr(name, 0, nameLength);
            entry.name.assign(reinterpret_cast<const char*>(name),
                              zero ? static_cast<const uint8_t*>(zero) - name : nameLength);
        }
        uint64_t documentBytes = 0;
        // Channel data is decoded only after every record has been read, because it follows all of
        // them in the file.
        for (int i = 0; i < count; ++i) {
            if (decodeLayerChannels(reader, records[size_t(i)], layers[size_t(i)], &documentBytes))
                return true;
        }
        return false;
    }();
    if (failed) layers.clear();
    return failed;
}

} // namespace tolvane
