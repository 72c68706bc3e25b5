// The layer resampling and the rule-transition mask against their plain per-pixel forms, kept here as the
// reference: every output byte must be the same over random maps, sources of every format, masks and the
// byte values 0 and 255.
#include "graphics/layer_resample.h"

#include "graphics/blend.h"
#include "graphics/surface.h"
#include "tests/support/process_settings_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace tolvane {
namespace {

// Maps a rule byte m to a mask byte: at or below step - vague it is 255, at or above step + vague
// it is 0, and in between a falling ramp of 256 / (2 vague) per step. With vague 16 and step 100,
// m = 100 gives floor(16 * 8) = 128 and m = 85 gives 248. With vague 0 the two tests cover every
// m, so the division is never reached.
uint8_t referenceTransition(int m, int vague, int step) {
    // Computed in 64 bits because the tests pass steps and vagues up to the int limits, where step
    // + vague would overflow int.
    const int64_t low = int64_t(step) - vague, high = int64_t(step) + vague;
    if (m <= low) return 255;
    if (m >= high) return 0;
    const float scale = 256.0f / (2.0f * float(vague));
    const float value = std::floor(float(high - m) * scale);
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

// Bilinear weights of the four neighbours: 00 is the sampled pixel, 10 the one to its right, 01
// the one below and 11 the one below-right.
struct SWeights {
    uint32_t w00, w10, w01, w11;
};

// Each product is shifted down by 8 on its own before the sum, so rounding is per term; the min
// keeps the result within a byte whatever the four weights add up to.
uint8_t referenceMix(const SWeights& w, uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11) {
    const uint32_t sum = (p00 * w.w00 >> 8) + (p10 * w.w10 >> 8) + (p01 * w.w01 >> 8) + (p11 * w.w11 >> 8);
    return uint8_t(std::min<uint32_t>(sum, 255));
}

// The per-pixel resampling loop as it was before the vector rows.
void referenceResample(const SAffineSampling& s, ISurface& source, ISurface* mask, ISurface& output) {
    const int bytesPerPixel = source.getBytesPerPixel();
    const bool masked = mask != nullptr;
    const bool sourceAlpha = source.getFormat() == kSurfaceFormatAlpha;
    const int maskBytes = masked ? mask->getBytesPerPixel() : 0;
    // A 32-bit mask gives its value in the fourth byte of each pixel; a gray mask gives it in its
    // only byte.
    const int maskOffset = maskBytes == 4 ? 3 : 0;
    const int outputBytes = output.getBytesPerPixel();
    // Rows are indexed by v directly, so the table spans 0..maxV; rows below minV stay null and
    // are never read, because such samples are skipped.
    const size_t rowCount = size_t(std::max(s.maxV + 1, 0));
    std::vector<const uint8_t*> sourceRows(rowCount, nullptr), maskRows(rowCount, nullptr);
    for (int v = s.minV; v <= s.maxV; ++v) {
        sourceRows[size_t(v)] = source.getRow(v);
        if (masked) maskRows[size_t(v)] = mask->getRow(v);
    }
    for (int y = 0; y < output.getHeight(); ++y) {
        uint8_t* out = output.getRow(y);
        // Cleared first because skipped pixels are never written, and the surface under test is
        // filled with 0x5A beforehand.
        std::memset(out, 0, size_t(output.getRowBytes()));
        int64_t u = s.u0 + s.uPerRow * y, v = s.v0 + s.vPerRow * y;
        for (int x = 0; x < output.getWidth();
             ++x, u += s.uPerColumn, v += s.vPerColumn, out += outputBytes) {
            // The shift floors, as C++20 defines it for negative values, so a coordinate just left
            // of zero gives -1 and is skipped instead of being read as column 0.
            const int64_t pu = u >> 16, pv = v >> 16;
            if (pu < s.minU || pu > s.maxU || pv < s.minV || pv > s.maxV) continue;
            const uint8_t* row0 = sourceRows[size_t(pv)];
            const uint8_t* p00 = row0 + size_t(pu) * bytesPerPixel;
            const uint8_t* m00 =
                masked ? maskRows[size_t(pv)] + size_t(pu) * maskBytes + maskOffset : nullptr;
            // Bilinear needs the right and lower neighbours inside the bounds; on the last column
            // or row it falls back to nearest.
            const bool bilinear = s.smooth && pu + 1 <= s.maxU && pv + 1 <= s.maxV;
            if (!bilinear) {
                if (!masked) {
                    std::memcpy(out, p00, size_t(bytesPerPixel));
                } else {
                    std::memcpy(out, p00, 3);
                    // Masked output is always four bytes. An opaque source counts as alpha 255,
                    // and mask + 1 lets mask 255 keep the alpha whole: 255 * 256 >> 8 = 255, while
                    // mask 0 gives 255 * 1 >> 8 = 0.
                    out[3] = uint8_t(((sourceAlpha ? p00[3] : 255u) * (uint32_t(*m00) + 1)) >> 8);
                }
                continue;
            }
            const uint8_t* p10 = p00 + bytesPerPixel;
            const uint8_t* p01 = sourceRows[size_t(pv) + 1] + size_t(pu) * bytesPerPixel;
            const uint8_t* p11 = p01 + bytesPerPixel;
            // The top eight bits of each 16-bit fraction.
            const uint32_t fx = uint32_t((u >> 8) & 255), fy = uint32_t((v >> 8) & 255);
            // Each weight is at least 1. At fx = fy = 0 they are 256, 1, 1, 1, so p00 comes
            // through whole; at fx = fy = 128 they are 64, 65, 64, 65.
            const SWeights w{((256 - fy) * (255 - fx) >> 8) + 1, ((256 - fy) * fx >> 8) + 1,
                             ((fy + 1) * (255 - fx) >> 8) + 1, ((fy + 1) * fx >> 8) + 1};
            for (int b = 0; b < bytesPerPixel; ++b) out[b] = referenceMix(w, p00[b], p10[b], p01[b], p11[b]);
            if (masked) {
                const uint8_t* m01 = maskRows[size_t(pv) + 1] + size_t(pu) * maskBytes + maskOffset;
                // The mask is mixed with the same weights; m00[maskBytes] is the mask byte of the
                // pixel to the right.
                const uint32_t maskValue = referenceMix(w, m00[0], m00[maskBytes], m01[0], m01[maskBytes]);
                // For an alpha source, out[3] already holds the mixed source alpha from the loop
                // above.
                const uint32_t alphaValue = sourceAlpha ? out[3] : 255u;
                out[3] = uint8_t((alphaValue * (maskValue + 1)) >> 8);
            }
        }
    }
}

// Bytes drawn mostly from the edge values, so that saturation and full weights are met often.
uint8_t edgyByte(std::mt19937& random) {
    // Half the draws are 0 or 255, which makes saturation and full weights common.
    switch (random() % 4) {
    case 0:
        return 0;
    case 1:
        return 255;
    default:
        return uint8_t(random());
    }
}

std::shared_ptr<CSurface> randomSurface(std::mt19937& random, int width, int height, ESurfaceFormat format) {
    auto surface = makeSurface();
    // create returns false on success.
    EXPECT_FALSE(surface->create(width, height, format, kSurfaceFlagNone));
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface->getRow(y);
        for (int i = 0; i < surface->getRowBytes(); ++i) row[i] = edgyByte(random);
    }
    return surface;
}

// Converts to 16.16 fixed point, truncating toward zero.
int64_t fixed(double value) {
    return int64_t(value * 65536.0);
}

// A rotation, scale or shear about a random point, mapping output pixels back into the source.
SAffineSampling randomSampling(std::mt19937& random, int width, int height, bool smooth) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    SAffineSampling s;
    // A full turn, so every quadrant of rotation and both signs of each step occur.
    const double angle = unit(random) * 6.283185307179586;
    double scaleX = 0.3 + unit(random) * 2.5, scaleY = scaleX;
    double a = std::cos(angle) / scaleX, b = std::sin(angle) / scaleY;
    double d = -std::sin(angle) / scaleX, e = std::cos(angle) / scaleY;
    // Cases 0 to 2 replace the rotation with a pure scale, a move or a mirror; cases 3 and 4 keep
    // the rotation.
    switch (random() % 5) {
    case 0: // plain scale, rows of one source row
        a = 1.0 / scaleX, b = 0, d = 0, e = 1.0 / scaleY;
        break;
    case 1: // a move only, whole or part pixels
        a = 1, b = 0, d = 0, e = 1;
        break;
    case 2: // a mirror
        a = -1, b = 0, d = 0, e = 1;
        break;
    default:
        break;
    }
    s.uPerColumn = fixed(a);
    s.uPerRow = fixed(b);
    s.vPerColumn = fixed(d);
    s.vPerRow = fixed(e);
    // Starts from about -0.45 to 1.05 times the size, so many output pixels begin outside the
    // source and are skipped.
    s.u0 = fixed((unit(random) - 0.3) * width * 1.5);
    s.v0 = fixed((unit(random) - 0.3) * height * 1.5);
    // Half the time the fraction is cleared, so starts on whole pixels are met as well.
    if (random() % 2) s.u0 &= ~int64_t(0xFFFF);
    // Each bound is pulled in by up to two pixels, so clipping inside the surface is exercised,
    // not only at its edges.
    s.minU = int(random() % 3);
    s.maxU = width - 1 - int(random() % 3);
    s.minV = int(random() % 3);
    s.maxV = height - 1 - int(random() % 3);
    s.smooth = smooth;
    return s;
}

