#include "graphics/software_renderer.h"

#include "graphics/blend.h"
#include "graphics/blend_lanes.h"
#include "graphics/blit_rect.h"
#include "platform/native_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

// Asks for the cache lines of a span of bytes ahead of their use.
void prefetchBytes(const uint8_t* bytes, size_t count) {
    for (size_t offset = 0; offset < count; offset += 64) __builtin_prefetch(bytes + offset);
}

// A source's row for reading: a plain CSurface keeps its opaque runs.
const uint8_t* sourceRow(ISurface& surface, CSurface* plain, int y) {
    return plain ? plain->readRow(y) : surface.getRow(y);
}

// Whether rows a and b of rows have the same runs.
bool sameRuns(const SOpaqueRows& rows, int a, int b) {
    const uint32_t aStart = rows.rowStarts[size_t(a)], bStart = rows.rowStarts[size_t(b)];
    const uint32_t count = rows.rowStarts[size_t(a) + 1] - aStart;
    if (rows.rowStarts[size_t(b) + 1] - bStart != count) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (rows.runs[aStart + i].begin != rows.runs[bStart + i].begin ||
            rows.runs[aStart + i].end != rows.runs[bStart + i].end)
            return false;
    return true;
}

// A part of a row's work: a blend's pixels blended or copied, or the put-off copy's pixels copied.
struct SRowPiece {
    // Made in place: a braced temporary is stored in halves and read back whole, which stalls the store
    // buffer on every piece of a plan.
    SRowPiece(int pieceBegin, int pieceEnd, bool pieceCopy)
        : begin(pieceBegin), end(pieceEnd), copy(pieceCopy) {}
    int begin, end;
    bool copy;
};

// A set of a row's columns, one bit each, so that planning a blend costs what its width does, however many
// blends lie under it.
class CColumnSet {
public:
    void reset(int width) { words.assign((size_t(width) + 63) / 64, 0); }
    void add(int begin, int end) {
        forWords(begin, end, [this](size_t w, uint64_t bits) { words[w] |= bits; });
    }
    void clear() { std::fill(words.begin(), words.end(), 0); }
    // Adds the runs of rows' row y moved right by shift and cut to [begin, end).
    void addRuns(const SOpaqueRows& rows, int y, int shift, int begin, int end) {
        for (uint32_t i = rows.rowStarts[size_t(y)]; i < rows.rowStarts[size_t(y) + 1]; ++i)
            add(std::max(begin, rows.runs[i].begin + shift), std::min(end, rows.runs[i].end + shift));
    }
    uint64_t word(size_t w) const { return words[w]; }
    void addWord(size_t w, uint64_t bits) { words[w] |= bits; }

    // The bits of word w that stand for columns in [begin, end).
    static uint64_t bitsOf(size_t w, int begin, int end) {
        const int64_t first = int64_t(w) * 64;
        const int64_t low = std::max<int64_t>(begin, first) - first;
        const int64_t high = std::min<int64_t>(end, first + 64) - first;
        if (low >= high) return 0;
        const uint64_t below = high >= 64 ? ~uint64_t(0) : (uint64_t(1) << high) - 1;
        return below & ~((uint64_t(1) << low) - 1);
    }

    // Calls change(w, bits) for each word w holding columns of [begin, end), with the bits that stand for
    // them.
    template <typename TChange> static void forWords(int begin, int end, TChange change) {
        if (begin >= end) return;
        for (size_t w = size_t(begin) / 64; w <= size_t(end - 1) / 64; ++w) change(w, bitsOf(w, begin, end));
    }

private:
    std::vector<uint64_t> words;
};

