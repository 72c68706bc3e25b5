/*
 * Tests CBackLog, which records pages of printed text as tag lists, font stacks and boxes, and
 * shows them again either a page at a time or as a scrolled column. The fixture writes three
 * fixed-advance pre-rendered fonts into a temporary folder and builds text layers over them with
 * makeLayer. It also seeds each of the backlog's four tween lists with one entry whose time, 1 to
 * 4, lets CSpyLayer name the list it was handed. Pages are recorded with addPage and shown by
 * binding a layer. The scroll tests also give a prototype layer and a picture area, then lay out
 * on each update.
 */
#include "core/char_code.h"
#include "core/serializer.h"
#include "graphics/image_loaders.h"
#include "graphics/png.h"
#include "text/backlog.h"
#include "text/font_cache.h"
#include "text/font_renderer.h"
#include "text/rendered_font.h"
#include "text/text_links.h"
#include "text/text_tween_record.h"
#include "text_fixture.h"
#include "tools/rft_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

namespace rft = rftbuilder;

// A text layer that remembers the tween lists it was given (each list of the tests is told apart by its
// time) and the links opened on it.
class CSpyLayer : public CTextLayer, public ITextLinks {
public:
    using CTextLayer::CTextLayer;
    // One string per play or clear call, in call order: the action, the list's name and, for
    // plays, whether only new text was played.
    std::vector<std::string> events;
    std::vector<TLinkFunction> clicks;
    // Counts enableLinks calls; linksOpen rises on beginLink and falls on endLink, so 0 means each
    // link begun was also ended.
    int linksEnabled = 0;
    int linksOpen = 0;

    // Records the call, then hands it to CTextLayer so the layer still shows and hides its text as
    // usual.
    void playTweens(const TTweenList& list, bool onlyNew) override {
        events.push_back("play " + name(list) + (onlyNew ? " new" : " all"));
        CTextLayer::playTweens(list, onlyNew);
    }
    void clearWithTweens(const TTweenList& list) override {
        events.push_back("clear " + name(list));
        CTextLayer::clearWithTweens(list);
    }
    // Keeps only the click callback, which a test can call later to run what the backlog attached
    // to the link; the other two callbacks are dropped.
    void beginLink(TLinkFunction click, TLinkFunction, TLinkFunction) override {
        clicks.push_back(std::move(click));
        ++linksOpen;
    }
    void endLink() override { --linksOpen; }
    void enableLinks() override { ++linksEnabled; }

    // SetUp gives list (up, out) the time 1 + 2*up + out, so down_in is (false, false), down_out
    // (false, true), up_in (true, false) and up_out (true, true); an empty list is none and any
    // other first time is ?.
    static std::string name(const TTweenList& list) {
        if (list.empty()) return "none";
        switch (list[0].time) {
        case 1:
            return "down_in";
        case 2:
            return "down_out";
        case 3:
            return "up_in";
        case 4:
            return "up_out";
        }
        return "?";
    }
};

CScriptBlock tag(const std::string& name, CScriptBlock::Parameters parameters = {}) {
    CScriptBlock block(name);
    block.parameters = std::move(parameters);
    return block;
}

// The text goes in the data parameter, which the save test reads back from a loaded page.
CScriptBlock print(const std::string& text) {
    return tag("print", {{"data", text}});
}

// Face and ruby face both name the fonts SetUp writes at sizes 10, 20 and 30.
CFontProperty fontOfSize(uint32_t size) {
    CFontProperty property;
    property.face = property.rubyface = "fix";
    property.size = size;
    property.rubysize = 0;
    property.width = 200.0f;
    property.height = 1000.0f;
    return property;
}

