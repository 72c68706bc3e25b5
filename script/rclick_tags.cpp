#include "script/rclick_tags.h"

#include "script/engine_state_record.h"
#include "script/i_right_click_menu.h"

namespace tolvane {
namespace {

class CRightClickTags : public IRightClickMenu {
public:
    bool isAllowed() const override { return allowed; }
    const std::string& getFile() const override { return file; }
    bool takeRequest() override {
        const bool requested = request;
        request = false;
        return requested;
    }
    bool isOpen() const override { return open; }
    void markOpen() override {
        open = true;
        depth = 0;
    }
    int getCallDepth() const override { return depth; }
    void enterCall() override {
        if (open) ++depth;
    }
    bool leaveCall() override {
        if (!open) return false;
        if (depth > 0) {
            --depth;
            return false;
        }
        open = false;
        return true;
    }
    void reset() override {
        allowed = false;
        file = "rclick.iet";
        open = false;
        depth = 0;
        request = false;
    }
    void captureState(CEngineStateRecord& record) const override {
        record.rclickAllowed = allowed;
        record.rclickFile = file;
        record.inRclickMode = open;
        record.rclickDepth = depth;
    }
    void applyState(const CEngineStateRecord& record) override {
        if (record.rclickAllowed) allowed = *record.rclickAllowed;
        if (record.rclickFile) file = *record.rclickFile;
        if (record.inRclickMode) open = *record.inRclickMode;
        if (record.rclickDepth) depth = *record.rclickDepth;
    }

private:
    bool allowed = false;
    std::string file = "rclick.iet";
    bool open = false;
    int depth = 0;
    bool request = false; // left by the exec tag
};

} // namespace

std::shared_ptr<IRightClickMenu> makeRightClickTags() {
    return std::make_shared<CRightClickTags>();
}

} // namespace tolvane
