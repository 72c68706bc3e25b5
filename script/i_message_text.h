// IMessageText: what the interpreter and the save data need of the text module: the click-wait glyph of the
// current message layer, which the frame step shows while the script waits for a click and takes away when
// it goes on; the choice of the current message layer when a load rebuilds its pages; and the module's fields
// in saved games (ISavedState).
#pragma once

#include "script/i_saved_state.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class IMessageText : public ISavedState {
public:
    // pageEnd: the block after the wait turns the page, so the page-end glyph is wanted.
    virtual void showClickWaitGlyph(bool pageEnd) = 0;
    // True for the tag that turns the page: a wait just before it shows the page-end glyph.
    virtual bool turnsPage(const std::string& tagName) const = 0;
    virtual void hideClickWaitGlyph() = 0;
    // The message window going away for a mode (hidden, the backlog) and coming back: links off and the hide
    // tweens on its characters, or links on and the show tweens.
    virtual void setMessageWindowHidden(bool hidden) = 0;
    // Makes the message layer called name current (creating it, in the layer tree when layered), as a load
    // does before it replays the layer's page.
    virtual void selectMessageLayer(const std::string& name, bool layered) = 0;
    virtual std::string getCurrentMessageLayer() const = 0;
    // A load has replayed the current layer's page: it plays the layer's "show" text tweens, or its "hide"
    // ones finished at once when the page was last hidden.
    virtual void showRestoredPage(bool hidden) = 0;
    // Whether a page record of that tag leaves the page hidden (true) or shown (false); empty for a tag that
    // does neither. A load replays the others and shows the page as the last of these left it.
    virtual std::optional<bool> pageHiddenBy(const std::string& tagName) const = 0;
    // After a load has replayed the layer tree: every layer named as a click-wait glyph is hidden until its
    // wait shows it.
    virtual void hideRestoredGlyphs() = 0;
    // The font records of the layer's stack at the start of its page, each as the text of a "font" tag.
    virtual std::vector<std::string> getPageFontTags(const std::string& name) const = 0;
};

} // namespace tolvane
