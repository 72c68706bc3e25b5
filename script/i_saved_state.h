// ISavedState: a part of the engine's state that lives in a module and that saved games hold: it writes its
// fields into the state record and takes back those a record holds after the reset a load starts with.
#pragma once

namespace tolvane {

class CEngineStateRecord;

class ISavedState {
public:
    virtual ~ISavedState() = default;
    virtual void captureState(CEngineStateRecord& record) const = 0;
    // Fields the record lacks keep the values the module's reset gave them.
    virtual void applyState(const CEngineStateRecord& record) = 0;
};

} // namespace tolvane
