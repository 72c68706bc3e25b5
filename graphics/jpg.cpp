#include "graphics/jpg.h"

#include "core/file.h"
#include "graphics/surface.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tolvane {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: we jump back to the frame
// that set up the decoder. Those frames hold only plain data between setjmp and the library calls.
struct SJpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool headerRead = false; // the first scan's header is in: what follows is scan data
    bool dataEnded = false;  // the data ran out where every pixel had been read
};

[[noreturn]] void onJpegError(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    setImageLoadError(std::string("JPEG: ") + text);
    std::longjmp(reinterpret_cast<SJpegError*>(info->err)->jump, 1);
}

// Whether what the decoder has read so far holds every pixel in full, at the moment the data runs out: one
// scan of all components, or progressive scans that have brought every coefficient to its last bit. Only
// the scan data's own bits may still be missing, which the decoder reports on its own when it needs them.
bool readsTheWholePicture(j_common_ptr common) {
    if (!common->is_decompressor) return false;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (!reinterpret_cast<SJpegError*>(common->err)->headerRead) return false;
    if (!info->progressive_mode) return info->comps_in_scan == info->num_components;
    if (!info->coef_bits) return false;
    for (int component = 0; component < info->num_components; ++component)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (info->coef_bits[component][k] != 0) return false;
    return true;
}

// Warnings come here too. The ones that say the data ended early leave rows the decoder filled with gray
// instead of the picture: those end the decode like an error. Data that ends only where its closing marker
// should stand has every pixel, and decodes. The other warnings (stray bytes between segments) lose nothing
// and are let pass.
void onJpegMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    auto* error = reinterpret_cast<SJpegError*>(info->err);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF) {
        if (!readsTheWholePicture(info)) onJpegError(info);
        error->dataEnded = true;
    } else if (code == JWRN_HIT_MARKER) {
        // Scan data that stops short of its last bits: when the data ran out there, say so.
        if (error->dataEnded) info->err->msg_code = JWRN_JPEG_EOF;
        onJpegError(info);
    }
}

void applyDecoderSettings(jpeg_decompress_struct& info) {
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.quantize_colors = FALSE;
    info.dither_mode = JDITHER_NONE;
    info.two_pass_quantize = FALSE;
    info.desired_number_of_colors = 216;
}

// The error manager of a decoder or encoder: fatal errors and data cut short jump back.
jpeg_error_mgr* installErrorHandler(SJpegError& error) {
    jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
    manager->error_exit = onJpegError;
    manager->emit_message = onJpegMessage;
    return manager;
}