// The columns of [begin, end) outside hidden, as pieces in column order: copies where copiesOf(w, visible)
// has them, blends elsewhere; a piece that meets the last one of the same kind joins it. copiesOf is asked
// only for words with visible columns.
template <typename TCopies>
void visiblePieces(int begin, int end, const CColumnSet& hidden, TCopies copiesOf,
                   std::vector<SRowPiece>& out) {
    if (begin >= end) return;
    const size_t firstPiece = out.size();
    auto append = [&](int from, int to, bool copy) {
        if (out.size() > firstPiece && out.back().end == from && out.back().copy == copy)
            out.back().end = to;
        else
            out.emplace_back(from, to, copy);
    };
    CColumnSet::forWords(begin, end, [&](size_t w, uint64_t bits) {
        const uint64_t visible = ~hidden.word(w) & bits;
        if (!visible) return;
        const uint64_t copies = copiesOf(w, visible) & visible;
        uint64_t left = visible;
        while (left) {
            const int start = __builtin_ctzll(left);
            const bool copy = (copies >> start) & 1;
            // The run of the same kind from start: the bits of that kind, shifted down, up to the first gap.
            const uint64_t same = (copy ? copies : left & ~copies) >> start;
            const int length = ~same == 0 ? 64 - start : __builtin_ctzll(~same);
            const int from = int(w * 64) + start;
            append(from, from + length, copy);
            left &= length + start >= 64 ? 0 : ~uint64_t(0) << (start + length);
        }
    });
}

uint64_t noCopies(size_t, uint64_t) {
    return 0;
}

// Drawing a row's blends one over the other, without a plan of what each hides, costs less as long as little
// can be hidden: they cover at most one and a half times the row, or each is narrower than this part of it
// (the sprites of a crowded scene), so that what one could hide costs no more than planning would.
constexpr int kNarrowPart = 8;

// Whether row y of rows has a run holding all of [begin, end).
bool coversRow(const SOpaqueRows& rows, int y, int begin, int end) {
    for (uint32_t i = rows.rowStarts[size_t(y)]; i < rows.rowStarts[size_t(y) + 1]; ++i)
        if (rows.runs[i].begin <= begin && rows.runs[i].end >= end) return true;
    return false;
}

// One row of a blend at full opacity over opaque pixels: its opaque runs (row sourceY of runs) copied, the
// rest blended. pixels is the row's first pixel in the blend, that is at column rect.sourceLeft.
void paintOverOpaque(uint8_t* target, const uint8_t* pixels, const SBlitRect& rect, const SOpaqueRows& runs,
                     int sourceY) {
    const int end = rect.sourceLeft + rect.width;
    int at = rect.sourceLeft;
    auto blendTo = [&](int to) {
        if (to > at)
            normalAlphaToOpaqueRow(target + size_t(at - rect.sourceLeft) * 4,
                                   pixels + size_t(at - rect.sourceLeft) * 4, to - at, 255);
    };
    for (uint32_t i = runs.rowStarts[size_t(sourceY)]; i < runs.rowStarts[size_t(sourceY) + 1]; ++i) {
        const int runBegin = std::max(at, runs.runs[i].begin), runEnd = std::min(end, runs.runs[i].end);
        if (runBegin >= runEnd) continue;
        blendTo(runBegin);
        std::memcpy(target + size_t(runBegin - rect.sourceLeft) * 4,
                    pixels + size_t(runBegin - rect.sourceLeft) * 4, size_t(runEnd - runBegin) * 4);
        at = runEnd;
    }
    blendTo(end);
}

} // namespace

bool CSoftwareRenderer::initialize(INativeWindow* newWindow) {
    dropDeferredCopy();
    releasePixels();
    width = height = storageWidth = storageHeight = 0;
    // The new buffer is made at the client size: a placement for the old one is of no use.
    placement = SPresentPlacement();
    windowFrame.reset();
    windowPass = false;
    window = newWindow;
    if (!window) return true;

    int clientWidth = 0, clientHeight = 0;
    window->getClientSize(clientWidth, clientHeight);
    if (clientWidth <= 0 || clientHeight <= 0) {
        if (!window->isMinimized()) return true;
        window->restore();
        window->getClientSize(clientWidth, clientHeight);
        if (clientWidth <= 0 || clientHeight <= 0) return true;
    }
    return create(clientWidth, clientHeight, kSurfaceFormatOpaque, kSurfaceFlagNone);
}

uint8_t* CSoftwareRenderer::getRow(int y) {
    if (deferred) finishDeferredCopy();
    if (clearPending) {
        clearPending = false;
        CSurface::clear();
    }
    return CSurface::getRow(y);
}

void CSoftwareRenderer::fill(uint32_t value) {
    clearPending = false;
    dropDeferredCopy();
    CSurface::fill(value);
}

