// CVideo: the full-window video player over GStreamer. A playbin decodes the file; its pictures go to an
// appsink whose newest frame the stage draws over the whole window, and its sound to GStreamer's own audio
// sink (a fakesink that keeps time when no audio device answers, so headless runs play too). Only local
// files are played: the name becomes a file URI, names with a scheme are refused and the playlist
// demuxers that fetch from the network are never plugged in.
#pragma once

#include "display/i_window_video.h"

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;

namespace tolvane {

class CVideo : public IWindowVideo {
public:
    // How long play waits for the file to open and show its first frame before it lets it start anyway.
    static constexpr int kPrerollTimeoutMs = 5000;

    CVideo();
    ~CVideo() override;
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;

    // Fails for a name with a scheme, a file that does not exist, a file GStreamer cannot play or when
    // GStreamer itself cannot start.
    bool play(const std::string& path, int volume) override;
    void stop() override;
    // Notices the end of the stream and any error; either ends the video as if it had completed.
    bool isPlaying() override;
    int getSkipMode() const override { return skipMode; }
    void setSkipMode(int mode) override { skipMode = mode; }
    bool takeFrame(ISurface& target) override;

    // The volume the playbin was given (0 to 1); -1 while nothing plays.
    double getVolume() const;
    // The factory name of the audio sink in use ("" while nothing plays).
    std::string getAudioSinkName() const;

private:
    GstElement* pipeline = nullptr;
    GstElement* videoSink = nullptr; // the appsink, owned by the pipeline
    GstBus* bus = nullptr;
    int skipMode = 1;
};

// True when GStreamer can be started; the first call starts it and keeps the network playlist demuxers
// out of automatic plugging for the whole process.
bool startGstreamer();

} // namespace tolvane
