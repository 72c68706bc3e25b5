// A stand-in xdg-open first on PATH for as long as the object lives: it writes the arguments it was given,
// the count first and one a line, into a record file, and ends with kOpenedStatus, so that a caller that
// waits for it can tell it ran.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace tolvane {

class COpenerStandIn {
public:
    static constexpr int kOpenedStatus = 7;

    explicit COpenerStandIn(const std::string& folder) : record(folder + "/opened") {
        const std::string bin = folder + "/bin";
        mkdir(bin.c_str(), 0755);
        std::ofstream(bin + "/xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" << record << ".tmp\"\nmv \"" << record
            << ".tmp\" \"" << record << "\"\nexit " << kOpenedStatus << "\n";
        chmod((bin + "/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        previousPath = path ? path : "";
        setenv("PATH", (bin + ":" + previousPath).c_str(), 1);
    }
    ~COpenerStandIn() { setenv("PATH", previousPath.c_str(), 1); }
    COpenerStandIn(const COpenerStandIn&) = delete;
    COpenerStandIn& operator=(const COpenerStandIn&) = delete;

    // What the stand-in was given, once it has run (it may run in the background); empty after two seconds.
    // The record is removed, for the next opening.
    std::string waitForArguments() {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(record);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                std::remove(record.c_str());
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    }
    // True when the stand-in has run since the last look (for callers that waited for it to end).
    bool hasRun() {
        std::ifstream in(record);
        const bool ran = in.good();
        std::remove(record.c_str());
        return ran;
    }

private:
    std::string record;
    std::string previousPath;
};

} // namespace tolvane
