// IScreenTransition: how a restored game's screen comes in: the load tag shows the loaded game through the
// transition its own parameters describe, as "trans" would. The display's page module implements it.
#pragma once

namespace tolvane {

class CScriptBlock;
class ITagContext;

class IScreenTransition {
public:
    virtual ~IScreenTransition() = default;
    // Starts the transition block describes (type 1 or 2, time, rule, vague, input) from the front pages to
    // the back ones, with its wait. True when it now runs; false when block describes none (no type, type 0,
    // any other type, a debug skip) or it could not start (the reason is logged): the caller then shows the
    // back pages at once, so that a restored game never waits on the emptied screen.
    virtual bool bringInBackPages(ITagContext& context, const CScriptBlock& block) = 0;
};

} // namespace tolvane
