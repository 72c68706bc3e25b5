// IBacklog: what the interpreter needs of the backlog: opening it in page mode, turning its pages and
// closing it from the frame step, what the backlog tag set for that (the player may open it, the layers it
// hides, its indicator), and the page count and recorded tags the var tag reads. Saved games hold its
// settings and, when the save asks for it, its pages (ISavedState, with the backlog as the record's module
// field CEngineStateRecord::kBacklogFieldTag).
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

    // Whether the player's keys may open it.
    virtual bool isAllowed() const = 0;
    // Layers hidden while it shows.
    virtual const std::vector<std::string>& getHideLayers() const = 0;
    // The layer shown while it shows, as the backlog tag set it for the current message layer; empty when
    // none is enabled there.
    virtual std::string getIndicatorPath() const = 0;
    // Who plays a voice link's voice again (the engine gives it its sound module).
    virtual void setVoicePlayer(std::weak_ptr<IVoicePlayer> player) = 0;

    virtual int32_t getPageCount() = 0;
    // With allFont, one "font" tag text per font entry of the page first; then each recorded tag as a comma
    // list in the script's character set. False for a page that does not exist.
    virtual bool getPageTagLines(int32_t page, bool allFont, int charCodeKind,
                                 std::vector<std::string>& lines) = 0;
};

} // namespace tolvane
