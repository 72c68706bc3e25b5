// CScriptRandom: the random source scripts draw from (the var tag's random mode, random text delays): a
// Mersenne twister reduced to 0 .. 65535, seedable so that tests and replays are deterministic.
#pragma once

#include <cstdint>
#include <random>

namespace tolvane {

class CScriptRandom {
public:
    explicit CScriptRandom(uint32_t seed = std::mt19937::default_seed) : generator(seed) {}

    void seed(uint32_t value) { generator.seed(value); }
    // The generator's next 32-bit output modulo 65536.
    int32_t draw() { return (int32_t)(generator() % 65536u); }
    // low + draw() % (high - low + 1), with the width computed in 64 bits so that no range traps: a range
    // as wide as all 32-bit integers gives low + draw(), and the empty range high == low - 1 gives low. A
    // reversed range keeps its old meaning, low plus a draw reduced by the range's magnitude.
    int32_t drawInRange(int32_t low, int32_t high);

private:
    std::mt19937 generator;
};

} // namespace tolvane
