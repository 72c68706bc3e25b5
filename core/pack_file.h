// CPackFile: a CFile whose open finds a path as a loose file first and then inside the ".pfs" packs (the
// root pack with its numbered patches, then packs named after folders); reads, seeks and tells then work
// inside the chosen entry. Also the process-wide pack caches and their lock.
#pragma once

#include "core/file.h"
#include "core/serializer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CPackFile : public CFile {
public:
    // One pack entry: the pack that holds its bytes, where they start in that file and how many there are.
    class CFileInfo : public ISerializable {
    public:
        // Untagged: the name, the offset and the size in sequence.
        void save(CSerializer& serializer) override;
        void load(CSerializer& serializer) override;

        std::string packName;
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    // One loaded pack with its patches merged in. Never changed once it is in the cache, so readers that
    // hold a reference need no lock.
    class CPackFileInfo {
    public:
        std::string name;
        std::unordered_map<std::string, CFileInfo> entries; // exact, case-sensitive names with '\' folders
        bool enciphered = false;
        std::array<uint8_t, 20> dataKey{};
    };

    CPackFile() = default;

    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& path) override;
    size_t read(void* buffer, size_t count) override;
    // Origin 0 and 2 are taken from the entry's first byte and from one past its last; origin 1 moves only
    // when the target stays inside the entry (else nothing moves and the result is 0).
    int seek(int64_t offset, int origin) override;
    // The position inside the entry; -1 when closed or outside it.
    int64_t tell() override;
    int64_t getSize() override;
    int close() override;

    // Every entry name of the pack (patches merged). True on failure.
    virtual bool listFiles(const std::string& packName, std::vector<std::string>& names);
    // With raw mode on, reads of an enciphered entry return the stored bytes.
    virtual void setRawMode(bool on);
    // The cached pack, or the pack read from the file named packName (and, unless isPatch, its patches
    // ".000" to ".999" merged in), entered into the cache. None when the file is not a readable pack.
    virtual std::shared_ptr<CPackFileInfo> loadPackIndex(const std::string& packName, bool isPatch);
    virtual std::shared_ptr<CPackFileInfo> getPackInfo(const std::string& packName);

    const CFileInfo& getEntry() const { return m_entry; }
    bool getRawMode() const { return m_raw; }

protected:
    void copyPackStateTo(CPackFile& copy) const;

    CFileInfo m_entry;                     // the open entry; for a loose file "", 0 and the file's size
    std::shared_ptr<CPackFileInfo> m_pack; // the pack holding the entry; none for a loose file
    bool m_raw = false;
};

// Guards the root pack name, the pack caches, the missing-path set and the alias table: files are opened
// from the surface loader thread as well as the main thread. Recursive because loading an index re-enters
// itself for patches from inside an open.
extern std::recursive_mutex packMutex;

// The root pack's name: "root.pfs" until start-up chooses one; emptied when it cannot be loaded.
void setRootPackName(const std::string& name);
std::string getRootPackName();

// Forgets every loaded pack index and every path known to be missing; indexes are read again on demand.
void clearPackCaches();

// The 20-byte table that packs of versions 3, 5, 7 and 9 XOR their index with. It is a key, so it is never
// built in: it comes from this call (the command line) or, until one is made, from the environment
// variable TOLVANE_PACK_INDEX_KEY (40 hex digits). Without it such packs do not open.
void setPackIndexTable(const std::array<uint8_t, 20>& table);
// Forgets the table; the environment variable is consulted again on the next use.
void clearPackIndexTable();
// Parses 40 hex digits into table. False when the text is not exactly that.
bool parsePackIndexTable(const std::string& text, std::array<uint8_t, 20>& table);

} // namespace tolvane
