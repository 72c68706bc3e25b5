#include "text/linkable_text_layer.h"

#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "text/font_renderer.h"

#include <cmath>

namespace tolvane {

using CLinkableOneChar = CLinkableTextLayer::CLinkableOneChar;

namespace {

constexpr float kPulseAlpha = 0.5f; // the highlight's brightest
constexpr uint32_t kPulseMs = 500;  // one leg of the pulse

} // namespace

std::shared_ptr<CLinkableTextLayer> linkableTextOf(const std::shared_ptr<ILayer>& layer) {
    auto* text = dynamic_cast<ILinkableText*>(layer.get());
    return text ? std::shared_ptr<CLinkableTextLayer>(layer, &text->getLinkableText()) : nullptr;
}

// ---- The layer

CLinkableTextLayer::CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                                       std::shared_ptr<IGraphicsRenderer> renderer,
                                       std::weak_ptr<CTweenRegistry> tweens)
    : CTextLayer(std::move(fontRenderer), std::move(renderer)) {
    setTweenRegistry(std::move(tweens));
}

CLinkableTextLayer::~CLinkableTextLayer() = default;

std::shared_ptr<IDisplayObject> CLinkableTextLayer::clone(bool copyState) {
    if (!copyState) return std::make_shared<CLinkableTextLayer>(fontRenderer, renderer, tweenRegistry);
    std::shared_ptr<CLinkableTextLayer> copy(new CLinkableTextLayer(SCloneTag()));
    copy->copyTextFrom(*this);
    copy->inTweens = inTweens;
    copy->linkKind = linkKind;
    copy->linkColors = linkColors;
    // The copy has no links, so no character of it may answer the pointer: a handler of the copy would
    // report to nobody, and one left on the source would report to a link whose characters went away.
    for (const auto& line : copy->lines)
        for (const auto& block : line->blocks) {
            for (auto& c : block->chars)
                if (auto* linked = dynamic_cast<CLinkableOneChar*>(c.get())) linked->disable();
            for (auto& c : block->rubyChars)
                if (auto* linked = dynamic_cast<CLinkableOneChar*>(c.get())) linked->disable();
        }
    return copy;
}

bool CLinkableTextLayer::addBlock(std::unique_ptr<COneLine::COneBlock> block) {
    COneLine::COneBlock* added = block.get();
    if (CTextLayer::addBlock(std::move(block))) return true;
    // The text layer lays blocks carried over a line break out again through here, blocks made before the
    // link opened among them.
    if (linkOpen && !links.empty()) {
        for (auto* row : {&added->chars, &added->rubyChars})
            for (auto& c : *row) {
                auto* linked = dynamic_cast<CLinkableOneChar*>(c.get());
                if (!linked || linked->joined || linked->madeInLink.lock() != links.back()) continue;
                links.back()->characters.push_back(linked);
                linked->joined = true;
            }
    }
    return false;
}

std::unique_ptr<CTextLayer::COneLine::COneBlock::COneChar> CLinkableTextLayer::createChar(int code,
                                                                                          bool ruby) {
    return std::make_unique<CLinkableOneChar>(*this, code, ruby);
}

void CLinkableTextLayer::finishLayout() {
    if (linkOpen) endLink();
    CTextLayer::finishLayout();
}

void CLinkableTextLayer::clearWithTweens(const TTweenList& list) {
    // The old page may go on fading out beneath the new one; nothing of it may pulse or answer clicks.
    disableLinks();
    links.clear();
    linkOpen = false;
    CTextLayer::clearWithTweens(list);
}

void CLinkableTextLayer::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) {
    CTextLayer::onUpdate(matrix, passAlpha, passDirty);
    // A click function may jump and clear this layer, which drops the links: walk a copy.
    const std::vector<std::shared_ptr<COneLink>> current = links;
    for (const auto& link : current) {
        link->update();
        // A click that changed the links (a cleared page) leaves the other links' characters behind.
        if (links != current) break;
    }
}

void CLinkableTextLayer::beginLink(TLinkFunction click, TLinkFunction rollover, TLinkFunction rollout) {
    if (linkOpen) endLink();
    linkKind = 0;
    links.push_back(
        std::make_shared<COneLink>(this, std::move(click), std::move(rollover), std::move(rollout)));
    linkOpen = true;
}

