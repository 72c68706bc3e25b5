// Writes a ".mja" frame animation from JPEG files.
//   mja_writer OUT.mja FPS FRAME.jpg...            frames without alpha
//   mja_writer OUT.mja FPS -a FRAME.jpg ALPHA.jpg...  each frame followed by its one-component alpha JPEG
#include "tools/mja_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file in binary mode; it fails only when the file cannot be opened, so an empty
// file becomes an empty frame.
bool readFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream data;
    data << in.rdbuf();
    bytes = data.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT.mja FPS [-a] FRAME.jpg [ALPHA.jpg] ...\n", argv[0]);
        return 2;
    }
    // The value is not checked: text that is not a number gives 0, which is written as the rate.
    const uint32_t framesPerSecond = uint32_t(std::strtoul(argv[2], nullptr, 10));
    int next = 3;
    // argv[3] always exists here. With "OUT 25 -a f.jpg", f.jpg is read as a frame and then its
    // missing alpha ends the run with status 1.
    const bool withAlpha = std::strcmp(argv[next], "-a") == 0;
    if (withAlpha) ++next;
    std::vector<tolvane::mjabuilder::Frame> frames;
    while (next < argc) {
        tolvane::mjabuilder::Frame frame;
        if (!readFile(argv[next++], frame.jpeg)) {
            std::fprintf(stderr, "cannot read %s\n", argv[next - 1]);
            return 1;
        }
        if (withAlpha) {
            if (next >= argc || !readFile(argv[next++], frame.alpha)) {
                std::fprintf(stderr, "a frame lacks its alpha JPEG\n");
                return 1;
            }
        }
        frames.push_back(std::move(frame));
    }
    // With alpha, each pair of files becomes a single frame of the file.
    const std::string bytes = tolvane::mjabuilder::build(framesPerSecond, frames, withAlpha);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The stream state reports either a failed open or a short write as exit status 1.
    return out ? 0 : 1;
}