// Runs body at every vector level the processor has (0: plain C++), then restores the default.
template <class Body> void atEveryVectorLevel(Body body) {
    CProcessSettingsScope processSettings;
    // Registered before the loop, so the default level comes back even when an assertion returns
    // out of body early.
    processSettings.restoreAtEnd([] { setBlendVectorLevel(-1); }); // also when body's assertion returns
    for (int level = 0; level <= 4; ++level) {
        setBlendVectorLevel(level);
        // A level the processor cannot reach is not taken, so the loop stops at the highest
        // supported one.
        if (getBlendVectorLevel() != level) break;
        SCOPED_TRACE(::testing::Message() << "vector level " << level);
        body();
    }
}

TEST(LayerResample, MatchesThePerPixelFormOverRandomMapsAndFormats) {
    atEveryVectorLevel([] {
        // Seeded inside the body, so every vector level sees exactly the same rounds.
        std::mt19937 random(1234);
        const ESurfaceFormat formats[] = {kSurfaceFormatOpaque, kSurfaceFormatAlpha, kSurfaceFormatGray};
        for (int round = 0; round < 600; ++round) {
            const ESurfaceFormat format = formats[round % 3];
            // The format changes each round and smoothing every third round, so all three formats
            // meet both modes.
            const bool smooth = (round / 3) % 2 == 0;
            // Masks go with 32-bit sources only: none, a gray rule or a transition mask made with alpha.
            const int maskKind = format == kSurfaceFormatGray ? 0 : int(random() % 3);
            const int width = 3 + int(random() % 40), height = 3 + int(random() % 30);
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " format " << format << " smooth " << smooth << " mask "
                         << maskKind << " " << width << "x" << height);
            auto source = randomSurface(random, width, height, format);
            std::shared_ptr<CSurface> mask;
            if (maskKind == 1) mask = randomSurface(random, width, height, kSurfaceFormatGray);
            if (maskKind == 2) mask = randomSurface(random, width, height, kSurfaceFormatAlpha);
            SAffineSampling s = randomSampling(random, width, height, smooth);
            // A gray mask may be a rule image: the reference turns it into its transition mask first.
            std::shared_ptr<CSurface> referenceMask = mask;
            // The call under test gets the raw gray rule and ruleVague and ruleStep, while the
            // reference gets the transition mask worked out by referenceTransition beforehand.
            if (maskKind == 1 && random() % 2) {
                const int vagues[] = {0, 1, 16, 32, 300, 1 << 21};
                s.ruleVague = vagues[random() % 6];
                s.ruleStep = int(random() % 300) - 20;
                referenceMask = makeSurface();
                EXPECT_FALSE(referenceMask->create(width, height, kSurfaceFormatGray, kSurfaceFlagNone));
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        referenceMask->getRow(y)[x] =
                            referenceTransition(mask->getRow(y)[x], s.ruleVague, s.ruleStep);
            }
            const int outWidth = 1 + int(random() % 60), outHeight = 1 + int(random() % 40);
            // Any mask makes the output a 32-bit alpha surface.
            const ESurfaceFormat outFormat = mask ? kSurfaceFormatAlpha : format;
            auto expected = makeSurface(), actual = makeSurface();
            ASSERT_FALSE(expected->create(outWidth, outHeight, outFormat, kSurfaceFlagNone));
            ASSERT_FALSE(actual->create(outWidth, outHeight, outFormat, kSurfaceFlagNone));
            actual->fill(0x5A5A5A5A); // stale content from an earlier frame must not show through
            referenceResample(s, *source, referenceMask.get(), *expected);
            resampleAffine(s, *source, mask.get(), *actual);
            for (int y = 0; y < outHeight; ++y)
                ASSERT_EQ(
                    std::memcmp(expected->getRow(y), actual->getRow(y), size_t(expected->getRowBytes())), 0)
                    << "row " << y;
        }
    });
}

