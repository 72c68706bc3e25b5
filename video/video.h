// CVideo: the full-window video player over GStreamer. A playbin decodes the file; its pictures go to an
// appsink whose newest frame the stage draws over the whole window, and its sound to GStreamer's own audio
// sink (a fakesink that keeps time when no audio device answers, so headless runs play too). Only local
// files are played: the name becomes a file URI, names with a scheme are refused and the playlist
// demuxers that fetch from the network are never plugged in.
#pragma once

#include "display/i_window_video.h"

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;

namespace tolvane {

class CVideo : public IWindowVideo {
public:
    // How long play waits for the file to open and show its first frame; a file that takes longer fails.
    static constexpr int kPrerollTimeoutMs = 5000;
    // A playing video whose position and frames stop advancing for the larger of this and two frame
    // intervals has failed: a file cut short sends neither an end of stream nor an error.
    static constexpr uint32_t kDefaultStallTimeoutMs = 5000;

    CVideo();
    ~CVideo() override;
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;

    // Fails for a name with a scheme, a file that does not exist, a file GStreamer cannot play or when
    // GStreamer itself cannot start.
    bool play(const std::string& path, int volume) override;
    void stop() override;
    // Notices the end of the stream and any error; either ends the video as if it had completed. A video
    // that stopped advancing ends as failed.
    bool isPlaying() override;
    bool hasFailed() const override { return failed; }
    int getSkipMode() const override { return skipMode; }
    void setSkipMode(int mode) override { skipMode = mode; }
    bool takeFrame(ISurface& target) override;

    // The volume the playbin was given (0 to 1); -1 while nothing plays.
    double getVolume() const;
    // The factory name of the audio sink in use ("" while nothing plays).
    std::string getAudioSinkName() const;
    // The least time without progress after which a playing video has failed (kDefaultStallTimeoutMs).
    void setStallTimeout(uint32_t ms) { stallTimeoutMs = ms; }

private:
    GstElement* pipeline = nullptr;
    GstElement* videoSink = nullptr; // the appsink, owned by the pipeline
    GstBus* bus = nullptr;
    int skipMode = 1;
    bool failed = false;
    bool watching = false; // between the session watch's begin and end
    uint32_t stallTimeoutMs = kDefaultStallTimeoutMs;
    // Progress: the newest position seen, and the tick at which it last moved or a frame was shown.
    int64_t lastPosition = -1;
    uint32_t lastProgressMs = 0;
    uint32_t frameIntervalMs = 0; // from the frames' rate; 0 until a frame with one was shown
};

// True when GStreamer can be started; the first call starts it and keeps the network playlist demuxers
// out of automatic plugging for the whole process.
bool startGstreamer();

} // namespace tolvane
