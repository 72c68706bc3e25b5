/*
 * Writes a multipart form body: it picks a boundary line that no part's bytes contain, then writes
 * each part between boundary lines and closes the form. The helpers scan a part's content and
 * write text without its terminating NUL.
 */
#include "net/mime_multi_part.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace tolvane {

namespace {

// Searches the data block when the part has one, otherwise its text value.
bool partHolds(const CMimeMultiPart& part, const std::string& marker) {
    const char* begin;
    const char* end;
    if (part.getData()) {
        begin = (const char*)part.getData()->getData();
        end = begin + part.getData()->getSize();
    } else {
        begin = part.getValue().data();
        end = begin + part.getValue().size();
    }
    return std::search(begin, end, marker.begin(), marker.end()) != end;
}

void writeText(CBinaryStream& stream, const std::string& text) {
    stream.write(text.data(), (uint32_t)text.size());
}

} // namespace

std::string writeMultipartBody(CBinaryStream& stream,
                               const std::vector<std::shared_ptr<CMimeMultiPart>>& parts) {
    std::string boundary = std::to_string((int32_t)std::time(nullptr));
    // Tries the bare seconds first, then adds "_1", "_2" and so on until no part holds the dashed
    // candidate; seconds 123 would try "123", then "123_1".
    for (int attempt = 0;; ++attempt) {
        std::string candidate = attempt == 0 ? boundary : boundary + "_" + std::to_string(attempt);
        bool clashes = false;
        for (const auto& part : parts) clashes = clashes || partHolds(*part, "--" + candidate);
        if (!clashes) {
            boundary = candidate;
            break;
        }
    }
    for (const auto& part : parts) {
        // The blank line after the header separates it from the content.
        writeText(stream, "--" + boundary + "\r\n" + part->getHeader() + "\r\n\r\n");
        if (part->getData())
            stream.write(part->getData()->getData(), part->getData()->getSize());
        else
            writeText(stream, part->getValue());
        writeText(stream, "\r\n");
    }
    // The trailing dashes mark the form's end.
    writeText(stream, "--" + boundary + "--\r\n");
    return boundary;
}

} // namespace tolvane
