/*
 * Holds one process-wide device maker behind a mutex: setAudioDeviceMaker installs or replaces it,
 * and makeAudioDevice calls it, returning null when none is installed.
 */
#include "platform/audio_device.h"

#include <mutex>

namespace tolvane {

namespace {

std::mutex makerMutex; // guards installedMaker
std::function<std::shared_ptr<IAudioDevice>()> installedMaker;

} // namespace

std::shared_ptr<IAudioDevice> makeAudioDevice() {
    std::function<std::shared_ptr<IAudioDevice>()> maker;
    {
        std::lock_guard<std::mutex> lock(makerMutex);
        // The maker is copied under the lock and called after it is released, so a slow maker
        // never holds the mutex.
        maker = installedMaker;
    }
    return maker ? maker() : nullptr;
}

void setAudioDeviceMaker(std::function<std::shared_ptr<IAudioDevice>()> maker) {
    std::lock_guard<std::mutex> lock(makerMutex);
    installedMaker = std::move(maker);
}

} // namespace tolvane
