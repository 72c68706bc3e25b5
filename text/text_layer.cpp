/*
 * Lays out and animates text for a layer. print cuts text into units (one character, or a run of
 * ASCII letters or word parts); addText makes each unit and its ruby into a block of character
 * objects rendered through the font renderer; addBlock places blocks on lines, with breaking,
 * hanging, carrying, pulling down and indents. Positions are settled lazily by finishLayout before
 * any update, draw or bounds query. Tweens go through a weakly held registry, and their ids are
 * kept so each one ends before its characters die. A clear may move the lines to clearingLines,
 * which keep drawing while the clear tweens run.
 */
#include "text/text_layer.h"

#include "core/char_code.h"
#include "core/charset.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/graphics_renderer.h"
#include "text/font_renderer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolvane {

using COneLine = CTextLayer::COneLine;
using COneBlock = CTextLayer::COneLine::COneBlock;
using COneChar = CTextLayer::COneLine::COneBlock::COneChar;

namespace {

// The forbidden sets every code kind starts with.
const char* const kAsciiLineStart[] = {"!", "?", "%", ")", "]", "}", ",", ".", ":", ";"};
const char* const kAsciiLineEnd[] = {"(", "[", "{"};
// Added for Shift-JIS and UTF-8, each in its own encoding. EUC-JP games keep the ASCII sets only.
const char* const kWideLineStart[] = {"、", "。", "，", "．", "・", "：", "；", "！",
                                      "？", "」", "』", "）", "｝", "〕", "］", "】"};
const char* const kWideLineEnd[] = {"「", "『", "（", "｛", "〔", "［", "【"};

// Starts from the ASCII set and, only for Shift-JIS and UTF-8, adds the wide punctuation. The wide
// literals are converted for Shift-JIS, so the set matches text in the layer's own code kind.
template <size_t A, size_t W>
CTextLayer::TStringSet defaultSet(const char* const (&ascii)[A], const char* const (&wide)[W], int kind) {
    CTextLayer::TStringSet set(std::begin(ascii), std::end(ascii));
    if (kind == kCharCodeShiftJis || kind == kCharCodeUtf8)
        for (const char* character : wide)
            set.insert(kind == kCharCodeUtf8 ? character : utf8ToSjis(character));
    return set;
}

bool isAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Tween times come from scripts and saves. The frame clock compares 32-bit ticks by their signed distance,
// so a start or end further away than this would be read as already past.
constexpr int64_t kMaxTweenMs = 0x3FFFFFFF;

// A negative time becomes 0, so the tween starts at once; a larger one is capped at kMaxTweenMs.
uint32_t tweenMs(int64_t ms) {
    return uint32_t(std::clamp<int64_t>(ms, 0, kMaxTweenMs));
}

using TGetter = float (IDisplayObject::*)();
using TSetter = void (IDisplayObject::*)(float);
// Indexed by CTweenInfo::param: 0 left, 1 top, 2 alpha, 3 x scale, 4 y scale, 5 rotation.
const std::pair<TGetter, TSetter> kTweenProperties[] = {
    {&IDisplayObject::getLeft, &IDisplayObject::setLeft},
    {&IDisplayObject::getTop, &IDisplayObject::setTop},
    {&IDisplayObject::getAlpha, &IDisplayObject::setAlpha},
    {&IDisplayObject::getXScale, &IDisplayObject::setXScale},
    {&IDisplayObject::getYScale, &IDisplayObject::setYScale},
    {&IDisplayObject::getRotate, &IDisplayObject::setRotate},
};

// One tween of info on target, delay ms late. The tween writes to target through a plain pointer: the layer
// finishes every tween it started before it deletes the characters and blocks they drive.
void startTween(CTweenRegistry& registry, IDisplayObject& target, const CTextLayer::CTweenInfo& info,
                int64_t delay, CTextLayer::TTweenIds& ids) {
    // A record read from a damaged save may hold any number; a value that is not finite would reach the
    // blending as a broken alpha or matrix.
    if (info.param < 0 || info.param >= int(std::size(kTweenProperties)) || !std::isfinite(info.diff)) return;
    const auto [get, set] = kTweenProperties[info.param];
    // The tween runs between the target's value at this moment and that value plus diff.
    const float rest = (target.*get)();
    float from = rest, to = rest + info.diff;
    // A reversed tween runs from rest + diff back to rest and is set to its start at once, so a
    // delayed character does not show at rest first. Alpha 255 with diff −255 fades in from 0.
    if (!info.direction) {
        std::swap(from, to);
        (target.*set)(from);
    }
    IDisplayObject* object = &target;
    auto* tween = new TTween<float>([object, set = set](float value) { (object->*set)(value); }, from, to,
                                    tweenMs(info.time), tweenMs(delay));
    // The id is kept in ids so that endTweens can finish this tween before its target is
    // destroyed.
    const int32_t id = registry.registerTween(tween);
    tween->easing = info.ease;
    tween->yoyoCount = info.yoyo;
    ids.insert(id);
}

// An exhausted order gives 0, so any further character starts without delay.
template <typename T> T takeFront(std::deque<T>& sequence) {
    if (sequence.empty()) return T(0);
    const T value = sequence.front();
    sequence.pop_front();
    return value;
}

} // namespace

// ---- The layer

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer,
                       std::shared_ptr<IGraphicsRenderer> renderer)
    : CLayer(nullptr), fontRenderer(std::move(fontRenderer)), renderer(std::move(renderer)),
      codeKind(CharCodeKind) {
    // The default face is converted from Shift-JIS for a UTF-8 layer, and ruby uses the same face.
    if (codeKind == kCharCodeUtf8) {
        property.face = sjisToUtf8(property.face);
        property.rubyface = property.face;
    }
    // There is always a current line: lines[currentLine] is indexed without a size check
    // throughout the layer.
    lines.push_back(createLine());
    // Empty sets install the defaults for the layer's code kind.
    setProhibit({}, {});
}

