#include "display/ease_parameter.h"

#include "display/easing.h"
#include "script/script_block.h"
#include "script/tag_context.h"

namespace tolvane {

void warnOfUnknownEasing(ITagContext& context, const CScriptBlock& block) {
    if (!block.hasParameter("ease") || isEasingName(block.getParameter("ease"))) return;
    // The line shows the tag with the name as written; the tween still runs, linearly.
    context.logBlockText(2, block, "指定されたeaseが見つかりません。線形で動かします。");
}

} // namespace tolvane
