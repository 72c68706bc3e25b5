/*
 * Packs a serializer payload into a save file and takes it back out. Writing deflates the payload
 * at the strongest level behind a 12-byte header: the three-byte mark, the kind byte, the version
 * and the uncompressed size. Reading first checks the length, the mark, the file size and the
 * version. Versions below 1002 get their bytes as stored after an 8-byte header, and newer ones
 * are inflated into a buffer of exactly the stated size. Both functions return true on failure.
 */
#include "save/save_file_container.h"

#include "core/byte_order.h"
#include "core/serializer.h"

#include <zlib.h>

#include <cstring>

namespace tolvane {

namespace {

// Compared and written as exactly three bytes, with no terminator.
constexpr char kMagic[3] = {'Q', 'Z', 'V'};

} // namespace

bool writeSaveFileContainer(uint8_t kind, const uint8_t* payload, size_t size, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // Refused here so that no file is written that readSaveFileContainer would turn away.
    if (size > kMaxSavePayloadSize) return true;
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return true;
    // The worst-case compressed size, so the whole stream fits in the buffer after the header.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(size));
    std::vector<uint8_t> out(kSaveFileHeaderSize + bound);
    stream.next_in = const_cast<Bytef*>(payload);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data() + kSaveFileHeaderSize;
    stream.avail_out = static_cast<uInt>(bound);
    int result = Z_OK;
    // The buffer holds the bound, so Z_FINISH ends in one call; the loop only guards a zlib that needs more.
    while (result == Z_OK) result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd, which frees the stream's state.
    const size_t compressed = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return true;

    std::memcpy(out.data(), kMagic, 3);
    out[3] = kind;
    storeU32(out.data() + 4, kSaveFileVersion);
    storeU32(out.data() + 8, static_cast<uint32_t>(size));
    // Drops the unused rest of the bound, leaving the header plus the compressed bytes.
    out.resize(kSaveFileHeaderSize + compressed);
    bytes = std::move(out);
    return false;
}

bool readSaveFileContainer(const uint8_t* data, size_t size, SSaveFilePayload& payload,
                           std::string& message) {
    // Eight bytes cover the mark, kind and version read below, so those reads stay inside the
    // file.
    if (size < kSaveFileMinSize) {
        message = "the file is too short to be a save file (" + std::to_string(size) + " bytes)";
        return true;
    }
    if (std::memcmp(data, kMagic, 3) != 0) {
        message = "the file is not a save file (no QZV mark)";
        return true;
    }
    if (size > kMaxSaveFileSize) {
        message = "the file is too large to be a save file (" + std::to_string(size) + " bytes)";
        return true;
    }
    SSaveFileHeader header;
    header.kind = data[3];
    header.version = loadU32(data + 4);
    if (header.version < kSaveFileMinVersion || header.version > kSaveFileMaxVersion) {
        message = "unsupported save file version " + std::to_string(header.version);
        return true;
    }
    if (header.version < kFirstCompressedVersion) {
        payload.header = header;
        // Stored payloads start right after the 8-byte header. Version 1000 is read in inline mode
        // and 1001 in directory mode.
        payload.readMode =
            header.version == kInlineScopeVersion ? CSerializer::kModeInline : CSerializer::kModeDirectory;
        payload.bytes = std::make_shared<CMemory>(data + kSaveFileMinSize,
                                                  static_cast<uint32_t>(size - kSaveFileMinSize));
        return false;
    }

    if (size < kSaveFileHeaderSize) {
        message = "the save file ends inside its header";
        return true;
    }
    header.uncompressedSize = loadU32(data + 8);
    // Checked before a buffer of that size is allocated.
    if (header.uncompressedSize > kMaxSavePayloadSize) {
        message = "the save file states a payload of " + std::to_string(header.uncompressedSize) +
                  " bytes, more than the " + std::to_string(kMaxSavePayloadSize) + " accepted";
        return true;
    }
    auto inflated = std::make_shared<CMemory>(header.uncompressedSize);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        message = "zlib could not start";
        return true;
    }
    stream.next_in = const_cast<Bytef*>(data + kSaveFileHeaderSize);
    stream.avail_in = static_cast<uInt>(size - kSaveFileHeaderSize);
    // One spare byte catches a stream that holds more than the stated size.
    std::vector<uint8_t> spare(1);
    // With a stated size of 0 the spare byte is the only room, so any output at all makes produced
    // 1 and the file is refused.
    stream.next_out = header.uncompressedSize ? inflated->getData() : spare.data();
    stream.avail_out = header.uncompressedSize ? header.uncompressedSize : 1;
    int result = inflate(&stream, Z_FINISH);
    // The buffer filled up without the stream ending. One more call into the spare byte either
    // ends the stream, so the sizes match, or writes into it: stated 100, produced 101, refused.
    if (result == Z_BUF_ERROR && stream.avail_out == 0 && header.uncompressedSize != 0) {
        stream.next_out = spare.data();
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
    }
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != header.uncompressedSize) {
        message = result == Z_STREAM_END ? "the save file's payload is not the size it states"
                                         : "the save file's payload is damaged or cut short";
        return true;
    }
    payload.header = header;
    payload.readMode = CSerializer::kModeDirectory;
    payload.bytes = std::move(inflated);
    return false;
}

} // namespace tolvane
