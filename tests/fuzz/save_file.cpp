// Loads arbitrary bytes as a save file of any kind into a stand-in engine: the container, the inflate and
// the global, system and slot payloads must refuse or read them without crashing, and a refused file must
// leave the engine as it was.
#include "save/save_data.h"

#include "tests/support/fake_save_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::CFakeSaveHost host;
    host.state = "before";
    host.variables.setString("g.before", "1");
    tolvane::CSaveData saveData(host);
    const bool failed = saveData.loadBytes("fuzz.dat", data, size);
    if (failed &&
        (host.state != "before" || host.variables.size() != 1 || saveData.getLastFileVersion() != 0))
        __builtin_trap();
    return 0;
}
