// CLinkableTextLayer: the text layer of a message layer, in which a stretch of text can be made a link: the
// characters laid out while a link is open belong to it, the pointer over any of them lights the whole link
// (a pulsing white highlight, or the characters in other colours) and a click runs the link's function. It
// is also what the interpreter and the text tags see of a message layer.
#pragma once

#include "script/i_message_layer.h"
#include "text/linkable_text.h"
#include "text/text_layer.h"
#include "text/text_links.h"

#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class CTweenRegistry;

class CLinkableTextLayer : public CTextLayer, public IMessageLayer, public ITextLinks, public ILinkableText {
public:
    using TLinkFunction = ITextLinks::TLinkFunction;
    class CLinkableOneChar;

    // One link: its characters (owned by the lines) and what it runs.
    class COneLink {
    public:
        COneLink(CLinkableTextLayer* owner, TLinkFunction click, TLinkFunction rollover,
                 TLinkFunction rollout)
            : owner(owner), click(std::move(click)), rollover(std::move(rollover)),
              rollout(std::move(rollout)) {}
        virtual ~COneLink() = default;
        // Once per frame: reads the characters' pointer flags and runs the click, rollover or rollout.
        virtual void update();

        std::vector<CLinkableOneChar*> characters;
        CLinkableTextLayer* owner;
        TLinkFunction click;
        TLinkFunction rollover;
        TLinkFunction rollout;
        bool hover = false;
    };

    // A character that may belong to a link: its highlight (the white rectangle, or the glyph in the link's
    // colours) is the character's hit area.
    class CLinkableOneChar : public COneLine::COneBlock::COneChar {
    public:
        CLinkableOneChar(CLinkableTextLayer& layer, int code, bool ruby);
        ~CLinkableOneChar() override;

        std::unique_ptr<COneChar> cloneChar() const override;
        void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void clearDrawnFlags() override;

        virtual void enable();
        virtual void disable();
        bool isEnabled() const { return handlersSet; }
        virtual void beginHover();
        virtual void endHover();

        // What the pointer did since the link last looked; the highlight's handlers set them.
        struct SPointerFlags {
            bool clicked = false;
            bool hovered = false;
        };
        std::shared_ptr<SPointerFlags> pointer = std::make_shared<SPointerFlags>();
        int kind = 0;
        // The link that was open when the character was made, which alone it may join, and whether it has:
        // a line break lays its block out again, and neither a character from before the link nor one already
        // in it may join a second time.
        std::weak_ptr<COneLink> madeInLink;
        bool joined = false;
        std::shared_ptr<ILayer> highlight; // empty outside a link or with nothing to show
        int32_t highlightState = 0;        // kind 0: the pulse tween's id; kind 1: 1 while the colours show

    protected:
        // A colour link's glyphs in their other colours are drawn only while hovered; until then nothing they
        // hold can change the picture, and the bits they were made with would never be drawn away.
        bool collectPartFlags(uint32_t& flags, bool firstOnly) override;

    private:
        CLinkableOneChar() = default; // for clones
        void stopPulse();
        // Whether the draw pass shows the highlight (a colour link's only while hovered).
        bool highlightShown() const;
        std::weak_ptr<CTweenRegistry> tweens;
        bool handlersSet = false;
    };

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                       std::shared_ptr<IGraphicsRenderer> renderer, std::weak_ptr<CTweenRegistry> tweens);
    ~CLinkableTextLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    bool addBlock(std::unique_ptr<COneLine::COneBlock> block) override;
    std::unique_ptr<COneLine::COneBlock::COneChar> createChar(int code, bool ruby) override;
    void finishLayout() override;
    // Also drops every link.
    void clearWithTweens(const TTweenList& list) override;
    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;

    CLinkableTextLayer& getLinkableText() override { return *this; }

    // ITextLinks: the "link" tags and the backlog's voice links.
    void beginLink(TLinkFunction click, TLinkFunction rollover, TLinkFunction rollout) override;
    // colors: the link's text, shadow and outline colours (0xRRGGBB); missing ones are 0.
    virtual void beginLinkWithColors(TLinkFunction click, TLinkFunction rollover, TLinkFunction rollout,
                                     std::vector<uint32_t> colors);
    void endLink() override { linkOpen = false; }
    void enableLinks() override;
    virtual void disableLinks();
    // Some link of the layer answers the pointer (none before the first link, after a click on one, or after
    // disableLinks).
    bool hasLinksEnabled() const;

    // IMessageLayer, over the text layer's tweens.
    void playInTweens(bool atOnce) override { playTweens(atOnce ? TTweenList() : inTweens, true); }
    void stopTweens() override { CTextLayer::stopTweens(); }
    bool isShowDone() const override { return CTextLayer::isShowDone(); }
    bool isClearDone() const override { return CTextLayer::isClearDone(); }
    float getTextWidth() override { return CTextLayer::getTextWidth(); }
    float getTextBottom() override { return CTextLayer::getTextBottom(); }
    float getLastLineWidth() override { return CTextLayer::getLastLineWidth(); }
    int getIndentDepth() override { return CTextLayer::getIndentDepth(); }
    // The "in" list that shows new characters when the interpreter waits.
    void setInTweens(TTweenList list) { inTweens = std::move(list); }

    const std::vector<std::shared_ptr<COneLink>>& getLinks() const { return links; }
    bool isLinkOpen() const override { return linkOpen; }
    int getLinkKind() const { return linkKind; }

private:
    explicit CLinkableTextLayer(SCloneTag tag) : CTextLayer(tag) {}

    TTweenList inTweens;
    int linkKind = 0;
    std::vector<uint32_t> linkColors{0, 0, 0};
    std::vector<std::shared_ptr<COneLink>> links;
    bool linkOpen = false;
};

} // namespace tolvane
