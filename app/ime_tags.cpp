// The ime tag: an edit field over the game ("type" "field") or entry through the input method into the
// current message layer; the script waits until Return decides, and the variable follows every change.
#include "app/ime_tags.h"

#include "app/ime.h"
#include "app/text_field.h"
#include "app/widget_drawing.h"
#include "app/window.h"
#include "display/i_message_layer_stage.h"
#include "display/i_widget_stage.h"
#include "display/layer.h"
#include "script/i_engine_stage.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"
#include "text/font_cache.h"
#include "text/text_layer.h"

#include <memory>

namespace tolvane {
namespace {

// The UI-object id of the text layer the input method draws into when the message layer cannot show text;
// no script id starts with a control character.
const char kImeLayerId[] = "\x01ime";
// That layer's font size, the message layers' default.
constexpr int kImeFontSize = 24;

class CImeTags {
public:
    CImeTags(std::shared_ptr<IWidgetStage> stage, std::shared_ptr<IEngineStage> screen,
             TTextLayerFinder textLayers)
        : stage(std::move(stage)), screen(std::move(screen)), textLayers(std::move(textLayers)),
          fonts(std::make_shared<CFontCache>()) {}

    bool tagIme(ITagContext& context, CScriptBlock& block, bool) {
        const std::string name = block.getParameter("varname");
        ITagContext* engine = &context;
        auto setVariable = [engine, name](const std::string& text) {
            engine->setVariableFromUtf8(name, text);
        };
        auto decide = [this, engine] { endTextInput(*engine); };
        const std::string initial = context.scriptEncodingToUtf8(block.getParameter("default"));
        if (block.getParameter("type") == "field") {
            textFieldRect = TRect<int>(intParameter(block, "left"), intParameter(block, "top"),
                                       intParameter(block, "width"), intParameter(block, "height"), true);
            releaseTextField();
            activeTextField = std::make_unique<CTextField>(stage, fonts);
            if (placeTextField(initial)) {
                // Without its field nothing could ever end the wait.
                activeTextField.reset();
                context.logBlockText(1, block, "テキストフィールドを作成できませんでした。");
                return true;
            }
            activeTextField->setOnChange(setVariable);
            activeTextField->setOnDecide(decide);
            fieldWait = makeWaitToken();
            context.waitForRelease(fieldWait, &block);
        } else {
            releaseIme();
            // Without a window to type into or a layer to show the text, nothing could end the wait.
            std::shared_ptr<CTextLayer> layer = windowList().empty() ? nullptr : entryLayer();
            if (!layer) {
                context.logBlockText(1, block, "テキストを入力できません。");
                return true;
            }
            activeIme = std::make_unique<CIme>();
            placeIme();
            entryContext = &context;
            entryBlock = block;
            activeIme->setEnabled(layer, initial);
            activeIme->setOnChange(setVariable);
            activeIme->setOnDecide(decide);
            imeWait = makeWaitToken();
            context.waitForRelease(imeWait, &block);
        }
        return false;
    }

    // The decision: the input objects go at the next frame (this runs inside their own callback); the wait
    // ends now, and the script goes on wherever its caret is (a handler's call may be running over it).
    void endTextInput(ITagContext& context) {
        context.addDeferredCall([this] { releaseIme(); });
        context.addDeferredCall([this] { releaseTextField(); });
        fieldWait.reset();
        imeWait.reset();
    }

    void reset() {
        releaseIme();
        releaseTextField();
    }

    // The screen sits elsewhere in the window now: the field follows it, and so do the input method's
    // windows over the entry.
    void onWindowModeChange() {
        if (activeTextField) placeTextField(std::string());
        if (activeIme) placeIme();
    }

    const TRect<int>& getTextFieldRect() const { return textFieldRect; }

