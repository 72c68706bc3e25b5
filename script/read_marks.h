// CReadMarks: the block indices of one script file that have run (the already-read marks), kept as runs of
// consecutive indices. A game read front to back makes one run per file, so the marks stay the same size
// however long a session or a playthrough lasts, where a node per index grew with every block read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>

namespace tolvane {

class CReadMarks {
public:
    CReadMarks() = default;
    CReadMarks(std::initializer_list<int32_t> indices);

    // Marks index; true when it was not marked before.
    bool insert(int32_t index);
    bool contains(int32_t index) const;
    // How many runs marking index would add: 1 when it stands apart, 0 when it lengthens a run (or is
    // marked), -1 when it joins two.
    int runsAddedBy(int32_t index) const;
    // How many indices are marked, and in how many runs they lie.
    size_t size() const { return count; }
    size_t getRunCount() const { return runs.size(); }
    bool empty() const { return count == 0; }
    void clear();

    // Calls visit(index) for every marked index in ascending order.
    template <class TVisit> void forEachIndex(TVisit visit) const {
        for (const auto& [first, last] : runs)
            for (int64_t index = first; index <= last; ++index) visit(int32_t(index));
    }
    // Calls visit(first, last) for every run in ascending order.
    template <class TVisit> void forEachRun(TVisit visit) const {
        for (const auto& [first, last] : runs) visit(first, last);
    }

    bool operator==(const CReadMarks& other) const { return runs == other.runs; }
    bool operator!=(const CReadMarks& other) const { return !(*this == other); }

private:
    std::map<int32_t, int32_t> runs; // first index -> last index; runs neither overlap nor touch
    size_t count = 0;
};

} // namespace tolvane
