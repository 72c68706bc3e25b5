// TTextLayerFinder: how the backlog and the input method reach the text layer behind a message layer, which
// the stage holds as a plain layer; the text module that makes the message layers gives it out.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CTextLayer;

// The stage's message layer called name as a text layer; null when there is none.
using TTextLayerFinder = std::function<std::shared_ptr<CTextLayer>(const std::string& name)>;

} // namespace tolvane
