// CPackFile: a CFile whose open finds a path as a loose file first and then inside the ".pfs" packs (the
// root pack with its numbered patches, then packs named after folders); reads, seeks and tells then work
// inside the chosen entry. The caches it consults belong to the CPackContext it was made with.
#pragma once

#include "core/file.h"
#include "core/serializer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CPackContext;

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

    private:
        // The entry's one list of saved fields, walked by save and load.
        template <class Visitor> void visitFields(Visitor& visitor);
    };

    // One loaded pack with its patches merged in. Never changed once it is in a context's cache, so readers
    // that hold a reference need no lock.
    class CPackFileInfo {
    public:
        std::string name;
        std::unordered_map<std::string, CFileInfo> entries; // exact, case-sensitive names with '\' folders
        bool enciphered = false;
        std::array<uint8_t, 20> dataKey{};
    };

    // Every lookup goes through context's root pack and caches; it must not be empty.
    explicit CPackFile(std::shared_ptr<CPackContext> context);

    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& path) override;
    std::string getSourceFile() const override;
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

    const CFileInfo& getEntry() const { return entry; }
    bool getRawMode() const { return raw; }
    const std::shared_ptr<CPackContext>& getContext() const { return context; }

protected:
    void copyPackStateTo(CPackFile& copy) const;

    std::shared_ptr<CPackContext> context;
    CFileInfo entry;                     // the open entry; for a loose file "", 0 and the file's size
    std::shared_ptr<CPackFileInfo> pack; // the pack holding the entry; none for a loose file
    bool raw = false;

private:
    // The bodies of loadPackIndex and open, with the context's mutex held by the caller.
    std::shared_ptr<CPackFileInfo> loadPackIndexLocked(const std::string& packName, bool isPatch);
    bool openInPacksLocked(const std::string& path, const std::string& converted, bool separated);
};

} // namespace tolvane
