// Choosing the loader: by extension, then by content, then by appending each known extension.
#include "core/file.h"
#include "core/file_factory.h"
#include "core/file_system.h"
#include "core/pack_context.h"
#include "core/pack_file.h"
#include "core/tolvane_pack_file.h"
#include "graphics/image_loaders.h"
#include "graphics/jpg.h"
#include "graphics/png.h"
#include "graphics/psd_loader.h"
#include "graphics/surface.h"
#include "tests/support/game_file_factory.h"
#include "tests/support/image_fixtures.h"
#include "tools/pack_builder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tolvane {
namespace {

using namespace testing_images;

// Records every path the registry tries to open, in order.
class CRecordingFile : public CFile {
public:
    // Keeps a pointer to a vector it does not own; in this file it is always the creating
    // factory's `opened`, so every file the factory makes logs into the one shared list.
    explicit CRecordingFile(std::vector<std::string>* opened) : opened(opened) {}
    // The path is logged before the real open, so failed attempts are recorded too, in the order
    // the registry tries them; the result of CFile::open is passed on unchanged.
    bool open(const std::string& path) override {
        opened->push_back(path);
        return CFile::open(path);
    }

private:
    std::vector<std::string>* opened;
};

// Every file created appends to this factory's `opened`, which lets a test see all names the
// registry tried across the separate file objects it asks for.
class CRecordingFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() override { return std::make_shared<CRecordingFile>(&opened); }
    std::vector<std::string> opened;
};

// A loader that records its calls and fails, to see the order loaders are offered a file.
class CCountingLoader : public IImageLoader {
public:
    CCountingLoader(std::vector<std::string> extensions, std::vector<std::string>* calls, std::string label)
        : extensionList(std::move(extensions)), calls(calls), label(std::move(label)) {}
    // Replaces the caller's list rather than appending to it, so duplicate entries such as "ext",
    // "ext" reach the registry as given.
    void getExtensions(std::vector<std::string>& extensions) override { extensions = extensionList; }
    // Returning true means failure in this code, as the tests' EXPECT_FALSE on success shows, so
    // the registry keeps offering the file to the next loader and the whole order ends up in
    // `calls`.
    bool load(const std::shared_ptr<ISurface>&, const std::shared_ptr<CFile>&) override {
        calls->push_back(label);
        return true;
    }

private:
    std::vector<std::string> extensionList;
    std::vector<std::string>* calls;
    std::string label;
};

class ImageLoadersTest : public ::testing::Test {
protected:
    // Builds the encoded images once for the whole suite; every test reads the same PNG, JPEG and
    // PSD bytes and writes them under whatever name it needs.
    static void SetUpTestSuite() {
        folder = makeTempFolder("loaders");
        std::vector<uint8_t> rgb;
        // Eight pixels of a 4 x 2 image, three bytes each: red runs 0, 30, ..., 210, so it stays
        // within a byte, while green and blue stay at 100 and 200.
        for (int i = 0; i < 4 * 2; ++i) rgb.insert(rgb.end(), {uint8_t(i * 30), 100, 200});
        png = convertRaw(folder, rgb, 4, 2, "rgb", {}, "png24:source.png");
        jpeg = convertRaw(folder, rgb, 4, 2, "rgb", {"-quality", "95"}, "source.jpg");
        SPsdDocument doc;
        doc.width = 3, doc.height = 5;
        // Three planes of 15 values each, one per pixel of the 3 x 5 document, filled with 0, 60
        // and 120.
        for (int c = 0; c < 3; ++c) doc.planes.emplace_back(15, uint8_t(c * 60));
        psd = writePsd(doc);
    }
    // A fresh factory and registry for each test keeps `opened` empty at the start; the order PNG,
    // JPG, PSD is the order in which appended extensions are tried below.
    void SetUp() override {
        factory = std::make_shared<CRecordingFactory>();
        registry = std::make_shared<CImageLoaders>(factory);
        registry->addLoader(std::make_shared<CPng>());
        registry->addLoader(std::make_shared<CJpg>());
        registry->addLoader(std::make_shared<CPsdLoader>());
    }
    std::string path(const std::string& name) { return folder + "/" + name; }

