/*
 * Decodes an Ogg Vorbis stream into 16-bit signed samples through libvorbisfile. The decoder pulls
 * its bytes through three static callbacks. These read the open file or, after loadIntoMemory, a
 * shared copy of its bytes with a position of its own. open checks the stream's format and size
 * before keeping it. read fills the caller's buffer from the decoder and, once the stream ends,
 * goes on into a follow-on sound opened from the same file; from then on read and rewind go to
 * that sound alone. open and openDecoder return true on failure.
 */
#include "sound/vorbis.h"

#include "core/file.h"
#include "sound/follow_on.h"

#include <algorithm>
#include <cstring>

namespace tolvane {

namespace {

// Returning 0 without closing anything leaves the file and the byte copy to the shared pointers
// that hold them, so ov_clear in closeDecoder never closes them.
int closeNothing(void*) {
    return 0;
}

// Vorbis carries at most 255 channels; the mixer plays one or two, and the rest is refused here rather than
// played as noise.
constexpr int kMaxVorbisChannels = 2;

} // namespace

// The callbacks must be set before openDecoder hands them to ov_open_callbacks; the decoder is
// only ever cleared while decoderOpen says it was opened.
CVorbis::CVorbis() {
    callbacks.read_func = &CVorbis::readCallback;
    callbacks.seek_func = &CVorbis::seekCallback;
    callbacks.close_func = &closeNothing;
    callbacks.tell_func = &CVorbis::tellCallback;
    std::memset(&decoder, 0, sizeof(decoder));
}

CVorbis::~CVorbis() {
    closeDecoder();
}

// Answers like fread, in whole items of size bytes. Example: size 1, count 4096 with 1000 bytes
// left in the copy copies 1000 and returns 1000; at the end it copies nothing and returns 0. The
// min with memoryLength keeps a position past the end from wrapping the subtraction.
size_t CVorbis::readCallback(void* buffer, size_t size, size_t count, void* source) {
    auto* self = static_cast<CVorbis*>(source);
    if (size == 0) return 0;
    if (self->memory) {
        const size_t left = self->memoryLength - std::min(self->memoryPosition, self->memoryLength);
        const size_t bytes = std::min(size * count, left);
        if (bytes > 0) std::memcpy(buffer, self->memory->data() + self->memoryPosition, bytes);
        self->memoryPosition += uint32_t(bytes);
        return bytes / size;
    }
    if (!self->file) return 0;
    return self->file->read(buffer, size * count) / size;
}

int CVorbis::seekCallback(void* source, ogg_int64_t offset, int origin) {
    auto* self = static_cast<CVorbis*>(source);
    if (self->memory) {
        int64_t target;
        switch (origin) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = int64_t(self->memoryPosition) + offset;
            break;
        case SEEK_END:
            target = int64_t(self->memoryLength) + offset;
            break;
        default:
            return -1;
        }
        // Kept inside the copy, so that the position can neither wrap nor point past the buffer.
        if (target < 0 || target > int64_t(self->memoryLength)) return -1;
        self->memoryPosition = uint32_t(target);
        return 0;
    }
    if (!self->file) return -1;
    return self->file->seek(offset, origin);
}

// -1 tells libvorbisfile that there is no position to give when neither source is present.
long CVorbis::tellCallback(void* source) {
    auto* self = static_cast<CVorbis*>(source);
    if (self->memory) return long(self->memoryPosition);
    return self->file ? long(self->file->tell()) : -1;
}

// Any earlier decoder is cleared first, so that opening again never leaks its state; a refusal
// leaves decoderOpen false.
bool CVorbis::openDecoder() {
    closeDecoder();
    if (ov_open_callbacks(this, &decoder, nullptr, 0, callbacks) < 0) return true;
    decoderOpen = true;
    return false;
}

void CVorbis::closeDecoder() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
}

