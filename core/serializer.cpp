/*
 * Writes and reads the tagged binary archive. While writing, each open scope records the stream
 * position of every nonzero tag, and each nested object opens a scope of its own. finish then
 * appends a directory of all scope tables, with the directory's position in the last four bytes.
 * Reading has two modes: directory mode loads those tables up front and hands them out by start as
 * scopes are entered, while inline mode reads each scope's table just before its values. A field
 * whose tag is absent leaves its target untouched, and counts and lengths from damaged data are
 * cut to what the block can still hold.
 */
#include "core/serializer.h"

#include "core/byte_order.h"

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

// Least bytes per element of each encoding, so that a count read from damaged data is cut down to what the
// rest of the block can hold instead of looping over billions of absent elements.
constexpr uint32_t kScopeEntryBytes = 8;      // u32 tag, u32 position
constexpr uint32_t kStringPairMinBytes = 8;   // two empty strings
constexpr uint32_t kIntSetMapKeyMinBytes = 8; // u32 key, u32 set size
constexpr uint32_t kIntBytes = 4;
constexpr uint32_t kByteBytes = 1;

} // namespace

// The root scope is made here and stays in openScopes through all writing, so recordTag always has
// a table until finish moves the root out.
CSerializer::CSerializer() : stream(std::make_shared<CBinaryStream>()) {
    openScopes.emplace_back();
}

// ---- Writing

void CSerializer::recordTag(uint32_t tag) {
    // Tag 0 marks a value that is read in sequence, and untagged archives keep no tables at all. A
    // repeated tag in one scope keeps its last position.
    if (untagged || tag == 0 || openScopes.empty()) return;
    openScopes.back().entries[tag] = stream->getPosition();
}

void CSerializer::openScope() {
    SSerializerScope scope;
    // Remembered so that beginField can tell when a second scope is about to open at this same
    // position.
    scope.start = stream->getPosition();
    lastScopeStart = scope.start;
    openScopes.push_back(std::move(scope));
}

void CSerializer::beginField(uint32_t tag, bool openNested) {
    if (untagged) return;
    // Readers tell scopes apart by their start, so two scopes opening at one position (a nested scope as
    // the first value of its parent, or an empty sibling) would lose a table; a filler keeps them apart.
    if (openNested && stream->getPosition() == lastScopeStart) writeRawInt(0);
    recordTag(tag);
    if (openNested) openScope();
}

void CSerializer::endScope() {
    // The root is never moved out here, so finish always finds it. An extra endScope does nothing.
    if (untagged || openScopes.size() <= 1) return;
    otherScopes.push_back(std::move(openScopes.back()));
    openScopes.pop_back();
}

void CSerializer::writeInt(int32_t value, uint32_t tag) {
    recordTag(tag);
    writeRawInt(value);
}

void CSerializer::writeByteField(uint8_t value, uint32_t tag) {
    recordTag(tag);
    stream->write(&value, 1);
}

void CSerializer::writeString(const std::string& text, uint32_t tag) {
    recordTag(tag);
    writeRawString(text);
}

void CSerializer::writeFloat(float value, uint32_t tag) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // The float's bit pattern goes out as an int, so readFloat restores exactly the same bits.
    writeInt(static_cast<int32_t>(bits), tag);
}

void CSerializer::writeRawInt(int32_t value) {
    uint8_t bytes[4];
    storeU32(bytes, static_cast<uint32_t>(value));
    stream->write(bytes, 4);
}

void CSerializer::writeRawString(const std::string& text) {
    // A length prefix, then the bytes, with no terminator; readString reads this same layout.
    writeRawInt(static_cast<int32_t>(text.size()));
    stream->write(text.data(), static_cast<uint32_t>(text.size()));
}

void CSerializer::writeObjectField(ISerializable& object, uint32_t tag) {
    // Untagged, a nested object gets no scope: its fields follow the parent's directly.
    if (untagged) {
        object.save(*this);
        return;
    }
    beginField(tag, true);
    object.save(*this);
    endScope();
}

