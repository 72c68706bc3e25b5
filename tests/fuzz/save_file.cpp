// Loads arbitrary bytes as a save file of any kind into a stand-in engine: the container, the inflate and
// the global, system and slot payloads must refuse or read them without crashing, and a refused file must
// leave the engine as it was.
#include "core/serializer.h"
#include "save/save_data.h"

#include "tests/support/fake_save_host.h"

#include <cstddef>
#include <cstdint>

namespace {

// A module's field of the state record, so that the reader walks those fields too.
class CTextField : public tolvane::ISavedField {
public:
    void save(tolvane::CSerializer& s, uint32_t tag) override { s.writeString(value, tag); }
    void load(tolvane::CSerializer& s, uint32_t tag) override { s.readString(value, tag); }

private:
    std::string value;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::CFakeSaveHost host;
    host.state = "before";
    host.variables.setString("g.before", "1");
    host.makeField = [](uint32_t) { return std::make_shared<CTextField>(); };
    tolvane::CSaveData saveData(host);
    const bool failed = saveData.loadBytes("fuzz.dat", data, size);
    if (failed &&
        (host.state != "before" || host.variables.size() != 1 || saveData.getLastFileVersion() != 0))
        __builtin_trap();
    return 0;
}
