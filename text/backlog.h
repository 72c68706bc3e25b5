// CBackLog: the message pages the player has read, kept as the tags that made them (with the font stack in
// force and the size of the text) and replayed into a text layer to be shown again: one page at a time in a
// bound message layer (page mode, turned with the backlog tween lists), or all pages stacked in a layer of
// the tree that scrolls and keeps text layers only for the pages on screen (scroll mode). Recorded voices
// become links that play the voice again. Main thread only, like the display tree.
#pragma once

#include "core/geometry.h"
#include "core/serializer.h"
#include "display/layer.h"
#include "script/script_block.h"
#include "text/text_layer.h"
#include "text/text_property.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CBackLog : public CLayer, public ISerializable {
public:
    using TTweenList = CTextLayer::TTweenList;
    // The newest entry (the top of the stack) is at the back.
    using TFontStack = std::deque<CFontProperty>;
    using TTags = std::vector<CScriptBlock>;
    // Plays a recorded voice tag again; empty: a voice link only enables the links again.
    using TVoicePlayer = std::function<void(const CScriptBlock& voice)>;
    // The stage's picture area in the coordinates of the update pass (window pixels).
    using TPictureArea = std::function<TRect<float>()>;

    class CPage : public ISerializable {
    public:
        // The recorded text's box, moved so that its top-left corner is 0, 0.
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        // false until a scroll-mode layout has placed the page (its box moved down by offset); never saved.
        bool placed = false;
        std::string annotation;
        std::shared_ptr<CTextLayer> textLayer; // only while the page is on screen in scroll mode
        float offset = 0.0f;                   // the page's place in scroll mode

        void save(CSerializer& serializer) override;
        void load(CSerializer& serializer) override;

    private:
        // The page's one list of saved fields, walked by save and load.
        template <class Visitor> void visitFields(Visitor& visitor);
    };

    // Once more than this many pages are stored, the oldest goes before a new one comes, so at most one
    // more remains; a save file holding more is cut down to as many of its newest.
    static constexpr size_t kPageLimit = 100;

    // prototype: the text layer whose copies show the pages in scroll mode (settings only, its text is not
    // used); empty: scroll mode lays pages out but has nothing to show them with.
    explicit CBackLog(std::shared_ptr<CTextLayer> prototype = nullptr);
    ~CBackLog() override;

    // Records a page when the tags hold a "print": the box of messageLayer's text, the font entries the page
    // needs (with includeFont; otherwise the font tags are left out) and the annotation, which every "print"
    // of the page then carries.
    void addPage(CTextLayer& messageLayer, const TFontStack& fontStack, const TTags& tags, bool includeFont,
                 const std::string& annotation);
    // Replays one page into layer; in scroll mode every font's top is 0.
    void writePage(const TFontStack& fontStack, const TTags& tags, bool scrollMode,
                   const std::shared_ptr<CTextLayer>& layer);

    // --- Page mode ---
    // Shows the newest page in layer with backlog_down_in. True on FAILURE: no layer or no page.
    bool bindBackLogLayer(std::shared_ptr<CTextLayer> layer);
    // Turns one page back (or forward when allowed). True when the backlog is to close: no bound layer, or
    // forward past the newest page.
    bool turnPage(bool back, bool forwardAllowed);
    // Releases the bound layer (clearing it with backlog_up_out) or, in scroll mode, the pages' text layers.
    void unbindBackLogLayer();
    // (false, false) backlog_down_in, (false, true) backlog_down_out, (true, false) backlog_up_in, (true,
    // true) backlog_up_out.
    TTweenList& getTweenList(bool up, bool out);
    // What a voice link runs: the voice again, then the layer's links enabled again.
    void playVoice(const CScriptBlock& voice, const std::weak_ptr<CTextLayer>& layer);

    // --- Scroll mode ---
    // Back to a fresh scroll-mode layout at the next update: nothing displayed, scroll limit 0, top 0, no
    // bound layer.
    void resetForScrollMode();
    // Lays out, culls and grows the displayed range for the visible part of the picture; matrix is the
    // backlog's world matrix.
    void cullPages(const CMatrix2D& matrix);
    void drawPages(const CMatrix2D& matrix, float alpha);

    // --- State ---
    int32_t getPageCount() const { return int32_t(pages.size()); }
    const CPage& getPage(size_t index) const { return pages[index]; }
    const TFontStack& getPageFontStack(size_t index) const { return pageFontStacks[index]; }
    const TTags& getPageTags(size_t index) const { return pageTags[index]; }
    int32_t getFirstDisplayed() const { return firstIndex; }
    int32_t getLastDisplayed() const { return lastIndex; }
    float getScrollLimit() const { return scrollLimit; }
    const std::shared_ptr<CTextLayer>& getBoundLayer() const { return boundLayer; }
    void setMarginTop(float value) { marginTop = value; }
    void setMarginMiddle(float value) { marginMiddle = value; }
    void setMarginBottom(float value) { marginBottom = value; }
    // Drops every page, unless a page is displayed (then nothing changes). True when it dropped them.
    bool clearPages();

    void setPrototype(std::shared_ptr<CTextLayer> layer) { prototype = std::move(layer); }
    void setVoicePlayer(TVoicePlayer player) { voicePlayer = std::move(player); }
    void setPictureArea(TPictureArea area) { pictureArea = std::move(area); }

    // --- The layer ---
    // Scrolling: while the pages are taller than the picture, the top stays between the scroll limit and
    // 0; otherwise it does not move.
    void setTop(float value) override;
    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void clearDrawnFlags() override;

    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;

protected:
    // The pages on screen (those off it have no layer).
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override;

private:
    // The saved fields (pages, their font stacks and tags, the four tween lists), walked by save and load.
    template <class Visitor> void visitFields(Visitor& visitor);
    // The first layout of a scroll-mode binding: offsets, placed boxes, the newest page shown, the limit.
    void layOutPages(TOutlinePolygon& region);
    // Page mode: replays page index into the bound layer, which shows it with in.
    void showBoundPage(int32_t index, const TTweenList& in);
    void showPage(size_t index);
    void hidePage(size_t index);
    bool meets(size_t index, const TOutlinePolygon& region) const;
    // Drops the oldest pages and evens out the three queues (damaged saves may disagree).
    void trimQueues();

    std::deque<CPage> pages;
    std::deque<TFontStack> pageFontStacks;
    std::deque<TTags> pageTags;
    TTweenList downIn;
    TTweenList downOut;
    TTweenList upIn;
    TTweenList upOut;
    std::shared_ptr<CTextLayer> prototype;
    std::shared_ptr<CTextLayer> boundLayer;
    float marginTop = 0.0f;
    float marginMiddle = 0.0f;
    float marginBottom = 0.0f;
    int32_t firstIndex = -1;
    int32_t lastIndex = -1;
    float scrollLimit = 0.0f;
    TVoicePlayer voicePlayer;
    TPictureArea pictureArea;
};

} // namespace tolvane
