// Parses an arbitrary server reply. The first byte sets the size of the pieces the reply arrives in; the rest
// is the reply, after which the server closes the connection. Redirects are taken without any network, so a
// reply may also carry the replies that follow them. A delivered body must be as long as it says.
#include "net/http_socket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class CScriptedReply : public tolvane::CHttpSocket {
public:
    CScriptedReply(const uint8_t* data, size_t size, size_t pieceSize)
        : CHttpSocket("fuzz.invalid", 80), data(data), size(size), pieceSize(pieceSize) {}

protected:
    bool receivePiece(char** piece, int* length, bool* closed) override {
        if (offset >= size) {
            *closed = true;
            return false;
        }
        size_t take = size - offset < pieceSize ? size - offset : pieceSize;
        char* bytes = new char[take + 1];
        memcpy(bytes, data + offset, take);
        bytes[take] = '\0';
        offset += take;
        *piece = bytes;
        *length = (int)take;
        return false;
    }
    bool sendRedirect(const std::string&, uint16_t, const std::string&) override { return false; }

private:
    const uint8_t* data;
    size_t size;
    size_t pieceSize;
    size_t offset = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CScriptedReply socket(data + 1, size - 1, 1 + (size_t)data[0] * 17);
    std::optional<std::string> body;
    int length = -1;
    // Every step consumes a piece or moves the parser on; the bound only guards against a parser that stalls.
    for (size_t step = 0; step < size + 64; ++step) {
        if (socket.parseResponse(body, &length)) return 0;
        if (body) {
            if (length < 0 || (size_t)length != body->size()) __builtin_trap();
            return 0;
        }
    }
    __builtin_trap();
}
