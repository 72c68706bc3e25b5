/*
 * Stores marked indices as a map from each run's first index to its last, with a separate count of
 * indices. contains and insert find the neighbouring runs with upper_bound, and insert merges them
 * so that runs never overlap or touch.
 */
#include "script/read_marks.h"

#include <iterator>
#include <limits>

namespace tolvane {

CReadMarks::CReadMarks(std::initializer_list<int32_t> indices) {
    for (int32_t index : indices) insert(index);
}

bool CReadMarks::contains(int32_t index) const {
    auto after = runs.upper_bound(index);
    // No run starts at or before index.
    if (after == runs.begin()) return false;
    return std::prev(after)->second >= index;
}

int CReadMarks::runsAddedBy(int32_t index) const {
    if (contains(index)) return 0;
    // The limit checks keep index ± 1 from overflowing; with runs 1..3 and 5..6, runsAddedBy(4) is
    // 1 − 1 − 1 = −1.
    const bool joinsBefore = index != std::numeric_limits<int32_t>::min() && contains(index - 1);
    const bool joinsAfter = index != std::numeric_limits<int32_t>::max() && contains(index + 1);
    return 1 - int(joinsBefore) - int(joinsAfter);
}

bool CReadMarks::insert(int32_t index) {
    auto after = runs.upper_bound(index);
    auto before = after == runs.begin() ? runs.end() : std::prev(after);
    if (before != runs.end() && before->second >= index) return false;
    // 64-bit sums, so that the ends of the int range never wrap into a false neighbour.
    const bool joinsBefore = before != runs.end() && int64_t(before->second) + 1 == index;
    const bool joinsAfter = after != runs.end() && int64_t(index) + 1 == after->first;
    // Inserting 4 into 1..3 and 5..6 stretches the first run to 6 and erases the second.
    if (joinsBefore && joinsAfter) {
        before->second = after->second;
        runs.erase(after);
    } else if (joinsBefore) {
        before->second = index;
    } else if (joinsAfter) {
        const int32_t last = after->second;
        // A map key cannot change, so the run is re-inserted under its new first index.
        runs.erase(after);
        runs.emplace(index, last);
    } else {
        runs.emplace(index, index);
    }
    ++count;
    return true;
}

void CReadMarks::clear() {
    runs.clear();
    count = 0;
}

} // namespace tolvane
