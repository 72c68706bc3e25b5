#include "sound/sound_feed.h"

#include "sound/sound.h"
#include "sound/sound_buffer.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

// Audio decoded in one turn of the decode thread: a tenth of a second of Vorbis decodes in well under a
// millisecond, so a sound just started waits little behind the others' refills.
constexpr uint32_t kDecodeSliceMs = 100;

uint32_t sliceOf(const SSoundFormat& format) {
    const uint32_t frameBytes = std::max<uint32_t>(format.blockAlign(), 1);
    return std::max(format.bytesPerSecond() / 1000 * kDecodeSliceMs / frameBytes, 1u) * frameBytes;
}

} // namespace

CSoundFeed::CSoundFeed(std::shared_ptr<ISound> sound, std::shared_ptr<CSoundBuffer> buffer, uint32_t halfSize,
                       std::function<void()> playerDue)
    : sound(std::move(sound)), buffer(std::move(buffer)), halfSize(halfSize),
      sliceBytes(sliceOf(this->buffer->getFormat())),
      silence(this->buffer->getFormat().bitsPerSample == 8 ? 0x80 : 0), playerDue(std::move(playerDue)) {}

void CSoundFeed::start(bool loop) {
    std::lock_guard<std::mutex> guard(lock);
    ++generation;
    looping = loop;
    outcome = EOutcome::kRunning;
    written = dataBytes = 0;
    dataEnded = false;
    const bool complete = halfSize == 0 && staticFilled == buffer->getSize();
    running = rewindDue = !complete;
    if (halfSize == 0 && !complete) {
        staticFilled = 0;
        buffer->setPlayableEnd(0);
    }
    buffer->setCurrentPosition(0);
}

void CSoundFeed::halt() {
    std::lock_guard<std::mutex> guard(lock);
    ++generation;
    running = false;
}

CSoundFeed::EOutcome CSoundFeed::getOutcome() const {
    std::lock_guard<std::mutex> guard(lock);
    return outcome;
}

bool CSoundFeed::nextRegion(uint32_t& offset, uint32_t& count) const {
    const uint32_t size = buffer->getSize();
    if (halfSize == 0) {
        offset = staticFilled;
        count = std::min(size - staticFilled, sliceBytes);
        return count > 0;
    }
    if (dataEnded) return false;
    // A half is begun only once the cursor has left it; one begun is finished slice by slice.
    const uint32_t within = uint32_t(written % halfSize);
    if (within == 0 && size - buffer->getFramesAhead() * buffer->getFormat().blockAlign() < halfSize)
        return false;
    offset = uint32_t(written % size);
    count = std::min(halfSize - within, sliceBytes);
    return true;
}

bool CSoundFeed::decodeSlice() {
    uint64_t turn;
    uint32_t offset, count;
    bool loop, rewind;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!running) return false;
        if (!nextRegion(offset, count)) {
            running = halfSize != 0 && !dataEnded;
            return false;
        }
        turn = generation;
        loop = looping;
        rewind = rewindDue;
        rewindDue = false;
    }
    // A start or halt while this slice decodes moves the generation on, so the slice is dropped; a start
    // also asks for a rewind of its own.
    if (rewind) sound->rewind();
    bool ended = false;
    const int32_t got = decode(count, loop, ended);
    bool due = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (turn == generation) due = store(offset, count, got, ended);
    }
    if (due && playerDue) playerDue();
    return true;
}

int32_t CSoundFeed::decode(uint32_t count, bool loop, bool& ended) {
    ended = false;
    if (scratch.size() < count) scratch.resize(count);
    const int32_t first = sound->read(scratch.data(), count);
    if (first < 0) {
        std::memset(scratch.data(), silence, count);
        return first;
    }
    uint32_t done = std::min<uint32_t>(uint32_t(first), count);
    if (done < count && !loop) ended = true;
    for (int rewinds = 0; loop && done < count && rewinds < kMaxLoopRewindsPerFill; ++rewinds) {
        sound->rewind();
        const int32_t more = sound->read(scratch.data() + done, count - done);
        if (more <= 0) break;
        done += std::min<uint32_t>(uint32_t(more), count - done);
    }
    std::memset(scratch.data() + done, silence, count - done);
    return int32_t(done);
}

bool CSoundFeed::store(uint32_t offset, uint32_t count, int32_t got, bool ended) {
    const bool first = halfSize == 0 ? staticFilled == 0 : written == 0;
    if (first && got <= 0) {
        outcome = EOutcome::kNoData;
        running = false;
        return true;
    }
    if (halfSize == 0) {
        // A static buffer whose sound ends early, or fails, holds silence after what it gave.
        buffer->write(offset, scratch.data(), count);
        staticFilled += count;
        if (got <= 0 || ended) {
            buffer->fillSilence(staticFilled, buffer->getSize() - staticFilled);
            staticFilled = buffer->getSize();
        }
        buffer->setPlayableEnd(staticFilled);
        return false;
    }
    if (got < 0 || (got == 0 && looping)) {
        outcome = got < 0 ? EOutcome::kReadError : EOutcome::kEmptyLoop;
        running = false;
        return true;
    }
    buffer->write(offset, scratch.data(), count);
    written += count;
    if (!looping) dataBytes += uint32_t(got);
    dataEnded = ended;
    // A once-played sound ends when the cursor has played its last frame, not the silence after it.
    const uint32_t frameBytes = buffer->getFormat().blockAlign();
    return buffer->commit(written / frameBytes,
                          ended ? (dataBytes + frameBytes - 1) / frameBytes : CSoundBuffer::kNoEnd);
}

} // namespace tolvane
