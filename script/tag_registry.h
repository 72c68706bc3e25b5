// CTagRegistry: every tag name the engine knows, bound to its handler and to what else is known of the tag:
// the save record it leaves, the kinds of saved record a load may replay it from, its secret parameters and
// what a block a saved game brought back may do with it.
// Tag modules fill it from a table at the bottom of their own file; the dispatcher looks names up byte for
// byte and keeps the declared records, so handlers write records by hand only where no rule fits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/i_save_data.h"
#include "script/save_records.h"
#include "script/secret_parameters.h"

namespace tolvane {

class CScriptBlock;
class ITagContext;

// The record a tag leaves in the save data's layer records when its handler succeeds and it is not being
// replayed.
enum class ETagRecord {
    kNone,
    // The block becomes the only record of the layer at its "id"; the records of the layers below go.
    kReplaceLayer,
};

// Whether a tag replayed from a layer record makes the layer it names. A load replays those first, so that
// tags on child layers and events find their layers whatever the order of the records by path.
enum class ELayerMaking {
    kUsesLayer,
    kMakesLayer,
};

// What a block that a load brought back (CScriptBlock::restored: a pending tag, an event record's handler, a
// tag made by tag) may do with the tag. A save file is outside data that a player may have been given, so it
// must not make the game reach past its own folder; the scenario's own blocks run every tag as written.
enum class ERestoredBlock {
    kRuns,
    // Its "file" parameter names a script, to run or to keep for later: from such a block the name is held
    // to the game folder and its packs (CTolvane::refusesSavedScript), and the tag does not run otherwise.
    kScriptInFile,
    // The tag reaches past the game (the network, programs, the files of the game folders): such a block
    // does not run it.
    kRefused,
};

class CTagRegistry {
public:
    // Runs one tag: the context, the dispatcher's own copy of the record, whether it is being replayed. True
    // when the tag failed: it then leaves no record.
    using THandler = std::function<bool(ITagContext& context, CScriptBlock& block, bool replay)>;

    struct SEntry {
        THandler handler;
        ETagRecord record = ETagRecord::kNone;
        CRecordKinds replayFrom;
        STagSecrets secrets;
        ELayerMaking layer = ELayerMaking::kUsesLayer;
        // The parameters the handler reads, as its row lists them (see SMemberEntry::parameters).
        std::vector<std::string> parameters;
        ERestoredBlock restored = ERestoredBlock::kRuns;
    };

    // A row of a module's table: the tag's name, the parameters its handler reads, its handler (a member of
    // the module), its record, then the kinds of saved record a load may replay it from, its secret
    // parameters (none unless declared), whether it makes its layer and what a block a load brought back may
    // do with it.
    template <class TModule> struct SMemberEntry {
        const char* name;
        // Space-separated, the way docs/tags.md must name them (the tag reference test compares the two). An
        // indexed family ("key0", "key1", ...) is written with a trailing N: "keyN". Parameters that another
        // parameter's value names (shader constants) and the parser's hidden ones are not listed.
        const char* parameters;
        bool (TModule::*handler)(ITagContext&, CScriptBlock&, bool);
        ETagRecord record;
        CRecordKinds replayFrom{};
        STagSecrets secrets{};
        ELayerMaking layer = ELayerMaking::kUsesLayer;
        ERestoredBlock restored = ERestoredBlock::kRuns;
    };

    // Binds name; a later binding of the same name replaces the earlier one, and what it declares with it.
    void add(const std::string& name, THandler handler, ETagRecord record = ETagRecord::kNone,
             CRecordKinds replayFrom = {}, STagSecrets secrets = {},
             ELayerMaking layer = ELayerMaking::kUsesLayer, const char* parameters = "",
             ERestoredBlock restored = ERestoredBlock::kRuns);
    // Binds every row of table to module, which the handlers keep alive.
    template <class TModule, size_t N>
    void addTable(const std::shared_ptr<TModule>& module, const SMemberEntry<TModule> (&table)[N]) {
        for (const SMemberEntry<TModule>& row : table) {
            auto member = row.handler;
            add(
                row.name,
                [module, member](ITagContext& context, CScriptBlock& block, bool replay) {
                    return ((*module).*member)(context, block, replay);
                },
                row.record, row.replayFrom, row.secrets, row.layer, row.parameters, row.restored);
        }
    }
    // Work a module does at every boot to get back to the state of a fresh engine.
    void addBootReset(std::function<void()> reset);

    // Work a module does when the game window changes mode or size (the screen's placement in it moved).
    void addWindowModeChange(std::function<void()> change);

    const SEntry* find(const std::string& name) const;
    bool has(const std::string& name) const { return entries.count(name) != 0; }
    // True when the tag bound to name may be replayed from a saved record of kind.
    bool mayReplay(ERecordKind kind, const std::string& name) const;
    // True when the tag bound to name makes the layer it names (see ELayerMaking).
    bool makesLayer(const std::string& name) const;
    // The secret parameters of the tag bound to name; none for a name with no tag.
    const STagSecrets& getSecrets(const std::string& name) const;
    // The parameters the handler of name reads, as its row lists them; none for a name with no tag.
    const std::vector<std::string>& getParameters(const std::string& name) const;
    // Every bound name, sorted: what the tag reference must document.
    std::vector<std::string> getNames() const;
    void runBootResets();
    void runWindowModeChanges();

private:
    std::unordered_map<std::string, SEntry> entries;
    std::vector<std::function<void()>> bootResets;
    std::vector<std::function<void()>> windowModeChanges;
};

// Keeps in records what rule says block leaves (the dispatcher does so after each successful live tag).
void keepTagRecord(ISaveData::TLayerRecords& records, ETagRecord rule, const CScriptBlock& block);

// Adds a module's tags to a registry; the engine's builder hands these to the engine (SEngineServices).
using TTagModule = std::function<void(CTagRegistry& registry)>;

} // namespace tolvane
