// ILayerEvents: where the event tags attach their handlers to layers: the six pointer events of a layer and
// the end of the media source a layer shows. The stage implements it (and the tests' fake stage).
#pragma once

#include <functional>
#include <string>

namespace tolvane {

class ILayerEvents {
public:
    using THandler = std::function<void()>;
    // A pointer reaction: it is told the path the layer has when the event fires, which a rename of the
    // layer or of a branch above it may have changed since the reaction was set.
    using TLayerHandler = std::function<void(const std::string& path)>;

    virtual ~ILayerEvents() = default;
    // Sets the handler of a pointer event of the layer at the dotted path (0 click, 1 rollover, 2 rollout,
    // 3 dragin, 4 drag, 5 dragout); an empty handler clears it. Whether the event is switched on is left as
    // it is. False when there is no such layer.
    virtual bool setLayerEventHandler(const std::string& path, int kind, TLayerHandler handler) = 0;
    // Sets the function run when the media source of the layer at path reaches its end, told the path the
    // layer has then, as a pointer reaction is; an empty handler clears it. False when there is no such layer
    // or it shows no source.
    virtual bool setSourceFinishHandler(const std::string& path, TLayerHandler handler) = 0;
};

} // namespace tolvane
