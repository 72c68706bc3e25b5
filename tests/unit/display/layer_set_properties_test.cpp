// Property keywords written onto a layer and read back as script variables, in the units of the keywords.
#include "display/layer_properties.h"
#include "script/variables.h"
#include "tests/unit/display/display_fixture.h"

#include <cmath>
#include <limits>

namespace tolvane {
namespace {

using namespace testing_display;

// Each test starts from a 200 x 100 transparent layer; info() reads values back under the prefix
// "p.".
class LayerPropertiesTest : public ::testing::Test {
protected:
    SRamTarget ram{4, 4, kSurfaceFormatOpaque, 0};
    std::shared_ptr<CLayer> layer = ram.layer(filledSurface(200, 100, kSurfaceFormatAlpha, 0));
    CVariables vars;

    void apply(const TTagParameters& parameters) { setLayerProperties(parameters, layer); }
    std::string info(const std::string& name) {
        // The variables are rewritten on every call, so a read reflects the last apply().
        getLayerInfo(layer, vars, "p.");
        return vars.getString("p." + name);
    }
};

TEST_F(LayerPropertiesTest, NumbersReadBackInTheirUnits) {
    // Read back, values are truncated to whole numbers: left 12.7 gives 12 and yscale 33.3 gives
    // 33. Rotate 370 comes back as 10, and "6x" yields its leading 6. Alpha is stored as a
    // fraction of 255 and read back as 128.
    apply({{"left", "12.7"},
           {"top", "-3"},
           {"alpha", "128"},
           {"xscale", "50"},
           {"yscale", "33.3"},
           {"rotate", "370"},
           {"anchorx", "5"},
           {"anchory", "6x"}});
    EXPECT_FLOAT_EQ(layer->getAlpha(), 128.0f / 255.0f);
    EXPECT_EQ(info("left"), "12");
    EXPECT_EQ(info("top"), "-3");
    EXPECT_EQ(info("alpha"), "128");
    EXPECT_EQ(info("xscale"), "50");
    EXPECT_EQ(info("yscale"), "33");
    EXPECT_EQ(info("rotate"), "10");
    EXPECT_EQ(info("anchorx"), "5");
    EXPECT_EQ(info("anchory"), "6");
    // With no clip the width is the surface width.
    EXPECT_EQ(info("width"), "200");
    EXPECT_EQ(info("surfacewidth"), "200");
    EXPECT_EQ(info("surfaceheight"), "100");
}

TEST_F(LayerPropertiesTest, FlagsModesAndColours) {
    // A flag is off only for "0", so "false" and the empty text both turn it on. Mode names must
    // match in lower case, so "Add" leaves mode 0.
    apply({{"reversex", "false"},
           {"reversey", "0"},
           {"negative", ""},
           {"visible", "0"},
           {"layermode", "Add"},
           {"colormultiply", "0xFF8080"}});
    EXPECT_EQ(info("reversex"), "1") << "only 0 is off";
    EXPECT_EQ(info("reversey"), "0");
    EXPECT_EQ(info("negative"), "1");
    EXPECT_EQ(info("visible"), "0");
    EXPECT_EQ(info("layermode"), "0") << "mode names are exact";
    EXPECT_EQ(layer->getColorMultiply(), 0xFF8080);
    // The mode values are 1 for add, 2 for multiply, 4 for screen and 0 for normal.
    const std::pair<const char*, int> modes[] = {{"add", 1}, {"multiply", 2}, {"screen", 4}, {"normal", 0}};
    for (const auto& mode : modes) {
        apply({{"layermode", mode.first}});
        EXPECT_EQ(layer->getLayerMode(), mode.second) << mode.first;
    }
    // The colour is read as hex with or without 0x and reported in decimal. "red" starts with no
    // hex digit, so it gives 0.
    apply({{"colormultiply", "FF8080"}});
    EXPECT_EQ(info("colormultiply"), std::to_string(0xFF8080));
    apply({{"colormultiply", "red"}});
    EXPECT_EQ(layer->getColorMultiply(), 0);
}

TEST_F(LayerPropertiesTest, ClipNeedsExactlyFourNumbers) {
    apply({{"clip", "10,20,300,40"}});
    EXPECT_EQ(info("clip"), "10,20,300,40");
    EXPECT_EQ(info("width"), "300");
    // Three or five numbers are ignored and the earlier clip of 10,20,300,40 stays; a valid clip
    // also sets the width, here to 300.
    apply({{"clip", "0,0,100"}});
    apply({{"clip", "0,0,100,50,1"}});
    EXPECT_EQ(info("clip"), "10,20,300,40");
    layer->setDragArea(TRect<float>(0.0f, 0.0f, 99.0f, 49.0f, false));
    EXPECT_EQ(info("dragarea"), "0,0,99,49");
}

TEST_F(LayerPropertiesTest, ShaderConstantsNameOtherParameters) {
    // shaderconstant names other parameters; "none" names none and is dropped, leaving two. Each
    // value list splits at commas, so tint gives 1 and 0.5.
    apply({{"shader", "glow"}, {"shaderconstant", "gain,tint,none"}, {"gain", "1.5"}, {"tint", "1,0.5"}});
    EXPECT_EQ(info("shader"), "glow");
    EXPECT_EQ(info("shaderconstant.size"), "2");
    EXPECT_EQ(info("shaderconstant.0.name"), "gain");
    EXPECT_EQ(info("shaderconstant.0.data.size"), "1");
    EXPECT_EQ(info("shaderconstant.0.data.0"), "1.5");
    EXPECT_EQ(info("shaderconstant.1.name"), "tint");
    EXPECT_EQ(info("shaderconstant.1.data.0"), "1");
    EXPECT_EQ(info("shaderconstant.1.data.1"), "0.5");
    // A name with no parameter of its own leaves the list empty.
    apply({{"shaderconstant", "k"}});
    EXPECT_TRUE(layer->getShaderConstants().empty());
}

TEST_F(LayerPropertiesTest, LayerWithoutSurfaceWritesNoSurfaceSize) {
    // A layer without a surface reports size 0 and writes no surface size, so the 77 stored before
    // stays and surfaceheight never appears. Colour multiply defaults to 16777215, which is
    // 0xFFFFFF.
    auto bare = std::make_shared<CLayer>(ram.renderer);
    vars.setInt("b.surfacewidth", 77);
    getLayerInfo(bare, vars, "b.");
    EXPECT_EQ(vars.getInt("b.width"), 0);
    EXPECT_EQ(vars.getInt("b.height"), 0);
    EXPECT_EQ(vars.getInt("b.surfacewidth"), 77);
    EXPECT_EQ(vars.find("b.surfaceheight"), nullptr);
    EXPECT_EQ(vars.getInt("b.colormultiply"), 16777215);
    EXPECT_EQ(vars.getString("b.clip"), "0,0,0,0");
}

TEST(LayerPropertyNumbers, ReadLikeTheCLibraryWithoutLocale) {
    // Numbers are read like strtod: leading spaces are skipped and trailing text ignored. A
    // doubled sign gives 0, a 0x prefix reads hex, overflow gives infinity and underflow gives 0.
    EXPECT_DOUBLE_EQ(readTagNumber("  -2.5e1xyz"), -25.0);
    EXPECT_DOUBLE_EQ(readTagNumber("abc"), 0.0);
    EXPECT_DOUBLE_EQ(readTagNumber("--5"), 0.0);
    EXPECT_DOUBLE_EQ(readTagNumber("0x10"), 16.0);
    EXPECT_TRUE(std::isinf(readTagNumber("1e999")));
    EXPECT_DOUBLE_EQ(readTagNumber("1e-999"), 0.0);
    // readTagHex holds at 0xFFFFFFFF past 32 bits, and "-1" wraps to all ones. formatTagFloat
    // prints nine significant digits, so 0.333f shows its stored value.
    EXPECT_EQ(readTagHex("0xff8080"), 0xFF8080u);
    EXPECT_EQ(readTagHex("FFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(readTagHex("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(formatTagFloat(0.333f), "0.333000004");
    EXPECT_EQ(formatTagFloat(1e20f), "1.00000002e+20");
    EXPECT_EQ(formatTagFloat(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(formatTagFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
}

} // namespace
} // namespace tolvane
