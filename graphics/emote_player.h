// CEmotePlayer: the player of the engine's own E-mote driver. It keeps the state scripts set and read —
// timelines playing with their blend ratios, variables, position, scale, rotation, colour and the rest —
// moves transitions and timelines on with progress, and draws nothing.
#pragma once

#include "graphics/emote_character.h"
#include "graphics/emote_driver.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

// Holds every scripted number as an SValue in one map under a string key, and moves those values
// and the playing timelines on when progress is called. The reference count is kept by hand. The
// character it was made from is held through a shared pointer to const, so this class reads it and
// never changes it.
class CEmotePlayer : public IEmotePlayer {
public:
    // The chara-profile and height getters below dereference character directly, so a player must
    // be given a non-null one.
    explicit CEmotePlayer(std::shared_ptr<const SEmoteCharacter> character);

    // A new player starts at one reference (the field's initialiser), held by whoever made it;
    // addRef and refCount only touch that counter.
    void addRef() override { ++references; }
    void release() override;
    int refCount() const override { return references; }
    IEmotePlayer* clone() override;
    bool assignState(IEmotePlayer* other) override;
    // show and hide, like the other on/off setters here, go through setFlag rather than writing
    // the field, so every flag change takes the same path.
    void show() override { setFlag(hidden, false); }
    void hide() override { setFlag(hidden, true); }
    bool isHidden() const override { return hidden; }
    void setSmoothing(bool state) override { setFlag(smoothing, state); }
    bool getSmoothing() const override { return smoothing; }
    // Plain scalar settings live in the same value map as the animated ones, under a fixed key.
    // setNow takes no transition. Each getter passes its own fallback to value: 1.0 for the scales
    // and mesh ratio, 0.0 for rot, grayscale, outerRot and the stereovision pair.
    void setMeshDivisionRatio(float ratio) override { setNow("meshDivisionRatio", ratio); }
    float getMeshDivisionRatio() const override { return value("meshDivisionRatio", 1.0f); }
    void setQueuing(bool state) override { setFlag(queuing, state); }
    bool getQueuing() const override { return queuing; }
    void setHairScale(float scale) override { setNow("hairScale", scale); }
    float getHairScale() const override { return value("hairScale", 1.0f); }
    void setPartsScale(float scale) override { setNow("partsScale", scale); }
    float getPartsScale() const override { return value("partsScale", 1.0f); }
    void setBustScale(float scale) override { setNow("bustScale", scale); }
    float getBustScale() const override { return value("bustScale", 1.0f); }
    void setCoord(float x, float y, float transition, float easing) override;
    void getCoord(float& x, float& y) const override;
    void setScale(float scale, float transition, float easing) override;
    float getScale() const override { return value("scale", 1.0f); }
    void setRot(float rot, float transition, float easing) override;
    float getRot() const override { return value("rot", 0.0f); }
    void setColor(uint32_t color, float transition, float easing) override;
    uint32_t getColor() const override;
    void setGrayscale(float rate, float transition, float easing) override;
    float getGrayscale() const override { return value("grayscale", 0.0f); }
    void setAsOriginalScale(bool state) override { setFlag(asOriginalScale, state); }
    bool isAsOriginalScale() const override { return asOriginalScale; }
    std::string getState() const override;
    int countVariables() const override;
    std::string getVariableLabelAt(int index) const override;
    int countVariableFrameAt(int index) const override;
    std::string getVariableFrameLabelAt(int index, int frameIndex) const override;
    float getVariableFrameValueAt(int index, int frameIndex) const override;
    void addUserDefinedVariable(const std::string& label, float minimum, float maximum) override;
    void setVariable(const std::string& label, float value, float transition, float easing) override;
    float getVariable(const std::string& label) const override;
    void setVariableDiff(const std::string& module, const std::string& label, float value, float transition,
                         float easing) override;
    float getVariableDiff(const std::string& module, const std::string& label) const override;
    void setOuterForce(const std::string& label, float x, float y, float transition, float easing) override;
    void getOuterForce(const std::string& label, float& x, float& y) const override;
    void startWind(float minAngle, float maxAngle, float amplitude, float frequency, float duration) override;
    // Stopping only zeroes windLeft, the frames of wind still to blow; nothing else about the wind
    // is touched.
    void stopWind() override { windLeft = 0.0f; }
    // Main and diff timelines share one pair of helpers, told apart by the diff argument.
    int countMainTimelines() const override { return countTimelines(false); }
    std::string getMainTimelineLabelAt(int index) const override { return timelineLabelAt(false, index); }
    int countDiffTimelines() const override { return countTimelines(true); }
    std::string getDiffTimelineLabelAt(int index) const override { return timelineLabelAt(true, index); }
    // Counts the entries of the playing vector, one SPlaying per timeline.
    int countPlayingTimelines() const override { return static_cast<int>(playing.size()); }
    std::string getPlayingTimelineLabelAt(int index) const override;
    int getPlayingTimelineFlagsAt(int index) const override;
    bool isLoopTimeline(const std::string& label) const override;
    int getTimelineTotalFrameCount(const std::string& label) const override;
    void playTimeline(const std::string& label, int flags) override;
    bool isTimelinePlaying(const std::string& label) const override;
    void stopTimeline(const std::string& label) override;
    void setTimelineBlendRatio(const std::string& label, float value, float transition, float easing,
                               bool stopWhenBlendDone) override;
    float getTimelineBlendRatio(const std::string& label) const override;
    void fadeInTimeline(const std::string& label, float transition, float easing) override;
    void fadeOutTimeline(const std::string& label, float transition, float easing) override;
    bool isAnimating() const override;
    void skip() override;
    void pass() override;
    // One step is one frame of progress, so 60 steps move a character on by one second at 60
    // frames a second.
    void step() override { progress(1.0f); }
    void progress(float frames) override;
    // modified starts true, so a new player reports a change until its first render. render only
    // clears the flag, since this player draws nothing.
    bool isModified() const override { return modified; }
    void render() override { modified = false; }
    void setStereovisionEnabled(bool state) override { setFlag(stereovision, state); }
    bool getStereovisionEnabled() const override { return stereovision; }
    void setStereovisionVolume(float volume) override { setNow("stereovisionVolume", volume); }
    float getStereovisionVolume() const override { return value("stereovisionVolume", 0.0f); }
    void setStereovisionParallaxRatio(float ratio) override { setNow("stereovisionParallaxRatio", ratio); }
    float getStereovisionParallaxRatio() const override { return value("stereovisionParallaxRatio", 0.0f); }
    void setStereovisionRenderScreen(int screen) override { renderScreen = screen; }
    int getStereovisionRenderScreen() const override { return renderScreen; }
    // True as soon as the character carries any profile at all.
    bool isCharaProfileAvailable() const override { return !character->profiles.empty(); }
    float getCharaHeight() const override { return character->height; }
    int countCharaProfiles() const override { return static_cast<int>(character->profiles.size()); }
    std::string getCharaProfileLabelAt(int index) const override;
    float getCharaProfile(const std::string& label) const override;
    void setOuterRot(float rot, float transition, float easing) override;
    float getOuterRot() const override { return value("outerRot", 0.0f); }
    void startRecordAPILog() override { recording = true; }
    void stopRecordAPILog() override { recording = false; }
    bool isRecordingAPILog() const override { return recording; }
    void startReplayAPILog() override;
    void stopReplayAPILog() override { replaying = false; }
    bool isReplayingAPILog() const override { return replaying; }
    void clearAPILog() override { apiLog.clear(); }
    std::string getAPILog() const override { return apiLog; }
    void setAPILog(const std::string& log) override;
    // Always 0, whatever the character or state.
    uint32_t getSuitableClearColor() const override { return 0; }
    void initCore() override;
    void setBlinkEnabled(bool state) override { setFlag(blink, state); }
    bool getBlinkEnabled() const override { return blink; }

