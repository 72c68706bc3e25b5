/*
 * Builds image test fixtures: temporary folders, whole-file byte reads and writes, runs of the
 * convert command, and PSD files written byte by byte. convertRaw writes raw pixels to a numbered
 * file, has convert turn them into the named output in the same folder and reads the result back;
 * empty bytes mean the run failed. writePsd writes the header, empty colour-mode and resource
 * sections, an optional layer section, then the merged image, its rows packed by packBits when
 * compression is 1. Every multi-byte number goes out big-endian through put16 and put32.
 */
#include "tests/support/image_fixtures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace tolvane {
namespace testing_images {

std::string makeTempFolder(const std::string& label) {
    std::string pattern = "/tmp/tolvane_" + label + "_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so the pattern becomes the new folder's path; on
    // failure the result is empty.
    if (!mkdtemp(&pattern[0])) return std::string();
    return pattern;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool runConvert(const std::vector<std::string>& arguments) {
    std::string command = "convert";
    for (const auto& argument : arguments) {
        command += " '";
        // Each argument is single-quoted for the shell, a quote inside becoming '\'' (close,
        // escaped quote, reopen): it's becomes 'it'\''s'.
        for (char c : argument) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += "'";
    }
    // With stderr dropped, only the exit status tells success; a missing convert also gives a
    // nonzero status.
    command += " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> convertRaw(const std::string& folder, const std::vector<uint8_t>& pixels, int width,
                                int height, const std::string& layout,
                                const std::vector<std::string>& options, const std::string& output) {
    // The shared counter gives each call its own raw file, so calls into one folder do not
    // overwrite each other's input.
    static std::atomic<int> counter{0};
    const std::string raw = folder + "/raw" + std::to_string(counter++) + ".bin";
    writeBytes(raw, pixels);
    std::string target = output;
    // A format prefix is kept in front of the full path: "png:out.x" is passed as
    // "png:<folder>/out.x", while path, without the prefix, is the file read back.
    const auto colon = target.find(':');
    const std::string path = folder + "/" + (colon == std::string::npos ? target : target.substr(colon + 1));
    target = (colon == std::string::npos ? std::string() : target.substr(0, colon + 1)) + path;
    // The raw file is read as width x height samples of 8 bits in the given layout.
    std::vector<std::string> arguments = {"-size", std::to_string(width) + "x" + std::to_string(height),
                                          "-depth", "8", layout + ":" + raw};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(target);
    if (!runConvert(arguments)) return {};
    return readBytes(path);
}

std::vector<uint8_t> packBits(const uint8_t* row, size_t size) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            // A run header of 257 - run is -(run - 1) as a signed byte: a run of 3 gives 254, then
            // the byte once. Row 5 5 5 7 8 packs as 254 5, then 1 7 8.
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t literal = 1;
        // A literal stretch stops before two equal neighbours, which start a run, or at 128 bytes.
        while (i + literal < size && literal < 128 &&
               !(i + literal + 1 < size && row[i + literal] == row[i + literal + 1]))
            ++literal;
        // A literal header is its length less one, 0 to 127 for 1 to 128 bytes, then the bytes
        // themselves.
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), row + i, row + i + literal);
        i += literal;
    }
    return out;
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

void putText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// One channel: the compression word, then raw rows or the PackBits row table and rows.
std::vector<uint8_t> channelData(const std::vector<uint8_t>& plane, uint32_t width, uint32_t height,
                                 bool packed) {
    std::vector<uint8_t> out;
    put16(out, packed ? 1 : 0);
    if (!packed) {
        out.insert(out.end(), plane.begin(), plane.end());
        return out;
    }
    std::vector<std::vector<uint8_t>> rows;
    // The plane must hold width x height bytes, row after row.
    for (uint32_t y = 0; y < height; ++y) rows.push_back(packBits(plane.data() + size_t(y) * width, width));
    // All the rows' packed byte counts come first as 16-bit words, then all the packed rows.
    for (const auto& row : rows) put16(out, uint32_t(row.size()));
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

} // namespace

