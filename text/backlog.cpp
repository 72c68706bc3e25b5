#include "text/backlog.h"

#include "core/field_visitors.h"
#include "display/outline.h"
#include "script/tag_parameters.h"
#include "text/text_links.h"
#include "text/text_tween_record.h"

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

// An axis-aligned box by its corners.
struct SBox {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};

enum : uint32_t {
    kFieldFontStacks = 1,
    kFieldTags = 2,
    kFieldDownIn = 3,
    kFieldDownOut = 4,
    kFieldUpIn = 5,
    kFieldUpOut = 6,
    kFieldPages = 7,
};

enum : uint32_t {
    kPageLeft = 0, // the scope's first field
    kPageTop = 1,
    kPageRight = 2,
    kPageBottom = 3,
    kPageAnnotation = 4,
};

void moveBy(TOutlinePolygon& polygon, float dy) {
    for (TOutlinePoint& point : polygon.outer()) point.y(point.y() + dy);
}

// Grows box by the polygon's points; false when it holds none (box is untouched then).
bool extendBox(const TOutlinePolygon& polygon, SBox& box, bool any) {
    for (const TOutlinePoint& point : polygon.outer()) {
        if (!any) {
            box = SBox{point.x(), point.y(), point.x(), point.y()};
            any = true;
            continue;
        }
        box.left = std::min(box.left, point.x());
        box.right = std::max(box.right, point.x());
        box.top = std::min(box.top, point.y());
        box.bottom = std::max(box.bottom, point.y());
    }
    return any;
}

// The bounding box of the polygons; false when they hold no point.
bool boundsOf(const TOutlineList& list, SBox& box) {
    bool any = false;
    for (const TOutlinePolygon& polygon : list) any = extendBox(polygon, box, any);
    return any;
}

// Whether a convex polygon (the visible region: a rectangle through an affine matrix) and a box share a
// point, touching edges included: no axis of the box and no edge normal of the polygon separates them.
bool meetsBox(const TOutlinePolygon& polygon, const SBox& box) {
    const auto& ring = polygon.outer();
    if (ring.empty()) return false;
    SBox bounds;
    extendBox(polygon, bounds, false);
    if (bounds.right < box.left || bounds.left > box.right || bounds.bottom < box.top ||
        bounds.top > box.bottom)
        return false;
    const float xs[4] = {box.left, box.right, box.right, box.left};
    const float ys[4] = {box.top, box.top, box.bottom, box.bottom};
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
        const float nx = ring[i + 1].y() - ring[i].y();
        const float ny = ring[i].x() - ring[i + 1].x();
        if (nx == 0.0f && ny == 0.0f) continue;
        float polygonMin = std::numeric_limits<float>::max(), polygonMax = -polygonMin;
        for (const TOutlinePoint& point : ring) {
            const float value = point.x() * nx + point.y() * ny;
            polygonMin = std::min(polygonMin, value);
            polygonMax = std::max(polygonMax, value);
        }
        float boxMin = std::numeric_limits<float>::max(), boxMax = -boxMin;
        for (int k = 0; k < 4; ++k) {
            const float value = xs[k] * nx + ys[k] * ny;
            boxMin = std::min(boxMin, value);
            boxMax = std::max(boxMax, value);
        }
        if (boxMax < polygonMin || boxMin > polygonMax) return false;
    }
    return true;
}

// A voice link's click: the voice again, then the links of the layer (which the click disabled) back on.
void replayVoice(const CBackLog::TVoicePlayer& player, const CScriptBlock& voice,
                 const std::weak_ptr<CTextLayer>& layer) {
    if (player) player(voice);
    if (auto shown = layer.lock())
        if (auto* links = dynamic_cast<ITextLinks*>(shown.get())) links->enableLinks();
}

// A list of each page (its font entries or its tags) under tag: the page count, then each page's list. Every
// count read is cut down to what the rest of the data can hold (a count per page takes 4 bytes); an absent
// tag leaves lists alone.
struct SPageListsCodec {
    template <class Lists> void write(CSerializer& s, uint32_t tag, Lists& lists) const {
        s.beginField(tag, false);
        s.writeRawInt(int32_t(lists.size()));
        for (auto& list : lists) s.writeObjectList(list, 0);
    }
    template <class Lists> void read(CSerializer& s, uint32_t tag, Lists& lists) const {
        uint32_t count = 0;
        if (s.readCount(count, tag, 4)) return;
        lists.clear();
        for (uint32_t i = 0; i < count; ++i) s.readObjectList(lists.emplace_back(), 0);
    }
};

