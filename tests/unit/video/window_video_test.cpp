// The full-window player over GStreamer, headless: a Theora and Vorbis file ffmpeg encodes at test time
// plays to its end with its frames and its volume, and nothing but a local video file plays at all.
#include "graphics/surface.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/video_fixtures.h"
#include "video/video.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace tolvane {
namespace {

using namespace testing_videos;

class WindowVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ffmpegHasTheora()) GTEST_SKIP() << "ffmpeg cannot encode Theora here";
        if (!startGstreamer()) GTEST_SKIP() << "GStreamer does not start here";
        folder = testing_images::makeTempFolder("window_video");
    }
    std::string movie(int frames) {
        STheoraShape shape;
        shape.rate = "10";
        shape.frames = frames;
        shape.luma = "150";
        shape.withAudio = true;
        const std::string path = folder + "/movie" + std::to_string(frames) + ".ogv";
        EXPECT_TRUE(makeTheora(path, shape));
        return path;
    }
    std::string folder;
};

TEST_F(WindowVideoTest, PlaysToItsEndWithItsFramesAndVolume) {
    CVideo video;
    EXPECT_FALSE(video.isPlaying());
    ASSERT_FALSE(video.play(movie(5), 500));
    EXPECT_DOUBLE_EQ(video.getVolume(), 0.5);
    EXPECT_FALSE(video.getAudioSinkName().empty());
    auto surface = makeSurface();
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (video.isPlaying() && std::chrono::steady_clock::now() < deadline) {
        if (video.takeFrame(*surface)) ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(video.isPlaying()) << "the end of the stream ends the video";
    EXPECT_FALSE(video.hasFailed());
    EXPECT_GT(frames, 0);
    EXPECT_EQ(surface->getWidth(), 32);
    EXPECT_EQ(surface->getHeight(), 16);
    const uint32_t pixel = surface->getPixelAt(8, 8);
    EXPECT_NEAR(int(pixel >> 8 & 0xFF), 150, 30) << std::hex << pixel;

    // Volumes are per mille and clamped; stop ends a video at once.
    ASSERT_FALSE(video.play(movie(50), 1500));
    EXPECT_DOUBLE_EQ(video.getVolume(), 1.0);
    ASSERT_FALSE(video.play(movie(50), -3));
    EXPECT_DOUBLE_EQ(video.getVolume(), 0.0);
    EXPECT_TRUE(video.isPlaying());
    video.stop();
    EXPECT_FALSE(video.isPlaying());
    EXPECT_FALSE(video.takeFrame(*surface));
}

// A file cut short sends GStreamer neither an end of stream nor an error: wherever it was cut, it either
// fails to start or stops advancing and ends as failed, so the game never waits at it for ever.
TEST_F(WindowVideoTest, AFileCutShortEndsAsFailed) {
    const std::string whole = movie(20);
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int stalled = 0;
    for (int percent : {15, 40, 60, 75, 90}) {
        SCOPED_TRACE(percent);
        const std::string cut = folder + "/cut" + std::to_string(percent) + ".ogv";
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * size_t(percent) / 100);
        CVideo video;
        video.setStallTimeout(1000);
        if (video.play(cut, 1000)) continue;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (video.isPlaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(video.isPlaying());
        EXPECT_TRUE(video.hasFailed());
        ++stalled;
    }
    EXPECT_GT(stalled, 0) << "no cut started to play";
}

TEST_F(WindowVideoTest, OnlyLocalVideoFilesPlay) {
    CLoopbackServer server([](const SLoopbackRequest&) { return SLoopbackReply{"HTTP/1.0 404 No\r\n\r\n"}; });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.getPort());
    const std::string local = movie(5);
    // A playlist that would fetch its segments from the server.
    const std::string playlist = folder + "/list.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\n"
                            << base << "/seg0.ts\n#EXT-X-ENDLIST\n";
    const std::string text = folder + "/notes.txt";
    std::ofstream(text) << "not a video\n";
    const struct {
        const char* name;
        std::string path;
    } kCases[] = {
        {"an http URL", base + "/movie.ogv"},
        {"a file URI", "file://" + local},
        {"a name with another scheme", "rtsp:movie.ogv"},
        {"a missing file", folder + "/missing.ogv"},
        {"a folder", folder},
        {"a file that is no video", text},
        {"an HLS playlist", playlist},
    };
    CVideo video;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Either play refuses it, or it ends at once as if it had completed; it never plays.
        if (!video.play(c.path, 1000)) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (video.isPlaying() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(video.isPlaying());
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server.getRequests().empty()) << "no video name makes a network request";
    // The playlist demuxers that are installed are never plugged in automatically.
    for (const char* name : {"hlsdemux", "hlsdemux2", "dashdemux", "dashdemux2", "mssdemux2", "sdpdemux"}) {
        GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
        if (!feature) continue;
        EXPECT_EQ(gst_plugin_feature_get_rank(feature), guint(GST_RANK_NONE)) << name;
        gst_object_unref(feature);
    }
}

} // namespace
} // namespace tolvane
