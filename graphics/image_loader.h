// The interface of one image decoder (a file in, a surface sized and filled), with the size limits and the
// per-thread failure message that every decoder shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class ISurface;
class CFile;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Empties the list, then appends the extensions this loader handles, without the dot.
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // Decodes the open file into the surface; true on FAILURE.
    virtual bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) = 0;
};

// Makes an empty surface of the renderer in use (the renderer's createSurface).
using TSurfaceMaker = std::function<std::shared_ptr<ISurface>()>;

// A decoded image may not exceed this many bytes: surfaces count their size in a signed 32-bit int, and
// a hostile header must not make us reserve gigabytes before the first row is read.
constexpr uint64_t kMaxImageBytes = 256u << 20;
// Files are read whole into memory before decoding; one larger than this is refused for the same reason.
constexpr uint64_t kMaxImageFileBytes = 256u << 20;

// Why the last image operation on this thread failed (empty after a success). Loaders keep no state, and
// the surface manager loads on two threads, so the message lives per thread.
const std::string& getImageLoadError();
void setImageLoadError(std::string message);
void clearImageLoadError();

// True (and a message naming the format) when width x height x bytesPerPixel, computed in 64 bits, is
// not a usable surface size.
bool refuseImageSize(const char* format, int64_t width, int64_t height, int bytesPerPixel);

// Reads the file from position 0 to its end into bytes; true on failure (with a message).
bool readWholeFile(CFile& file, std::vector<uint8_t>& bytes);

} // namespace tolvane
