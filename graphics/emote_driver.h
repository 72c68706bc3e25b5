// The E-mote driver: the entry points and the device and player interfaces through which E-mote surfaces
// play animated characters. On Linux the driver is the engine's own (graphics/emote_player.h): it keeps
// every piece of player state that scripts set and read, and draws nothing. The surfaces reach it only
// through an SEmoteDriver table, so a missing or failing driver is an ordinary failure of a call.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// One loaded character. Reference counted: a new player holds one reference, release drops one and frees
// the player with the last. Frame counts, times and durations are in frames (60 a second); colours are
// 0xAARRGGBB; easing values are the driver's own (0 linear).
class IEmotePlayer {
public:
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual int refCount() const = 0;
    // A new player (one reference) with this player's state.
    virtual IEmotePlayer* clone() = 0;
    // Takes other's state; false when other is not a player of this driver.
    virtual bool assignState(IEmotePlayer* other) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isHidden() const = 0;
    virtual void setSmoothing(bool state) = 0;
    virtual bool getSmoothing() const = 0;
    virtual void setMeshDivisionRatio(float ratio) = 0;
    virtual float getMeshDivisionRatio() const = 0;
    virtual void setQueuing(bool state) = 0;
    virtual bool getQueuing() const = 0;
    virtual void setHairScale(float scale) = 0;
    virtual float getHairScale() const = 0;
    virtual void setPartsScale(float scale) = 0;
    virtual float getPartsScale() const = 0;
    virtual void setBustScale(float scale) = 0;
    virtual float getBustScale() const = 0;
    virtual void setCoord(float x, float y, float transition, float easing) = 0;
    virtual void getCoord(float& x, float& y) const = 0;
    virtual void setScale(float scale, float transition, float easing) = 0;
    virtual float getScale() const = 0;
    virtual void setRot(float rot, float transition, float easing) = 0;
    virtual float getRot() const = 0;
    virtual void setColor(uint32_t color, float transition, float easing) = 0;
    virtual uint32_t getColor() const = 0;
    virtual void setGrayscale(float rate, float transition, float easing) = 0;
    virtual float getGrayscale() const = 0;
    virtual void setAsOriginalScale(bool state) = 0;
    virtual bool isAsOriginalScale() const = 0;
    // A text of the player's state that setAPILog-style replays and debugging read; never empty.
    virtual std::string getState() const = 0;
    virtual int countVariables() const = 0;
    virtual std::string getVariableLabelAt(int index) const = 0;
    virtual int countVariableFrameAt(int index) const = 0;
    virtual std::string getVariableFrameLabelAt(int index, int frameIndex) const = 0;
    virtual float getVariableFrameValueAt(int index, int frameIndex) const = 0;
    virtual void addUserDefinedVariable(const std::string& label, float minimum, float maximum) = 0;
    virtual void setVariable(const std::string& label, float value, float transition, float easing) = 0;
    virtual float getVariable(const std::string& label) const = 0;
    virtual void setVariableDiff(const std::string& module, const std::string& label, float value,
                                 float transition, float easing) = 0;
    virtual float getVariableDiff(const std::string& module, const std::string& label) const = 0;
    virtual void setOuterForce(const std::string& label, float x, float y, float transition,
                               float easing) = 0;
    virtual void getOuterForce(const std::string& label, float& x, float& y) const = 0;
    virtual void startWind(float minAngle, float maxAngle, float amplitude, float frequency,
                           float duration) = 0;
    virtual void stopWind() = 0;
    virtual int countMainTimelines() const = 0;
    virtual std::string getMainTimelineLabelAt(int index) const = 0;
    virtual int countDiffTimelines() const = 0;
    virtual std::string getDiffTimelineLabelAt(int index) const = 0;
    virtual int countPlayingTimelines() const = 0;
    virtual std::string getPlayingTimelineLabelAt(int index) const = 0;
    virtual int getPlayingTimelineFlagsAt(int index) const = 0;
    virtual bool isLoopTimeline(const std::string& label) const = 0;
    virtual int getTimelineTotalFrameCount(const std::string& label) const = 0;
    virtual void playTimeline(const std::string& label, int flags) = 0;
    virtual bool isTimelinePlaying(const std::string& label) const = 0;
    // An empty label stops every timeline.
    virtual void stopTimeline(const std::string& label) = 0;
    virtual void setTimelineBlendRatio(const std::string& label, float value, float transition, float easing,
                                       bool stopWhenBlendDone) = 0;
    virtual float getTimelineBlendRatio(const std::string& label) const = 0;
    virtual void fadeInTimeline(const std::string& label, float transition, float easing) = 0;
    virtual void fadeOutTimeline(const std::string& label, float transition, float easing) = 0;
    virtual bool isAnimating() const = 0;
    // Finishes every transition at once.
    virtual void skip() = 0;
    // Drops what was queued while queuing was on without playing it.
    virtual void pass() = 0;
    // Advances by one frame.
    virtual void step() = 0;
    virtual void progress(float frames) = 0;
    // Whether anything changed since the last render.
    virtual bool isModified() const = 0;
    virtual void render() = 0;
    virtual void setStereovisionEnabled(bool state) = 0;
    virtual bool getStereovisionEnabled() const = 0;
    virtual void setStereovisionVolume(float volume) = 0;
    virtual float getStereovisionVolume() const = 0;
    virtual void setStereovisionParallaxRatio(float ratio) = 0;
    virtual float getStereovisionParallaxRatio() const = 0;
    virtual void setStereovisionRenderScreen(int screen) = 0;
    virtual int getStereovisionRenderScreen() const = 0;
    virtual bool isCharaProfileAvailable() const = 0;
    virtual float getCharaHeight() const = 0;
    virtual int countCharaProfiles() const = 0;
    virtual std::string getCharaProfileLabelAt(int index) const = 0;
    virtual float getCharaProfile(const std::string& label) const = 0;
    virtual void setOuterRot(float rot, float transition, float easing) = 0;
    virtual float getOuterRot() const = 0;
    virtual void startRecordAPILog() = 0;
    virtual void stopRecordAPILog() = 0;
    virtual bool isRecordingAPILog() const = 0;
    virtual void startReplayAPILog() = 0;
    virtual void stopReplayAPILog() = 0;
    virtual bool isReplayingAPILog() const = 0;
    virtual void clearAPILog() = 0;
    virtual std::string getAPILog() const = 0;
    virtual void setAPILog(const std::string& log) = 0;
    virtual uint32_t getSuitableClearColor() const = 0;
    virtual void initCore() = 0;
    virtual void setBlinkEnabled(bool state) = 0;
    virtual bool getBlinkEnabled() const = 0;

protected:
    virtual ~IEmotePlayer() = default;
};

