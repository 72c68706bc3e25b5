// CRenderedFont: the back end for pre-rendered ".rft" fonts, one file per face and pixel size, each glyph a
// complete image (coverage or 32-bit colour) whose width is the pen advance.
#pragma once

#include "text/font.h"

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFileFactory;
class CFontCache;
class IImageLoader;
class ISurface;

class CRenderedFont : public CFont {
public:
    CRenderedFont(std::shared_ptr<IImageLoader> imageLoaders, std::shared_ptr<CFileFactory> fileFactory,
                  std::shared_ptr<CFontCache> cache);
    ~CRenderedFont() override;

    bool load(const std::string& face, int charset, int size, bool bold, bool italic,
              bool monochrome) override;
    bool renderGlyph(int code, SGlyphBits& glyph) override;

    const std::string& getFileName() const { return fileName; }
    bool isColor() const { return color; }

private:
    std::shared_ptr<IImageLoader> imageLoaders;
    std::shared_ptr<CFileFactory> fileFactory;
    std::shared_ptr<CFontCache> cache;
    std::string fileName;
    int renderedSize = 0;
    bool color = false;
    std::shared_ptr<ISurface> surface;
    std::vector<uint8_t> converted; // glyph pixels when the image's format is not the font's
};

} // namespace tolvane