// bytes is the size of the whole decoded stream. Example: 1,000,000 samples per channel in stereo
// give 1,000,000 × 2 × 2 = 4,000,000 bytes. An unknown length (a negative total) counts as 0, and
// a total over INT32_MAX is refused, because read reports its count as an int32_t.
bool CVorbis::open(const std::shared_ptr<CFile>& source) {
    if (!source) return true;
    file = source;
    memory.reset();
    if (openDecoder()) {
        file.reset();
        return true;
    }
    const vorbis_info* info = ov_info(&decoder, -1);
    const ogg_int64_t samples = ov_pcm_total(&decoder, -1);
    const uint64_t bytes = samples > 0 && info ? uint64_t(samples) * uint64_t(info->channels) * 2 : 0;
    if (!info || info->channels < 1 || info->channels > kMaxVorbisChannels ||
        info->rate < long(kMinSampleRate) || info->rate > long(kMaxSampleRate) || bytes > INT32_MAX) {
        closeDecoder();
        file.reset();
        return true;
    }
    sampleRate = uint32_t(info->rate);
    channels = uint16_t(info->channels);
    dataSize = uint32_t(bytes);
    // openFollowOn is given this file and a maker of fresh CVorbis objects; whatever it gives is
    // what read continues with after this stream ends.
    followOn = openFollowOn(*file, [] { return std::make_shared<CVorbis>(); });
    return false;
}

int32_t CVorbis::read(void* destination, uint32_t bytes) {
    if (inFollowOn) return followOn->read(destination, bytes);
    // -1 when there is nothing to decode from, while 0 means the data has ended.
    if ((!file && !memory) || !decoderOpen) return -1;
    bytes = std::min<uint32_t>(bytes, INT32_MAX);
    auto* out = static_cast<char*>(destination);
    uint32_t delivered = 0;
    int errors = 0;
    bool ended = false;
    while (delivered < bytes) {
        int section = 0;
        // Each call asks for at most 1 MiB, so that the int length cannot overflow; the flags ask
        // for little-endian, 2-byte, signed samples.
        const long got = ov_read(&decoder, out + delivered,
                                 int(std::min<uint32_t>(bytes - delivered, 1u << 20)), 0, 2, 1, &section);
        if (got == 0) {
            ended = true;
            break;
        }
        if (got < 0) {
            // A hole or a bad link is skipped; a stream that yields nothing but errors has ended.
            if (++errors >= kMaxVorbisReadErrors) {
                ended = true;
                break;
            }
            continue;
        }
        errors = 0;
        delivered += uint32_t(got);
    }
    // inFollowOn stays set, so every later read and rewind goes straight to the follow-on sound.
    // The rest of this buffer is filled from it, with no gap between the two.
    if (ended && followOn) {
        inFollowOn = true;
        const int32_t rest = followOn->read(out + delivered, bytes - delivered);
        if (rest > 0) delivered += uint32_t(rest);
    }
    return int32_t(delivered);
}

void CVorbis::rewind() {
    if (inFollowOn) {
        followOn->rewind();
        return;
    }
    if (!memory && !file) return;
    // A seek keeps the decoder's set-up: opening again would rebuild every codebook at each turn of a loop.
    if (decoderOpen && ov_pcm_seek(&decoder, 0) == 0) return;
    if (memory) {
        memoryPosition = 0;
    } else {
        file->seek(0, 0);
    }
    // A stream that no longer opens reads as not open (-1), which ends the sound.
    openDecoder();
}

// The copy is kept only when the whole file reads back; otherwise the file is left at its start
// and decoding carries on from the file.
void CVorbis::loadIntoMemory() {
    if (!file) return;
    const int64_t size = file->getSize();
    // The memory position and length are 32-bit, which bounds the copy.
    if (size < 0 || size > INT32_MAX) return;
    auto copy = std::make_shared<std::vector<uint8_t>>(size_t(size));
    if (file->seek(0, 0) != 0 || file->read(copy->data(), copy->size()) != copy->size()) {
        file->seek(0, 0);
        return;
    }
    memory = copy;
    memoryLength = uint32_t(size);
    memoryPosition = 0;
    file->close();
    file.reset();
    // The callbacks now take the memory branch, and rewinding puts the decoder at the stream's
    // start within the copy.
    rewind();
    if (followOn) followOn->loadIntoMemory();
}

} // namespace tolvane
