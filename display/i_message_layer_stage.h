// IMessageLayerStage: what the message text asks of the stage: which message layer is current, the layers
// themselves (made by the text module's maker, renamed with their branch of the tree), and the place of a
// layer made elsewhere (the backlog's pages) in the tree and on the screen.
#pragma once

#include "core/geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CFileFactory;
class CLayerSet;
class CTweenRegistry;
class IGraphicsRenderer;
class IImageLoader;
class ILayer;

class IMessageLayerStage {
public:
    virtual ~IMessageLayerStage() = default;

    // Makes the message layer called name current, creating it when missing. placement > 0 hosts it in the
    // tree under its name, < 0 draws it over the tree, 0 keeps an existing layer where it is.
    virtual void selectMessageLayer(const std::string& name, int placement) = 0;
    // What a message layer is made from: the stage's renderer, game files, image loaders and tweens.
    struct SMessageLayerParts {
        std::shared_ptr<IGraphicsRenderer> renderer;
        std::shared_ptr<CFileFactory> files;
        std::shared_ptr<IImageLoader> images;
        std::weak_ptr<CTweenRegistry> tweens;
    };
    using TMessageLayerMaker = std::function<std::shared_ptr<ILayer>(const SMessageLayerParts&)>;
    // The text module's maker of message layers; the layers made so far are made again with it.
    virtual void setMessageLayerMaker(TMessageLayerMaker) {}
    // The message layer called name; null when there is none.
    virtual std::shared_ptr<ILayer> getMessageLayer(const std::string&) { return nullptr; }
    // Called with the old and the new name of each message layer that a rename of its branch of the tree
    // moves, so that what a module keeps by layer name follows it; the new name is empty for one that a
    // deletion of its branch took away, which the module then forgets (the current one is made again
    // before the call). Listeners are called in the order they were added: the text module's first.
    using TMessageLayerRenameListener = std::function<void(const std::string& from, const std::string& to)>;
    virtual void addMessageLayerRenameListener(TMessageLayerRenameListener) {}

    // Puts a layer made elsewhere (the backlog) at path, hosted by an engine layer of its own and replacing
    // what was there with everything below it.
    virtual void placeLayer(const std::string& path, std::shared_ptr<ILayer> layer) = 0;
    // The game screen without the side bands, in the coordinates of the update pass (window pixels).
    virtual TRect<float> getPictureArea() = 0;
    // Takes the layer at path out of the tree, from the page on screen as well as the one being built, so
    // that it can be shown elsewhere (the click-wait glyph behind the text); null when there is none.
    virtual std::shared_ptr<CLayerSet> takeLayer(const std::string&) { return nullptr; }
    // Puts a layer that takeLayer gave back at path, on the page on screen as well as the one being built, as
    // it was taken, so that it can show there again before the next flip.
    virtual void putLayer(const std::string&, std::shared_ptr<CLayerSet>) {}
};

} // namespace tolvane
