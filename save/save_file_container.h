// The container every save file is wrapped in: "QZV", a kind byte, a version and the serializer bytes of
// the payload, zlib-compressed from version 1002 on. Files are untrusted input: reading checks every size
// before it allocates, and a payload that does not inflate to exactly its stated size is refused.
#pragma once

#include "core/memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// The kind byte of a file.
enum ESaveFileKind : uint8_t {
    kSaveFileSlot = 'S',
    kSaveFileGlobal = 'G',
    kSaveFileSystem = 'X',
};

struct SSaveFileHeader {
    uint8_t kind = 0;
    uint32_t version = 0;
    // Stated size of the inflated payload; versions 1000 and 1001 have none (their payload is stored as is).
    uint32_t uncompressedSize = 0;
};

constexpr uint32_t kSaveFileVersion = 1003;    // written
constexpr uint32_t kSaveFileMinVersion = 1000; // oldest read
constexpr uint32_t kSaveFileMaxVersion = 1099; // newest read
constexpr uint32_t kFirstCompressedVersion = 1002;
// Version 1000 payloads keep the serializer's scope tables inline (its read mode 1).
constexpr uint32_t kInlineScopeVersion = 1000;
constexpr size_t kSaveFileHeaderSize = 12; // magic, kind, version, uncompressed size
constexpr size_t kSaveFileMinSize = 8;     // magic, kind, version

// A stated payload size, or a whole file, above this is refused: the largest real saves (a long backlog
// with its text records) stay far below it, and a damaged size field must not make us allocate gigabytes.
constexpr uint32_t kMaxSavePayloadSize = 64u << 20;
// zlib cannot grow data by more than a small fraction, so a file this large cannot hold a payload we accept.
constexpr uint32_t kMaxSaveFileSize = kMaxSavePayloadSize + (kMaxSavePayloadSize >> 8) + 1024;

// A payload taken out of a container.
struct SSaveFilePayload {
    SSaveFileHeader header;
    int readMode = 0; // the serializer read mode the payload needs
    std::shared_ptr<CMemory> bytes;
};

// Wraps payload as a current-version file of the given kind. True when zlib fails or the payload is larger
// than a reader would accept; bytes are left empty then.
bool writeSaveFileContainer(uint8_t kind, const uint8_t* payload, size_t size, std::vector<uint8_t>& bytes);

// Takes the payload out of a file's bytes. True on failure, with the reason in message (English, for the
// debug log); payload is untouched then.
bool readSaveFileContainer(const uint8_t* data, size_t size, SSaveFilePayload& payload, std::string& message);

} // namespace tolvane
