// IVideoPlayer: what the interpreter needs of the stage's full-window video player, so that its video run
// state can end when the video ends or is skipped.
#pragma once

namespace tolvane {

class IVideoPlayer {
public:
    virtual ~IVideoPlayer() = default;
    // True while a full-window video plays.
    virtual bool isPlaying() const = 0;
    // Ends the current video at once.
    virtual void stop() = 0;
};

} // namespace tolvane