// Plain scales over rows wide enough for the grouped paths (eight output pixels from one or two loads of
// the row, up to a spread of sixteen source pixels), at offsets that move the groups' first samples and the
// rows' ends, and at spreads on either side of the limits.
TEST(LayerResample, ScaledRowsMatchThePerPixelFormAtEveryScale) {
    atEveryVectorLevel([] {
        std::mt19937 random(99);
        // Scales on both sides of 0.5, 1 and 2, where the number of source pixels an output group
        // spans crosses its limits.
        const double scales[] = {0.45, 0.5, 0.501, 0.53, 0.8, 0.999, 1.0, 1.25, 2.0, 2.002, 3.0};
        for (const double scale : scales) {
            for (int round = 0; round < 6; ++round) {
                const int width = 150 + int(random() % 60), height = 4 + int(random() % 4);
                const ESurfaceFormat format = round % 2 ? kSurfaceFormatAlpha : kSurfaceFormatOpaque;
                SCOPED_TRACE(::testing::Message() << "scale " << scale << " round " << round);
                auto source = randomSurface(random, width, height, format);
                SAffineSampling s;
                s.uPerColumn = fixed(1.0 / scale);
                s.vPerRow = fixed(1.0 / scale);
                // A whole start from -20 to 19 plus a fraction in 1/256 steps, so the groups'
                // first samples fall on varied pixels and fractions.
                s.u0 = fixed(double(int(random() % 40)) - 20.0 + double(random() % 256) / 256.0);
                s.v0 = fixed(double(random() % 65536) / 65536.0);
                s.minU = int(random() % 3);
                s.maxU = width - 1 - int(random() % 3);
                s.maxV = height - 1;
                // Wider than the scaled source by 24, so each row runs past maxU into skipped
                // pixels.
                const int outWidth = int(width * scale) + 24, outHeight = 3;
                auto expected = makeSurface(), actual = makeSurface();
                ASSERT_FALSE(expected->create(outWidth, outHeight, format, kSurfaceFlagNone));
                ASSERT_FALSE(actual->create(outWidth, outHeight, format, kSurfaceFlagNone));
                referenceResample(s, *source, nullptr, *expected);
                resampleAffine(s, *source, nullptr, *actual);
                for (int y = 0; y < outHeight; ++y)
                    ASSERT_EQ(
                        std::memcmp(expected->getRow(y), actual->getRow(y), size_t(expected->getRowBytes())),
                        0)
                        << "row " << y;
            }
        }
    });
}