bool isJpeg(const uint8_t* data, size_t size) {
    return data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// Decodes a one-component JPEG into *buffer (grown as needed) and gives its size. True on failure.
bool decodeAlpha(const uint8_t* data, size_t size, uint8_t** buffer, uint32_t* capacity, uint32_t* width,
                 uint32_t* height) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    SJpegError error;
    info.err = installErrorHandler(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    error.headerRead = true;
    if (info.num_components != 1) {
        setImageLoadError("JPEG: the alpha image has " + std::to_string(info.num_components) +
                          " components, not one");
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Checked before the decoder starts: a progressive file makes it allocate the whole image's
    // coefficients at the start, so a small file declaring a vast frame would take gigabytes.
    if (refuseImageSize("JPEG", info.image_width, info.image_height, 1)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    applyDecoderSettings(info);
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    if (info.output_components != 1) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    const uint64_t needed = uint64_t(info.output_width) * info.output_height;
    if (needed > *capacity) {
        auto* grown = new (std::nothrow) uint8_t[size_t(needed)];
        if (!grown) {
            setImageLoadError("JPEG: out of memory");
            jpeg_destroy_decompress(&info);
            return true;
        }
        delete[] * buffer;
        *buffer = grown;
        *capacity = uint32_t(needed);
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = *buffer + size_t(info.output_scanline) * info.output_width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    *width = info.output_width;
    *height = info.output_height;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return false;
}

bool decodeColour(ISurface* surface, const uint8_t* data, size_t size, const uint8_t* alpha,
                  uint32_t alphaWidth, uint32_t alphaHeight) {
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    SJpegError error;
    info.err = installErrorHandler(error);
    // Set before the jump target may return here, so the recovery path knows whether to unlock.
    volatile bool locked = false;
    if (setjmp(error.jump)) {
        if (locked) surface->unlock();
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    error.headerRead = true;
    int format;
    if (info.num_components == 3) {
        format = alpha ? 2 : 1;
        // libjpeg-turbo writes B, G, R, 255 itself, so no byte of a pixel is left undefined.
        info.out_color_space = JCS_EXT_BGRA;
    } else if (info.num_components == 1 && !alpha) {
        format = 0;
        info.out_color_space = JCS_GRAYSCALE;
    } else {
        setImageLoadError("JPEG: " + std::to_string(info.num_components) + " components are not supported" +
                          (alpha ? " with an alpha image" : ""));
        jpeg_destroy_decompress(&info);
        return true;
    }
    // Before the decoder starts, as for the alpha image.
    if (refuseImageSize("JPEG", info.image_width, info.image_height, format == 0 ? 1 : 4)) {
        jpeg_destroy_decompress(&info);
        return true;
    }
    applyDecoderSettings(info);
    jpeg_start_decompress(&info);
    const uint32_t width = info.output_width;
    const uint32_t height = info.output_height;
    if (alpha && (width != alphaWidth || height != alphaHeight)) {
        setImageLoadError("JPEG: the alpha image is " + std::to_string(alphaWidth) + " x " +
                          std::to_string(alphaHeight) + ", the colour image " + std::to_string(width) +
                          " x " + std::to_string(height));
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (surface->create(int(width), int(height), static_cast<ESurfaceFormat>(format),
                        static_cast<ESurfaceFlags>(0))) {
        if (getImageLoadError().empty()) setImageLoadError("JPEG: the surface cannot be created");
        jpeg_destroy_decompress(&info);
        return true;
    }
    surface->lock();
    locked = true;
    while (info.output_scanline < height) {
        const uint32_t y = info.output_scanline;
        JSAMPROW row = static_cast<JSAMPROW>(static_cast<void*>(surface->getRow(int(y))));
        if (!row) {
            setImageLoadError("JPEG: the surface has no pixels");
            surface->unlock();
            jpeg_destroy_decompress(&info);
            return true;
        }
        jpeg_read_scanlines(&info, &row, 1);
        if (alpha) {
            const uint8_t* source = alpha + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x) row[x * 4 + 3] = source[x];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    surface->unlock();
    return false;
}

struct SJpegCompressor {
    jpeg_compress_struct info;
    SJpegError error;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
};

bool encode(ISurface* surface, SJpegCompressor* state, int quality) {
    jpeg_compress_struct& info = state->info;
    std::memset(&info, 0, sizeof info);
    info.err = installErrorHandler(state->error);
    if (setjmp(state->error.jump)) {
        jpeg_destroy_compress(&info);
        return true;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &state->output, &state->outputSize);
    info.image_width = JDIMENSION(surface->getWidth());
    info.image_height = JDIMENSION(surface->getHeight());
    info.input_components = 4;
    // The surface bytes are B, G, R and an ignored fourth byte.
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = static_cast<JSAMPROW>(static_cast<void*>(surface->getRow(int(info.next_scanline))));
        if (!row) {
            setImageLoadError("JPEG: the surface has no pixels");
            jpeg_destroy_compress(&info);
            return true;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return false;
}

} // namespace

CJpg::CJpg() = default;

CJpg::~CJpg() {
    delete[] alphaBuffer;
}

void CJpg::getExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("jpg");
    extensions.push_back("jpeg");
    extensions.push_back("JPG");
    extensions.push_back("JPEG");
}

bool CJpg::load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) {
    clearImageLoadError();
    if (!file) return true;
    uint8_t head[2];
    if (file->seek(0, 0) != 0 || file->read(head, 2) != 2 || !isJpeg(head, 2)) {
        setImageLoadError("JPEG: not a JPEG file");
        return true;
    }
    std::vector<uint8_t> bytes;
    if (readWholeFile(*file, bytes)) return true;
    return decode(surface, bytes.data(), bytes.size());
}

bool CJpg::decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size,
                  const uint8_t* alphaData, size_t alphaSize) {
    clearImageLoadError();
    if (!surface || !isJpeg(data, size)) {
        setImageLoadError("JPEG: not a JPEG file");
        return true;
    }
    // jpeg_mem_src counts in unsigned long, which is 64 bits here; the file limit keeps sizes far below.
    if (size > kMaxImageFileBytes || alphaSize > kMaxImageFileBytes) {
        setImageLoadError("JPEG: the data is larger than the limit");
        return true;
    }
    uint32_t alphaWidth = 0, alphaHeight = 0;
    if (alphaData) {
        if (alphaSize == 0) {
            setImageLoadError("JPEG: the alpha image is empty");
            return true;
        }
        if (!isJpeg(alphaData, alphaSize)) {
            setImageLoadError("JPEG: the alpha image is not a JPEG");
            return true;
        }
        if (decodeAlpha(alphaData, alphaSize, &alphaBuffer, &alphaCapacity, &alphaWidth, &alphaHeight))
            return true;
    }
    return decodeColour(surface.get(), data, size, alphaData ? alphaBuffer : nullptr, alphaWidth,
                        alphaHeight);
}

uint32_t CJpg::save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& buffer, int quality) {
    buffer.clear();
    clearImageLoadError();
    if (!surface || (int(surface->getFormat()) != 1 && int(surface->getFormat()) != 2) ||
        surface->getWidth() <= 0 || surface->getHeight() <= 0) {
        setImageLoadError("JPEG: only colour surfaces can be written");
        return 0;
    }
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    SJpegCompressor state;
    const bool failed = encode(surface.get(), &state, quality);
    if (!failed && state.outputSize <= 0xFFFFFFFFu)
        buffer.assign(state.output, state.output + state.outputSize);
    // jpeg_mem_dest allocates with malloc, and keeps the block on failure too.
    std::free(state.output);
    return failed ? 0 : uint32_t(buffer.size());
}

} // namespace tolvane
