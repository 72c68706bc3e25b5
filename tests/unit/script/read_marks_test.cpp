// The already-read marks of one script file: what is marked, what counts as new, and that reading a long
// game front to back keeps one run instead of a record per block.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "script/read_marks.h"

namespace tolvane {
namespace {

std::vector<int32_t> indicesOf(const CReadMarks& marks) {
    std::vector<int32_t> indices;
    marks.forEachIndex([&indices](int32_t index) { indices.push_back(index); });
    return indices;
}

TEST(ReadMarks, MarksAreSetOnceAndRunsJoinWhereverTheGapsClose) {
    CReadMarks marks;
    EXPECT_TRUE(marks.empty());
    EXPECT_FALSE(marks.contains(0));
    // Out of order, with gaps that later indices fill from either side.
    for (int32_t index : {5, 1, 3, 9, 2, 4, 8}) EXPECT_TRUE(marks.insert(index)) << index;
    for (int32_t index : {5, 1, 2, 8, 9}) EXPECT_FALSE(marks.insert(index)) << index;
    EXPECT_EQ(marks.size(), 7u);
    EXPECT_EQ(marks.getRunCount(), 2u); // 1-5 and 8-9
    EXPECT_EQ(indicesOf(marks), (std::vector<int32_t>{1, 2, 3, 4, 5, 8, 9}));
    for (int32_t index : {0, 6, 7, 10, -1}) EXPECT_FALSE(marks.contains(index)) << index;
    EXPECT_TRUE(marks.insert(7));
    EXPECT_TRUE(marks.insert(6));
    EXPECT_EQ(marks.getRunCount(), 1u);
    EXPECT_EQ(marks, (CReadMarks{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Indices from a damaged save at the ends of the range neither wrap nor join across it.
    EXPECT_TRUE(marks.insert(INT32_MAX));
    EXPECT_TRUE(marks.insert(INT32_MIN));
    EXPECT_TRUE(marks.contains(INT32_MAX));
    EXPECT_FALSE(marks.contains(INT32_MAX - 1));
    EXPECT_EQ(marks.getRunCount(), 3u);
    marks.clear();
    EXPECT_TRUE(marks.empty());
    EXPECT_EQ(marks.getRunCount(), 0u);
}

TEST(ReadMarks, ALongGameReadFrontToBackStaysOneRun) {
    // A session that reads 10,000 pages of a few blocks each, and a branch the player skipped.
    CReadMarks marks;
    for (int32_t index = 0; index < 50000; ++index)
        if (index < 20000 || index >= 20100) marks.insert(index);
    EXPECT_EQ(marks.size(), 49900u);
    EXPECT_EQ(marks.getRunCount(), 2u);
    // Read again, nothing is new and nothing grows.
    for (int32_t index = 0; index < 20000; index += 7) EXPECT_FALSE(marks.insert(index));
    EXPECT_EQ(marks.size(), 49900u);
    EXPECT_EQ(marks.getRunCount(), 2u);
}

// A reader that holds the marks to a bound asks before it marks: the answer is what marking then does.
TEST(ReadMarks, RunsAddedByIsWhatMarkingAdds) {
    const CReadMarks start{1, 2, 3, 5, 9, INT32_MIN, INT32_MAX - 1};
    std::vector<int32_t> runs;
    for (int32_t index : {0, 2, 4, 6, 7, 10, INT32_MIN + 1, INT32_MAX, INT32_MAX - 3}) {
        CReadMarks marks = start;
        const int added = marks.runsAddedBy(index);
        const size_t before = marks.getRunCount();
        marks.insert(index);
        EXPECT_EQ(int64_t(marks.getRunCount()) - int64_t(before), added) << index;
        runs.push_back(added);
    }
    EXPECT_EQ(runs, (std::vector<int32_t>{0, 0, -1, 0, 1, 0, 0, 0, 1}));
}

} // namespace
} // namespace tolvane