// The one device of a renderer: makes players from character data held in memory and takes the targets
// of the next render.
class IEmoteDevice {
public:
    // What the device is made over: the renderer's context (opaque to the caller), the rest zero.
    struct InitParam {
        void* device = nullptr;
        void* context = nullptr;
        uint8_t reserved[16] = {};
    };

    virtual void release() = 0;
    virtual void setDeviceOption(bool state) = 0;
    // Makes a player from count data blocks (in the order the script gave its files); the blocks may be
    // freed once it returns. *player is null when the data make no character.
    virtual void createPlayer(int count, const void* const* data, const uint32_t* sizes,
                              IEmotePlayer** player) = 0;
    // Targets as the renderer names them (framebuffer and depth-stencil ids).
    virtual void setRenderTargets(uintptr_t renderTarget, uintptr_t depthStencil) = 0;
    virtual void setRenderArea(int32_t left, int32_t top, int32_t width, int32_t height, int32_t scale) = 0;

protected:
    virtual ~IEmoteDevice() = default;
};

// The driver's three entry points. A missing driver has empty members.
struct SEmoteDriver {
    IEmoteDevice* (*create)(const IEmoteDevice::InitParam& param) = nullptr;
    const char* (*getSDKVersion)() = nullptr;
    const char* (*getBuildDateTime)() = nullptr;
};

// The engine's own driver.
const SEmoteDriver& builtinEmoteDriver();

} // namespace tolvane
