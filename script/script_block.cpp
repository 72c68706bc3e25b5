/*
 * Formats a block as a bracketed tag or a comma list, and saves and loads it through one field
 * list that both the writer and the reader walk. A load clears the unsaved file, marks the block
 * restored, and turns the older text-run form into a "print" block.
 */
#include "script/script_block.h"

#include <algorithm>

#include "core/char_code.h"
#include "core/field_visitors.h"

namespace tolvane {

std::string CScriptBlock::toString() const {
    std::string out = "[" + name;
    for (const auto& parameter : parameters) {
        out += ' ';
        out += parameter.first;
        out += "=\"";
        out += parameter.second;
        out += '"';
    }
    out += ']';
    return out;
}

std::string CScriptBlock::toCommaList(int charCodeKind) const {
    std::string out = name;
    for (const auto& parameter : parameters) {
        out += ',';
        out += parameter.first;
        out += ',';
        const std::string& value = parameter.second;
        for (size_t i = 0; i < value.size();) {
            int trail = 0;
            // A multibyte character is copied whole, so a trail byte equal to ',' is never
            // escaped; end is clamped for a character cut off at the end of the value.
            if (isLeadByte((unsigned char)value[i], &trail, charCodeKind)) {
                const size_t end = std::min(value.size(), i + 1 + (size_t)trail);
                out.append(value, i, end - i);
                i = end;
                continue;
            }
            // With value "a,b" this gives "a\,b".
            if (value[i] == ',') out += '\\';
            out += value[i++];
        }
    }
    return out;
}

namespace {

// The parameters in key order: the count, then each key and value.
struct SParametersCodec {
    void write(CSerializer& s, uint32_t tag, CScriptBlock::Parameters& parameters) const {
        s.writeStringMap(parameters, tag);
    }
    void read(CSerializer& s, uint32_t tag, CScriptBlock::Parameters& parameters) const {
        s.readStringMap(parameters, tag);
    }
};

} // namespace

template <class Visitor> void CScriptBlock::visitFields(Visitor& v, int32_t& oldKind) {
    v.field(2, line);
    v.field(3, name);
    v.field(4, parameters, SParametersCodec());
    v.retired(1, oldKind);
}

void CScriptBlock::save(CSerializer& serializer) {
    CFieldWriter writer(serializer);
    int32_t oldKind = -1;
    visitFields(writer, oldKind);
}

void CScriptBlock::load(CSerializer& serializer) {
    // The file is not among the saved fields, so a load empties it.
    file.clear();
    restored = true;
    CFieldReader reader(serializer);
    int32_t oldKind = -1;
    visitFields(reader, oldKind);
    // An old text run named "Hello" becomes "print" with data="Hello", replacing any "data"
    // already read.
    if (oldKind == 0) {
        parameters["data"] = name;
        name = "print";
    }
}

const std::string& CScriptBlock::getParameter(const std::string& key) const {
    // The static keeps the returned reference valid after the call returns.
    static const std::string empty;
    auto it = parameters.find(key);
    return it != parameters.end() ? it->second : empty;
}

} // namespace tolvane
