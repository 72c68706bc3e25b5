// Reading tag parameters the way every tag of the interpreter reads them: absent as the empty text, integers
// like atoi, switches off only for the exact text "0".
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/script_block.h"

namespace tolvane {

inline int intParameter(const CScriptBlock& block, const std::string& key) {
    return std::atoi(block.getParameter(key).c_str());
}

inline bool switchParameter(const CScriptBlock& block, const std::string& key) {
    return block.getParameter(key) != "0";
}

// A time in ms read like an integer parameter. Deadlines are tick + time on the wrapping 32-bit clock, so a
// negative time or one outside the int range would wrap into a wait of weeks: either is taken as no time.
inline uint32_t durationParameter(const CScriptBlock& block, const std::string& key) {
    errno = 0;
    const long long value = std::strtoll(block.getParameter(key).c_str(), nullptr, 10);
    if (errno == ERANGE || value < 0 || value > INT_MAX) return 0;
    return uint32_t(value);
}

// A switch that an empty text (or no parameter) turns off as well as "0".
inline bool flagParameter(const CScriptBlock& block, const std::string& key) {
    const std::string& value = block.getParameter(key);
    return !value.empty() && value != "0";
}

} // namespace tolvane
