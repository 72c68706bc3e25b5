// Photoshop "8BPS" documents (8-bit RGB): the flat composite image, or one surface per layer record.
#pragma once

#include "graphics/image_loader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// One layer record of a document: its surface (without pixels when the record has no area, such as a
// group marker) and the properties the caller gives the display layer it makes from it
// (display/psd_layers.h).
struct SPsdLayerEntry {
    std::string name;
    std::shared_ptr<ISurface> surface;
    float left = 0;
    float top = 0;
    int64_t width = 0;  // right - left as stored
    int64_t height = 0; // bottom - top as stored
    int layerMode = 0;  // 0 normal, 2 multiply ("mul "), 4 screen ("scrn")
    float alpha = 1;    // opacity / 255
};

class CPsdLoader : public IImageLoader {
public:
    ~CPsdLoader() override;
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override;
    // One entry per layer record, bottom layer first, group markers included; the document's size goes to
    // width and height. True on failure, and the list is then empty.
    virtual bool loadLayers(std::vector<SPsdLayerEntry>& layers, int& width, int& height,
                            const std::shared_ptr<CFile>& file, const TSurfaceMaker& makeSurface);

    // The decoders behind load and loadLayers, over a whole file in memory.
    bool decode(const std::shared_ptr<ISurface>& surface, const uint8_t* data, size_t size);
    bool decodeLayers(std::vector<SPsdLayerEntry>& layers, int& width, int& height, const uint8_t* data,
                      size_t size, const TSurfaceMaker& makeSurface);
};

} // namespace tolvane