// Makes no lines and no renderers; clone fills it through copyTextFrom right away.
CTextLayer::CTextLayer(SCloneTag) : CLayer(nullptr), codeKind(CharCodeKind) {}

CTextLayer::~CTextLayer() {
    // No tween may outlive the characters it drives.
    endTweens(showTweenIds);
    endTweens(clearTweenIds);
}

std::shared_ptr<IDisplayObject> CTextLayer::clone(bool copyState) {
    // A copy without state is a fresh empty layer that shares only the renderers.
    if (!copyState) return std::make_shared<CTextLayer>(fontRenderer, renderer);
    std::shared_ptr<CTextLayer> copy(new CTextLayer(SCloneTag()));
    copy->copyTextFrom(*this);
    return copy;
}

void CTextLayer::copyTextFrom(const CTextLayer& other) {
    CLayer::copyFrom(other);
    fontRenderer = other.fontRenderer;
    renderer = other.renderer;
    // The clone runs none of the original's tweens (its id sets stay empty), but may start its own.
    tweenRegistry = other.tweenRegistry;
    property = other.property;
    codeKind = other.codeKind;
    lineStartForbidden = other.lineStartForbidden;
    lineEndForbidden = other.lineEndForbidden;
    indentPairs = other.indentPairs;
    indentRange = other.indentRange;
    indentLogicalRange = other.indentLogicalRange;
    indentNest = other.indentNest;
    wordParts = other.wordParts;
    layoutFinished = other.layoutFinished;
    lineJustBroken = other.lineJustBroken;
    pullingDown = other.pullingDown;
    closerStack = other.closerStack;
    indentStack = other.indentStack;
    currentLine = other.currentLine;
    currentLineTop = other.currentLineTop;
    charCount = other.charCount;
    shownCount = other.shownCount;
    lines.clear();
    // Lines and the blocks and characters in them are cloned deeply, so the copy never shares
    // display objects with the original.
    for (const auto& line : other.lines) lines.push_back(line->cloneLine());
    clearingLines.clear();
    for (const auto& line : other.clearingLines) clearingLines.push_back(line->cloneLine());
}

float CTextLayer::getTextWidth() {
    float widest = 0.0f;
    // Lines past currentLine do not exist in normal use, but the bound keeps the loop inside both
    // limits.
    for (int i = 0; i <= currentLine && i < int(lines.size()); ++i)
        widest = std::max(widest, lines[i]->width);
    return widest;
}

float CTextLayer::getTextBottom() {
    const COneLine& line = *lines[size_t(currentLine)];
    // The current line adds its height only once it holds a character, so an empty last line adds
    // nothing.
    return line.charCount > 0 ? currentLineTop + line.height : currentLineTop;
}

float CTextLayer::getLastLineWidth() {
    return lines.back()->width;
}

void CTextLayer::setCodeKind(int kind) {
    codeKind = kind;
    if (fontRenderer) fontRenderer->setCodeKind(kind);
    resetProhibit();
}

void CTextLayer::setProhibit(const TStringSet& lineStart, const TStringSet& lineEnd) {
    lineStartForbidden =
        lineStart.empty() ? defaultSet(kAsciiLineStart, kWideLineStart, codeKind) : lineStart;
    lineEndForbidden = lineEnd.empty() ? defaultSet(kAsciiLineEnd, kWideLineEnd, codeKind) : lineEnd;
}

void CTextLayer::setIndent(const TIndentPairs& pairs, int range, bool logicalRange, bool nest) {
    indentPairs = pairs;
    indentRange = range;
    indentLogicalRange = logicalRange;
    indentNest = nest;
}

// Returns the byte length of the character at pos, cut at the end of the text. A Shift-JIS lead
// byte with one trail byte gives 2, but only 1 when it is the last byte.
size_t CTextLayer::characterLengthAt(const std::string& text, size_t pos) const {
    if (pos >= text.size()) return 0;
    int trail = 0;
    if (!isLeadByte((unsigned char)text[pos], &trail, codeKind)) return 1;
    return std::min(size_t(trail) + 1, text.size() - pos);
}

// The ruby row and its gaps sit above the base row: ruby size 10, spacetop 2, ruby shadow 1, ruby
// outline 1 and spacemiddle 3 give 18.
float CTextLayer::baseRowOffset() const {
    const CProperty& p = property;
    return float(p.rubysize) + p.spacetop + float(p.rubyshadow) + float(2 * p.rubyoutline) + p.spacemiddle;
}

// Every block is this tall, with or without ruby. Continuing the example, size 24, shadow 2,
// outline 1 and spacebottom 4 give 18 + 24 + 2 + 2 + 4 = 50.
float CTextLayer::blockHeight() const {
    const CProperty& p = property;
    return baseRowOffset() + float(p.size) + float(p.shadow) + float(2 * p.outline) + p.spacebottom;
}

int CTextLayer::blockFlags(const std::string& unit) const {
    // Only a unit of exactly one character can be forbidden or open or close an indent; a word
    // gets no flags.
    if (unit.empty() || characterLengthAt(unit, 0) != unit.size()) return 0;
    int flags = 0;
    // Right after an explicit line break, forbidden characters are placed like any other.
    if (!lineJustBroken) {
        if (lineStartForbidden.count(unit)) flags |= kBlockNoLineStart;
        if (lineEndForbidden.count(unit)) flags |= kBlockNoLineEnd;
    }
    // A unit that is both an opener and the awaited closer counts as an opener.
    if (indentPairs.count(unit))
        flags |= kBlockIndentOpener;
    else if (!closerStack.empty() && closerStack.back() == unit)
        flags |= kBlockIndentCloser;
    return flags;
}

