// The pool of named image surfaces: each name is decoded once, shared with a holder count, kept after its
// last release while a byte budget allows, and loaded ahead of use on a background thread.
#pragma once

#include "graphics/image_loaders.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tolvane {

class CImageLoaders;
class IGraphicsRenderer;
class ISurface;

class CSurfaceManager {
public:
    using TSurfaceMap = std::unordered_map<std::string, std::shared_ptr<ISurface>>;
    // Receives one line per image that could not be loaded (name and reason), from either thread; without
    // one they go to standard error (the stage passes its pack context's log).
    using TLogFunction = std::function<void(const std::string&)>;

    // limitSetting is "ini.SurfaceCacheSize": 0 keeps nothing after release, a negative value means no
    // limit. Starts the loader thread.
    CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<CImageLoaders> imageLoaders,
                    int32_t limitSetting, TLogFunction log = TLogFunction());
    // The same with another maker of empty surfaces in place of the renderer's createSurface.
    CSurfaceManager(TSurfaceMaker makeSurface, std::shared_ptr<CImageLoaders> imageLoaders,
                    int32_t limitSetting, TLogFunction log = TLogFunction());
    virtual ~CSurfaceManager();
    CSurfaceManager(const CSurfaceManager&) = delete;
    CSurfaceManager& operator=(const CSurfaceManager&) = delete;

    virtual std::shared_ptr<ISurface> get(const std::string& name);
    // mode 0 loads now; 1 queues a background load and returns empty until it is live; 2 queues a load that
    // runs only while the budget has room.
    virtual std::shared_ptr<ISurface> get(const std::string& name, int mode);
    // Cancels a queued load of name, or gives back one hold taken by a finished background load or by bind.
    virtual void unbind(const std::string& name);
    virtual void release(const std::shared_ptr<ISurface>& surface);
    virtual void removeCachedByName(const std::string& name);
    virtual void removeCachedBySurface(const std::shared_ptr<ISurface>& surface);
    virtual void clearCache();
    virtual void startLoader();
    // Ends the loader thread after the load in progress; queued requests stay queued.
    virtual void stopLoader();
    virtual void clearLoadQueue();
    virtual bool isLoading(const std::string& name);
    virtual bool isLoadingAny();
    virtual int getRefCount(const std::shared_ptr<ISurface>& surface);
    // Copies taken under the lock, since the loader thread may add live surfaces at any time.
    virtual TSurfaceMap getLiveSurfaces();
    virtual TSurfaceMap getCachedSurfaces();
    // Forgets cached surfaces, oldest release first, until the bytes held are within the limit.
    virtual void evictToBudget();

    // get, recording the hold as one that unbind may give back (the scripts' bind calls). Holds taken
    // through plain get belong to their callers and unbind never drops them.
    virtual std::shared_ptr<ISurface> bind(const std::string& name, int mode);
    // Before a holder rewrites pixels in place (colour key, pixel edits): gives the holder a surface
    // nobody else sees. Its own hold moves to the result; a surface other holders share is copied, one
    // held alone leaves the pool. A surface the manager does not know is returned as it is; empty when no
    // copy can be made, and the hold then stays where it was.
    virtual std::shared_ptr<ISurface> detach(const std::shared_ptr<ISurface>& surface);
    virtual uint64_t getUsedBytes();
    virtual uint64_t getLimit();

private:
    struct SRequest {
        uint64_t id;
        std::string name;
        std::shared_ptr<ISurface> surface;
        bool withinBudget;
    };

    // The *Locked helpers run with mutex held exactly once, so that a wait on wakeUp really lets the
    // loader thread in (a recursive mutex held twice would stay locked through the wait).
    std::shared_ptr<ISurface> getLocked(std::unique_lock<std::recursive_mutex>& lock, const std::string& name,
                                        int mode, std::string* failure);
    void releaseLocked(const ISurface* surface);
    void makeLive(const std::string& name, const std::shared_ptr<ISurface>& surface,
                  const SImageSource& source);
    // True when the surface was read from a loose file that is no longer what was read: written again or
    // removed since, by whoever.
    bool isStale(const ISurface* surface) const;
    // Takes a held surface out of live: its holders keep it, the next get of its name reads anew.
    void withdraw(TSurfaceMap::iterator liveEntry);
    void removeCachedLocked(TSurfaceMap::iterator entry);
    void evictToBudgetLocked();
    void forget(const ISurface* surface);
    void loaderMain();
    void logFailure(const std::string& name, const std::string& reason);

    std::thread loaderThread;
    std::recursive_mutex mutex;
    std::condition_variable_any wakeUp;
    bool stop = false;
    bool loaderRunning = false;
    std::shared_ptr<IGraphicsRenderer> renderer;
    TSurfaceMaker makeSurface;
    std::shared_ptr<CImageLoaders> imageLoaders;
    TLogFunction log;
    uint64_t limit;
    uint64_t used = 0;
    TSurfaceMap live;
    std::unordered_map<const ISurface*, std::string> names;
    std::unordered_map<const ISurface*, int> holderCounts;
    // Byte size of each live or cached surface as it was counted into used, so that a holder that
    // re-creates a surface cannot make the sum drift.
    std::unordered_map<const ISurface*, uint64_t> byteSizes;
    // Holds of a live surface that unbind may give back (finished background loads and bind).
    std::unordered_map<const ISurface*, int> boundCounts;
    // The loose file each live or cached surface was read from (an absolute path) and its stamp then. Every
    // name is served only while its file still has that stamp: whoever writes or removes the file (the
    // layer and screenshot savers, the file tag, downloads, the save sync, Lua, another program) needs to
    // tell nobody, and a file written again during a background decode is read again at the next get.
    std::unordered_map<const ISurface*, SImageSource> sources;
    // Held surfaces whose file was written anew: out of live (a lookup no longer finds them), still named,
    // counted and bound until their last holder gives them back.
    std::unordered_set<const ISurface*> withdrawn;
    TSurfaceMap cached;
    std::deque<std::string> releaseOrder;
    std::deque<SRequest> requests;
    uint64_t nextRequestId = 1;
};

} // namespace tolvane
