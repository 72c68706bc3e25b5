// IBacklog: what the interpreter needs of the backlog: opening it in page mode, turning its pages and
// closing it from the frame step, the settings and clearing of the "backlog" mode tag, and the page count and
// recorded tags the var tag reads. Saved games hold its settings and, when the save asks for it, its pages
// (ISavedState, with the backlog as the record's module field CEngineStateRecord::kBacklogFieldTag).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/i_saved_state.h"

namespace tolvane {

class ITagContext;
class IVoicePlayer;

class IBacklog : public ISavedState {
public:
    virtual ~IBacklog() = default;

    // Shows the newest page in the message layer the settings name. True when it cannot be shown (no page,
    // no such text layer); nothing changes then.
    virtual bool open(ITagContext& context) = 0;
    // One frame of page mode with the page-up (back) and page-down (forward) roles; true when the backlog is
    // to close.
    virtual bool turnPage(bool back, bool forwardAllowed) = 0;
    virtual void close() = 0;

    // The "backlog" mode tag's settings: font tags recorded with the pages, and the message layer of page
    // mode (also the path of the scroll-mode layer), made when the stage has no message layer of that name.
    virtual void setIncludeFont(bool on) = 0;
    virtual void setMessageLayer(const std::string& name) = 0;
    // Drops every page unless the backlog is shown.
    virtual void clearPages() = 0;
    // Who plays a voice link's voice again (the engine gives it its sound module).
    virtual void setVoicePlayer(std::weak_ptr<IVoicePlayer> player) = 0;

    virtual int32_t getPageCount() = 0;
    // With allFont, one "font" tag text per font entry of the page first; then each recorded tag as a comma
    // list in the script's character set. False for a page that does not exist.
    virtual bool getPageTagLines(int32_t page, bool allFont, int charCodeKind,
                                 std::vector<std::string>& lines) = 0;
};

} // namespace tolvane