void CSoftwareRenderer::clear() {
    dropDeferredCopy();
    clearPending = true;
}

bool CSoftwareRenderer::create(int newWidth, int newHeight, ESurfaceFormat newFormat,
                               ESurfaceFlags newFlags) {
    dropDeferredCopy();
    clearPending = false;
    return CSurface::create(newWidth, newHeight, newFormat, newFlags);
}

bool CSoftwareRenderer::deferCopy(std::shared_ptr<ISurface> source, int sourceLeft, int sourceTop) {
    const int width = CSurface::getWidth(), height = CSurface::getHeight();
    if (!source || source.get() == static_cast<ISurface*>(this) || !CSurface::getRow(0) || width < 1 ||
        source->getBytesPerPixel() != 4 || CSurface::getBytesPerPixel() != 4 || sourceLeft < 0 ||
        sourceTop < 0 || int64_t(sourceLeft) + width > source->getWidth() ||
        int64_t(sourceTop) + height > source->getHeight())
        return true;
    if (deferred) finishDeferredCopy();
    source->lock();
    auto* plain = dynamic_cast<CSurface*>(source.get());
    for (int y = 0; y < height; ++y)
        if (!sourceRow(*source, plain, sourceTop + y)) return true;
    clearPending = false;
    deferredPlain = plain;
    deferred = std::move(source);
    deferredLeft = sourceLeft;
    deferredTop = sourceTop;
    deferredBlends.clear();
    return false;
}

bool CSoftwareRenderer::blendOverDeferredCopy(const std::shared_ptr<ISurface>& source, const SBlitRect& rect,
                                              int opacity) {
    if (!deferred || !source || source == deferred || source.get() == static_cast<ISurface*>(this) ||
        !rect.valid || source->getBytesPerPixel() != 4 || rect.sourceLeft < 0 || rect.sourceTop < 0 ||
        rect.targetLeft < 0 || rect.targetTop < 0 || rect.width < 1 || rect.height < 1 ||
        int64_t(rect.sourceLeft) + rect.width > source->getWidth() ||
        int64_t(rect.sourceTop) + rect.height > source->getHeight() ||
        int64_t(rect.targetLeft) + rect.width > CSurface::getWidth() ||
        int64_t(rect.targetTop) + rect.height > CSurface::getHeight())
        return true;
    const uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    if (weight == 0) return false;
    source->lock();
    auto* plain = dynamic_cast<CSurface*>(source.get());
    for (int y = 0; y < rect.height; ++y)
        if (!sourceRow(*source, plain, rect.sourceTop + y)) return true;
    deferredBlends.push_back({source, plain, rect, weight});
    return false;
}

