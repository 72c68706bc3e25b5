// Fuzzes the pack reader: the input is written as the root pack, its index is loaded (as a patch, so that
// the thousand patch names are not probed on every run), listed, and every entry is opened and read
// through, deciphered and raw.

#include "core/core_log.h"
#include "core/pack_context.h"
#include "core/pack_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

// A folder of our own: the reader probes a thousand patch names next to the pack on every load, and a
// busy shared folder would make each probe list it again.
const std::string& workFolder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/tolvane_fuzz_pack_XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

std::string writeTemp(const char* suffix, const uint8_t* data, size_t size) {
    std::string path = workFolder() + "/root" + suffix;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return path;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto packs = std::make_shared<CPackContext>();
    packs->getLog().setHandler([](const std::string&) {});
    std::array<uint8_t, 20> table;
    for (int i = 0; i < 20; ++i) table[i] = (uint8_t)(0x5A + 37 * i); // the table the seeds were made with
    packs->setIndexTable(table);
    std::string root = writeTemp(".pfs", data, size);
    packs->setRootPackName(root);

    CPackFile lister(packs);
    std::vector<std::string> names;
    if (lister.loadPackIndex(root, true) && !lister.listFiles(root, names)) {
        for (const std::string& name : names) {
            for (bool raw : {false, true}) {
                CPackFile file(packs);
                file.setRawMode(raw);
                if (file.open(name)) continue;
                char buffer[64];
                while (file.read(buffer, sizeof(buffer)) > 0) {
                }
                file.seek(-3, 2);
                file.tell();
                file.seek(1, 1);
                file.read(buffer, 5);
            }
        }
    }
    std::remove(root.c_str());
    return 0;
}
