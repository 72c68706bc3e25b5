// Secrets made fresh at run time from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>

namespace tolvane {

// byteCount random bytes as lower-case hex (twice as many characters); empty when the kernel gives none.
std::string makeRandomToken(size_t byteCount);

// Compares two texts in a time that depends on their lengths only, so a guess learns nothing from timing.
bool equalSecrets(const std::string& a, const std::string& b);

} // namespace tolvane