struct STweenListCodec {
    void write(CSerializer& s, uint32_t tag, CBackLog::TTweenList& list) const {
        CTextTweenRecord::saveList(s, list, tag);
    }
    void read(CSerializer& s, uint32_t tag, CBackLog::TTweenList& list) const {
        CTextTweenRecord::loadList(s, list, tag);
    }
};

} // namespace

// ---- Pages

template <class Visitor> void CBackLog::CPage::visitFields(Visitor& v) {
    v.field(kPageLeft, left);
    v.field(kPageTop, top);
    v.field(kPageRight, right);
    v.field(kPageBottom, bottom);
    v.field(kPageAnnotation, annotation);
}

void CBackLog::CPage::save(CSerializer& s) {
    CFieldWriter writer(s);
    visitFields(writer);
}

void CBackLog::CPage::load(CSerializer& s) {
    CFieldReader reader(s);
    visitFields(reader);
}

// ---- The backlog

CBackLog::CBackLog(std::shared_ptr<CTextLayer> prototype)
    : CLayer(nullptr), prototype(std::move(prototype)) {}

CBackLog::~CBackLog() = default;

void CBackLog::addPage(CTextLayer& messageLayer, const TFontStack& fontStack, const TTags& tags,
                       bool includeFont, const std::string& annotation) {
    if (std::none_of(tags.begin(), tags.end(), [](const CScriptBlock& tag) { return tag.name == "print"; }))
        return;
    if (pages.size() > kPageLimit) {
        // A page dropped while the backlog is shown takes the displayed indices along.
        if (pages.front().textLayer) hidePage(0);
        pages.pop_front();
        pageFontStacks.pop_front();
        pageTags.pop_front();
        if (firstIndex >= 0) firstIndex = std::max(0, firstIndex - 1);
        if (lastIndex >= 0) lastIndex = std::max(0, lastIndex - 1);
    }

    CPage page;
    TOutlineList outlines;
    messageLayer.appendOutline(outlines, CMatrix2D(), true);
    SBox box;
    // A page without a placed character has no outline: its box is empty rather than inverted.
    if (boundsOf(outlines, box)) {
        page.right = box.right - box.left;
        page.bottom = box.bottom - box.top;
    }
    page.annotation = annotation;
    pages.push_back(std::move(page));

    TFontStack stack;
    TTags stored;
    if (includeFont) {
        stored = tags;
        if (!fontStack.empty()) {
            // The page needs the entries that its own "/font" tags close beyond what it opened.
            size_t open = 0, closed = 0;
            for (const CScriptBlock& tag : tags) {
                if (tag.name == "font") {
                    ++open;
                } else if (tag.name == "/font") {
                    if (open > 0)
                        --open;
                    else
                        ++closed;
                }
            }
            const size_t count = std::min(closed + 1, fontStack.size());
            stack.assign(fontStack.end() - std::ptrdiff_t(count), fontStack.end());
        }
    } else {
        for (const CScriptBlock& tag : tags)
            if (tag.name != "fontinit" && tag.name != "font" && tag.name != "/font") stored.push_back(tag);
    }
    if (!annotation.empty())
        for (CScriptBlock& tag : stored)
            if (tag.name == "print") tag.parameters["annotation"] = annotation;
    pageFontStacks.push_back(std::move(stack));
    pageTags.push_back(std::move(stored));
}

void CBackLog::writePage(const TFontStack& fontStack, const TTags& tags, bool scrollMode,
                         const std::shared_ptr<CTextLayer>& layer) {
    if (!layer) return;
    TFontStack stack = fontStack;
    if (scrollMode)
        for (CFontProperty& entry : stack) entry.top = 0.0f;
    if (!stack.empty()) layer->property = stack.back();
    ITextLinks* links = dynamic_cast<ITextLinks*>(layer.get());
    auto pop = [&] {
        if (stack.size() < 2) return;
        stack.pop_back();
        layer->property = stack.back();
    };
    auto changedLook = [&](const CScriptBlock& tag) {
        CFontProperty look;
        static_cast<CTextProperty&>(look) = layer->property;
        look.setFromTag(tag);
        if (scrollMode) look.top = 0.0f;
        return look;
    };

    bool rubyOpen = false;
    std::string rubyBase, rubyText;
    for (const CScriptBlock& tag : tags) {
        if (tag.name == "print") {
            if (rubyOpen)
                rubyBase += tag.getParameter("data");
            else
                layer->printText(tag.getParameter("data"));
        } else if (tag.name == "rt") {
            layer->newLine(tag.hasParameter("omitblankline") && switchParameter(tag, "omitblankline"));
        } else if (tag.name == "font") {
            CFontProperty look = changedLook(tag);
            if (!flagParameter(tag, "exclude_backlog")) layer->property = look;
            stack.push_back(std::move(look));
        } else if (tag.name == "/font") {
            pop();
        } else if (tag.name == "ruby") {
            if (rubyOpen) continue;
            rubyOpen = true;
            rubyBase.clear();
            rubyText = tag.getParameter("text");
        } else if (tag.name == "/ruby") {
            if (!rubyOpen) continue;
            rubyOpen = false;
            layer->addText(rubyBase, rubyText);
        } else if (tag.name == "voice") {
            CFontProperty look = changedLook(tag);
            layer->property = look;
            stack.push_back(std::move(look));
            if (links) {
                // The link keeps what it needs by value: the bound message layer may outlive this backlog.
                const CScriptBlock voice = tag;
                const std::weak_ptr<CTextLayer> target = layer;
                links->beginLink(
                    [player = voicePlayer, voice, target] { replayVoice(player, voice, target); }, {}, {});
            }
        } else if (tag.name == "/voice") {
            if (links) links->endLink();
            pop();
        }
    }
    layer->resetTweens();
}

