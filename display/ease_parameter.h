// The "ease" parameter as the tween tags (lytween, scetween) read it: a name that is no curve is reported,
// since it eases linearly without a word otherwise.
#pragma once

namespace tolvane {

class CScriptBlock;
class ITagContext;

// Logs a warning when the block's "ease" names no curve (a misspelt name); nothing when it does or is absent.
void warnOfUnknownEasing(ITagContext& context, const CScriptBlock& block);

} // namespace tolvane
