/*
 * Builds Ogg test media. makeTheora runs ffmpeg through the shell to encode a described picture.
 * readOggPages splits a file into pages a test can edit, and writeOggPages serializes them again
 * with each checksum recomputed, so damaged files still pass the checksum. packetStarts reads a
 * page's segment table to find where its packets begin.
 */
#include "tests/support/video_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace tolvane {
namespace testing_videos {
namespace {

// Wraps text in single quotes for the shell, writing each quote inside as '\'' so that it's
// becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Bit-by-bit CRC from the high bit down, starting at zero with no final inversion; writeOggPages
// runs it over a page whose checksum field is still zero.
uint32_t oggChecksum(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0;
    for (uint8_t byte : bytes) {
        crc ^= uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t readU32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

bool ffmpegHasTheora() {
    // Computed once per process; grep -q exits with 0 only when libtheora appears in the encoder
    // list.
    static const bool has = std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libtheora") == 0;
    return has;
}

bool makeTheora(const std::string& path, const STheoraShape& shape) {
    std::string command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i " +
                          quoted("color=c=black:s=" + std::to_string(shape.width) + "x" +
                                 std::to_string(shape.height) + ":r=" + shape.rate);
    if (shape.withAudio) command += " -f lavfi -i " + quoted("sine=frequency=440:sample_rate=22050");
    // The geq expressions sit in single quotes inside the filter, which quoted then escapes for
    // the shell; -g sets the key-frame distance.
    command += " -frames:v " + std::to_string(shape.frames) + " -vf " +
               quoted("format=" + shape.pixelFormat + ",geq=lum='" + shape.luma + "':cb='" + shape.cb +
                      "':cr='" + shape.cr + "'") +
               " -c:v libtheora -q:v 10 -g " + std::to_string(shape.keyInterval);
    if (shape.withAudio) command += " -c:a libvorbis -shortest";
    // Standard input from /dev/null keeps ffmpeg off the test's own standard input.
    command += " " + quoted(path) + " </dev/null";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<SOggPage> readOggPages(const std::vector<uint8_t>& bytes) {
    std::vector<SOggPage> pages;
    size_t at = 0;
    while (at + 27 <= bytes.size() && bytes[at] == 'O' && bytes[at + 1] == 'g' && bytes[at + 2] == 'g' &&
           bytes[at + 3] == 'S') {
        SOggPage page;
        page.headerType = bytes[at + 5];
        page.granule = int64_t(uint64_t(readU32(bytes, at + 6)) | uint64_t(readU32(bytes, at + 10)) << 32);
        page.serial = readU32(bytes, at + 14);
        page.sequence = readU32(bytes, at + 18);
        // Header fields are little-endian at fixed offsets; the version byte and the stored
        // checksum are not read, so only a truncated page or a missing "OggS" stops parsing.
        const size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) break;
        page.lacing.assign(bytes.begin() + long(at + 27), bytes.begin() + long(at + 27 + segments));
        size_t size = 0;
        // The body is the sum of the lacing values: {255, 10} gives 265 bytes.
        for (uint8_t lace : page.lacing) size += lace;
        const size_t bodyAt = at + 27 + segments;
        if (bodyAt + size > bytes.size()) break;
        page.body.assign(bytes.begin() + long(bodyAt), bytes.begin() + long(bodyAt + size));
        pages.push_back(std::move(page));
        at = bodyAt + size;
    }
    return pages;
}

std::vector<uint8_t> writeOggPages(const std::vector<SOggPage>& pages) {
    std::vector<uint8_t> out;
    for (const SOggPage& page : pages) {
        std::vector<uint8_t> bytes = {'O', 'g', 'g', 'S', 0, page.headerType};
        putU32(bytes, uint32_t(uint64_t(page.granule)));
        putU32(bytes, uint32_t(uint64_t(page.granule) >> 32));
        putU32(bytes, page.serial);
        putU32(bytes, page.sequence);
        putU32(bytes, 0);
        bytes.push_back(uint8_t(page.lacing.size()));
        bytes.insert(bytes.end(), page.lacing.begin(), page.lacing.end());
        bytes.insert(bytes.end(), page.body.begin(), page.body.end());
        const uint32_t crc = oggChecksum(bytes);
        for (int i = 0; i < 4; ++i) bytes[22 + size_t(i)] = uint8_t(crc >> (8 * i));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::vector<size_t> packetStarts(const SOggPage& page) {
    std::vector<size_t> starts;
    // A packet begins at the first segment unless the page's continued flag is set, and after
    // every segment shorter than 255; continued lacing {255, 100, 50} gives {355}.
    bool starting = (page.headerType & 1) == 0;
    size_t at = 0;
    for (uint8_t lace : page.lacing) {
        if (starting) starts.push_back(at);
        at += lace;
        starting = lace < 255;
    }
    return starts;
}

} // namespace testing_videos
} // namespace tolvane
