/*
 * Tests CSerializer's binary archives. Bytes are built as little-endian words and written through
 * a writer's write calls. They are read back by a reader from readerOf, which wraps them in a
 * CMemory block and begins reading in directory mode or inline mode. In directory mode the last
 * word gives the position of a directory that lists each scope's start offset and its (tag,
 * offset) entries, with a nested scope listed before its parent. In inline mode each nested record
 * carries its own table ahead of its values. Tag 0 and the untagged setting read values in
 * sequence, and the last groups check that damaged blocks keep the caller's defaults.
 */
#include "core/serializer.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Little-endian u32 words, the unit of every archive layout below.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        // Each value is split low byte first, so 7 becomes 07 00 00 00 and 0x3FC00000 becomes 00
        // 00 C0 3F, the archive's byte order.
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return bytes;
}

std::vector<uint8_t> bytesOf(const std::shared_ptr<CMemory>& memory) {
    // A null block gives an empty vector instead of a dereference.
    if (!memory) return {};
    return std::vector<uint8_t>(memory->getData(), memory->getData() + memory->getSize());
}

std::shared_ptr<CMemory> blockOf(std::vector<uint8_t> bytes) {
    return std::make_shared<CMemory>(std::move(bytes));
}

// Concatenates byte runs so that layouts mixing words with unpadded single bytes, as strings and
// byte sets have, can be spelled out.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An object with its own tag numbers: 1 an int, 2 a text, 3 a nested child when it has one.
struct SNode : ISerializable {
    int32_t number = -1;
    std::string text = "default";
    std::unique_ptr<SNode> child;

    void save(CSerializer& serializer) override {
        serializer.writeInt(number, 1);
        serializer.writeString(text, 2);
        // The child is written only when present, so a leaf's scope has no tag 3.
        if (child) serializer.writeObjectField(*child, 3);
    }
    void load(CSerializer& serializer) override {
        serializer.readInt(number, 1);
        serializer.readString(text, 2);
        // Load descends only into a child the caller has already allocated, which is why the tests
        // build the child chain of a copy before loading it.
        if (child) serializer.readObjectField(*child, 3);
    }
};

// Positional fields only (tag 0), as the pack index entries are.
struct SPlainEntry : ISerializable {
    std::string name;
    int32_t offset = 0;
    // Writes without any tag, while load reads the same fields with tag 0, the positional form, so
    // both sides must keep name before offset.
    void save(CSerializer& serializer) override {
        serializer.writeRawString(name);
        serializer.writeRawInt(offset);
    }
    void load(CSerializer& serializer) override {
        serializer.readString(name, 0);
        serializer.readInt(offset, 0);
    }
};

struct SInt : ISerializable {
    int32_t value = -1;
    explicit SInt(int32_t v = -1) : value(v) {}
    void save(CSerializer& serializer) override { serializer.writeInt(value, 1); }
    void load(CSerializer& serializer) override { serializer.readInt(value, 1); }
};

// Reads a copy of the bytes; the tag mode is set before beginRead, and directory mode is the
// default.
std::shared_ptr<CSerializer> readerOf(std::vector<uint8_t> bytes, int mode = CSerializer::kModeDirectory,
                                      bool untagged = false) {
    auto reader = std::make_shared<CSerializer>();
    reader->setUntagged(untagged);
    reader->beginRead(blockOf(std::move(bytes)), mode);
    return reader;
}

TEST(SerializerTest, OneTaggedIntHasTheDocumentedLayout) {
    CSerializer writer;
    writer.writeInt(7, 1);
    // Word by word: 7 is the value at offset 0, the directory at 4 holds one scope starting at 0
    // with one entry (tag 1 at offset 0), and the final 4 is the directory's position.
    EXPECT_EQ(bytesOf(writer.finish()), words({7, 1, 0, 1, 1, 0, 4}));
}

TEST(SerializerTest, ReaderKeepsDefaultsForAbsentTags) {
    CSerializer writer;
    writer.writeInt(7, 1);
    auto reader = readerOf(bytesOf(writer.finish()));
    // seekField answers true when the tag is absent from the current scope and false when it is
    // found, as the two checks here show.
    EXPECT_TRUE(reader->seekField(2, false));
    int32_t absent = 42;
    // An absent tag leaves the destination as it was, so 42 survives.
    reader->readInt(absent, 2);
    EXPECT_EQ(absent, 42);
    int32_t present = 0;
    EXPECT_FALSE(reader->seekField(1, false));
    reader->readInt(present, 1);
    EXPECT_EQ(present, 7);
}

