#include "script/precompiled_script.h"

#include "core/byte_order.h"

#include <cstring>
#include <string>

namespace tolvane {

namespace {

// The least bytes an entry takes (kind, length, the text's zero byte) and a parameter takes (two
// lengths and two zero bytes): counts that need more than the rest of the data are damage.
constexpr size_t kMinEntryBytes = 4 + 4 + 1;
constexpr size_t kMinParameterBytes = 4 + 1 + 4 + 1;

class CReader {
public:
    CReader(const char* data, size_t size) : data(data), size(size) {}

    size_t remaining() const { return size - position; }
    size_t offset() const { return position; }

    bool readU32(uint32_t& value) {
        if (remaining() < 4) return false;
        value = loadU32(reinterpret_cast<const uint8_t*>(data + position));
        position += 4;
        return true;
    }
    // A u32 length, then that many bytes and a terminator; the text ends at its first zero byte.
    bool readText(std::string& text) {
        uint32_t length = 0;
        if (!readU32(length)) return false;
        if ((uint64_t)length + 1 > remaining()) return false;
        const char* start = data + position;
        text.assign(start, strnlen(start, length));
        position += (size_t)length + 1;
        return true;
    }

private:
    const char* data;
    size_t size;
    size_t position = 0;
};

} // namespace

bool isPrecompiledScript(const char* data, size_t size) {
    return size >= 4 && std::memcmp(data, "TSB", 3) == 0 && data[4] == 0;
}

bool readPrecompiledScript(const char* data, size_t size, ScriptBlockList& blocks, LabelMap& labels,
                           size_t* damagedAt) {
    auto damaged = [&](size_t at) {
        if (damagedAt) *damagedAt = at;
        return true;
    };
    if (size < 5) return damaged(size);
    // The magic, the free byte and the zero byte were checked by isPrecompiledScript.
    CReader body(data + 5, size - 5);
    uint32_t count = 0;
    if (!body.readU32(count)) return damaged(5);
    if (count > body.remaining() / kMinEntryBytes) return damaged(5);
    std::string text;
    std::string key;
    std::string value;
    for (uint32_t entry = 0; entry < count; ++entry) {
        const size_t entryAt = 5 + body.offset();
        uint32_t kind = 0;
        if (!body.readU32(kind) || !body.readText(text)) return damaged(entryAt);
        if (kind == 1) {
            labels[text] = (int)blocks.size();
            continue;
        }
        if (kind != 0) continue;
        uint32_t line = 0;
        uint32_t parameterCount = 0;
        if (!body.readU32(line) || !body.readU32(parameterCount)) return damaged(entryAt);
        if (parameterCount > body.remaining() / kMinParameterBytes) return damaged(entryAt);
        CScriptBlock block(text);
        block.line = (int32_t)line;
        for (uint32_t i = 0; i < parameterCount; ++i) {
            if (!body.readText(key) || !body.readText(value)) return damaged(5 + body.offset());
            // One tag naming a key twice: the first value wins.
            block.parameters.emplace(key, value);
        }
        blocks.push_back(std::move(block));
    }
    return false;
}

} // namespace tolvane