// Text layers over a pre-rendered font whose glyphs are 10 x 20 ("fix" at 20), so a page's box is exact.
class BacklogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testing_images::makeTempFolder("backlog");
        factory = std::make_shared<texttest::CFolderFileFactory>(folder);
        auto registry = std::make_shared<CImageLoaders>(factory);
        registry->addLoader(std::make_shared<CPng>());
        loaders = registry;
        cache = std::make_shared<CFontCache>();
        renderer = std::make_shared<CMemoryRenderer>(0, 0, true);
        rft::Options options;
        options.magic = "rft3";
        options.header = rft::makeHeader(false, false);
        // Each font's advance is half its height: 10 at 20 pixels, 15 at 30 and 5 at 10, which the
        // width checks below count in.
        texttest::writeFile(folder, "fix_20.rft", rft::fixedAdvanceFont(options, 10, 20, rft::asciiCodes()));
        texttest::writeFile(folder, "fix_30.rft", rft::fixedAdvanceFont(options, 15, 30, rft::asciiCodes()));
        texttest::writeFile(folder, "fix_10.rft", rft::fixedAdvanceFont(options, 5, 10, rft::asciiCodes()));
        // One entry per list, its time telling the lists apart in CSpyLayer::name; the save test
        // also compares these entries after a reload.
        for (int i = 1; i <= 4; ++i) {
            CTextLayer::CTweenInfo tween;
            tween.time = i;
            backlog.getTweenList(i > 2, i % 2 == 0).push_back(tween);
        }
    }

    // Every layer gets its own font and font renderer but shares the fixture's loaders, cache and
    // renderer.
    std::shared_ptr<CSpyLayer> makeLayer() {
        auto font = std::make_shared<CRenderedFont>(loaders, factory, cache);
        auto fontRenderer =
            std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, renderer, cache);
        auto layer = std::make_shared<CSpyLayer>(fontRenderer, renderer);
        // Assigns only the CTextProperty part of the 20-pixel font to the layer's property,
        // leaving any fields beyond that base as the layer set them.
        static_cast<CTextProperty&>(layer->property) = fontOfSize(20);
        return layer;
    }

    // Records a page of the given lines (each a "print", "rt" between them) through a message layer that
    // printed them.
    void addPage(const std::vector<std::string>& lines, const std::string& annotation = "") {
        // The layer is fed the same lines and breaks as the tags, an rt with each newLine, so the
        // box recorded from the layer matches what the tags replay.
        auto layer = makeLayer();
        CBackLog::TTags tags;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                tags.push_back(tag("rt"));
                layer->newLine(false);
            }
            tags.push_back(print(lines[i]));
            layer->printText(lines[i]);
        }
        // The page's font stack is the single 20-pixel font the layer printed in.
        backlog.addPage(*layer, {fontOfSize(20)}, tags, true, annotation);
    }

    std::string folder;
    std::shared_ptr<texttest::CFolderFileFactory> factory;
    std::shared_ptr<IImageLoader> loaders;
    std::shared_ptr<CFontCache> cache;
    std::shared_ptr<CMemoryRenderer> renderer;
    CBackLog backlog;
};

TEST_F(BacklogTest, PagesNeedAPrintAndTheOldestGoesPastTheCap) {
    auto layer = makeLayer();
    // rt and font alone draw nothing, so this call is expected to add no page.
    backlog.addPage(*layer, {}, {tag("rt"), tag("font", {{"size", "30"}})}, true, "");
    EXPECT_EQ(backlog.getPageCount(), 0) << "no print, no page";
    backlog.addPage(*layer, {}, {print("a"), tag("rt"), print("b")}, true, "");
    EXPECT_EQ(backlog.getPageCount(), 1) << "several prints make one page";
    // 101 more pages make 102; only the last 101 stay, so the unannotated page recorded above is
    // the one dropped and the annotations run from 1 at index 0 to 101 at index 100.
    for (int i = 1; i < 102; ++i) addPage({"p"}, std::to_string(i));
    ASSERT_EQ(backlog.getPageCount(), 101) << "the 102nd page drops the first";
    EXPECT_EQ(backlog.getPage(0).annotation, "1");
    EXPECT_EQ(backlog.getPage(100).annotation, "101");
    EXPECT_EQ(backlog.getPageTags(100)[0].getParameter("annotation"), "101")
        << "every print of an annotated page carries the annotation";
}