    static std::string folder;
    static std::vector<uint8_t> png, jpeg, psd;
    std::shared_ptr<CRecordingFactory> factory;
    std::shared_ptr<CImageLoaders> registry;
};
std::string ImageLoadersTest::folder;
std::vector<uint8_t> ImageLoadersTest::png, ImageLoadersTest::jpeg, ImageLoadersTest::psd;

TEST_F(ImageLoadersTest, EachFormatByItsExtensionAndByContent) {
    struct SCase {
        const char* name;
        const std::vector<uint8_t>* bytes;
        int width;
        int format;
    } cases[] = {
        {"a.png", &png, 4, 1},     {"a.jpg", &jpeg, 4, 1},   {"a.psd", &psd, 3, 1},
        {"b.Png", &png, 4, 1},     {"noext", &jpeg, 4, 1},   {"psdnoext", &psd, 3, 1},
        {"lies.png", &jpeg, 4, 1}, {"lies.jpg", &psd, 3, 1}, {"dir.x/data", &png, 4, 1},
    };
    // The return value is ignored; the folder only has to exist so "dir.x/data" can be written,
    // and its dot must not be taken for the file's extension.
    mkdir(path("dir.x").c_str(), 0755);
    for (const auto& c : cases) {
        writeBytes(path(c.name), *c.bytes);
        auto surface = makeSurface();
        // loadFile returns false on success; on failure the registry's last message is printed
        // with the case name.
        EXPECT_FALSE(registry->loadFile(surface, path(c.name))) << c.name << ": " << getImageLoadError();
        EXPECT_EQ(surface->getWidth(), c.width) << c.name;
        EXPECT_EQ(int(surface->getFormat()), c.format) << c.name;
    }
}

TEST_F(ImageLoadersTest, AMissingNameIsTriedWithEachKnownExtensionInOrder) {
    writeBytes(path("bg.jpg"), jpeg);
    auto surface = makeSurface();
    SImageSource source;
    ASSERT_FALSE(registry->loadFile(surface, path("bg"), &source)) << getImageLoadError();
    // The bare name comes first, then the PNG loader's extensions, then the JPEG loader's,
    // stopping at the first name that opens and decodes.
    EXPECT_EQ(factory->opened,
              (std::vector<std::string>{path("bg"), path("bg.png"), path("bg.PNG"), path("bg.jpg")}));
    // The file that was read, which the name alone does not say.
    EXPECT_EQ(resolveNativeFileIdentity(source.file), resolveNativeFileIdentity(path("bg.jpg")));
    EXPECT_EQ(source.stamp, stampOfNativePath(path("bg.jpg")));

    factory->opened.clear();
    // Nothing matches, so the registry tries the bare name plus eight extended names, the last of
    // which is the PSD loader's upper-case one, and the error must name the file.
    EXPECT_TRUE(registry->loadFile(surface, path("nothing")));
    EXPECT_EQ(factory->opened.size(), 9u);
    EXPECT_EQ(factory->opened.back(), path("nothing.PSD"));
    EXPECT_NE(getImageLoadError().find("nothing"), std::string::npos) << getImageLoadError();
}

TEST_F(ImageLoadersTest, ADamagedFileFailsWithTheDecodersMessage) {
    auto cut = png;
    cut.resize(png.size() / 2);
    writeBytes(path("cut.png"), cut);
    auto surface = makeSurface();
    // Half a PNG opens but fails to decode; the error comes from the PNG decoder, not from the
    // registry's name search.
    EXPECT_TRUE(registry->loadFile(surface, path("cut.png")));
    EXPECT_NE(getImageLoadError().find("PNG"), std::string::npos) << getImageLoadError();
}