    // How many frames progress has moved the player in all (tests read how time reached it).
    double getElapsedFrames() const { return elapsedFrames; }

private:
    // One value scripts set, possibly moving towards a target; with queuing on, later targets wait their
    // turn behind the running one.
    struct STarget {
        // to is the value a move ends at; duration and easing come from the transition and easing
        // of the call that set it.
        float to = 0.0f;
        float duration = 0.0f;
        float easing = 0.0f;
    };
    // The state of one value: where it stands now, and any move under way towards target. queued
    // is a deque, so targets join at the back and can be taken from the front.
    struct SValue {
        float current = 0.0f;
        float from = 0.0f;
        STarget target;
        float elapsed = 0.0f;
        bool moving = false;
        std::deque<STarget> queued;
    };
    // One playing timeline: its label, the flags it was played with, the frame it has reached, and
    // the stopWhenBlendDone argument of setTimelineBlendRatio.
    struct SPlaying {
        std::string label;
        int flags = 0;
        float frame = 0.0f;
        bool stopWhenBlendDone = false;
    };

    // Private, so outside code can neither delete a player nor make one on the stack; its lifetime
    // goes through the reference count.
    ~CEmotePlayer() override = default;
    float value(const std::string& key, float fallback) const;
    void setNow(const std::string& key, float newValue);
    void moveTo(const std::string& key, float to, float transition, float easing, float fallback);
    // Takes the field by reference, so one body serves every boolean setting (hidden, smoothing,
    // queuing, stereovision, blink and the rest).
    void setFlag(bool& flag, bool state);
    void record(const std::string& line);
    int countTimelines(bool diff) const;
    std::string timelineLabelAt(bool diff, int index) const;
    // Const and non-const overloads of one lookup. The pointer points into the playing vector, and
    // any insertion or removal there can invalidate it.
    SPlaying* findPlaying(const std::string& label);
    const SPlaying* findPlaying(const std::string& label) const;
    // Blend ratios share the value map with everything else; a timeline labelled "idle" keeps its
    // ratio under "blend:idle", so it can move with a transition like any other value.
    static std::string blendKey(const std::string& label) { return "blend:" + label; }
    // Takes a timeline off the playing ones together with its blend ratio; the entry after it.
    std::vector<SPlaying>::iterator endPlaying(std::vector<SPlaying>::iterator entry);

