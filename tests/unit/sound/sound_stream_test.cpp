// Decoding: our WAVE reader over files written here, Vorbis over files oggenc made from them and over the
// files of Debian's freedesktop sound theme, the intro-and-loop pairs and the loader's choice of decoder.
#include "core/file.h"
#include "core/file_factory.h"
#include "core/pack_context.h"
#include "core/pack_file.h"
#include "core/tolvane_pack_file.h"
#include "sound/follow_on.h"
#include "sound/sound_loaders.h"
#include "sound/vorbis.h"
#include "sound/wave.h"
#include "tests/support/game_file_factory.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/sound_fixtures.h"
#include "tools/pack_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>

namespace tolvane {
namespace {

using namespace testing_sounds;
using testing_images::makeTempFolder;
using testing_images::readBytes;
using testing_images::writeBytes;

// Opens a path for reading; a nonzero result from open means failure, so a path that cannot be
// opened gives null rather than a half-opened file.
std::shared_ptr<CFile> openFile(const std::string& path) {
    auto file = std::make_shared<CFile>();
    return file->open(path) ? nullptr : file;
}

// Reads the whole stream in pieces of the given size.
std::vector<uint8_t> readAll(ISound& sound, uint32_t piece = 4096) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(piece);
    // The guard caps the loop at a million reads, so a decoder that never reports an end still
    // lets the test finish.
    for (int guard = 0; guard < 1000000; ++guard) {
        const int32_t got = sound.read(buffer.data(), piece);
        // Zero marks the end of the stream and a negative count an error (an unopened decoder
        // returns -1). Either one stops the read, so only bytes actually delivered are kept.
        if (got <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

// Builds a ramp that starts at -3000 and rises by 7 per sample. The products wrap in uint32_t and
// truncate back to int16_t. Neighbouring samples differ, so a byte read twice, skipped or
// misordered changes the result.
std::vector<uint8_t> ramp16(uint32_t samples) {
    std::vector<int16_t> values;
    for (uint32_t i = 0; i < samples; ++i) values.push_back(int16_t(i * 7 - 3000));
    return pcm16(values);
}

// For every case, open must succeed exactly when opens is set. Each file that opens must report
// its fields and read back the same bytes, both before and after a rewind.
TEST(Wave, FieldsAreCheckedAndOddLayoutsOpen) {
    const auto folder = makeTempFolder("wave");
    struct SCase {
        const char* name;
        SWaveShape wave;
        bool opens;
    };
    // The base shape has 200 samples over 2 channels at 22050 Hz. That is 400 bytes or 100 frames,
    // if the sample width is 16 bits.
    auto base = [] {
        SWaveShape wave;
        wave.channels = 2;
        wave.sampleRate = 22050;
        wave.data = ramp16(200);
        return wave;
    };
    std::vector<SCase> cases;
    cases.push_back({"plain", base(), true});
    {
        auto wave = base();
        wave.listBeforeFmt = true;
        wave.chunkBeforeData = true;
        cases.push_back({"extra chunks", wave, true});
    }
    {
        auto wave = base();
        wave.fmtExtraBytes = 2;
        cases.push_back({"18-byte fmt", wave, true});
    }
    // Bodies of odd size, each with the pad byte RIFF asks for after it, and without it as some writers
    // leave them.
    for (bool padded : {true, false}) {
        auto wave = base();
        wave.listBeforeFmt = true;
        wave.chunkBeforeData = true;
        wave.oddChunks = true;
        wave.fmtExtraBytes = 1;
        wave.padOddChunks = padded;
        cases.push_back({padded ? "odd chunks with pad bytes" : "odd chunks without pad bytes", wave, true});
    }
    {
        auto wave = base();
        wave.bitsPerSample = 8;
        // 0x80 is the midpoint of unsigned 8-bit samples, so this data is flat silence.
        wave.data.assign(100, 0x80);
        cases.push_back({"8-bit", wave, true});
    }
    // In the WAVE format, tag 3 is IEEE float and 0xFFFE is the extensible header. Neither one is
    // integer PCM.
    for (uint16_t tag : {uint16_t(3), uint16_t(0xFFFE)}) {
        auto wave = base();
        wave.formatTag = tag;
        cases.push_back({"not integer PCM", wave, false});
    }
    {
        auto wave = base();
        wave.channels = 6;
        cases.push_back({"six channels", wave, false});
    }
    for (uint16_t bits : {uint16_t(0), uint16_t(12), uint16_t(7)}) {
        auto wave = base();
        wave.bitsPerSample = bits;
        // The block alignment and byte rate are recomputed from the bad depth, so the depth is the
        // only field left in error. For 12 bits this gives 2 × (12 / 8) = 2 bytes and 22050 × 2
        // bytes per second.
        wave.blockAlign = uint16_t(wave.channels * (bits / 8));
        wave.bytesPerSecond = wave.sampleRate * wave.blockAlign;
        cases.push_back({"bit depth not whole bytes", wave, false});
    }
    for (uint32_t rate : {0u, 10u, 50000000u}) {
        auto wave = base();
        wave.sampleRate = rate;
        cases.push_back({"absurd rate", wave, false});
    }
    {
        auto wave = base();
        // With 2 channels of 16-bit samples at 22050 Hz, the consistent value would be 22050 × 4 =
        // 88200.
        wave.bytesPerSecond = 12345;
        cases.push_back({"bytes per second disagree", wave, false});
    }
    for (const auto& c : cases) {
        // Every case overwrites the same file, so each case opens only what it just wrote.
        const std::string path = folder + "/case.wav";
        writeBytes(path, writeWave(c.wave));
        CWave wave;
        // open returns false on success, so its negation is compared with opens.
        EXPECT_EQ(!wave.open(openFile(path)), c.opens) << c.name;
        if (!c.opens) continue;
        EXPECT_EQ(wave.getChannels(), c.wave.channels) << c.name;
        EXPECT_EQ(wave.getBitsPerSample(), c.wave.bitsPerSample) << c.name;
        EXPECT_EQ(wave.getDataSize(), c.wave.data.size()) << c.name;
        // A piece of 333 bytes matches neither the 4-byte frame nor the data length, so the reads
        // end partway through frames.
        EXPECT_EQ(readAll(wave, 333), c.wave.data) << c.name;
        wave.rewind();
        EXPECT_EQ(readAll(wave), c.wave.data) << c.name << " after rewind";
    }
    // Cut files: in the header, or in the middle of "fmt ".
    auto whole = writeWave(base());
    // The header is 12 bytes of RIFF, then the 8-byte "fmt " chunk header, then a 16-byte body. So
    // 10 bytes ends inside the RIFF header, and 30 bytes ends 10 bytes into the "fmt " body.
    for (size_t size : {size_t(10), size_t(30)}) {
        writeBytes(folder + "/cut.wav", std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        CWave wave;
        EXPECT_TRUE(wave.open(openFile(folder + "/cut.wav"))) << size;
    }
    // A file that ends at the pad byte of an odd chunk, or whose odd chunk's size runs past the file, has
    // no "fmt " to find.
    auto odd = base();
    odd.listBeforeFmt = odd.oddChunks = true;
    auto padded = writeWave(odd);
    // The LIST chunk ends after 12 bytes of RIFF header, its own 8-byte header and a 9-byte odd
    // body, which is 29 bytes. The second length keeps only the pad byte beyond that.
    const size_t listEnd = 12 + 8 + 9;
    for (size_t size : {listEnd, listEnd + 1}) {
        writeBytes(folder + "/cut.wav", std::vector<uint8_t>(padded.begin(), padded.begin() + size));
        CWave wave;
        EXPECT_TRUE(wave.open(openFile(folder + "/cut.wav"))) << size;
    }
    // Offset 16 is the low byte of the LIST size field. It follows the 12-byte RIFF header and the
    // 4-byte "LIST" id.
    padded[16] = 11; // the "LIST" size, odd and one past its body: the walk lands inside "fmt "
    writeBytes(folder + "/cut.wav", padded);
    CWave wave;
    EXPECT_TRUE(wave.open(openFile(folder + "/cut.wav")));
}

TEST(Wave, DataSizeIsBelievedOnlyAsFarAsTheFileGoesAndInWholeFrames) {
    const auto folder = makeTempFolder("wave-size");
    SWaveShape wave;
    wave.channels = 2;
    // With 2 channels and 16-bit samples, a frame is 4 bytes.
    wave.data = ramp16(100); // 200 bytes, 50 frames
    // The field is 64 bits wide, so 0xFFFFFFFF is passed as a value and not as a negative number.
    for (int64_t field : {int64_t(0xFFFFFFFF), int64_t(1000), int64_t(199)}) {
        wave.dataSizeField = field;
        writeBytes(folder + "/s.wav", writeWave(wave));
        // This CWave hides the shape of the same name for the rest of the loop body. The writeWave
        // call above it still uses the shape.
        CWave wave;
        ASSERT_FALSE(wave.open(openFile(folder + "/s.wav")));
        // Sizes of 1000 and 0xFFFFFFFF both run past the file, so they are cut to the 200 bytes
        // present. A size of 199 rounds down to 49 whole frames, which is 196 bytes.
        const uint32_t expected = field == 199 ? 196 : 200;
        EXPECT_EQ(wave.getDataSize(), expected) << field;
        EXPECT_EQ(readAll(wave).size(), expected) << field;
    }
}

TEST(FollowOn, IntroPlaysOnceThenTheLoopBodyRepeats) {
    const auto folder = makeTempFolder("pair");
    SWaveShape intro;
    // The intro is 30 samples (60 bytes) and the body is 20 samples (40 bytes). They hold
    // different constant values, so any byte shows which part it came from.
    intro.data = pcm16(std::vector<int16_t>(30, 100));
    SWaveShape body;
    body.data = pcm16(std::vector<int16_t>(20, -200));
    writeBytes(folder + "/bgm_a.wav", writeWave(intro));
    writeBytes(folder + "/bgm_b.wav", writeWave(body));
    writeBytes(folder + "/solo_a.wav", writeWave(intro));

    CWave pair;
    // Opening the "_a" file finds its "_b" partner beside it and reports the partner's length as
    // the next data size.
    ASSERT_FALSE(pair.open(openFile(folder + "/bgm_a.wav")));
    EXPECT_EQ(pair.getDataSize(), 60u);
    EXPECT_EQ(pair.getNextDataSize(), 40u);
    std::vector<uint8_t> bytes(50);
    // The first read takes 50 of the intro's 60 bytes.
    ASSERT_EQ(pair.read(bytes.data(), 50), 50);
    // One read runs from the end of the intro into the body.
    ASSERT_EQ(pair.read(bytes.data(), 50), 50);
    // Only 10 intro bytes remain, so bytes 0 to 9 finish the intro. Byte 8 is the low byte of its
    // last sample, 100, and byte 10 is the low byte of the body's first sample, -200, which is
    // 0x38.
    EXPECT_EQ(bytes[8], 100);
    EXPECT_EQ(bytes[10], uint8_t(-200 & 0xFF));
    // Rewinding now restarts the body, never the intro.
    pair.rewind();
    // readAll ends after one copy of the body, so read itself stops at the end of the body. Only a
    // rewind starts the body again.
    EXPECT_EQ(readAll(pair), body.data);

    CWave solo;
    // solo_a has no solo_b beside it, so there is no next part and the read gives just the intro.
    ASSERT_FALSE(solo.open(openFile(folder + "/solo_a.wav")));
    EXPECT_EQ(solo.getNextDataSize(), 0u);
    EXPECT_EQ(readAll(solo), intro.data);
}

TEST(FollowOn, NameOfThePartner) {
    struct SCase {
        const char* path;
        const char* partner;
    } cases[] = {{"bgm/x_a.ogg", "bgm/x_b.ogg"}, {"x_a", "x_b."}, {"x_A.ogg", ""}, {"a.ogg", ""},
                 {"_a.wav", "_b.wav"},           {"x.a.ogg", ""}};
    // An empty result means no partner. Only a lowercase "_a" just before the extension, or at the
    // end of the name, becomes "_b".
    for (const auto& c : cases) EXPECT_EQ(followOnPath(c.path), c.partner) << c.path;
}

class VorbisTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without oggenc the whole fixture is skipped, along with every test built on it.
        if (!haveOggenc()) GTEST_SKIP() << "oggenc is not installed";
        folder = makeTempFolder("vorbis");
        SWaveShape wave;
        wave.channels = 2;
        wave.sampleRate = 44100;
        // The sizes the tests expect, 44100 × 4 bytes, are one second of stereo 16-bit sound.
        wave.data = pcm16(sine(44100, 2, 440, 44100, 12000));
        writeBytes(folder + "/tone.wav", writeWave(wave));
        ASSERT_TRUE(encodeVorbis(folder + "/tone.wav", folder + "/tone.ogg"));
    }
    std::string folder;
};

// Root-mean-square level of 16-bit little-endian samples.
double levelOf(const std::vector<uint8_t>& bytes) {
    double sum = 0;
    const size_t count = bytes.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        // The byte pair is assembled little-endian, and the cast to int16_t restores the sign.
        const auto sample = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        sum += double(sample) * sample;
    }
    // For a sine wave with peak A, this value is A / √2. An empty buffer gives 0 rather than
    // dividing by zero.
    return count ? std::sqrt(sum / count) : 0;
}

// The file with its Vorbis identification header's sample rate replaced, and the first page's checksum made
// again so that the decoder still reads it.
std::vector<uint8_t> withVorbisRate(std::vector<uint8_t> ogg, uint32_t rate) {
    // An Ogg page header is 27 bytes, with the segment count at byte 26. The lacing table follows,
    // and its entries add up to the body length.
    const size_t segments = ogg.at(26);
    size_t pageSize = 27 + segments;
    for (size_t i = 0; i < segments; ++i) pageSize += ogg.at(27 + i);
    const size_t packet = 27 + segments;
    EXPECT_EQ(std::string(ogg.begin() + packet, ogg.begin() + packet + 7), "\x01vorbis");
    // In the identification packet, the sample rate comes after the type byte, "vorbis", the
    // 4-byte version and the channel byte. That puts it 12 bytes in, stored little-endian.
    for (int i = 0; i < 4; ++i) ogg.at(packet + 12 + i) = uint8_t(rate >> (8 * i));
    // Ogg computes the checksum with its own field, bytes 22 to 25, set to zero.
    for (int i = 0; i < 4; ++i) ogg.at(22 + i) = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < pageSize; ++i) {
        crc ^= uint32_t(ogg[i]) << 24;
        // This is the Ogg CRC-32. It uses polynomial 0x04C11DB7, starts at zero, feeds bits most
        // significant first and is stored little-endian.
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) ogg.at(22 + i) = uint8_t(crc >> (8 * i));
    return ogg;
}

TEST_F(VorbisTest, DecodesWhatOggencEncodedFromFileAndFromMemory) {
    CVorbis vorbis;
    ASSERT_FALSE(vorbis.open(openFile(folder + "/tone.ogg")));
    EXPECT_EQ(vorbis.getSampleRate(), 44100u);
    EXPECT_EQ(vorbis.getChannels(), 2);
    EXPECT_EQ(vorbis.getBitsPerSample(), 16);
    EXPECT_EQ(vorbis.getDataSize(), 44100u * 4);
    // Decoding must produce exactly one second of stereo 16-bit audio. Its level must sit within
    // 300 of the source's, about 8485, to allow for lossy coding.
    const auto fromFile = readAll(vorbis, 1000);
    EXPECT_EQ(fromFile.size(), 44100u * 4);
    EXPECT_NEAR(levelOf(fromFile), 12000 / std::sqrt(2.0), 300);

    CVorbis inMemory;
    ASSERT_FALSE(inMemory.open(openFile(folder + "/tone.ogg")));
    inMemory.loadIntoMemory();
    // Decoding from memory, in pieces of 4096 and then 77 bytes, must give the same bytes as
    // decoding from the file in pieces of 1000.
    EXPECT_EQ(readAll(inMemory), fromFile);
    inMemory.rewind();
    EXPECT_EQ(readAll(inMemory, 77), fromFile);
    // A rewind from the middle of the file starts again at the very first sample.
    std::vector<uint8_t> part(4000);
    vorbis.rewind();
    ASSERT_EQ(vorbis.read(part.data(), uint32_t(part.size())), int32_t(part.size()));
    vorbis.rewind();
    EXPECT_EQ(readAll(vorbis, 333), fromFile);
}

TEST_F(VorbisTest, DamagedStreamsEndInsteadOfSpinning) {
    const auto whole = readBytes(folder + "/tone.ogg");
    // Cut short, and with its middle overwritten: decoding stops at what is there.
    auto cut = std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2);
    auto scrambled = whole;
    // The middle third is overwritten with a pattern that varies from byte to byte.
    for (size_t i = whole.size() / 3; i < whole.size() * 2 / 3; ++i) scrambled[i] = uint8_t(i * 131);
    for (const auto& bytes : {cut, scrambled}) {
        writeBytes(folder + "/damaged.ogg", bytes);
        for (bool memory : {false, true}) {
            CVorbis vorbis;
            if (vorbis.open(openFile(folder + "/damaged.ogg"))) continue; // refusing is fine too
            if (memory) vorbis.loadIntoMemory();
            // A damaged stream may end early but must never give more than the undamaged second of
            // audio. Each stream is tried both from the file and from memory.
            EXPECT_LE(readAll(vorbis).size(), 44100u * 4);
        }
    }
    CVorbis notOpen;
    uint8_t byte;
    EXPECT_EQ(notOpen.read(&byte, 1), -1);
    writeBytes(folder + "/text.ogg", std::vector<uint8_t>(1000, 'x'));
    CVorbis text;
    // A file of text is not Ogg, so open reports failure.
    EXPECT_TRUE(text.open(openFile(folder + "/text.ogg")));
}

