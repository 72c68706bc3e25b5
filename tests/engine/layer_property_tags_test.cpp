// Scenarios of lyprop, lyshader, lyevent and lydrag over a real stage: keywords read back through the var
// tag, records as a loaded game replays them, pool holds of group masks, and pointer events driven frame by
// frame by a scripted pointer.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "tests/support/stage_fixture.h"
#include "tests/unit/display/display_fixture.h"

namespace tolvane {
namespace {

using S = CTolvane;

// Fixture for the property, shader and event tags over a real stage. Each scenario is booted by
// run, its per-layer records are read with records, and a saved record can be dispatched again
// through replay. The fake pointer is moved frame by frame so that harness.frame() delivers drags,
// rollovers and clicks to the layers.
class LayerPropertyTagsTest : public CStageFixture {
protected:
    // Registered before any layer is made: layers take the process's pointer when they are built.
    testing_display::CFakePointer pointer;
    // Counts the scenarios so each run writes its own file: the first run writes scene1.iet and
    // the second writes scene2.iet.
    int scenes = 0;

    // Boots a scenario as a fresh game: the records kept so far are dropped.
    void run(const std::string& script) {
        // Dropping every record first means records() shows only what this scenario kept. The
        // replay tests rely on this, since they expect an empty list right after a fresh run.
        harness.saveData->layerRecords.clear();
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        // A stop tag is appended after the scenario's own lines.
        harness.writeFile(name, script + "\n[stop]\n");
        // The boot returns false on success. Because this is an ASSERT inside a void helper, a
        // failed boot returns from run only, and the calling test carries on.
        ASSERT_FALSE(harness.boot(name));
        // The checks that follow read the stage only after this one frame.
        harness.frame();
    }
    // Looks up a layer by its dotted path from the root, giving null when no layer has that path;
    // the tests use this to see that a layer is gone.
    std::shared_ptr<CLayerSet> layer(const std::string& path) {
        return stage->getRootLayer()->findLayer(path);
    }
    // operator[] adds an empty list for a path that has no records, so asking about such a path
    // yields size 0.
    std::vector<CScriptBlock>& records(const std::string& path) {
        return harness.saveData->layerRecords[path];
    }
    // dispatchTag takes a non-const block, so the saved record is copied first. As kReplay, the
    // tag acts as it would while a load runs, and it keeps no record.
    void replay(const CScriptBlock& block) {
        CScriptBlock copy = block;
        harness.engine().dispatchTag(copy, S::EDispatch::kReplay);
    }
    // A one-byte PNG of width x height in the game folder.
    void writeMask(const std::string& name, int width, int height) {
        auto surface = makeSurface();
        // The gray format gives one byte per pixel; 0x80 fills every byte with half intensity.
        ASSERT_FALSE(surface->create(width, height, kSurfaceFormatGray, kSurfaceFlagNone));
        surface->fill(0x80);
        ASSERT_FALSE(harness.writePicture(name, surface));
    }
    int holds(const std::string& name) {
        // This copies the pool's live map. A name that is not in it counts as 0 holds; otherwise
        // the pool's reference count for that surface is returned.
        auto live = stage->getSurfaceManager()->getLiveSurfaces();
        const auto found = live.find(name);
        return found == live.end() ? 0 : stage->getSurfaceManager()->getRefCount(found->second);
    }
    // Gives the names of the Lua functions the handlers called, in call order, dropping their
    // arguments.
    std::vector<std::string> luaCalls() {
        std::vector<std::string> names;
        for (const auto& call : harness.lua->calls) names.push_back(call.first);
        return names;
    }
};

TEST_F(LayerPropertyTagsTest, EveryKeywordReadsBackThroughTheVarTag) {
    // The second lyprop's clip has only three values, so the clip stays as the first tag set it.
    // Its layermode "Add" replaces "screen" and reads back as 4.
    run("[lyc id=a width=20 height=10 color=FF0000]\n"
        "[lyprop id=a left=5 top=-3 alpha=128 anchorx=1 anchory=2 xscale=50 yscale=33.3 rotate=45 "
        "reversex=false reversey=0 clip=1,2,10,8 layermode=screen negative=1 grayscale=1 "
        "colormultiply=0xFF8080 "
        "shader=glow shaderconstant=gain,tint,none gain=1.5 tint=1,0.5 clickablethreshold=7 draggable=false "
        "dragarea=0,0,99,49 visible=1]\n"
        "[lyprop id=a clip=0,0,100 layermode=Add]\n"
        "[var system=get_layer_info name=i id=a]");
    // Width 10 and height 8 come from the clip's last two values. yscale 33.3 reads back truncated
    // to 33. "false" for reversex and draggable reads back 1, while "0" reads 0. 0xFF8080 reads as
    // decimal 16744576. The constant "none" has no keyword of its own in the tag and is left out,
    // so the size is 2.
    const std::map<std::string, std::string> expected = {
        {"left", "5"},
        {"top", "-3"},
        {"width", "10"},
        {"height", "8"},
        {"alpha", "128"},
        {"anchorx", "1"},
        {"anchory", "2"},
        {"xscale", "50"},
        {"yscale", "33"},
        {"rotate", "45"},
        {"reversex", "1"},
        {"reversey", "0"},
        {"visible", "1"},
        {"surfacewidth", "20"},
        {"surfaceheight", "10"},
        {"clip", "1,2,10,8"},
        {"layermode", "4"},
        {"negative", "1"},
        {"grayscale", "1"},
        {"colormultiply", "16744576"},
        {"shader", "glow"},
        {"shaderconstant.size", "2"},
        {"shaderconstant.0.name", "gain"},
        {"shaderconstant.0.data.size", "1"},
        {"shaderconstant.0.data.0", "1.5"},
        {"shaderconstant.1.name", "tint"},
        {"shaderconstant.1.data.size", "2"},
        {"shaderconstant.1.data.1", "0.5"},
        {"clickablethreshold", "7"},
        {"draggable", "1"},
        {"dragarea", "0,0,99,49"},
    };
    // Each keyword is reported by name when it fails, so one bad value does not hide the others.
    for (const auto& entry : expected)
        EXPECT_EQ(harness.var("i." + entry.first), entry.second) << entry.first;
    // Alpha already shows on the engine layer, while left stays 0 on the set until a flip. This is
    // the split the next two checks describe.
    auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer("a"));
    EXPECT_FLOAT_EQ(engineLayer->getShownAlpha(), 128.0f / 255.0f);
    EXPECT_EQ(layer("a")->getLeft(), 0.0f) << "the shared keywords show after the next flip";
    EXPECT_TRUE(layer("a")->getDraggable()) << "lyprop's own keywords act on both pages at once";