TEST(SerializerTest, NestedObjectHasTheDocumentedLayout) {
    struct SFive : ISerializable {
        int32_t value = 5;
        void save(CSerializer& s) override { s.writeInt(value, 1); }
        void load(CSerializer& s) override { s.readInt(value, 1); }
    } object;
    CSerializer writer;
    writer.writeInt(1, 1);
    writer.writeObjectField(object, 2);
    const auto bytes = bytesOf(writer.finish());
    // Values 1 and 5 sit at 0 and 4. The directory at 8 counts two scopes: the object's (start 4,
    // tag 1 at 4) comes before the root's (start 0, tag 1 at 0, tag 2 at 4). A scope is found by
    // its start offset, and the root's tag 2 entry gives that offset.
    EXPECT_EQ(bytes, words({1, 5, 2, /*object*/ 4, 1, 1, 4, /*root*/ 0, 2, 1, 0, 2, 4, /*directory at*/ 8}));
    // Fourteen words: two values, eleven directory words and the final position.
    EXPECT_EQ(bytes.size(), 56u);

    auto reader = readerOf(bytes);
    int32_t rootValue = 0;
    reader->readInt(rootValue, 1);
    object.value = 0;
    // The object's load runs inside the scope reached through tag 2, so its tag 1 gives 5, not the
    // root's 1.
    reader->readObjectField(object, 2);
    EXPECT_EQ(rootValue, 1);
    EXPECT_EQ(object.value, 5);
}

TEST(SerializerTest, DeepGraphRoundTripsInBothForms) {
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged ? "untagged" : "tagged");
        SNode root;
        root.number = 10;
        root.text = "root";
        root.child = std::make_unique<SNode>();
        root.child->number = 20;
        // An empty text in the middle of the chain checks that a zero length does not upset the
        // reads around it.
        root.child->text = "";
        root.child->child = std::make_unique<SNode>();
        root.child->child->number = 30;
        root.child->child->text = "leaf";

        CSerializer writer;
        writer.setUntagged(untagged);
        root.save(writer);
        auto reader = readerOf(bytesOf(writer.finish()), CSerializer::kModeDirectory, untagged);
        SNode copy;
        // The copy's children must exist before load, since SNode::load only reads into a child it
        // already has.
        copy.child = std::make_unique<SNode>();
        copy.child->child = std::make_unique<SNode>();
        copy.load(*reader);
        EXPECT_EQ(copy.number, 10);
        EXPECT_EQ(copy.text, "root");
        EXPECT_EQ(copy.child->number, 20);
        EXPECT_EQ(copy.child->text, "");
        EXPECT_EQ(copy.child->child->number, 30);
        EXPECT_EQ(copy.child->child->text, "leaf");
    }
}

TEST(SerializerTest, AbsentObjectFieldStaysUntouchedAndItsScopeIsNextToEnter) {
    CSerializer writer;
    writer.writeInt(0, 1);
    SInt first(5);
    SInt second(6);
    // The two objects become separate nested scopes, each with its own table in the directory.
    writer.writeObjectField(first, 2);
    writer.writeObjectField(second, 3);
    auto reader = readerOf(bytesOf(writer.finish()));

    SInt untouched(99);
    // Tag 9 has no entry, so the object is not loaded and keeps 99.
    reader->readObjectField(untouched, 9);
    EXPECT_EQ(untouched.value, 99);
    // Entering takes the next queued table whatever the tag: still the scope of the first object.
    SInt next;
    reader->readObjectField(next, 3);
    EXPECT_EQ(next.value, 5);
}

TEST(SerializerTest, EmptyStringIsFourZeroBytesAndReadsBackEmpty) {
    CSerializer writer;
    writer.setUntagged(true);
    // Untagged, so the archive starts directly with the string's length word, zero here, with no
    // bytes after it.
    writer.writeString("", 1);
    const auto bytes = bytesOf(writer.finish());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), words({0}));
    std::string text = "previous";
    // A zero length replaces the previous text rather than keeping it.
    readerOf(bytes, CSerializer::kModeDirectory, true)->readString(text, 1);
    EXPECT_EQ(text, "");
}

