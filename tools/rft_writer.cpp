// Writes a ".rft" pre-rendered font of block glyphs with one fixed advance, for tests and for trying text
// layout without a real font:
//   rft_writer OUT --magic rft0|rft1|rft2|rft3 --advance N --height N [--utf8] [--color]
//              [--codes FIRST-LAST,CODE,...] [--lines STRIKEOUT_SIZE,STRIKEOUT_POS,UNDER_SIZE,UNDER_POS]
// Codes are hexadecimal (0x prefix optional); the default is printable ASCII.
#include "tools/rft_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace tolvane::rftbuilder;

namespace {

// Appends the codes of a comma list; for example, "41-43,0x3000" gives 0x41, 0x42, 0x43 and
// 0x3000.
bool parseCodes(const std::string& text, std::vector<uint32_t>& codes) {
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const size_t dash = item.find('-');
        char* end = nullptr;
        const unsigned long first = std::strtoul(item.substr(0, dash).c_str(), &end, 16);
        // Refuses an item with trailing text after the hexadecimal number.
        if (!end || *end) return false;
        unsigned long last = first;
        if (dash != std::string::npos) {
            last = std::strtoul(item.substr(dash + 1).c_str(), &end, 16);
            // A backwards range, or one spanning more than 0x10001 codes, is refused: "0-10000"
            // gives 65537 codes, while "0-10001" fails.
            if (!end || *end || last < first || last - first > 0x10000) return false;
        }
        for (unsigned long code = first; code <= last; ++code) codes.push_back(uint32_t(code));
    }
    return true;
}

// Every malformed command line ends here with exit status 2.
int usage() {
    std::cerr
        << "usage: rft_writer OUT --magic rft0|rft1|rft2|rft3 --advance N --height N [--utf8] [--color]\n"
           "                  [--codes FIRST-LAST,CODE,...] [--lines SS,SP,US,UP]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string out = argv[1];
    Options options;
    int advance = 0;
    int height = 0;
    bool utf8 = false;
    bool color = false;
    int lines[4] = {0, 0, 0, 0};
    std::vector<uint32_t> codes;
    // OUT must come first and the rest in any order. A repeated option overrides an earlier one,
    // except --codes, whose lists add up.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--magic" && hasValue) {
            options.magic = argv[++i];
        } else if (arg == "--advance" && hasValue) {
            advance = std::atoi(argv[++i]);
        } else if (arg == "--height" && hasValue) {
            height = std::atoi(argv[++i]);
        } else if (arg == "--utf8") {
            utf8 = true;
        } else if (arg == "--color") {
            color = true;
        } else if (arg == "--codes" && hasValue) {
            if (!parseCodes(argv[++i], codes)) return usage();
        } else if (arg == "--lines" && hasValue) {
            // All four comma-separated integers are required; they reach the file only through the
            // rft3 header.
            if (std::sscanf(argv[++i], "%d,%d,%d,%d", &lines[0], &lines[1], &lines[2], &lines[3]) != 4)
                return usage();
        } else {
            return usage();
        }
    }
    // atoi gives 0 for text that is not a number, so such values fail this 1 to 4096 bound too.
    if (advance <= 0 || height <= 0 || advance > 4096 || height > 4096) return usage();
    // Printable ASCII, 0x21 to 0x7E, when no --codes were given.
    if (codes.empty()) codes = asciiCodes();
    // --utf8 and --color act only through this header, so other magics ignore them. rft2 still
    // gets colour glyphs from its magic alone, and with --utf8 rft3 switches to the Unicode table.
    if (options.magic == "rft3")
        options.header = makeHeader(utf8, color, lines[0], lines[1], lines[2], lines[3]);
    // build drops any code outside the magic's table.
    const std::string bytes = fixedAdvanceFont(options, advance, height, codes);
    std::ofstream file(out, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open or a short write ends with status 1.
    if (!file) {
        std::cerr << "rft_writer: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