    // The two lyprop tags fold into one record whose later values win: layermode is "Add", while
    // left=5 is kept from the first tag.
    ASSERT_EQ(records("a").size(), 2u) << "lyc, then one merged lyprop";
    EXPECT_EQ(records("a")[1].getParameter("left"), "5");
    EXPECT_EQ(records("a")[1].getParameter("layermode"), "Add");
    // Every engine message looked for in these tests ends with "。", so no line containing it means
    // nothing was reported.
    EXPECT_TRUE(harness.logLinesWith("。").empty()) << harness.logText();
}

TEST_F(LayerPropertyTagsTest, RootMessageLayersAndMissingIds) {
    // "!" names the root's edit page and "~" names the default message layer. "~nobody" and "gone"
    // match no layer.
    run("[lyc id=t width=4 height=4 color=FFFFFF]\n[lyprop id=! left=10]\n"
        "[lyprop id=~ left=3 draggable=1 shadertexture=t0 t0=t intermediate_render=1]\n"
        "[lyprop id=~nobody left=1]\n[lyprop id=gone left=1]\n[lyprop id=t shadertexture=a,b a=t b=gone]\n");
    EXPECT_EQ(stage->getRootLayer()->getEditPage()->getLeft(), 10.0f);
    EXPECT_EQ(records("!").size(), 1u);
    const auto& message = stage->findMessageLayer("")->layer;
    EXPECT_EQ(message->getLeft(), 3.0f);
    // The message layer took left=3 but ignored draggable, shadertexture and intermediate_render.
    EXPECT_FALSE(message->getDraggable()) << "a message layer takes the shared keywords only";
    EXPECT_TRUE(message->getShaderTextures().empty());
    EXPECT_EQ(records("~").size(), 1u);
    // The two lines come from "~nobody" and "gone". The shader texture b, bound to the missing
    // layer, adds no line and is simply dropped.
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 2u) << harness.logText();
    const auto textures = layer("t")->getShaderTextures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].first, "a");
    // Texture a is bound to t's own surface, since the tag gave a=t.
    EXPECT_EQ(textures[0].second, layer("t")->getSurface());
}

