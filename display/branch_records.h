// The records a deleted branch of the layer tree leaves behind, erased so that a load rebuilds nothing of
// it: lydel, a self-deleting tween and the branch lyrename replaces all take a branch away the same way. And
// the one rule of the tags that give a layer a place (lyc, anime, video, lyrename): only a place the tree
// keeps, so that a record never names a layer the game does not show.
#pragma once

#include "display/i_layer_stage.h"

#include <string>

namespace tolvane {

class CScriptBlock;
class ITagContext;

// The text logged when a tag would put a layer inside one that is not a group.
extern const char* const kNoLayerPlaceText;

// True, with kNoLayerPlaceText logged for block, when the tree has no place for a layer at path (a picture
// lies on the way; the layer at leaving, which a rename moves out first, does not count). The tag then fails
// before it changes anything: no layer, no record.
bool refusesLayerPlace(ITagContext& context, ILayerStage& stage, const CScriptBlock& block,
                       const std::string& path, const std::string& leaving = std::string());

// Erases the layer records of every removed layer and, for each layered message layer the branch took
// along, its page, line-breaking and indent records and the records of its properties and tweens. Nothing
// while replaying.
void eraseBranchRecords(ITagContext& context, bool replay, const ILayerStage::SRemovedBranch& removed);

} // namespace tolvane
