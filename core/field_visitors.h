// CFieldWriter and CFieldReader: the two walks over a record's one list of saved fields. A record describes
// its fields once, in a `template <class Visitor> void visitFields(Visitor&)`, naming each field's tag and
// value; save runs it with a CFieldWriter and load with a CFieldReader, so a field added to or dropped from
// the list changes both at once and the two can never disagree about order or tags.
//
// How one value of a type becomes bytes is its codec: a type with `write(CSerializer&, uint32_t tag, T&)` and
// `read(CSerializer&, uint32_t tag, T&)`. The plain types have theirs here (SFieldCodec); a record passes its
// own for a type of its layer. Readers keep the serializer's rule: an absent tag leaves the value alone.
#pragma once

#include "core/serializer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tolvane {

// The codec of the plain types: bool as a byte field, 32-bit integers, enums as their integer, floats by
// their bits, strings, and ISerializable objects in their own nested scope.
struct SFieldCodec {
    template <class T> void write(CSerializer& s, uint32_t tag, T& value) const {
        if constexpr (std::is_same_v<T, bool>) {
            s.writeByteField(value ? 1 : 0, tag);
        } else if constexpr (std::is_same_v<T, uint8_t>) {
            s.writeByteField(value, tag);
        } else if constexpr (std::is_same_v<T, float>) {
            s.writeFloat(value, tag);
        } else if constexpr (std::is_same_v<T, std::string>) {
            s.writeString(value, tag);
        } else if constexpr (std::is_base_of_v<ISerializable, T>) {
            s.writeObjectField(value, tag);
        } else if constexpr (std::is_enum_v<T>) {
            s.writeEnumField(value, tag);
        } else {
            static_assert(std::is_integral_v<T> && sizeof(T) == 4, "a plain field is a 32-bit integer");
            s.writeInt(static_cast<int32_t>(value), tag);
        }
    }
    template <class T> void read(CSerializer& s, uint32_t tag, T& value) const {
        if constexpr (std::is_same_v<T, bool>) {
            s.readBool(value, tag);
        } else if constexpr (std::is_same_v<T, uint8_t>) {
            s.readByte(value, tag);
        } else if constexpr (std::is_same_v<T, float>) {
            s.readFloat(value, tag);
        } else if constexpr (std::is_same_v<T, std::string>) {
            s.readString(value, tag);
        } else if constexpr (std::is_base_of_v<ISerializable, T>) {
            s.readObjectField(value, tag);
        } else if constexpr (std::is_enum_v<T>) {
            s.readEnumField(value, tag);
        } else if constexpr (std::is_same_v<T, uint32_t>) {
            s.readInt(value, tag);
        } else {
            static_assert(std::is_integral_v<T> && sizeof(T) == 4, "a plain field is a 32-bit integer");
            int32_t raw = static_cast<int32_t>(value);
            s.readInt(raw, tag);
            value = static_cast<T>(raw);
        }
    }
};

// A list of ISerializable elements (or pointers to them), each in its own nested scope.
struct SObjectListCodec {
    template <class List> void write(CSerializer& s, uint32_t tag, List& list) const {
        s.writeObjectList(list, tag);
    }
    template <class List> void read(CSerializer& s, uint32_t tag, List& list) const {
        s.readObjectList(list, tag);
    }
};

// A list of strings: the count under tag, then the strings. Damaged counts are cut down to what the rest of
// the data can hold.
struct SStringListCodec {
    template <class List> void write(CSerializer& s, uint32_t tag, List& list) const {
        s.beginField(tag, false);
        s.writeRawInt(static_cast<int32_t>(list.size()));
        for (const std::string& text : list) s.writeRawString(text);
    }
    template <class List> void read(CSerializer& s, uint32_t tag, List& list) const {
        uint32_t count = 0;
        if (s.readCount(count, tag, kStringMinBytes)) return;
        list.assign(count, std::string());
        for (std::string& text : list) s.readString(text, 0);
    }
    static constexpr uint32_t kStringMinBytes = 4; // the length of an empty string
};

class CFieldWriter {
public:
    static constexpr bool kReading = false;

    explicit CFieldWriter(CSerializer& serializer) : s(serializer) {}
    CSerializer& serializer() { return s; }

    template <class T, class Codec = SFieldCodec>
    void field(uint32_t tag, T& value, const Codec& codec = Codec()) {
        codec.write(s, tag, value);
    }
    // An optional field: the tagged form leaves an absent one out; the untagged form has no way to say a
    // field is missing, so it writes the type's empty value in its place and keeps every later field where
    // readers look for it.
    template <class T, class Codec = SFieldCodec>
    void field(uint32_t tag, std::optional<T>& value, const Codec& codec = Codec()) {
        if (value) {
            codec.write(s, tag, *value);
        } else if (s.isUntagged()) {
            T empty{};
            codec.write(s, tag, empty);
        }
    }
    // A field whose older forms are read differently (see CFieldReader::converted); written in the current
    // form.
    template <class T, class ReadOld> void converted(uint32_t tag, T& value, bool, const ReadOld&) {
        field(tag, value);
    }
    // The record's version number: the current one is written, whatever version holds.
    void version(uint32_t tag, int32_t current, int32_t& version) {
        version = current;
        s.writeInt(current, tag);
    }
    // A field only older records hold: never written.
    template <class T> void retired(uint32_t, T&) {}

private:
    CSerializer& s;
};

class CFieldReader {
public:
    static constexpr bool kReading = true;

    explicit CFieldReader(CSerializer& serializer) : s(serializer) {}
    CSerializer& serializer() { return s; }

    template <class T, class Codec = SFieldCodec>
    void field(uint32_t tag, T& value, const Codec& codec = Codec()) {
        codec.read(s, tag, value);
    }
    // Read only when present, into a value that starts empty; absent, the optional keeps what it held. In the
    // untagged form every field counts as present.
    template <class T, class Codec = SFieldCodec>
    void field(uint32_t tag, std::optional<T>& value, const Codec& codec = Codec()) {
        if (s.seekField(tag, false)) return;
        T read{};
        codec.read(s, tag, read);
        value = std::move(read);
    }
    // Records of older versions keep some fields in another form: when current is false, readOld(serializer,
    // tag, value) reads the field instead (it checks the tag's presence itself).
    template <class T, class ReadOld>
    void converted(uint32_t tag, T& value, bool current, const ReadOld& readOld) {
        if (current)
            field(tag, value);
        else
            readOld(s, tag, value);
    }
    // Reads the record's version; absent, version keeps what it held.
    void version(uint32_t tag, int32_t, int32_t& version) { s.readInt(version, tag); }
    // A field only older records hold, read from tagged records alone: untagged snapshots never held it, and
    // there every tag would count as present.
    template <class T> void retired(uint32_t tag, T& value) {
        if (!s.isUntagged()) field(tag, value);
    }

private:
    CSerializer& s;
};

} // namespace tolvane