void CSoftwareRenderer::finishDeferredCopy(int copyWidth, int copyHeight) {
    const std::shared_ptr<ISurface> source = std::move(deferred);
    CSurface* const sourcePlain = deferredPlain;
    deferred.reset();
    deferredPlain = nullptr;
    std::vector<SDeferredBlend> blends;
    blends.swap(deferredBlends);
    const int width = CSurface::getWidth(), height = CSurface::getHeight();

    // Where a blend at full opacity has a run of opaque pixels, what lies under it need not be read: the
    // result is the blend's own pixels, as long as the copy's fourth byte there, which the blends keep, is
    // 255 as theirs is.
    ++frameNumber;
    const SOpaqueRows* sourceRuns = sourcePlain ? sourcePlain->getOpaqueRows(frameNumber) : nullptr;
    if (sourceRuns && sourceRuns->runs.empty()) sourceRuns = nullptr;
    std::vector<const SOpaqueRows*> blendRuns(blends.size(), nullptr);
    for (size_t i = 0; sourceRuns && i < blends.size(); ++i) {
        if (blends[i].opacity != 255 || !blends[i].plain) continue;
        const SOpaqueRows* runs = blends[i].plain->getOpaqueRows(frameNumber);
        if (runs && !runs->runs.empty()) blendRuns[i] = runs;
    }

    // Row by row, each row taking every blend while it is in the first-level cache; with a present, each
    // band goes to the window while it is still in the second-level cache. A row's plan (which pixels of
    // the copy and of each blend it takes) is made again only where the blends or their runs change.
    constexpr int kBandRows = 16;
    std::vector<size_t> inBand, inRow, planRow;
    CColumnSet copyOpaque, hidden;
    copyOpaque.reset(width);
    hidden.reset(width);
    std::vector<SRowPiece> pieces;
    std::vector<size_t> piecesStart;
    bool planned = false; // pieces hold the plan of row y - 1, for the blends planRow
    for (int bandTop = 0; bandTop < height; bandTop += kBandRows) {
        const int bandEnd = std::min(height, bandTop + kBandRows);
        inBand.clear();
        for (size_t i = 0; i < blends.size(); ++i)
            if (blends[i].rect.targetTop < bandEnd &&
                blends[i].rect.targetTop + blends[i].rect.height > bandTop)
                inBand.push_back(i);
        for (int y = bandTop; y < bandEnd; ++y) {
            uint8_t* out = CSurface::getRow(y);
            const uint8_t* in = sourceRow(*source, sourcePlain, deferredTop + y);
            if (!out || !in) {
                planned = false;
                continue;
            }
            inRow.clear();
            for (size_t i : inBand)
                if (y >= blends[i].rect.targetTop && y < blends[i].rect.targetTop + blends[i].rect.height)
                    inRow.push_back(i);
            auto blendRow = [&](const SDeferredBlend& blend) {
                const SBlitRect& r = blend.rect;
                return sourceRow(*blend.source, blend.plain, r.sourceTop + y - r.targetTop) +
                       size_t(r.sourceLeft) * 4;
            };
            // The last blend of the row that may hide what lies under it.
            size_t hiders = 0;
            if (sourceRuns)
                for (size_t k = inRow.size(); k-- > 0;)
                    if (blendRuns[inRow[k]]) {
                        hiders = k + 1;
                        break;
                    }

            // Drawn one over the other, a blend copies its own opaque runs, as long as the copy under it is
            // opaque, and blends the rest.
            bool copyOpaqueRow = false;
            if (hiders > 0) {
                int64_t covered = 0;
                int widest = 0;
                for (size_t i : inRow) {
                    covered += blends[i].rect.width;
                    widest = std::max(widest, blends[i].rect.width);
                }
                if (widest <= width / kNarrowPart || covered * 2 <= int64_t(width) * 3)
                    copyOpaqueRow =
                        coversRow(*sourceRuns, deferredTop + y, deferredLeft, deferredLeft + width);
                if (copyOpaqueRow) hiders = 0;
            }
            if (hiders == 0) {
                planned = false;
                std::memcpy(out, in + size_t(deferredLeft) * 4, size_t(width) * 4);
                for (size_t i : inRow) {
                    const SDeferredBlend& blend = blends[i];
                    uint8_t* target = out + size_t(blend.rect.targetLeft) * 4;
                    if (!copyOpaqueRow || !blendRuns[i])
                        normalAlphaToOpaqueRow(target, blendRow(blend), blend.rect.width, blend.opacity);
                    else
                        paintOverOpaque(target, blendRow(blend), blend.rect, *blendRuns[i],
                                        blend.rect.sourceTop + y - blend.rect.targetTop);
                }
            } else {
                bool same = planned && inRow == planRow &&
                            sameRuns(*sourceRuns, deferredTop + y - 1, deferredTop + y);
                for (size_t k = 0; same && k < hiders; ++k) {
                    const SBlitRect& r = blends[inRow[k]].rect;
                    const int sourceY = r.sourceTop + y - r.targetTop;
                    if (blendRuns[inRow[k]]) same = sameRuns(*blendRuns[inRow[k]], sourceY - 1, sourceY);
                }
                if (!same) {
                    // The runs each blend covers, kept to where the copy is opaque; then from the last
                    // blend that hides anything down, each takes what no later one hides and copies what
                    // it hides itself, and the copy fills what is left.
                    copyOpaque.clear();
                    copyOpaque.addRuns(*sourceRuns, deferredTop + y, -deferredLeft, 0, width);
                    hidden.clear();
                    pieces.clear();
                    piecesStart.assign(hiders + 1, 0);
                    for (size_t k = hiders; k-- > 0;) {
                        const SBlitRect& r = blends[inRow[k]].rect;
                        const int begin = r.targetLeft, end = r.targetLeft + r.width;
                        piecesStart[k + 1] = pieces.size();
                        const SOpaqueRows* blendOpaque = blendRuns[inRow[k]];
                        if (!blendOpaque) {
                            visiblePieces(begin, end, hidden, noCopies, pieces);
                            continue;
                        }
                        // One pass over the blend's words, which under a run of blends that hide one another
                        // are mostly hidden whole: the runs it covers where the copy is opaque are copied
                        // and hide what lies under them.
                        const int sourceY = r.sourceTop + y - r.targetTop, shift = begin - r.sourceLeft;
                        // The runs are in column order and the words are asked for in column order: the
                        // runs that end before a word are passed for good, so the row's runs are walked
                        // once, not once a word.
                        uint32_t nextRun = blendOpaque->rowStarts[size_t(sourceY)];
                        const uint32_t endRun = blendOpaque->rowStarts[size_t(sourceY) + 1];
                        visiblePieces(
                            begin, end, hidden,
                            [&](size_t w, uint64_t visible) {
                                const int64_t wordBegin = int64_t(w) * 64, wordEnd = wordBegin + 64;
                                while (nextRun < endRun &&
                                       blendOpaque->runs[nextRun].end + shift <= wordBegin)
                                    ++nextRun;
                                uint64_t covered = 0;
                                for (uint32_t i = nextRun;
                                     i < endRun && blendOpaque->runs[i].begin + shift < wordEnd; ++i)
                                    covered |= CColumnSet::bitsOf(
                                        w, std::max(begin, blendOpaque->runs[i].begin + shift),
                                        std::min(end, blendOpaque->runs[i].end + shift));
                                covered &= copyOpaque.word(w) & visible;
                                hidden.addWord(w, covered);
                                return covered;
                            },
                            pieces);
                    }
                    piecesStart[0] = pieces.size();
                    visiblePieces(0, width, hidden, noCopies, pieces);
                    planRow = inRow;
                    planned = true;
                }
                for (size_t p = piecesStart[0]; p < pieces.size(); ++p)
                    std::memcpy(out + size_t(pieces[p].begin) * 4,
                                in + size_t(deferredLeft + pieces[p].begin) * 4,
                                size_t(pieces[p].end - pieces[p].begin) * 4);
                for (size_t k = 0; k < inRow.size(); ++k) {
                    const SDeferredBlend& blend = blends[inRow[k]];
                    if (k >= hiders) {
                        normalAlphaToOpaqueRow(out + size_t(blend.rect.targetLeft) * 4, blendRow(blend),
                                               blend.rect.width, blend.opacity);
                        continue;
                    }
                    const uint8_t* pixels = blendRow(blend);
                    for (size_t p = piecesStart[k + 1]; p < piecesStart[k]; ++p) {
                        const SRowPiece& piece = pieces[p];
                        uint8_t* target = out + size_t(piece.begin) * 4;
                        const uint8_t* from = pixels + size_t(piece.begin - blend.rect.targetLeft) * 4;
                        if (piece.copy)
                            std::memcpy(target, from, size_t(piece.end - piece.begin) * 4);
                        else
                            normalAlphaToOpaqueRow(target, from, piece.end - piece.begin, blend.opacity);
                    }
                }
            }

            // The same pixels of the next row are fetched while this row's other blends are made, but for
            // blends that later ones hide in this row, and most likely in the next.
            for (size_t k = 0; k < inRow.size(); ++k) {
                if (k < hiders && piecesStart[k + 1] == piecesStart[k]) continue;
                const size_t i = inRow[k];
                const SBlitRect& r = blends[i].rect;
                if (y + 1 >= r.targetTop + r.height) continue;
                const uint8_t* ahead =
                    sourceRow(*blends[i].source, blends[i].plain, r.sourceTop + y + 1 - r.targetTop);
                if (ahead) prefetchBytes(ahead + size_t(r.sourceLeft) * 4, size_t(r.width) * 4);
            }
        }
        if (window && copyWidth > 0 && bandTop < copyHeight)
            window->copyPixels(0, bandTop, CSurface::getRow(bandTop), copyWidth,
                               std::min(bandEnd, copyHeight) - bandTop, getRowBytes());
    }
    // The list's storage serves the next frame: with thousands of blends, growing it again each frame costs
    // fresh pages every time.
    blends.clear();
    if (deferredBlends.empty()) deferredBlends.swap(blends);
}

