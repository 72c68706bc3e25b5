/*
 * Registers the "rclick" tag against a module object that holds the right-click menu's settings
 * (whether it may open, which script it runs) and its running state, and hands that object back as
 * IRightClickMenu. The tag handler writes the settings, request and takeRequest pass a one-shot
 * flag, and markOpen, enterCall and leaveCall count nested calls while the menu is open.
 * captureState and applyState copy the fields to and from an engine state record.
 */
#include "script/rclick_tags.h"

#include "script/engine_state_record.h"
#include "script/i_right_click_menu.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

class CRightClickTags : public IRightClickMenu {
public:
    bool isAllowed() const override { return allowed; }
    const std::string& getFile() const override { return file; }
    // Reads and clears in one step, so each request is taken once: a second call returns false
    // until request runs again.
    bool takeRequest() override {
        const bool was = requested;
        requested = false;
        return was;
    }
    void request() override { requested = true; }
    bool isOpen() const override { return open; }
    void markOpen() override {
        open = true;
        depth = 0;
    }
    int getCallDepth() const override { return depth; }
    // Calls made while the menu is closed are not counted.
    void enterCall() override {
        if (open) ++depth;
    }
    // True only when leaving the menu's own outermost call: after markOpen and two enterCall,
    // three leaveCall return false, false, true and close it.
    bool leaveCall() override {
        if (!open) return false;
        if (depth > 0) {
            --depth;
            return false;
        }
        open = false;
        return true;
    }
    void close() override {
        open = false;
        depth = 0;
    }
    // "rclick": whether the player may open the menu, and its script.
    bool tagRclick(ITagContext&, CScriptBlock& block, bool) {
        allowed = switchParameter(block, "allow");
        // An rclick without "file" keeps the script set earlier.
        if (block.hasParameter("file")) file = block.getParameter("file");
        return false;
    }

    void reset() override {
        allowed = false;
        file = "rclick.iet";
        open = false;
        depth = 0;
        requested = false;
    }
    void captureState(CEngineStateRecord& record) const override {
        record.rclickAllowed = allowed;
        record.rclickFile = file;
        record.inRclickMode = open;
        record.rclickDepth = depth;
    }
    void applyState(const CEngineStateRecord& record) override {
        // Fields absent from the record keep their current values.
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
    bool requested = false; // left by the exec tag
};

} // namespace

std::shared_ptr<IRightClickMenu> addRightClickTags(CTagRegistry& registry) {
    using T = CRightClickTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"rclick",
         "allow file",
         &T::tagRclick,
         ETagRecord::kNone,
         {},
         {},
         ELayerMaking::kUsesLayer,
         ERestoredBlock::kScriptInFile},
    };
    // Each call makes a new module, while the static table is shared by every registration.
    auto module = std::make_shared<T>();
    registry.addTable(module, kTable);
    return module;
}

} // namespace tolvane
