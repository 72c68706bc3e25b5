/*
 * Computes tween values: easeValue maps an easing index to one of thirty closed-form curves over a
 * leg from b to b + c in d ms, hands the elastic indexes to elastic and the bounce indexes to
 * bounce, and falls back to linear otherwise. findEasing, isEasingName and easingName translate
 * between indexes and script names through one table whose position is the index.
 */
#include "display/easing.h"

#include <cmath>

namespace tolvane {
namespace {

// The curves were tuned with single-precision constants; they are used widened so that values match.
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;
constexpr double kBackOvershoot = 1.7015800476074219;
constexpr double kBackInOutFactor = 1.524999976158142;
constexpr double kElasticPeriod = 0.30000001192092896;
constexpr double kElasticInOutPeriod = 0.45000001788139343;

// Position in this table is the easing index; findEasing starts its search at 1, so a name that is
// not listed maps to 0, which is linear.
const char* const kEasingNames[kEasingCount] = {
    "",
    "easein_quad",
    "easeout_quad",
    "easeinout_quad",
    "easein_cubic",
    "easeout_cubic",
    "easeinout_cubic",
    "easein_quart",
    "easeout_quart",
    "easeinout_quart",
    "easein_quint",
    "easeout_quint",
    "easeinout_quint",
    "easein_expo",
    "easeout_expo",
    "easeinout_expo",
    "easein_circ",
    "easeout_circ",
    "easeinout_circ",
    "easein_sine",
    "easeout_sine",
    "easeinout_sine",
    "easein_back",
    "easeout_back",
    "easeinout_back",
    "easein_elastic",
    "easeout_elastic",
    "easeinout_elastic",
    "easein_bounce",
    "easeout_bounce",
    "easeinout_bounce",
};

// The bounce curve over 0..1: four parabolic arcs.
double bounce(double x) {
    // Each arc is 7.5625 times a squared offset from its own centre plus a floor (0, 0.75, 0.9375,
    // 0.984375), so the last arc ends at 1 for x = 1.
    if (x < 0.3636363744735718) return 7.5625 * x * x;
    if (x < 0.7272727489471436) {
        const double w = x - 0.5454545617103577;
        return 7.5625 * w * w + 0.75;
    }
    if (x < 0.9090909361839294) {
        const double w = x - 0.8181818127632141;
        return 7.5625 * w * w + 0.9375;
    }
    const double w = x - 0.9545454382896423;
    return 7.5625 * w * w + 0.984375;
}

double elastic(int32_t easing, double t, double b, double c, double d, double amplitude, double period) {
    const double u = t / d;
    const double v = t / (d / 2);
    // Both ends are returned exactly: b at t = 0, and b + c at the end (v reaching 2 for the
    // in-out index 27, u reaching 1 otherwise).
    if (t == 0) return b;
    if (easing == 27 ? v == 2 : u == 1) return b + c;
    // A period of 0 scales with the duration: for d = 1000 it is 450 ms in-out and 300 ms
    // otherwise.
    const double p = period != 0 ? period : d * (easing == 27 ? kElasticInOutPeriod : kElasticPeriod);
    double a;
    double k;
    // An amplitude of 0, or one below the whole part of |c|, falls back to c itself with a
    // quarter-period phase. Example: c = 100 and amplitude 50 give a = 100 and k = p / 4.
    if (amplitude == 0 || amplitude < std::trunc(std::fabs(c))) {
        a = c;
        k = p * 0.25;
    } else {
        a = amplitude;
        k = p / kTwoPi * std::asin(c / a);
    }
    if (easing == 25) {
        const double w = u - 1;
        return b - a * std::pow(2.0, 10 * w) * std::sin((w * d - k) * kTwoPi / p);
    }
    if (easing == 26) return a * std::pow(2.0, -10 * u) * std::sin((u * d - k) * kTwoPi / p) + c + b;
    const double w = v - 1;
    if (v < 1) return b - 0.5 * a * std::pow(2.0, 10 * w) * std::sin((w * d - k) * kTwoPi / p);
    return 0.5 * a * std::pow(2.0, -10 * w) * std::sin((w * d - k) * kTwoPi / p) + c + b;
}

} // namespace

// t is used as given, not clamped to 0..d. Example for index 1 (easein_quad) with t = 250, d =
// 1000, b = 0, c = 100: u = 0.25, giving 6.25.
double easeValue(int32_t easing, double t, double b, double c, double d, double amplitude, double period) {
    const double u = t / d;
    const double v = t / (d / 2);
    const double halfC = c * 0.5;
    const double s = amplitude != 0 ? amplitude : kBackOvershoot;
    switch (easing) {
    case 1:
        return c * u * u + b;
    case 2:
        return b - c * u * (u - 2);
    case 3: {
        // The in-out forms switch halves at v = 1, that is t = d / 2. Example for index 3 with d =
        // 1000, t = 750, b = 0, c = 100: w = 0.5, w(w - 2) - 1 = -1.75, giving 87.5.
        if (v < 1) return halfC * v * v + b;
        const double w = v - 1;
        return b - halfC * (w * (w - 2) - 1);
    }
    case 4:
        return c * u * u * u + b;
    case 5: {
        const double w = u - 1;
        return c * (w * w * w + 1) + b;
    }
    case 6: {
        if (v < 1) return halfC * v * v * v + b;
        const double w = v - 2;
        return halfC * (w * w * w + 2) + b;
    }
    case 7:
        return c * u * u * u * u + b;
    case 8: {
        const double w = u - 1;
        return b - c * (w * w * w * w - 1);
    }
    case 9: {
        if (v < 1) return halfC * v * v * v * v + b;
        const double w = v - 2;
        return b - halfC * (w * w * w * w - 2);
    }
    case 10:
        return c * u * u * u * u * u + b;
    case 11: {
        const double w = u - 1;
        return c * (w * w * w * w * w + 1) + b;
    }
    case 12: {
        if (v < 1) return halfC * v * v * v * v * v + b;
        const double w = v - 2;
        return halfC * (w * w * w * w * w + 2) + b;
    }
    case 13:
        // The exponential curves pin their start or end exactly, since the power of two alone
        // never reaches exactly 0 there.
        return t == 0 ? b : c * std::pow(2.0, 10 * (u - 1)) + b;
    case 14:
        return t == d ? b + c : c * (1 - std::pow(2.0, -10 * t / d)) + b;
    case 15:
        if (t == 0) return b;
        if (t == d) return b + c;
        if (v < 1) return halfC * std::pow(2.0, 10 * (v - 1)) + b;
        return halfC * (2 - std::pow(2.0, -10 * (v - 1))) + b;
    case 16:
        return b - c * (std::sqrt(1 - u * u) - 1);
    case 17: {
        const double w = u - 1;
        return c * std::sqrt(1 - w * w) + b;
    }
    case 18: {
        if (v < 1) return b - halfC * (std::sqrt(1 - v * v) - 1);
        const double w = v - 2;
        return halfC * (std::sqrt(1 - w * w) + 1) + b;
    }
    case 19:
        return c - c * std::cos(u * kHalfPi) + b;
    case 20:
        return c * std::sin(u * kHalfPi) + b;
    case 21:
        return b - halfC * (std::cos(t * kPi / d) - 1);
    case 22:
        return c * u * u * ((s + 1) * u - s) + b;
    case 23: {
        const double w = u - 1;
        return c * (w * w * ((s + 1) * w + s) + 1) + b;
    }
    case 24: {
        const double s2 = s * kBackInOutFactor;
        if (v < 1) return halfC * v * v * ((s2 + 1) * v - s2) + b;
        const double w = v - 2;
        return halfC * (w * w * ((s2 + 1) * w + s2) + 2) + b;
    }
    case 25:
    case 26:
    case 27:
        return elastic(easing, t, b, c, d, amplitude, period);
    case 28:
        return c - c * bounce((d - t) / d) + b;
    case 29:
        return c * bounce(u) + b;
    case 30:
        // The first half runs the in curve and the second the out curve, each over half of c; at t
        // = d / 2 both give b + c / 2.
        if (t < d / 2) return (c - c * bounce((d - 2 * t) / d)) * 0.5 + b;
        return c * bounce((2 * t - d) / d) * 0.5 + c * 0.5 + b;
    // Index 0 and every index outside 1..30 move linearly.
    default:
        return c / d * t + b;
    }
}

int32_t findEasing(const std::string& name) {
    for (int32_t i = 1; i < kEasingCount; ++i) {
        if (name == kEasingNames[i]) return i;
    }
    return 0;
}

// "none" is accepted as an explicit linear choice, although findEasing maps it to 0 like any
// unknown text.
bool isEasingName(const std::string& name) {
    return name == "none" || findEasing(name) != 0;
}

const char* easingName(int32_t easing) {
    return easing > 0 && easing < kEasingCount ? kEasingNames[easing] : "";
}

} // namespace tolvane