TEST_F(BacklogTest, ThePageBoxIsTheTextMovedToTheOrigin) {
    auto layer = makeLayer();
    layer->property.left = 40.0f;
    layer->property.top = 30.0f;
    layer->printText("abc");
    layer->newLine(false);
    layer->printText("d");
    // At 10 by 20 pixels per glyph, abc spans x 0 to 29 and the two lines y 0 to 39, the last
    // pixel included; the layer's left of 40 and top of 30 are taken away, so the box starts at 0.
    backlog.addPage(*layer, {}, {print("abc"), tag("rt"), print("d")}, true, "");
    const CBackLog::CPage& page = backlog.getPage(0);
    EXPECT_EQ(page.left, 0.0f);
    EXPECT_EQ(page.top, 0.0f);
    EXPECT_EQ(page.right, 29.0f);
    EXPECT_EQ(page.bottom, 39.0f);

    // A page whose print placed nothing has an empty box, not an inverted or endless one.
    auto empty = makeLayer();
    backlog.addPage(*empty, {}, {print("")}, true, "");
    const CBackLog::CPage& blank = backlog.getPage(1);
    EXPECT_EQ(blank.right, 0.0f);
    EXPECT_EQ(blank.bottom, 0.0f);
}

TEST_F(BacklogTest, FontEntriesFollowThePagesOwnClosingTags) {
    // Four entries, smallest at the front; the expected sizes show that a page keeps the top entry
    // plus one more from below for each /font that closes a font opened before the page.
    const CBackLog::TFontStack stack = {fontOfSize(10), fontOfSize(20), fontOfSize(30), fontOfSize(40)};
    struct SCase {
        const char* what;
        std::vector<CScriptBlock> tags;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"no font tag: the top entry", {print("a")}, {40}},
        {"two closings of earlier fonts: the top three",
         {print("a"), tag("/font"), tag("/font")},
         {20, 30, 40}},
        {"a font opened and closed on the page needs nothing more",
         {tag("font", {{"size", "10"}}), print("a"), tag("/font")},
         {40}},
        {"never more than the stack holds",
         {print("a"), tag("/font"), tag("/font"), tag("/font"), tag("/font"), tag("/font")},
         {10, 20, 30, 40}},
    };
    auto layer = makeLayer();
    // The same layer records every case; each check reads the newest page's stored stack.
    for (const SCase& c : cases) {
        backlog.addPage(*layer, stack, c.tags, true, "");
        const auto& stored = backlog.getPageFontStack(size_t(backlog.getPageCount() - 1));
        std::vector<uint32_t> sizes;
        for (const CFontProperty& entry : stored) sizes.push_back(entry.size);
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
    // Recorded with false as the fourth argument, the page keeps neither its fontinit, font and
    // /font tags nor a font-stack entry; only the print is left.
    backlog.addPage(*layer, stack, {tag("fontinit"), tag("font"), print("a"), tag("/font")}, false, "");
    const size_t last = size_t(backlog.getPageCount() - 1);
    EXPECT_TRUE(backlog.getPageFontStack(last).empty()) << "without fonts the page keeps no entry";
    ASSERT_EQ(backlog.getPageTags(last).size(), 1u);
    EXPECT_EQ(backlog.getPageTags(last)[0].name, "print");
}

