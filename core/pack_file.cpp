#include "core/pack_file.h"

#include "core/byte_order.h"
#include "core/char_code.h"
#include "core/field_visitors.h"
#include "core/game_path.h"
#include "core/memory.h"
#include "core/pack_context.h"
#include "core/serializer.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

// A version-0 record: a 260-byte name, then the offset and the size.
constexpr size_t kVersion0RecordSize = 268;
constexpr size_t kVersion0NameSize = 260;
// Patches are numbered with three digits.
constexpr int kPatchCount = 1000;
// An index of a million entries takes well under 100 MiB; a larger size is damage, not a game.
constexpr uint32_t kMaxPackIndexBytes = 256u << 20;
// Bounds the entry count of a damaged version-0 header before any memory is reserved for it.
constexpr uint32_t kMaxPackEntries = 4u << 20;

bool readAt(CFile& file, uint64_t offset, void* buffer, size_t count) {
    if (file.seek((int64_t)offset, 0) != 0) return false;
    return file.read(buffer, count) == count;
}

bool readU32At(CFile& file, uint64_t offset, uint32_t& value) {
    uint8_t bytes[4];
    if (!readAt(file, offset, bytes, 4)) return false;
    value = loadU32(bytes);
    return true;
}

// Keeps an entry inside its pack file: a damaged offset or size never lets a read leave the file.
CPackFile::CFileInfo clampedEntry(const std::string& packName, uint64_t offset, uint64_t size,
                                  uint64_t fileSize) {
    CPackFile::CFileInfo info;
    info.packName = packName;
    uint64_t limit = std::min<uint64_t>(fileSize, UINT32_MAX);
    if (offset > limit) offset = limit;
    if (size > limit - offset) size = limit - offset;
    info.offset = (uint32_t)offset;
    info.size = (uint32_t)size;
    return info;
}

// The isPatch argument of loadPackIndex: a pack proper has its numbered patches merged in, a patch not.
constexpr bool kPackWithPatches = false;
constexpr bool kPatchAlone = true;

// Every entry of an index takes at least a name length and two numbers, so a larger count is damage.
constexpr uint32_t kIndexEntryMinBytes = 12;

// Fills info's entries from a version 1-9 index block (already un-XORed): the binary archive in its old
// inline form (versions 1 to 5) or its directory form (6 to 9), every value at tag 0. The first of two
// equal names wins. A damaged block yields empty or clamped entries, never a read outside it.
void parseIndex(std::vector<uint8_t>&& block, int version, CPackFile::CPackFileInfo& info,
                uint64_t fileSize) {
    CSerializer serializer;
    serializer.beginRead(std::make_shared<CMemory>(std::move(block)),
                         version <= 5 ? CSerializer::kModeInline : CSerializer::kModeDirectory);
    uint32_t count = 0;
    serializer.readCount(count, 0, kIndexEntryMinBytes);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        CPackFile::CFileInfo entry;
        if (version == 1) {
            serializer.readString(name, 0);
            serializer.readInt(entry.offset, 0);
            serializer.readInt(entry.size, 0);
        } else {
            serializer.readSerializablePair(name, entry);
        }
        // The pack name stored in the entry is ignored: the entry belongs to the pack being read.
        info.entries.emplace(name, clampedEntry(info.name, entry.offset, entry.size, fileSize));
    }
}

