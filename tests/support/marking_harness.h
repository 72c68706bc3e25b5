// SMarking: an engine harness whose Lua stand-in "mark" records its "p" parameter, so a test can read the
// order in which handlers and scripts ran.
#pragma once

#include "tests/support/engine_harness.h"

#include <map>
#include <string>
#include <vector>

namespace tolvane {

struct SMarking {
    CEngineHarness h;
    std::vector<std::string> marks;
    SMarking() {
        h.lua->functions["mark"] = [this](const std::map<std::string, std::string>& params) {
            marks.push_back(params.at("p"));
        };
    }
};

} // namespace tolvane
