#include "graphics/png.h"

#include "core/file.h"
#include "graphics/surface.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

namespace tolvane {

namespace {

// PNG's own limit on a chunk length; anything above it is damage, and length + 1 must not wrap.
constexpr uint32_t kMaxPngChunkLength = 0x7FFFFFFFu;
// A comment chunk is read whole into memory; no glyph page or game writes one anywhere near this size.
constexpr uint32_t kMaxPngTextLength = 16u << 20;
// libpng buffers every chunk but the image data whole; a damaged length must not make it reserve (and
// clear) gigabytes. Image data is streamed and not bound by this.
constexpr uint32_t kMaxPngBufferedChunkBytes = 16u << 20;

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct SMemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<SMemoryReader*>(png_get_io_ptr(png));
    if (count > reader->size - reader->position) png_error(png, "the data ends early");
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    setImageLoadError(std::string("PNG: ") + (message ? message : "damaged data"));
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

uint32_t readBigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// Walks the chunk lengths before libpng sees them: the library's own cap on buffered chunks depends on
// how it was built, and a length past the data is damage whatever the chunk. True with a message.
bool refuseChunkLengths(const uint8_t* data, size_t size) {
    size_t position = 8;
    while (position + 8 <= size) {
        const uint32_t length = readBigEndian32(data + position);
        const uint8_t* type = data + position + 4;
        if (length > kMaxPngChunkLength || length > size - position - 8) {
            setImageLoadError("PNG: a chunk length of " + std::to_string(length) + " runs past the data");
            return true;
        }
        if (std::memcmp(type, "IDAT", 4) != 0 && length > kMaxPngBufferedChunkBytes) {
            setImageLoadError("PNG: a chunk of " + std::to_string(length) + " bytes exceeds the limit");
            return true;
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        position += size_t(length) + 12;
    }
    return false;
}

// Chooses libpng's transformations for the header just read; the surface format, or -1 when refused.
int chooseTransforms(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    int format = -1;
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        format = 0;
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        format = 1;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_set_palette_to_rgb(png);
        png_bytep alphas = nullptr;
        int count = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &alphas, &count, nullptr) &&
            count >= 1) {
            png_set_tRNS_to_alpha(png);
            format = 2;
        } else {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            format = 1;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        format = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        format = 2;
        break;
    default:
        return -1;
    }
    if (bitDepth == 16) png_set_strip_16(png);
    if (format != 0) png_set_bgr(png);
    png_set_interlace_handling(png);
    return format;
}

// libpng reports errors by longjmp: each call that may fail runs inside one of these two small functions,
// whose frames hold plain data only, so that a longjmp skips no destructor and clobbers nothing the caller
// still needs. The caller destroys png and info either way.

// The header, and the transforms to BGRA or grey: the surface format (0 grey, 2 BGRA), or -1.
int readPngHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const int format = chooseTransforms(png, info);
    if (format < 0) png_error(png, "unsupported colour type");
    png_read_update_info(png, info);
    const size_t bytesPerPixel = format == 0 ? 1 : 4;
    if (png_get_rowbytes(png, info) != size_t(*width) * bytesPerPixel) png_error(png, "unexpected row size");
    return format;
}

// True on failure.
bool readPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return true;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return false;
}

bool decodePng(ISurface* surface, SMemoryReader* reader) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) {
        setImageLoadError("PNG: out of memory");
        return true;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setImageLoadError("PNG: out of memory");
        return true;
    }
    png_set_read_fn(png, reader, readFromMemory);
    png_set_chunk_malloc_max(png, kMaxPngBufferedChunkBytes);
    // Chunks we do not use are skipped unread rather than kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    // Every IDAT chunk's CRC already covers the compressed bytes, so zlib's second checksum over the whole
    // inflated image only costs time (about a sixth of a decode); a damaged stream still fails its CRC.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);

    png_uint_32 width = 0, height = 0;
    const int format = readPngHeader(png, info, &width, &height);
    if (format < 0 || !surface) {
        png_destroy_read_struct(&png, &info, nullptr);
        return format < 0;
    }
    const int bytesPerPixel = format == 0 ? 1 : 4;
    if (refuseImageSize("PNG", width, height, bytesPerPixel) ||
        surface->create(int(width), int(height), static_cast<ESurfaceFormat>(format),
                        static_cast<ESurfaceFlags>(0))) {
        if (getImageLoadError().empty()) setImageLoadError("PNG: the surface cannot be created");
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    surface->lock();
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = static_cast<png_bytep>(static_cast<void*>(surface->getRow(int(y))));
        if (!rows[y]) {
            surface->unlock();
            png_destroy_read_struct(&png, &info, nullptr);
            setImageLoadError("PNG: the surface has no pixels");
            return true;
        }
    }
    const bool failed = readPngRows(png, rows.data());
    surface->unlock();
    png_destroy_read_struct(&png, &info, nullptr);
    return failed;
}

struct SFileSource {
    CFile& file;
    size_t read(void* out, size_t count) { return file.read(out, count); }
    bool skip(uint64_t count) { return file.seek(int64_t(count), 1) != 0; }
};

struct SMemorySource {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    size_t read(void* out, size_t count) {
        const size_t got = std::min(count, size - position);
        std::memcpy(out, data + position, got);
        position += got;
        return got;
    }
    bool skip(uint64_t count) {
        // Skipping past the end is not itself an error: the next read comes up short.
        position = count > size - position ? size : position + size_t(count);
        return false;
    }
};