    std::shared_ptr<const SEmoteCharacter> character;
    // Starts at one, the creator's reference.
    int references = 1;
    // Keyed by names such as "scale", "rot" and "blend:<label>"; a std::map, so the keys are held
    // in sorted order.
    std::map<std::string, SValue> values;
    std::vector<std::string> userVariables;
    std::vector<SPlaying> playing;
    // A new player starts hidden and shows nothing until show is called.
    bool hidden = true;
    bool smoothing = false;
    bool queuing = false;
    bool asOriginalScale = false;
    bool stereovision = false;
    // Blinking is the only behaviour on by default.
    bool blink = true;
    bool modified = true;
    bool recording = false;
    bool replaying = false;
    int renderScreen = 0;
    float windLeft = 0.0f; // frames of wind still to blow
    std::string apiLog;
    // A double because a float total of one-frame steps stops growing at 2^24 = 16,777,216 frames,
    // where adding 1.0f no longer changes it. That is about three days at 60 frames a second.
    double elapsedFrames = 0.0;
};

// The engine's device: makes CEmotePlayers; the targets and render area are kept and never drawn into.
class CEmoteDevice : public IEmoteDevice {
public:
    // Deletes at once, with no reference count. The destructor is private, so this is the only way
    // a device ends.
    void release() override { delete this; }
    void setDeviceOption(bool state) override { option = state; }
    // Builds a player from count data blocks and their sizes and hands it back through player.
    void createPlayer(int count, const void* const* data, const uint32_t* sizes,
                      IEmotePlayer** player) override;
    void setRenderTargets(uintptr_t renderTarget, uintptr_t depthStencil) override;
    void setRenderArea(int32_t left, int32_t top, int32_t width, int32_t height, int32_t scale) override;

private:
    ~CEmoteDevice() override = default;
    bool option = false;
    uintptr_t target = 0;
    uintptr_t depth = 0;
    // Five entries, as many as setRenderArea has arguments.
    int32_t area[5] = {};
};

} // namespace tolvane
