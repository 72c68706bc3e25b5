// Loads arbitrary bytes as the saved variables of a slot. The first byte chooses the untagged form (bit 0)
// and the archive mode (bit 1); the rest is the archive.
#include "core/serializer.h"
#include "script/tolvane_variables.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    tolvane::CSerializer reader;
    reader.setUntagged(data[0] & 1);
    reader.beginRead(std::make_shared<tolvane::CMemory>(data + 1, (uint32_t)(size - 1)), (data[0] >> 1) & 1);
    tolvane::CTolvaneVariables store;
    store.setString("g.kept", "1");
    store.pushLocalFrame();
    store.load(reader);
    if (!store.find("g.kept")) __builtin_trap();
    // Whatever was loaded must evaluate and save again.
    store.evaluate("x + 'y' == z(1)");
    tolvane::CSerializer writer;
    store.save(writer);
    writer.finish();
    return 0;
}
