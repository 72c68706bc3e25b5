// Builds ".pfs" packs in memory: the pack writer tool and the tests make their fixtures with it. Every
// version is supported; versions 3, 5, 7 and 9 need the caller's 20-byte index table.
#pragma once

#include <array>
#include <boost/uuid/detail/sha1.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace packbuilder {

struct Entry {
    std::string name; // bytes as stored, folders separated by '\'
    std::string data;
};

struct Options {
    int version = 2;
    std::array<uint8_t, 20> indexTable{};     // used by versions 3, 5, 7 and 9
    uint64_t base = 0;                        // where the pack will start in the final file (appended packs)
    std::string storedPackName = "stale.pfs"; // written into each entry; readers ignore it
};

inline void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += (char)((value >> (8 * i)) & 0xFF);
}

inline void putString(std::string& out, const std::string& text) {
    putU32(out, (uint32_t)text.size());
    out += text;
}

inline bool xorsIndex(int version) {
    return version == 3 || version == 5 || version == 7 || version == 9;
}
inline bool enciphers(int version) {
    return version == 4 || version == 5 || version == 8 || version == 9;
}

inline std::array<uint8_t, 20> sha1(const std::string& bytes) {
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(bytes.data(), bytes.size());
    unsigned int digest[5];
    sha.get_digest(digest);
    std::array<uint8_t, 20> out{};
    for (int word = 0; word < 5; ++word)
        for (int byte = 0; byte < 4; ++byte)
            out[word * 4 + byte] = (uint8_t)(digest[word] >> (24 - 8 * byte));
    return out;
}

// The index block (before any table XOR) with the given absolute entry offsets. Versions 1 to 5 use the
// archive's old form with inline scope tables, versions 6 to 9 the form with a scope directory at the end.
inline std::string buildIndex(const std::vector<Entry>& entries, const std::vector<uint32_t>& offsets,
                              const Options& options) {
    std::string out;
    bool oldForm = options.version <= 5;
    if (oldForm) putU32(out, 0); // the root's (empty) field table
    putU32(out, (uint32_t)entries.size());
    std::vector<uint32_t> scopeStarts;
    for (size_t i = 0; i < entries.size(); ++i) {
        putString(out, entries[i].name);
        uint32_t size = (uint32_t)entries[i].data.size();
        if (options.version == 1) {
            putU32(out, offsets[i]);
            putU32(out, size);
            continue;
        }
        std::string object;
        putString(object, options.storedPackName);
        putU32(object, offsets[i]);
        putU32(object, size);
        if (oldForm) {
            putU32(out, (uint32_t)(4 + object.size())); // end, counted from after itself
            putU32(out, 0);                             // the scope's (empty) field table
        } else {
            scopeStarts.push_back((uint32_t)out.size());
        }
        out += object;
    }
    if (!oldForm) {
        uint32_t directory = (uint32_t)out.size();
        putU32(out, (uint32_t)scopeStarts.size() + 1);
        for (uint32_t start : scopeStarts) {
            putU32(out, start);
            putU32(out, 0);
        }
        putU32(out, 0); // the root, closed last
        putU32(out, 0);
        putU32(out, directory);
    }
    return out;
}

// The pack's bytes, to be written at options.base of the final file.
inline std::string buildPack(const std::vector<Entry>& entries, const Options& options) {
    std::string out = "pf";
    out += (char)('0' + options.version);
    std::vector<uint32_t> offsets(entries.size());
    if (options.version == 0) {
        putU32(out, (uint32_t)entries.size());
        uint32_t at = (uint32_t)(7 + entries.size() * 268); // relative to the base in this version
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string name = entries[i].name.substr(0, 260);
            name.resize(260, '\0');
            out += name;
            putU32(out, at);
            putU32(out, (uint32_t)entries[i].data.size());
            at += (uint32_t)entries[i].data.size();
        }
        for (const Entry& entry : entries) out += entry.data;
        return out;
    }
    // Offsets are absolute and fixed-width, so the index size does not depend on them.
    std::string index = buildIndex(entries, offsets, options);
    uint64_t at = options.base + 7 + index.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        offsets[i] = (uint32_t)at;
        at += entries[i].data.size();
    }
    index = buildIndex(entries, offsets, options);
    std::array<uint8_t, 20> key = sha1(index);
    std::string stored = index;
    if (xorsIndex(options.version))
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = (char)(stored[i] ^ options.indexTable[i % 20]);
    putU32(out, (uint32_t)stored.size());
    out += stored;
    for (const Entry& entry : entries) {
        std::string data = entry.data;
        if (enciphers(options.version))
            for (size_t j = 0; j < data.size(); ++j) data[j] = (char)(data[j] ^ key[j % 20]);
        out += data;
    }
    return out;
}

// host followed by the pack and the pack's base as the last four bytes. With baseAtOffset28 (a Windows
// executable, "MZ") the base goes into the header at offset 28 instead and nothing is added at the end.
inline std::string appendPack(const std::string& host, const std::vector<Entry>& entries, Options options,
                              bool baseAtOffset28 = false) {
    options.base = host.size();
    std::string out = host + buildPack(entries, options);
    if (baseAtOffset28 && out.size() >= 32) {
        for (int i = 0; i < 4; ++i) out[28 + i] = (char)((options.base >> (8 * i)) & 0xFF);
    } else {
        putU32(out, (uint32_t)options.base);
    }
    return out;
}

} // namespace packbuilder
} // namespace tolvane