TEST_F(LayerPropertyTagsTest, AFinishedTweensEndValueIsRestoredWhenTheRecordsReplay) {
    // The tween's end value of left is folded into a lyprop record together with top=7, so a
    // replay puts the layer where the finished tween left it.
    run("[lyc id=a width=8 height=8 color=FF0000][flip]\n[lytween id=a param=left from=0 to=100 time=100]\n"
        "[lyprop id=a top=7]");
    harness.frames(10, 20);
    ASSERT_EQ(records("a").size(), 2u);
    const std::vector<CScriptBlock> saved = records("a");
    EXPECT_EQ(saved[1].name, "lyprop");
    EXPECT_EQ(saved[1].getParameter("left"), "100");
    EXPECT_EQ(saved[1].getParameter("top"), "7");

    // Booting a bare stop scene removes layer a and clears the records, as the two asserts below
    // confirm.
    run("[stop]"); // a fresh scene, as a load starts
    ASSERT_FALSE(layer("a"));
    ASSERT_TRUE(records("a").empty());
    // The saved records are replayed in order, the lyc first and then the merged lyprop.
    for (const CScriptBlock& block : saved) replay(block);
    EXPECT_EQ(layer("a")->getEditPage()->getLeft(), 100.0f);
    EXPECT_EQ(layer("a")->getEditPage()->getTop(), 7.0f);
    EXPECT_TRUE(records("a").empty()) << "a replayed tag keeps no record";
}

TEST_F(LayerPropertyTagsTest, IntermediateRenderingAndAGroupMaskThatIsGivenBack) {
    writeMask("m1.png", 4, 4);
    writeMask("m2.png", 4, 4);
    // intermediate_render=2 switches intermediate rendering on with the opaque format.
    run("[lyc id=g.x width=4 height=4 color=FF0000]\n[lyprop id=g intermediate_render=2]\n");
    EXPECT_TRUE(layer("g")->getIntermediateLayer());
    EXPECT_EQ(layer("g")->getIntermediateFormat(), kSurfaceFormatOpaque);
    CScriptBlock off("lyprop");
    off.parameters = {{"id", "g"}, {"intermediate_render", "0"}};
    replay(off);
    EXPECT_FALSE(layer("g")->getIntermediateLayer());
    EXPECT_EQ(layer("g")->getIntermediateFormat(), kSurfaceFormatOpaque) << "switching off leaves the format";

    CScriptBlock mask("lyprop");
    mask.parameters = {{"id", "g"}, {"intermediate_render_mask", "m1.png"}};
    // The same mask is replayed three times; the repeats add no hold beyond the first.
    for (int i = 0; i < 3; ++i) replay(mask);
    EXPECT_EQ(holds("m1.png"), 1) << "setting the same mask again pins nothing more";
    mask.parameters["intermediate_render_mask"] = "m2.png";
    // Changing to m2 gives back m1's hold in the same step, which leaves m1 at 0 and m2 at 1.
    replay(mask);
    EXPECT_EQ(holds("m1.png"), 0);
    EXPECT_EQ(holds("m2.png"), 1);
    EXPECT_EQ(layer("g")->getMaskSurface(), stage->getSurfaceManager()->getLiveSurfaces()["m2.png"]);
    CScriptBlock remove("lydel");
    remove.parameters = {{"id", "g"}};
    // A replayed lydel of the group releases the mask it held.
    replay(remove);
    EXPECT_EQ(holds("m2.png"), 0) << "the group's end gives its mask back";
}

