// Throw-away game folders for the file and pack tests: loose files and packs are written into a fresh
// temporary folder, which is the folder relative paths are looked up in, and each test has a pack context of
// its own.
#pragma once

#include "core/core_log.h"
#include "core/pack_context.h"
#include "core/pack_file.h"
#include "core/tolvane_pack_file.h"
#include "core/tolvane_pack_file_factory.h"
#include "tools/pack_builder.h"

#include <algorithm>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tolvane {
namespace testing_support {

class GameFolder {
public:
    GameFolder() {
        char pattern[] = "/tmp/tolvane_files_XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "";
    }
    ~GameFolder() {
        if (!folder.empty())
            nftw(
                folder.c_str(),
                [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
                FTW_DEPTH | FTW_PHYS);
    }
    const std::string& path() const { return folder; }
    std::string at(const std::string& relative) const { return folder + "/" + relative; }

    // relative is a native (UTF-8, '/') path; missing folders are made.
    void write(const std::string& relative, const std::string& data) const {
        std::string full = at(relative);
        for (size_t slash = full.find('/', folder.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0777);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(data.data(), (std::streamsize)data.size());
    }
    void writePack(const std::string& relative, const std::vector<packbuilder::Entry>& entries,
                   int version = 2) const {
        packbuilder::Options options;
        options.version = version;
        options.indexTable = testIndexTable();
        write(relative, packbuilder::buildPack(entries, options));
    }
    std::string readRaw(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::array<uint8_t, 20> testIndexTable() {
        std::array<uint8_t, 20> table{};
        for (int i = 0; i < 20; ++i) table[i] = (uint8_t)(0x5A + 37 * i);
        return table;
    }

private:
    std::string folder;
};

// Collects the lines written to one core log for the duration of a test.
class LogCapture {
public:
    explicit LogCapture(CCoreLog& log) : log(log) {
        log.setHandler([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            captured.push_back(line);
        });
    }
    ~LogCapture() { log.setHandler(nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }

private:
    CCoreLog& log;
    std::mutex mutex;
    std::vector<std::string> captured;
};

inline std::string readAll(CFile& file) {
    std::string out;
    char buffer[37]; // an odd size, so that reads cross the key's 20-byte period at varying places
    size_t got;
    while ((got = file.read(buffer, sizeof(buffer))) > 0) out.append(buffer, got);
    return out;
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override { packs->setRootPackName(game.at("root.pfs")); }
    // A file object over packs that looks up relative paths in the game folder.
    std::shared_ptr<CTolvanePackFile> file() const {
        auto made = std::make_shared<CTolvanePackFile>(packs);
        made->setCharCodeKind(0);
        made->setBaseFolder(game.path());
        return made;
    }
    // The whole content at path, or "<missing>" when it does not open.
    std::string contentOf(const std::string& path) const {
        auto f = file();
        if (f->open(path)) return "<missing>";
        return readAll(*f);
    }

    GameFolder game;
    std::shared_ptr<CPackContext> packs = std::make_shared<CPackContext>();
};

} // namespace testing_support
} // namespace tolvane
