// The records a deleted branch of the layer tree leaves behind, erased so that a load rebuilds nothing of
// it: lydel, a self-deleting tween and the branch lyrename replaces all take a branch away the same way.
#pragma once

#include "display/i_layer_stage.h"

namespace tolvane {

class ITagContext;

// Erases the layer records of every removed layer and, for each layered message layer the branch took
// along, its page, line-breaking and indent records and the records of its properties and tweens. Nothing
// while replaying.
void eraseBranchRecords(ITagContext& context, bool replay, const ILayerStage::SRemovedBranch& removed);

} // namespace tolvane