void CSoftwareRenderer::dropDeferredCopy() {
    deferred.reset();
    deferredPlain = nullptr;
    deferredBlends.clear();
}

std::shared_ptr<ISurface> CSoftwareRenderer::getRenderTarget() {
    if (renderTarget) return renderTarget;
    std::shared_ptr<CSoftwareRenderer> self = weak_from_this().lock();
    if (!self) return nullptr;
    return std::shared_ptr<ISurface>(self, static_cast<ISurface*>(this));
}

void CSoftwareRenderer::setRenderTarget(const std::shared_ptr<ISurface>& surface) {
    // Drawing elsewhere may write the put-off copy's source.
    if (deferred) finishDeferredCopy();
    // Handing back what getRenderTarget gave for the back buffer selects the back buffer.
    if (surface.get() == static_cast<ISurface*>(this))
        renderTarget.reset();
    else
        renderTarget = surface;
}

void CSoftwareRenderer::captureScreen(const std::shared_ptr<ISurface>& surface) {
    if (!surface || surface.get() == static_cast<ISurface*>(this)) return;
    if (surface->create(CSurface::getWidth(), CSurface::getHeight(), kSurfaceFormatOpaque, kSurfaceFlagNone))
        return;
    copyPixelRect(*surface, *this, SBlitRect{0, 0, 0, 0, CSurface::getWidth(), CSurface::getHeight(), true});
}