std::vector<uint8_t> writePsd(const SPsdDocument& doc) {
    std::vector<uint8_t> out;
    putText(out, "8BPS");
    // Version 1, then six reserved zero bytes.
    put16(out, 1);
    out.insert(out.end(), 6, 0);
    put16(out, doc.channels);
    // Height comes before width.
    put32(out, doc.height);
    put32(out, doc.width);
    put16(out, doc.depth);
    put16(out, doc.colorMode);
    put32(out, 0); // colour-mode data
    put32(out, 0); // image resources

    std::vector<uint8_t> info;
    if (!doc.layers.empty()) {
        put16(info, uint32_t(doc.layers.size()));
        std::vector<std::vector<std::vector<uint8_t>>> data;
        for (const auto& layer : doc.layers) {
            // Channel sizes come from the layer's bounds: left 2 and right 10 give width 8.
            const uint32_t width = uint32_t(layer.right - layer.left),
                           height = uint32_t(layer.bottom - layer.top);
            data.emplace_back();
            for (const auto& plane : layer.planes)
                data.back().push_back(channelData(plane, width, height, layer.packed));
            put32(info, uint32_t(layer.top));
            put32(info, uint32_t(layer.left));
            put32(info, uint32_t(layer.bottom));
            put32(info, uint32_t(layer.right));
            put16(info, uint32_t(layer.channelIds.size()));
            for (size_t c = 0; c < layer.channelIds.size(); ++c) {
                put16(info, uint16_t(layer.channelIds[c]));
                // Each length counts the channel's two-byte compression word too; an id past the
                // given planes is recorded as 2.
                put32(info, c < data.back().size() ? uint32_t(data.back()[c].size()) : 2);
            }
            putText(info, "8BIM");
            putText(info, layer.blendKey);
            info.push_back(layer.opacity);
            info.push_back(0); // clipping
            info.push_back(0); // flags
            info.push_back(0); // filler
            std::vector<uint8_t> extra;
            put32(extra, 0); // layer mask data
            put32(extra, 0); // blending ranges
            std::vector<uint8_t> name;
            // The name is a length byte and its text, padded with zeros to a multiple of four:
            // "ab" takes three bytes and one zero.
            name.push_back(uint8_t(layer.name.size()));
            putText(name, layer.name);
            while (name.size() % 4) name.push_back(0);
            extra.insert(extra.end(), name.begin(), name.end());
            // A non-empty extraBlock is written as a tagged block with key luni, its byte count,
            // then its text as given.
            if (!layer.extraBlock.empty()) {
                putText(extra, "8BIM");
                putText(extra, "luni");
                put32(extra, uint32_t(layer.extraBlock.size()));
                putText(extra, layer.extraBlock);
            }
            put32(info, uint32_t(extra.size()));
            info.insert(info.end(), extra.begin(), extra.end());
        }
        // The channel data of every layer follows all the layer records, in the same order.
        for (const auto& layer : data)
            for (const auto& channel : layer) info.insert(info.end(), channel.begin(), channel.end());
        // The layer info is padded to an even length.
        if (info.size() % 2) info.push_back(0);
    }
    std::vector<uint8_t> section;
    // With no layers the section is only its zero length word.
    if (!info.empty()) {
        put32(section, uint32_t(info.size()));
        section.insert(section.end(), info.begin(), info.end());
        put32(section, 0); // global layer mask
    }
    put32(out, uint32_t(section.size()));
    out.insert(out.end(), section.begin(), section.end());

    put16(out, doc.compression);
    // With compression 1 the byte counts of every row of every plane come before any row data; any
    // other value writes the planes raw.
    if (doc.compression == 1) {
        std::vector<std::vector<uint8_t>> rows;
        for (const auto& plane : doc.planes)
            for (uint32_t y = 0; y < doc.height; ++y)
                rows.push_back(packBits(plane.data() + size_t(y) * doc.width, doc.width));
        for (const auto& row : rows) put16(out, uint32_t(row.size()));
        for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    } else {
        for (const auto& plane : doc.planes) out.insert(out.end(), plane.begin(), plane.end());
    }
    return out;
}

} // namespace testing_images
} // namespace tolvane
