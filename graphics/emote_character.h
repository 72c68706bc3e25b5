// SEmoteCharacter: what the engine's E-mote driver reads from a character's data files: timelines,
// variables with their labelled frames, and the profile values (bounds, height). The data are text of our
// own ("tolvane-emote 1" on the first line, then one entry a line); any other file a script lists (image
// atlases, the vendor's binary data) adds nothing, so such a character plays with no timelines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

struct SEmoteCharacter {
    struct STimeline {
        std::string label;
        int frames = 0;
        bool loop = false;
        bool diff = false; // a difference timeline, played over the main ones
    };
    struct SVariable {
        std::string label;
        float minimum = 0.0f;
        float maximum = 0.0f;
        std::vector<std::pair<std::string, float>> frames; // labelled values, in file order
    };

    std::vector<STimeline> timelines;
    std::vector<SVariable> variables;
    std::vector<std::pair<std::string, float>> profiles;
    float height = 0.0f;

    // Adds the entries of one data block; a block that is not ours is skipped. False when the block is ours
    // but an entry is broken (the entries before it are kept); the reason goes to error.
    bool addData(const void* data, size_t size, std::string& error);
    const STimeline* findTimeline(const std::string& label) const;
    const SVariable* findVariable(const std::string& label) const;
};

} // namespace tolvane
