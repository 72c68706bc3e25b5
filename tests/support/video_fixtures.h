// Videos made at test time: Ogg Theora files encoded by Debian's ffmpeg from a picture we describe, and an
// Ogg page reader and writer (with the page checksum) for the broken files the tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace testing_videos {

// Whether ffmpeg is installed and can encode Theora (libtheora); tests skip without it.
bool ffmpegHasTheora();

struct STheoraShape {
    int width = 32;
    int height = 16;
    std::string rate = "30"; // frames per second, as ffmpeg reads it
    int frames = 4;
    std::string pixelFormat = "yuv420p";
    // ffmpeg geq expressions of each plane (N is the frame number, X and Y the sample).
    std::string luma = "N*40+20";
    std::string cb = "128";
    std::string cr = "128";
    int keyInterval = 1; // every frame a key frame unless set
    bool withAudio = false;
};

// Encodes shape into path; true when ffmpeg succeeded.
bool makeTheora(const std::string& path, const STheoraShape& shape);

struct SOggPage {
    uint8_t headerType = 0; // 1 continued, 2 beginning of stream, 4 end of stream
    int64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> lacing; // the segment table
    std::vector<uint8_t> body;
};

// The pages of an Ogg file, in order; parsing stops at the first damaged page.
std::vector<SOggPage> readOggPages(const std::vector<uint8_t>& bytes);
// The pages written back with fresh checksums.
std::vector<uint8_t> writeOggPages(const std::vector<SOggPage>& pages);
// The offsets in body of the packets that start on page.
std::vector<size_t> packetStarts(const SOggPage& page);

} // namespace testing_videos
} // namespace tolvane