TEST(LayerResample, TransitionRowsMatchTheRampForEveryByte) {
    atEveryVectorLevel([] {
        // 277 bytes: the first 256 are 0..255 in order, and the 21 after them come from i * 37;
        // the odd length leaves a partial group at the end.
        std::vector<uint8_t> bytes(256 + 21);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
        for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
        // Includes 0, values around 256 and 1 << 20, and INT_MAX, together with steps down to
        // INT_MIN, so the ramp's ends must hold without overflow.
        const int vagues[] = {0,         1, 2, 3, 5, 7, 16, 32, 100, 255, 256, 1000, 1 << 20, (1 << 20) + 1,
                              2147483647};
        const int steps[] = {-300,      -1, 0, 1, 31, 100, 128, 200, 255, 256, 600, 1 << 20, -2147483647 - 1,
                             2147483647};
        for (int vague : vagues) {
            for (int step : steps) {
                SCOPED_TRACE(::testing::Message() << "vague " << vague << " step " << step);
                std::vector<uint8_t> gray(bytes.size()), pixels(bytes.size() * 4, 0x11);
                transitionMaskRow(bytes.data(), gray.data(), int(bytes.size()), 1, vague, step);
                // The same row written with stride 4 into byte 3 of each pixel, as into the alpha
                // of a 32-bit surface.
                transitionMaskRow(bytes.data(), pixels.data() + 3, int(bytes.size()), 4, vague, step);
                for (size_t i = 0; i < bytes.size(); ++i) {
                    const uint8_t expected = referenceTransition(bytes[i], vague, step);
                    ASSERT_EQ(gray[i], expected) << "byte " << int(bytes[i]);
                    ASSERT_EQ(pixels[i * 4 + 3], expected) << "byte " << int(bytes[i]);
                    ASSERT_EQ(pixels[i * 4], 0x11); // the colour bytes are left alone
                }
            }
        }
    });
}