// Reads the pack proper from an open file. False when the file is not a readable pack. Called with the
// context's mutex held: its reports are only queued.
bool readPack(CFile& file, const std::string& packName, CPackFile::CPackFileInfo& info,
              CPackContext& context) {
    auto reportPack = [&](const std::string& what) { context.reportPackLocked(packName, what); };
    int64_t signedSize = file.getSize();
    if (signedSize < 0) return false;
    uint64_t fileSize = (uint64_t)signedSize;
    uint8_t head[4] = {0, 0, 0, 0};
    if (fileSize < 3 || !readAt(file, 0, head, std::min<uint64_t>(fileSize, 4))) return false;

    // A pack appended to an executable: a Windows executable names the base at offset 28, or leaves 0
    // there and puts it in the last four bytes; a Linux executable always uses the last four bytes.
    uint64_t base = 0;
    bool windowsExecutable = head[0] == 'M' && head[1] == 'Z';
    bool linuxExecutable =
        fileSize >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
    if (windowsExecutable || linuxExecutable) {
        uint32_t value = 0;
        if (windowsExecutable && !readU32At(file, 28, value)) return false;
        if (value == 0 && (fileSize < 4 || !readU32At(file, fileSize - 4, value))) return false;
        base = value;
    }
    if (base > fileSize || fileSize - base < 7) return false;
    uint8_t magic[3];
    if (!readAt(file, base, magic, 3) || magic[0] != 'p' || magic[1] != 'f' || magic[2] < '0' ||
        magic[2] > '9')
        return false;
    int version = magic[2] - '0';

    uint32_t value = 0;
    if (!readU32At(file, base + 3, value)) return false;
    uint64_t position = base + 7;

    if (version == 0) {
        uint32_t count = value;
        if (count > (fileSize - position) / kVersion0RecordSize || count > kMaxPackEntries) {
            reportPack("the index runs past the end of the file");
            return false;
        }
        // Read in slices, so that a large index never needs one large buffer.
        constexpr uint32_t kSlice = 1024;
        std::vector<uint8_t> records((size_t)std::min(count, kSlice) * kVersion0RecordSize);
        for (uint32_t first = 0; first < count; first += kSlice) {
            uint32_t inSlice = std::min(kSlice, count - first);
            if (!readAt(file, position + (uint64_t)first * kVersion0RecordSize, records.data(),
                        (size_t)inSlice * kVersion0RecordSize))
                return false;
            for (uint32_t i = 0; i < inSlice; ++i) {
                const uint8_t* record = records.data() + (size_t)i * kVersion0RecordSize;
                const char* name = (const char*)record;
                size_t length = strnlen(name, kVersion0NameSize);
                // A later record of the same name replaces the earlier one in this version.
                info.entries[std::string(name, length)] =
                    clampedEntry(packName, base + loadU32(record + kVersion0NameSize),
                                 loadU32(record + kVersion0NameSize + 4), fileSize);
            }
        }
        return true;
    }

    uint32_t indexSize = value;
    if (indexSize > fileSize - position || indexSize > kMaxPackIndexBytes) {
        reportPack("the index runs past the end of the file");
        return false;
    }
    std::vector<uint8_t> block(indexSize);
    if (indexSize && !readAt(file, position, block.data(), indexSize)) return false;
    if (version == 3 || version == 5 || version == 7 || version == 9) {
        std::array<uint8_t, 20> table;
        if (!context.currentIndexTableLocked(table)) {
            reportPack("version " + std::to_string(version) +
                       " needs the index key (set TOLVANE_PACK_INDEX_KEY); skipped");
            return false;
        }
        for (size_t i = 0; i < block.size(); ++i) block[i] ^= table[i % 20];
    }
    if (version == 4 || version == 5 || version == 8 || version == 9) {
        info.dataKey = sha1Digest(block.data(), block.size());
        info.enciphered = true;
    }
    parseIndex(std::move(block), version, info, fileSize);
    return true;
}

std::string joinParts(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; ++i) {
        if (i > from) joined += '\\';
        joined += parts[i];
    }
    return joined;
}

const CPackFile::CFileInfo* findEntry(const std::shared_ptr<CPackFile::CPackFileInfo>& pack,
                                      const std::string& name) {
    if (!pack) return nullptr;
    auto it = pack->entries.find(name);
    return it == pack->entries.end() ? nullptr : &it->second;
}

} // namespace

// Tag 0 throughout: the fields stand in sequence in every form.
template <class Visitor> void CPackFile::CFileInfo::visitFields(Visitor& v) {
    v.field(0, packName);
    v.field(0, offset);
    v.field(0, size);
}

void CPackFile::CFileInfo::save(CSerializer& serializer) {
    CFieldWriter writer(serializer);
    visitFields(writer);
}

void CPackFile::CFileInfo::load(CSerializer& serializer) {
    CFieldReader reader(serializer);
    visitFields(reader);
}

CPackFile::CPackFile(std::shared_ptr<CPackContext> context) : context(std::move(context)) {}

std::shared_ptr<CFile> CPackFile::clone(bool copyState) const {
    auto copy = std::make_shared<CPackFile>(context);
    copy->setBaseFolder(getBaseFolder());
    if (copyState) copyPackStateTo(*copy);
    return copy;
}