TEST(SerializerTest, UntaggedModeIgnoresTagsAndWritesAnEmptyRoot) {
    CSerializer writer;
    writer.setUntagged(true);
    writer.writeInt(7, 1);
    writer.writeString("ab", 2);
    const auto bytes = bytesOf(writer.finish());
    // First 7, then length 2 and the two bytes unpadded, then a directory at offset 10 with one
    // scope at 0 and no entries. The final 10 is that directory's position, not a multiple of
    // four.
    EXPECT_EQ(bytes, (words({7, 2}) + std::vector<uint8_t>{'a', 'b'} + words({1, 0, 0, 10})));

    auto reader = readerOf(bytes, CSerializer::kModeDirectory, true);
    int32_t value = 0;
    std::string text;
    // In untagged mode seekField reports the tag as found, and the reads ignore tags 5 and 9 and
    // take the values in order.
    EXPECT_FALSE(reader->seekField(5, false));
    reader->readInt(value, 5);
    reader->readString(text, 9);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(text, "ab");
}

TEST(SerializerTest, TagWrittenTwiceKeepsTheLaterValue) {
    CSerializer writer;
    writer.writeInt(1, 4);
    writer.writeInt(2, 4);
    // Both values stay in the data, 1 at 0 and 2 at 4, but the root table has a single entry: tag
    // 4 at offset 4.
    EXPECT_EQ(bytesOf(writer.finish()), words({1, 2, 1, 0, 1, 4, 4, 8}));
}

TEST(SerializerTest, ReaderKeepsTheFirstOfARepeatedTag) {
    // Root table lists tag 1 twice: at 0 (value 11) and at 4 (value 22).
    auto reader = readerOf(words({11, 22, 1, 0, 2, 1, 0, 1, 4, 8}));
    int32_t value = 0;
    // The lookup takes the first matching entry, offset 0.
    reader->readInt(value, 1);
    EXPECT_EQ(value, 11);
}

TEST(SerializerTest, PositionalReadsFollowOneAnother) {
    CSerializer writer;
    writer.writeRawInt(3);
    // A tag of 0 places the value in sequence, so it reads back like the raw calls around it.
    writer.writeInt(4, 0);
    writer.writeRawString("xy");
    auto reader = readerOf(bytesOf(writer.finish()));
    int32_t a = 0, b = 0;
    std::string text;
    // Each tag-0 read takes the value after the previous one: 3, then 4, then the string.
    reader->readInt(a, 0);
    reader->readInt(b, 0);
    reader->readString(text, 0);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(text, "xy");
}

TEST(SerializerTest, ScalarKindsRoundTrip) {
    enum class EKind { kNone = 0, kThird = 3 };
    CSerializer writer;
    // The byte field takes one byte, so the words after it start at offset 1 with no alignment.
    writer.writeByteField(0xFE, 1);
    writer.writeFloat(1.5f, 2);
    writer.writeEnumField(EKind::kThird);
    writer.writeInt(-2, 3);
    const auto bytes = bytesOf(writer.finish());
    // The enumeration goes under its own tag 28.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{0xFE} + words({0x3FC00000, 3, 0xFFFFFFFE})));

    auto reader = readerOf(bytes);
    uint8_t byte = 0;
    float number = 0;
    EKind kind = EKind::kNone;
    uint32_t unsignedValue = 0;
    bool flag = false;
    reader->readByte(byte, 1);
    reader->readFloat(number, 2);
    reader->readEnumField(kind);
    // The int written as -2 reads into an unsigned 32-bit value as 0xFFFFFFFE, the same bits.
    reader->readInt(unsignedValue, 3);
    // Tag 1 may be read again; as a bool the byte 0xFE gives true.
    reader->readBool(flag, 1);
    EXPECT_EQ(byte, 0xFE);
    EXPECT_EQ(number, 1.5f);
    EXPECT_EQ(kind, EKind::kThird);
    EXPECT_EQ(unsignedValue, 0xFFFFFFFEu);
    EXPECT_TRUE(flag);
}

// ---- Mode 1: scope tables inline.

TEST(SerializerTest, InlineScopeResumesAfterItsEnd) {
    // Root table: tag 2 at 12. At P = 12 the nested record: end 12 (relative to P + 4), no entries, then
    // the scope's values 5 and 99; reading resumes at P + 16 = 28 with the root's value 77.
    auto bytes = words({1, 2, 12, /*P*/ 12, 0, 5, 99, 77});
    // The root table is at the very start of the block: one entry, then the root's values further
    // on.
    auto reader = readerOf(bytes, CSerializer::kModeInline);
    struct SFirst : ISerializable {
        int32_t value = 0;
        void save(CSerializer&) override {}
        // Reads only the first value, 5; the 99 after it is skipped because leaving the scope
        // jumps to the record's end.
        void load(CSerializer& s) override { s.readInt(value, 0); }
    } object;
    reader->readObjectField(object, 2);
    EXPECT_EQ(object.value, 5);
    int32_t after = 0;
    reader->readInt(after, 0);
    EXPECT_EQ(after, 77);
}

