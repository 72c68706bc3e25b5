// A game file in memory for the fuzz targets: one name opens the data, every other name fails to open.
#pragma once

#include "core/file.h"
#include "core/file_factory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tolvane {
namespace fuzz {

class CMemoryFile : public CFile {
public:
    CMemoryFile(std::shared_ptr<const std::string> bytes, std::string name)
        : bytes(std::move(bytes)), name(std::move(name)) {}
    std::shared_ptr<CFile> clone(bool copyState) const override {
        auto copy = std::make_shared<CMemoryFile>(bytes, name);
        if (copyState) copy->position = position, copy->opened = opened;
        return copy;
    }
    bool open(const std::string& path) override {
        opened = path == name;
        position = 0;
        return !opened;
    }
    size_t read(void* buffer, size_t count) override {
        if (!opened || position >= int64_t(bytes->size())) return 0;
        count = std::min(count, size_t(int64_t(bytes->size()) - position));
        std::memcpy(buffer, bytes->data() + position, count);
        position += int64_t(count);
        return count;
    }
    int seek(int64_t offset, int origin) override {
        if (!opened) return -1;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? position : int64_t(bytes->size());
        if (base + offset < 0) return -1;
        position = base + offset;
        return 0;
    }
    int64_t tell() override { return opened ? position : -1; }
    int64_t getSize() override { return opened ? int64_t(bytes->size()) : -1; }
    int close() override {
        opened = false;
        return 0;
    }

private:
    std::shared_ptr<const std::string> bytes;
    std::string name;
    int64_t position = 0;
    bool opened = false;
};

class CMemoryFactory : public CFileFactory {
public:
    CMemoryFactory(std::shared_ptr<const std::string> bytes, std::string name)
        : bytes(std::move(bytes)), name(std::move(name)) {}
    std::shared_ptr<CFile> create() override { return std::make_shared<CMemoryFile>(bytes, name); }

private:
    std::shared_ptr<const std::string> bytes;
    std::string name;
};

} // namespace fuzz
} // namespace tolvane
