/*
 * Plays an Ogg Theora video into a surface. readHeaders reads the stream headers on the caller's
 * thread, then a decode thread pulls packets and decodes only up to the frame the clock has made
 * due. update, on the drawing thread, advances that due index and converts the latest decoded
 * YCbCr picture into the surface. The two threads share ended, newFrame, decodedIndex and dueIndex
 * under lock, and signal each other through wakeUp. An optional second video named with "_m" runs
 * as its own CTheora; its luma becomes the alpha channel, and its due index is driven by this one.
 */
#include "video/theora.h"

#include "core/file.h"
#include "core/file_name.h"
#include "graphics/surface.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace tolvane {
namespace {

// Bytes read into the sync buffer per step: small while looking for the headers, larger while playing.
constexpr long kHeaderReadBytes = 4096;
constexpr long kPlayReadBytes = 65536;

// The full-range BT.601 (JFIF) conversion through tables, made once for every video.
struct SColourTables {
    // Fixed point with 16 fraction bits: for example redFromCr[255] = (91881 * 127 + 32768) >> 16
    // = 178, so Y 128 with Cr 255 gives 306, which the clamp table turns into 255.
    int redFromCr[256];
    int blueFromCb[256];
    int greenFromCr[256];
    int greenFromCb[256];
    uint8_t clamp[1280]; // indexed with the value + 512

    SColourTables() {
        for (int i = 0; i < 256; ++i) {
            redFromCr[i] = (91881 * (i - 128) + 32768) >> 16;
            blueFromCb[i] = (116130 * (i - 128) + 32768) >> 16;
            // The two green terms stay unshifted and carry the rounding term only once, in
            // greenFromCb, so their sum is rounded a single time when the pixel is converted.
            greenFromCr[i] = -46802 * (i - 128);
            greenFromCb[i] = -22553 * (i - 128) + 32768;
        }
        // Sums lie between about -226 and 480, well inside the -512..767 range this table covers.
        for (int i = 0; i < 1280; ++i) clamp[i] = uint8_t(std::min(std::max(i - 512, 0), 255));
    }
};

// Built once, on first use; a function-local static is initialised thread-safely.
const SColourTables& colourTables() {
    static const SColourTables tables;
    return tables;
}

// In a Theora data packet the top bit is clear, and the next bit set marks an inter frame. A
// zero-byte packet repeats the previous frame.
bool isInterFrame(const ogg_packet& packet) {
    return packet.bytes > 0 && (packet.packet[0] & 0x80) == 0 && (packet.packet[0] & 0x40) != 0;
}

} // namespace

CTheora::CTheora() {
    // Builds the tables at construction, not at the first converted frame.
    colourTables();
}

CTheora::~CTheora() {
    // The thread is joined before the Ogg state it reads is cleared.
    stop();
    freeStreams();
}

std::shared_ptr<CTheora> makeTheora() {
    return std::make_shared<CTheora>();
}

void CTheora::freeStreams() {
    if (streamReady) ogg_stream_clear(&stream);
    if (syncReady) ogg_sync_clear(&sync);
    streamReady = syncReady = false;
}

void CTheora::stop() {
    // The decode thread is woken and joined before th_decode_free, since it uses the decoder until
    // it returns.
    if (decoder) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            ended = true;
        }
        wakeUp.notify_all();
        if (decodeThread.joinable()) decodeThread.join();
        th_decode_free(decoder);
        decoder = nullptr;
        freeStreams();
        alphaSource.reset();
    }
    // Even without a decoder the source counts as ended, so isPlaying is false after a failed
    // open.
    std::lock_guard<std::recursive_mutex> guard(lock);
    ended = true;
}

bool CTheora::isPlaying() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return !ended;
}

int64_t CTheora::getDueIndex() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return dueIndex;
}

int64_t CTheora::getDecodedIndex() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return decodedIndex;
}

