// ILinkableText: a message layer as the text module works on it. The stage keeps message layers as plain
// display layers, whoever made them (the text module's maker, a test's), since the display cannot name the
// text's classes; the linkable text layer answers for itself here, so the text module asks the layer rather
// than assuming its class.
#pragma once

#include <memory>

namespace tolvane {

class CLinkableTextLayer;
class ILayer;

class ILinkableText {
public:
    virtual ~ILinkableText() = default;
    virtual CLinkableTextLayer& getLinkableText() = 0;
};

// The linkable text of layer, sharing the layer's ownership; null when layer (null or not) has none.
std::shared_ptr<CLinkableTextLayer> linkableTextOf(const std::shared_ptr<ILayer>& layer);

} // namespace tolvane