TEST(SerializerTest, InlineScopeEntriesAreRelativeToTheRecord) {
    // Root table: tag 1 at 20 (value 3), tag 2 at P = 24. The record at P: end 20, entries {1 -> 16}, so
    // the scope's tag 1 sits at P + 4 + 16 = 44 and the scope ends at P + 4 + 20 = 48, where the root's
    // positional 77 is.
    auto bytes = words({2, 1, 20, 2, 24}) + words({3}) + words({20, 1, 1, 16, 0, 6, 77});
    ASSERT_EQ(bytes.size(), 52u);
    auto reader = readerOf(bytes, CSerializer::kModeInline);
    int32_t rootValue = 0;
    SInt object;
    // The root's tag 1 is looked up in the root table before the record is entered.
    reader->readInt(rootValue, 1);
    reader->readObjectField(object, 2);
    int32_t after = 0;
    reader->readInt(after, 0);
    EXPECT_EQ(rootValue, 3);
    EXPECT_EQ(object.value, 6);
    EXPECT_EQ(after, 77);
}

// ---- Scope identity.

TEST(SerializerTest, ScopesSharingAStartKeepTheFirstTableOfTheDirectory) {
    // Written by an old writer: a nested scope opened before any root value, so both start at 0. The inner
    // table comes first in the directory; the root's entry for tag 2 is lost.
    auto reader = readerOf(words({5, 2, 0, 1, 1, 0, 0, 1, 2, 0, 4}));
    // Tag 2 is missing because the first table listed for start 0, which holds only tag 1, is
    // taken as the root's.
    EXPECT_TRUE(reader->seekField(2, false));
    int32_t value = 0;
    // Tag 1 in that table points at offset 0, the value 5.
    reader->readInt(value, 1);
    EXPECT_EQ(value, 5);
}

TEST(SerializerTest, WriterKeepsScopesThatWouldShareAStartApart) {
    struct SEmpty : ISerializable {
        void save(CSerializer&) override {}
        void load(CSerializer&) override {}
    } empty;
    // A nested object as the root's first value, then an empty object followed by another sibling: each
    // would otherwise open where the previous scope opened.
    SInt first(5);
    SInt last(7);
    CSerializer writer;
    writer.writeObjectField(first, 1);
    writer.writeObjectField(empty, 2);
    writer.writeObjectField(last, 3);
    writer.writeInt(9, 4);
    auto reader = readerOf(bytesOf(writer.finish()));
    SInt readFirst, readLast;
    int32_t rootValue = 0;
    reader->readObjectField(readFirst, 1);
    // The empty object is read here as well, since entering takes the next queued scope whatever
    // the tag.
    reader->readObjectField(empty, 2);
    reader->readObjectField(readLast, 3);
    reader->readInt(rootValue, 4);
    EXPECT_EQ(readFirst.value, 5);
    EXPECT_EQ(readLast.value, 7);
    EXPECT_EQ(rootValue, 9);
}

// ---- Containers.

TEST(SerializerTest, StringMapLayoutAndReading) {
    CSerializer writer;
    writer.writeInt(0, 1);
    // A map is a count word followed by each key and value as a length word and its bytes, in key
    // order.
    writer.writeStringMap(std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}, 4);
    const auto bytes = bytesOf(writer.finish());
    const auto expected = words({0, 2, 1}) + std::vector<uint8_t>{'a'} + words({1}) +
                          std::vector<uint8_t>{'1'} + words({1}) + std::vector<uint8_t>{'b'} + words({0});
    // Only the leading bytes are compared. After the int 0 come count 2, 'a' and '1' each with
    // length 1, 'b' with length 1 and an empty value of length 0; the directory follows.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.size()), expected);

    auto reader = readerOf(bytes);
    std::map<std::string, std::string> ordered{{"stale", "x"}};
    // Reading replaces the whole map, so the stale entry is gone.
    reader->readStringMap(ordered);
    EXPECT_EQ(ordered, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}}));

    std::unordered_map<std::string, std::string> hashed{{"keep", "me"}};
    // Tag 7 is absent, so the map stays as it was.
    reader->readStringMapTagged(hashed, 7);
    EXPECT_EQ(hashed.at("keep"), "me");
    // The present tag clears the map first, so keep is dropped and two entries remain.
    reader->readStringMapTagged(hashed, 4);
    EXPECT_EQ(hashed.size(), 2u);
    EXPECT_EQ(hashed.at("a"), "1");

    // Bounded: the first entries only, the count the data gives, and the fields after it still found.
    uint32_t count = 0;
    // The bounded form reads at most 1 entry, reports the stored count 2 and returns false when
    // the tag is found.
    EXPECT_FALSE(reader->readStringMapTagged(hashed, 4, 1, count));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(hashed, (std::unordered_map<std::string, std::string>{{"a", "1"}}));
    // An absent tag returns true.
    EXPECT_TRUE(reader->readStringMapTagged(hashed, 7, 1, count));
    EXPECT_EQ(hashed.size(), 1u) << "an absent tag leaves the map";
    int32_t first = -1;
    // Tag 1 still reads 0 after the bounded read, so stopping early does not break later lookups.
    reader->readInt(first, 1);
    EXPECT_EQ(first, 0);
}

