// Test images made at test time: ImageMagick's convert from raw pixels we choose, and PSD documents written
// by our own small writer from the layout the PSD loader reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace testing_images {

// A fresh empty folder under the system's temporary folder.
std::string makeTempFolder(const std::string& label);
std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs convert with the arguments (each quoted); true when it succeeded.
bool runConvert(const std::vector<std::string>& arguments);

// Writes raw pixels (layout "gray", "rgb" or "rgba", 8 bits) and converts them into output, whose prefix
// ("png24:", "png32:"...) and options pick the encoding. Empty on failure.
std::vector<uint8_t> convertRaw(const std::string& folder, const std::vector<uint8_t>& pixels, int width,
                                int height, const std::string& layout,
                                const std::vector<std::string>& options, const std::string& output);

// PackBits as the PSD loader reads it.
std::vector<uint8_t> packBits(const uint8_t* row, size_t size);

struct SPsdLayerFixture {
    std::string name;
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<int16_t> channelIds;          // e.g. -1, 0, 1, 2
    std::vector<std::vector<uint8_t>> planes; // one plane per id, width x height bytes
    std::string blendKey = "norm";
    uint8_t opacity = 255;
    bool packed = false;    // PackBits instead of raw channel data
    std::string extraBlock; // an additional "8BIM" information block, written after the name when not empty
};

struct SPsdDocument {
    uint32_t width = 0, height = 0;
    uint16_t channels = 3;
    uint16_t compression = 0;                 // of the composite image: 0 raw, 1 PackBits
    std::vector<std::vector<uint8_t>> planes; // composite planes R, G, B (, A)
    std::vector<SPsdLayerFixture> layers;
    uint16_t depth = 8;
    uint16_t colorMode = 3;
};

std::vector<uint8_t> writePsd(const SPsdDocument& doc);

} // namespace testing_images
} // namespace tolvane
