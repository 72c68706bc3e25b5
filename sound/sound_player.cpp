#include "sound/sound_player.h"

#include "platform/clock.h"
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {

namespace {

// Audio decoded per frame (and at play) into a static buffer or a streaming half: a quarter second of Vorbis
// decodes in a millisecond or two, and sixty frames a second keep the decoder far ahead of the play cursor.
constexpr uint32_t kDecodeSliceMs = 250;

} // namespace

int32_t CSoundPlayer::CSilence::read(void* destination, uint32_t bytes) {
    bytes = std::min<uint32_t>(bytes, INT32_MAX);
    std::memset(destination, 0, bytes);
    return int32_t(bytes);
}

CSoundPlayer::CSoundPlayer(std::shared_ptr<CSoundMixer> mixer) : mixer(std::move(mixer)) {}

CSoundPlayer::~CSoundPlayer() {
    close();
    endCallback = nullptr;
}

int32_t CSoundPlayer::volumeToHundredths(int32_t perMille) {
    if (perMille >= 1000) return 0;
    if (perMille <= 0) return -10000;
    return int32_t(std::floor(2000.0 * std::log10(perMille / 1000.0) + 0.5));
}

int32_t CSoundPlayer::panToHundredths(int32_t value) {
    if (value >= 1000) return 10000;
    if (value <= -1000) return -10000;
    if (value == 0) return 0;
    if (value < 0) return int32_t(std::floor(2000.0 * std::log10((value + 1000) / 1000.0) + 0.5));
    return int32_t(std::floor(-2000.0 * std::log10((1000 - value) / 1000.0) + 0.5));
}

bool CSoundPlayer::open(const std::shared_ptr<ISound>& newSound, int32_t bufferMs) {
    close();
    if (!newSound || !mixer) return true;
    SSoundFormat wanted;
    wanted.sampleRate = newSound->getSampleRate();
    wanted.bitsPerSample = newSound->getBitsPerSample();
    wanted.channels = newSound->getChannels();
    const uint32_t bits = wanted.bitsPerSample;
    if (wanted.sampleRate == 0 || (wanted.channels != 1 && wanted.channels != 2) ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return true;
    const uint64_t perSecond = uint64_t(wanted.blockAlign()) * wanted.sampleRate;
    const uint64_t ms = bufferMs < 1 ? 2000 : uint64_t(std::min(bufferMs, kMaxBufferMs));
    // Whole frames only: a half that split a frame would swap the channels at every turn of the ring.
    uint64_t half = perSecond * ms / 1000;
    half -= half % wanted.blockAlign();
    uint64_t size;
    if (bufferMs == -1) {
        size = uint64_t(newSound->getDataSize()) + newSound->getNextDataSize();
        if (size > kMaxStaticBufferBytes) return true;
    } else {
        // A half of no bytes would never be refilled: the stream would stand still.
        if (half == 0 || half * 2 > kMaxStaticBufferBytes) return true;
        size = half * 2;
    }
    format = wanted;
    halfSize = uint32_t(half);
    staticBuffer = bufferMs == -1;
    buffer = mixer->createBuffer(format, uint32_t(size), !staticBuffer);
    buffer->setVolume(volumeToHundredths(volume));
    buffer->setPan(panToHundredths(pan));
    sound = newSound;
    return false;
}

void CSoundPlayer::close() {
    if (buffer && mixer) mixer->releaseBuffer(buffer);
    buffer.reset();
    sound.reset();
    format = SSoundFormat();
    halfSize = 0;
    state = 0;
    startTime = 0;
    staticBuffer = false;
    staticFilled = 0;
    nextHalf = false;
    lastCursor = 0;
    endCountdown = 0;
    dataEnded = false;
    dataBytes = playedBytes = 0;
    filling = false;
    fillOffset = fillDone = 0;
    fillEnded = false;
    scratch.clear();
    scratch.shrink_to_fit();
}

int32_t CSoundPlayer::fill(uint32_t offset, uint32_t count, bool loop, bool& ended) {
    ended = false;
    if (scratch.size() < count) scratch.resize(count);
    const int32_t first = sound->read(scratch.data(), count);
    if (first < 0) return first;
    uint32_t done = std::min<uint32_t>(uint32_t(first), count);
    if (done < count && !loop) ended = true;
    for (int rewinds = 0; loop && done < count && rewinds < kMaxLoopRewindsPerFill; ++rewinds) {
        sound->rewind();
        const int32_t got = sound->read(scratch.data() + done, count - done);
        if (got <= 0) break;
        done += std::min<uint32_t>(uint32_t(got), count - done);
    }
    std::memset(scratch.data() + done, format.bitsPerSample == 8 ? 0x80 : 0, count - done);
    buffer->write(offset, scratch.data(), count);
    return int32_t(done);
}

uint32_t CSoundPlayer::sliceBytes() const {
    return std::max(format.bytesPerSecond() / 1000 * kDecodeSliceMs, format.blockAlign());
}

bool CSoundPlayer::play(bool loop) {
    if (!buffer) return true;
    if (state != 0) return false;
    endCountdown = 0;
    filling = false;
    dataEnded = false;
    dataBytes = playedBytes = 0;
    const uint32_t size = buffer->getSize();
    // A static buffer keeps what it decoded: a pair of files has moved on to its second part by then, and
    // decoding again would lose the first.
    if (!staticBuffer || staticFilled < size) {
        const uint32_t region = std::min(staticBuffer ? size : halfSize, sliceBytes());
        sound->rewind();
        bool ended = false;
        const int32_t got = fill(0, region, loop, ended);
        if (got <= 0) {
            close();
            return true;
        }
        dataBytes = uint32_t(got);
        dataEnded = ended;
        if (staticBuffer) {
            staticFilled = region;
            if (ended) {
                buffer->fillSilence(region, size - region);
                staticFilled = size;
            }
            buffer->setPlayableEnd(staticFilled);
        } else {
            // The rest of the first half follows in the next frames, well ahead of the cursor.
            filling = true;
            fillOffset = 0;
            fillDone = region;
            fillEnded = ended;
            if (ended) {
                buffer->fillSilence(region, halfSize - region);
                fillDone = halfSize;
            }
        }
    }
    buffer->setCurrentPosition(0);
    buffer->play(loop || !staticBuffer);
    state = loop ? 2 : 1;
    startTime = tickMs();
    nextHalf = false;
    lastCursor = 0;
    if (!staticBuffer && fillDone == halfSize) completeHalf();
    return false;
}

void CSoundPlayer::stop() {
    if (!buffer || state == 0) return;
    state = 0;
    startTime = 0;
    buffer->stop();
    buffer->setCurrentPosition(0);
}

void CSoundPlayer::finish() {
    stop();
    // Copied first: the callback may replace itself.
    TEndCallback callback = endCallback;
    if (callback) callback();
}

void CSoundPlayer::update() {
    if (state == 0 || !buffer) return;
    if (staticBuffer) {
        updateStatic();
    } else {
        updateStream();
    }
}

uint32_t CSoundPlayer::getMsUntilUpdate() const {
    if (state == 0 || !buffer) return ISoundManager::kNoUpdateDue;
    if (!buffer->isPlaying()) return 0;
    // Milliseconds of play from the cursor to just past a byte ahead of it. The cursor moves on while this is
    // asked: what is due is due now.
    const uint32_t cursor = buffer->getCurrentPosition();
    const uint32_t bytesPerMs = std::max<uint32_t>(1, format.bytesPerSecond() / 1000);
    auto msTo = [&](uint32_t position) {
        return position > cursor ? (position - cursor + bytesPerMs) / bytesPerMs : 0;
    };
    if (staticBuffer) {
        // The cursor waits at the end of what is written; a once-played sound ends at the last byte.
        if (staticFilled < buffer->getSize()) return msTo(staticFilled) / 2;
        return state == 1 ? msTo(buffer->getSize()) : ISoundManager::kNoUpdateDue;
    }
    // A half being written must be done before the cursor enters it, slice by slice: half the time left, so
    // that the next slices still come early. Otherwise the next refill starts when the cursor leaves the half
    // to be written.
    const bool inSecondHalf = cursor >= halfSize;
    if (filling)
        return (fillOffset != 0) == inSecondHalf ? 0 : msTo(inSecondHalf ? 2 * halfSize : halfSize) / 2;
    uint32_t due =
        nextHalf ? (inSecondHalf ? msTo(2 * halfSize) : 0) : (cursor > halfSize ? 0 : msTo(halfSize));
    if (state == 1 && dataEnded) {
        // The end of the data is due too: the cursor's way to it, in whole milliseconds past it.
        const uint64_t played = playedBytes + cursorAdvance(cursor);
        const uint64_t left = dataBytes > played ? dataBytes - played : 0;
        due = uint32_t(std::min<uint64_t>(due, left == 0 ? 0 : (left + bytesPerMs) / bytesPerMs));
    }
    return due;
}

uint32_t CSoundPlayer::cursorAdvance(uint32_t cursor) const {
    const uint32_t size = 2 * halfSize;
    return cursor >= lastCursor ? cursor - lastCursor : size - lastCursor + cursor;
}

void CSoundPlayer::updateStatic() {
    const uint32_t size = buffer->getSize();
    if (staticFilled < size) {
        const uint32_t region = std::min(size - staticFilled, sliceBytes());
        bool ended = false;
        const int32_t got = fill(staticFilled, region, state == 2, ended);
        staticFilled += region;
        if (got <= 0 || ended) {
            buffer->fillSilence(staticFilled, size - staticFilled);
            staticFilled = size;
        }
        buffer->setPlayableEnd(staticFilled);
    }
    if (buffer->isPlaying()) return;
    if (state == 1) {
        finish();
    } else {
        buffer->play(true);
    }
}

void CSoundPlayer::updateStream() {
    const uint32_t cursor = buffer->getCurrentPosition();
    if (cursor != lastCursor && !buffer->isPlaying()) buffer->play(true);
    playedBytes += cursorAdvance(cursor);
    lastCursor = cursor;
    if (state == 1 && dataEnded && playedBytes >= dataBytes) {
        filling = false;
        finish();
        return;
    }
    if (!filling) {
        // The half the cursor has left is refilled; the half it plays is left alone.
        if ((!nextHalf && cursor <= halfSize) || (nextHalf && cursor >= halfSize)) return;
        filling = true;
        fillOffset = nextHalf ? halfSize : 0;
        fillDone = 0;
        fillEnded = false;
    }
    // A slice per frame, unless the cursor is about to catch up with what is written: then the rest.
    const uint32_t written = fillOffset + fillDone;
    const bool late =
        cursor >= fillOffset && cursor < fillOffset + halfSize && cursor + sliceBytes() / 2 >= written;
    const uint32_t count = late ? halfSize - fillDone : std::min(halfSize - fillDone, sliceBytes());
    bool ended = false;
    const int32_t got = fill(written, count, state == 2, ended);
    if (got < 0) {
        // The stream can no longer be read: the sound ends here rather than playing its last halves for ever.
        filling = false;
        buffer->stop();
        if (state == 1) {
            finish();
        } else {
            stop();
        }
        return;
    }
    if (got == 0 && state == 2) {
        // Not a byte even after a rewind: a looping sound with no data left ends too.
        filling = false;
        stop();
        return;
    }
    fillDone += count;
    if (state == 1) dataBytes += uint32_t(got);
    dataEnded = dataEnded || ended;
    if (ended) {
        buffer->fillSilence(fillOffset + fillDone, halfSize - fillDone);
        fillDone = halfSize;
        fillEnded = true;
    }
    if (fillDone == halfSize) completeHalf();
}

void CSoundPlayer::completeHalf() {
    filling = false;
    // A once-played sound stops at the second refill after its data ended: when the half holding its last
    // data has finished playing.
    if (state == 1 && fillEnded) {
        if (endCountdown == 0) {
            endCountdown = 2;
        } else if (--endCountdown == 0) {
            finish();
            return;
        }
    }
    nextHalf = !nextHalf;
}

void CSoundPlayer::setVolume(int32_t perMille) {
    volume = perMille;
    if (buffer) buffer->setVolume(volumeToHundredths(perMille));
}

void CSoundPlayer::setPan(int32_t value) {
    pan = value;
    if (buffer) buffer->setPan(panToHundredths(value));
}

} // namespace tolvane
