// IScreenTransition: the page tags' transition for a tag that brings a new screen in: the load tag shows the
// loaded game through the transition its own parameters describe, as "trans" would, and at once without one.
// The display's page module implements it.
#pragma once

namespace tolvane {

class CScriptBlock;
class ITagContext;

class IScreenTransition {
public:
    virtual ~IScreenTransition() = default;
    // Starts the transition block describes (type, time, rule, vague, input) with its wait; true when it
    // could not start (the reason is logged). With keepRunState, type "0" shows the new screen without the
    // wait of a frame that would replace the run state: a loaded game waits where it was saved.
    virtual bool startTransition(ITagContext& context, const CScriptBlock& block, bool keepRunState) = 0;
};

} // namespace tolvane
