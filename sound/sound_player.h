// CSoundPlayer: plays one ISound on a secondary buffer of the mixer, either streamed through two halves
// that update refills (the default halves hold two seconds, so a frame may come late without a gap) or
// decoded whole into a static buffer. Both are decoded in slices across frames, so that no frame waits long
// for the decoder.
#pragma once

#include "sound/i_sound_player.h"
#include "sound/sound.h"
#include "sound/sound_buffer.h"

#include <vector>

namespace tolvane {

class CSoundMixer;

// A buffer length asked for by a script is kept within this range: beyond it a half would only pin memory.
constexpr int32_t kMaxBufferMs = 10000;
// A static buffer larger than this is refused rather than allocated: no scenario sound needs 512 MiB of
// PCM, and a damaged header must not take the memory of the process.
constexpr uint64_t kMaxStaticBufferBytes = 512u << 20;
// Rewinds within one fill of a looping sound; a sound that delivers only a few bytes per pass would
// otherwise reopen its decoder thousands of times in one frame.
constexpr int kMaxLoopRewindsPerFill = 1024;

class CSoundPlayer : public ISoundPlayer {
public:
    // The silent stream: zeros, one second of 44.1 kHz 16-bit stereo; it cannot be opened from a file.
    class CSilence : public ISound {
    public:
        bool open(const std::shared_ptr<CFile>&) override { return true; }
        void loadIntoMemory() override {}
        int32_t read(void* destination, uint32_t bytes) override;
        void rewind() override {}
        uint32_t getSampleRate() const override { return 44100; }
        uint16_t getBitsPerSample() const override { return 16; }
        uint16_t getChannels() const override { return 2; }
        uint32_t getDataSize() const override { return 176400; }
        uint32_t getNextDataSize() const override { return 0; }
    };

    explicit CSoundPlayer(std::shared_ptr<CSoundMixer> mixer);
    ~CSoundPlayer() override;

    bool open(const std::shared_ptr<ISound>& sound, int32_t bufferMs) override;
    void close() override;
    void update() override;
    uint32_t getMsUntilUpdate() const override;
    bool play(bool loop) override;
    void stop() override;
    int32_t getState() const override { return state; }
    uint32_t getStartTime() const override { return startTime; }
    int32_t getVolume() const override { return volume; }
    int32_t getPan() const override { return pan; }
    TEndCallback getEndCallback() const override { return endCallback; }
    void setVolume(int32_t perMille) override;
    void setPan(int32_t value) override;
    void setEndCallback(TEndCallback callback) override { endCallback = std::move(callback); }
    void clearEndCallback() override { endCallback = nullptr; }

    // Hundredths of a decibel of a volume and a pan in per mille.
    static int32_t volumeToHundredths(int32_t perMille);
    static int32_t panToHundredths(int32_t pan);

    uint32_t getHalfSize() const { return halfSize; }
    bool isStatic() const { return staticBuffer; }
    uint32_t getBufferSize() const { return buffer ? buffer->getSize() : 0; }

private:
    // Decodes up to count bytes into the buffer at offset, rewinding when looping. Returns the first read's
    // result; ended is set when a once-played sound ran out (the rest of the region is then silence).
    int32_t fill(uint32_t offset, uint32_t count, bool loop, bool& ended);
    void updateStatic();
    void updateStream();
    // The half under way is full: the end countdown, then the other half is next.
    void completeHalf();
    uint32_t sliceBytes() const;
    // A once-played sound has finished: stop, then the end callback.
    void finish();
    // Bytes the cursor has moved since lastCursor (the ring being gone round at most once).
    uint32_t cursorAdvance(uint32_t cursor) const;

    std::shared_ptr<CSoundMixer> mixer;
    std::shared_ptr<CSoundBuffer> buffer;
    SSoundFormat format;
    uint32_t halfSize = 0;
    int32_t state = 0;
    uint32_t startTime = 0;
    int32_t volume = 1000;
    int32_t pan = 0;
    TEndCallback endCallback;
    std::shared_ptr<ISound> sound;
    bool staticBuffer = false;
    uint32_t staticFilled = 0; // bytes of the static buffer decoded so far
    bool nextHalf = false;     // the second half is the next to fill (or the one being filled)
    bool filling = false;      // a half is being refilled slice by slice
    uint32_t fillOffset = 0;   // start of that half
    uint32_t fillDone = 0;     // bytes of it written so far
    bool fillEnded = false;    // a once-played sound's data ended within it
    uint32_t lastCursor = 0;
    int32_t endCountdown = 0; // further refills before a once-played stream stops
    // A once-played stream ends when the cursor has played every byte of its data, not when the half that
    // holds the last of it has run out: the halves may hold seconds of silence after a short sound.
    bool dataEnded = false;       // the sound has delivered all its bytes
    uint64_t dataBytes = 0;       // bytes of the sound written into the ring since play
    uint64_t playedBytes = 0;     // bytes the cursor has gone through since play, as seen at each update
    std::vector<uint8_t> scratch; // decoded here with no lock held, then copied into the buffer
};

} // namespace tolvane