template <class Source> bool readCommentsFrom(Source& source, TPngComments& comments) {
    uint8_t header[8];
    if (source.read(header, 8) != 8 || std::memcmp(header, kPngSignature, 8) != 0) {
        setImageLoadError("PNG: the signature is missing");
        return true;
    }
    uint8_t word[4];
    while (source.read(word, 4) == 4) {
        const uint32_t length = readBigEndian32(word);
        uint8_t type[4];
        if (source.read(type, 4) != 4) break;
        if (length > kMaxPngChunkLength) {
            setImageLoadError("PNG: a chunk length of " + std::to_string(length) + " is damaged");
            return true;
        }
        if (std::memcmp(type, "tEXt", 4) == 0) {
            if (length > kMaxPngTextLength) {
                setImageLoadError("PNG: a tEXt chunk of " + std::to_string(length) +
                                  " bytes exceeds the limit");
                return true;
            }
            std::string chunk(length, '\0');
            if (source.read(&chunk[0], length) != length) break;
            const size_t keywordEnd = chunk.find('\0');
            if (keywordEnd == std::string::npos) {
                comments[chunk] = std::string();
            } else {
                const size_t textEnd = chunk.find('\0', keywordEnd + 1);
                comments[chunk.substr(0, keywordEnd)] =
                    chunk.substr(keywordEnd + 1,
                                 textEnd == std::string::npos ? std::string::npos : textEnd - keywordEnd - 1);
            }
            if (source.skip(4)) break;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            clearImageLoadError();
            return false;
        } else if (source.skip(uint64_t(length) + 4)) {
            break;
        }
    }
    setImageLoadError("PNG: the file ends before IEND");
    return true;
}

void appendToBuffer(png_structp png, png_bytep bytes, png_size_t count) {
    auto* buffer = static_cast<SPngBuffer*>(png_get_io_ptr(png));
    if (count > 0xFFFFFFFFu - buffer->size) png_error(png, "the encoded image exceeds 4 GiB");
    const uint64_t needed = uint64_t(buffer->size) + count;
    if (buffer->data && needed > buffer->capacity) {
        // A zero capacity would never double into room.
        uint64_t capacity = buffer->capacity ? buffer->capacity : 4096;
        while (capacity < needed) capacity *= 2;
        if (capacity > 0xFFFFFFFFu) capacity = 0xFFFFFFFFu;
        auto* grown = new (std::nothrow) uint8_t[size_t(capacity)];
        if (!grown) png_error(png, "out of memory");
        std::memcpy(grown, buffer->data, buffer->size);
        delete[] buffer->data;
        buffer->data = grown;
        buffer->capacity = uint32_t(capacity);
    }
    if (buffer->data) std::memcpy(buffer->data + buffer->size, bytes, count);
    buffer->size += uint32_t(count);
}

} // namespace

CPng::~CPng() = default;

void CPng::getExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
    if (!file) return true;
    uint8_t head[16];
    if (file->seek(0, 0) != 0 || file->read(head, 16) != 16 || std::memcmp(head, kPngSignature, 4) != 0 ||
        std::memcmp(head + 12, "IHDR", 4) != 0) {
        setImageLoadError("PNG: not a PNG file");
        return true;
    }
    std::vector<uint8_t> bytes;
    if (readWholeFile(*file, bytes)) return true;
    return decode(surface, bytes.data(), bytes.size());
}

bool CPng::decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size) {
    clearImageLoadError();
    if (!data || size < 16 || std::memcmp(data, kPngSignature, 4) != 0 ||
        std::memcmp(data + 12, "IHDR", 4) != 0) {
        setImageLoadError("PNG: not a PNG file");
        return true;
    }
    if (refuseChunkLengths(data, size)) return true;
    SMemoryReader reader{data, size, 0};
    return decodePng(surface.get(), &reader);
}

bool CPng::readComments(const std::shared_ptr<CFile>& file, TPngComments& comments) {
    if (!file) return true;
    SFileSource source{*file};
    return readCommentsFrom(source, comments);
}

bool CPng::readComments(const uint8_t* data, size_t size, TPngComments& comments) {
    SMemorySource source{data, data ? size : 0};
    return readCommentsFrom(source, comments);
}

bool CPng::save(const std::shared_ptr<ISurface>& surface, SPngBuffer& buffer, int level) {
    return saveWithComments(surface, buffer, level, TPngComments());
}

bool CPng::saveWithComments(const std::shared_ptr<ISurface>& surface, SPngBuffer& buffer, int level,
                            const TPngComments& comments) {
    buffer.size = 0;
    clearImageLoadError();
    if (!surface) return true;
    const int format = int(surface->getFormat());
    if (format < 0 || format > 2) {
        setImageLoadError("PNG: the surface format cannot be written");
        return true;
    }
    const int width = surface->getWidth();
    const int height = surface->getHeight();
    surface->lock();
    std::vector<png_bytep> rows(height > 0 ? size_t(height) : 0);
    for (int y = 0; y < height; ++y) {
        rows[y] = static_cast<png_bytep>(static_cast<void*>(surface->getRow(y)));
        if (!rows[y]) {
            setImageLoadError("PNG: the surface has no pixels");
            return true;
        }
    }
    // libpng keeps pointers to keyword and text until the chunks are written; the strings of the map
    // outlive the call.
    std::vector<png_text> texts;
    texts.reserve(comments.size());
    for (const auto& entry : comments) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>(entry.first.c_str());
        text.text = const_cast<png_charp>(entry.second.c_str());
        text.text_length = entry.second.size();
        texts.push_back(text);
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (!png) return true;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return true;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return true;
    }
    png_set_write_fn(png, &buffer, appendToBuffer, nullptr);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, level);
    static const int kColorTypes[3] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, kColorTypes[format],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    if (format != 0) png_set_bgr(png);
    if (format == 1) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return false;
}

} // namespace tolvane
