#include "sound/sound_player.h"

#include "platform/clock.h"
#include "sound/sound.h"
#include "sound/sound_feed.h"
#include "sound/sound_mixer.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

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
    const uint64_t ms = bufferMs < 1 ? 2000 : uint64_t(std::clamp(bufferMs, kMinBufferMs, kMaxBufferMs));
    // Whole frames only: a half that split a frame would swap the channels at every turn of the ring.
    uint64_t half = perSecond * ms / 1000;
    half -= half % wanted.blockAlign();
    uint64_t size;
    const uint64_t bytes = uint64_t(newSound->getDataSize()) + newSound->getNextDataSize();
    if (bufferMs == -1) {
        size = bytes;
        if (size > kMaxStaticBufferBytes) return true;
    } else {
        // A half of no bytes would never be refilled: the stream would stand still.
        if (half == 0 || half * 2 > kMaxStaticBufferBytes) return true;
        size = half * 2;
    }
    format = wanted;
    halfSize = uint32_t(half);
    staticBuffer = bufferMs == -1;
    soundBytes = bytes;
    buffer = mixer->createBuffer(format, uint32_t(size), !staticBuffer);
    buffer->setVolume(volumeToHundredths(volume));
    buffer->setPan(panToHundredths(pan));
    feed = std::make_shared<CSoundFeed>(newSound, buffer, staticBuffer ? 0 : halfSize,
                                        mixer->getMainThreadWake());
    mixer->getDecoder().add(feed);
    return false;
}

void CSoundPlayer::close() {
    if (feed) {
        feed->halt();
        mixer->getDecoder().remove(feed);
    }
    feed.reset();
    if (buffer && mixer) mixer->releaseBuffer(buffer);
    buffer.reset();
    format = SSoundFormat();
    halfSize = 0;
    soundBytes = 0;
    state = 0;
    startTime = 0;
    staticBuffer = false;
}

bool CSoundPlayer::play(bool loop) {
    if (!buffer) return true;
    if (state != 0) return false;
    // A sound without a byte of data fails here as its first read would; one that only finds out while
    // decoding is closed at the next update.
    if (soundBytes == 0) {
        close();
        return true;
    }
    feed->start(loop);
    buffer->play(loop || !staticBuffer);
    state = loop ? 2 : 1;
    startTime = tickMs();
    mixer->getDecoder().wake();
    return false;
}

void CSoundPlayer::stop() {
    if (!buffer || state == 0) return;
    state = 0;
    startTime = 0;
    feed->halt();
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
    switch (feed->getOutcome()) {
    case CSoundFeed::EOutcome::kNoData:
        close();
        return;
    case CSoundFeed::EOutcome::kReadError:
        // The stream can no longer be read: the sound ends here rather than waiting for its data for ever.
        buffer->stop();
        state == 1 ? finish() : stop();
        return;
    case CSoundFeed::EOutcome::kEmptyLoop:
        stop();
        return;
    case CSoundFeed::EOutcome::kRunning:
        break;
    }
    if (buffer->isPlaying()) return;
    // The cursor has played the last frame of a once-played sound (the mixer stops it there).
    if (state == 1) {
        finish();
    } else {
        buffer->play(true);
    }
}

uint32_t CSoundPlayer::getMsUntilUpdate() const {
    if (state == 0 || !buffer) return ISoundManager::kNoUpdateDue;
    if (!buffer->isPlaying() || feed->getOutcome() != CSoundFeed::EOutcome::kRunning) return 0;
    // Whole milliseconds to just past the given frames of play. The cursor moves on while this is asked:
    // what is due is due now.
    auto msOf = [&](uint64_t frames) {
        return uint32_t(
            std::min<uint64_t>(frames * 1000 / format.sampleRate + 1, ISoundManager::kNoUpdateDue));
    };
    if (staticBuffer) {
        if (state == 2) return ISoundManager::kNoUpdateDue;
        const uint32_t frameBytes = format.blockAlign();
        return msOf((buffer->getSize() - buffer->getCurrentPosition()) / frameBytes);
    }
    // A ring is due when the cursor reaches what is written: by then the sound has ended, failed, or has
    // more written and is asked again. A cursor that waits for the writer (a stream just started, or one
    // whose decoding fell behind) moves again only when the decode thread writes or fails, and the decode
    // thread says so: nothing is due until then.
    const uint64_t ahead = buffer->getFramesAhead();
    if (ahead == 0 && mixer->wakesMainThread() && buffer->isWaitingForWriter())
        return ISoundManager::kNoUpdateDue;
    return msOf(ahead);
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