std::unique_ptr<COneLine> CTextLayer::createLine() {
    return std::make_unique<COneLine>();
}

std::unique_ptr<COneChar> CTextLayer::createChar(int code, bool ruby) {
    return std::make_unique<COneChar>(*this, code, ruby);
}

std::unique_ptr<COneBlock> CTextLayer::createBlock(const std::string& unit, const std::string& ruby) {
    const CProperty& p = property;
    auto block = std::make_unique<COneBlock>();
    block->alpha = p.entirealpha;
    block->xscale = p.entirexscale;
    block->yscale = p.entireyscale;
    block->rotate = p.entirerotate;
    block->flags = blockFlags(unit);

    // One row of characters in face at size; false when no font of the chain has the face.
    const auto makeRow = [&](const std::string& text, const std::string& face, uint32_t size, uint32_t shadow,
                             uint32_t outline, bool isRuby, std::vector<std::unique_ptr<COneChar>>& row) {
        // A zero size, empty text or missing renderer leaves the row empty.
        if (size == 0 || text.empty() || !fontRenderer) return;
        const bool bold = (p.style & CProperty::kStyleBold) != 0;
        const bool italic = (p.style & CProperty::kStyleItalic) != 0;
        const int wanted =
            (bold ? CFontRenderer::kStyleBold : 0) | (italic ? CFontRenderer::kStyleItalic : 0);
        const int current =
            fontRenderer->getStyle() & (CFontRenderer::kStyleBold | CFontRenderer::kStyleItalic);
        // The font is switched only when face, size or bold and italic differ, so runs of one
        // style do not reload it.
        const bool same = fontRenderer->getCurrentFont() && fontRenderer->getFaceName() == face &&
                          uint32_t(fontRenderer->getSize()) == size && current == wanted;
        // setFont returns true on failure, and the row then stays empty.
        if (!same &&
            fontRenderer->setFont(face, int(std::min<uint32_t>(size, uint32_t(kMaxFontSize))), bold, italic))
            return;
        fontRenderer->setUnderline((p.style & CProperty::kStyleUnderline) != 0);
        fontRenderer->setStrikeout((p.style & CProperty::kStyleStrikeout) != 0);
        fontRenderer->setShadow(shadow);
        fontRenderer->setOutline(outline);
        for (size_t pos = 0; pos < text.size();) {
            const size_t length = characterLengthAt(text, pos);
            const std::string character = text.substr(pos, length); // NUL-terminated for toCharCode
            // Each created character takes the next order number and advances charCount, so ruby
            // characters use up orders too.
            row.push_back(createChar(fontRenderer->toCharCode(character.c_str()), isRuby));
            pos += length;
        }
    };
    makeRow(unit, p.face, p.size, p.shadow, p.outline, false, block->chars);
    makeRow(ruby, p.rubyface, p.rubysize, p.rubyshadow, p.rubyoutline, true, block->rubyChars);

    float baseWidth = 0.0f, rubyWidth = 0.0f;
    for (const auto& c : block->chars) baseWidth += c->advance;
    for (const auto& c : block->rubyChars) rubyWidth += c->advance;
    // One trailing kerning is not counted when the rows are compared.
    const float b = block->chars.empty() ? baseWidth : baseWidth - p.kerning;
    const float r = block->rubyChars.empty() ? rubyWidth : rubyWidth - p.rubykerning;
    const auto sideBySide = [](std::vector<std::unique_ptr<COneChar>>& row) {
        float x = 0.0f;
        for (auto& c : row) {
            c->x = x;
            x += c->advance;
        }
    };
    const auto spread = [](std::vector<std::unique_ptr<COneChar>>& row, float gap) {
        float x = gap;
        for (auto& c : row) {
            c->x = x;
            x += c->advance + gap;
        }
    };
    // The narrower row is spread with equal gaps at both ends and between. A 24-px base under ruby
    // of two 10-px characters gives gaps of 4 / 3: the ruby sits at 1.33 and 12.67.
    if (r > b) {
        block->width = rubyWidth;
        sideBySide(block->rubyChars);
        spread(block->chars, (r - b) / float(block->chars.size() + 1));
    } else if (b > r) {
        block->width = baseWidth;
        sideBySide(block->chars);
        spread(block->rubyChars, (b - r) / float(block->rubyChars.size() + 1));
    } else {
        block->width = baseWidth;
        sideBySide(block->chars);
        sideBySide(block->rubyChars);
    }
    block->height = blockHeight();
    // Base characters sit below the ruby row, and ruby characters sit below the top spacing.
    for (auto& c : block->chars) c->y = baseRowOffset();
    for (auto& c : block->rubyChars) c->y = p.spacetop;
    return block;
}

// An empty block with only a width: it indents a line without holding characters or flags.
std::unique_ptr<COneBlock> CTextLayer::makeSpacer(float width) {
    auto spacer = createBlock("", "");
    spacer->width = width;
    return spacer;
}

void CTextLayer::startNewLine(bool continued) {
    ++currentLine;
    lines.push_back(createLine());
    lines.back()->continued = continued;
}

