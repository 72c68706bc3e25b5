// CTextLayer: a message layer's text as a small display tree: lines of blocks (a word, a character, a ruby
// group or an indent spacer), each block holding its base and ruby characters, each character one glyph
// layer on an atlas page. It cuts printed text into units, breaks lines with the forbidden-character rules,
// hanging and pull-down, keeps indents, and places the lines when the layout is finished.
#pragma once

#include "display/layer.h"
#include "text/font.h"
#include "text/text_property.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

class CFontRenderer;
class CTweenRegistry;
class IGraphicsRenderer;

class CTextLayer : public CLayer {
public:
    using CProperty = CTextProperty;

    // One text tween: a property of every character (or of every whole block) eased from or to an offset of
    // its resting value, each later in the order starting a delay step later.
    struct CTweenInfo {
        int param = 0;       // kTweenLeft ... kTweenRotate
        bool entire = false; // whole blocks instead of characters
        int ease = 0;        // easing number
        float diff = 0.0f;   // offset from the resting value: pixels, alpha 0..1, scale factor or degrees
        int time = 0;        // ms
        int delay = 0;       // ms per place in the order
        bool randomdelay = false;
        int yoyo = 0;
        bool direction = false; // false: in (from rest + diff to rest); true: out (from rest to rest + diff)
    };
    enum : int { kTweenLeft, kTweenTop, kTweenAlpha, kTweenXScale, kTweenYScale, kTweenRotate };
    using TTweenList = std::vector<CTweenInfo>;
    using TTweenIds = std::unordered_set<int32_t>;
    // Places in the order: whole places of base characters or blocks, and fractional ones of ruby characters
    // standing between the base characters under them.
    using TOrderSequence = std::deque<int>;
    using TRubyOrderSequence = std::deque<float>;

    class COneLine : public CDisplayObject {
    public:
        class COneBlock : public CDisplayObject {
        public:
            class COneChar : public CDisplayObject {
            public:
                // The character's glyph from the font renderer's current face and style, numbered by the
                // layer.
                COneChar(CTextLayer& layer, int code, bool ruby);
                virtual std::unique_ptr<COneChar> cloneChar() const;
                std::shared_ptr<IDisplayObject> clone(bool copyState) override;
                void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
                void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
                float getWidth() override { return advance; }
                void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
                void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
                void clearDrawnFlags() override;

                virtual void applyProperties();

                unsigned order = 0;
                float x = 0.0f;
                float y = 0.0f;
                std::shared_ptr<ILayer> glyphLayer; // empty for a character without pixels, such as a space
                float advance = 0.0f;
                float alpha = 1.0f;
                float xscale = 1.0f;
                float yscale = 1.0f;
                float rotate = 0.0f;

            protected:
                bool collectPartFlags(uint32_t& flags, bool firstOnly) override;
                COneChar() = default; // for clones
                // Copies what every clone keeps of a character (display state, place, advance and the
                // tweened values) into copy; the glyph layer is each kind's own business.
                void copyCharState(COneChar& copy) const;
            };
            COneBlock() = default;
            ~COneBlock() override;

            std::unique_ptr<COneBlock> cloneBlock() const;
            std::shared_ptr<IDisplayObject> clone(bool copyState) override;
            void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
            void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
            float getWidth() override { return width; }
            float getHeight() override { return height; }
            void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
            void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
            void clearDrawnFlags() override;

            virtual void applyProperties();
            // Starts info's tweens on the block (entire) or on each of its characters with a glyph; every
            // character (or the block) consumes one place from the front of its sequence.
            virtual void startTweens(CTweenRegistry& registry, const CTweenInfo& info, TOrderSequence& order,
                                     TRubyOrderSequence& rubyOrder, TTweenIds& ids);
            // Beside: left at the block's width, top 0; below: left 0, top at its height.
            virtual void attachLayer(std::shared_ptr<IDisplayObject> layer, bool below);
            virtual unsigned getFirstOrder() const;
            virtual unsigned getLastOrder() const;
            // Calls visit on every part drawn through the block, in drawing order (the ruby characters, the
            // base characters, the attached layer), until one call answers true; whether one did. Every walk
            // over the block goes through here, so that none can leave a part out.
            template <typename F> bool forEachPart(F&& visit) {
                for (auto& c : rubyChars)
                    if (visit(static_cast<IDisplayObject&>(*c))) return true;
                for (auto& c : chars)
                    if (visit(static_cast<IDisplayObject&>(*c))) return true;
                return attachedLayer && visit(*attachedLayer);
            }

