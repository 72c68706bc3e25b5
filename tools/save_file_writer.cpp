// save_file_writer: wraps a payload file (serializer bytes) in a save-file container, for tests and for
// authors who want a save file of a given version.
//
//   save_file_writer -k S|G|X [-v VERSION] [--stated-size N] -o OUT PAYLOAD
//
// Versions below 1002 store the payload as is; from 1002 on it is zlib-compressed after its size.
// --stated-size writes N as the uncompressed size instead of the true one (a damaged file).

#include "tools/save_file_builder.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    char kind = 'S';
    uint32_t version = 1003;
    int64_t statedSize = -1;
    std::string output;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-k" && hasValue) {
            kind = argv[++i][0];
        } else if (argument == "-v" && hasValue) {
            version = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (argument == "--stated-size" && hasValue) {
            statedSize = std::strtoll(argv[++i], nullptr, 10);
        } else if (argument == "-o" && hasValue) {
            output = argv[++i];
        } else if (input.empty() && argument[0] != '-') {
            input = argument;
        } else {
            std::cerr << "usage: save_file_writer -k S|G|X [-v VERSION] [--stated-size N] -o OUT PAYLOAD\n";
            return 2;
        }
    }
    if (output.empty() || input.empty()) {
        std::cerr << "usage: save_file_writer -k S|G|X [-v VERSION] [--stated-size N] -o OUT PAYLOAD\n";
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << input << "\n";
        return 1;
    }
    std::stringstream payload;
    payload << in.rdbuf();
    std::ofstream out(output, std::ios::binary);
    const std::string bytes = tolvane::savefilebuilder::build(kind, version, payload.str(), statedSize);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
