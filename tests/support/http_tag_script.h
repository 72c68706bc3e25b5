// The script requests' tests: a httpget or httppost tag that asks the test server and puts its result in
// f.code and f.data, and frames that give the server the real time it answers in.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/engine_harness.h"
#include "tests/support/loopback_server.h"

namespace tolvane {

inline std::string requestTag(const CLoopbackServer& server, const std::string& name,
                              const std::string& extra, const std::string& label = "got") {
    return "[" + name + " url=\"http://127.0.0.1:" + std::to_string(server.getPort()) +
           "/x\" varname_code=f.code varname_data=f.data label=" + label + " " + extra + "]\n";
}

// Frames with real time between them, since the server answers in real time; true when the engine exited.
inline bool runWithServer(CEngineHarness& h, int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
        if (h.runToExit(1)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace tolvane
