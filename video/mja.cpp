/*
 * Plays an MJA animation onto a surface. open checks the "MJA" header, then walks the file once to
 * record the offset and sizes of each frame that lies wholly inside it, sizes two buffers for the
 * largest JPEG and alpha, and shows frame 0. update then picks a frame from the elapsed ticks and
 * re-reads it from the file, and decoder draws it on the surface. open and showFrame return true
 * when nothing can be shown and false on success, and msPerFrame stays 0 on every failed open,
 * which keeps update idle.
 */
#include "video/mja.h"

#include "core/byte_order.h"
#include "core/file.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tolvane {
namespace {

// False on a short read, leaving value as it was.
bool readU32(CFile& file, uint32_t& value) {
    uint8_t bytes[4];
    if (file.read(bytes, 4) != 4) return false;
    value = loadU32(bytes);
    return true;
}

} // namespace

CMja::CMja() : decoder(std::make_shared<CJpg>()) {}

CMja::~CMja() = default;

std::shared_ptr<CMja> makeMja() {
    return std::make_shared<CMja>();
}

bool CMja::open(const std::shared_ptr<ISurface>& newSurface, const std::shared_ptr<CFile>& newFile,
                bool newLoop) {
    surface = newSurface;
    file = newFile;
    loop = newLoop;
    started = false;
    startTime = 0;
    msPerFrame = 0.0f;
    frames.clear();
    if (!surface || !file) return true;

    char magic[4];
    if (file->seek(0, SEEK_SET) != 0 || file->read(magic, 4) != 4 || std::memcmp(magic, "MJA", 3) != 0)
        return true;
    // The fourth header byte holds the flags; kFlagAlpha says each frame is followed by an alpha
    // JPEG.
    flags = uint8_t(magic[3]);
    uint32_t framesPerSecond = 0;
    if (!readU32(*file, framesPerSecond) || framesPerSecond == 0) return true;

    // A frame counts only when all of its bytes lie inside the file: trailing bytes that do not make a
    // whole frame end the table instead of adding a frame that would be read past the end.
    const int64_t fileSize = file->getSize();
    if (fileSize < 0) return true;
    const bool hasAlpha = (flags & kFlagAlpha) != 0;
    uint32_t largest = 0, largestAlpha = 0;
    // The first frame starts after the three-byte magic, the flags byte and the four-byte rate.
    int64_t position = 8;
    while (frames.size() < kMaxFrames) {
        if (file->seek(position, SEEK_SET) != 0) break;
        SFrame frame;
        if (!readU32(*file, frame.size) || frame.size > kMaxFrameBytes) break;
        // For example, at position 8 with size 100 the JPEG spans bytes 12 to 111, and the next
        // field starts at 112.
        int64_t next = position + 4 + int64_t(frame.size);
        if (next > fileSize) break;
        if (hasAlpha) {
            if (file->seek(next, SEEK_SET) != 0 || !readU32(*file, frame.alphaSize) ||
                frame.alphaSize > kMaxFrameBytes)
                break;
            next += 4 + int64_t(frame.alphaSize);
            if (next > fileSize) break;
        }
        // The offset skips the size field, so showFrame can read the JPEG bytes directly.
        frame.offset = uint32_t(position + 4);
        frames.push_back(frame);
        if (frame.size > largest) largest = frame.size;
        if (frame.alphaSize > largestAlpha) largestAlpha = frame.alphaSize;
        position = next;
    }
    if (frames.empty()) return true;

    // Sized once to the largest frame, so every later read in showFrame fits without reallocating.
    frameBuffer.assign(largest, 0);
    alphaBuffer.assign(hasAlpha ? largestAlpha : 0, 0);
    // For example, 25 frames per second gives 40 ms per frame.
    msPerFrame = 1000.0f / float(framesPerSecond);
    showFrame(0);
    return false;
}

bool CMja::showFrame(size_t index) {
    if (index >= frames.size()) return true;
    const SFrame& frame = frames[index];
    if (file->seek(frame.offset, SEEK_SET) != 0 || file->read(frameBuffer.data(), frame.size) != frame.size)
        return true;
    if ((flags & kFlagAlpha) == 0) return decoder->decode(surface, frameBuffer.data(), frame.size);
    // The seek skips the alpha size field between the JPEG and alpha bytes; its value was already
    // taken in open.
    if (file->seek(4, SEEK_CUR) != 0 || file->read(alphaBuffer.data(), frame.alphaSize) != frame.alphaSize)
        return true;
    return decoder->decode(surface, frameBuffer.data(), frame.size, alphaBuffer.data(), frame.alphaSize);
}

void CMja::update() {
    if (msPerFrame == 0.0f) return;
    const uint32_t now = tickMs();
    // The first call only records the start tick, so timing counts from the first update rather
    // than from open; frame 0 is already showing.
    if (!started) {
        started = true;
        startTime = now;
        return;
    }
    // Unsigned subtraction keeps the elapsed time right across a tick counter wrap; for example,
    // 130 ms at 40 ms per frame gives index 3.
    size_t index = size_t(std::floor(float(uint32_t(now - startTime)) / msPerFrame));
    const size_t last = frames.size() - 1;
    // With a single frame, last is 0, so the very first timed update already loops or finishes.
    if (index >= last) {
        index = last;
        if (loop) {
            startTime = now;
        } else {
            // Zero stops all later updates, so the callback runs only once.
            msPerFrame = 0.0f;
            // A copy: the callback may replace itself.
            if (std::function<void()> callback = finishCallback) callback();
        }
    }
    showFrame(index);
}

} // namespace tolvane
