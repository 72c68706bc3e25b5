// CSoundFeed: the decoding of one player's sound into its buffer, a job of the mixer's decode thread. A ring
// (a streamed sound's two halves) gets a half as soon as the cursor has left it, both at the start; a static
// buffer is decoded from its start to its end. The player starts and halts the feed on the main thread; while
// a feed exists only the decode thread reads its sound.
#pragma once

#include "sound/sound_decoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

class CSoundBuffer;
class ISound;

// Rewinds within one slice of a looping sound; a sound that delivers only a few bytes per pass would
// otherwise reopen its decoder thousands of times in one slice.
constexpr int kMaxLoopRewindsPerFill = 1024;

class CSoundFeed : public CSoundDecoder::IJob {
public:
    // How the feed ended early; the player acts on it at its next update.
    enum class EOutcome {
        kRunning,   // decoding, done, or halted: nothing for the player to do
        kNoData,    // the first read after the start gave nothing: the sound cannot be played
        kReadError, // a stream could no longer be read: it ends there
        kEmptyLoop, // a looping stream gave no byte even after a rewind
    };

    // halfSize is 0 for a static buffer. playerDue (may be empty) runs on the decode thread, off every lock,
    // when the player's update has become due while nothing told its owner a time for it: the ring's cursor
    // waited for data that is now written, or the feed ended early.
    CSoundFeed(std::shared_ptr<ISound> sound, std::shared_ptr<CSoundBuffer> buffer, uint32_t halfSize,
               std::function<void()> playerDue = nullptr);

    // Decodes from the sound's start again, and sets the buffer's cursor to its start. A static buffer
    // decoded whole keeps what it holds: a pair of files has moved on to its second part by then, and
    // decoding again would lose the first.
    void start(bool loop);
    // Decodes nothing more; a slice under way is thrown away.
    void halt();
    EOutcome getOutcome() const;

    bool decodeSlice() override;

private:
    // Decodes count bytes into scratch, rewinding when looping, and pads what the sound did not give with
    // silence. Returns the bytes the sound gave, or the first read's negative result; ended is set when a
    // once-played sound ran out.
    int32_t decode(uint32_t count, bool loop, bool& ended);
    // What the decode thread writes next: offset and count in the buffer; false when nothing is due.
    bool nextRegion(uint32_t& offset, uint32_t& count) const;
    // True when the player's update has become due (see playerDue).
    bool store(uint32_t offset, uint32_t count, int32_t got, bool ended);

    // Set at construction, never changed: the decode thread uses them without the lock.
    const std::shared_ptr<ISound> sound;
    const std::shared_ptr<CSoundBuffer> buffer;
    const uint32_t halfSize;
    const uint32_t sliceBytes;
    const uint8_t silence; // the byte of silence in the sound's format
    const std::function<void()> playerDue;
    std::vector<uint8_t> scratch; // decode thread only: decoded here with no lock held

    mutable std::mutex lock; // guards the members below; taken before the mixer's
    uint64_t generation = 0; // moves on at each start and halt: a slice of an older one is dropped
    bool running = false;
    bool looping = false;
    bool rewindDue = false;
    EOutcome outcome = EOutcome::kRunning;
    uint32_t staticFilled = 0; // static: bytes decoded from the start
    uint64_t written = 0;      // ring: bytes written since the start
    uint64_t dataBytes = 0;    // ring, played once: bytes of the sound among them
    bool dataEnded = false;    // ring, played once: the sound has given all its bytes
};

} // namespace tolvane