TEST_F(BacklogTest, ReplayingFollowsTheFontAndRubyTags) {
    auto layer = makeLayer();
    CBackLog::TFontStack stack = {fontOfSize(20)};
    // A page font top of 50 lets the check below see it replaced by 0.
    stack.back().top = 50.0f;
    stack.back().rubysize = 10;
    backlog.writePage(stack,
                      {tag("font", {{"size", "30"}, {"exclude_backlog", "1"}}), print("a"), tag("/font"),
                       print("b"), tag("font", {{"size", "30"}}), print("c"), tag("ruby", {{"text", "x"}}),
                       tag("ruby", {{"text", "ignored"}}), print("de"), tag("/ruby"), tag("/ruby"),
                       tag("/font"), tag("rt"), print("f")},
                      true, layer);
    EXPECT_EQ(layer->property.size, 20u) << "the last /font brings back the page's look";
    EXPECT_EQ(layer->property.top, 0.0f) << "scroll mode puts every font at the top";
    const auto& lines = layer->getLines();
    // The single rt splits the replay into two lines, f alone on the second.
    ASSERT_EQ(lines.size(), 2u);
    std::vector<float> widths;
    for (const auto& block : lines[0]->blocks) widths.push_back(block->width);
    // "a" and "b" in the page's 20-pixel font although the excluded font was pushed; "c" at 30; "de" as
    // one ruby unit; the nested ruby and the second "/ruby" change nothing.
    EXPECT_EQ(widths, (std::vector<float>{10.0f, 10.0f, 15.0f, 30.0f}));
    // Only the outer ruby's text x is attached to de.
    ASSERT_EQ(lines[0]->blocks[3]->rubyChars.size(), 1u);
    EXPECT_EQ(lines[1]->charCount, 1);
}

TEST_F(BacklogTest, PageModeTurnsWithItsFourTweenLists) {
    auto layer = makeLayer();
    // Returns true when there is nothing to show, here because no page has been recorded; false
    // means the layer was bound.
    EXPECT_TRUE(backlog.bindBackLogLayer(layer)) << "nothing to show";
    addPage({"aa"});
    addPage({"bb"});
    // A null layer also counts as nothing to show.
    EXPECT_TRUE(backlog.bindBackLogLayer(nullptr));
    ASSERT_FALSE(backlog.bindBackLogLayer(layer));
    // Page indices count from the oldest, so with two pages the newest is 1.
    EXPECT_EQ(backlog.getFirstDisplayed(), 1) << "the newest page first";
    EXPECT_EQ(layer->getCharCount(), 2u);

    struct SStep {
        bool back, forwardAllowed, closes;
        int32_t page;
        std::vector<std::string> events;
    } steps[] = {
        {false, false, false, 1, {}},
        {true, false, false, 0, {"clear down_out", "play down_in new"}},
        {true, true, false, 0, {}}, // the oldest page: back changes nothing
        {false, true, false, 1, {"clear up_out", "play up_in new"}},
        {false, true, true, 1, {}}, // forward past the newest closes the backlog
    };
    // turnPage(back, forwardAllowed) returns true only when the backlog should close; turning back
    // clears with down_out and plays down_in, turning forward uses the up lists, and a turn that
    // cannot move plays nothing.
    for (const SStep& step : steps) {
        layer->events.clear();
        EXPECT_EQ(backlog.turnPage(step.back, step.forwardAllowed), step.closes);
        EXPECT_EQ(backlog.getFirstDisplayed(), step.page);
        EXPECT_EQ(layer->events, step.events);
    }
    layer->events.clear();
    // Unbinding clears the shown page with up_out and leaves no page displayed.
    backlog.unbindBackLogLayer();
    EXPECT_EQ(layer->events, (std::vector<std::string>{"clear up_out"}));
    EXPECT_EQ(backlog.getFirstDisplayed(), -1);
    EXPECT_TRUE(backlog.turnPage(true, true)) << "no bound layer";
}

TEST_F(BacklogTest, BindingPlaysDownInOnTheNewPage) {
    addPage({"aa"});
    auto layer = makeLayer();
    ASSERT_FALSE(backlog.bindBackLogLayer(layer));
    // What the layer held leaves as on a turn back.
    EXPECT_EQ(layer->events, (std::vector<std::string>{"clear down_out", "play down_in new"}));
    EXPECT_FALSE(backlog.clearPages()) << "a shown backlog keeps its pages";
    EXPECT_EQ(backlog.getPageCount(), 1);
    backlog.unbindBackLogLayer();
    EXPECT_TRUE(backlog.clearPages());
    EXPECT_EQ(backlog.getPageCount(), 0);
}

