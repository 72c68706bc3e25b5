// The one binary archive of the system: values written in order into a byte stream, each optionally under a
// numbered field tag of its scope, so that readers keep their defaults for fields an archive lacks.
#pragma once

#include "core/binary_stream.h"
#include "core/memory.h"

#include <boost/any.hpp>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

class CSerializer;

// Every persistent object: save writes its fields with its own tag numbers, load asks for each tag it
// knows and keeps its current value for the absent ones.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void save(CSerializer& serializer) = 0;
    virtual void load(CSerializer& serializer) = 0;
};

// A plug-in for values held in a type-erased holder. The holder carries a pointer to the value (T*, never
// const T*, for writing too); each operation returns false, touching nothing, when the type is not its own.
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    virtual bool write(CSerializer& serializer, const boost::any& value) = 0;
    virtual bool read(CSerializer& serializer, boost::any& value) = 0;
};

struct SSerializerScope {
    uint32_t start = 0;
    // Where reading resumes when an inline (mode 1) scope is left; unused in mode 0.
    uint32_t end = 0;
    std::unordered_map<uint32_t, uint32_t> entries; // field tag -> stream position of the value
};

class CSerializer {
public:
    // Mode 0: scope directory at the end (the only form written). Mode 1: older archives with every scope's
    // table stored inline where the scope begins (read only).
    enum : int { kModeDirectory = 0, kModeInline = 1 };

    // Least bytes one element of a nested-scope list takes in a tagged archive: its scope table (start and
    // entry count in the directory, or end and entry count inline). Bounds counts read from damaged data.
    static constexpr uint32_t kScopedElementMinBytes = 8;

    CSerializer();

    // In-memory snapshots: no field tags and no nested scopes, values strictly in sequence. Set before the
    // first write or read.
    void setUntagged(bool on) { untagged = on; }
    bool isUntagged() const { return untagged; }
    int getMode() const { return mode; }
    CBinaryStream& getStream() { return *stream; }

    // ---- Writing. Tags are u32, 0 meaning none; a tag written twice in one scope keeps the later value.

    // Records tag -> current position in the current scope (tag not 0) and, when openScope, opens a nested
    // scope there. Does nothing in untagged mode. A scope that would start where the previous scope
    // started gets a 4-byte filler first, because readers tell scopes apart by their start.
    void beginField(uint32_t tag, bool openScope);
    void endScope();
    void writeInt(int32_t value, uint32_t tag);
    void writeByteField(uint8_t value, uint32_t tag);
    void writeString(const std::string& text, uint32_t tag);
    void writeFloat(float value, uint32_t tag); // by its IEEE single-precision bits
    void writeRawInt(int32_t value);
    void writeRawString(const std::string& text);
    void writeObjectField(ISerializable& object, uint32_t tag);
    template <class Enum> void writeEnumField(Enum value, uint32_t tag = 28) {
        writeInt(static_cast<int32_t>(value), tag);
    }
    // Closes the root scope, appends the scope directory and its position, and returns every byte written.
    std::shared_ptr<CMemory> finish();

    // ---- Reading. Reading never fails: absent tags, values cut off by the end of the block and damaged
    // counts leave the caller's values alone.

    void beginRead(std::shared_ptr<CMemory> memory, int readMode = kModeDirectory);
    // TRUE WHEN THE TAG IS ABSENT from the innermost scope (nothing moves then). Otherwise moves to the
    // field and, when enterScope, enters the next nested scope. Untagged, every tag counts as present and
    // the position stays; entering still takes the next scope, which only inline archives hold there.
    bool seekField(uint32_t tag, bool enterScope);
    void leaveScope();
    void readInt(int32_t& value, uint32_t tag);
    void readInt(uint32_t& value, uint32_t tag);
    void readByte(uint8_t& value, uint32_t tag);
    void readBool(bool& value, uint32_t tag); // a byte field, true when not 0
    void readString(std::string& text, uint32_t tag);
    void readFloat(float& value, uint32_t tag);
    void readObjectField(ISerializable& object, uint32_t tag);
    template <class Enum> void readEnumField(Enum& value, uint32_t tag = 28) {
        int32_t raw = static_cast<int32_t>(value);
        readInt(raw, tag);
        value = static_cast<Enum>(raw);
    }
    // u32 count, then pairs of tag and position; a tag repeated keeps its first position.
    void readScopeTable(std::unordered_map<uint32_t, uint32_t>& entries);

