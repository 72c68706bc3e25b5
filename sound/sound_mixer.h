// CSoundMixer: the engine's one sound output. It owns the audio device, the secondary buffers of every
// player and the thread that decodes into them, and mixes the playing buffers (each resampled to the
// device's rate) in the device's callback.
// Without a device it runs silent: the buffers still advance with the clock, so sounds end on time.
#pragma once

#include "sound/sound_buffer.h"
#include "sound/sound_decoder.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tolvane {

class CCoreLog;
class IAudioDevice;

class CSoundMixer {
public:
    // Takes device (may be empty), which is opened when the first buffer is made: opening a sound server
    // can take long, and a game's first screens should not wait for a sound they may never play. When it
    // does not open, one line goes to log (standard error without one) and the mixer runs silent at
    // kSilentRate. wakeMainThread (may be empty) is called on the decode thread when a player's update has
    // become due at a time nobody could tell beforehand (CSoundFeed): the main thread may sleep until then.
    explicit CSoundMixer(std::shared_ptr<IAudioDevice> device, const std::shared_ptr<CCoreLog>& log = nullptr,
                         std::function<void()> wakeMainThread = nullptr);
    ~CSoundMixer();
    CSoundMixer(const CSoundMixer&) = delete;
    CSoundMixer& operator=(const CSoundMixer&) = delete;

    // A ring (a streamed sound's two halves) or a static buffer; see CSoundBuffer.
    std::shared_ptr<CSoundBuffer> createBuffer(const SSoundFormat& format, uint32_t bytes, bool ring);
    // Takes the buffer out of the mix; the audio thread no longer touches it once this returns.
    void releaseBuffer(const std::shared_ptr<CSoundBuffer>& buffer);

    // Opens the device if no buffer has done so yet.
    bool hasDevice() {
        openDevice();
        return deviceOpen;
    }
    uint32_t getOutputRate() const { return outputRate; }
    CSoundDecoder& getDecoder() { return decoder; }
    const std::function<void()>& getMainThreadWake() const { return wakeMainThread; }
    // The decode thread wakes the main thread, so a player whose stream waits for its data has nothing due
    // until then. Without a device the buffers move only with the main thread's frames, whose clock the
    // waiting must take its share of: there the players keep asking.
    bool wakesMainThread() const { return wakeMainThread && deviceOpen; }
    // Without a device, mixes (and throws away) the frames of the time since the last call, at most a
    // second's worth; with one, nothing.
    void advanceSilently(uint32_t now);
    // The device's callback: frames stereo frames of the mix.
    void render(int16_t* samples, size_t frames);

    static constexpr uint32_t kSilentRate = 48000;

private:
    void openDevice();
    void write(const std::string& line) const;

    std::shared_ptr<IAudioDevice> device;
    std::shared_ptr<std::mutex> lock; // guards buffers and every member of each buffer
    std::shared_ptr<CCoreLog> log;
    const std::function<void()> wakeMainThread;
    std::vector<std::shared_ptr<CSoundBuffer>> buffers;
    std::vector<float> mix;    // audio thread only
    std::vector<int16_t> sink; // silent advance only
    uint32_t outputRate = kSilentRate;
    bool deviceOpen = false;
    bool deviceTried = false; // the device was opened, or failed to, or there is none
    uint32_t lastAdvance = 0;
    CSoundDecoder decoder; // its jobs hold their own buffers and sounds, so it may stop in any order
};

} // namespace tolvane
