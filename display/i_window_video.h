// IWindowVideo: the full-window video player as the video tag starts it and the stage shows it. While it
// plays, the stage draws its newest frame over the whole window instead of the layer tree.
#pragma once

#include "script/i_video_player.h"

#include <string>

namespace tolvane {

class ISurface;

class IWindowVideo : public IVideoPlayer {
public:
    // Plays the file at path (a path of the file system in UTF-8, relative to the working folder) at volume
    // per mille, replacing any video playing. True on failure.
    virtual bool play(const std::string& path, int volume) = 0;
    virtual void setSkipMode(int mode) = 0;
    // Copies the newest frame into target (created at the frame's size) when one arrived since the last
    // call; false when there is none.
    virtual bool takeFrame(ISurface& target) = 0;
};

} // namespace tolvane