// A stream's sample rate is held to the range WAVE files keep to: a hostile rate would have the mixer step
// over thousands of frames per sample of output.
TEST_F(VorbisTest, SampleRatesOutsideTheRangeAreRefused) {
    const auto whole = readBytes(folder + "/tone.ogg");
    // The rates probe each bound from both sides, along with 22050 and the largest signed 32-bit
    // value.
    for (uint32_t rate : {kMinSampleRate - 1, kMinSampleRate, 22050u, kMaxSampleRate, kMaxSampleRate + 1,
                          uint32_t(INT32_MAX)}) {
        writeBytes(folder + "/rate.ogg", withVorbisRate(whole, rate));
        CVorbis vorbis;
        const bool inRange = rate >= kMinSampleRate && rate <= kMaxSampleRate;
        // open returns true, meaning refused, exactly for the rates outside the range.
        ASSERT_EQ(vorbis.open(openFile(folder + "/rate.ogg")), !inRange) << rate;
        if (inRange) {
            EXPECT_EQ(vorbis.getSampleRate(), rate);
        }
    }
}

// Files nobody here wrote: every Vorbis file of the freedesktop sound theme decodes to its full length,
// chosen by content since "oga" is no extension a loader claims.
TEST(Vorbis, FreedesktopThemeFilesDecode) {
    const std::string folder = "/usr/share/sounds/freedesktop/stereo";
    DIR* dir = opendir(folder.c_str());
    // The folder depends on the sound-theme-freedesktop package being installed, so the test is
    // skipped when it is absent.
    if (!dir) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length check skips a name that is only ".oga".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".oga") == 0) names.push_back(name);
    }
    closedir(dir);
    ASSERT_FALSE(names.empty());
    CSoundLoaders loaders(std::make_shared<CFileFactory>());
    loaders.addLoader(std::make_shared<CVorbisLoader>());
    loaders.addLoader(std::make_shared<CWaveLoader>());
    for (const auto& name : names) {
        std::shared_ptr<ISound> sound;
        ASSERT_FALSE(loaders.loadFile(sound, folder + "/" + name)) << name;
        // No loader claims ".oga", so each decoder must be picked by looking at the file's
        // content.
        EXPECT_NE(dynamic_cast<CVorbis*>(sound.get()), nullptr) << name;
        EXPECT_GT(sound->getSampleRate(), 0u) << name;
        // The decoded length must match the reported data size for every file in the theme.
        EXPECT_EQ(readAll(*sound, 65536).size(), sound->getDataSize()) << name;
    }
}

