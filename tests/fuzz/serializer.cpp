// Reads arbitrary bytes as an archive. The first byte picks the read mode (bit 0) and the untagged form
// (bit 1); the rest is the block. A representative object graph (scalars, every container, nested objects,
// object lists, type-erased lists, pairs) is read from it, then written and read back, which must give the
// same graph.
#include "core/serializer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using tolvane::CSerializer;

// Floats are compared by bit pattern, so a NaN read from the data equals its copy, and -0 is told
// apart from +0.
uint32_t bitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Used as a single nested object, as a deque of owned pointers and as a deque of values; its
// fields are written and read under tags 1 and 2.
struct SLeaf : tolvane::ISerializable {
    int32_t number = 0;
    std::string text;
    void save(CSerializer& s) override {
        s.writeInt(number, 1);
        s.writeString(text, 2);
    }
    void load(CSerializer& s) override {
        s.readInt(number, 1);
        s.readString(text, 2);
    }
    bool operator==(const SLeaf& other) const { return number == other.number && text == other.text; }
};

struct SPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const SPoint& other) const { return x == other.x && y == other.y; }
};

// Handles only a boost::any holding an SPoint pointer, writing or reading x and y under tags 1 and
// 2; any other payload is declined by returning false.
class CPointExtension : public tolvane::ISerializerExtension {
public:
    bool write(CSerializer& s, const boost::any& value) override {
        auto* const* point = boost::any_cast<SPoint*>(&value);
        if (!point) return false;
        s.writeInt((*point)->x, 1);
        s.writeInt((*point)->y, 2);
        return true;
    }
    bool read(CSerializer& s, boost::any& value) override {
        auto** point = boost::any_cast<SPoint*>(&value);
        if (!point) return false;
        s.readInt((*point)->x, 1);
        s.readInt((*point)->y, 2);
        return true;
    }
};

enum class EKind : int32_t { kNone = 0 };

// One field of each kind the archive can hold; load reads them in the same order and under the
// same tags that save writes them, so the round trip lines up.
struct SGraph : tolvane::ISerializable {
    int32_t number = 0;
    std::string text;
    uint8_t byte = 0;
    float ratio = 0;
    EKind kind = EKind::kNone;
    std::unordered_map<std::string, std::string> hashed;
    std::map<std::string, std::string> ordered;
    std::map<int32_t, std::set<int32_t>> roles;
    std::set<int32_t> ints;
    std::set<uint8_t> quotes;
    SLeaf child;
    std::deque<std::unique_ptr<SLeaf>> frames;
    std::deque<SLeaf> blocks;
    std::vector<SPoint> points;
    int32_t marker = 0;
    std::string first, second;
    std::string pairKey;
    SLeaf pairValue;

    void save(CSerializer& s) override {
        s.writeInt(number, 1);
        s.writeString(text, 2);
        s.writeByteField(byte, 3);
        s.writeFloat(ratio, 4);
        // The enum goes in and out with no tag number.
        s.writeEnumField(kind);
        s.writeStringMap(hashed, 5);
        s.writeStringMap(ordered, 6);
        s.writeIntSetMap(roles, 7);
        s.writeIntSet(ints, 8);
        s.writeByteSet(quotes, 9);
        s.writeObjectField(child, 10);
        s.writeLocalFrameDeque(frames, 11);
        s.writeBlockDeque(blocks, 12);
        s.writeAnyList(points, 13);
        s.writeInt(marker, 14);
        // The last three writes carry no tag or tag 0; load reads the raw pair back with
        // readStringPair, and the key with its object through readSerializablePair.
        s.writeStringPairRaw(first, second);
        s.writeRawString(pairKey);
        s.writeObjectField(pairValue, 0);
    }
    void load(CSerializer& s) override {
        s.readInt(number, 1);
        s.readString(text, 2);
        s.readByte(byte, 3);
        s.readFloat(ratio, 4);
        s.readEnumField(kind);
        s.readStringMapTagged(hashed, 5);
        s.readStringMap(ordered, 6);
        s.readIntSetMap(roles, 7);
        s.readIntSet(ints, 8);
        s.readByteSet(quotes, 9);
        s.readObjectField(child, 10);
        s.readLocalFrameDeque(frames, 11);
        s.readBlockDeque(blocks, 12);
        s.readAnyList(points, 13);
        s.readInt(marker, 14);
        s.readStringPair(first, second);
        s.readSerializablePair(pairKey, pairValue);
    }
    // frames holds pointers, so entries are compared by the leaves they point to rather than by
    // address; sizes are checked first so the loop stays in range.
    bool operator==(const SGraph& o) const {
        if (frames.size() != o.frames.size()) return false;
        for (size_t i = 0; i < frames.size(); ++i) {
            if (!(*frames[i] == *o.frames[i])) return false;
        }
        return number == o.number && text == o.text && byte == o.byte && bitsOf(ratio) == bitsOf(o.ratio) &&
               kind == o.kind && hashed == o.hashed && ordered == o.ordered && roles == o.roles &&
               ints == o.ints && quotes == o.quotes && child == o.child && blocks == o.blocks &&
               points == o.points && marker == o.marker && first == o.first && second == o.second &&
               pairKey == o.pairKey && pairValue == o.pairValue;
    }
};

// Writes with the same extensions and untagged setting the reader used, and returns the finished
// block for the second read.
std::shared_ptr<tolvane::CMemory>
writeGraph(SGraph& graph, bool untagged,
           const std::vector<std::shared_ptr<tolvane::ISerializerExtension>>& extensions) {
    CSerializer writer;
    writer.setExtensions(extensions);
    writer.setUntagged(untagged);
    graph.save(writer);
    return writer.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<std::shared_ptr<tolvane::ISerializerExtension>> extensions{
        std::make_shared<CPointExtension>()};
    // Only this first read takes its mode from the data; the round trip below reads with
    // beginRead's default mode.
    const int mode = data[0] & 1 ? CSerializer::kModeInline : CSerializer::kModeDirectory;
    const bool untagged = (data[0] & 2) != 0;

    CSerializer reader;
    reader.setExtensions(extensions);
    reader.setUntagged(untagged);
    // The block excludes the control byte, so an input of size 1 reads an empty block.
    reader.beginRead(std::make_shared<tolvane::CMemory>(data + 1, static_cast<uint32_t>(size - 1)), mode);
    SGraph graph;
    // Hostile data may leave the graph only partly read; whatever it holds must survive a write
    // and a second read unchanged, which the comparison below checks.
    graph.load(reader);

    CSerializer again;
    again.setExtensions(extensions);
    again.setUntagged(untagged);
    again.beginRead(writeGraph(graph, untagged, extensions));
    SGraph copy;
    copy.load(again);
    if (!(copy == graph)) __builtin_trap();
    return 0;
}