bool CBackLog::bindBackLogLayer(std::shared_ptr<CTextLayer> layer) {
    if (!layer || pages.empty()) return true;
    boundLayer = std::move(layer);
    // The bound layer may be the one the waiting page is in: that page leaves as a page turned back does.
    boundLayer->clearWithTweens(downOut);
    showBoundPage(int32_t(pages.size()) - 1, downIn);
    return false;
}

void CBackLog::showBoundPage(int32_t index, const TTweenList& in) {
    firstIndex = index;
    writePage(pageFontStacks[size_t(index)], pageTags[size_t(index)], false, boundLayer);
    boundLayer->playTweens(in, true);
}

bool CBackLog::turnPage(bool back, bool forwardAllowed) {
    if (!boundLayer) return true;
    if (back) {
        if (firstIndex <= 0) return false;
        boundLayer->clearWithTweens(downOut);
        showBoundPage(firstIndex - 1, downIn);
        return false;
    }
    if (!forwardAllowed) return false;
    if (firstIndex + 1 >= int32_t(pages.size())) return true;
    boundLayer->clearWithTweens(upOut);
    showBoundPage(firstIndex + 1, upIn);
    return false;
}

void CBackLog::unbindBackLogLayer() {
    if (boundLayer) {
        boundLayer->clearWithTweens(upOut);
        boundLayer.reset();
    } else {
        for (size_t i = 0; i < pages.size(); ++i)
            if (pages[i].textLayer) hidePage(i);
        lastIndex = -1;
        scrollLimit = 0.0f;
    }
    firstIndex = -1;
}

CBackLog::TTweenList& CBackLog::getTweenList(bool up, bool out) {
    if (up) return out ? upOut : upIn;
    return out ? downOut : downIn;
}

void CBackLog::playVoice(const CScriptBlock& voice, const std::weak_ptr<CTextLayer>& layer) {
    replayVoice(voicePlayer, voice, layer);
}

bool CBackLog::clearPages() {
    if (firstIndex != -1) return false;
    pages.clear();
    pageFontStacks.clear();
    pageTags.clear();
    return true;
}

// ---- Scroll mode

void CBackLog::resetForScrollMode() {
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].textLayer) hidePage(i);
    firstIndex = lastIndex = -1;
    scrollLimit = 0.0f;
    CDisplayObject::setTop(0.0f);
    boundLayer.reset();
}

void CBackLog::setTop(float value) {
    if (scrollLimit >= 0.0f) return;
    const float clamped = value < top ? std::max(value, scrollLimit) : std::min(value, 0.0f);
    CDisplayObject::setTop(clamped);
}

void CBackLog::showPage(size_t index) {
    CPage& page = pages[index];
    if (page.textLayer || !prototype) return;
    auto layer = std::dynamic_pointer_cast<CTextLayer>(prototype->clone(true));
    if (!layer) return;
    layer->clear();
    writePage(pageFontStacks[index], pageTags[index], true, layer);
    layer->setTop(page.offset);
    page.textLayer = std::move(layer);
    addDirtyFlags(kDirtyContent);
}

void CBackLog::hidePage(size_t index) {
    pages[index].textLayer.reset();
    addDirtyFlags(kDirtyContent);
}

bool CBackLog::meets(size_t index, const TOutlinePolygon& region) const {
    const CPage& page = pages[index];
    // A page recorded while the pages are laid out has no place until the next binding.
    if (!page.placed) return false;
    return meetsBox(region, SBox{page.left, page.top + page.offset, page.right, page.bottom + page.offset});
}