bool CTextLayer::addBlock(std::unique_ptr<COneBlock> block) {
    const float areaWidth = property.width;
    COneLine* line = lines[size_t(currentLine)].get();
    layoutFinished = false;

    // A block wider than the area on a line of its own would only break onto more empty lines (for ever
    // where lines have no height): it stays where it is.
    if (line->width + block->width > areaWidth && !line->blocks.empty()) {
        // A character that may not start a line may hang past the edge, but not while it is being
        // pulled down and not once the line is already over the edge.
        if ((block->flags & kBlockNoLineStart) && property.hung && !pullingDown && line->width <= areaWidth) {
            line->addBlock(std::move(block)); // hangs past the edge
            return false;
        }
        // A character that may not end a line goes to the next line with what follows it.
        std::vector<std::unique_ptr<COneBlock>> carried;
        // At least one block stays, so carrying cannot empty the line it leaves.
        while (line->blocks.size() >= 2 && (line->blocks.back()->flags & kBlockNoLineEnd))
            carried.insert(carried.begin(), line->removeLastBlock());
        line->layout(property, blockHeight());
        currentLineTop += line->height;
        startNewLine(true);
        // The continued line starts at the innermost indent only if the block still fits after it;
        // otherwise that indent is dropped along with its expected closer.
        if (!indentStack.empty()) {
            if (areaWidth >= indentStack.back() + block->width) {
                lines.back()->addBlock(makeSpacer(indentStack.back()));
            } else {
                indentStack.pop_back();
                closerStack.pop_back();
            }
        }
        // Carried blocks and the new one go through addBlock again, so they can break or hit the
        // bottom once more.
        for (auto& moved : carried) addBlock(std::move(moved));
        return addBlock(std::move(block));
    }

    // Returns true (full) when the block would pass the area's bottom; the block is dropped.
    if (currentLineTop + block->height > property.height) return true;

    const bool onlySpacer =
        line->blocks.empty() ||
        (line->blocks.size() == 1 && line->blocks[0]->chars.empty() && line->blocks[0]->rubyChars.empty());
    if (currentLine != 0 && (block->flags & kBlockNoLineStart) && onlySpacer &&
        lines[size_t(currentLine) - 1]->blocks.size() >= 2) {
        // Pull-down: the last block of the previous line comes down with the character.
        pullingDown = true;
        COneLine* previous = lines[size_t(currentLine) - 1].get();
        addBlock(previous->removeLastBlock());
        previous->layout(property, blockHeight());
        return addBlock(std::move(block));
    }
    pullingDown = false;
    line->addBlock(std::move(block));
    return false;
}

int CTextLayer::addText(const std::string& unit, const std::string& ruby) {
    // A unit starting with a newline breaks the line and makes no block.
    if (!unit.empty() && unit[0] == '\n') {
        newLine(false);
        return int(charCount);
    }
    // createBlock advances charCount for every character it makes, so a refused block must give
    // its orders back.
    const unsigned countBefore = charCount;
    auto block = createBlock(unit, ruby);
    lineJustBroken = false;
    // A block taller than the whole text area is reported full like any other: the print tags decide,
    // by the overflow setting, whether that turns the page or drops the rest.
    if (block->width > property.width) {
        charCount = countBefore;
        return kPrintTooWide;
    }
    const int flags = block->flags;
    if (addBlock(std::move(block))) {
        charCount = countBefore;
        return kPrintFull;
    }
    // An opener starts an indent when none is open or nesting is allowed, and, with a range, only
    // if the characters so far are at most the range. With range 3, an opener as the third
    // character still opens.
    if (flags & kBlockIndentOpener) {
        bool opens = closerStack.empty() || indentNest;
        if (opens && indentRange != 0) {
            int counted = lines[size_t(currentLine)]->charCount;
            // With a logical range, characters on the lines this one continues are counted as
            // well.
            if (indentLogicalRange)
                for (int i = currentLine; i > 0 && lines[size_t(i)]->continued; --i)
                    counted += lines[size_t(i) - 1]->charCount;
            opens = indentRange >= counted;
        }
        if (opens) {
            // The indent is the line width just after the opener, so wrapped lines start under the
            // text that follows it.
            indentStack.push_back(lines.back()->width);
            closerStack.push_back(indentPairs[unit]);
        }
    } else if ((flags & kBlockIndentCloser) && !closerStack.empty()) {
        closerStack.pop_back();
        indentStack.pop_back();
    }
    return int(charCount);
}

// Returns charCount, or a negative result with *rest set to the byte offset of the unit that did
// not fit, so the caller can print the rest later.
int CTextLayer::print(const std::string& text, size_t* rest) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos + characterLengthAt(text, pos);
        const std::string first = text.substr(pos, end - pos);
        // Runs join character by character; the unit limit cuts only between characters.
        const auto extend = [&](auto joins) {
            while (end < text.size()) {
                const size_t length = characterLengthAt(text, end);
                if (end + length - pos > kMaxUnitBytes || !joins(end, length)) break;
                end += length;
            }
        };
        // With word parts set, a unit that starts with a word part takes all the word parts after
        // it, and ASCII letters are no longer joined.
        if (!wordParts.empty()) {
            if (wordParts.count(first))
                extend(
                    [&](size_t at, size_t length) { return wordParts.count(text.substr(at, length)) != 0; });
        } else if (first.size() == 1 && isAsciiLetter((unsigned char)first[0])) {
            extend([&](size_t at, size_t length) {
                return length == 1 && isAsciiLetter((unsigned char)text[at]);
            });
        }
        const int result = addText(text.substr(pos, end - pos), "");
        if (result < 0) {
            if (rest) *rest = pos;
            return result;
        }
        pos = end;
    }
    return int(charCount);
}

