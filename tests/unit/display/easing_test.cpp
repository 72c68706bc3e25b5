// Every easing curve at fixed points of a leg from 10 to 110 over 1000 ms. The expected values were worked
// out by hand from the curve equations (a separate transcription), not taken from this code.
#include "display/easing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tolvane {
namespace {

// Times in ms along the 1000 ms leg: the ends, the quarter points and points near each end.
constexpr std::array<double, 7> kTimes = {0, 100, 250, 500, 750, 900, 1000};

// One curve index and its expected values at each of kTimes.
struct SCurveCase {
    int32_t easing;
    std::array<double, 7> values;
};

// Each value is 10 + 100 times the curve's fraction at that time. Linear (0) gives 35 at 250.
// Index 1 (easein_quad) gives 10 + 100 * 0.25 * 0.25 = 16.25, index 2 gives 10 + 100 * (1 - 0.75 *
// 0.75) = 53.75, and index 3 gives 10 + 100 * 2 * 0.0625 = 22.5.
const SCurveCase kCurves[] = {
    {0, {10, 20, 35, 60, 85, 100, 110}},
    {1, {10, 11, 16.25, 35, 66.25, 91, 110}},
    {2, {10, 29, 53.75, 85, 103.75, 109, 110}},
    {3, {10, 12, 22.5, 60, 97.5, 108, 110}},
    {4, {10, 10.1, 11.5625, 22.5, 52.1875, 82.9, 110}},
    {5, {10, 37.1, 67.8125, 97.5, 108.4375, 109.9, 110}},
    {6, {10, 10.4, 16.25, 60, 103.75, 109.6, 110}},
    {7, {10, 10.01, 10.390625, 16.25, 41.640625, 75.61, 110}},
    {8, {10, 44.39, 78.359375, 103.75, 109.609375, 109.99, 110}},
    {9, {10, 10.08, 13.125, 60, 106.875, 109.92, 110}},
    {10, {10, 10.001, 10.0976562, 13.125, 33.7304688, 69.049, 110}},
    {11, {10, 50.951, 86.2695312, 106.875, 109.902344, 109.999, 110}},
    {12, {10, 10.016, 11.5625, 60, 108.4375, 109.984, 110}},
    {13, {10, 10.1953125, 10.5524272, 13.125, 27.6776695, 60, 110}},
    {14, {10, 60, 92.3223305, 106.875, 109.447573, 109.804688, 110}},
    {15, {10, 10.1953125, 11.5625, 60, 108.4375, 109.804688, 110}},
    {16, {10, 10.5012563, 13.1754163, 23.3974596, 43.8562172, 66.4110106, 110}},
    {17, {10, 53.5889894, 76.1437828, 96.6025404, 106.824584, 109.498744, 110}},
    {18, {10, 11.0102051, 16.6987298, 60, 103.30127, 108.989795, 110}},
    // The single-precision quarter turn leaves the sine curves a hair off their ends.
    {19, {10, 11.231166, 17.6120472, 39.2893234, 71.7316598, 94.3565574, 110.000004}},
    {20, {10, 25.6434469, 48.2683442, 80.7106797, 102.387955, 108.768835, 110}},
    {21, {10, 12.4471743, 24.6446617, 60.0000022, 95.3553414, 107.552827, 110}},
    {22, {10, 8.56857796, 3.58634353, 1.2302494, 28.2590306, 69.1172016, 110}},
    {23, {10, 50.8827984, 91.7409694, 118.769751, 116.413656, 111.431422, 110}},
    {24, {10, 6.24814475, 0.0318154248, 60, 119.968185, 113.751855, 110}},
    {25, {10, 10.1953125, 9.44757283, 8.43749978, 18.8388345, -15.0000008, 110}},
    {26, {10, 134.999997, 101.161167, 111.5625, 110.552427, 109.804688, 110}},
    {27, {10, 10.0339156, 11.1969445, 60, 108.803055, 109.966084, 110}},
    // The bounce thresholds are single precision too, so the ends miss b and b + c by a little.
    {28, {9.99999888, 11.1874993, 12.7343756, 33.4374989, 62.734375, 102.4375, 110}},
    {29, {10, 17.5625, 57.265625, 86.5625011, 107.265624, 108.812501, 110.000001}},
    {30, {9.99999944, 13.0000001, 21.7187494, 60, 98.2812506, 107, 110.000001}},
};

// The tolerance is 1e-5 relative, but never below 1e-5 absolute. At 110 it is 0.0011, which lets
// the single-precision ends such as 110.000004 match either way.
void expectCurve(int32_t easing, const std::array<double, 7>& values, double amplitude, double period) {
    for (size_t i = 0; i < kTimes.size(); ++i) {
        // Arguments are easing, time, start 10, change 100, duration 1000, then amplitude and
        // period.
        const double got = easeValue(easing, kTimes[i], 10, 100, 1000, amplitude, period);
        EXPECT_NEAR(got, values[i], 1e-5 * std::fmax(1.0, std::fabs(values[i])))
            << "easing " << easing << " (" << easingName(easing) << ") at t=" << kTimes[i];
    }
}

TEST(Easing, EveryCurveAtFixedFractionsOfTheLeg) {
    // Amplitude and period are 0 in every row of the table.
    for (const SCurveCase& curve : kCurves) expectCurve(curve.easing, curve.values, 0, 0);
}

TEST(Easing, AmplitudeAndPeriodTuneBackAndElastic) {
    struct {
        int32_t easing;
        double amplitude, period;
        std::array<double, 7> values;
    } cases[] = {
        {22, 3, 0, {10, 7.4, -2.5, -15, 10, 58.6, 110}},
        {25, 150, 200, {10, 9.80468733, 9.38236801, 6.87499847, 29.7642315, -40.0000049, 110}},
        {26, 150, 200, {10, 159.999995, 129.764239, 113.124998, 109.382367, 110.195312, 110}},
        {27, 150, 0, {10, 9.81886709, 12.3198482, 60, 109.925959, 109.751036, 110}},
        // An amplitude below the change falls back to the change itself.
        {26, 50, 0, {10, 134.999997, 101.161167, 111.5625, 110.552427, 109.804688, 110}},
    };
    // The rows for indexes 25 to 27 move the extremes of these curves with amplitude 150 and
    // period 200.
    for (const auto& c : cases) expectCurve(c.easing, c.values, c.amplitude, c.period);
}

TEST(Easing, IndexesOutsideTheTableAreLinear) {
    // Indexes below 0 or past the table all give the linear values of kCurves[0].
    for (int32_t easing : {-1, 31, 99}) expectCurve(easing, kCurves[0].values, 0, 0);
}

TEST(Easing, NamesMapToIndexes) {
    EXPECT_EQ(findEasing("easein_quad"), 1);
    EXPECT_EQ(findEasing("easeinout_expo"), 15);
    EXPECT_EQ(findEasing("easeinout_bounce"), 30);
    EXPECT_EQ(findEasing("easeout_back"), 23);
    // Names must match exactly: an empty name, a different case, a trailing space or a bare prefix
    // all give 0, the linear index.
    for (const char* unknown : {"", "linear", "EASEIN_QUAD", "easein_quad ", "easein"}) {
        EXPECT_EQ(findEasing(unknown), 0) << unknown;
    }
    // Every index maps to a name that maps back to the same index.
    for (int32_t i = 1; i < kEasingCount; ++i) EXPECT_EQ(findEasing(easingName(i)), i);
}

} // namespace
} // namespace tolvane