// Returns true on failure, like open. It reads the file from the start in small steps until three
// header packets have been accepted.
bool CTheora::readHeaders() {
    stop();
    freeStreams();
    if (!file || file->seek(0, SEEK_SET) != 0) return true;
    ogg_sync_init(&sync);
    syncReady = true;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    // Releases everything and yields true, so "return fail()" reports the failure.
    auto fail = [&] {
        th_setup_free(setup);
        th_comment_clear(&comment);
        th_info_clear(&info);
        freeStreams();
        return true;
    };

    int headers = 0;
    while (headers < 3) {
        char* buffer = ogg_sync_buffer(&sync, kHeaderReadBytes);
        if (!buffer) return fail();
        const size_t got = file->read(buffer, size_t(kHeaderReadBytes));
        if (got == 0) return fail();
        ogg_sync_wrote(&sync, long(got));
        ogg_page page;
        while (headers < 3 && ogg_sync_pageout(&sync, &page) > 0) {
            // Each beginning of a stream starts the stream state again: the stream read is the last one
            // begun.
            if (ogg_page_bos(&page)) {
                if (streamReady) ogg_stream_clear(&stream);
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streamReady = true;
                // A stream begun afresh needs its headers again.
                headers = 0;
                th_setup_free(setup);
                setup = nullptr;
                th_comment_clear(&comment);
                th_info_clear(&info);
                th_info_init(&info);
                th_comment_init(&comment);
            }
            // Pages seen before any beginning-of-stream page have no stream to go into.
            if (!streamReady) continue;
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            while (headers < 3 && ogg_stream_packetout(&stream, &packet) > 0)
                if (th_decode_headerin(&info, &comment, &setup, &packet) > 0) ++headers;
        }
    }

    // A frame rate with a zero part has no frame duration; odd chroma layouts are not ours to guess.
    if (info.fps_numerator == 0 || info.fps_denominator == 0) return fail();
    if (info.pixel_fmt != TH_PF_420 && info.pixel_fmt != TH_PF_422 && info.pixel_fmt != TH_PF_444)
        return fail();
    // Theora frames are whole 16-pixel blocks around the picture, hence the 16 extra pixels
    // allowed. The picture rectangle must lie inside the frame.
    if (info.pic_width == 0 || info.pic_height == 0 || info.pic_width > kMaxPictureSide ||
        info.pic_height > kMaxPictureSide || info.frame_width > kMaxPictureSide + 16 ||
        info.frame_height > kMaxPictureSide + 16 || info.pic_x + info.pic_width > info.frame_width ||
        info.pic_y + info.pic_height > info.frame_height)
        return fail();
    // The alpha source is opened with no surface, so only the main video creates one.
    if (surface &&
        surface->create(int(info.pic_width), int(info.pic_height), kSurfaceFormatAlpha, kSurfaceFlagNone))
        return fail();

    pictureOffset = TPoint<int>(int(info.pic_x), int(info.pic_y));
    pictureWidth = info.pic_width;
    pictureHeight = info.pic_height;
    frameWidth = info.frame_width;
    frameHeight = info.frame_height;
    pixelFormat = info.pixel_fmt;
    // For example 30000/1001 gives about 29.97 fps, a msPerFrame of about 33.37 and a maxSkip of
    // 30. One update then skips at most about a second of frames.
    const double framesPerSecond = double(info.fps_numerator) / double(info.fps_denominator);
    msPerFrame = float(1000.0 / framesPerSecond);
    maxSkip = int64_t(std::ceil(framesPerSecond));
    decoder = th_decode_alloc(&info, setup);
    // The decoder was built from the setup, so the setup is freed here on success too.
    th_setup_free(setup);
    setup = nullptr;
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (!decoder) {
        freeStreams();
        return true;
    }
    return false;
}

bool CTheora::sameGeometry(const CTheora& other) const {
    return other.pictureWidth == pictureWidth && other.pictureHeight == pictureHeight &&
           other.frameWidth == frameWidth && other.frameHeight == frameHeight &&
           other.pictureOffset == pictureOffset;
}

bool CTheora::open(const std::shared_ptr<ISurface>& newSurface, const std::shared_ptr<CFile>& newFile,
                   bool newLoop) {
    // Joins any earlier thread before its fields are replaced.
    stop();
    surface = newSurface;
    file = newFile;
    loop = newLoop;
    if (readHeaders()) return true;

    // The alpha file is optional: any failure with it leaves the video without one. Its picture is read at
    // this video's positions, so one of another geometry is refused rather than read out of its bounds.
    const CFileName name(file->getPath(), file->getCharCodeKind());
    // A video with extension ogv whose path without extension is intro pairs with intro_m.ogv.
    const std::string alphaName = name.getPathWithoutExtension() + "_m." + name.getExtension();
    std::shared_ptr<CFile> alphaFile = file->clone(false);
    if (alphaFile && !alphaFile->open(alphaName)) {
        auto alpha = makeTheora();
        alpha->file = alphaFile;
        alpha->loop = loop;
        // The alpha thread starts before the main one. Its dueIndex stays 0 until update hands it
        // the main one's.
        if (!alpha->readHeaders() && sameGeometry(*alpha)) {
            alpha->startThread();
            alphaSource = alpha;
        }
    }
    startThread();
    return false;
}

// The shared state is reset before the thread exists. started and startTime are touched only by
// update, so they need no lock.
void CTheora::startThread() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ended = false;
        newFrame = false;
        decodedIndex = -1;
        dueIndex = 0;
    }
    started = false;
    startTime = 0;
    decodeThread = std::thread([this] { decodeLoop(); });
}