TEST(SerializerTest, RepeatedKeysKeepTheFirstElement) {
    // Positional map: two entries for "k".
    auto bytes = words({2, 1}) + std::vector<uint8_t>{'k'} + words({1}) + std::vector<uint8_t>{'1'} +
                 words({1}) + std::vector<uint8_t>{'k'} + words({1}) + std::vector<uint8_t>{'2'};
    std::map<std::string, std::string> map;
    // Untagged, so the map is read in sequence from the start: count 2, then k with 1 and k with
    // 2.
    readerOf(bytes, CSerializer::kModeDirectory, true)->readStringMap(map, 0);
    // The second value for k does not overwrite the first.
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"k", "1"}}));
}

TEST(SerializerTest, StringPairIsTwoPlainStrings) {
    CSerializer writer;
    writer.setUntagged(true);
    // A pair is the two strings one after another, each a length word and its bytes, with no
    // count.
    writer.writeStringPairRaw("ab", "");
    const auto bytes = bytesOf(writer.finish());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (words({2}) + std::vector<uint8_t>{'a', 'b'} + words({0})));
    std::string first, second = "x";
    // The empty second string replaces x.
    readerOf(bytes, CSerializer::kModeDirectory, true)->readStringPair(first, second);
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "");
}

TEST(SerializerTest, IntSetMapLayoutIsAscending) {
    CSerializer writer;
    // The input lists key 5 before 2 and the set {3, 1}, yet the output is ascending: count 2, key
    // 2 with size 0, then key 5 with size 2 and values 1, 3.
    writer.writeIntSetMap({{5, {3, 1}}, {2, {}}});
    const auto bytes = bytesOf(writer.finish());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 28), words({2, 2, 0, 5, 2, 1, 3}));
    std::map<int32_t, std::set<int32_t>> map{{9, {9}}};
    // The old entry 9 is dropped: the read replaces the map.
    readerOf(bytes)->readIntSetMap(map);
    EXPECT_EQ(map, (std::map<int32_t, std::set<int32_t>>{{2, {}}, {5, {1, 3}}}));
}

TEST(SerializerTest, IntAndByteSets) {
    CSerializer writer;
    // -1 is stored as 0xFFFFFFFF and, being smaller, comes before 4.
    writer.writeIntSet({-1, 4}, 0);
    // A byte set is a count word and then one byte per member in ascending order, so 0x22 comes
    // before 0x27. With the 12-byte int set that makes 12 + 4 + 2 = 18 bytes.
    writer.writeByteSet({'"', '\''});
    const auto bytes = bytesOf(writer.finish());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18),
              (words({2, 0xFFFFFFFF, 4, 2}) + std::vector<uint8_t>{'"', '\''}));
    auto reader = readerOf(bytes);
    std::set<int32_t> ints;
    std::set<uint8_t> quotes{'x'};
    reader->readIntSet(ints);
    // The existing x is removed; the read replaces the set.
    reader->readByteSet(quotes);
    EXPECT_EQ(ints, (std::set<int32_t>{-1, 4}));
    EXPECT_EQ(quotes, (std::set<uint8_t>{'"', '\''}));
}