TEST_F(ImageLoadersTest, ImagesComeFromPacksAsFromLooseFiles) {
    const auto game = makeTempFolder("packed");
    packbuilder::Options options;
    // The entry is stored with a backslash but looked up below as "bg/sky.png" and "bg/sky", so
    // both separators and the appended extension are resolved inside the pack.
    const std::string pack = packbuilder::buildPack({{"bg\\sky.png", std::string(png.begin(), png.end())},
                                                     {"face", std::string(jpeg.begin(), jpeg.end())},
                                                     {"ui.PSD", std::string(psd.begin(), psd.end())}},
                                                    options);
    writeBytes(game + "/root.pfs", std::vector<uint8_t>(pack.begin(), pack.end()));
    auto packs = std::make_shared<CPackContext>();
    packs->setRootPackName(game + "/root.pfs");
    CImageLoaders packed(std::make_shared<CGameFileFactory>(game, packs));
    packed.addLoader(std::make_shared<CPng>());
    packed.addLoader(std::make_shared<CJpg>());
    packed.addLoader(std::make_shared<CPsdLoader>());
    struct SCase {
        const char* name;
        int width;
    } cases[] = {{"bg/sky.png", 4}, {"bg/sky", 4}, {"face", 4}, {"ui", 3}};
    for (const auto& c : cases) {
        auto surface = makeSurface();
        // Filled with "unset" beforehand, so the check on `file` shows that loadFile overwrites it
        // with an empty name for a pack entry.
        SImageSource source{"unset", {}};
        EXPECT_FALSE(packed.loadFile(surface, c.name, &source)) << c.name << ": " << getImageLoadError();
        EXPECT_EQ(surface->getWidth(), c.width) << c.name;
        EXPECT_EQ(source.file, "") << c.name << ": an entry of a pack is no file of its own";
        EXPECT_FALSE(source.stamp.isKnown()) << c.name;
    }
    // A loose file beside the pack is its own file.
    writeBytes(game + "/loose.png", png);
    auto surface = makeSurface();
    SImageSource source;
    EXPECT_FALSE(packed.loadFile(surface, "loose.png", &source)) << getImageLoadError();
    EXPECT_EQ(resolveNativeFileIdentity(source.file), resolveNativeFileIdentity(game + "/loose.png"));
}

TEST(ImageLoaders, LoadersAreOfferedTheFileInRegistrationOrder) {
    const auto folder = makeTempFolder("order");
    writeBytes(folder + "/x.ext", {1, 2, 3});
    std::vector<std::string> calls;
    CImageLoaders registry(std::make_shared<CFileFactory>());
    auto first =
        std::make_shared<CCountingLoader>(std::vector<std::string>{"other", "ext", "ext"}, &calls, "first");
    auto second = std::make_shared<CCountingLoader>(std::vector<std::string>{"zzz"}, &calls, "second");
    auto third = std::make_shared<CCountingLoader>(std::vector<std::string>{"ext"}, &calls, "third");
    // A null loader is refused, which the registry reports with true.
    EXPECT_TRUE(registry.addLoader(nullptr));
    EXPECT_FALSE(registry.addLoader(first));
    EXPECT_FALSE(registry.addLoader(second));
    // A second registration of the same loader still returns false, yet the call order below shows
    // it is offered the file only once.
    EXPECT_FALSE(registry.addLoader(first)); // registered once
    EXPECT_FALSE(registry.addLoader(third));
    auto surface = makeSurface();
    // Every counting loader fails, so the whole load fails after all three have been asked.
    EXPECT_TRUE(registry.loadFile(surface, folder + "/x.ext"));
    // By extension (a loader is called once however many of its extensions match), then by content every
    // loader not yet asked, so no file is decoded twice by one loader; the appended names x.ext.other... do
    // not exist.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "second"}));
    std::vector<std::string> extensions = {"kept"};
    // The registry's getExtensions leaves the given list as it was, whatever its loaders report.
    registry.getExtensions(extensions);
    EXPECT_EQ(extensions, std::vector<std::string>{"kept"});
}

} // namespace
} // namespace tolvane