std::shared_ptr<CMemory> CSerializer::finish() {
    // After finish the root is gone from openScopes, so a second call only flattens the stream
    // again.
    if (!openScopes.empty()) {
        const uint32_t directory = stream->getPosition();
        // The root joins the other scopes last. The reader sorts tables by start, so their order
        // here does not matter.
        otherScopes.push_back(std::move(openScopes.back()));
        openScopes.pop_back();
        writeRawInt(static_cast<int32_t>(otherScopes.size()));
        for (const auto& scope : otherScopes) {
            // Entries go out by ascending tag so that equal archives are equal byte for byte.
            std::vector<std::pair<uint32_t, uint32_t>> sorted(scope.entries.begin(), scope.entries.end());
            std::sort(sorted.begin(), sorted.end());
            writeRawInt(static_cast<int32_t>(scope.start));
            writeRawInt(static_cast<int32_t>(sorted.size()));
            for (const auto& [tag, position] : sorted) {
                writeRawInt(static_cast<int32_t>(tag));
                writeRawInt(static_cast<int32_t>(position));
            }
        }
        // The directory's own position ends the block, and readDirectory starts from these last
        // four bytes. For example, a 40-byte block whose directory begins at 24 ends with the
        // value 24 in bytes 36 to 39.
        writeRawInt(static_cast<int32_t>(directory));
    }
    return stream->flatten();
}

// ---- Reading

bool CSerializer::readU32(uint32_t& value) {
    uint8_t bytes[4];
    // At the end of the block this returns false and value keeps what it held.
    if (!readRaw(bytes, 4)) return false;
    value = loadU32(bytes);
    return true;
}

void CSerializer::seekTo(uint64_t position) {
    const auto& memory = stream->getMemory();
    const uint64_t size = memory ? memory->getSize() : 0;
    // Clamped to the block's size, so a damaged position lands at the end of the block instead of
    // beyond it.
    stream->setPosition(static_cast<uint32_t>(std::min(position, size)));
}

void CSerializer::readScopeTable(std::unordered_map<uint32_t, uint32_t>& entries) {
    uint32_t count = 0;
    if (!readU32(count)) return;
    // For example, with 20 bytes left, a stored count of 1,000,000 becomes 2.
    count = std::min(count, stream->getRemaining() / kScopeEntryBytes);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tag = 0;
        uint32_t position = 0;
        if (!readU32(tag) || !readU32(position)) return;
        entries.emplace(tag, position);
    }
}

void CSerializer::readDirectory() {
    const uint32_t size = stream->getMemory() ? stream->getMemory()->getSize() : 0;
    uint32_t directory = 0;
    if (size >= 4) {
        // A block shorter than four bytes has no directory position, so it is taken as 0.
        stream->setPosition(size - 4);
        readU32(directory);
    }
    seekTo(directory);
    uint32_t count = 0;
    readU32(count);
    // The scope count is cut to what the remaining bytes could hold.
    count = std::min(count, stream->getRemaining() / kScopedElementMinBytes);
    // Ordered by start; of two tables with one start the first in the directory wins.
    std::map<uint32_t, SSerializerScope> tables;
    for (uint32_t i = 0; i < count; ++i) {
        SSerializerScope scope;
        if (!readU32(scope.start)) break;
        readScopeTable(scope.entries);
        tables.emplace(scope.start, std::move(scope));
    }
    // otherScopes ends up sorted by start, which is the order in which enterScope hands the tables
    // out.
    for (auto& [start, scope] : tables) otherScopes.push_back(std::move(scope));
}

void CSerializer::beginRead(std::shared_ptr<CMemory> memory, int readMode) {
    stream->attach(std::move(memory));
    damaged = false;
    mode = readMode;
    openScopes.clear();
    otherScopes.clear();
    // Inline archives carry the root table at offset 0, and values are read from just after it.
    if (mode == kModeInline) {
        SSerializerScope root;
        readScopeTable(root.entries);
        openScopes.push_back(std::move(root));
        return;
    }
    readDirectory();
    // The table with the lowest start becomes the root. With no table at all, the root is empty
    // and every tagged field reads as absent.
    if (otherScopes.empty()) {
        openScopes.emplace_back();
    } else {
        openScopes.push_back(std::move(otherScopes.front()));
        otherScopes.pop_front();
    }
    // Reading the directory moved the position, so reading of values starts again at 0.
    stream->setPosition(0);
}