TEST(SerializerTest, ObjectListsRoundTripInBothForms) {
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged ? "untagged" : "tagged");
        std::deque<SInt> blocks{SInt(1), SInt(2), SInt(3)};
        std::deque<std::unique_ptr<SInt>> frames;
        frames.push_back(std::make_unique<SInt>(40));
        frames.push_back(std::make_unique<SInt>(50));
        CSerializer writer;
        writer.setUntagged(untagged);
        writer.writeInt(1, 1);
        // Frames are held by pointer and blocks by value, both as deques of SInt.
        writer.writeLocalFrameDeque(frames);
        writer.writeBlockDeque(blocks);
        auto reader = readerOf(bytesOf(writer.finish()), CSerializer::kModeDirectory, untagged);

        int32_t first = 0;
        std::deque<std::unique_ptr<SInt>> readFrames;
        // The pre-filled frame 7 is replaced, leaving just the two elements read.
        readFrames.push_back(std::make_unique<SInt>(7));
        std::deque<SInt> readBlocks;
        reader->readInt(first, 1);
        reader->readLocalFrameDeque(readFrames);
        reader->readBlockDeque(readBlocks);
        ASSERT_EQ(readFrames.size(), 2u);
        EXPECT_EQ(readFrames[0]->value, 40);
        EXPECT_EQ(readFrames[1]->value, 50);
        ASSERT_EQ(readBlocks.size(), 3u);
        EXPECT_EQ(readBlocks[2].value, 3);
    }
}

TEST(SerializerTest, ObjectListLayoutPutsEachElementInItsOwnScope) {
    std::deque<SInt> blocks{SInt(8)};
    CSerializer writer;
    // The element scope has no root entry naming it; only its place in the directory ties it to
    // the list.
    writer.writeInt(0, 1);
    writer.writeBlockDeque(blocks);
    // count at 4 (tag 6), element 8 at 8 in a scope starting at 8.
    EXPECT_EQ(bytesOf(writer.finish()),
              words({0, 1, 8, /*directory at 12*/ 2, 8, 1, 1, 8, 0, 2, 1, 0, 6, 4, 12}));
}

TEST(SerializerTest, SerializablePairReadsKeyThenNestedValueInBothModes) {
    // A count before the pair and an int after it show that the pair takes exactly its own bytes.
    struct SPairRead {
        std::string key;
        SPlainEntry value;
        int32_t after = 0;
    };
    auto readPair = [](const std::vector<uint8_t>& bytes, int mode, bool untagged) {
        auto reader = readerOf(bytes, mode, untagged);
        SPairRead read;
        int32_t count = 0;
        reader->readInt(count, 0);
        // The key is read in sequence and the value by entering the nested scope that follows.
        reader->readSerializablePair(read.key, read.value);
        reader->readInt(read.after, 0);
        return read;
    };

    // Mode 0, untagged reader, scopes written by a tagged writer (the layout of newer pack indexes).
    CSerializer writer;
    writer.writeRawInt(1);
    writer.writeRawString("a.png");
    SPlainEntry entry;
    entry.name = "pack";
    entry.offset = 300;
    writer.writeObjectField(entry, 0);
    writer.writeRawInt(55);
    const auto bytes = bytesOf(writer.finish());
    // Both reader forms get the same four values from one archive.
    for (bool untagged : {false, true}) {
        const SPairRead read = readPair(bytes, CSerializer::kModeDirectory, untagged);
        EXPECT_EQ(read.key, "a.png");
        EXPECT_EQ(read.value.name, "pack");
        EXPECT_EQ(read.value.offset, 300);
        EXPECT_EQ(read.after, 55);
    }

    // Mode 1: the nested record sits inline after the key.
    auto inlineBytes = words({0, 1, 1}) + std::vector<uint8_t>{'k'} + words({17, 0, 1}) +
                       std::vector<uint8_t>{'p'} + words({9, 0xDEAD, 66});
    for (bool untagged : {false, true}) {
        const SPairRead read = readPair(inlineBytes, CSerializer::kModeInline, untagged);
        EXPECT_EQ(read.key, "k");
        EXPECT_EQ(read.value.name, "p");
        EXPECT_EQ(read.value.offset, 9);
        EXPECT_EQ(read.after, 66);
    }
}

// An extension for points held as SPoint*; it refuses anything else.
struct SPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class CPointExtension : public ISerializerExtension {
public:
    // Returning false passes the value on to the next extension; only an any holding exactly
    // SPoint* is accepted, with x and y under tags 1 and 2.
    bool write(CSerializer& serializer, const boost::any& value) override {
        auto* const* point = boost::any_cast<SPoint*>(&value);
        if (!point) return false;
        serializer.writeInt((*point)->x, 1);
        serializer.writeInt((*point)->y, 2);
        return true;
    }
    bool read(CSerializer& serializer, boost::any& value) override {
        // Reading fills the point the any already points at, so the caller supplies an SPoint*
        // into its own storage.
        auto** point = boost::any_cast<SPoint*>(&value);
        if (!point) return false;
        serializer.readInt((*point)->x, 1);
        serializer.readInt((*point)->y, 2);
        return true;
    }
};

