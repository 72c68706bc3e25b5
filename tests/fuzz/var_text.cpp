// Outside text (a server's reply, a file, a player's typing) through the var tag's conversions: character
// references, URL decoding, base64 and HMAC encoding, the character-set conversions and explode with a
// delimiter and an escape of the data's choosing. The first byte picks the script's character code; the
// rest is split at NUL bytes into the source, the delimiter and the escape. Whatever the text, the tag must
// answer without a crash and explode must give back as many parts as it counts.
#include "core/char_code.h"
#include "script/tolvane_variables.h"
#include "script/var_tag.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace tolvane;

class CFuzzHost : public IVarTagHost {
public:
    explicit CFuzzHost(int kind) : kind(kind) {}
    CTolvaneVariables& getVariables() override { return variables; }
    int32_t drawRandom() override { return 7; }
    void logBlockError(const CScriptBlock&, const char*) override {}
    int getScriptCharCode() override { return kind; }

    CTolvaneVariables variables;
    int kind;
};

CScriptBlock varTag(const char* mode, const std::string& source) {
    CScriptBlock block("var");
    block.parameters["name"] = "out";
    block.parameters["system"] = mode;
    block.parameters["source"] = source;
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 16) return 0;
    const int kind = data[0] & 1 ? kCharCodeUtf8 : kCharCodeShiftJis;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string parts[3];
    size_t start = 0;
    for (int i = 0; i < 3 && start <= rest.size(); ++i) {
        const size_t end = i < 2 ? rest.find('\0', start) : std::string::npos;
        parts[i] = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    const std::string& source = parts[0];

    CFuzzHost host(kind);
    CVarTag tag(host);
    for (const char* mode : {"character_reference_to_utf8", "url_decode", "url_encode", "base64_encode",
                             "to_utf8", "to_sjis", "length", "var_exist"})
        tag.run(varTag(mode, source));
    CScriptBlock convert = varTag("convert_encoding", source);
    for (const char* to : {"UTF-8", "SJIS", "EUC-JP", "JIS"}) {
        convert.parameters["to"] = to;
        convert.parameters["from"] = parts[1];
        tag.run(convert);
        convert.parameters.erase("from");
        tag.run(convert);
    }
    CScriptBlock hmac = varTag("hmac_sha1_base64", "");
    hmac.parameters["key"] = parts[1];
    hmac.parameters["message"] = source;
    tag.run(hmac);

    CScriptBlock explode = varTag("explode", source);
    if (!parts[1].empty()) explode.parameters["delimiter"] = parts[1];
    if (!parts[2].empty()) explode.parameters["escape"] = parts[2];
    tag.run(explode);
    const int32_t count = host.variables.getInt("out.size");
    if (count < 1 || size_t(count) > source.size() + 1) __builtin_trap();
    // And back: implode joins what explode split, which may be very many parts.
    CScriptBlock implode("var");
    implode.parameters = {{"name", "joined"}, {"system", "implode"}, {"source", "out"}};
    tag.run(implode);
    return 0;
}
