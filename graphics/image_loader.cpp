/*
 * Holds the per-thread message of the last image failure, with its getter, setter and clearer. It
 * also offers two checks that decoders run before they allocate: refuseImageSize for the decoded
 * dimensions and readWholeFile for reading the file into memory. Both return true on failure after
 * storing a message, and false on success without touching the message.
 */
#include "graphics/image_loader.h"

#include "core/file.h"

#include <utility>

namespace tolvane {

namespace {
thread_local std::string lastImageError;
}

const std::string& getImageLoadError() {
    return lastImageError;
}

void setImageLoadError(std::string message) {
    lastImageError = std::move(message);
}

void clearImageLoadError() {
    lastImageError.clear();
}

// Equality passes: 8192 x 8192 x 4 is exactly kMaxImageBytes, 268435456, and is accepted; 16384 x
// 16384 x 4 is refused. A zero or negative side is reported separately.
bool refuseImageSize(const char* format, int64_t width, int64_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0) {
        setImageLoadError(std::string(format) + ": image size " + std::to_string(width) + " x " +
                          std::to_string(height) + " is empty");
        return true;
    }
    // Both factors are below 2^32, so the product of three cannot wrap 64 bits before the comparison.
    if (width > 0xFFFFFFFFll || height > 0xFFFFFFFFll ||
        uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel) > kMaxImageBytes) {
        setImageLoadError(std::string(format) + ": image size " + std::to_string(width) + " x " +
                          std::to_string(height) + " exceeds the limit of " + std::to_string(kMaxImageBytes) +
                          " bytes");
        return true;
    }
    return false;
}

bool readWholeFile(CFile& file, std::vector<uint8_t>& bytes) {
    bytes.clear();
    const auto size = file.getSize();
    // A negative size or a nonzero answer from seek means the file cannot be read from its start.
    if (size < 0 || file.seek(0, 0) != 0) {
        setImageLoadError("the file cannot be read");
        return true;
    }
    // The size is checked before resize, so an oversized file never causes a large allocation.
    if (uint64_t(size) > kMaxImageFileBytes) {
        setImageLoadError("the file is larger than the limit of " + std::to_string(kMaxImageFileBytes) +
                          " bytes");
        return true;
    }
    bytes.resize(size_t(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t got = file.read(bytes.data() + done, bytes.size() - done);
        // A read that yields nothing ends the loop; a file shorter than its reported size is then
        // caught by the comparison below.
        if (got == 0) break;
        done += got;
    }
    if (done != bytes.size()) {
        setImageLoadError("the file ended early while reading");
        return true;
    }
    return false;
}

} // namespace tolvane