void CTextLayer::newLine(bool omitBlankLine) {
    COneLine* line = lines[size_t(currentLine)].get();
    const bool blank = line->blocks.empty() || (line->blocks.size() == 1 && line->blocks[0]->chars.empty() &&
                                                line->blocks[0]->rubyChars.empty());
    // A requested break on a line that is still blank only marks it as not continued, so no empty
    // line is added.
    if (omitBlankLine && blank) {
        line->continued = false;
        return;
    }
    layoutFinished = false;
    lineJustBroken = true;
    line->layout(property, blockHeight());
    currentLineTop += line->height;
    startNewLine(false);
    // The new line starts at the innermost open indent.
    if (!indentStack.empty()) lines.back()->addBlock(makeSpacer(indentStack.back()));
}

// A negative n closes all open indents, a positive n closes that many, and 0 closes none.
void CTextLayer::unindent(int n) {
    while (!indentStack.empty() && n != 0) {
        indentStack.pop_back();
        closerStack.pop_back();
        if (n > 0) --n;
    }
}

CTextLayer::TOpenIndents CTextLayer::getOpenIndents() const {
    TOpenIndents indents;
    // Pairs closer and x by depth; the two stacks are always pushed and popped together.
    for (size_t i = 0; i < indentStack.size() && i < closerStack.size(); ++i)
        indents.push_back(SOpenIndent{closerStack[i], indentStack[i]});
    return indents;
}

void CTextLayer::setOpenIndents(const TOpenIndents& indents) {
    closerStack.clear();
    indentStack.clear();
    for (const SOpenIndent& indent : indents) {
        closerStack.push_back(indent.closer);
        indentStack.push_back(indent.x);
    }
    COneLine& line = *lines[size_t(currentLine)];
    // A line that already holds characters keeps its current start; the new indents apply from the
    // next line.
    for (const auto& block : line.blocks)
        if (!block->chars.empty() || !block->rubyChars.empty()) return;
    // Only spacers so far: the line starts where the innermost indent now says.
    while (!line.blocks.empty()) line.removeLastBlock();
    if (!indentStack.empty()) line.addBlock(makeSpacer(indentStack.back()));
    layoutFinished = false;
    addDirtyFlags(kDirtyContent);
}

void CTextLayer::attachGlyphLayer(std::shared_ptr<IDisplayObject> glyph, float glyphWidth) {
    // A glyph taken away leaves nothing dirty behind to say that the frame changed.
    addDirtyFlags(kDirtyContent);
    // Any earlier attachment is dropped, so at most one block carries the glyph.
    for (auto& line : lines)
        for (auto& block : line->blocks) block->attachLayer(nullptr, false);
    if (!glyph) return;
    // On an empty line an empty block is made to carry the glyph, and it is dropped when the area
    // is full.
    if (lines[size_t(currentLine)]->blocks.empty()) {
        if (addBlock(createBlock("", ""))) return; // the text area is full
        lines[size_t(currentLine)]->blocks.back()->attachLayer(std::move(glyph), false);
        return;
    }
    COneLine& line = *lines[size_t(currentLine)];
    const float areaWidth = property.width;
    // With hanging, the glyph may pass the edge as long as the line does not already; otherwise it
    // must fit after the text, or it goes below the first block.
    const bool fits = property.hung ? areaWidth >= line.width : areaWidth >= glyphWidth + line.width;
    if (fits)
        line.blocks.back()->attachLayer(std::move(glyph), false);
    else
        line.blocks.front()->attachLayer(std::move(glyph), true);
}

void CTextLayer::setTweenRegistry(std::weak_ptr<CTweenRegistry> registry) {
    tweenRegistry = std::move(registry);
}

void CTextLayer::endTweens(TTweenIds& ids) {
    // Taken first: finishing a tween must not meet a set that is being walked.
    const TTweenIds ended = std::move(ids);
    ids.clear();
    if (const std::shared_ptr<CTweenRegistry> registry = tweenRegistry.lock())
        for (const int32_t id : ended) registry->endTween(id, true);
}

bool CTextLayer::anyTweenRunning(const TTweenIds& ids) const {
    const std::shared_ptr<CTweenRegistry> registry = tweenRegistry.lock();
    // With no registry left, no tween can be running, so show and clear count as done.
    if (!registry) return false;
    for (const int32_t id : ids)
        if (registry->findTween(id)) return true;
    return false;
}

void CTextLayer::stopTweens() {
    endTweens(showTweenIds);
}

void CTextLayer::resetTweens() {
    stopTweens();
    layoutFinished = false;
}

bool CTextLayer::isShowDone() const {
    return !anyTweenRunning(showTweenIds);
}

bool CTextLayer::isClearDone() const {
    return !anyTweenRunning(clearTweenIds);
}

void CTextLayer::collectTweenOrder(unsigned from, TOrderSequence& base, TRubyOrderSequence& ruby,
                                   TOrderSequence& blocks) {
    base.clear();
    ruby.clear();
    blocks.clear();
    int n = 0, m = 0;
    for (const auto& line : lines) {
        for (const auto& block : line->blocks) {
            if (block->getFirstOrder() >= from) {
                const int start = n;
                for (size_t i = 0; i < block->chars.size(); ++i) base.push_back(n++);
                const size_t rubyCount = block->rubyChars.size();
                const float step = rubyCount ? float(block->chars.size()) / float(rubyCount) : 0.0f;
                for (size_t k = 0; k < rubyCount; ++k) ruby.push_back(float(start) + float(k) * step);
            }
            // blocks gets an entry for every block, its value being the count of base characters
            // in all blocks before it.
            blocks.push_back(m);
            m += int(block->chars.size());
        }
    }
}