void CLinkableTextLayer::beginLinkWithColors(TLinkFunction click, TLinkFunction rollover,
                                             TLinkFunction rollout, std::vector<uint32_t> colors) {
    if (linkOpen) endLink();
    linkKind = 1;
    while (colors.size() < 3) colors.push_back(0);
    linkColors = std::move(colors);
    links.push_back(
        std::make_shared<COneLink>(this, std::move(click), std::move(rollover), std::move(rollout)));
    linkOpen = true;
}

void CLinkableTextLayer::enableLinks() {
    for (const auto& link : links)
        for (CLinkableOneChar* c : link->characters) c->enable();
}

bool CLinkableTextLayer::hasLinksEnabled() const {
    for (const auto& link : links)
        for (const CLinkableOneChar* c : link->characters)
            if (c->isEnabled()) return true;
    return false;
}

void CLinkableTextLayer::disableLinks() {
    for (const auto& link : links)
        for (CLinkableOneChar* c : link->characters) c->disable();
}

// ---- A link

void CLinkableTextLayer::COneLink::update() {
    bool clicked = false, hovered = false;
    for (CLinkableOneChar* c : characters) {
        if (c->pointer->clicked) clicked = true;
        c->pointer->clicked = false;
        if (c->pointer->hovered) hovered = true;
    }
    if (clicked) {
        owner->disableLinks();
        hover = false;
        // Held for the call: the click function may clear the layer, which deletes this link.
        const TLinkFunction run = click;
        if (run) run();
        return;
    }
    if (hover) {
        if (hovered) return;
        for (CLinkableOneChar* c : characters) c->endHover();
        hover = false;
        if (rollout) rollout();
        return;
    }
    if (!hovered) return;
    for (CLinkableOneChar* c : characters) c->beginHover();
    hover = true;
    if (rollover) rollover();
}

// ---- A character

CLinkableOneChar::CLinkableOneChar(CLinkableTextLayer& layer, int code, bool ruby)
    : COneChar(layer, code, ruby), kind(layer.linkKind), tweens(layer.tweenRegistry) {
    if (!layer.linkOpen) return;
    if (!layer.links.empty()) madeInLink = layer.links.back();
    if (!layer.renderer) return;
    const CProperty& p = layer.property;
    if (kind == 0) {
        const float height =
            ruby ? float(p.rubysize) + p.spacetop + float(p.rubyshadow) + 2.0f * float(p.rubyoutline)
                 : float(p.size) + p.spacemiddle + float(p.shadow) + 2.0f * float(p.outline) + p.spacebottom;
        const int w = int(std::ceil(advance));
        const int h = int(std::ceil(height));
        // A character without width (a joiner, a glyph the font lacks) has no area to light or to click;
        // a surface of no pixels cannot be made.
        if (w <= 0 || h <= 0) return;
        std::shared_ptr<ISurface> surface = layer.renderer->createSurface();
        if (!surface || surface->create(w, h, kSurfaceFormatAlpha, kSurfaceFlagNone)) return;
        surface->lock();
        surface->fill(0xFFFFFFFFu);
        surface->unlock();
        highlight = layer.renderer->createLayer();
        if (!highlight) return;
        highlight->setSurface(surface);
        highlight->setTop(-(ruby ? p.spacetop : p.spacemiddle));
        highlight->setAlpha(0.0f);
        highlight->setLayerMode(ILayer::kLayerModeAdd); // the highlight lightens what is under it
    } else {
        const CFontRenderer::CCharSurface glyph = layer.fontRenderer->getCharSurface(
            code, layer.linkColors[0], layer.linkColors[1], layer.linkColors[2]);
        if (!glyph.surface) return;
        highlight = layer.renderer->createLayer();
        if (!highlight) return;
        highlight->setSurface(glyph.surface);
        highlight->setLeft(glyph.xOffset);
        highlight->setTop(glyph.yOffset);
        highlight->setClip(glyph.rect);
        highlight->setLayerMode(p.layermode);
    }
    enable();
}

CLinkableOneChar::~CLinkableOneChar() {
    if (kind == 0) stopPulse();
}

void CLinkableOneChar::stopPulse() {
    if (kind != 0 || highlightState == 0) return;
    if (auto registry = tweens.lock())
        if (ITween* tween = registry->findTween(highlightState)) tween->stop();
    highlightState = 0;
}