    // True once a read found the block cut off, or a count or a length larger than the rest of the block
    // could hold. Reading goes on regardless; an untagged snapshot has no other way to show it is damaged.
    bool isDamaged() const { return damaged; }

    // Reads the u32 count of a container at the position (after seeking tag, when tagged and not 0).
    // True when the tag is absent. A count that cannot be read gives 0; a count larger than the rest of
    // the block could hold at minElementBytes per element is cut down to that many.
    bool readCount(uint32_t& count, uint32_t tag, uint32_t minElementBytes);
    // Least bytes per element of a nested-scope list in this serializer's form (an untagged element, having
    // no scope, is taken to write at least one byte).
    uint32_t scopedElementMinBytes() const { return untagged ? 1 : kScopedElementMinBytes; }
    // A container of named entries: the count (bounded at minElementBytes an entry), then each name followed
    // by its value, which readValue(name) reads. True when the tag is absent; otherwise map is emptied first.
    template <class Map, class ReadValue>
    bool readNamedEntries(Map& map, uint32_t tag, uint32_t minElementBytes, ReadValue readValue);
    // Writes what readNamedEntries reads: the count under tag, then each name followed by what
    // writeValue(value) writes.
    template <class Map, class WriteValue>
    void writeNamedEntries(Map& map, uint32_t tag, WriteValue writeValue);

    // ---- Containers. A tag is recorded at the container's count; a reader that finds it absent leaves the
    // container untouched, otherwise empties it before filling it; a repeated key keeps its first element.

    void writeStringMap(const std::unordered_map<std::string, std::string>& map, uint32_t tag);
    void writeStringMap(const std::map<std::string, std::string>& map, uint32_t tag);
    void readStringMapTagged(std::unordered_map<std::string, std::string>& map, uint32_t tag);
    // The same, reading no more than maxEntries entries (the rest of the container stays unread, so only
    // tagged fields can follow); count gets the number the data gives, bounded by what the rest of the block
    // could hold. True when the tag is absent.
    bool readStringMapTagged(std::unordered_map<std::string, std::string>& map, uint32_t tag,
                             uint32_t maxEntries, uint32_t& count);
    // The parameters of a tag record, ordered by key.
    void readStringMap(std::map<std::string, std::string>& map, uint32_t tag = 4);

    void writeStringPairRaw(const std::string& first, const std::string& second);
    void readStringPair(std::string& first, std::string& second);

    void writeIntSetMap(const std::map<int32_t, std::set<int32_t>>& map, uint32_t tag = 1);
    void readIntSetMap(std::map<int32_t, std::set<int32_t>>& map, uint32_t tag = 1);
    void writeIntSet(const std::set<int32_t>& set, uint32_t tag = 0);
    void readIntSet(std::set<int32_t>& set, uint32_t tag = 0);
    void writeByteSet(const std::set<uint8_t>& set, uint32_t tag = 1);
    void readByteSet(std::set<uint8_t>& set, uint32_t tag = 1);

    // A string key, then the value's load from the next nested scope. The scope is entered in untagged
    // mode too, because pack indexes are read untagged from archives whose entries sit in nested scopes.
    void readSerializablePair(std::string& key, ISerializable& value);

    // Lists of objects, each element's save in its own nested scope (opened with tag 0). Elements are
    // ISerializable values or pointers to them (raw, unique or shared); readers make each element with
    // its default constructor before loading it. A list of raw pointers owns them: reading deletes the
    // elements it replaces.
    template <class Container> void writeObjectList(Container& list, uint32_t tag);
    template <class Container> void readObjectList(Container& list, uint32_t tag);
    template <class Container> void writeLocalFrameDeque(Container& frames, uint32_t tag = 3) {
        writeObjectList(frames, tag);
    }
    template <class Container> void readLocalFrameDeque(Container& frames, uint32_t tag = 3) {
        readObjectList(frames, tag);
    }
    template <class Container> void writeBlockDeque(Container& blocks, uint32_t tag = 6) {
        writeObjectList(blocks, tag);
    }
    template <class Container> void readBlockDeque(Container& blocks, uint32_t tag = 6) {
        readObjectList(blocks, tag);
    }

