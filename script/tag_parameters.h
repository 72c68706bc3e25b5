// Reading tag parameters the way every tag of the interpreter reads them: absent as the empty text, integers
// like atoi, switches off only for the exact text "0".
#pragma once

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

// A switch that an empty text (or no parameter) turns off as well as "0".
inline bool flagParameter(const CScriptBlock& block, const std::string& key) {
    const std::string& value = block.getParameter(key);
    return !value.empty() && value != "0";
}

} // namespace tolvane