class CRefusingExtension : public ISerializerExtension {
public:
    int offered = 0;
    // Counts every offer and refuses it, showing how often the list is consulted.
    bool write(CSerializer&, const boost::any&) override { return ++offered, false; }
    bool read(CSerializer&, boost::any&) override { return ++offered, false; }
};

class SerializerExtensionTest : public ::testing::Test {
protected:
    std::shared_ptr<CRefusingExtension> refusing = std::make_shared<CRefusingExtension>();
    // The refusing extension is first, so it sees each value before the point extension accepts
    // it.
    std::vector<std::shared_ptr<ISerializerExtension>> extensions{refusing,
                                                                  std::make_shared<CPointExtension>()};
};

TEST_F(SerializerExtensionTest, AnyListsGoThroughTheFirstAcceptingExtension) {
    for (bool untagged : {false, true}) {
        SCOPED_TRACE(untagged ? "untagged" : "tagged");
        std::vector<SPoint> points{{1, 2}, {3, 4}};
        CSerializer writer;
        writer.setExtensions(extensions);
        writer.setUntagged(untagged);
        writer.writeInt(0, 1);
        writer.writeAnyList(points, 5);
        auto reader = readerOf(bytesOf(writer.finish()), CSerializer::kModeDirectory, untagged);
        reader->setExtensions(extensions);
        std::vector<SPoint> copy{{9, 9}};
        int32_t first = -1;
        reader->readInt(first, 1);
        // The existing {9, 9} is replaced by the two points read.
        reader->readAnyList(copy, 5);
        EXPECT_EQ(first, 0);
        ASSERT_EQ(copy.size(), 2u);
        EXPECT_EQ(copy[1].x, 3);
        EXPECT_EQ(copy[1].y, 4);
    }
    // Two points, each written and read, in two modes: 2 × 2 × 2 = 8 offers to the refusing
    // extension.
    EXPECT_EQ(refusing->offered, 8);

    CSerializer writer;
    writer.setExtensions(extensions);
    // No extension accepts a std::string, so writeAny reports false.
    EXPECT_FALSE(writer.writeAny(boost::any(std::string("nobody takes me"))));
    // The list belongs to each serializer: one without extensions takes no point, however others are set.
    SPoint point{5, 6};
    CSerializer bare;
    EXPECT_FALSE(bare.writeAny(boost::any(&point)));
    EXPECT_TRUE(writer.writeAny(boost::any(&point)));
}

// ---- Damaged data: every reading ends cleanly and quickly, keeping defaults.

TEST(SerializerTest, ShortBlocksGiveOnlyDefaults) {
    // Each size is under four bytes, too short to hold the final directory word.
    for (size_t size : {0u, 1u, 3u}) {
        auto reader = readerOf(std::vector<uint8_t>(size, 0x7F));
        int32_t value = 42;
        std::string text = "keep";
        reader->readInt(value, 1);
        reader->readInt(value, 0);
        reader->readString(text, 1);
        EXPECT_EQ(value, 42);
        EXPECT_EQ(text, "keep");
    }
}

