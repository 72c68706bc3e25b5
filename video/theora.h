// CTheora: the frame source of Ogg Theora videos. A decode thread of its own reads and decodes packets while
// the drawing thread's update paces them by the clock and converts the due picture to 32-bit pixels. A
// second file beside the video named with "_m." before the extension supplies the alpha channel: its luma
// becomes the alpha of the pixels. Only the Theora stream is read; no sound plays with it.
#pragma once

#include "core/geometry.h"
#include "video/video_layer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

namespace tolvane {

class CTheora : public IVideoLayer {
public:
    // Pictures wider or taller than this are refused: beyond 4K video, and the decoder's frame buffers grow
    // with the size a hostile header claims.
    static constexpr uint32_t kMaxPictureSide = 4096;

    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    bool open(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file,
              bool loop) override;
    // Waits until the decode thread has the due frame, converts it when it is new and moves the clock on.
    void update() override;
    bool isPlaying() override;
    // The decode thread reads the end of the file a picture ahead of update: until update has shown that
    // picture and called the finish callback (and so stopped), frames are still to be shown.
    bool hasFramesToShow() override { return decoder != nullptr; }
    void setDelayMargin(int milliseconds) override { delayMargin = milliseconds; }
    void setFinishCallback(std::function<void()> callback) override { finishCallback = std::move(callback); }
    // Ends the decode threads (this one's and the alpha source's) and frees the decoder.
    virtual void stop();

    bool hasAlphaSource() const { return alphaSource != nullptr; }
    float getMsPerFrame() const { return msPerFrame; }
    // The frame the clock asks for and how many packets the decode thread has passed, minus one.
    int64_t getDueIndex();
    int64_t getDecodedIndex();

private:
    // Reads the three header packets and makes the decoder (and sizes the surface when one is set). True on
    // failure, with everything freed again.
    bool readHeaders();
    void startThread();
    void decodeLoop();
    // Writes the decoder's current picture (and the alpha source's) into the surface.
    void convertPicture();
    // Whether the alpha source's picture has the same geometry as this one's.
    bool sameGeometry(const CTheora& other) const;
    void freeStreams();

    std::shared_ptr<ISurface> surface; // empty for an alpha source
    std::shared_ptr<CFile> file;
    bool loop = false;
    int delayMargin = -1;
    std::function<void()> finishCallback;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool syncReady = false;
    bool streamReady = false;
    TPoint<int> pictureOffset;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    th_pixel_fmt pixelFormat = TH_PF_420;
    float msPerFrame = 0.0f;
    int64_t maxSkip = 0;
    th_dec_ctx* decoder = nullptr;
    std::thread decodeThread;

    // Guarded by lock: the decode thread and the drawing thread wake each other through wakeUp.
    std::recursive_mutex lock;
    std::condition_variable_any wakeUp;
    bool ended = true;
    bool newFrame = false;
    int64_t decodedIndex = -1;
    int64_t dueIndex = 0;

    // Only the drawing thread reads these.
    uint32_t startTime = 0;
    bool started = false;
    std::shared_ptr<CTheora> alphaSource;
};

std::shared_ptr<CTheora> makeTheora();

} // namespace tolvane