std::shared_ptr<ILayer> CSoftwareRenderer::createLayer() {
    if (!makeLayer) return nullptr;
    return makeLayer(std::static_pointer_cast<IGraphicsRenderer>(weak_from_this().lock()));
}

std::shared_ptr<ISurface> CSoftwareRenderer::createSurface() {
    return makeSurface();
}

void CSoftwareRenderer::setPresentPlacement(const SPresentPlacement& newPlacement) {
    placement = newPlacement;
    // The frame's memory is the client area's: kept only while a placement needs it.
    if (!placement.isPlaced()) windowFrame.reset();
}

bool CSoftwareRenderer::beginWindowPass() {
    if (!placement.isPlaced() || !window) return false;
    int clientWidth = 0, clientHeight = 0;
    window->getClientSize(clientWidth, clientHeight);
    if (clientWidth <= 0 || clientHeight <= 0 || !getRow(0)) return false;
    if (!windowFrame) windowFrame = makeSurface();
    if ((windowFrame->getWidth() != clientWidth || windowFrame->getHeight() != clientHeight) &&
        windowFrame->create(clientWidth, clientHeight, kSurfaceFormatOpaque, kSurfaceFlagNone)) {
        windowFrame.reset();
        return false;
    }
    int left = 0, top = 0, targetWidth = 0, targetHeight = 0;
    placement.getTarget(left, top, targetWidth, targetHeight);
    const int sourceWidth = CSurface::getWidth(), sourceHeight = CSurface::getHeight();
    windowFrame->lock();
    // Each target pixel takes the source pixel under its centre; the columns are the same for every row,
    // and a row that repeats the one above is copied from it.
    const int firstX = std::max(0, left), endX = std::min(clientWidth, left + targetWidth);
    const int firstY = std::max(0, top), endY = std::min(clientHeight, top + targetHeight);
    std::vector<int> columns;
    for (int x = firstX; x < endX; ++x)
        columns.push_back(std::min(
            sourceWidth - 1, int((int64_t(x - left) * 2 + 1) * sourceWidth / (int64_t(targetWidth) * 2))));
    int lastSourceY = -1;
    for (int y = 0; y < clientHeight; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(windowFrame->getRow(y));
        if (y < firstY || y >= endY || columns.empty()) {
            std::fill(row, row + clientWidth, 0xFF000000u);
            continue;
        }
        std::fill(row, row + firstX, 0xFF000000u);
        std::fill(row + endX, row + clientWidth, 0xFF000000u);
        const int sourceY = std::min(
            sourceHeight - 1, int((int64_t(y - top) * 2 + 1) * sourceHeight / (int64_t(targetHeight) * 2)));
        if (sourceY == lastSourceY) {
            std::memcpy(row + firstX, windowFrame->getRow(y - 1) + size_t(firstX) * 4,
                        size_t(endX - firstX) * 4);
            continue;
        }
        lastSourceY = sourceY;
        const uint32_t* source = reinterpret_cast<const uint32_t*>(CSurface::getRow(sourceY));
        for (size_t i = 0; i < columns.size(); ++i)
            row[size_t(firstX) + i] = source[columns[i]] | 0xFF000000u;
    }
    windowFrame->unlock();
    setRenderTarget(windowFrame);
    // What follows lands on the scaled picture: no first draw clears it.
    pendingClear = 0;
    windowPass = true;
    return true;
}