void CTextLayer::startTweenList(const TTweenList& list, unsigned from, TTweenIds& ids) {
    const std::shared_ptr<CTweenRegistry> registry = tweenRegistry.lock();
    if (!registry || list.empty()) return;
    TOrderSequence base, blocks;
    TRubyOrderSequence ruby;
    collectTweenOrder(from, base, ruby, blocks);
    // One shuffled order for the whole list, so that its random records move together.
    TOrderSequence shuffledBase = base, shuffledBlocks = blocks;
    TRubyOrderSequence shuffledRuby = ruby;
    std::shuffle(shuffledBase.begin(), shuffledBase.end(), tweenRandom);
    std::shuffle(shuffledRuby.begin(), shuffledRuby.end(), tweenRandom);
    std::shuffle(shuffledBlocks.begin(), shuffledBlocks.end(), tweenRandom);
    for (const CTweenInfo& info : list) {
        // Each record gets its own copy of the order, because the blocks consume their places from
        // the front.
        TOrderSequence order =
            info.randomdelay ? (info.entire ? shuffledBlocks : shuffledBase) : (info.entire ? blocks : base);
        TRubyOrderSequence rubyOrder = info.randomdelay ? shuffledRuby : ruby;
        for (auto& line : lines) line->startTweens(*registry, from, info, order, rubyOrder, ids);
    }
}

void CTextLayer::playTweens(const TTweenList& list, bool onlyNew) {
    finishLayout();
    // Unless only new characters are wanted, every character is tweened again. Afterwards
    // shownCount marks the characters already shown.
    if (!onlyNew) shownCount = 0;
    startTweenList(list, shownCount, showTweenIds);
    shownCount = charCount;
}

void CTextLayer::clearWithTweens(const TTweenList& list) {
    // A layer with no characters on its first line has nothing to clear.
    if (charCount == 0 && currentLine == 0) return;
    stopTweens();
    endTweens(clearTweenIds);
    clearingLines.clear();
    // Without records or a registry, the old lines are simply dropped.
    if (!list.empty() && tweenRegistry.lock()) {
        finishLayout();
        startTweenList(list, 0, clearTweenIds);
        // Moving the vector of unique_ptr keeps each line, block and character at its address, so
        // the tweens just started still write to live objects.
        clearingLines = std::move(lines);
    }
    lines.clear();
    layoutFinished = false;
    charCount = shownCount = 0;
    currentLine = 0;
    currentLineTop = 0.0f;
    lines.push_back(createLine());
    // The new page starts at the innermost open indent, which a clear does not close.
    if (!indentStack.empty()) lines.back()->addBlock(makeSpacer(indentStack.back()));
}

void CTextLayer::finishLayout() {
    if (layoutFinished) return;
    CProperty& p = property;
    COneLine& current = *lines[size_t(currentLine)];
    // Earlier lines were laid out when they broke; only the current line may still be open.
    if (!current.blocks.empty()) current.layout(p, blockHeight());
    float top = p.top, widest = 0.0f, total = 0.0f;
    for (auto& line : lines) {
        line->setLeft(p.left);
        line->setTop(top);
        top += line->height;
        widest = std::max(widest, line->width);
        total += line->height;
    }
    // The common anchor follows the alignment: with width 400 and a widest line of 200, right
    // alignment puts it at x = 300.
    if (p.anchorcenter) {
        p.entireanchorx = p.align == CProperty::kAlignLeft    ? widest * 0.5f
                          : p.align == CProperty::kAlignRight ? p.width - widest * 0.5f
                                                              : p.width * 0.5f;
        p.entireanchory = total * 0.5f;
    }
    for (auto& line : lines) line->applyEntireAnchor(p);
    layoutFinished = true;
}

void CTextLayer::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    finishLayout();
    for (auto& line : clearingLines) line->update(matrix, passAlpha);
    for (auto& line : lines) line->update(matrix, passAlpha);
}

void CTextLayer::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    finishLayout();
    // Lines being cleared are drawn first, under the new text.
    for (auto& line : clearingLines) line->draw(matrix, passAlpha);
    for (auto& line : lines) line->draw(matrix, passAlpha);
}

bool CTextLayer::collectPartFlags(uint32_t& flags, bool firstOnly) {
    for (auto& line : clearingLines)
        if (addPartFlags(*line, flags, firstOnly)) return true;
    for (auto& line : lines)
        if (addPartFlags(*line, flags, firstOnly)) return true;
    return false;
}

uint32_t CTextLayer::partsMsUntilNextFrame() {
    uint32_t due = kNoFrameDue;
    for (auto* list : {&clearingLines, &lines})
        for (auto& line : *list) due = std::min(due, line->getMsUntilNextFrame());
    return due;
}

void CTextLayer::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    finishLayout();
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    // Bounds and outlines cover the live lines only, not lines still being cleared.
    for (auto& line : lines) line->extendBounds(rect, m, false);
}

void CTextLayer::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    finishLayout();
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    for (auto& line : lines) line->appendOutline(list, m, false);
}

void CTextLayer::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    for (auto& line : clearingLines) line->clearDrawnFlags();
    for (auto& line : lines) line->clearDrawnFlags();
}

// ---- Lines

COneLine::~COneLine() = default;

std::unique_ptr<COneLine> COneLine::cloneLine() const {
    auto copy = std::make_unique<COneLine>();
    copy->copyFrom(*this);
    copy->width = width;
    copy->height = height;
    copy->charCount = charCount;
    copy->continued = continued;
    for (const auto& block : blocks) copy->blocks.push_back(block->cloneBlock());
    return copy;
}

std::shared_ptr<IDisplayObject> COneLine::clone(bool copyState) {
    if (!copyState) return std::make_shared<COneLine>();
    return std::shared_ptr<IDisplayObject>(cloneLine().release());
}

void COneLine::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    for (auto& block : blocks) block->update(matrix, passAlpha);
}

void COneLine::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    for (auto& block : blocks) block->draw(matrix, passAlpha);
}

