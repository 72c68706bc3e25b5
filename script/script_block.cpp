#include "script/script_block.h"

#include <algorithm>

#include "core/char_code.h"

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
            if (isLeadByte((unsigned char)value[i], &trail, charCodeKind)) {
                const size_t end = std::min(value.size(), i + 1 + (size_t)trail);
                out.append(value, i, end - i);
                i = end;
                continue;
            }
            if (value[i] == ',') out += '\\';
            out += value[i++];
        }
    }
    return out;
}

void CScriptBlock::save(CSerializer& serializer) {
    serializer.writeInt(line, 2);
    serializer.writeString(name, 3);
    serializer.writeStringMap(parameters, 4);
}

void CScriptBlock::load(CSerializer& serializer) {
    file.clear();
    serializer.readInt(line, 2);
    serializer.readString(name, 3);
    serializer.readStringMap(parameters, 4);
    // Untagged snapshots never held the old form, and there every tag would count as present.
    if (serializer.isUntagged() || serializer.seekField(1, false)) return;
    int32_t kind = -1;
    serializer.readInt(kind, 1);
    if (kind == 0) {
        parameters["data"] = name;
        name = "print";
    }
}

const std::string& CScriptBlock::getParameter(const std::string& key) const {
    static const std::string empty;
    auto it = parameters.find(key);
    return it != parameters.end() ? it->second : empty;
}

} // namespace tolvane
