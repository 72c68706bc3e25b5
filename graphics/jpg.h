// JPEG through libjpeg: decoding into surfaces, with an optional second JPEG that supplies the alpha byte
// of every pixel (frame animations), and encoding a surface into memory.
#pragma once

#include "graphics/image_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CJpg : public IImageLoader {
public:
    CJpg();
    ~CJpg() override;
    CJpg(const CJpg&) = delete;
    CJpg& operator=(const CJpg&) = delete;

    void getExtensions(std::vector<std::string>& extensions) override;
    // Reads the whole file and decodes it without alpha.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Decodes data into the surface; when alphaData is given, that one-component JPEG of the same size
    // supplies the alpha bytes (format 2). True on failure.
    virtual bool decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size,
                        const uint8_t* alphaData = nullptr, size_t alphaSize = 0);
    // Encodes a surface of format 1 or 2 into buffer (replacing its content); the encoded size, 0 on failure.
    // quality is clamped to 1..100.
    virtual uint32_t save(const std::shared_ptr<ISurface>& surface, std::vector<uint8_t>& buffer,
                          int quality);

private:
    // Alpha bytes of the last alpha decode, reused between calls; it grows and never shrinks.
    uint8_t* alphaBuffer = nullptr;
    uint32_t alphaCapacity = 0;
};

} // namespace tolvane
