// The save-file container against files built from the layout by tools/save_file_builder.h.
#include <gtest/gtest.h>

#include "core/serializer.h"
#include "save/save_file_container.h"
#include "tools/save_file_builder.h"

namespace tolvane {
namespace {

namespace builder = savefilebuilder;

// Copies raw bytes into a string, so that a written file can be compared with the builder's string
// output and passed to readFile.
std::string asString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Builds a real serializer payload: a text under tag 7 and an integer under tag 8, taken from the
// finished memory as a string, so reads can be checked byte for byte.
std::string samplePayload() {
    CSerializer writer;
    writer.writeString("kept across saves", 7);
    writer.writeInt(1234, 8);
    auto memory = writer.finish();
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}

// Adapts a file held in a string to the pointer-and-size reader. The reader returns true when it
// refuses a file and explains why in message, which is why successful reads are asserted false.
bool readFile(const std::string& file, SSaveFilePayload& payload, std::string& message) {
    return readSaveFileContainer(reinterpret_cast<const uint8_t*>(file.data()), file.size(), payload,
                                 message);
}

// Dereferences payload.bytes, so call it only after a successful read; a refused read leaves bytes
// empty.
std::string payloadOf(const SSaveFilePayload& payload) {
    return std::string(reinterpret_cast<const char*>(payload.bytes->getData()), payload.bytes->getSize());
}

TEST(SaveFileContainerTest, WrittenFilesFollowTheLayoutByteForByte) {
    const std::string payload = samplePayload();
    // All three kinds go through one writer; they must produce the same layout and differ only in
    // the kind byte.
    for (uint8_t kind : {kSaveFileSlot, kSaveFileGlobal, kSaveFileSystem}) {
        std::vector<uint8_t> bytes;
        ASSERT_FALSE(writeSaveFileContainer(kind, reinterpret_cast<const uint8_t*>(payload.data()),
                                            payload.size(), bytes));
        const std::string file = asString(bytes);
        // The expected 12-byte header is the three magic letters (3), the kind byte (1), four
        // fixed bytes (4) and the payload's uncompressed size written by putU32 (4).
        std::string header = std::string("QZV") + char(kind) + std::string("\xEB\x03\x00\x00", 4);
        builder::putU32(header, static_cast<uint32_t>(payload.size()));
        EXPECT_EQ(file.substr(0, 12), header);
        // Beyond the header, the compressed stream must also match the builder's exactly.
        EXPECT_EQ(file, builder::build(char(kind), 1003, payload)) << "kind " << char(kind);
    }
}

TEST(SaveFileContainerTest, TinyPayloadThatGrowsWhenCompressedIsWrittenWholeAndReadsBack) {
    const std::string payload = "ab";
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(writeSaveFileContainer(kSaveFileSystem, reinterpret_cast<const uint8_t*>(payload.data()),
                                        payload.size(), bytes));
    // The writer keeps the compressed form even when it is longer than the two raw bytes, so the
    // file exceeds 12 + 2 = 14 bytes; the reader must still return "ab".
    EXPECT_GT(bytes.size(), 12u + payload.size());
    SSaveFilePayload read;
    std::string message;
    ASSERT_FALSE(readFile(asString(bytes), read, message)) << message;
    EXPECT_EQ(payloadOf(read), payload);
}

// Version 1000 is read in inline mode, and every later version up to 1099 in directory mode.
// Because 1100 is refused, 1099 is the top of the accepted range.
TEST(SaveFileContainerTest, AcceptedVersionsAndTheirPayloadForms) {
    const std::string payload = samplePayload();
    struct Case {
        uint32_t version;
        int readMode;
    } cases[] = {{1000, CSerializer::kModeInline},
                 {1001, CSerializer::kModeDirectory},
                 {1002, CSerializer::kModeDirectory},
                 {1003, CSerializer::kModeDirectory},
                 {1099, CSerializer::kModeDirectory}};
    for (const Case& c : cases) {
        SSaveFilePayload read;
        std::string message;
        ASSERT_FALSE(readFile(builder::build('G', c.version, payload), read, message))
            << c.version << ": " << message;
        EXPECT_EQ(read.header.version, c.version);
        EXPECT_EQ(read.header.kind, 'G');
        EXPECT_EQ(read.readMode, c.readMode) << c.version;
        EXPECT_EQ(payloadOf(read), payload) << c.version;
    }
}

// Every case must be refused with a message naming the cause and must hand out no bytes.
TEST(SaveFileContainerTest, RefusesForeignDamagedAndHostileFiles) {
    const std::string payload = samplePayload();
    const std::string good = builder::build('S', 1003, payload);
    std::string flipped = good;
    flipped[flipped.size() - 6] ^= 0x40; // inside the deflate data or its checksum
    std::string hugeStatedSize = good;
    // Bytes 8 to 11 hold the stated size. Putting a very large value there trips the limit check
    // ("more than") before any size mismatch could be found.
    hugeStatedSize.replace(8, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    struct Case {
        const char* what;
        std::string file;
        const char* messagePart;
    } cases[] = {
        {"7 bytes", good.substr(0, 7), "too short"},
        {"no magic", "QZW" + good.substr(3), "not a save file"},
        {"zero header", std::string(16, '\0'), "not a save file"},
        {"version 999", builder::build('S', 999, payload), "version 999"},
        {"version 1100", builder::build('S', 1100, payload), "version 1100"},
        {"header cut in its size", good.substr(0, 10), "header"},
        {"stream cut short", good.substr(0, good.size() - 5), "damaged or cut short"},
        {"stream without data", good.substr(0, 12), "damaged or cut short"},
        {"a flipped bit", flipped, "damaged"},
        {"stated size too small", builder::build('S', 1003, payload, int64_t(payload.size()) - 1), "size"},
        {"stated size too large", builder::build('S', 1003, payload, int64_t(payload.size()) + 1), "size"},
        {"stated size zero", builder::build('S', 1003, payload, 0), "damaged"},
        {"stated size beyond the limit", hugeStatedSize, "more than"},
    };
    // A refusal returns true, and the message must contain the case's part; searching for a part
    // keeps the check loose enough for messages that carry numbers.
    for (const Case& c : cases) {
        SSaveFilePayload read;
        std::string message;
        EXPECT_TRUE(readFile(c.file, read, message)) << c.what;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << c.what << ": " << message;
        EXPECT_FALSE(read.bytes) << c.what << ": nothing is handed out";
    }
}

// A null pointer with length zero is a valid empty payload for the writer.
TEST(SaveFileContainerTest, EmptyPayloadRoundTrips) {
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(writeSaveFileContainer(kSaveFileGlobal, nullptr, 0, bytes));
    SSaveFilePayload read;
    std::string message;
    ASSERT_FALSE(readFile(asString(bytes), read, message)) << message;
    // The read gives a non-null buffer of size zero, not an empty pointer, which is why it can be
    // dereferenced here.
    EXPECT_EQ(read.bytes->getSize(), 0u);
}

} // namespace
} // namespace tolvane
