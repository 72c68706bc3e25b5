// CMja: the frame source of ".mja" frame animations: JPEG frames, each with an optional one-component alpha
// JPEG, at a whole number of frames per second, decoded on the drawing thread when they fall due.
#pragma once

#include "video/video_layer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class CJpg;

class CMja : public IVideoLayer {
public:
    // One frame of the file: where its JPEG starts and how long it and its alpha JPEG are.
    struct SFrame {
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t alphaSize = 0; // 0 when the file has no alpha JPEGs
    };

    // Header flag: every frame carries an alpha JPEG.
    static constexpr uint8_t kFlagAlpha = 1;
    // A frame's JPEG (or alpha JPEG) larger than this ends the frame table: far beyond any real frame, it
    // keeps a bogus size field from sizing the frame buffers.
    static constexpr uint32_t kMaxFrameBytes = 64u << 20;
    // The frame table stops growing here (over nine hours at 30 frames per second), so a file of tiny
    // frames cannot make the table itself huge.
    static constexpr size_t kMaxFrames = size_t(1) << 20;

    CMja();
    ~CMja() override;
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;

    // Fails on a file without "MJA", without a frame rate, with a frame rate of 0 or without a whole frame.
    bool open(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file,
              bool loop) override;
    // The first call after open starts the clock; later calls decode the frame the clock has reached.
    void update() override;
    bool isPlaying() override { return msPerFrame != 0.0f; }
    void setDelayMargin(int) override {}
    void setFinishCallback(std::function<void()> callback) override { finishCallback = std::move(callback); }

    const std::vector<SFrame>& getFrames() const { return frames; }
    uint8_t getFlags() const { return flags; }

private:
    // Reads frame index into the buffers and decodes it into the surface; true on failure.
    bool showFrame(size_t index);

    std::shared_ptr<CJpg> decoder;
    std::shared_ptr<ISurface> surface;
    std::shared_ptr<CFile> file;
    uint8_t flags = 0;
    std::vector<SFrame> frames;
    bool loop = false;
    std::function<void()> finishCallback;
    uint32_t startTime = 0;
    bool started = false; // kept apart from startTime, whose every value is a valid tick once the clock wraps
    float msPerFrame = 0.0f; // 0: not playing
    std::vector<uint8_t> frameBuffer;
    std::vector<uint8_t> alphaBuffer;
};

// A frame source for ".mja" animations with its own decoder.
std::shared_ptr<CMja> makeMja();

} // namespace tolvane
