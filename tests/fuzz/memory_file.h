// Game files in memory for the fuzz targets: their names open their bytes, every other name fails to open.
#pragma once

#include "core/file.h"
#include "core/file_factory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace tolvane {
namespace fuzz {

// The game's files by name; a name not among them fails to open.
using TMemoryFiles = std::map<std::string, std::string>;

// Reads one file at a time from a shared map of names to bytes; current points into that map,
// which stays alive while this object or any clone holds it.
class CMemoryFile : public CFile {
public:
    explicit CMemoryFile(std::shared_ptr<const TMemoryFiles> files) : files(std::move(files)) {}
    // One file of the given name holding bytes.
    CMemoryFile(std::shared_ptr<const std::string> bytes, const std::string& name)
        : files(std::make_shared<const TMemoryFiles>(TMemoryFiles{{name, *bytes}})) {}
    // The clone shares the map, so a copied current pointer stays valid; without copyState the
    // clone starts with no file open, at position 0.
    std::shared_ptr<CFile> clone(bool copyState) const override {
        auto copy = std::make_shared<CMemoryFile>(files);
        if (copyState) copy->position = position, copy->current = current;
        return copy;
    }
    // Returns true when the name is not in the map, so true means failure; in both cases the
    // position restarts at 0.
    bool open(const std::string& path) override {
        const auto found = files->find(path);
        current = found == files->end() ? nullptr : &found->second;
        position = 0;
        return !current;
    }
    // Copies at most what remains: with 10 bytes and position 8, a request for 64 copies 2; at or
    // past the end it returns 0.
    size_t read(void* buffer, size_t count) override {
        if (!current || position >= int64_t(current->size())) return 0;
        count = std::min(count, size_t(int64_t(current->size()) - position));
        std::memcpy(buffer, current->data() + position, count);
        position += int64_t(count);
        return count;
    }
    // Origin 0 counts from the start, 1 from the position and any other value from the end; a
    // target below 0 is refused and the position kept, while a target past the end is allowed and
    // later reads return 0.
    int seek(int64_t offset, int origin) override {
        if (!current) return -1;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? position : int64_t(current->size());
        if (base + offset < 0) return -1;
        position = base + offset;
        return 0;
    }
    int64_t tell() override { return current ? position : -1; }
    int64_t getSize() override { return current ? int64_t(current->size()) : -1; }
    // The position is left as it was; the next open resets it.
    int close() override {
        current = nullptr;
        return 0;
    }

private:
    std::shared_ptr<const TMemoryFiles> files;
    const std::string* current = nullptr;
    int64_t position = 0;
};

class CMemoryFactory : public CFileFactory {
public:
    CMemoryFactory(std::shared_ptr<const std::string> bytes, const std::string& name)
        : files(std::make_shared<const TMemoryFiles>(TMemoryFiles{{name, *bytes}})) {}
    std::shared_ptr<CFile> create() override { return std::make_shared<CMemoryFile>(files); }

private:
    std::shared_ptr<const TMemoryFiles> files;
};

} // namespace fuzz
} // namespace tolvane