// The normal blend onto a target without alpha as the per-pixel row does it: the target's fourth byte kept.
void referenceNormalOver(uint8_t* target, const uint8_t* source, int opacity) {
    auto div255 = [](uint32_t t) { return ((t + 128) * 257) >> 16; };
    const uint32_t f = opacity == 255 ? source[3] : div255(uint32_t(opacity) * source[3]);
    if (f == 0) return;
    for (int c = 0; c < 3; ++c) target[c] = uint8_t(div255(target[c] * (255 - f) + source[c] * f));
}

// The rule-masked layer blended in one pass against the masked copy made first and blended after, over
// random pixels rich in 0 and 255, runs of opaque and transparent pixels, every kind of ramp, and rows whose
// ends fall anywhere in a group of eight.
TEST(LayerResample, RuleMaskedBlendMatchesTheMaskedCopyBlendedAfter) {
    atEveryVectorLevel([] {
        std::mt19937 random(99);
        const int vagues[] = {0, 1, 16, 32, 300, 1 << 21};
        for (int round = 0; round < 300; ++round) {
            const ESurfaceFormat format = round % 2 ? kSurfaceFormatAlpha : kSurfaceFormatOpaque;
            // Now and then a row wider than the chunks its transition values are looked up in.
            const int width = round % 10 == 0 ? 500 + int(random() % 600) : 1 + int(random() % 70);
            const int height = 1 + int(random() % 6);
            // The source is larger than the placed block by up to four columns and two rows,
            // leaving room for u0 and v0 below.
            const int sourceWidth = width + int(random() % 5), sourceHeight = height + int(random() % 3);
            auto source = randomSurface(random, sourceWidth, sourceHeight, format);
            auto rule = randomSurface(random, sourceWidth, sourceHeight, kSurfaceFormatGray);
            // Every third row from row 1 gets 16 opaque pixels with rule 0, then 16 transparent
            // ones, giving runs of each kind.
            for (int y = 1; y < sourceHeight; y += 3)
                for (int x = 0; x < std::min(sourceWidth, 32); ++x) {
                    source->getRow(y)[x * 4 + 3] = x < 16 ? 255 : 0;
                    rule->getRow(y)[x] = x < 16 ? 0 : rule->getRow(y)[x];
                }
            SAffineSampling s;
            s.smooth = false;
            s.uPerColumn = s.vPerRow = 65536;
            s.minU = s.minV = 0;
            s.maxU = sourceWidth - 1;
            s.maxV = sourceHeight - 1;
            // Whole pixels with any fraction, as a layer at a part-pixel position has.
            s.u0 = int64_t(random() % unsigned(sourceWidth - width + 1)) * 65536 + int64_t(random() % 65536);
            s.v0 =
                int64_t(random() % unsigned(sourceHeight - height + 1)) * 65536 + int64_t(random() % 65536);
            s.ruleVague = vagues[random() % 6];
            s.ruleStep = int(random() % 300) - 20;
            // Includes 0 and 1 as well as full opacity.
            const int opacities[] = {255, 200, 1, 0};
            const int opacity = opacities[random() % 4];
            const int left = int(random() % 4), top = int(random() % 3);
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << " " << width << "x" << height << " vague " << s.ruleVague
                         << " step " << s.ruleStep << " opacity " << opacity);

            auto referenceRule = makeSurface();
            ASSERT_FALSE(
                referenceRule->create(sourceWidth, sourceHeight, kSurfaceFormatGray, kSurfaceFlagNone));
            for (int y = 0; y < sourceHeight; ++y)
                for (int x = 0; x < sourceWidth; ++x)
                    referenceRule->getRow(y)[x] =
                        referenceTransition(rule->getRow(y)[x], s.ruleVague, s.ruleStep);
            auto masked = makeSurface();
            ASSERT_FALSE(masked->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone));
            referenceResample(s, *source, referenceRule.get(), *masked);
            // The target is five columns and three rows larger, so any left of 0..3 and top of
            // 0..2 keeps the block inside it.
            auto expected = randomSurface(random, width + 5, height + 3, kSurfaceFormatOpaque);
            auto actual = makeSurface();
            ASSERT_FALSE(actual->create(width + 5, height + 3, kSurfaceFormatOpaque, kSurfaceFlagNone));
            // Both targets start with the same random pixels, so bytes outside the block must also
            // stay equal.
            for (int y = 0; y < height + 3; ++y)
                std::memcpy(actual->getRow(y), expected->getRow(y), size_t(expected->getRowBytes()));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    referenceNormalOver(expected->getRow(top + y) + (left + x) * 4, masked->getRow(y) + x * 4,
                                        opacity);

            // One pass over the raw rule must give the same bytes as the masked copy blended
            // after; false means success.
            ASSERT_FALSE(
                blendRuleMaskedToOpaque(s, *source, *rule, *actual, left, top, width, height, opacity));
            for (int y = 0; y < height + 3; ++y)
                ASSERT_EQ(
                    std::memcmp(expected->getRow(y), actual->getRow(y), size_t(expected->getRowBytes())), 0)
                    << "row " << y;
        }
    });
}