TEST_F(BacklogTest, AVoiceBecomesALinkThatPlaysItAgain) {
    std::vector<std::string> played;
    // The player gets the voice tag itself; the test records its file parameter.
    backlog.setVoicePlayer([&](const CScriptBlock& voice) { played.push_back(voice.getParameter("file")); });
    auto message = makeLayer();
    message->printText("ab");
    // Only the message layer's print of ab sets the page box; the voice's size of 30 applies
    // between voice and /voice when the page is replayed.
    backlog.addPage(*message, {fontOfSize(20)},
                    {tag("voice", {{"id", "v"}, {"file", "hello.ogg"}, {"size", "30"}}), print("a"),
                     tag("/voice"), print("b")},
                    true, "");
    auto layer = makeLayer();
    ASSERT_FALSE(backlog.bindBackLogLayer(layer));
    ASSERT_EQ(layer->clicks.size(), 1u);
    EXPECT_EQ(layer->linksOpen, 0) << "/voice closes the link";
    // a, inside the voice, is drawn at the voice's size 30, so its glyph is 15 wide.
    EXPECT_EQ(layer->getLines()[0]->blocks[0]->width, 15.0f) << "the voice's own look while it runs";
    EXPECT_EQ(layer->property.size, 20u) << "and the page's look after /voice";
    // Runs the link's click callback, which passes the voice tag to the player set above.
    layer->clicks[0]();
    EXPECT_EQ(played, (std::vector<std::string>{"hello.ogg"}));
    EXPECT_EQ(layer->linksEnabled, 1) << "the click disabled the links; the replay enables them";
    backlog.unbindBackLogLayer();
    layer.reset();
    message.reset();
}

class BacklogScrollTest : public BacklogTest {
protected:
    // Pages of one line each: boxes 19 pixels high, so a page takes 20 pixels with no middle margin.
    void addPages(int count) {
        // Each page is one p, so its box is 0 to 19 high and takes 20 pixels in the column; the
        // prototype and picture area are set after the pages, before the first update.
        for (int i = 0; i < count; ++i) addPage({"p"}, std::to_string(i));
        backlog.setPrototype(makeLayer());
        // The lambda reads pictureHeight each time it is called rather than when it is made.
        backlog.setPictureArea([this] { return TRect<float>(0.0f, 0.0f, 100.0f, pictureHeight, true); });
    }
    // One layout pass with an identity matrix.
    void frame() { backlog.update(CMatrix2D(), 1.0f); }
    // The indices of the pages that hold a text layer.
    std::vector<int> shown() const {
        std::vector<int> indices;
        for (int i = 0; i < backlog.getPageCount(); ++i)
            if (backlog.getPage(size_t(i)).textLayer) indices.push_back(i);
        return indices;
    }
    float pictureHeight = 50.0f;
};

TEST_F(BacklogScrollTest, TheFirstLayoutShowsTheNewestPagesAtTheBottom) {
    addPages(10);
    backlog.setMarginTop(5.0f);
    backlog.setMarginBottom(5.0f);
    frame();
    // 5 + 10 x 20 + 5 = 210 pixels of pages in a 50-pixel picture.
    EXPECT_EQ(backlog.getScrollLimit(), -160.0f);
    EXPECT_EQ(backlog.getTop(), -160.0f) << "the newest page ends at the bottom of the picture";
    // Offsets include the top margin: page 9 starts at 5 + 9 x 20 = 185.
    EXPECT_EQ(backlog.getPage(9).offset, 185.0f);
    // On screen page 6 spans 5 + 120 - 160 = -35 to -16, above the picture, while page 7 reaches
    // from -15 to 4, so 7 is the first shown.
    EXPECT_EQ(backlog.getFirstDisplayed(), 7);
    EXPECT_EQ(backlog.getLastDisplayed(), 9);
    EXPECT_EQ(shown(), (std::vector<int>{7, 8, 9})) << "only the visible pages hold text layers";
    // getTop is the page's place in the column; the world matrix adds the scroll, 185 - 160 = 25.
    EXPECT_EQ(backlog.getPage(9).textLayer->getTop(), 185.0f);
    EXPECT_EQ(backlog.getPage(9).textLayer->getWorldMatrix().f, 25.0f)
        << "the move of the first layout already places the pages it shows";
    EXPECT_EQ(backlog.getPage(9).textLayer->property.top, 0.0f);
}

