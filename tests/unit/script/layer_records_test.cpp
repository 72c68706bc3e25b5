// Folding layer tags into the records a save keeps, and removing them again.
#include <gtest/gtest.h>

#include "script/layer_records.h"

namespace tolvane {
namespace {

// Builds a block with the given tag name and parameters. The tests use it both for records already
// stored and for the tag being merged.
CScriptBlock tag(const std::string& name, CScriptBlock::Parameters parameters) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    return block;
}

// Records are grouped under each layer's id. A tag without an "id" parameter belongs to no layer,
// so the first merge leaves the map empty.
TEST(LayerRecordsTest, MergeFoldsIntoTheNewestRecordOfTheSameTag) {
    ISaveData::TLayerRecords records;
    mergeLayerRecord(records, tag("lyprop", {{"left", "1"}})); // no "id": nothing
    EXPECT_TRUE(records.empty());

    records["a"] = {tag("lyc", {{"id", "a"}}), tag("lyprop", {{"id", "a"}, {"left", "1"}}),
                    tag("lyprop", {{"id", "a"}, {"top", "2"}})};
    // Layer "a" holds two lyprop records, at index 1 and index 2. Only index 2, the later one,
    // gains "left=5" and "alpha=9" and keeps its own "top=2". The count stays 3, so nothing is
    // appended.
    mergeLayerRecord(records, tag("lyprop", {{"id", "a"}, {"left", "5"}, {"alpha", "9"}}));
    ASSERT_EQ(records["a"].size(), 3u);
    EXPECT_EQ(records["a"][1].getParameter("left"), "1") << "only the newest match is updated";
    EXPECT_EQ(records["a"][2].parameters,
              (CScriptBlock::Parameters{{"id", "a"}, {"top", "2"}, {"left", "5"}, {"alpha", "9"}}));

    // Layer "b" has no records yet, so merging creates its list with the incoming block as the
    // only entry.
    mergeLayerRecord(records, tag("lyprop", {{"id", "b"}, {"left", "3"}}));
    ASSERT_EQ(records["b"].size(), 1u) << "a layer without a record of the tag gets a copy";
}

TEST(LayerRecordsTest, KeyParametersSelectTheRecordAndAppendCanBeOff) {
    ISaveData::TLayerRecords records;
    records["a"] = {tag("lyevent", {{"id", "a"}, {"mode", "1"}, {"type", "click"}, {"x", "old"}}),
                    tag("lyevent", {{"id", "a"}, {"mode", "2"}, {"type", "click"}})};
    // With the keys {"mode", "type"}, only record 0 has mode 1 and type click, so only it takes
    // "x=new". Record 1 has mode 2 and is left alone. The last argument turns appending on or off
    // when nothing matches.
    mergeLayerRecord(records, tag("lyevent", {{"id", "a"}, {"mode", "1"}, {"type", "click"}, {"x", "new"}}),
                     {"mode", "type"}, true);
    ASSERT_EQ(records["a"].size(), 2u);
    EXPECT_EQ(records["a"][0].getParameter("x"), "new");
    // No record has mode 3 and appending is off, so the list keeps its two entries.
    mergeLayerRecord(records, tag("lyevent", {{"id", "a"}, {"mode", "3"}}), {"mode"}, false);
    EXPECT_EQ(records["a"].size(), 2u);
    mergeLayerRecord(records, tag("lyevent", {{"id", "a"}}), {"mode"}, true);
    EXPECT_EQ(records["a"].size(), 3u) << "a key the block lacks matches no record";
}

TEST(LayerRecordsTest, RemoveTakesTheNewestMatchOrAll) {
    ISaveData::TLayerRecords records;
    records["a"] = {tag("lytween", {{"id", "a"}, {"param", "left"}}), tag("lyc", {{"id", "a"}}),
                    tag("lytween", {{"id", "a"}, {"param", "top"}}),
                    tag("lytween", {{"id", "a"}, {"param", "left"}})};
    // With false, only the latest lytween whose param is "left" (index 3) goes. The one at index 0
    // stays.
    removeLayerRecords(records, "a", "lytween", {{"param", "left"}}, false);
    ASSERT_EQ(records["a"].size(), 3u);
    EXPECT_EQ(records["a"][0].getParameter("param"), "left") << "the newest match goes first";
    // Without a parameter filter, every lytween of layer "a" is removed and only the lyc record
    // remains.
    removeLayerRecords(records, "a", "lytween");
    ASSERT_EQ(records["a"].size(), 1u);
    EXPECT_EQ(records["a"][0].name, "lyc");
    // Removing from a layer that has no records must not create an empty entry for it.
    removeLayerRecords(records, "missing", "lytween");
    EXPECT_EQ(records.count("missing"), 0u);
}

} // namespace
} // namespace tolvane