class SoundLoadersTest : public VorbisTest {
protected:
    void SetUp() override {
        VorbisTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that SetUp, so this one must check for
        // the skip itself before it uses the folder.
        if (IsSkipped()) return;
        loaders = std::make_shared<CSoundLoaders>(std::make_shared<CFileFactory>());
        loaders->addLoader(std::make_shared<CVorbisLoader>());
        loaders->addLoader(std::make_shared<CWaveLoader>());
        const auto ogg = readBytes(folder + "/tone.ogg");
        SWaveShape wave;
        wave.data = ramp16(10);
        const auto wav = writeWave(wave);
        writeBytes(folder + "/caps.OGG", ogg);
        writeBytes(folder + "/mixed.Ogg", ogg);
        writeBytes(folder + "/bare.ogg", ogg);
        // WAVE content under an ".ogg" name checks that content outweighs the extension. The
        // extensionless names used below check that an extension is appended.
        writeBytes(folder + "/disguised.ogg", wav);
        writeBytes(folder + "/voice.wav", wav);
    }
    std::shared_ptr<CSoundLoaders> loaders;
};

TEST_F(SoundLoadersTest, DecoderIsChosenByExtensionContentThenAppendedExtension) {
    struct SCase {
        const char* path;
        bool vorbis;
    } cases[] = {{"caps.OGG", true},       {"mixed.Ogg", true}, {"bare", true},
                 {"disguised.ogg", false}, {"voice", false},    {"voice.wav", false}};
    for (const auto& c : cases) {
        std::shared_ptr<ISound> sound;
        ASSERT_FALSE(loaders->loadFile(sound, folder + "/" + c.path)) << c.path;
        EXPECT_EQ(dynamic_cast<CVorbis*>(sound.get()) != nullptr, c.vorbis) << c.path;
    }
    std::shared_ptr<ISound> sound;
    // A path that no loader can open reports failure and leaves the sound empty.
    EXPECT_TRUE(loaders->loadFile(sound, folder + "/missing"));
    EXPECT_FALSE(sound);
    // A null loader is refused, and true signals the failure.
    EXPECT_TRUE(loaders->addLoader(nullptr));
}