TEST_F(BacklogScrollTest, ScrollingIsClampedAndCullsWhatLeavesThePicture) {
    addPages(10);
    frame();
    // Without margins the column is 10 x 20 = 200 pixels, so the limit is 50 - 200 = -150; at -60
    // page 2 spans -20 to -1 and page 5 starts at 40, giving pages 3 to 5.
    struct SStep {
        float request, top;
        std::vector<int> shown;
    } steps[] = {
        {-1000.0f, -150.0f, {7, 8, 9}}, // below the limit: held at the limit
        {-60.0f, -60.0f, {3, 4, 5}},
        {40.0f, 0.0f, {0, 1, 2}}, // above 0: held at 0
        {-150.0f, -150.0f, {7, 8, 9}},
    };
    for (const SStep& step : steps) {
        backlog.setTop(step.request);
        frame();
        EXPECT_EQ(backlog.getTop(), step.top) << step.request;
        EXPECT_EQ(shown(), step.shown) << step.request;
        EXPECT_EQ(backlog.getFirstDisplayed(), step.shown.front());
        EXPECT_EQ(backlog.getLastDisplayed(), step.shown.back());
    }
    // Unbinding drops every page's text layer, and the limit reads 0 again.
    backlog.unbindBackLogLayer();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(backlog.getLastDisplayed(), -1);
    EXPECT_EQ(backlog.getScrollLimit(), 0.0f);
}

TEST_F(BacklogScrollTest, APageReadWhileShownWaitsForTheNextLayout) {
    addPages(3);
    frame();
    addPage({"new"});
    backlog.setTop(-1000.0f);
    frame();
    // The page added after the layout gets no text layer until resetForScrollMode lays the column
    // out again.
    EXPECT_FALSE(backlog.getPage(3).textLayer);
    EXPECT_EQ(backlog.getLastDisplayed(), 2);
    backlog.resetForScrollMode();
    frame();
    EXPECT_EQ(backlog.getLastDisplayed(), 3);
    EXPECT_TRUE(backlog.getPage(3).textLayer);
}

TEST_F(BacklogScrollTest, TheVisibleRegionIsThePictureInTheBacklogsOwnPixels) {
    addPages(10);
    CMatrix2D doubled;
    doubled.scale(2.0f, 2.0f);
    backlog.update(doubled, 1.0f);
    // Drawn at twice the size, 25 of the backlog's pixels fill the 50-pixel picture.
    EXPECT_EQ(backlog.getScrollLimit(), -174.5f);
    EXPECT_EQ(shown(), (std::vector<int>{8, 9}));
}

TEST_F(BacklogScrollTest, AShortBacklogDoesNotScroll) {
    addPages(2);
    frame();
    // Two pages fill 40 of the 50 pixels, so the limit is 50 - 40 = 10, above 0, and any request
    // is held at 0.
    EXPECT_EQ(backlog.getScrollLimit(), 10.0f);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1}));
    backlog.setTop(-5.0f);
    EXPECT_EQ(backlog.getTop(), 0.0f);
    backlog.setTop(5.0f);
    EXPECT_EQ(backlog.getTop(), 0.0f);
}

TEST_F(BacklogScrollTest, EmptyPagesLayOutAsOnePixelEach) {
    auto empty = makeLayer();
    for (int i = 0; i < 3; ++i) backlog.addPage(*empty, {}, {print("")}, true, "");
    backlog.setPrototype(makeLayer());
    backlog.setPictureArea([] { return TRect<float>(0.0f, 0.0f, 100.0f, 50.0f, true); });
    frame();
    // A page with an empty box still takes one pixel, so page 2 starts at 2 and three pages leave
    // 50 - 3 = 47.
    EXPECT_EQ(backlog.getPage(2).offset, 2.0f);
    EXPECT_EQ(backlog.getScrollLimit(), 47.0f);
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
}