void CPackFile::copyPackStateTo(CPackFile& copy) const {
    copyStateTo(copy);
    copy.entry = entry;
    copy.pack = pack;
    copy.raw = raw;
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::getPackInfo(const std::string& packName) {
    return loadPackIndex(packName, kPackWithPatches);
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::loadPackIndex(const std::string& packName,
                                                                   bool isPatch) {
    std::shared_ptr<CPackFileInfo> info;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        info = loadPackIndexLocked(packName, isPatch);
    }
    context->flushReports();
    return info;
}

std::shared_ptr<CPackFile::CPackFileInfo> CPackFile::loadPackIndexLocked(const std::string& packName,
                                                                         bool isPatch) {
    if (auto cached = context->cachedLocked(packName)) return cached;
    if (packName.empty()) return nullptr;

    // A stream of its own, so that looking into a pack never disturbs what this object has open.
    CFile file;
    file.setCharCodeKind(charCodeKind);
    if (file.open(packName)) return nullptr;
    auto info = std::make_shared<CPackFileInfo>();
    info->name = packName;
    if (!readPack(file, packName, *info, *context)) return nullptr;
    file.close();

    if (!isPatch) {
        char suffix[8];
        for (int n = 0; n < kPatchCount; ++n) {
            std::snprintf(suffix, sizeof(suffix), ".%03d", n);
            auto patch = loadPackIndexLocked(packName + suffix, kPatchAlone);
            if (!patch) continue;
            // A later patch wins over an earlier one and over the pack itself.
            for (const auto& patched : patch->entries) info->entries[patched.first] = patched.second;
        }
    }
    context->packs[packName] = info;
    return info;
}

bool CPackFile::listFiles(const std::string& packName, std::vector<std::string>& names) {
    auto listed = getPackInfo(packName);
    if (!listed) return true;
    names.clear();
    names.reserve(listed->entries.size());
    for (const auto& listedEntry : listed->entries) names.push_back(listedEntry.first);
    return false;
}

void CPackFile::setRawMode(bool on) {
    raw = on;
}

bool CPackFile::open(const std::string& path) {
    std::string converted = path;
    std::replace(converted.begin(), converted.end(), '/', '\\');
    bool separated = findPathSeparator(converted, 0, charCodeKind) != std::string::npos;

    close();
    if (converted.empty()) return true;
    if (!openStream(converted, baseFolder)) {
        int64_t size = CFile::getSize();
        entry = CFileInfo();
        entry.size = (uint32_t)std::min<int64_t>(std::max<int64_t>(size, 0), UINT32_MAX);
        pack.reset();
        this->path = path;
        name = converted;
        return false;
    }

    bool failed;
    {
        std::lock_guard<std::mutex> lock(context->mutex);
        failed = openInPacksLocked(path, converted, separated);
    }
    context->flushReports();
    return failed;
}

std::string CPackFile::getSourceFile() const {
    return pack ? std::string() : CFile::getSourceFile();
}

bool CPackFile::openInPacksLocked(const std::string& path, const std::string& converted, bool separated) {
    const CFileInfo* found = nullptr;
    std::string& rootName = context->rootPackName;
    if (!rootName.empty()) {
        auto root = loadPackIndexLocked(rootName, kPackWithPatches);
        if (root)
            found = findEntry(root, converted);
        else
            rootName.clear(); // an empty name never loads, so later lookups skip the root
    }
    // Folder packs sit next to the folder they stand for: in the base folder when one is set, so a miss is
    // remembered per base folder too.
    bool absolute = converted[0] == '\\';
    std::string prefix = (baseFolder.empty() || absolute) ? std::string() : baseFolder + "\\";
    if (!found && separated && !context->missingPaths.count(prefix + converted)) {
        std::vector<std::string> parts = splitGamePath(converted, charCodeKind);
        for (int loading = 0; loading < 2 && !found; ++loading) {
            for (size_t k = 1; k <= parts.size() && !found; ++k) {
                std::string packPath = prefix + joinParts(parts, 0, k);
                std::string rest = joinParts(parts, k, parts.size());
                for (const std::string& candidate : {packPath, packPath + ".pfs"}) {
                    auto folderPack = loading ? loadPackIndexLocked(candidate, kPackWithPatches)
                                              : context->cachedLocked(candidate);
                    if ((found = findEntry(folderPack, rest))) break;
                }
            }
        }
        if (!found) context->missingPaths.insert(prefix + converted);
    }
    if (!found) return true;

    CFileInfo foundEntry = *found;
    auto holder = context->cachedLocked(foundEntry.packName);
    if (!holder || openStream(foundEntry.packName, std::string()) || CFile::seek(foundEntry.offset, 0) != 0) {
        CFile::close();
        return true;
    }
    entry = foundEntry;
    pack = holder;
    this->path = path;
    name = holder->name;
    return false;
}

size_t CPackFile::read(void* buffer, size_t count) {
    if (!stream || !buffer) return 0;
    int64_t position = CFile::tell();
    if (position < (int64_t)entry.offset) return 0;
    uint64_t relative = (uint64_t)position - entry.offset;
    if (relative > entry.size) return 0;
    count = (size_t)std::min<uint64_t>(count, entry.size - relative);
    size_t done = CFile::read(buffer, count);
    if (pack && pack->enciphered && !raw) {
        uint8_t* bytes = (uint8_t*)buffer;
        for (size_t i = 0; i < done; ++i) bytes[i] ^= pack->dataKey[(relative + i) % 20];
    }
    return done;
}

int CPackFile::seek(int64_t offset, int origin) {
    if (!stream) return origin == 1 ? 0 : -1;
    // Entry offsets and sizes are 32-bit; a wider request cannot land anywhere meaningful.
    if (offset > INT32_MAX * 4LL || offset < -INT32_MAX * 4LL) return origin == 1 ? 0 : -1;
    int64_t start = entry.offset;
    int64_t end = start + (int64_t)entry.size;
    switch (origin) {
    case 0:
        return CFile::seek(start + offset, 0);
    case 2:
        return CFile::seek(end + offset, 0);
    case 1: {
        int64_t target = CFile::tell() + offset;
        if (target < start || target > end) return 0;
        return CFile::seek(target, 0);
    }
    default:
        return -1;
    }
}

int64_t CPackFile::tell() {
    if (!stream) return -1;
    int64_t position = CFile::tell();
    int64_t relative = position - (int64_t)entry.offset;
    if (position < 0 || relative < 0 || relative > (int64_t)entry.size) return -1;
    return relative;
}

int64_t CPackFile::getSize() {
    return entry.size;
}

int CPackFile::close() {
    int result = CFile::close();
    entry = CFileInfo();
    pack.reset();
    return result;
}

} // namespace tolvane