            float width = 0.0f;
            float height = 0.0f;
            float x = 0.0f;
            float y = 0.0f;
            int flags = 0;
            std::vector<std::unique_ptr<COneChar>> chars;
            std::vector<std::unique_ptr<COneChar>> rubyChars;
            float alpha = 1.0f;
            float xscale = 1.0f;
            float yscale = 1.0f;
            float rotate = 0.0f;
            std::shared_ptr<IDisplayObject> attachedLayer;

        protected:
            // The attached click-wait glyph may animate; it is drawn only through this block.
            bool collectPartFlags(uint32_t& flags, bool firstOnly) override;
            uint32_t partsMsUntilNextFrame() override;
        };
        ~COneLine() override;

        std::unique_ptr<COneLine> cloneLine() const;
        std::shared_ptr<IDisplayObject> clone(bool copyState) override;
        void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
        void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
        void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
        void clearDrawnFlags() override;

        // Makes the text origin the line's anchor and every block's pivot the whole-text pivot.
        virtual void applyEntireAnchor(const CProperty& property);
        // The block startTweens of every block whose first order is at least from.
        virtual void startTweens(CTweenRegistry& registry, unsigned from, const CTweenInfo& info,
                                 TOrderSequence& order, TRubyOrderSequence& rubyOrder, TTweenIds& ids);
        virtual void addBlock(std::unique_ptr<COneBlock> block);
        virtual std::unique_ptr<COneBlock> removeLastBlock();
        // Places the blocks by the alignment, bottom-aligns them and turns the line for vertical text.
        virtual void layout(const CProperty& property, float emptyLineHeight);

        float width = 0.0f;
        float height = 0.0f;
        int charCount = 0;
        bool continued = false;
        std::vector<std::unique_ptr<COneBlock>> blocks;

    protected:
        bool collectPartFlags(uint32_t& flags, bool firstOnly) override;
        uint32_t partsMsUntilNextFrame() override;
    };

    using TStringSet = std::unordered_set<std::string>;
    using TIndentPairs = std::unordered_map<std::string, std::string>;

