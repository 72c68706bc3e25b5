// Restores arbitrary bytes as an in-memory snapshot of the engine state (the Lua host's loadFromMemory):
// the untagged reader must stay inside the block, and bytes it refuses must leave the engine as it was.
#include "save/save_data.h"

#include "core/memory.h"
#include "tests/support/fake_save_host.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    tolvane::CFakeSaveHost host;
    host.state = "before";
    host.variables.setString("f.before", "1");
    tolvane::CSaveData saveData(host);
    // A block of exactly the input's size, so that a read past its end is a read outside the bytes.
    auto snapshot = std::make_shared<tolvane::CMemory>(data, static_cast<uint32_t>(size));
    const bool failed = saveData.loadFromMemory(snapshot);
    if (failed && (host.state != "before" || host.variables.size() != 1 || !host.events.empty()))
        __builtin_trap();
    return 0;
}
