// Loads arbitrary bytes as a saved backlog. The first byte chooses the untagged form (bit 0) and the
// archive mode (bit 1); the rest is the archive. Whatever loads must replay and lay out without a text
// layer to show it, and save again.
#include "text/backlog.h"
#include "core/serializer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    tolvane::CSerializer reader;
    reader.setUntagged(data[0] & 1);
    reader.beginRead(std::make_shared<tolvane::CMemory>(data + 1, (uint32_t)(size - 1)), (data[0] >> 1) & 1);
    tolvane::CBackLog backlog;
    backlog.load(reader);
    backlog.setPictureArea([] { return tolvane::TRect<float>(0.0f, 0.0f, 64.0f, 48.0f, true); });
    backlog.update(tolvane::CMatrix2D(), 1.0f);
    backlog.setTop(-1.0e9f);
    backlog.update(tolvane::CMatrix2D(), 1.0f);
    for (int32_t i = 0; i < backlog.getPageCount(); ++i) {
        backlog.getPageFontStack(size_t(i));
        backlog.getPageTags(size_t(i));
    }
    tolvane::CSerializer writer;
    backlog.save(writer);
    writer.finish();
    return 0;
}
