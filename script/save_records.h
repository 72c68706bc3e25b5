// SSaveRecords: copies of the tags that rebuild the screen when a game is loaded (text pages, layers,
// sounds), which the save data keeps in step with the running game and a load replays.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/script_block.h"

namespace tolvane {

// The kinds of record a load replays. A tag's registration names the kinds it may be replayed from, so that a
// save file cannot make a load run any other tag.
enum class ERecordKind : uint8_t { kPage, kProhibit, kIndent, kLayer, kEffectSlot, kMusic };

// A set of record kinds: none, one (a kind converts), or several joined with |.
class CRecordKinds {
public:
    constexpr CRecordKinds() = default;
    constexpr CRecordKinds(ERecordKind kind) : bits(bitOf(kind)) {} // so that a row can name one kind
    constexpr CRecordKinds operator|(CRecordKinds other) const { return fromBits(bits | other.bits); }
    constexpr bool has(ERecordKind kind) const { return (bits & bitOf(kind)) != 0; }
    constexpr bool empty() const { return bits == 0; }

private:
    static constexpr uint8_t bitOf(ERecordKind kind) { return uint8_t(1u << static_cast<unsigned>(kind)); }
    static constexpr CRecordKinds fromBits(unsigned value) {
        CRecordKinds kinds;
        kinds.bits = uint8_t(value);
        return kinds;
    }
    uint8_t bits = 0;
};

constexpr CRecordKinds operator|(ERecordKind a, ERecordKind b) {
    return CRecordKinds(a) | b;
}

struct SSaveRecords {
    using TBlockLists = std::map<std::string, std::vector<CScriptBlock>>;
    using TBlocks = std::map<std::string, CScriptBlock>;

    TBlockLists pageTagRecords;  // message layer -> text tags of the page it shows
    TBlocks prohibitRecords;     // message layer -> the line-breaking rule carried over from earlier pages
    TBlocks pageProhibitRecords; // message layer -> the last line-breaking rule of the page shown
    // Indent and word parts are separate settings, each kept in a record of its own so that a load restores
    // both (a save of an older version may hold a word-parts tag in the indent records).
    TBlocks indentRecords;        // message layer -> the indent setting carried over from earlier pages
    TBlocks pageIndentRecords;    // message layer -> the last indent setting of the page shown
    TBlocks wordPartsRecords;     // message layer -> the word-parts setting carried over from earlier pages
    TBlocks pageWordPartsRecords; // message layer -> the last word-parts setting of the page shown
    TBlockLists layerRecords;     // layer path -> the tags that made and changed it
    TBlocks effectSlotRecords;    // effect slot -> the tag of its looping sound (or an empty record)
    bool musicLooping = false;
    CScriptBlock musicRecord; // the tag that started the looping music

    void clear() { *this = SSaveRecords(); }
};

// A setting a message layer keeps beside its page records, under its name: the last tag of the page shown
// and the one carried over from earlier pages, into which "rp" rolls the former. A load replays the carried
// one (the page records hold the other), a rename of the layer moves both and its deletion erases both.
struct SMessageLayerSetting {
    SSaveRecords::TBlocks SSaveRecords::*page;
    SSaveRecords::TBlocks SSaveRecords::*carried;
    ERecordKind kind; // what a load may replay from it
};

// Every such setting, in the order a load replays them.
inline constexpr SMessageLayerSetting kMessageLayerSettings[] = {
    {&SSaveRecords::pageProhibitRecords, &SSaveRecords::prohibitRecords, ERecordKind::kProhibit},
    {&SSaveRecords::pageIndentRecords, &SSaveRecords::indentRecords, ERecordKind::kIndent},
    {&SSaveRecords::pageWordPartsRecords, &SSaveRecords::wordPartsRecords, ERecordKind::kIndent},
};

} // namespace tolvane
