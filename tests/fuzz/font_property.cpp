// Loads arbitrary bytes as a saved text property record. The first byte chooses the untagged form (bit 0)
// and the archive mode (bit 1); the rest is the archive.
#include "core/serializer.h"
#include "text/text_property.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    tolvane::CSerializer reader;
    reader.setUntagged(data[0] & 1);
    reader.beginRead(std::make_shared<tolvane::CMemory>(data + 1, (uint32_t)(size - 1)), (data[0] >> 1) & 1);
    tolvane::CFontProperty property;
    property.load(reader);
    // Whatever was loaded must write out as a tag text and save again.
    property.toTagText();
    tolvane::CSerializer writer;
    property.save(writer);
    writer.finish();
    return 0;
}