void CTheora::decodeLoop() {
    // Packets counted since the file last started again: a looping file in which none counts would
    // otherwise be read round for ever while update waits for a frame that never comes.
    int64_t countedThisPass = 0;
    for (;;) {
        ogg_packet packet;
        if (ogg_stream_packetout(&stream, &packet) > 0) {
            bool behind;
            {
                std::unique_lock<std::recursive_mutex> guard(lock);
                // The decoder waits until a frame is due that it has not reached, so it never runs
                // ahead of the clock.
                wakeUp.wait(guard, [this] { return ended || decodedIndex < dueIndex; });
                if (ended) return;
                // For example, with dueIndex 10 and decodedIndex 7 the decoder is three frames
                // behind and drops inter frames.
                behind = dueIndex - decodedIndex > 1;
            }
            bool counted = true;
            if (behind && (packet.bytes == 0 || isInterFrame(packet))) {
                // Dropped to catch up: only key frames are decoded until the decoder is back in time.
            } else {
                // Tells the decoder the packet's position, so a dropped run or a loop does not
                // throw off its frame count.
                if (packet.granulepos >= 0)
                    th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &packet.granulepos,
                                  sizeof packet.granulepos);
                ogg_int64_t position = 0;
                const int result = th_decode_packetin(decoder, &packet, &position);
                std::lock_guard<std::recursive_mutex> guard(lock);
                // TH_DUPFRAME repeats the picture already shown, so nothing needs converting.
                if (result == 0)
                    newFrame = true;
                else if (result == TH_DUPFRAME)
                    newFrame = false;
                else
                    counted = false;
            }
            // Dropped packets are counted too; that is how decodedIndex catches up with dueIndex.
            if (counted) {
                ++countedThisPass;
                {
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    ++decodedIndex;
                }
                // Wakes update, which may be waiting for this frame.
                wakeUp.notify_all();
            }
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (ended) return;
        }
        // Pages the header reader left in the sync buffer come before any more of the file: a short file
        // may be in the buffer whole already.
        ogg_page page;
        if (ogg_sync_pageout(&sync, &page) > 0) {
            ogg_stream_pagein(&stream, &page);
            continue;
        }
        char* buffer = ogg_sync_buffer(&sync, kPlayReadBytes);
        // A failed buffer allocation is treated like the end of the file.
        const size_t got = buffer ? file->read(buffer, size_t(kPlayReadBytes)) : 0;
        if (got == 0) {
            // Without looping, with nothing counted this pass, or when the seek fails, the video
            // ends here.
            if (!loop || countedThisPass == 0 || file->seek(0, SEEK_SET) != 0) {
                {
                    std::lock_guard<std::recursive_mutex> guard(lock);
                    ended = true;
                }
                wakeUp.notify_all();
                return;
            }
            // From the start again; the indices keep counting so that the clock goes on undisturbed.
            countedThisPass = 0;
            ogg_stream_reset(&stream);
            ogg_sync_reset(&sync);
            continue;
        }
        ogg_sync_wrote(&sync, long(got));
        while (ogg_sync_pageout(&sync, &page) > 0) ogg_stream_pagein(&stream, &page);
    }
}

void CTheora::update() {
    if (!decoder) return;
    {
        std::unique_lock<std::recursive_mutex> guard(lock);
        // Blocks the drawing thread until the due frame has been decoded or decoding has ended.
        wakeUp.wait(guard, [this] { return ended || decodedIndex >= dueIndex; });
        // The stream ran out before the due frame, so playback is finished.
        if (ended && decodedIndex < dueIndex) {
            guard.unlock();
            stop();
            // Called through a copy, so the callback can replace the finish callback without
            // destroying the function it is running.
            if (std::function<void()> callback = finishCallback) callback();
            return;
        }
    }
    const uint32_t now = tickMs();
    if (!started) {
        started = true;
        startTime = now;
    }

    bool convert;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        convert = newFrame;
    }
    // A new alpha frame alone also needs the picture redrawn.
    if (alphaSource) {
        std::lock_guard<std::recursive_mutex> guard(alphaSource->lock);
        convert = convert || alphaSource->newFrame;
    }
    if (convert) convertPicture();

    int64_t due;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // The unsigned subtraction survives the tick counter wrapping. For example, 100 ms elapsed
        // at 33.37 ms per frame gives frame 2.
        const int64_t frame = int64_t(std::floor(double(uint32_t(now - startTime)) / double(msPerFrame)));
        const int64_t diff = frame - dueIndex;
        // Ahead of the clock: nothing new is due yet.
        if (diff < 0) return;
        dueIndex += 1;
        // More than delayMargin ms behind, so extra frames are skipped. For example, with dueIndex
        // 10, frame 20 and a margin of 100, 10 frames are 333.7 ms late, so dueIndex becomes 11 +
        // 10 = 21. A negative margin never skips.
        if (diff > 0 && delayMargin >= 0 && double(diff) * msPerFrame > double(delayMargin))
            dueIndex += std::min(diff, maxSkip);
        due = dueIndex;
    }
    wakeUp.notify_all();
    if (alphaSource) {
        {
            std::lock_guard<std::recursive_mutex> guard(alphaSource->lock);
            // The alpha video follows the main one's due index, so both decode the same frame.
            alphaSource->dueIndex = due;
        }
        alphaSource->wakeUp.notify_all();
    }
}

