// A game folder that ships symbolic links, for the tests of what may be opened through the game's names:
// "link.html" leads to a file outside the game folder, "out" to a folder outside it, and "help.html" to the
// game's own "manual.html". The folder outside is removed with the object.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

struct SLinksOutOfGame {
    std::string folder;  // the game folder's real path (links followed)
    std::string outside; // beside it: holds "secret.html"
    bool linked = false; // every link was made

    explicit SLinksOutOfGame(const std::string& gameFolder) {
        char* real = realpath(gameFolder.c_str(), nullptr);
        folder = real ? real : gameFolder;
        std::free(real);
        outside = folder + "-outside";
        mkdir(outside.c_str(), 0755);
        std::ofstream(outside + "/secret.html") << "not the game's";
        std::ofstream(folder + "/manual.html") << "<p>manual</p>";
        linked = symlink((outside + "/secret.html").c_str(), (folder + "/link.html").c_str()) == 0 &&
                 symlink(outside.c_str(), (folder + "/out").c_str()) == 0 &&
                 symlink("manual.html", (folder + "/help.html").c_str()) == 0;
    }
    ~SLinksOutOfGame() { std::system(("rm -rf '" + outside + "'").c_str()); }
    SLinksOutOfGame(const SLinksOutOfGame&) = delete;
    SLinksOutOfGame& operator=(const SLinksOutOfGame&) = delete;
};

} // namespace tolvane
