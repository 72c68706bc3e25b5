/*
 * Parses the engine's text format for an E-mote character into the timelines, variables, profile
 * values and height of SEmoteCharacter. addData may be called once for each data block, and every
 * accepted line is appended to the same vectors, so entries from several blocks add up in call
 * order. Duplicate timeline and variable labels are checked against everything added so far.
 */
#include "graphics/emote_character.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tolvane {
namespace {

const char kSignature[] = "tolvane-emote 1";
// A character is a few dozen timelines and variables; more only makes a hostile file cost memory.
const size_t kMaxEntries = 4096;
// Labels are short names scripts type.
const size_t kMaxLabelLength = 256;
// About an hour at 60 frames a second: longer timelines are damage, not animation.
const int kMaxTimelineFrames = 216000;

// Accepts only a token that strtod uses up completely and that is finite with magnitude at most
// 1e9: "12.5" gives 12.5, while "12x", "inf" or "2e9" fail and leave value untouched.
bool readNumber(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(number) || std::fabs(number) > 1e9) return false;
    value = static_cast<float>(number);
    return true;
}

bool goodLabel(const std::string& label) {
    return !label.empty() && label.size() <= kMaxLabelLength;
}

} // namespace

bool SEmoteCharacter::addData(const void* data, size_t size, std::string& error) {
    const size_t signatureLength = sizeof kSignature - 1;
    // Data that is null, shorter than the signature or not starting with it adds nothing and still
    // counts as success.
    if (!data || size < signatureLength || std::memcmp(data, kSignature, signatureLength) != 0) return true;
    std::istringstream lines(std::string(static_cast<const char*>(data), size));
    std::string line;
    std::getline(lines, line); // the signature
    int number = 1;
    while (std::getline(lines, line)) {
        ++number;
        // Strips a trailing carriage return so that CRLF files parse the same way.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') continue;
        // Once the three vectors together hold kMaxEntries, any further non-comment line fails,
        // even a height line.
        if (timelines.size() + variables.size() + profiles.size() >= kMaxEntries) {
            error = "too many entries at line " + std::to_string(number);
            return false;
        }
        bool good = false;
        if (kind == "timeline") {
            std::string type, label, frames, loop;
            STimeline timeline;
            float count = 0.0f;
            words >> type >> label >> frames >> loop;
            timeline.label = label;
            timeline.diff = type == "diff";
            timeline.loop = loop == "loop";
            // The frame count may be fractional and the cast truncates it, so 12.9 gives 12
            // frames.
            good = (type == "main" || type == "diff") && goodLabel(label) && readNumber(frames, count) &&
                   count >= 0.0f && count <= kMaxTimelineFrames && !findTimeline(label);
            timeline.frames = static_cast<int>(count);
            if (good) timelines.push_back(timeline);
        } else if (kind == "variable") {
            SVariable variable;
            std::string minimum, maximum, frame;
            words >> variable.label >> minimum >> maximum;
            good = goodLabel(variable.label) && readNumber(minimum, variable.minimum) &&
                   readNumber(maximum, variable.maximum) && !findVariable(variable.label);
            // Every remaining word must be label=value, split at the first =, so a=b=1 fails; one
            // bad frame rejects the whole variable.
            while (good && words >> frame) {
                const size_t equals = frame.find('=');
                float value = 0.0f;
                good = equals != std::string::npos && goodLabel(frame.substr(0, equals)) &&
                       readNumber(frame.substr(equals + 1), value) && variable.frames.size() < kMaxEntries;
                if (good) variable.frames.emplace_back(frame.substr(0, equals), value);
            }
            if (good) variables.push_back(std::move(variable));
        } else if (kind == "profile") {
            std::string label, value;
            float number = 0.0f;
            words >> label >> value;
            good = goodLabel(label) && readNumber(value, number);
            if (good) profiles.emplace_back(label, number);
        } else if (kind == "height") {
            std::string value;
            words >> value;
            good = readNumber(value, height);
        }
        // Unknown kinds also fail here because good stays false; entries accepted earlier are
        // kept.
        if (!good) {
            error = "broken entry at line " + std::to_string(number);
            return false;
        }
    }
    return true;
}

const SEmoteCharacter::STimeline* SEmoteCharacter::findTimeline(const std::string& label) const {
    for (const auto& timeline : timelines)
        if (timeline.label == label) return &timeline;
    return nullptr;
}

const SEmoteCharacter::SVariable* SEmoteCharacter::findVariable(const std::string& label) const {
    for (const auto& variable : variables)
        if (variable.label == label) return &variable;
    return nullptr;
}

} // namespace tolvane
