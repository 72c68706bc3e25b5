// The engine state the crash test's writer saves for each generation, and that the test checks in what a
// killed writer left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// Its number, then letters that compress poorly so that a write takes long enough to be interrupted; the
// size varies with the generation so that an old and a new file differ in length too.
inline std::string saveLoopState(int generation) {
    std::string state = "generation " + std::to_string(generation) + ":";
    uint32_t seed = static_cast<uint32_t>(generation) * 2654435761u + 1;
    const size_t size = 64 * 1024 + static_cast<size_t>(generation % 16) * 4096;
    while (state.size() < size) {
        seed = seed * 1664525u + 1013904223u;
        state += static_cast<char>('a' + (seed >> 24) % 26);
    }
    return state;
}

} // namespace tolvane