void CSoftwareRenderer::getPresentSize(int& presentWidth, int& presentHeight) const {
    presentWidth = presentHeight = 0;
    if (!window) return;
    window->getClientSize(presentWidth, presentHeight);
}

bool CSoftwareRenderer::presentRect(const TRect<int>& targetRect, const TRect<int>& sourceRect) {
    if (!window || !getRow(0)) return true;
    int clientWidth = 0, clientHeight = 0;
    getPresentSize(clientWidth, clientHeight);
    // The whole buffer placed so that the source rectangle's corner lands on the target rectangle's.
    const TRect<int> placement(targetRect.getLeft() - sourceRect.getLeft(),
                               targetRect.getTop() - sourceRect.getTop(), CSurface::getWidth(),
                               CSurface::getHeight(), true);
    const TRect<int> client(0, 0, clientWidth, clientHeight, true);
    const SBlitRect r = intersectSurfaceRects(placement, client, &sourceRect, &targetRect);
    if (!r.valid) return true;
    window->copyPixels(r.targetLeft, r.targetTop, getRow(r.sourceTop) + size_t(r.sourceLeft) * 4, r.width,
                       r.height, getRowBytes());
    window->showFrame();
    return false;
}

void CSoftwareRenderer::presentAll() {
    if (!window) return;
    // A placed buffer always shows through the window frame, whether or not anything is drawn over it.
    if (!windowPass && placement.isPlaced()) beginWindowPass();
    if (windowPass) {
        windowPass = false;
        if (renderTarget == windowFrame) renderTarget.reset();
        int clientWidth = 0, clientHeight = 0;
        window->getClientSize(clientWidth, clientHeight);
        const int copyWidth = std::min(windowFrame->getWidth(), clientWidth);
        const int copyHeight = std::min(windowFrame->getHeight(), clientHeight);
        if (copyWidth > 0 && copyHeight > 0)
            window->copyPixels(0, 0, windowFrame->getRow(0), copyWidth, copyHeight,
                               windowFrame->getRowBytes());
        window->showFrame();
        return;
    }
    int clientWidth = 0, clientHeight = 0;
    getPresentSize(clientWidth, clientHeight);
    const int copyWidth = std::min(CSurface::getWidth(), clientWidth);
    const int copyHeight = std::min(CSurface::getHeight(), clientHeight);
    if (deferred && copyWidth > 0 && copyHeight > 0)
        finishDeferredCopy(copyWidth, copyHeight);
    else if (copyWidth > 0 && copyHeight > 0 && getRow(0))
        window->copyPixels(0, 0, getRow(0), copyWidth, copyHeight, getRowBytes());
    window->showFrame();
}

void SPresentPlacement::getTarget(int& left, int& top, int& targetWidth, int& targetHeight) const {
    left = int(std::lround(offsetX));
    top = int(std::lround(offsetY));
    // The far edges are rounded, not the sizes, so that bands on opposite sides differ by a pixel at most.
    targetWidth = int(std::lround(offsetX + float(width) * scale)) - left;
    targetHeight = int(std::lround(offsetY + float(height) * scale)) - top;
}

std::shared_ptr<CSoftwareRenderer> makeSoftwareRenderer(TLayerMaker makeLayer) {
    return std::make_shared<CSoftwareRenderer>(std::move(makeLayer));
}

} // namespace tolvane
