/*
 * Unit tests for CMemory and CBinaryStream. They cover zero-filled blocks, windows over a shared
 * byte array that are clamped to that array, the chunk sizes a stream grows by as it is written,
 * flatten joining the chunks into one block, and reads that never go past the data. Two helpers
 * turn chunk capacities and block contents into vectors so that EXPECT_EQ can compare them and
 * print any difference.
 */
#include "core/binary_stream.h"
#include "core/memory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tolvane {
namespace {

// Collects each chunk's capacity from getSize, not the number of bytes used in it, so tests can
// check the growth rule.
std::vector<uint32_t> chunkSizes(const CBinaryStream& stream) {
    std::vector<uint32_t> sizes;
    for (const auto& chunk : stream.getChunks()) sizes.push_back(chunk->getSize());
    return sizes;
}

// Copies getSize bytes starting at getData into a vector, so the contents are compared by value.
std::vector<uint8_t> bytesOf(const CMemory& memory) {
    return std::vector<uint8_t>(memory.getData(), memory.getData() + memory.getSize());
}

TEST(MemoryTest, NewBlockIsZeroFilledAndOwnsItsArray) {
    CMemory memory(16);
    EXPECT_EQ(memory.getSize(), 16u);
    EXPECT_EQ(memory.getOffset(), 0);
    EXPECT_EQ(bytesOf(memory), std::vector<uint8_t>(16, 0));
}

TEST(MemoryTest, WindowSharesTheArrayAndIsCutToItsEnd) {
    auto array = std::make_shared<CByteArray>(CByteArray{1, 2, 3, 4, 5, 6});
    // Offset 2 with size 3 selects {3, 4, 5}. The next lines write to the array and see the change
    // through the window, so the window refers to the array rather than holding its own copy.
    CMemory window(array, 2, 3);
    EXPECT_EQ(bytesOf(window), (std::vector<uint8_t>{3, 4, 5}));
    (*array)[2] = 9;
    EXPECT_EQ(window.getData()[0], 9);

    // A window described by damaged data must not reach outside the array.
    EXPECT_EQ(CMemory(array, 4, 100).getSize(), 2u);
    EXPECT_EQ(CMemory(array, 100, 1).getSize(), 0u);
    EXPECT_EQ(CMemory(array, -5, 2).getOffset(), 0);
}

// First write: 1 byte opens a 1024-byte chunk. The next 1023 bytes fill it exactly, to position
// 1024, without a new chunk. One more byte opens a chunk of 2048, twice the last, and the position
// becomes 1025.
TEST(BinaryStreamTest, ChunksGrowByTheRule) {
    CBinaryStream stream;
    uint8_t bytes[4096] = {};
    stream.write(bytes, 1);
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{1024}));
    stream.write(bytes, 1023);
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{1024}));
    stream.write(bytes, 1);
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{1024, 2048}));
    EXPECT_EQ(stream.getPosition(), 1025u);
}

// A write larger than the first chunk size gets one chunk of exactly its own size, 5000, rather
// than a 1024-byte chunk followed by more.
TEST(BinaryStreamTest, OneLargeWriteMakesOneChunkOfItsSize) {
    CBinaryStream stream;
    std::vector<uint8_t> bytes(5000);
    stream.write(bytes.data(), 5000);
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{5000}));
}

TEST(BinaryStreamTest, WriteSpanningChunksKeepsEveryByteInOrder) {
    CBinaryStream stream;
    std::vector<uint8_t> bytes(5000);
    std::iota(bytes.begin(), bytes.end(), 0);
    stream.write(bytes.data(), 1000);
    stream.write(bytes.data() + 1000, 4000); // 24 bytes fill the first chunk, the rest opens a 3976-byte one
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{1024, 3976}));
    // Flatten joins the 1024- and 3976-byte chunks into one 5000-byte block. iota wraps modulo
    // 256, so a misplaced run of bytes still shows up as a mismatch.
    auto block = stream.flatten();
    ASSERT_TRUE(block);
    EXPECT_EQ(bytesOf(*block), bytes);
}

// A second flatten builds a new 13-byte block and makes it the stream's memory. The 10-byte block
// returned earlier keeps its contents.
TEST(BinaryStreamTest, FlattenAfterMoreWritesReturnsEverythingAndLeavesTheOldBlock) {
    CBinaryStream stream;
    const uint8_t first[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t second[3] = {11, 12, 13};
    stream.write(first, 10);
    auto block10 = stream.flatten();
    ASSERT_TRUE(block10);
    EXPECT_EQ(block10->getSize(), 10u);
    stream.write(second, 3);
    auto block13 = stream.flatten();
    ASSERT_TRUE(block13);
    EXPECT_EQ(bytesOf(*block13), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(bytesOf(*block10), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(stream.getMemory(), block13);
}

// Neither an unwritten stream nor a zero-byte write yields a block: flatten returns an empty
// pointer.
TEST(BinaryStreamTest, FlattenOfNothingIsNone) {
    CBinaryStream stream;
    EXPECT_FALSE(stream.flatten());
    stream.write("", 0);
    EXPECT_FALSE(stream.flatten());
}

// After reading 4 of the 6 attached bytes, 2 remain. A request for 4 then reads no bytes at all
// rather than the 2 that are left, and it does not move the position.
TEST(BinaryStreamTest, ReadPastTheEndReadsNothingAndKeepsThePosition) {
    CBinaryStream stream;
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    stream.attach(std::make_shared<CMemory>(six, 6));
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(stream.read(out, 4), 4u);
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_EQ(out[3], 4);
    uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(stream.read(untouched, 4), 0u);
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_EQ(untouched[0], 0xAA);

    // Positions far past the end (from damaged offsets) must not wrap into a successful read.
    stream.setPosition(0xFFFFFFFEu);
    EXPECT_EQ(stream.read(untouched, 4), 0u);
    EXPECT_EQ(stream.getRemaining(), 0u);
}

// With no memory attached, a read returns 0 and leaves the caller's buffer untouched.
TEST(BinaryStreamTest, ReadWithoutMemoryReadsNothing) {
    CBinaryStream stream;
    uint8_t out = 7;
    EXPECT_EQ(stream.read(&out, 1), 0u);
    EXPECT_EQ(out, 7);
}

// attach drops the chunks already written and resets the position to 0. clear drops the memory, so
// the next write starts over with a 1024-byte chunk.
TEST(BinaryStreamTest, AttachAndClearResetTheStream) {
    CBinaryStream stream;
    stream.write("abc", 3);
    const uint8_t two[2] = {8, 9};
    stream.attach(std::make_shared<CMemory>(two, 2));
    EXPECT_TRUE(stream.getChunks().empty());
    EXPECT_EQ(stream.getPosition(), 0u);
    uint8_t out[2] = {};
    EXPECT_EQ(stream.read(out, 2), 2u);
    stream.clear();
    EXPECT_FALSE(stream.getMemory());
    EXPECT_EQ(stream.getPosition(), 0u);
    stream.write("x", 1);
    EXPECT_EQ(chunkSizes(stream), (std::vector<uint32_t>{1024}));
}

} // namespace
} // namespace tolvane
