/*
 * Implements a built-in E-mote driver that keeps player state without drawing. A device parses
 * data blocks into one shared SEmoteCharacter and wraps it in a CEmotePlayer. Each player keeps
 * its animatable numbers in a string-keyed map of SValue entries: moveTo starts a move, progress
 * advances it and skip finishes it. The blend ratios of playing timelines live in the same map
 * under blendKey. Some calls append lines to a bounded API log, and startReplayAPILog feeds that
 * log back through the same setters.
 */
#include "graphics/emote_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tolvane {
namespace {

const char kSdkVersion[] = "Tolvane E-mote driver 1.0 (no drawing)";
const char kBuildDateTime[] = __DATE__ " " __TIME__;
// Queued targets of one value; a script that queues in a loop without progressing stops growing here.
const size_t kMaxQueuedTargets = 256;
// The API log is a debugging aid; a script recording forever stops growing it here.
const size_t kMaxApiLogBytes = 1 << 20;
// User variables a script may add to one player.
const size_t kMaxUserVariables = 4096;

IEmoteDevice* createDevice(const IEmoteDevice::InitParam&) {
    return new CEmoteDevice;
}
const char* sdkVersion() {
    return kSdkVersion;
}
const char* buildDateTime() {
    return kBuildDateTime;
}

// 0 is linear; above 0 starts slowly, below 0 ends slowly, the stronger the further from 0.
float ease(float t, float easing) {
    // For easing 1, t=0.5 gives 0.5^2 = 0.25 (slow start); for easing -1 it gives 1 - 0.5^2 = 0.75
    // (slow end); both map 0 to 0 and 1 to 1.
    if (easing > 0.0f) return std::pow(t, 1.0f + easing);
    if (easing < 0.0f) return 1.0f - std::pow(1.0f - t, 1.0f - easing);
    return t;
}

// Replaces NaN and infinities with fallback, so a bad script value leaves the current one in
// place.
float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

std::string number(float value) {
    char text[32];
    // %g keeps six significant digits, so a recorded value can replay slightly rounded.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

} // namespace

const SEmoteDriver& builtinEmoteDriver() {
    static const SEmoteDriver driver{createDevice, sdkVersion, buildDateTime};
    return driver;
}

void CEmoteDevice::createPlayer(int count, const void* const* data, const uint32_t* sizes,
                                IEmotePlayer** player) {
    // *player is cleared first so that every early return reports no character.
    if (!player) return;
    *player = nullptr;
    if (count <= 0 || !data || !sizes) return;
    auto character = std::make_shared<SEmoteCharacter>();
    std::string error;
    // A block that addData rejects drops the partly built character and the error text; foreign
    // blocks pass, so a set of only foreign blocks yields a player with an empty character.
    for (int index = 0; index < count; ++index)
        if (!character->addData(data[index], sizes[index], error)) return;
    *player = new CEmotePlayer(std::move(character));
}

void CEmoteDevice::setRenderTargets(uintptr_t renderTarget, uintptr_t depthStencil) {
    target = renderTarget;
    depth = depthStencil;
}

void CEmoteDevice::setRenderArea(int32_t left, int32_t top, int32_t width, int32_t height, int32_t scale) {
    const int32_t values[5] = {left, top, width, height, scale};
    std::copy(values, values + 5, area);
}

CEmotePlayer::CEmotePlayer(std::shared_ptr<const SEmoteCharacter> theCharacter)
    : character(std::move(theCharacter)) {
    // initCore reads character->variables, so the character must not be null.
    initCore();
}

void CEmotePlayer::release() {
    // The player must not be used after the release that drops the count to zero.
    if (--references <= 0) delete this;
}

IEmotePlayer* CEmotePlayer::clone() {
    // The copy shares the read-only character, then takes all other state through assignState
    // while keeping its own reference count.
    auto* copy = new CEmotePlayer(character);
    copy->assignState(this);
    return copy;
}

bool CEmotePlayer::assignState(IEmotePlayer* other) {
    auto* source = dynamic_cast<CEmotePlayer*>(other);
    if (!source) return false;
    if (source == this) return true;
    // Copy assignment would also overwrite the reference count, so this object's count is saved
    // and put back; the player also takes over other's character.
    const int keep = references;
    *this = *source;
    references = keep;
    modified = true;
    return true;
}

// Resets the player: each file variable goes to its minimum, the colour to opaque white, the
// player is hidden with blink on, and timelines, wind and user variables are cleared; coord, scale
// and the like then read as their getters' fallbacks.
void CEmotePlayer::initCore() {
    values.clear();
    userVariables.clear();
    playing.clear();
    for (const auto& variable : character->variables)
        values["var:" + variable.label].current = variable.minimum;
    setNow("color.a", 255.0f);
    setNow("color.r", 255.0f);
    setNow("color.g", 255.0f);
    setNow("color.b", 255.0f);
    hidden = true;
    smoothing = queuing = asOriginalScale = stereovision = false;
    blink = true;
    windLeft = 0.0f;
    renderScreen = 0;
    modified = true;
}

// A missing key reads as fallback and nothing is inserted.
float CEmotePlayer::value(const std::string& key, float fallback) const {
    auto found = values.find(key);
    return found == values.end() ? fallback : found->second.current;
}

// Jumps at once, cancelling any running move and its queue; a non-finite value keeps the current
// one.
void CEmotePlayer::setNow(const std::string& key, float newValue) {
    SValue& entry = values[key];
    entry.current = finiteOr(newValue, entry.current);
    entry.moving = false;
    entry.queued.clear();
    modified = true;
}

void CEmotePlayer::moveTo(const std::string& key, float to, float transition, float easing, float fallback) {
    if (!std::isfinite(to)) return;
    auto found = values.find(key);
    // A key seen for the first time starts at fallback, so the move begins from the value the
    // getter was already showing.
    if (found == values.end()) found = values.emplace(key, SValue{}).first, found->second.current = fallback;
    SValue& entry = found->second;
    // Negative or non-finite durations become 0, and a non-finite easing becomes linear.
    const STarget target{to, std::isfinite(transition) ? std::max(0.0f, transition) : 0.0f,
                         finiteOr(easing, 0.0f)};
    modified = true;
    // With queuing on, a target that arrives during a move waits behind it, up to
    // kMaxQueuedTargets; one that arrives while the value is idle starts at once.
    if (queuing && entry.moving) {
        if (entry.queued.size() < kMaxQueuedTargets) entry.queued.push_back(target);
        return;
    }
    entry.queued.clear();
    if (target.duration <= 0.0f) {
        entry.current = to;
        entry.moving = false;
        return;
    }
    // A new move starts from the current value: interrupting a move from 0 to 10 at 5 with a
    // target of 0 eases from 5 back to 0.
    entry.from = entry.current;
    entry.target = target;
    entry.elapsed = 0.0f;
    entry.moving = true;
}

void CEmotePlayer::setFlag(bool& flag, bool state) {
    // Only a real change marks the player modified.
    if (flag != state) modified = true;
    flag = state;
}

void CEmotePlayer::record(const std::string& line) {
    // Replayed calls are not logged again; a line that would pass kMaxApiLogBytes is dropped
    // whole, not cut.
    if (!recording || replaying || apiLog.size() + line.size() + 1 > kMaxApiLogBytes) return;
    apiLog += line;
    apiLog += '\n';
}

void CEmotePlayer::setCoord(float x, float y, float transition, float easing) {
    moveTo("coord.x", x, transition, easing, 0.0f);
    moveTo("coord.y", y, transition, easing, 0.0f);
}

void CEmotePlayer::getCoord(float& x, float& y) const {
    x = value("coord.x", 0.0f);
    y = value("coord.y", 0.0f);
}

void CEmotePlayer::setScale(float scale, float transition, float easing) {
    moveTo("scale", scale, transition, easing, 1.0f);
}

void CEmotePlayer::setRot(float rot, float transition, float easing) {
    moveTo("rot", rot, transition, easing, 0.0f);
}

void CEmotePlayer::setColor(uint32_t color, float transition, float easing) {
    // e.g. 0x80FF0000 moves a to 128, r to 255, and g and b to 0, each channel on its own.
    moveTo("color.a", float((color >> 24) & 0xFF), transition, easing, 255.0f);
    moveTo("color.r", float((color >> 16) & 0xFF), transition, easing, 255.0f);
    moveTo("color.g", float((color >> 8) & 0xFF), transition, easing, 255.0f);
    moveTo("color.b", float(color & 0xFF), transition, easing, 255.0f);
}

uint32_t CEmotePlayer::getColor() const {
    uint32_t color = 0;
    for (const char* channel : {"color.a", "color.r", "color.g", "color.b"}) {
        // Channels in the middle of a transition hold fractions, so each is clamped and rounded
        // (127.6 packs as 128), then packed a, r, g, b from the high byte.
        const float level = std::min(255.0f, std::max(0.0f, value(channel, 255.0f)));
        color = (color << 8) | static_cast<uint32_t>(std::lround(level));
    }
    return color;
}

void CEmotePlayer::setGrayscale(float rate, float transition, float easing) {
    moveTo("grayscale", rate, transition, easing, 0.0f);
}

void CEmotePlayer::setOuterRot(float rot, float transition, float easing) {
    moveTo("outerRot", rot, transition, easing, 0.0f);
}

std::string CEmotePlayer::getState() const {
    float x = 0.0f, y = 0.0f;
    getCoord(x, y);
    std::ostringstream text;
    // Booleans print as 1 or 0 because boolalpha is not set.
    text << "hidden=" << hidden << " coord=" << number(x) << "," << number(y)
         << " scale=" << number(getScale()) << " rot=" << number(getRot()) << " playing=" << playing.size()
         << " animating=" << isAnimating();
    return text.str();
}

int CEmotePlayer::countVariables() const {
    // File variables come first, then user variables in the order added; the index getters use the
    // same order.
    return static_cast<int>(character->variables.size() + userVariables.size());
}

std::string CEmotePlayer::getVariableLabelAt(int index) const {
    const int fixed = static_cast<int>(character->variables.size());
    if (index < 0 || index >= countVariables()) return std::string();
    return index < fixed ? character->variables[size_t(index)].label : userVariables[size_t(index - fixed)];
}

int CEmotePlayer::countVariableFrameAt(int index) const {
    // User-defined variables have no labelled frames, so their indexes give 0 frames and the frame
    // getters return empty results.
    if (index < 0 || index >= static_cast<int>(character->variables.size())) return 0;
    return static_cast<int>(character->variables[size_t(index)].frames.size());
}

std::string CEmotePlayer::getVariableFrameLabelAt(int index, int frameIndex) const {
    if (frameIndex < 0 || frameIndex >= countVariableFrameAt(index)) return std::string();
    return character->variables[size_t(index)].frames[size_t(frameIndex)].first;
}

float CEmotePlayer::getVariableFrameValueAt(int index, int frameIndex) const {
    if (frameIndex < 0 || frameIndex >= countVariableFrameAt(index)) return 0.0f;
    return character->variables[size_t(index)].frames[size_t(frameIndex)].second;
}

void CEmotePlayer::addUserDefinedVariable(const std::string& label, float minimum, float) {
    // The call does nothing when the label is empty, already exists, or the limit is reached; the
    // variable starts at its minimum, or 0 when that is not finite.
    if (label.empty() || character->findVariable(label) || userVariables.size() >= kMaxUserVariables ||
        std::find(userVariables.begin(), userVariables.end(), label) != userVariables.end())
        return;
    userVariables.push_back(label);
    setNow("var:" + label, finiteOr(minimum, 0.0f));
}

void CEmotePlayer::setVariable(const std::string& label, float newValue, float transition, float easing) {
    // The transition is not recorded, so a replay sets the value at once.
    record("setVariable\t" + label + "\t" + number(newValue));
    moveTo("var:" + label, newValue, transition, easing, 0.0f);
}

float CEmotePlayer::getVariable(const std::string& label) const {
    return value("var:" + label, 0.0f);
}

void CEmotePlayer::setVariableDiff(const std::string& module, const std::string& label, float newValue,
                                   float transition, float easing) {
    // A tab joins module and label, so pairs whose labels have no tabs never share a key.
    moveTo("diff:" + module + "\t" + label, newValue, transition, easing, 0.0f);
}

float CEmotePlayer::getVariableDiff(const std::string& module, const std::string& label) const {
    return value("diff:" + module + "\t" + label, 0.0f);
}

void CEmotePlayer::setOuterForce(const std::string& label, float x, float y, float transition, float easing) {
    moveTo("force.x:" + label, x, transition, easing, 0.0f);
    moveTo("force.y:" + label, y, transition, easing, 0.0f);
}

void CEmotePlayer::getOuterForce(const std::string& label, float& x, float& y) const {
    x = value("force.x:" + label, 0.0f);
    y = value("force.y:" + label, 0.0f);
}

void CEmotePlayer::startWind(float, float, float, float, float duration) {
    // Wind is a countdown of frames, which progress reduces and isAnimating reports while it is
    // above 0.
    windLeft = std::isfinite(duration) && duration > 0.0f ? duration : 0.0f;
    modified = true;
}

int CEmotePlayer::countTimelines(bool diff) const {
    return static_cast<int>(
        std::count_if(character->timelines.begin(), character->timelines.end(),
                      [diff](const SEmoteCharacter::STimeline& t) { return t.diff == diff; }));
}

std::string CEmotePlayer::timelineLabelAt(bool diff, int index) const {
    // Counts only timelines of the requested kind, in file order: with main A, diff B, main C,
    // main index 1 gives C.
    for (const auto& timeline : character->timelines)
        if (timeline.diff == diff && index-- == 0) return timeline.label;
    return std::string();
}

CEmotePlayer::SPlaying* CEmotePlayer::findPlaying(const std::string& label) {
    for (auto& entry : playing)
        if (entry.label == label) return &entry;
    return nullptr;
}

const CEmotePlayer::SPlaying* CEmotePlayer::findPlaying(const std::string& label) const {
    return const_cast<CEmotePlayer*>(this)->findPlaying(label);
}

std::string CEmotePlayer::getPlayingTimelineLabelAt(int index) const {
    return index >= 0 && index < countPlayingTimelines() ? playing[size_t(index)].label : std::string();
}

int CEmotePlayer::getPlayingTimelineFlagsAt(int index) const {
    return index >= 0 && index < countPlayingTimelines() ? playing[size_t(index)].flags : 0;
}

bool CEmotePlayer::isLoopTimeline(const std::string& label) const {
    const auto* timeline = character->findTimeline(label);
    return timeline && timeline->loop;
}

int CEmotePlayer::getTimelineTotalFrameCount(const std::string& label) const {
    const auto* timeline = character->findTimeline(label);
    return timeline ? timeline->frames : 0;
}

void CEmotePlayer::playTimeline(const std::string& label, int flags) {
    // Unknown labels are ignored and not recorded. Playing an active timeline again rewinds it and
    // takes the new flags, but keeps its blend ratio and stopWhenBlendDone.
    if (!character->findTimeline(label)) return;
    record("playTimeline\t" + label + "\t" + std::to_string(flags));
    SPlaying* entry = findPlaying(label);
    if (!entry) {
        playing.push_back(SPlaying{label, flags, 0.0f, false});
        setNow(blendKey(label), 1.0f);
    } else {
        entry->flags = flags;
        entry->frame = 0.0f;
    }
    modified = true;
}

std::vector<CEmotePlayer::SPlaying>::iterator
CEmotePlayer::endPlaying(std::vector<SPlaying>::iterator entry) {
    // Dropping the blend value means a later play starts from a fresh blend of 1.
    values.erase(blendKey(entry->label));
    return playing.erase(entry);
}

bool CEmotePlayer::isTimelinePlaying(const std::string& label) const {
    return findPlaying(label) != nullptr;
}

void CEmotePlayer::stopTimeline(const std::string& label) {
    record("stopTimeline\t" + label);
    for (auto entry = playing.begin(); entry != playing.end();) {
        // An empty label ends every playing timeline; the call is recorded even when nothing
        // matches.
        if (label.empty() || entry->label == label) {
            entry = endPlaying(entry);
            modified = true;
        } else {
            ++entry;
        }
    }
}

void CEmotePlayer::setTimelineBlendRatio(const std::string& label, float newValue, float transition,
                                         float easing, bool stopWhenBlendDone) {
    SPlaying* entry = findPlaying(label);
    if (!entry) return;
    // progress and skip read this flag to end the timeline once its blend reaches 0 or below.
    entry->stopWhenBlendDone = stopWhenBlendDone;
    moveTo(blendKey(label), newValue, transition, easing, 1.0f);
}

float CEmotePlayer::getTimelineBlendRatio(const std::string& label) const {
    // A timeline that is not playing reads 0; a playing one defaults to 1.
    return findPlaying(label) ? value(blendKey(label), 1.0f) : 0.0f;
}

void CEmotePlayer::fadeInTimeline(const std::string& label, float transition, float easing) {
    // Flags 0; the blend is then forced to 0 and moved to 1, which also clears any stop flag left
    // by an earlier fade-out.
    playTimeline(label, 0);
    if (!findPlaying(label)) return;
    setNow(blendKey(label), 0.0f);
    setTimelineBlendRatio(label, 1.0f, transition, easing, false);
}

void CEmotePlayer::fadeOutTimeline(const std::string& label, float transition, float easing) {
    // Nothing happens for a timeline that is not playing, because setTimelineBlendRatio returns
    // early.
    setTimelineBlendRatio(label, 0.0f, transition, easing, true);
    // A fade of no length stops the timeline at once.
    SPlaying* entry = findPlaying(label);
    if (entry && !values[blendKey(label)].moving) stopTimeline(label);
}

bool CEmotePlayer::isAnimating() const {
    // Looping timelines alone do not count as animating.
    if (windLeft > 0.0f) return true;
    for (const auto& entry : values)
        if (entry.second.moving) return true;
    for (const auto& entry : playing) {
        const auto* timeline = character->findTimeline(entry.label);
        if (timeline && !timeline->loop) return true;
    }
    return false;
}

void CEmotePlayer::skip() {
    for (auto& entry : values) {
        SValue& item = entry.second;
        if (!item.moving && item.queued.empty()) continue;
        // The value jumps to the last queued target, or else to the current one, and skips the
        // steps in between.
        item.current = item.queued.empty() ? item.target.to : item.queued.back().to;
        item.moving = false;
        item.queued.clear();
    }
    for (auto entry = playing.begin(); entry != playing.end();) {
        // Timelines that were fading out end when their blend is now 0 or below.
        if (entry->stopWhenBlendDone && value(blendKey(entry->label), 1.0f) <= 0.0f) {
            entry = endPlaying(entry);
        } else {
            ++entry;
        }
    }
    modified = true;
}

void CEmotePlayer::pass() {
    // Moves that are already running still finish.
    for (auto& entry : values) entry.second.queued.clear();
}

void CEmotePlayer::progress(float frames) {
    if (!std::isfinite(frames) || frames <= 0.0f) return;
    elapsedFrames += frames;
    modified = true;
    windLeft = std::max(0.0f, windLeft - frames);
    for (auto& entry : values) {
        SValue& item = entry.second;
        float left = frames;
        // A move that ends within this step hands the leftover frames to the next queued target:
        // with a 10-frame move at elapsed 8 and a queued 5-frame move, progress(4) finishes the
        // first and runs the second for 2 of its 5 frames.
        while (item.moving && left > 0.0f) {
            const float needed = item.target.duration - item.elapsed;
            if (left < needed) {
                item.elapsed += left;
                left = 0.0f;
                // With from 0, to 10, duration 4, elapsed 2 and easing 0, current becomes 5.
                const float t = ease(item.elapsed / item.target.duration, item.target.easing);
                item.current = item.from + (item.target.to - item.from) * t;
                break;
            }
            left -= needed;
            item.current = item.target.to;
            item.moving = false;
            if (!item.queued.empty()) {
                item.from = item.current;
                item.target = item.queued.front();
                item.queued.pop_front();
                item.elapsed = 0.0f;
                item.moving = item.target.duration > 0.0f;
                if (!item.moving) item.current = item.target.to;
            }
        }
    }
    // Timelines advance after the values, so a fade that completes in this call ends its timeline
    // in the same call.
    for (auto entry = playing.begin(); entry != playing.end();) {
        const auto* timeline = character->findTimeline(entry->label);
        const float total = timeline ? static_cast<float>(timeline->frames) : 0.0f;
        entry->frame += frames;
        bool done = entry->stopWhenBlendDone && !values[blendKey(entry->label)].moving &&
                    value(blendKey(entry->label), 1.0f) <= 0.0f;
        // A looping timeline wraps (frame 130 of 120 becomes 10) and ends only through a finished
        // fade; any timeline of 0 frames ends on the first progress.
        if (timeline && timeline->loop && total > 0.0f)
            entry->frame = std::fmod(entry->frame, total);
        else if (entry->frame >= total)
            done = true;
        if (done) {
            entry = endPlaying(entry);
        } else {
            ++entry;
        }
    }
}

std::string CEmotePlayer::getCharaProfileLabelAt(int index) const {
    if (index < 0 || index >= countCharaProfiles()) return std::string();
    return character->profiles[size_t(index)].first;
}

float CEmotePlayer::getCharaProfile(const std::string& label) const {
    // A missing label gives 0, the same as a stored 0.
    for (const auto& profile : character->profiles)
        if (profile.first == label) return profile.second;
    return 0.0f;
}

void CEmotePlayer::startReplayAPILog() {
    replaying = true;
    // The stream reads a copy of the log, and record ignores calls while replaying is set, so
    // replayed calls do not change what is being read.
    std::istringstream lines(apiLog);
    std::string line;
    while (replaying && std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        // Values parse with strtof and flags with atoi, so an unparsable number replays as 0;
        // lines of any other shape are skipped.
        if (fields.size() == 3 && fields[0] == "setVariable")
            setVariable(fields[1], std::strtof(fields[2].c_str(), nullptr), 0.0f, 0.0f);
        else if (fields.size() == 3 && fields[0] == "playTimeline")
            playTimeline(fields[1], std::atoi(fields[2].c_str()));
        else if (fields.size() >= 1 && fields[0] == "stopTimeline")
            stopTimeline(fields.size() > 1 ? fields[1] : std::string());
    }
    replaying = false;
}

void CEmotePlayer::setAPILog(const std::string& log) {
    // Replaces the whole log, cut to kMaxApiLogBytes bytes.
    apiLog = log.substr(0, kMaxApiLogBytes);
}

} // namespace tolvane