TEST(SerializerTest, HostileCountsAndOffsetsEndCleanly) {
    // Huge counts with nothing behind them.
    for (int mode : {CSerializer::kModeDirectory, CSerializer::kModeInline}) {
        const auto huge = words({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
        auto reader = readerOf(huge, mode, true);
        std::map<std::string, std::string> map{{"x", "y"}};
        reader->readStringMap(map, 0);
        // However large the claimed count, the map ends with at most one entry.
        EXPECT_TRUE(map.size() <= 1);
        std::vector<SPoint> points;
        reader->readAnyList(points, 0);
        std::set<uint8_t> bytes;
        reader->readByteSet(bytes, 0);
        std::deque<std::unique_ptr<SInt>> frames;
        reader->readLocalFrameDeque(frames, 0);
        std::string text = "keep";
        reader->readString(text, 0);
        // A string that cannot be read in full ends empty, while the short blocks above kept the
        // old text.
        EXPECT_EQ(text, "");
    }
    // A directory claiming 2^32 - 1 scopes, each with 2^32 - 1 entries.
    readerOf(words({0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 4}));
    // A string longer than the block.
    {
        // Length 100 with only four bytes behind it.
        auto reader = readerOf(words({100, 0x41414141}), CSerializer::kModeDirectory, true);
        std::string text = "keep";
        reader->readString(text, 0);
        EXPECT_EQ(text, "");
    }
    // Directory position past the end, and a root entry pointing past the end.
    {
        // The final word 0xFFFFFFF0 places the directory far past the eight bytes.
        auto reader = readerOf(words({7, 0xFFFFFFF0}));
        int32_t value = 42;
        reader->readInt(value, 1);
        EXPECT_EQ(value, 42);
        // The directory at 4 is valid here, but tag 1 points at 0xFFFFFFFC.
        auto pastEnd = readerOf(words({7, 1, 0, 1, 1, 0xFFFFFFFC, 4}));
        pastEnd->readInt(value, 1);
        EXPECT_EQ(value, 42);
    }
    // Inline scope whose end and entries wrap around 2^32.
    {
        // The root table sends tag 2 to 12; the record there claims end 0xFFFFFFFF and tag 1 at
        // 0xFFFFFFF8, both past the block once offset from the record.
        auto reader = readerOf(words({1, 2, 12, 0xFFFFFFFF, 1, 1, 0xFFFFFFF8, 5}), CSerializer::kModeInline);
        SInt object;
        reader->readObjectField(object, 2);
        // The object keeps -1, and the 5 behind the record is never read.
        EXPECT_EQ(object.value, -1);
        int32_t after = 42;
        reader->readInt(after, 0);
        // Reading after the damaged scope finds nothing, so 42 stays.
        EXPECT_EQ(after, 42);
    }
    // More leaves than enters keep the root open.
    {
        CSerializer writer;
        writer.writeInt(3, 1);
        auto reader = readerOf(bytesOf(writer.finish()));
        // Two leaves with no enter: the root stays current, and tag 1 still reads 3.
        reader->leaveScope();
        reader->leaveScope();
        int32_t value = 0;
        reader->readInt(value, 1);
        EXPECT_EQ(value, 3);
    }
}

TEST(SerializerTest, OversizedCountReadsTheElementsThatArePresent) {
    // The count claims 2^32 - 1 entries but two follow; each needs at least 8 bytes (two empty strings).
    auto bytes = words({0xFFFFFFFF, 1}) + std::vector<uint8_t>{'a'} + words({1}) + std::vector<uint8_t>{'1'} +
                 words({1}) + std::vector<uint8_t>{'b'} + words({1}) + std::vector<uint8_t>{'2'};
    std::map<std::string, std::string> map;
    // The read stops at the block's end after two entries instead of discarding the map.
    readerOf(bytes, CSerializer::kModeDirectory, true)->readStringMap(map, 0);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

// A cut archive loses its directory (the last word), so its fields are looked up through whatever the new
// last word points at: only defaults or whole values may come out, never a partial string or a block list.
TEST(SerializerTest, EveryTruncationOfAnArchiveReadsWithoutHarm) {
    SNode root;
    root.number = 1;
    root.text = "abcdef";
    root.child = std::make_unique<SNode>();
    root.child->number = 2;
    CSerializer writer;
    root.save(writer);
    std::deque<SInt> blocks{SInt(1), SInt(2)};
    writer.writeBlockDeque(blocks);
    // The full archive: root fields, the child's scope and a two-element block list.
    const auto bytes = bytesOf(writer.finish());
    for (size_t size = 0; size <= bytes.size(); ++size) {
        for (int mode : {CSerializer::kModeDirectory, CSerializer::kModeInline}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", mode " + std::to_string(mode));
            // Every prefix length from 0 to the full size, read in both modes.
            auto reader = readerOf(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), mode);
            SNode copy;
            copy.child = std::make_unique<SNode>();
            copy.load(*reader);
            std::deque<SInt> readBlocks;
            reader->readBlockDeque(readBlocks);
            if (size == bytes.size() && mode == CSerializer::kModeDirectory) {
                EXPECT_EQ(copy.number, 1);
                EXPECT_EQ(copy.text, "abcdef");
                EXPECT_EQ(copy.child->number, 2);
                ASSERT_EQ(readBlocks.size(), 2u);
                EXPECT_EQ(readBlocks[1].value, 2);
                continue;
            }
            // An inline reader finds no scope table where a directory archive keeps its values, and a block
            // too short to name a directory yields defaults alone.
            if (mode == CSerializer::kModeInline || size < 4) {
                EXPECT_EQ(copy.number, -1);
                EXPECT_EQ(copy.text, "default");
            }
            EXPECT_TRUE(copy.text == "default" || copy.text == "abcdef" || copy.text.empty()) << copy.text;
            EXPECT_TRUE(copy.child->number == -1 || copy.child->number == 2) << copy.child->number;
            // No cut archive yields any block, not even the first.
            EXPECT_TRUE(readBlocks.empty());
        }
    }
}

} // namespace
} // namespace tolvane