void CSerializer::enterScope() {
    SSerializerScope scope;
    if (mode == kModeInline) {
        // An inline scope begins with its end offset and then its own table, both counted from
        // just after the end field. For example, a record at 100 with end 40 ends at 144.
        const uint64_t record = stream->getPosition();
        uint32_t end = 0;
        scope.start = static_cast<uint32_t>(record);
        if (readU32(end)) {
            // Positions inside an inline scope count from just after its end field.
            std::unordered_map<uint32_t, uint32_t> relative;
            readScopeTable(relative);
            const uint64_t base = record + 4;
            const uint64_t limit = stream->getMemory()->getSize();
            for (const auto& [tag, position] : relative) {
                scope.entries.emplace(tag, static_cast<uint32_t>(std::min(base + position, limit)));
            }
            scope.end = static_cast<uint32_t>(std::min(base + end, limit));
        } else {
            // With no end field, the scope ends where reading stands, so leaveScope does not move.
            scope.end = stream->getPosition();
        }
    } else if (!otherScopes.empty()) {
        // Tables go out strictly by ascending start, so nested scopes must be entered in the order
        // they were written. The table's start, not the tag's position, decides where reading goes
        // on.
        scope = std::move(otherScopes.front());
        otherScopes.pop_front();
        seekTo(scope.start);
    } else {
        // No table left: an empty scope where we stand.
        scope.start = stream->getPosition();
    }
    openScopes.push_back(std::move(scope));
}

bool CSerializer::seekField(uint32_t tag, bool enter) {
    if (!untagged && tag != 0) {
        // True means the field is absent, which callers take as "leave the value as it is". With
        // tag 0 or an untagged archive, reading happens at the current position.
        if (openScopes.empty()) return true;
        const auto& entries = openScopes.back().entries;
        const auto found = entries.find(tag);
        if (found == entries.end()) return true;
        seekTo(found->second);
    }
    if (enter) enterScope();
    return false;
}

void CSerializer::leaveScope() {
    // The root stays open whatever a reader asks, so later lookups always have a scope.
    if (openScopes.size() <= 1) return;
    // An inline scope skips whatever of it was not read. A directory scope leaves the position
    // where the last read ended.
    if (mode == kModeInline) seekTo(openScopes.back().end);
    openScopes.pop_back();
}

void CSerializer::readInt(int32_t& value, uint32_t tag) {
    // raw is seeded from value, so an absent or failed field leaves value unchanged; readBool and
    // readFloat rely on the same rule.
    uint32_t raw = static_cast<uint32_t>(value);
    readInt(raw, tag);
    value = static_cast<int32_t>(raw);
}

void CSerializer::readInt(uint32_t& value, uint32_t tag) {
    if (seekField(tag, false)) return;
    readU32(value);
}

void CSerializer::readByte(uint8_t& value, uint32_t tag) {
    if (seekField(tag, false)) return;
    readRaw(&value, 1);
}

void CSerializer::readBool(bool& value, uint32_t tag) {
    uint8_t raw = value ? 1 : 0;
    readByte(raw, tag);
    value = raw != 0;
}

void CSerializer::readFloat(float& value, uint32_t tag) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    readInt(bits, tag);
    std::memcpy(&value, &bits, sizeof bits);
}

void CSerializer::readString(std::string& text, uint32_t tag) {
    if (seekField(tag, false)) return;
    uint32_t count = 0;
    // A failed length read also yields empty text.
    if (!readU32(count) || count == 0) {
        text.clear();
        return;
    }
    // A length running past the block can only come from damaged data; reading it as that many zero
    // bytes could ask for gigabytes, so the text is empty instead.
    if (count > stream->getRemaining()) {
        damaged = true;
        text.clear();
        return;
    }
    text.assign(reinterpret_cast<const char*>(stream->getMemory()->getData() + stream->getPosition()), count);
    stream->setPosition(stream->getPosition() + count);
}

void CSerializer::readObjectField(ISerializable& object, uint32_t tag) {
    if (untagged) {
        object.load(*this);
        return;
    }
    // An absent tag leaves the object unloaded and opens no scope.
    if (seekField(tag, true)) return;
    object.load(*this);
    leaveScope();
}

bool CSerializer::readCount(uint32_t& count, uint32_t tag, uint32_t minElementBytes) {
    // When the tag is absent, count keeps the caller's value and the result is true. For example,
    // 40 bytes left, 8 bytes per element and a stored count of 1000 give count 5 and mark the
    // archive damaged.
    if (seekField(tag, false)) return true;
    count = 0;
    if (!readU32(count)) return false;
    if (minElementBytes != 0 && count > stream->getRemaining() / minElementBytes) {
        damaged = true;
        count = stream->getRemaining() / minElementBytes;
    }
    return false;
}

// ---- Containers