    // The message layer typed into went with its branch of the tree (to is empty) or moved with it. A moved
    // one is the same layer under its new name. A deleted one that was current is made again by the stage,
    // empty, where the text after this goes: the entry goes on there, showing what was typed, so that the
    // player never types into a layer no longer shown. One not made again leaves nowhere to show the text:
    // the entry ends as Return ends it, with the text typed so far.
    void onMessageLayerRenamed(const std::string& from, const std::string& to) {
        if (!activeIme || ownLayer || activeIme->isFinished() || from != entryMessageLayer) return;
        if (!to.empty()) {
            entryMessageLayer = to;
            return;
        }
        if (std::shared_ptr<CTextLayer> layer = textLayers ? textLayers(from) : nullptr) {
            activeIme->moveToLayer(std::move(layer));
            return;
        }
        ITagContext& context = *entryContext;
        context.logBlockText(1, entryBlock,
                             "ime: the message layer typed into was deleted; the entry ends with the text "
                             "typed so far");
        // Nothing is drawn or typed any more; the entry itself goes at the next frame, as Return's does.
        activeIme->release();
        endTextInput(context);
    }

private:
    // Places the field over textFieldRect of the screen as it sits in the window now; an empty text keeps
    // the typed one. True on failure.
    bool placeTextField(const std::string& text) {
        float scale = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
        stage->getScreenPlacement(scale, offsetX, offsetY);
        return activeTextField->create(int(float(textFieldRect.getLeft()) * scale + offsetX),
                                       int(float(textFieldRect.getTop()) * scale + offsetY),
                                       int(float(textFieldRect.getWidth()) * scale),
                                       int(float(textFieldRect.getHeight()) * scale), text);
    }

    // Tells the input method where the screen sits in the window now.
    void placeIme() {
        float scale = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
        stage->getScreenPlacement(scale, offsetX, offsetY);
        activeIme->setScreenPlacement(scale, offsetX, offsetY);
    }

    // The current message layer when it shows text; otherwise a text layer of our own over it.
    std::shared_ptr<CTextLayer> entryLayer() {
        if (textLayers && screen) {
            entryMessageLayer = screen->getCurrentMessageLayerName();
            if (auto text = textLayers(entryMessageLayer)) return text;
        }
        const std::shared_ptr<ILayer> message = stage->getCurrentMessageLayerLayer();
        const auto renderer = stage->getWidgetRenderer();
        if (!renderer) return nullptr;
        const int left = message ? int(message->getLeft()) : 0;
        const int top = message ? int(message->getTop()) : 0;
        auto own = makeWidgetTextLayer(renderer, fonts, left, top, std::max(1, screenWidth() - left),
                                       std::max(1, screenHeight() - top), kImeFontSize, 0xFFFFFF);
        stage->setUiObject(kImeLayerId, own);
        ownLayer = true;
        return own;
    }

    // An input object and the wait on it go together: a replaced or reset one ends its wait.
    void releaseIme() {
        activeIme.reset();
        imeWait.reset();
        if (ownLayer) stage->setUiObject(kImeLayerId, nullptr);
        ownLayer = false;
    }
    void releaseTextField() {
        activeTextField.reset();
        fieldWait.reset();
    }

    int screenWidth() const { return screen ? screen->getScreenWidth() : 0; }
    int screenHeight() const { return screen ? screen->getScreenHeight() : 0; }

    std::shared_ptr<IWidgetStage> stage;
    std::shared_ptr<IEngineStage> screen; // the game screen's size and its current message layer
    TTextLayerFinder textLayers;          // the text module's layer behind a message layer
    std::shared_ptr<CFontCache> fonts;    // the glyphs of the field and of our own entry layer
    TRect<int> textFieldRect;
    std::unique_ptr<CIme> activeIme;
    std::unique_ptr<CTextField> activeTextField;
    // What the script's wait on each input object holds on to (ITagContext::waitForRelease).
    std::shared_ptr<void> imeWait;
    std::shared_ptr<void> fieldWait;
    bool ownLayer = false; // the input method draws into kImeLayerId
    // The message layer the input method draws into (unless ownLayer), the tag that began the entry and the
    // engine it waits in.
    std::string entryMessageLayer;
    CScriptBlock entryBlock;
    ITagContext* entryContext = nullptr;
};

} // namespace

void registerImeTags(CTagRegistry& registry, std::shared_ptr<IWidgetStage> stage,
                     std::shared_ptr<IEngineStage> screen, TTextLayerFinder textLayers,
                     const std::shared_ptr<IMessageLayerStage>& messages) {
    using T = CImeTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"ime", "default height left top type varname width", &T::tagIme, ETagRecord::kNone},
    };
    auto module = std::make_shared<T>(std::move(stage), std::move(screen), std::move(textLayers));
    registry.addTable(module, kTable);
    registry.addBootReset([module] { module->reset(); });
    registry.addWindowModeChange([module] { module->onWindowModeChange(); });
    if (messages) {
        std::weak_ptr<T> weak = module;
        messages->addMessageLayerRenameListener([weak](const std::string& from, const std::string& to) {
            if (auto alive = weak.lock()) alive->onMessageLayerRenamed(from, to);
        });
    }
}

} // namespace tolvane
