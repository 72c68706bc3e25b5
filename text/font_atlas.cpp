/*
 * Packs glyph boxes onto alpha-format surface pages in shelves: allocate fills one row left to
 * right with one pixel of space after each box. When the width runs out it starts a new shelf one
 * pixel below the tallest box of the row, and when the height runs out it opens a fresh page.
 * Every page made adds its bytes to the counter the owner shares.
 */
#include "text/font_atlas.h"

#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"

namespace tolvane {

CFontRenderer::CAtlas::CAtlas(std::shared_ptr<IGraphicsRenderer> renderer, int64_t& pageBytes)
    : renderer(std::move(renderer)), pageBytes(pageBytes) {
    newPage();
}

CFontRenderer::CAtlas::~CAtlas() = default;

bool CFontRenderer::CAtlas::newPage() {
    std::shared_ptr<ISurface> surface = renderer ? renderer->createSurface() : nullptr;
    if (!surface || surface->create(pageWidth, pageHeight, kSurfaceFormatAlpha, kSurfaceFlagNone)) {
        page.reset();
        return true;
    }
    surface->lock();
    surface->clear();
    page = surface;
    // Counted as four bytes a pixel, whatever the surface format.
    pageBytes += int64_t(4) * pageWidth * pageHeight;
    ++pageCount;
    x = 0;
    y = 0;
    shelfHeight = 0;
    return false;
}

std::shared_ptr<ISurface> CFontRenderer::CAtlas::allocate(int width, int height, TRect<float>& rect) {
    if (width <= 0 || height <= 0 || width > pageWidth || height > pageHeight) return nullptr;
    if (!page && newPage()) return nullptr;
    if (x + width > pageWidth) {
        x = 0;
        y += shelfHeight + 1;
        shelfHeight = 0;
    }
    if (y + height > pageHeight && newPage()) return nullptr;
    if (height > shelfHeight) shelfHeight = height;
    rect = TRect<float>(float(x), float(y), float(width), float(height), true);
    x += width + 1;
    return page;
}

} // namespace tolvane