TEST_F(LayerPropertyTagsTest, ShadersAreAcceptedAndChangeNothingOnTheSoftwareRenderer) {
    harness.writeFile("glow.hlsl", "float4 main() : SV_Target { return 1; }");
    // The first file exists and is accepted; the second is missing and logs file-not-found once.
    // No line mentioning shaders is written.
    run("[lyshader id=glow file=glow.hlsl]\n[lyshader id=none file=missing.hlsl]\n");
    EXPECT_EQ(harness.logLinesWith("指定されたファイルが見つかりません。").size(), 1u) << harness.logText();
    EXPECT_TRUE(harness.logLinesWith("シェーダー").empty()) << harness.logText();
}

TEST(LayerShaderTags, CompileErrorsFollowTheMessageOnTheNextLine) {
    // This uses a plain engine harness rather than the stage fixture, so the stage's game files
    // and shader results can be set directly.
    CEngineHarness h;
    // The length 17 keeps the embedded NUL: "float4 main(" is 12 bytes, then the NUL, then "tail"
    // is 4. Without the length, the constructor would stop at the NUL.
    h.stage->gameFiles["bad.hlsl"] = std::string("float4 main(\0tail", 17);
    // Setting an error makes the stage report a failed compile.
    h.stage->shaderError = "line 1: syntax error";
    h.writeFile("main.iet", "[lyshader id=bad file=bad.hlsl]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.stage->shaders["bad"], "float4 main(") << "the source ends at its first NUL";
    const auto lines = h.logLinesWith("シェーダーのコンパイルに失敗しました。");
    ASSERT_EQ(lines.size(), 1u) << h.logText();
    // The compiler's text follows the failure message after a newline, within the same log text.
    EXPECT_NE(h.logText().find("シェーダーのコンパイルに失敗しました。\nline 1: syntax error"),
              std::string::npos)
        << h.logText();
}

TEST_F(LayerPropertyTagsTest, DraggingStaysInItsAreaAndFiresItsEventsInOrder) {
    // The layer sits at (10, 10), is 10 x 10, and is draggable within the area 0,0,30,20.
    run("[lyc id=d width=10 height=10 color=FF0000]\n[lyprop id=d left=10 top=10 draggable=1 "
        "dragarea=0,0,30,20]\n"
        "[lyevent id=d type=dragin mode=init handler=calllua function=dragin]\n"
        "[lyevent id=d type=drag mode=init handler=calllua function=drag]\n"
        "[lyevent id=d type=dragout mode=init handler=calllua function=dragout]\n[flip]");
    pointer.moveTo(12, 12);
    pointer.buttons(true, true, false);
    harness.frame();
    EXPECT_EQ(luaCalls(), (std::vector<std::string>{"dragin"}));
    pointer.buttons(true, false, false);
    pointer.moveTo(20, 15);
    harness.frame();
    // The pointer moved from (12, 12) to (20, 15), so the layer follows by (8, 3): 10 + 8 = 18 and
    // 10 + 3 = 13.
    EXPECT_EQ(layer("d")->getLeft(), 18.0f);
    EXPECT_EQ(layer("d")->getTop(), 13.0f);
    pointer.moveTo(60, 40);
    harness.frame();
    // Following the pointer to (60, 40) would put the layer at (58, 38); it is held to at most
    // (30, 20).
    EXPECT_EQ(layer("d")->getLeft(), 30.0f) << "held inside the drag area";
    EXPECT_EQ(layer("d")->getTop(), 20.0f);
    pointer.buttons(false, false, false);
    harness.frame();
    pointer.moveTo(5, 5);
    harness.frame();
    EXPECT_EQ(layer("d")->getLeft(), 30.0f) << "the drag ended with the button";
    EXPECT_EQ(luaCalls(), (std::vector<std::string>{"dragin", "drag", "drag", "dragout"}));
    // The drag handler is given the layer's id as an argument.
    EXPECT_EQ(harness.lua->calls[0].second.at("id"), "d");

    // lydrag starts a drag from wherever the pointer is.
    pointer.moveTo(40, 30);
    CScriptBlock missing("lydrag");
    missing.parameters = {{"id", "nope"}};
    harness.engine().dispatchTag(missing, S::EDispatch::kLive);
    // lydrag takes the pointer at (40, 30) against the layer at (30, 20) as a (10, 10) offset.
    // Moving to (35, 28) then gives left 35 - 10 = 25.
    CScriptBlock drag("lydrag");
    drag.parameters = {{"id", "d"}};
    harness.lua->calls.clear();
    harness.engine().dispatchTag(drag, S::EDispatch::kLive);
    pointer.buttons(true, false, false);
    pointer.moveTo(35, 28);
    harness.frame();
    EXPECT_EQ(layer("d")->getLeft(), 25.0f);
    std::vector<std::string> calls = luaCalls();
    // Sorting the calls checks only which handlers ran in that frame, not their order.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"drag", "dragin"}));
    // The lydrag on "nope" is the one layer-not-found line.
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 1u) << harness.logText();
}

// A reaction set on a layer made or moved since the last frame, or on a hidden layer moved and shown again in
// one frame, goes with where the layer shows now: a pointer where the layer was (or, made, at the origin that
// no pass has placed it away from yet) sets off nothing, one where it shows now sets off the reaction as it
// would later.
TEST_F(LayerPropertyTagsTest, AReactionSetAsTheLayerIsMadeOrMovedFollowsWhereItShows) {
    // The four reactions under test; push marks those that need the button pressed over the layer.
    const struct {
        const char* tag;
        const char* extra; // properties the reaction needs
        bool push;         // the button goes down (and clicks) where the pointer is
    } reactions[] = {
        {"setonclick", "", true},
        {"setonrollover", "", false},
        {"setonrollout", "", false},
        {"setondragin", " draggable=1", true},
    };
    // Each history ends with b placed at (30, 30) and shown. Only "moved and shown" sets the
    // reaction while b is hidden, before it is placed.
    const struct {
        const char* name;
        const char* before;  // the layer, before it is placed at (30, 30) and shown
        bool reactionBefore; // the reaction is set then, while the layer is hidden
    } histories[] = {
        {"made", "[lyc id=b width=10 height=10 color=00FF00]", false},
        {"moved", "[lyc id=b width=10 height=10 color=00FF00][flip][wait time=50]", false},
        {"moved and shown", "[lyc id=b width=10 height=10 color=00FF00][lyprop id=b visible=0]", true},
    };
    // The loops cover 4 reactions x 3 histories x 2 pointer places, giving 24 cases. Each case
    // boots its own scenario.
    for (const auto& reaction : reactions)
        for (const auto& history : histories)
            for (const bool over : {false, true}) {
                SCOPED_TRACE(std::string(reaction.tag) + ", " + history.name + (over ? ", over" : ", away"));
                harness.lua->calls.clear();
                pointer.buttons(false, false, false);
                // (35, 35) lies inside b once it is placed at (30, 30). (5, 5) is where a
                // just-made b would cover at the origin, and where nothing covers it after it is
                // placed.
                pointer.moveTo(over ? 35 : 5, over ? 35 : 5);
                const std::string set =
                    std::string("[") + reaction.tag + " id=b handler=calllua function=fired]";
                const std::string place =
                    std::string("[lyprop id=b left=30 top=30 visible=1") + reaction.extra + "]";
                if (history.reactionBefore)
                    run(history.before + set + "[flip][wait time=50]" + place + "[flip]");
                else
                    run(history.before + place + set + "[flip]");
                // A few frames pass with the pointer still, so a rollover can happen before any
                // button goes down.
                harness.frames(6);
                pointer.buttons(reaction.push, reaction.push, reaction.push);
                harness.frame();
                pointer.buttons(false, false, false);
                // Leaving to (60, 5) lets a rollout fire in the over case only. Every reaction
                // should fire exactly once over b, and never away from it.
                pointer.moveTo(60, 5); // away from both places
                harness.frames(2);
                EXPECT_EQ(luaCalls().size(), size_t(over ? 1 : 0));
            }
}

TEST_F(LayerPropertyTagsTest, OneClickPerFrameUnlessAReactionPenetrates) {
    for (const char* penetration : {"", "penetration=1"}) {
        SCOPED_TRACE(penetration);
        harness.lua->calls.clear();
        // b is made after a, so it is on top, and both cover (5, 5). Only b's event can carry
        // penetration=1.
        run(std::string(
                "[lyc id=a width=20 height=20 color=FF0000][lyc id=b width=20 height=20 color=00FF00]\n"
                "[lyevent id=a type=click mode=init handler=calllua function=a]\n"
                "[lyevent id=b type=click mode=init handler=calllua function=b ") +
            penetration + "]\n[flip]");
        pointer.moveTo(5, 5);
        pointer.buttons(false, false, true);
        harness.frame();
        pointer.buttons(false, false, false);
        harness.frame();
        std::vector<std::string> calls = luaCalls();
        std::sort(calls.begin(), calls.end());
        // With penetration, the click passes through b and reaches a as well.
        if (*penetration)
            EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
        else
            EXPECT_EQ(calls, (std::vector<std::string>{"b"})) << "b is on top and takes the frame's click";
    }
}

// While a transition runs the tree takes no pointer event: a click on a button the crossfade is still
// bringing in presses nothing, neither then nor once the transition ends.
TEST_F(LayerPropertyTagsTest, AClickDuringATransitionReachesNoLayer) {
    // The transition's time of 100000 keeps it running until the input click below ends it.
    run("[lyc id=a width=20 height=20 color=FF0000]\n"
        "[setonclick id=a handler=calllua function=pressed]\n[trans type=1 time=100000]");
    ASSERT_EQ(harness.engine().getRunState(), CTolvane::STATUS_TRANSITION);
    pointer.moveTo(5, 5);
    pointer.buttons(false, false, true);
    harness.frame();
    pointer.buttons(false, false, false);
    // The click is given through the harness's input, not the fake pointer.
    harness.input->click(); // the player's click role ends the transition
    harness.frames(2);
    EXPECT_EQ(harness.engine().getRunState(), CTolvane::STATUS_STOP);
    // The press made while the transition ran was not delivered, not even after the transition
    // finished.
    EXPECT_TRUE(luaCalls().empty());
    // Once it has ended the button answers.
    pointer.buttons(false, false, true);
    harness.frame();
    EXPECT_EQ(luaCalls(), std::vector<std::string>{"pressed"});
}

TEST_F(LayerPropertyTagsTest, EventRecordsFollowInitResetEnableAndDisable) {
    // The doubleclick init without a handler, the unknown mode "on" and the id "nope" change
    // nothing and log nothing.
    run("[lyc id=a.b.c width=4 height=4 color=FF0000][lyc id=w width=4 height=4 color=FF0000]\n"
        "[lyevent id=w type=click mode=init handler=calllua function=one]\n"
        "[lyevent id=w type=click mode=init handler=calllua function=two]\n"
        "[lyevent id=w type=rollover mode=init handler=calllua function=over]\n"
        "[lyevent id=w type=doubleclick mode=init][lyevent id=w type=click mode=on][lyevent id=nope "
        "type=click "
        "mode=init]\n"
        "[lyevent id=a type=click mode=init handler=calllua function=group]\n"
        "[lyevent id=a type=click mode=disable][lyevent id=a type=click mode=disable]");
    EXPECT_TRUE(harness.logLinesWith("。").empty()) << "unknown types, modes and ids pass silently";
    // w keeps its lyc, the click init and the rollover init. The second click init took the place
    // of the first.
    ASSERT_EQ(records("w").size(), 3u);
    EXPECT_EQ(records("w")[1].getParameter("function"), "two") << "the later init replaced the earlier one";
    EXPECT_EQ(records("w")[2].getParameter("function"), "over");
    EXPECT_TRUE(layer("w")->isEventEnabled(ILayer::kEventClick));
    for (const char* path : {"a.b", "a.b.c"}) {
        // A disable on group a is recorded under each descendant's own path. a.b has no lyc of its
        // own, so it has 1 record; a.b.c has its lyc plus the disable, so 2.
        ASSERT_EQ(records(path).size(), size_t(std::string(path) == "a.b" ? 1 : 2)) << path;
        EXPECT_EQ(records(path).back().getParameter("mode"), "disable") << path;
        EXPECT_EQ(records(path).back().getParameter("id"), path);
    }
    ASSERT_EQ(records("a").size(), 2u) << "the init, then the two disables merged into one record";
    EXPECT_EQ(records("a")[0].getParameter("mode"), "init");
    EXPECT_EQ(records("a")[1].getParameter("mode"), "disable");
    EXPECT_FALSE(layer("a.b.c")->isEventEnabled(ILayer::kEventClick));

    // In this second scenario, the disable and the later enable on a leave no record. The init
    // followed by a reset removes both the record and the handler on w.
    run("[lyc id=a.b.c width=4 height=4 color=FF0000][lyc id=w width=4 height=4 color=FF0000]\n"
        "[lyevent id=a type=click mode=disable]\n[lyevent id=a type=click mode=enable]\n"
        "[lyevent id=w type=click mode=init handler=calllua function=one][lyevent id=w type=click "
        "mode=reset]");
    EXPECT_TRUE(records("a").empty());
    EXPECT_EQ(records("a.b.c").size(), 1u) << "only its lyc is left";
    EXPECT_TRUE(layer("a.b.c")->isEventEnabled(ILayer::kEventClick));
    EXPECT_EQ(records("w").size(), 1u);
    EXPECT_FALSE(layer("w")->getEventHandler(ILayer::kEventClick));
}

TEST_F(LayerPropertyTagsTest, AHandlerSetOnALockedButtonLeavesItLocked) {
    // The click event is disabled first. setonclick and delonclick then change only the handler,
    // so the button stays locked.
    run("[lyc id=w width=20 height=20 color=FF0000]\n[lyevent id=w type=click mode=disable]\n"
        "[setonclick id=w handler=calllua function=old][delonclick id=w]\n"
        "[setonclick id=w handler=calllua function=set]\n[flip]");
    EXPECT_FALSE(layer("w")->isEventEnabled(ILayer::kEventClick)) << "seton and delon set the handler only";
    EXPECT_TRUE(layer("w")->getEventHandler(ILayer::kEventClick));
    pointer.moveTo(5, 5);
    pointer.buttons(false, false, true);
    harness.frame();
    pointer.buttons(false, false, false);
    harness.frame();
    EXPECT_TRUE(luaCalls().empty()) << "the locked button does not react";
    // The records replay in order after a load: the lock, then the handler, which keeps it.
    for (const CScriptBlock& record : std::vector<CScriptBlock>(records("w"))) replay(record);
    EXPECT_FALSE(layer("w")->isEventEnabled(ILayer::kEventClick));

    // Only lyevent's init and reset switch the event on again.
    CScriptBlock init("lyevent");
    init.parameters = {
        {"id", "w"}, {"type", "click"}, {"mode", "init"}, {"handler", "calllua"}, {"function", "init"}};
    // A live lyevent init enables the click event again.
    harness.engine().dispatchTag(init, S::EDispatch::kLive);
    EXPECT_TRUE(layer("w")->isEventEnabled(ILayer::kEventClick));
}

} // namespace
} // namespace tolvane
