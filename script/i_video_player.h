// IVideoPlayer: what the interpreter needs of the stage's full-window video player, so that its video run
// state can end when the video ends or is skipped.
#pragma once

namespace tolvane {

class IVideoPlayer {
public:
    virtual ~IVideoPlayer() = default;
    // True while a full-window video plays; a video that has ended, failed or aborted is let go here.
    virtual bool isPlaying() = 0;
    // True when the last video ended because it failed while playing (it stopped advancing), not because it
    // completed or was stopped.
    virtual bool hasFailed() const = 0;
    // Ends the current video at once.
    virtual void stop() = 0;
    // What skips the current video: 1 a click or skipping, 2 a right click, any other value nothing.
    virtual int getSkipMode() const = 0;
};

} // namespace tolvane