namespace {

template <class Map> void writeStringMapOf(CSerializer& serializer, const Map& map, uint32_t tag) {
    serializer.beginField(tag, false);
    serializer.writeRawInt(static_cast<int32_t>(map.size()));
    for (const auto& [key, value] : map) serializer.writeStringPairRaw(key, value);
}

template <class Map>
bool readStringMapOf(CSerializer& serializer, Map& map, uint32_t tag, uint32_t maxEntries, uint32_t& count) {
    count = 0;
    // The map is cleared only once its tag is found. count reports the stored number after
    // clamping, and entries past maxEntries are not read.
    if (serializer.readCount(count, tag, kStringPairMinBytes)) return true;
    map.clear();
    const uint32_t entries = std::min(count, maxEntries);
    for (uint32_t i = 0; i < entries; ++i) {
        std::string key;
        std::string value;
        serializer.readStringPair(key, value);
        // emplace keeps the first of two equal keys.
        map.emplace(std::move(key), std::move(value));
    }
    return false;
}

template <class Map> void readStringMapOf(CSerializer& serializer, Map& map, uint32_t tag) {
    uint32_t count = 0;
    readStringMapOf(serializer, map, tag, std::numeric_limits<uint32_t>::max(), count);
}

} // namespace

void CSerializer::writeStringMap(const std::unordered_map<std::string, std::string>& map, uint32_t tag) {
    writeStringMapOf(*this, map, tag);
}

void CSerializer::writeStringMap(const std::map<std::string, std::string>& map, uint32_t tag) {
    writeStringMapOf(*this, map, tag);
}

void CSerializer::readStringMapTagged(std::unordered_map<std::string, std::string>& map, uint32_t tag) {
    readStringMapOf(*this, map, tag);
}

bool CSerializer::readStringMapTagged(std::unordered_map<std::string, std::string>& map, uint32_t tag,
                                      uint32_t maxEntries, uint32_t& count) {
    return readStringMapOf(*this, map, tag, maxEntries, count);
}

void CSerializer::readStringMap(std::map<std::string, std::string>& map, uint32_t tag) {
    readStringMapOf(*this, map, tag);
}

void CSerializer::writeStringPairRaw(const std::string& first, const std::string& second) {
    writeRawString(first);
    writeRawString(second);
}

void CSerializer::readStringPair(std::string& first, std::string& second) {
    readString(first, 0);
    readString(second, 0);
}

void CSerializer::writeIntSetMap(const std::map<int32_t, std::set<int32_t>>& map, uint32_t tag) {
    // Each key's set follows it untagged and in sequence, with no nested scope.
    recordTag(tag);
    writeRawInt(static_cast<int32_t>(map.size()));
    for (const auto& [key, set] : map) {
        writeRawInt(key);
        writeIntSet(set, 0);
    }
}

void CSerializer::readIntSetMap(std::map<int32_t, std::set<int32_t>>& map, uint32_t tag) {
    uint32_t count = 0;
    if (readCount(count, tag, kIntSetMapKeyMinBytes)) return;
    map.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t key = 0;
        readInt(key, 0);
        std::set<int32_t> set;
        readIntSet(set, 0);
        // Of two equal keys the first set is kept.
        map.emplace(key, std::move(set));
    }
}

void CSerializer::writeIntSet(const std::set<int32_t>& set, uint32_t tag) {
    recordTag(tag);
    writeRawInt(static_cast<int32_t>(set.size()));
    for (int32_t value : set) writeRawInt(value);
}

void CSerializer::readIntSet(std::set<int32_t>& set, uint32_t tag) {
    uint32_t count = 0;
    if (readCount(count, tag, kIntBytes)) return;
    set.clear();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        readInt(value, 0);
        set.insert(value);
    }
}

void CSerializer::writeByteSet(const std::set<uint8_t>& set, uint32_t tag) {
    recordTag(tag);
    writeRawInt(static_cast<int32_t>(set.size()));
    for (uint8_t value : set) stream->write(&value, 1);
}

void CSerializer::readByteSet(std::set<uint8_t>& set, uint32_t tag) {
    uint32_t count = 0;
    if (readCount(count, tag, kByteBytes)) return;
    set.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t value = 0;
        readByte(value, 0);
        set.insert(value);
    }
}

void CSerializer::readSerializablePair(std::string& key, ISerializable& value) {
    readString(key, 0);
    // The value always gets a scope of its own, even without a tag. In directory mode it takes the
    // next table in order; in inline mode it reads one in place.
    enterScope();
    value.load(*this);
    leaveScope();
}

bool CSerializer::writeAny(const boost::any& value) {
    // The first extension that accepts the value handles it; false when none does.
    for (const auto& extension : extensions) {
        if (extension && extension->write(*this, value)) return true;
    }
    return false;
}

bool CSerializer::readAny(boost::any& value) {
    for (const auto& extension : extensions) {
        if (extension && extension->read(*this, value)) return true;
    }
    return false;
}

} // namespace tolvane
