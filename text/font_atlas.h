// CFontRenderer::CAtlas: shelf packing of glyph boxes onto 512 x 512 pages of one size class. Pages are
// never revisited; earlier pages live on as long as the glyphs drawn on them.
#pragma once

#include "text/font_renderer.h"

#include <cstdint>
#include <memory>

namespace tolvane {

class CFontRenderer::CAtlas {
public:
    static constexpr int kPageSize = 512;

    // Makes the first page at once; pageBytes counts the bytes of every page made.
    CAtlas(std::shared_ptr<IGraphicsRenderer> renderer, int64_t& pageBytes);
    virtual ~CAtlas();

    // Places a box of width x height (each 1..kPageSize) and returns its page; rect receives where. An empty
    // result when a page could not be made.
    std::shared_ptr<ISurface> allocate(int width, int height, TRect<float>& rect);

    const std::shared_ptr<ISurface>& getPage() const { return page; }
    int getPageCount() const { return pageCount; }

private:
    bool newPage();

    std::shared_ptr<IGraphicsRenderer> renderer;
    int64_t& pageBytes;
    int pageWidth = kPageSize;
    int pageHeight = kPageSize;
    std::shared_ptr<ISurface> page;
    int x = 0;
    int y = 0;
    int shelfHeight = 0;
    int pageCount = 0;
};

} // namespace tolvane
