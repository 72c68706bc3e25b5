// The easing curves of tweens: the value of a property at a time inside one leg, and the script names of the
// curves.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// Index 0 is linear; 1..30 are the named curves. Any other index eases linearly.
constexpr int kEasingCount = 31;

// Value at time t (ms into the leg) of a leg of duration d starting at b and changing by c. amplitude and
// period tune the back and elastic curves; 0 takes their defaults.
double easeValue(int32_t easing, double t, double b, double c, double d, double amplitude, double period);

// Index of an "ease" parameter value (1..30), or 0 for linear when the text names no curve.
int32_t findEasing(const std::string& name);

// Whether an "ease" value names a curve the tween tags know: one of the 30 names, or "none" for linear. Any
// other value eases linearly too, but is most likely a misspelt name, which the tags report.
bool isEasingName(const std::string& name);

// Script name of a curve, empty for linear and unknown indexes.
const char* easingName(int32_t easing);

} // namespace tolvane
