#include "net/save_folder_sync_store.h"

#include "core/char_code.h"
#include "core/file_operations.h"
#include "save/save_data.h"
#include "save/save_file_container.h"

namespace tolvane {

namespace {

// The file layer reports a time as the mktime of the local broken-down time with the daylight flag off,
// so in summer it reads an hour later than the epoch seconds on disk. The inverse: the epoch seconds that
// read back as time.
std::time_t fileTimeForReportedTime(std::time_t time) {
    std::tm local = {};
    if (!localtime_r(&time, &local)) return time;
    local.tm_isdst = 0;
    const std::time_t reported = std::mktime(&local);
    return reported == static_cast<std::time_t>(-1) ? time : time - (reported - time);
}

} // namespace

CSaveFolderSyncStore::CSaveFolderSyncStore(std::shared_ptr<CPackContext> packs)
    : folder(CSaveFolder::fromSettings(std::move(packs))), charCodeKind(CharCodeKind) {}

CSaveFolderSyncStore::CSaveFolderSyncStore(CSaveFolder folder, int charCodeKind)
    : folder(std::move(folder)), charCodeKind(charCodeKind) {}

bool CSaveFolderSyncStore::isRefusedName(const std::string& file) {
    return CSaveFolder::isRefusedName(file);
}

std::time_t CSaveFolderSyncStore::localTime(const std::string& file) {
    const std::string base = folder.getFolder().empty() ? "." : folder.getFolder();
    return fileTimeSeconds(base + "/" + file, nullptr, charCodeKind);
}

bool CSaveFolderSyncStore::readLocal(const std::string& file, std::vector<uint8_t>& bytes,
                                     std::string& message) {
    return !folder.readFile(file, kMaxSaveFileSize, bytes, message);
}

bool CSaveFolderSyncStore::replaceWithDownload(const std::string& file, const char* bytes, size_t size,
                                               std::time_t time, std::string& message) {
    // The reader checks the magic, the version range, every size and inflates the payload whole.
    SSaveFilePayload payload;
    if (readSaveFileContainer(reinterpret_cast<const uint8_t*>(bytes), size, payload, message)) return true;
    if (CSaveData::isOtherKind(file, payload.header.kind, message)) return true;
    const std::vector<uint8_t> contents(bytes, bytes + size);
    const std::time_t fileTime = fileTimeForReportedTime(time);
    return folder.writeFile(file, contents, message, &fileTime);
}

} // namespace tolvane
