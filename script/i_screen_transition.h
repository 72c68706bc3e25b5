// IScreenTransition: the page tags' transition for a tag that brings a new screen in: the load tag shows the
// loaded game through the transition its own parameters describe, as "trans" would. The display's page
// module implements it.
#pragma once

namespace tolvane {

class CScriptBlock;
class ITagContext;

class IScreenTransition {
public:
    virtual ~IScreenTransition() = default;
    // Starts the transition block describes (type, time, rule, vague, input) with its wait; true when it
    // could not start (the reason is logged).
    virtual bool startTransition(ITagContext& context, const CScriptBlock& block) = 0;
};

} // namespace tolvane