    // The plug-ins offered every type-erased value in order until one handles it. Each serializer has its
    // own list, given by whoever saves or loads, so two engines never share one.
    void setExtensions(std::vector<std::shared_ptr<ISerializerExtension>> list) {
        extensions = std::move(list);
    }
    void addExtension(std::shared_ptr<ISerializerExtension> extension) {
        extensions.push_back(std::move(extension));
    }

    // Type-erased element lists: u32 count, then each element in its own nested scope, written and read by
    // the first of the extensions that accepts a holder carrying a T*.
    template <class T> void writeAnyList(std::vector<T>& list, uint32_t tag);
    template <class T> void readAnyList(std::vector<T>& list, uint32_t tag);
    // Offers the holder to the extensions in order; false when none took it.
    bool writeAny(const boost::any& value);
    bool readAny(boost::any& value);

private:
    void recordTag(uint32_t tag);
    void openScope();
    void enterScope();
    bool readRaw(void* destination, uint32_t count) {
        if (stream->read(destination, count) == count) return true;
        damaged = true;
        return false;
    }
    bool readU32(uint32_t& value);
    // Moves the read position, past-the-end positions being kept at the end of the block.
    void seekTo(uint64_t position);
    void readDirectory();

    template <class T> static ISerializable& asSerializable(T& element) {
        if constexpr (std::is_pointer_v<T>) {
            return *element;
        } else if constexpr (std::is_base_of_v<ISerializable, T>) {
            return element;
        } else {
            return *element; // unique_ptr or shared_ptr
        }
    }
    template <class T> static T makeElement() {
        if constexpr (std::is_pointer_v<T>) {
            return new std::remove_pointer_t<T>();
        } else if constexpr (std::is_base_of_v<ISerializable, T>) {
            return T();
        } else {
            return T(new typename T::element_type());
        }
    }

    int mode = kModeDirectory;
    bool damaged = false;
    std::vector<std::shared_ptr<ISerializerExtension>> extensions;
    std::shared_ptr<CBinaryStream> stream;
    bool untagged = false;
    std::vector<SSerializerScope> openScopes;
    // Writer: closed scopes in closing order. Mode-0 reader: tables not yet entered, by ascending start.
    std::deque<SSerializerScope> otherScopes;
    // Start of the most recently opened scope: a scope opening there again gets a filler value first.
    uint32_t lastScopeStart = 0;
};

template <class Container> void CSerializer::writeObjectList(Container& list, uint32_t tag) {
    recordTag(tag);
    writeRawInt(static_cast<int32_t>(list.size()));
    for (auto& element : list) writeObjectField(asSerializable(element), 0);
}

template <class Container> void CSerializer::readObjectList(Container& list, uint32_t tag) {
    uint32_t count = 0;
    if (readCount(count, tag, scopedElementMinBytes())) return;
    if constexpr (std::is_pointer_v<typename Container::value_type>) {
        for (auto* element : list) delete element;
    }
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        list.push_back(makeElement<typename Container::value_type>());
        if (!untagged) enterScope();
        asSerializable(list.back()).load(*this);
        if (!untagged) leaveScope();
    }
}

template <class T> void CSerializer::writeAnyList(std::vector<T>& list, uint32_t tag) {
    recordTag(tag);
    writeRawInt(static_cast<int32_t>(list.size()));
    for (auto& element : list) {
        beginField(0, true);
        writeAny(boost::any(&element));
        endScope();
    }
}

template <class T> void CSerializer::readAnyList(std::vector<T>& list, uint32_t tag) {
    uint32_t count = 0;
    if (readCount(count, tag, scopedElementMinBytes())) return;
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        T element{};
        if (!untagged) enterScope();
        boost::any holder(&element);
        readAny(holder);
        if (!untagged) leaveScope();
        list.push_back(std::move(element));
    }
}

template <class Map, class ReadValue>
bool CSerializer::readNamedEntries(Map& map, uint32_t tag, uint32_t minElementBytes, ReadValue readValue) {
    uint32_t count = 0;
    if (readCount(count, tag, minElementBytes)) return true;
    map.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        readString(name, 0);
        readValue(std::move(name));
    }
    return false;
}

template <class Map, class WriteValue>
void CSerializer::writeNamedEntries(Map& map, uint32_t tag, WriteValue writeValue) {
    beginField(tag, false);
    writeRawInt(static_cast<int32_t>(map.size()));
    for (auto& [name, value] : map) {
        writeRawString(name);
        writeValue(value);
    }
}

} // namespace tolvane