bool COneLine::collectPartFlags(uint32_t& flags, bool firstOnly) {
    for (auto& block : blocks)
        if (addPartFlags(*block, flags, firstOnly)) return true;
    return false;
}

uint32_t COneLine::partsMsUntilNextFrame() {
    uint32_t due = kNoFrameDue;
    for (auto& block : blocks) due = std::min(due, block->getMsUntilNextFrame());
    return due;
}

void COneLine::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    for (auto& block : blocks) block->extendBounds(rect, m, false);
}

void COneLine::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    for (auto& block : blocks) block->appendOutline(list, m, false);
}

void COneLine::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    for (auto& block : blocks) block->clearDrawnFlags();
}

void COneLine::applyEntireAnchor(const CProperty& p) {
    // Each block's anchor is moved to the layer-wide anchor point, so entire scale and rotation
    // turn all blocks about one point.
    setAnchorX(p.left - left);
    setAnchorY(p.top - top);
    for (auto& block : blocks) {
        block->setAnchorX(p.entireanchorx - block->x);
        block->setAnchorY(p.entireanchory - (top - p.top) - block->y);
        block->applyProperties();
    }
}

void COneLine::startTweens(CTweenRegistry& registry, unsigned from, const CTweenInfo& info,
                           TOrderSequence& order, TRubyOrderSequence& rubyOrder, TTweenIds& ids) {
    for (auto& block : blocks)
        if (block->getFirstOrder() >= from) block->startTweens(registry, info, order, rubyOrder, ids);
}

void COneLine::addBlock(std::unique_ptr<COneBlock> block) {
    width += block->width;
    height = std::max(height, block->height);
    // Only base characters are counted, which is the count the indent range compares against.
    charCount += int(block->chars.size());
    blocks.push_back(std::move(block));
}

std::unique_ptr<COneBlock> COneLine::removeLastBlock() {
    if (blocks.empty()) return nullptr;
    std::unique_ptr<COneBlock> block = std::move(blocks.back());
    blocks.pop_back();
    width -= block->width;
    charCount -= int(block->chars.size());
    // The height is recomputed from the remaining blocks; an emptied line gets 0, and layout then
    // gives it the empty height.
    height = 0.0f;
    for (const auto& other : blocks) height = std::max(height, other->height);
    return block;
}

void COneLine::layout(const CProperty& p, float emptyLineHeight) {
    const auto placeFrom = [this](float x, float gap) {
        for (auto& block : blocks) {
            block->x = x;
            x += block->width + gap;
        }
    };
    switch (p.align) {
    case CProperty::kAlignLeft:
        placeFrom(0.0f, 0.0f);
        break;
    case CProperty::kAlignCenter:
        placeFrom((p.width - width) * 0.5f, 0.0f);
        break;
    case CProperty::kAlignRight:
        placeFrom(p.width - width, 0.0f);
        break;
    case CProperty::kAlignEqualize:
        // Equalize spreads the spare width between blocks: with width 400, a 340-px line and 4
        // blocks, each gap is 20. A single block stays at the left.
        placeFrom(0.0f, blocks.size() < 2 ? 0.0f : (p.width - width) / float(blocks.size() - 1));
        break;
    default:
        break;
    }
    // A line without blocks still takes the height of one block.
    if (height == 0.0f) height = emptyLineHeight;
    // Blocks are aligned to the line's bottom.
    for (auto& block : blocks) block->y = height - block->height;
    if (p.vertical) setRotate(90.0f);
}

// ---- Blocks

COneBlock::~COneBlock() = default;

std::unique_ptr<COneBlock> COneBlock::cloneBlock() const {
    auto copy = std::make_unique<COneBlock>();
    copy->copyFrom(*this);
    copy->width = width;
    copy->height = height;
    copy->x = x;
    copy->y = y;
    copy->flags = flags;
    for (const auto& c : chars) copy->chars.push_back(c->cloneChar());
    for (const auto& c : rubyChars) copy->rubyChars.push_back(c->cloneChar());
    copy->alpha = alpha;
    copy->xscale = xscale;
    copy->yscale = yscale;
    copy->rotate = rotate;
    // The attached layer is cloned too, so the copy does not share it.
    if (attachedLayer) copy->attachedLayer = attachedLayer->clone(true);
    return copy;
}

std::shared_ptr<IDisplayObject> COneBlock::clone(bool copyState) {
    if (!copyState) return std::make_shared<COneBlock>();
    return std::shared_ptr<IDisplayObject>(cloneBlock().release());
}

void COneBlock::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    // Each callback returns false so that the walk goes on through every part.
    forEachPart([&](IDisplayObject& part) {
        part.update(matrix, passAlpha);
        return false;
    });
}

void COneBlock::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    forEachPart([&](IDisplayObject& part) {
        part.draw(matrix, passAlpha);
        return false;
    });
}

bool COneBlock::collectPartFlags(uint32_t& flags, bool firstOnly) {
    return forEachPart([&](IDisplayObject& part) { return addPartFlags(part, flags, firstOnly); });
}

uint32_t COneBlock::partsMsUntilNextFrame() {
    uint32_t due = kNoFrameDue;
    forEachPart([&](IDisplayObject& part) {
        due = std::min(due, part.getMsUntilNextFrame());
        return false;
    });
    return due;
}

void COneBlock::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    CDisplayObject::extendBounds(rect, matrix, matrixIsFinal);
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    forEachPart([&](IDisplayObject& part) {
        part.extendBounds(rect, m, false);
        return false;
    });
}

void COneBlock::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    CDisplayObject::appendOutline(list, matrix, matrixIsFinal);
    const CMatrix2D m = boundsMatrix(matrix, matrixIsFinal);
    forEachPart([&](IDisplayObject& part) {
        part.appendOutline(list, m, false);
        return false;
    });
}