    // Block flags.
    enum : int {
        kBlockNoLineStart = 1,
        kBlockNoLineEnd = 2,
        kBlockIndentOpener = 4,
        kBlockIndentCloser = 8,
    };
    // Results of print and addText besides the character count.
    enum : int {
        kPrintTooWide = -1, // the unit can never fit in the text area
        kPrintFull = -2,    // the text area is full; the rest belongs on a new page
    };
    // Longest unit print hands to addText; a longer run continues as the next unit.
    static constexpr size_t kMaxUnitBytes = 1023;

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, std::shared_ptr<IGraphicsRenderer> renderer);
    ~CTextLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;

    virtual float getTextWidth();
    virtual float getTextBottom();
    virtual float getLastLineWidth();
    virtual int getIndentDepth() { return int(indentStack.size()); }
    virtual int getCodeKind() { return codeKind; }
    virtual void setCodeKind(int kind);
    // An empty set installs the default set of the code kind.
    virtual void setProhibit(const TStringSet& lineStart, const TStringSet& lineEnd);
    virtual void resetProhibit() { setProhibit({}, {}); }
    virtual void setIndent(const TIndentPairs& pairs, int range, bool logicalRange, bool nest);
    virtual void setWordParts(const TStringSet& parts) { wordParts = parts; }
    // Adds a made block to the current line with line breaking; true when the text area is full (the block
    // is deleted then).
    virtual bool addBlock(std::unique_ptr<COneLine::COneBlock> block);
    // charCount when every unit was placed, otherwise kPrintTooWide or kPrintFull with *rest (when given)
    // set to the byte offset of the failing unit.
    virtual int print(const std::string& text, size_t* rest);
    virtual int printText(const std::string& text) { return print(text, nullptr); }
    // One unit with its ruby text: charCount, kPrintTooWide or kPrintFull.
    virtual int addText(const std::string& unit, const std::string& ruby);
    virtual void newLine(bool omitBlankLine);
    // A negative n closes every indent.
    virtual void unindent(int n);
    // An indent left open: the closer that ends it and the x its lines start at.
    struct SOpenIndent {
        std::string closer;
        float x = 0.0f;
        bool operator==(const SOpenIndent& other) const { return closer == other.closer && x == other.x; }
    };
    using TOpenIndents = std::vector<SOpenIndent>;
    // The indents open now, innermost last; a page cleared keeps them, so they are what the next page
    // starts in.
    TOpenIndents getOpenIndents() const;
    // Opens indents in place of those open, as if the text before had opened them: a current line that holds
    // no character yet starts at the innermost.
    void setOpenIndents(const TOpenIndents& indents);
    // Attaches the click-wait glyph after the text (beside the last block, or below the line's first when
    // glyphWidth more pixels would not fit); an empty one only detaches it. The object attached may be a
    // holder of the glyph that has no width of its own.
    void attachGlyphLayer(std::shared_ptr<IDisplayObject> glyph, float glyphWidth);
    // The same for a glyph that is its own width.
    void attachGlyphLayer(std::shared_ptr<IDisplayObject> glyph) {
        const float width = glyph ? glyph->getWidth() : 0.0f;
        attachGlyphLayer(std::move(glyph), width);
    }
    // The registry the text tweens run in (held weakly: the stage owns it). Without one no tween is made.
    virtual void setTweenRegistry(std::weak_ptr<CTweenRegistry> registry);
    // Moves the text out of the way, playing tweens on it while it is drawn beneath the next page, and
    // starts afresh with one empty line; open indents stay open.
    virtual void clearWithTweens(const TTweenList& list);
    // The text goes at once.
    virtual void clear() { clearWithTweens({}); }
    // Plays tweens on every character, or on those not yet shown.
    virtual void playTweens(const TTweenList& list, bool onlyNew);
    // Finishes the running show tweens (every character at rest) and forgets them.
    virtual void stopTweens();
    // stopTweens, and the next update places the text again.
    virtual void resetTweens();
    virtual bool isShowDone() const;
    virtual bool isClearDone() const;
    virtual std::unique_ptr<COneLine> createLine();
    virtual std::unique_ptr<COneLine::COneBlock> createBlock(const std::string& unit,
                                                             const std::string& ruby);
    virtual std::unique_ptr<COneLine::COneBlock::COneChar> createChar(int code, bool ruby);
    virtual void finishLayout();
    // The places of the base and ruby characters of the blocks from the first order on, and of every block.
    virtual void collectTweenOrder(unsigned from, TOrderSequence& base, TRubyOrderSequence& ruby,
                                   TOrderSequence& blocks);

    void onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    void extendBounds(TRect<float>& rect, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void appendOutline(TOutlineList& list, const CMatrix2D& matrix, bool matrixIsFinal) override;
    void clearDrawnFlags() override;

    // The byte length of the character at pos under the layer's code kind (never past the end).
    size_t characterLengthAt(const std::string& text, size_t pos) const;
    // Block height H and base-row offset R of the current property.
    float blockHeight() const;
    float baseRowOffset() const;

    CProperty property;
    const std::vector<std::unique_ptr<COneLine>>& getLines() const { return lines; }
    int getCurrentLine() const { return currentLine; }
    float getCurrentLineTop() const { return currentLineTop; }
    unsigned getCharCount() const { return charCount; }
    unsigned getShownCount() const { return shownCount; }
    const std::vector<std::unique_ptr<COneLine>>& getClearingLines() const { return clearingLines; }
    bool isLayoutFinished() const { return layoutFinished; }
    const TStringSet& getLineStartForbidden() const { return lineStartForbidden; }
    const TStringSet& getLineEndForbidden() const { return lineEndForbidden; }

protected:
    // The page being cleared is drawn and animated too: a frame must be redrawn while it moves.
    bool collectPartFlags(uint32_t& flags, bool firstOnly) override;
    uint32_t partsMsUntilNextFrame() override;
    struct SCloneTag {};
    explicit CTextLayer(SCloneTag); // clone's empty layer: no renderers, no line
    void copyTextFrom(const CTextLayer& other);
    // Appends a new continued line, with a spacer when an indent is open and spacer is asked for.
    void startNewLine(bool continued);
    std::unique_ptr<COneLine::COneBlock> makeSpacer(float width);
    int blockFlags(const std::string& unit) const;
    // Runs tweens on the text in lines with every record of the list, into ids.
    void startTweenList(const TTweenList& list, unsigned from, TTweenIds& ids);
    bool anyTweenRunning(const TTweenIds& ids) const;
    void endTweens(TTweenIds& ids);

    std::shared_ptr<CFontRenderer> fontRenderer;
    std::shared_ptr<IGraphicsRenderer> renderer;
    int codeKind;
    TStringSet lineStartForbidden;
    TStringSet lineEndForbidden;
    TIndentPairs indentPairs;
    int indentRange = 0;
    bool indentLogicalRange = false;
    bool indentNest = false;
    TStringSet wordParts;
    bool layoutFinished = false;
    bool lineJustBroken = false;
    bool pullingDown = false;
    std::deque<std::string> closerStack;
    std::deque<float> indentStack;
    int currentLine = 0;
    float currentLineTop = 0.0f;
    unsigned charCount = 0;
    unsigned shownCount = 0;
    std::vector<std::unique_ptr<COneLine>> lines;
    std::vector<std::unique_ptr<COneLine>> clearingLines;
    std::weak_ptr<CTweenRegistry> tweenRegistry;
    TTweenIds showTweenIds;
    TTweenIds clearTweenIds;
    std::mt19937 tweenRandom{std::random_device{}()}; // the random delay order
};

} // namespace tolvane
