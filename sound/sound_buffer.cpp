/*
 * Adds the buffer's PCM to a float stereo mix at the device rate: 8, 16, 24 or 32-bit samples,
 * mono or stereo. A 32.32 fixed-point cursor steps through the frames, and each output sample is
 * interpolated linearly between two neighbouring frames. mixInto picks a reader built for the
 * sample width and channel count. mixWith sends a ring to mixRing, which counts played frames
 * against written frames and endFrame. It sends a static buffer to mixFrames, which stops or waits
 * at playableEnd. Each public method takes the shared lock; mixInto expects the caller to hold it
 * already.
 */
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {

namespace {

// One sample of Bytes bytes as a float in [-1, 1). 8-bit samples are unsigned, wider ones signed.
template <int Bytes> float sampleAt(const uint8_t* at) {
    if constexpr (Bytes == 1) {
        // Unsigned 8-bit: 128 is silence, so 0 gives -1 and 255 gives 127/128.
        return float(int(at[0]) - 128) * (1.0f / 128);
    } else if constexpr (Bytes == 2) {
        int16_t value;
        std::memcpy(&value, at, 2);
        return float(value) * (1.0f / 32768);
    } else if constexpr (Bytes == 3) {
        // The three bytes are placed at the top of an int32 so the sign bit lands in place; the
        // arithmetic shift by 8 then sign-extends, so bytes 00 00 80 give -8388608, that is -1.
        const int32_t value = int32_t(uint32_t(at[0]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 24);
        return float(value >> 8) * (1.0f / 8388608);
    } else {
        int32_t value;
        std::memcpy(&value, at, 4);
        return float(value) * (1.0f / 2147483648.0f);
    }
}

template <int Bytes, int Channels> struct TFrameReader {
    static void read(const uint8_t* data, uint32_t frame, float& left, float& right) {
        const uint8_t* at = data + size_t(frame) * Bytes * Channels;
        left = sampleAt<Bytes>(at);
        // A mono frame is heard equally on both sides.
        right = Channels == 2 ? sampleAt<Bytes>(at + Bytes) : left;
    }
};

// Steps a 32.32 frame position round a buffer that plays as a loop. The step is reduced below one lap once
// per mix, so that each sample costs a compare rather than a 64-bit division, and a sound so much faster than
// the device that one step crosses the whole buffer still lands inside it.
class CLoopStep {
public:
    // With 1000 frames the lap is 1000 << 32; a step of 2500 frames is reduced to 500 frames, so
    // next needs one compare and never a division.
    CLoopStep(uint32_t frames, uint64_t step) : lap(uint64_t(frames) << 32), step(step % lap) {}
    // A position anywhere, into the lap: a cursor left past the end while the buffer was filled.
    uint64_t into(uint64_t position) const { return position < lap ? position : position % lap; }
    // A position inside the lap, one step on.
    uint64_t next(uint64_t position) const {
        // Subtracting lap - step, rather than adding step and then subtracting lap, keeps the sum
        // from overflowing 64 bits when the lap is near 2^64.
        return position < lap - step ? position + step : position - (lap - step);
    }

private:
    uint64_t lap;
    uint64_t step;
};

} // namespace

CSoundBuffer::CSoundBuffer(std::shared_ptr<std::mutex> lock, const SSoundFormat& format, uint32_t bytes,
                           bool ring)
    : lock(std::move(lock)), format(format), frameBytes(std::max<uint32_t>(format.blockAlign(), 1)),
      frameCount(bytes / frameBytes), byteCount(frameCount * frameBytes), data(new uint8_t[byteCount]),
      ring(ring) {}

float CSoundBuffer::amplitudeOf(int32_t hundredths) {
    // Silence is returned exactly here, not the 10^-5 that the formula would give.
    if (hundredths <= -10000) return 0;
    if (hundredths >= 0) return 1;
    // Level in decibels is hundredths / 100 and amplitude is 10^(dB / 20); -600 gives 10^-0.3,
    // about 0.5.
    return float(std::pow(10.0, double(hundredths) / 2000.0));
}

void CSoundBuffer::updateGains() {
    const float gain = amplitudeOf(volume);
    // Only the far side is cut: a pan of 1000 keeps the right side at full level and scales the
    // left by amplitudeOf(-1000), about 0.32.
    leftGain = gain * (pan > 0 ? amplitudeOf(-pan) : 1.0f);
    rightGain = gain * (pan < 0 ? amplitudeOf(pan) : 1.0f);
}

void CSoundBuffer::write(uint32_t offset, const void* bytes, uint32_t count) {
    std::lock_guard<std::mutex> guard(*lock);
    // An offset past the end writes nothing, and a count that runs over is cut to what remains.
    if (offset >= byteCount) return;
    count = std::min<uint32_t>(count, byteCount - offset);
    std::memcpy(data.get() + offset, bytes, count);
}

void CSoundBuffer::fillSilence(uint32_t offset, uint32_t count) {
    std::lock_guard<std::mutex> guard(*lock);
    if (offset >= byteCount) return;
    count = std::min<uint32_t>(count, byteCount - offset);
    std::memset(data.get() + offset, format.bitsPerSample == 8 ? 0x80 : 0, count);
}

void CSoundBuffer::play(bool loop) {
    std::lock_guard<std::mutex> guard(*lock);
    playing = frameCount > 0;
    looping = loop;
}

void CSoundBuffer::stop() {
    std::lock_guard<std::mutex> guard(*lock);
    playing = false;
}

bool CSoundBuffer::isPlaying() const {
    std::lock_guard<std::mutex> guard(*lock);
    return playing;
}

uint32_t CSoundBuffer::getCurrentPosition() const {
    std::lock_guard<std::mutex> guard(*lock);
    // A fast sound's step may have left the cursor past the end of a buffer still being filled.
    return uint32_t(std::min<uint64_t>(cursor >> 32, frameCount)) * frameBytes;
}

void CSoundBuffer::setCurrentPosition(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(*lock);
    // Bytes are rounded down to a whole frame and clamped to the end; a ring set exactly at its
    // end wraps to 0, because its cursor must stay inside the lap.
    cursor = uint64_t(std::min(bytes / frameBytes, frameCount)) << 32;
    if (ring && cursor >> 32 == frameCount) cursor = 0;
    // The counts restart from zero, so a ring waits in silence until the writer's next commit.
    played = written = 0;
    endFrame = kNoEnd;
}

void CSoundBuffer::setVolume(int32_t hundredths) {
    std::lock_guard<std::mutex> guard(*lock);
    volume = std::clamp(hundredths, -10000, 0);
    updateGains();
}

void CSoundBuffer::setPan(int32_t hundredths) {
    std::lock_guard<std::mutex> guard(*lock);
    pan = std::clamp(hundredths, -10000, 10000);
    updateGains();
}

void CSoundBuffer::setPlayableEnd(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(*lock);
    playableEnd = std::min(bytes / frameBytes, frameCount);
}

bool CSoundBuffer::commit(uint64_t writtenFrames, uint64_t end) {
    std::lock_guard<std::mutex> guard(*lock);
    // This is read before the new counts are stored: the cursor was stalled if it had reached the
    // written frames without reaching the end.
    const bool waited = played >= written && played < endFrame;
    written = writtenFrames;
    endFrame = end;
    return waited;
}

uint64_t CSoundBuffer::getFramesAhead() const {
    std::lock_guard<std::mutex> guard(*lock);
    const uint64_t limit = std::min(written, endFrame);
    // played may run past written when a step skips frames, so the difference is floored at zero.
    return limit > played ? limit - played : 0;
}

bool CSoundBuffer::isWaitingForWriter() const {
    std::lock_guard<std::mutex> guard(*lock);
    return ring && played >= written && played < endFrame;
}

template <typename TReader>
inline void CSoundBuffer::addInterpolated(float* out, uint32_t frame, uint32_t next,
                                          uint64_t position) const {
    float left0, right0, left1, right1;
    TReader::read(data.get(), frame, left0, right0);
    TReader::read(data.get(), next, left1, right1);
    // The low 32 bits are the fraction between frame and next; 0x80000000 gives 0.5.
    const float fraction = float(uint32_t(position)) * (1.0f / 4294967296.0f);
    out[0] += (left0 + (left1 - left0) * fraction) * leftGain;
    out[1] += (right0 + (right1 - right0) * fraction) * rightGain;
}

template <typename TReader> void CSoundBuffer::mixRing(float* mix, size_t frames, uint64_t step) {
    const CLoopStep loop(frameCount, step);
    uint64_t position = cursor;
    for (size_t n = 0; n < frames; ++n) {
        // The end is checked before written, so a ring that has reached its end stops; one that
        // merely caught up with the writer keeps playing and resumes at the same cursor.
        if (played >= endFrame) {
            playing = false;
            break;
        }
        if (played >= written) break; // wait for the writer
        const uint32_t frame = uint32_t(position >> 32);
        uint32_t next = frame + 1 == frameCount ? 0 : frame + 1;
        // The last written frame is not blended with the next slot, which holds data that is
        // unwritten or left from the previous turn.
        if (played + 1 >= written) next = frame;
        addInterpolated<TReader>(mix + 2 * n, frame, next, position);
        // Counts the whole frames crossed by this step, using the unreduced step; a fraction of
        // 0.75 plus a step of 0.5 frame gives 1.
        played += ((position & 0xFFFFFFFFu) + step) >> 32;
        position = loop.next(position);
    }
    cursor = position;
}

template <typename TReader> void CSoundBuffer::mixFrames(float* mix, size_t frames, uint64_t step) {
    const bool complete = playableEnd >= frameCount;
    // A whole buffer that loops is stepped round and round; any other stops or waits at its playable end.
    const bool loops = complete && looping;
    const CLoopStep loop(frameCount, step);
    uint64_t position = loops ? loop.into(cursor) : cursor;
    for (size_t n = 0; n < frames; ++n) {
        const uint32_t frame = uint32_t(position >> 32);
        if (!loops && frame >= playableEnd) {
            if (complete) {
                playing = false;
                // A finished buffer leaves its cursor at the end, so getCurrentPosition reports
                // the full size.
                position = uint64_t(frameCount) << 32;
            }
            break; // played to the end, or waiting for the filler
        }
        uint32_t next = frame + 1;
        // When looping, the last playable frame blends with the first; otherwise it blends with
        // itself, so nothing past playableEnd is read.
        if (next >= playableEnd) next = loops ? 0 : frame;
        addInterpolated<TReader>(mix + 2 * n, frame, next, position);
        position = loops ? loop.next(position) : position + step;
    }
    cursor = position;
}

template <typename TReader> void CSoundBuffer::mixWith(float* mix, size_t frames, uint64_t step) {
    ring ? mixRing<TReader>(mix, frames, step) : mixFrames<TReader>(mix, frames, step);
}

bool CSoundBuffer::mixInto(float* mix, size_t frames, uint32_t outputRate) {
    if (!playing || frameCount == 0 || outputRate == 0) return false;
    // Source frames per output frame in 32.32: 22050 Hz into 44100 gives 0x80000000, half a frame
    // per output frame.
    const uint64_t step = (uint64_t(format.sampleRate) << 32) / outputRate;
    const bool stereo = format.channels == 2;
    // This is taken before mixing, so only a change is reported and the writer is woken once as
    // free room first reaches half the ring.
    const bool hadHalf = ringRoom() >= frameCount / 2;
    switch (format.bitsPerSample) {
    case 8:
        stereo ? mixWith<TFrameReader<1, 2>>(mix, frames, step)
               : mixWith<TFrameReader<1, 1>>(mix, frames, step);
        break;
    case 16:
        stereo ? mixWith<TFrameReader<2, 2>>(mix, frames, step)
               : mixWith<TFrameReader<2, 1>>(mix, frames, step);
        break;
    case 24:
        stereo ? mixWith<TFrameReader<3, 2>>(mix, frames, step)
               : mixWith<TFrameReader<3, 1>>(mix, frames, step);
        break;
    case 32:
        stereo ? mixWith<TFrameReader<4, 2>>(mix, frames, step)
               : mixWith<TFrameReader<4, 1>>(mix, frames, step);
        break;
    default:
        playing = false;
        break;
    }
    // Only a ring whose data goes on has a writer left to wake.
    return ring && endFrame == kNoEnd && !hadHalf && ringRoom() >= frameCount / 2;
}

} // namespace tolvane