void CBackLog::layOutPages(TOutlinePolygon& region) {
    const size_t newest = pages.size() - 1;
    firstIndex = lastIndex = int32_t(newest);
    float y = marginTop;
    for (CPage& page : pages) {
        page.offset = y;
        page.placed = true;
        y += (page.bottom - page.top) + 1.0f + marginMiddle;
    }
    const float totalHeight = y + marginBottom;
    showPage(newest);
    SBox visible;
    extendBox(region, visible, false);
    scrollLimit = (visible.bottom - visible.top) + 1.0f - totalHeight;
    const float before = top;
    setTop(scrollLimit);
    if (top == before) return;
    // The move comes inside this update pass, after the world matrix was made: the matrix is made again at
    // once (a dirty bit set now would be cleared with those the pass consumed), and the region, mapped with
    // the old matrix, moves the other way with the pages.
    updateWorldMatrix();
    moveBy(region, before - top);
}

void CBackLog::cullPages(const CMatrix2D& matrix) {
    if (pages.empty()) return;
    TRect<float> area = pictureArea ? pictureArea() : TRect<float>();
    TOutlinePolygon region = transformRectToQuad(CMatrix2D::inverse(matrix), area);
    if (firstIndex < 0 && lastIndex < 0) layOutPages(region);
    if (firstIndex < 0 || lastIndex < 0) return; // page mode: the bound layer shows the page
    const size_t count = pages.size();
    size_t first = size_t(std::min<int32_t>(firstIndex, int32_t(count) - 1));
    size_t last = size_t(std::min<int32_t>(lastIndex, int32_t(count) - 1));
    if (first > last) first = last;

    while (first < last && !meets(first, region)) hidePage(first++);
    while (last > first && !meets(last, region)) hidePage(last--);
    if (first == last && !meets(first, region)) {
        for (size_t i = 0; i < count; ++i) {
            if (!meets(i, region)) continue;
            hidePage(first);
            first = last = i;
            showPage(i);
            break;
        }
    }
    while (first > 0 && meets(first - 1, region)) showPage(--first);
    while (last + 1 < count && meets(last + 1, region)) showPage(++last);
    firstIndex = int32_t(first);
    lastIndex = int32_t(last);
}

void CBackLog::onUpdate(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    cullPages(matrix);
    if (firstIndex < 0 || lastIndex < 0) return;
    // The first layout may have moved the backlog: its world matrix is the current one.
    for (int32_t i = firstIndex; i <= lastIndex; ++i)
        if (auto& layer = pages[size_t(i)].textLayer) layer->update(worldMatrix, passAlpha);
}

void CBackLog::drawPages(const CMatrix2D& matrix, float alpha) {
    if (firstIndex < 0 || lastIndex < 0) return;
    for (int32_t i = firstIndex; i <= lastIndex && size_t(i) < pages.size(); ++i)
        if (auto& layer = pages[size_t(i)].textLayer) layer->draw(matrix, alpha);
}

void CBackLog::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t) {
    drawPages(matrix, passAlpha);
}

bool CBackLog::collectPartFlags(uint32_t& flags, bool firstOnly) {
    for (CPage& page : pages)
        if (page.textLayer && addPartFlags(*page.textLayer, flags, firstOnly)) return true;
    return false;
}

void CBackLog::clearDrawnFlags() {
    CDisplayObject::clearDrawnFlags();
    for (CPage& page : pages)
        if (page.textLayer) page.textLayer->clearDrawnFlags();
}

// ---- Saving

template <class Visitor> void CBackLog::visitFields(Visitor& v) {
    v.field(kFieldPages, pages, SObjectListCodec());
    v.field(kFieldFontStacks, pageFontStacks, SPageListsCodec());
    v.field(kFieldTags, pageTags, SPageListsCodec());
    v.field(kFieldDownIn, downIn, STweenListCodec());
    v.field(kFieldDownOut, downOut, STweenListCodec());
    v.field(kFieldUpIn, upIn, STweenListCodec());
    v.field(kFieldUpOut, upOut, STweenListCodec());
}

void CBackLog::save(CSerializer& s) {
    CFieldWriter writer(s);
    visitFields(writer);
}

void CBackLog::load(CSerializer& s) {
    CFieldReader reader(s);
    visitFields(reader);
    trimQueues();
    firstIndex = lastIndex = -1;
    scrollLimit = 0.0f;
    boundLayer.reset();
}

void CBackLog::trimQueues() {
    // The three queues go by the same index; a damaged save that disagrees loses what has no page.
    pageFontStacks.resize(pages.size());
    pageTags.resize(pages.size());
    while (pages.size() > kPageLimit + 1) {
        pages.pop_front();
        pageFontStacks.pop_front();
        pageTags.pop_front();
    }
}

} // namespace tolvane
