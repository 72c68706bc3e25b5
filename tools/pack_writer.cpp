// pack_writer: makes ".pfs" packs for tests and for authors.
//
//   pack_writer [-v VERSION] [--index-key HEX40] [--append-to PROGRAM [--base-at-28]] -o OUT
//               [--dir FOLDER] [NAME=FILE ...]
//
// --dir adds every file below FOLDER under its relative name with '\' separators; NAME=FILE adds one
// file under NAME. --append-to writes PROGRAM first and the pack after it, then the pack's base as the
// last four bytes (or, with --base-at-28, into the "MZ" header at offset 28), so that the program opens
// as its own root pack.

#include "tools/pack_builder.h"

#include "core/pack_context.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tolvane;

namespace {

// Reads the file whole in binary mode; it fails only when the file cannot be opened.
bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return true;
}

// Names are gathered and the directory closed before any recursion, so only one directory handle
// is open at a time. The order of entries follows readdir, which gives no sorting.
bool addFolder(const std::string& folder, const std::string& prefix,
               std::vector<packbuilder::Entry>& entries) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        struct stat st;
        // A name whose stat fails is skipped rather than ending the run.
        if (stat(path.c_str(), &st) != 0) continue;
        // Top-level files get bare names. For example, FOLDER/a/b.txt is stored as "a\b.txt"
        // (prefix "a", name "b.txt").
        std::string stored = prefix.empty() ? name : prefix + "\\" + name;
        // Anything that is neither a folder nor a regular file is left out.
        if (S_ISDIR(st.st_mode)) {
            if (!addFolder(path, stored, entries)) return false;
        } else if (S_ISREG(st.st_mode)) {
            packbuilder::Entry entry{stored, std::string()};
            if (!readWhole(path, entry.data)) return false;
            entries.push_back(entry);
        }
    }
    return true;
}

// Every malformed command line ends here with exit status 2.
int usage() {
    std::cerr
        << "usage: pack_writer [-v VERSION] [--index-key HEX40] [--append-to PROGRAM [--base-at-28]] -o OUT "
           "[--dir FOLDER] [NAME=FILE ...]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    packbuilder::Options options;
    std::string output, host;
    bool append = false, baseAt28 = false, haveKey = false;
    std::vector<packbuilder::Entry> entries;
    // Arguments are taken in order, so the pack's entries follow the order of the --dir and
    // NAME=FILE arguments. An option that needs a value but comes last falls through to usage.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if ((arg == "-v" || arg == "--version") && hasValue) {
            std::string value = argv[++i];
            // Only a single digit is accepted; for example, "10" is refused.
            if (value.size() != 1 || value[0] < '0' || value[0] > '9') return usage();
            options.version = value[0] - '0';
        } else if (arg == "--index-key" && hasValue) {
            if (!parsePackIndexTable(argv[++i], options.indexTable)) {
                std::cerr << "pack_writer: the index key must be 40 hex digits\n";
                return 2;
            }
            // Recorded so that the index-XOR versions can be refused below when no key was given.
            haveKey = true;
        } else if (arg == "--append-to" && hasValue) {
            append = true;
            // The whole program is held in memory and written ahead of the pack.
            if (!readWhole(argv[++i], host)) {
                std::cerr << "pack_writer: cannot read " << argv[i] << "\n";
                return 1;
            }
        } else if (arg == "--base-at-28") {
            // Takes effect only with --append-to, and then only when the output is at least 32
            // bytes; otherwise appendPack adds the base at the end as usual.
            baseAt28 = true;
        } else if (arg == "-o" && hasValue) {
            output = argv[++i];
        } else if (arg == "--dir" && hasValue) {
            if (!addFolder(argv[++i], "", entries)) {
                std::cerr << "pack_writer: cannot read the folder " << argv[i] << "\n";
                return 1;
            }
        } else if (arg.find('=') != std::string::npos && arg[0] != '-') {
            size_t equals = arg.find('=');
            packbuilder::Entry entry{arg.substr(0, equals), std::string()};
            if (!readWhole(arg.substr(equals + 1), entry.data)) {
                std::cerr << "pack_writer: cannot read " << arg.substr(equals + 1) << "\n";
                return 1;
            }
            entries.push_back(entry);
        } else {
            return usage();
        }
    }
    // -o is the only required option. With no entries, the pack still holds its header and index.
    if (output.empty()) return usage();
    // Versions 3, 5, 7 and 9 XOR their index with the table and so need a given key.
    if (packbuilder::xorsIndex(options.version) && !haveKey) {
        std::cerr << "pack_writer: version " << options.version << " needs --index-key\n";
        return 2;
    }
    // When appending, appendPack sets the base to the host's size; otherwise the pack keeps base
    // 0.
    std::string bytes = append ? packbuilder::appendPack(host, entries, options, baseAt28)
                               : packbuilder::buildPack(entries, options);
    std::ofstream out(output, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    if (!out) {
        std::cerr << "pack_writer: cannot write " << output << "\n";
        return 1;
    }
    // Makes the program-plus-pack runnable; a chmod failure is not reported.
    if (append) chmod(output.c_str(), 0755);
    return 0;
}
