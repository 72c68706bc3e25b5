// ISavedState: a part of the engine's state that lives in a module and that saved games hold: it writes its
// fields into the state record and takes back those a record holds after the reset a load starts with.
#pragma once

#include <cstdint>
#include <memory>

namespace tolvane {

class CEngineStateRecord;
class CSerializer;

// A field of the state record whose value has a type the interpreter cannot name (the text layer's default
// font, text tweens, click-wait glyphs, font stacks and backlog): the module that owns it writes and reads it
// in the record's layout, into a value of its own, so that a record is still read whole before the engine
// is reset for it.
class ISavedField {
public:
    virtual ~ISavedField() = default;
    // Writes the value under tag in the serializer's current scope: an object with writeObjectField, a
    // container with beginField and raw values.
    virtual void save(CSerializer& serializer, uint32_t tag) = 0;
    // Reads the value of tag, which the record has found present (untagged: the next value).
    virtual void load(CSerializer& serializer, uint32_t tag) = 0;
};

class ISavedState {
public:
    virtual ~ISavedState() = default;
    virtual void captureState(CEngineStateRecord& record) const = 0;
    // Fields the record lacks keep the values the module's reset gave them.
    virtual void applyState(const CEngineStateRecord& record) = 0;
    // An empty value of one of CEngineStateRecord::kModuleFieldTags that this module writes into
    // moduleFields, for a record to read into; null for tags that are not its own. A module that captures
    // a tag must make it too, since an untagged snapshot holds exactly the tags some module makes.
    virtual std::shared_ptr<ISavedField> makeSavedField(uint32_t) const { return nullptr; }
    // Called by a load once the fields are applied and the layered message layers made again, before any
    // recorded tag is replayed: the text layer puts each message layer's saved font back here, so that the
    // replayed pages start from it.
    virtual void restoreBeforeReplay() {}
};

} // namespace tolvane