TEST_F(BacklogTest, SavedBacklogsComeBackWhole) {
    addPage({"ab", "c"}, "first");
    addPage({"d"});
    // A changed field besides the time checks that whole tween entries come back.
    backlog.getTweenList(true, true)[0].diff = 0.5f;
    // Both serializer modes must give back the same backlog.
    for (bool untagged : {false, true}) {
        CSerializer writer;
        writer.setUntagged(untagged);
        backlog.save(writer);
        CSerializer reader;
        reader.setUntagged(untagged);
        reader.beginRead(writer.finish());
        CBackLog loaded;
        loaded.load(reader);
        ASSERT_EQ(loaded.getPageCount(), 2) << untagged;
        EXPECT_EQ(loaded.getPage(0).annotation, "first");
        EXPECT_EQ(loaded.getPage(0).bottom, backlog.getPage(0).bottom);
        EXPECT_EQ(loaded.getPage(0).right, backlog.getPage(0).right);
        // Page 0's tags are print ab, rt and print c.
        EXPECT_EQ(loaded.getPageTags(0).size(), 3u);
        EXPECT_EQ(loaded.getPageTags(0)[2].getParameter("data"), "c");
        ASSERT_EQ(loaded.getPageFontStack(1).size(), 1u);
        EXPECT_EQ(loaded.getPageFontStack(1)[0], backlog.getPageFontStack(1)[0]);
        for (bool up : {false, true})
            for (bool out : {false, true}) {
                ASSERT_EQ(loaded.getTweenList(up, out).size(), 1u);
                EXPECT_TRUE(CTextTweenRecord::same(loaded.getTweenList(up, out)[0],
                                                   backlog.getTweenList(up, out)[0]));
            }
        // A loaded backlog has no bound layer, so nothing is displayed.
        EXPECT_EQ(loaded.getFirstDisplayed(), -1);
    }
}

TEST_F(BacklogTest, DamagedCountsAreCutDownAndTheQueuesKeptInStep) {
    CSerializer writer;
    std::deque<CBackLog::CPage> pages(3);
    // Three empty pages under field 7; the fields after it hold fewer tag lists than pages and a
    // font-stack count no data can back.
    writer.writeObjectList(pages, 7);
    writer.beginField(2, false); // tag lists for one page only
    // One tag list, holding one tag: the print written next.
    writer.writeRawInt(1);
    writer.writeRawInt(1);
    CScriptBlock only = print("x");
    writer.writeObjectField(only, 0);
    writer.beginField(1, false); // a font-stack count no data can hold
    writer.writeRawInt(0x7FFFFFFF);
    CSerializer reader;
    reader.beginRead(writer.finish());
    backlog.load(reader);
    // The page count comes from the page list; page 0 gets the one tag list and the others are
    // left empty.
    ASSERT_EQ(backlog.getPageCount(), 3);
    EXPECT_EQ(backlog.getPageTags(0).size(), 1u);
    EXPECT_TRUE(backlog.getPageTags(2).empty());
    for (size_t i = 0; i < 3; ++i) backlog.getPageFontStack(i); // one entry per page, whatever they hold
    auto layer = makeLayer();
    // Pages with no tags can still be bound and turned.
    EXPECT_FALSE(backlog.bindBackLogLayer(layer)) << "every page can be shown";
    EXPECT_FALSE(backlog.turnPage(true, false));
    backlog.unbindBackLogLayer();

    CSerializer many;
    std::deque<CBackLog::CPage> tooMany(150);
    // 150 pages exceed the 101 that recording keeps.
    many.writeObjectList(tooMany, 7);
    CSerializer manyReader;
    manyReader.beginRead(many.finish());
    backlog.load(manyReader);
    EXPECT_EQ(backlog.getPageCount(), 101) << "no more pages than recording would keep";
}

} // namespace
} // namespace tolvane