// What is not a plain placement of readable pixels inside the target is refused and leaves the target alone.
TEST(LayerResample, RuleMaskedBlendRefusesWhatIsNotAPlainPlacement) {
    std::mt19937 random(5);
    auto source = randomSurface(random, 8, 4, kSurfaceFormatAlpha);
    auto rule = randomSurface(random, 8, 4, kSurfaceFormatGray);
    auto target = randomSurface(random, 8, 4, kSurfaceFormatOpaque);
    auto before = randomSurface(random, 8, 4, kSurfaceFormatOpaque);
    for (int y = 0; y < 4; ++y) std::memcpy(before->getRow(y), target->getRow(y), 32);
    // A one-to-one, unsmoothed, unshifted map over the whole 8 x 4 source with a rule ramp of 8;
    // each case below breaks one of these conditions.
    SAffineSampling plain;
    plain.smooth = false;
    plain.uPerColumn = plain.vPerRow = 65536;
    plain.maxU = 7;
    plain.maxV = 3;
    plain.ruleVague = 8;
    auto refused = [&](SAffineSampling s, int left, int top, int width, int height, ISurface& from) {
        return blendRuleMaskedToOpaque(s, from, *rule, *target, left, top, width, height, 255);
    };
    SAffineSampling noRule = plain, smooth = plain, scaled = plain, pastEdge = plain;
    // A negative vague is refused here.
    noRule.ruleVague = -1;
    smooth.smooth = true;
    // Half a source pixel per column is a scale, not a plain placement.
    scaled.uPerColumn = 32768;
    pastEdge.u0 = 65536;
    EXPECT_TRUE(refused(noRule, 0, 0, 8, 4, *source));
    EXPECT_TRUE(refused(smooth, 0, 0, 8, 4, *source));
    EXPECT_TRUE(refused(scaled, 0, 0, 8, 4, *source));
    EXPECT_TRUE(refused(pastEdge, 0, 0, 8, 4, *source)); // the last column would read past maxU
    EXPECT_TRUE(refused(plain, 1, 0, 8, 4, *source));    // the last column would fall off the target
    EXPECT_TRUE(refused(plain, 0, -1, 8, 4, *source));
    EXPECT_TRUE(refused(plain, 0, 0, 8, 4, *rule)); // a gray source
    // After all the refused calls, the target still matches the copy taken before them.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::memcmp(before->getRow(y), target->getRow(y), 32), 0);
}

} // namespace
} // namespace tolvane