void CTheora::convertPicture() {
    th_ycbcr_buffer picture;
    // Fetches the decoder's latest picture, which stays valid until its next packet.
    if (th_decode_ycbcr_out(decoder, picture) != 0) return;
    th_ycbcr_buffer alphaPicture;
    bool hasAlpha = false;
    if (alphaSource) {
        std::unique_lock<std::recursive_mutex> guard(alphaSource->lock);
        // Waits until the alpha decoder has reached the same frame, or has ended.
        alphaSource->wakeUp.wait(guard,
                                 [&] { return alphaSource->ended || alphaSource->decodedIndex >= dueIndex; });
        // decodedIndex of at least 0 means the alpha decoder has produced a picture.
        hasAlpha = alphaSource->decoder && alphaSource->decodedIndex >= 0 &&
                   th_decode_ycbcr_out(alphaSource->decoder, alphaPicture) == 0;
        alphaSource->newFrame = false;
    }

    const int x0 = pictureOffset.getX(), y0 = pictureOffset.getY();
    // 4:2:0 halves chroma in both directions, 4:2:2 only horizontally and 4:4:4 not at all. For
    // example, in 4:2:0 pixel column 5 uses chroma column 2.
    const int xShift = pixelFormat == TH_PF_444 ? 0 : 1;
    const int yShift = pixelFormat == TH_PF_420 ? 1 : 0;
    surface->lock();
    // Only the part that fits both the surface and the picture is drawn.
    const int width = std::min(surface->getWidth(), int(pictureWidth));
    const int height = std::min(surface->getHeight(), int(pictureHeight));
    // The planes are the decoder's; a picture that does not lie inside them is not drawn.
    auto fits = [&](const th_ycbcr_buffer& planes) {
        if (width <= 0 || height <= 0) return false;
        return x0 + width <= planes[0].width && y0 + height <= planes[0].height &&
               (x0 >> xShift) + ((width - 1) >> xShift) < std::min(planes[1].width, planes[2].width) &&
               (y0 >> yShift) + ((height - 1) >> yShift) < std::min(planes[1].height, planes[2].height);
    };
    // newFrame is cleared here too, so a picture that does not fit is not retried on every update.
    if (!fits(picture) || (hasAlpha && !fits(alphaPicture))) {
        surface->unlock();
        std::lock_guard<std::recursive_mutex> guard(lock);
        newFrame = false;
        return;
    }
    const SColourTables& tables = colourTables();
    // Offset by 512, so negative sums can index the table directly.
    const uint8_t* clamp = tables.clamp + 512;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = surface->getRow(y);
        if (!out) break;
        const uint8_t* luma = picture[0].data + ptrdiff_t(y0 + y) * picture[0].stride + x0;
        const int chromaRow = (y0 >> yShift) + (y >> yShift);
        const uint8_t* cb = picture[1].data + ptrdiff_t(chromaRow) * picture[1].stride + (x0 >> xShift);
        const uint8_t* cr = picture[2].data + ptrdiff_t(chromaRow) * picture[2].stride + (x0 >> xShift);
        const uint8_t* alpha =
            hasAlpha ? alphaPicture[0].data + ptrdiff_t(y0 + y) * alphaPicture[0].stride + x0 : nullptr;
        for (int x = 0; x < width; ++x) {
            const int luminance = luma[x];
            const int u = cb[x >> xShift], v = cr[x >> xShift];
            out[0] = clamp[luminance + tables.blueFromCb[u]];
            // The two green terms are added and then shifted once, as the tables were built for.
            out[1] = clamp[luminance + ((tables.greenFromCr[v] + tables.greenFromCb[u]) >> 16)];
            out[2] = clamp[luminance + tables.redFromCr[v]];
            // The alpha video's luma becomes the alpha channel. Without an alpha video every pixel
            // is opaque.
            out[3] = alpha ? alpha[x] : 255;
            out += 4;
        }
    }
    surface->unlock();
    std::lock_guard<std::recursive_mutex> guard(lock);
    newFrame = false;
}

} // namespace tolvane