std::unique_ptr<CTextLayer::COneLine::COneBlock::COneChar> CLinkableOneChar::cloneChar() const {
    std::unique_ptr<CLinkableOneChar> copy(new CLinkableOneChar());
    copyCharState(*copy);
    copy->kind = kind;
    copy->tweens = tweens;
    *copy->pointer = *pointer;
    // The copy takes the glyph layer and the highlight with its pulse; the source keeps a copy of the glyph
    // and no highlight, so nothing it no longer shows can be clicked through it.
    auto& source = const_cast<CLinkableOneChar&>(*this);
    copy->glyphLayer = source.glyphLayer;
    if (glyphLayer) source.glyphLayer = std::dynamic_pointer_cast<ILayer>(glyphLayer->clone(true));
    copy->highlight = std::move(source.highlight);
    copy->highlightState = source.highlightState;
    source.highlightState = 0;
    // Handlers bound to the source's flags would report to a character that may be deleted; they are bound
    // again to the copy's own.
    if (source.handlersSet && copy->highlight) {
        for (int kindOfEvent : {ILayer::kEventClick, ILayer::kEventRollover, ILayer::kEventRollout})
            copy->highlight->setEventHandler(kindOfEvent, nullptr);
        source.handlersSet = false;
        copy->enable();
    }
    return copy;
}

void CLinkableOneChar::enable() {
    if (!highlight) return;
    const std::weak_ptr<SPointerFlags> flags = pointer;
    highlight->setEventHandler(ILayer::kEventClick, [flags] {
        if (auto f = flags.lock()) f->clicked = true;
    });
    highlight->setEventHandler(ILayer::kEventRollover, [flags] {
        if (auto f = flags.lock()) f->hovered = true;
    });
    highlight->setEventHandler(ILayer::kEventRollout, [flags] {
        if (auto f = flags.lock()) f->hovered = false;
    });
    handlersSet = true;
}

void CLinkableOneChar::disable() {
    if (kind == 0) {
        stopPulse();
        if (highlight) highlight->setAlpha(0.0f);
    }
    if (highlight && handlersSet) {
        for (int kindOfEvent : {ILayer::kEventClick, ILayer::kEventRollover, ILayer::kEventRollout})
            highlight->setEventHandler(kindOfEvent, nullptr);
    }
    handlersSet = false;
    pointer->clicked = pointer->hovered = false;
}

void CLinkableOneChar::beginHover() {
    if (kind != 0) {
        highlightState = 1;
        addDirtyFlags(kDirtyContent);
        return;
    }
    stopPulse();
    auto registry = tweens.lock();
    if (!highlight || !registry) return;
    const std::weak_ptr<ILayer> target = highlight;
    auto* pulse = new TTween<float>(
        [target](float value) {
            if (auto layer = target.lock()) layer->setAlpha(value);
        },
        0.0f, kPulseAlpha, kPulseMs, 0);
    pulse->yoyoCount = -1;
    highlightState = registry->registerTween(pulse);
}

void CLinkableOneChar::endHover() {
    if (kind != 0) {
        highlightState = 0;
        addDirtyFlags(kDirtyContent);
        return;
    }
    auto registry = tweens.lock();
    if (!registry || highlightState == 0) return;
    auto* pulse = dynamic_cast<TTween<float>*>(registry->findTween(highlightState));
    if (!pulse || pulse->isFinished()) return;
    // One more leg back to 0 when it runs up, none when it already runs down.
    pulse->yoyoCount = pulse->from < pulse->to ? 1 : 0;
}

void CLinkableOneChar::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) {
    COneChar::onUpdate(matrix, passAlpha, passDirty);
    if (highlight) highlight->update(matrix, passAlpha);
}

void CLinkableOneChar::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    const bool coloured = kind == 1 && highlightState == 1;
    if (glyphLayer && !coloured) glyphLayer->draw(matrix, passAlpha);
    if (highlightShown()) highlight->draw(matrix, passAlpha);
}

bool CLinkableOneChar::highlightShown() const {
    return highlight && (kind == 0 || highlightState == 1);
}

bool CLinkableOneChar::collectPartFlags(uint32_t& flags, bool firstOnly) {
    if (COneChar::collectPartFlags(flags, firstOnly)) return true;
    return highlightShown() && addPartFlags(*highlight, flags, firstOnly);
}

void CLinkableOneChar::clearDrawnFlags() {
    COneChar::clearDrawnFlags();
    if (highlight) highlight->clearDrawnFlags();
}

} // namespace tolvane
