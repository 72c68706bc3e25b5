// CTextProperty: everything that decides how a message layer lays out and draws its text (area, whole-text
// and per-character transforms, base and ruby fonts, spacing, colours, alignment, flags). CFontProperty is
// the same record as a serializable element of the font stacks, with the overflow mode of the print tags.
#pragma once

#include "core/serializer.h"

#include <cstdint>
#include <string>

namespace tolvane {

class CScriptBlock;

// The default face, "ＭＳ ゴシック" in Shift-JIS; a UTF-8 text layer converts it when it is built.
extern const char* const kDefaultTextFace;

class CTextProperty {
public:
    enum : int { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignEqualize = 3 };
    enum : int {
        kStyleBold = 0x08,
        kStyleItalic = 0x10,
        kStyleUnderline = 0x20,
        kStyleStrikeout = 0x40,
    };

    float left = 0.0f;
    float top = 0.0f;
    float width = 640.0f;
    float height = 480.0f;
    float entireanchorx = 0.0f;
    float entireanchory = 0.0f;
    bool anchorcenter = true;
    float entirealpha = 1.0f;
    float entirexscale = 1.0f;
    float entireyscale = 1.0f;
    float entirerotate = 0.0f;
    int layermode = 0;
    bool visible = true; // kept for the script interface only; no layout step reads it
    float alpha = 1.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float rotate = 0.0f;
    std::string face = kDefaultTextFace;
    std::string rubyface = kDefaultTextFace;
    uint32_t size = 24;
    uint32_t shadow = 0;
    uint32_t outline = 0;
    uint32_t rubysize = 8; // 0 disables ruby
    uint32_t rubyshadow = 0;
    uint32_t rubyoutline = 0;
    float spacetop = 0.0f;
    float spacemiddle = 0.0f;
    float spacebottom = 0.0f;
    float kerning = 0.0f;
    float rubykerning = 0.0f;
    uint32_t color = 0xFFFFFF;
    uint32_t shadowcolor = 0;
    uint32_t outlinecolor = 0;
    int align = kAlignLeft;
    int style = 0;
    bool vertical = false;
    bool hung = true;

    bool operator==(const CTextProperty& other) const;
    bool operator!=(const CTextProperty& other) const { return !(*this == other); }
};

// The keys CFontProperty::setFromTag reads, for the rows of the tags that hand it their parameters. A macro
// so that a row can join it to its own names as one literal.
#define TOLVANE_TEXT_PROPERTY_PARAMETERS                                                                     \
    "left top width height entirealpha entireanchorx entireanchory entirerotate alpha rotate size shadow "   \
    "outline rubysize rubyshadow rubyoutline spacetop spacemiddle spacebottom kerning rubykerning overflow " \
    "entirexscale entireyscale xscale yscale color shadowcolor outlinecolor face rubyface anchorcenter "     \
    "visible vertical hung layermode align style"

class CFontProperty : public ISerializable, public CTextProperty {
public:
    // The record version written; 0 and 1 are still read.
    static constexpr int32_t kRecordVersion = 2;

    CFontProperty() = default;
    CFontProperty(const CFontProperty&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    ~CFontProperty() override = default;

    // Changes the fields the tag names (TOLVANE_TEXT_PROPERTY_PARAMETERS); unknown keys are ignored, absent
    // keys keep their fields.
    void setFromTag(const CScriptBlock& block);
    // The record as the text of a "font" tag that setFromTag reads back to the same record.
    std::string toTagText() const;

    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;

    bool operator==(const CFontProperty& other) const {
        return CTextProperty::operator==(other) && overflow == other.overflow;
    }

    int overflow = 0; // what the print tags do when the message layer is full

private:
    // The record's one list of saved fields, walked by save and load; version is the record version written,
    // or the one read (its older forms keep some fields otherwise).
    template <class Visitor> void visitFields(Visitor& visitor, int32_t& version);
};

} // namespace tolvane
