// PNG through libpng: decoding into surfaces, the "tEXt" comments of a file, and encoding a surface with
// comments into memory (glyph-cache pages, screenshots, saved layers).
#pragma once

#include "graphics/image_loader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// The memory target of PNG writing. data is an array made with new[] and owned by the caller (it may be
// empty: then only size counts the bytes); the writer replaces it by a larger array when it runs out.
struct SPngBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t size = 0;
};

// Keyword -> text of the "tEXt" chunks, sorted by keyword; both are bytes, unconverted.
using TPngComments = std::map<std::string, std::string>;

class CPng : public IImageLoader {
public:
    ~CPng() override;
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // Adds the "tEXt" chunks of the file (read from its current position) to comments; true on failure,
    // keeping what was found before it.
    virtual bool readComments(const std::shared_ptr<CFile>& file, TPngComments& comments);
    // Encodes the surface (formats 0, 1, 2) with one "tEXt" chunk per entry; level is a zlib level, -1 for
    // zlib's default. True on failure.
    virtual bool saveWithComments(const std::shared_ptr<ISurface>& surface, SPngBuffer& buffer, int level,
                                  const TPngComments& comments);
    virtual bool save(const std::shared_ptr<ISurface>& surface, SPngBuffer& buffer, int level);

    // The decoder behind load, over bytes already in memory; an empty surface reads the header only.
    bool decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size);
    // readComments over bytes in memory that start with the signature.
    bool readComments(const uint8_t* data, size_t size, TPngComments& comments);
};

} // namespace tolvane
