// CSoundPlayer: plays one ISound on a secondary buffer of the mixer, either streamed through two halves
// (two seconds each by default) or decoded whole into a static buffer. The mixer's decode thread fills the
// buffer (CSoundFeed) and the cursor waits for what is not written yet, so neither a frame's work nor a slow
// frame bears on what is heard; update, once per frame, only sees a sound's end.
#pragma once

#include "sound/i_sound_player.h"
#include "sound/sound_buffer.h"

namespace tolvane {

class CSoundFeed;
class CSoundMixer;

// A buffer length asked for by a script is kept within this range: beyond it a half would only pin memory,
// below it the device would drain a half before the decode thread, woken as the cursor leaves the other,
// could refill it, and the sound would stutter.
constexpr int32_t kMinBufferMs = 100;
constexpr int32_t kMaxBufferMs = 10000;
// A static buffer larger than this is refused rather than allocated: no scenario sound needs 512 MiB of
// PCM, and a damaged header must not take the memory of the process.
constexpr uint64_t kMaxStaticBufferBytes = 512u << 20;

class CSoundPlayer : public ISoundPlayer {
public:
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
    // A once-played sound has finished: stop, then the end callback.
    void finish();

    std::shared_ptr<CSoundMixer> mixer;
    std::shared_ptr<CSoundBuffer> buffer;
    std::shared_ptr<CSoundFeed> feed; // on the mixer's decode thread from open to close
    SSoundFormat format;
    uint32_t halfSize = 0;
    uint64_t soundBytes = 0; // the sound's data with its follow-on, as it tells at open
    int32_t state = 0;
    uint32_t startTime = 0;
    int32_t volume = 1000;
    int32_t pan = 0;
    TEndCallback endCallback;
    bool staticBuffer = false;
};

} // namespace tolvane