void COneBlock::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    forEachPart([](IDisplayObject& part) {
        part.clearDrawnFlags();
        return false;
    });
}

void COneBlock::applyProperties() {
    setLeft(x);
    setTop(y);
    setAlpha(alpha);
    setXScale(xscale);
    setYScale(yscale);
    setRotate(rotate);
    for (auto& c : chars) c->applyProperties();
    for (auto& c : rubyChars) c->applyProperties();
}

void COneBlock::startTweens(CTweenRegistry& registry, const CTweenInfo& info, TOrderSequence& order,
                            TRubyOrderSequence& rubyOrder, TTweenIds& ids) {
    // An entire record moves the block as a whole, with the block's place as its delay.
    if (info.entire) {
        startTween(registry, *this, info, int64_t(info.delay) * takeFront(order), ids);
        return;
    }
    // A character without a glyph (a space) keeps its place in the order, so the next one is not early.
    for (auto& c : chars) {
        const int place = takeFront(order);
        if (c->glyphLayer) startTween(registry, *c, info, int64_t(info.delay) * place, ids);
    }
    for (auto& c : rubyChars) {
        const float place = takeFront(rubyOrder);
        // Ruby places are fractional: with a delay of 50 ms, place 4.67 starts after 233 ms.
        if (c->glyphLayer) startTween(registry, *c, info, int64_t(float(info.delay) * place), ids);
    }
}

void COneBlock::attachLayer(std::shared_ptr<IDisplayObject> layer, bool below) {
    attachedLayer = std::move(layer);
    if (!attachedLayer) return;
    // Below puts the layer under the block at its left edge; otherwise it sits to the right of the
    // block at its top.
    attachedLayer->setLeft(below ? 0.0f : width);
    attachedLayer->setTop(below ? height : 0.0f);
}

unsigned COneBlock::getFirstOrder() const {
    // A block without base characters reports 0, so it is tweened only when tweening starts from
    // order 0.
    return chars.empty() ? 0 : chars.front()->order;
}

unsigned COneBlock::getLastOrder() const {
    if (chars.empty()) return 0;
    // Ruby characters are created after the base ones, so the last ruby character holds the
    // block's highest order.
    return rubyChars.empty() ? chars.back()->order : rubyChars.back()->order;
}

// ---- Characters

COneChar::COneChar(CTextLayer& layer, int code, bool ruby) {
    const CProperty& p = layer.property;
    // The character takes the layer's running count as its order, which tween delays and
    // playTweens' onlyNew use.
    order = layer.charCount;
    alpha = p.alpha;
    xscale = p.xscale;
    yscale = p.yscale;
    rotate = p.rotate;
    const CFontRenderer::CCharSurface glyph =
        layer.fontRenderer->getCharSurface(code, p.color, p.shadowcolor, p.outlinecolor);
    if (glyph.surface && layer.renderer) {
        glyphLayer = layer.renderer->createLayer();
        if (glyphLayer) {
            glyphLayer->setSurface(glyph.surface);
            glyphLayer->setLeft(glyph.xOffset);
            glyphLayer->setTop(glyph.yOffset);
            glyphLayer->setClip(glyph.rect);
            // The character scales and turns about the middle of its glyph.
            setAnchorX(glyphLayer->getWidth() * 0.5f);
            setAnchorY(glyphLayer->getHeight() * 0.5f);
            glyphLayer->setLayerMode(p.layermode);
        }
    }
    // A glyph with no advance keeps the default advance, without kerning.
    if (glyph.advance > 0.0f) advance = glyph.advance + (ruby ? p.rubykerning : p.kerning);
    ++layer.charCount;
}

void COneChar::copyCharState(COneChar& copy) const {
    copy.copyFrom(*this);
    copy.order = order;
    copy.x = x;
    copy.y = y;
    copy.advance = advance;
    copy.alpha = alpha;
    copy.xscale = xscale;
    copy.yscale = yscale;
    copy.rotate = rotate;
}

std::unique_ptr<COneChar> COneChar::cloneChar() const {
    std::unique_ptr<COneChar> copy(new COneChar());
    copyCharState(*copy);
    // A clone that is not an ILayer leaves the copy without a glyph layer.
    if (glyphLayer) copy->glyphLayer = std::dynamic_pointer_cast<ILayer>(glyphLayer->clone(true));
    return copy;
}

std::shared_ptr<IDisplayObject> COneChar::clone(bool copyState) {
    if (!copyState) return std::shared_ptr<IDisplayObject>(new COneChar());
    return std::shared_ptr<IDisplayObject>(cloneChar().release());
}

void COneChar::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    if (glyphLayer) glyphLayer->update(matrix, passAlpha);
}

void COneChar::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    if (glyphLayer) glyphLayer->draw(matrix, passAlpha);
}

bool COneChar::collectPartFlags(uint32_t& flags, bool firstOnly) {
    return glyphLayer && addPartFlags(*glyphLayer, flags, firstOnly);
}

void COneChar::extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) {
    if (glyphLayer) glyphLayer->extendBounds(rect, boundsMatrix(matrix, matrixIsFinal), false);
}

void COneChar::appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) {
    if (glyphLayer) glyphLayer->appendOutline(list, boundsMatrix(matrix, matrixIsFinal), false);
}

void COneChar::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    if (glyphLayer) glyphLayer->clearDrawnFlags();
}

void COneChar::applyProperties() {
    setLeft(x);
    setTop(y);
    setAlpha(alpha);
    setXScale(xscale);
    setYScale(yscale);
    setRotate(rotate);
}

} // namespace tolvane
