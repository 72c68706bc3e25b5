// ISoundLoader: makes a decoded stream of one format from an open file; CVorbisLoader and CWaveLoader are
// the two formats the engine plays.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class CFile;
class ISound;

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Empties the list, then appends the extensions (without the dot) this loader claims.
    virtual void getExtensions(std::vector<std::string>& extensions) = 0;
    // Decodes the open file; true on FAILURE, with out empty.
    virtual bool load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) = 0;
};

class CVorbisLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) override;
};

class CWaveLoader : public ISoundLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) override;
    bool load(std::shared_ptr<ISound>& out, const std::shared_ptr<CFile>& file) override;
};

} // namespace tolvane