TEST_F(SoundLoadersTest, SoundsAndTheirPartnersComeFromPacks) {
    const auto game = makeTempFolder("packed-sound");
    const auto ogg = readBytes(folder + "/tone.ogg");
    SWaveShape wave;
    wave.data = ramp16(10);
    const auto wav = writeWave(wave);
    packbuilder::Options options;
    const std::string pack =
        packbuilder::buildPack({{"bgm\\theme_a.ogg", std::string(ogg.begin(), ogg.end())},
                                {"bgm\\theme_b.ogg", std::string(ogg.begin(), ogg.end())},
                                {"se\\click.wav", std::string(wav.begin(), wav.end())}},
                               options);
    writeBytes(game + "/root.pfs", std::vector<uint8_t>(pack.begin(), pack.end()));
    auto packs = std::make_shared<CPackContext>();
    packs->setRootPackName(game + "/root.pfs");
    CSoundLoaders packed(std::make_shared<CGameFileFactory>(game, packs));
    packed.addLoader(std::make_shared<CVorbisLoader>());
    packed.addLoader(std::make_shared<CWaveLoader>());
    std::shared_ptr<ISound> music, click;
    EXPECT_FALSE(packed.loadFile(music, "bgm/theme_a"));
    ASSERT_TRUE(music);
    // The partner is found inside the pack, and its length is one second of audio.
    EXPECT_EQ(music->getNextDataSize(), 44100u * 4);
    music->loadIntoMemory();
    // After loading into memory, one read pass covers the intro and then the body, which is 2 ×
    // 176400 bytes.
    EXPECT_EQ(readAll(*music).size(), 2 * 44100u * 4);
    EXPECT_FALSE(packed.loadFile(click, "se/click.wav"));
    ASSERT_TRUE(click);
    // The WAVE sound loaded from the pack must read back exactly the data it was built from.
    EXPECT_EQ(readAll(*click), wave.data);
}

} // namespace
} // namespace tolvane
