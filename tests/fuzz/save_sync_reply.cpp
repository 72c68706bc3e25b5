// The save-sync server's replies, as the sync reads them: the reply to "info" (OK or NG, a time, a message),
// then the reply to the download (a save file, checked whole by the real save-folder store before it would
// take the local file's place) or to the upload. No network: the replies come from the data. Byte 0 picks
// the game's character code (bit 0) and the local file's time (bits 1-2), byte 1 the download's status,
// bytes 2-3 the length of the info reply; the rest after it is the second reply.
#include "core/char_code.h"
#include "net/save_folder_sync_store.h"
#include "net/save_sync.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tolvane;

// A local save of a chosen time; downloads go to the real store over a scratch folder, which checks them.
class CFuzzStore : public ISaveSyncStore {
public:
    CFuzzStore(ISaveSyncStore& folder, std::time_t time) : folder(folder), time(time) {}
    bool isRefusedName(const std::string& file) override { return folder.isRefusedName(file); }
    std::time_t localTime(const std::string&) override { return time; }
    bool readLocal(const std::string&, std::vector<uint8_t>& bytes, std::string&) override {
        bytes.assign(16, 0x51);
        return true;
    }
    bool replaceWithDownload(const std::string& file, const char* bytes, size_t size, std::time_t serverTime,
                             std::string& message) override {
        return folder.replaceWithDownload(file, bytes, size, serverTime, message);
    }

private:
    ISaveSyncStore& folder;
    std::time_t time;
};

class CScriptedSync : public CSaveSync {
public:
    CScriptedSync(ISaveSyncStore& store, int kind, std::string info, std::string second, int secondStatus)
        : CSaveSync(store, kind, [](const std::string&) {}), replies{std::move(info), std::move(second)},
          secondStatus(secondStatus) {}

protected:
    EExchange exchange(const std::string&, const std::string&, const std::string*, int& status,
                       std::string& reply) override {
        if (next >= 2) return kExchangeFailed;
        status = next == 0 ? 200 : secondStatus;
        reply = replies[next++];
        return kExchangeDone;
    }

private:
    std::string replies[2];
    int secondStatus;
    int next = 0;
};

// The scratch folder, removed again when the run ends.
std::string scratchFolder;

void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchFolder, ignored);
}

ISaveSyncStore& scratchStore() {
    static std::unique_ptr<CSaveFolderSyncStore> store = [] {
        char pattern[] = "/tmp/tolvane_fuzz_sync_XXXXXX";
        if (const char* folder = mkdtemp(pattern)) {
            scratchFolder = folder;
            std::atexit(removeScratchFolder);
        }
        return std::make_unique<CSaveFolderSyncStore>(
            CSaveFolder(scratchFolder.empty() ? "/nonexistent" : scratchFolder, kCharCodeUtf8),
            kCharCodeUtf8);
    }();
    return *store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int kind = data[0] & 1 ? kCharCodeUtf8 : kCharCodeShiftJis;
    const std::time_t times[] = {0, 1000, 1700000000, std::time_t(INT64_MAX)};
    const std::time_t localTime = times[(data[0] >> 1) & 3];
    const int status = data[1] < 128 ? 200 : 200 + data[1];
    const size_t infoLength = std::min(size_t(data[2] | data[3] << 8), size - 4);
    const std::string info(reinterpret_cast<const char*>(data + 4), infoLength);
    const std::string second(reinterpret_cast<const char*>(data + 4 + infoLength), size - 4 - infoLength);
    CFuzzStore store(scratchStore(), localTime);
    CScriptedSync sync(store, kind, info, second, status);
    const std::string file = data[0] & 8 ? "saveg.dat" : "slot1.dat";
    sync.syncSaveFile(file, "http://sync.invalid/save.php", "game", "player", "secret");
    return 0;
}
