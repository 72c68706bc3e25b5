/*
 * Keeps named image surfaces in a pool, handing out shared holds and counting them per surface,
 * and keeps a surface after its last release while the bytes held stay within the limit. A get
 * looks in live, then in cached, then in the load queue, and only then decodes; modes 1 and 2
 * queue the decode for the loader thread, which holds the lock except while it decodes. Holds are
 * counted in holderCounts, and the part that unbind may give back is counted in boundCounts. Each
 * surface's bytes enter used once, in makeLive, and leave only through forget. A surface whose
 * loose file has a new stamp is withdrawn or dropped, so the next get reads the file again.
 */
#include "graphics/surface_manager.h"

#include "core/file_stamp.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace tolvane {

namespace {

// The source with its path made absolute, so that a change of the working folder cannot point the stamp
// check at another file. Links are left in it: the check follows them as they lead when it is made.
SImageSource absoluteSource(SImageSource source) {
    // An empty path, or one already starting at the root, is kept as it is; a relative one gets
    // the working folder in front, so "img/a.png" run from /game becomes "/game/img/a.png".
    if (source.file.empty() || source.file[0] == '/') return source;
    char* folder = ::getcwd(nullptr, 0);
    // When the working folder cannot be read, the path is emptied; makeLive then records no
    // source, and the surface can never turn stale.
    if (!folder) {
        source.file.clear();
        return source;
    }
    source.file = std::string(folder) + "/" + source.file;
    // getcwd with a null buffer allocates the string itself, so it is freed here.
    std::free(folder);
    return source;
}

uint64_t byteSizeOf(const ISurface& surface) {
    const int size = surface.getByteSize();
    // A negative size counts as 0, so used never gains a wrapped value.
    return size > 0 ? uint64_t(size) : 0;
}

} // namespace

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> imageLoaders, int32_t limitSetting,
                                 TLogFunction log)
    : CSurfaceManager(TSurfaceMaker(), std::move(imageLoaders), limitSetting, std::move(log)) {
    // The delegated constructor has already started the loader thread, so these members are set
    // under the lock. The lambda keeps a raw pointer that the renderer member keeps alive. Without
    // a renderer, makeSurface stays empty and every load fails with "no surface could be made".
    std::lock_guard<std::recursive_mutex> guard(mutex);
    this->renderer = std::move(renderer);
    IGraphicsRenderer* maker = this->renderer.get();
    if (maker) makeSurface = [maker] { return maker->createSurface(); };
}

// With a setting of -1 the limit becomes 2^64 - 1.
CSurfaceManager::CSurfaceManager(TSurfaceMaker makeSurface, std::shared_ptr<CImageLoaders> imageLoaders,
                                 int32_t limitSetting, TLogFunction log)
    : makeSurface(std::move(makeSurface)), imageLoaders(std::move(imageLoaders)), log(std::move(log)),
      // Sign extension: a negative setting becomes a limit no sum of sizes reaches.
      limit(uint64_t(int64_t(limitSetting))) {
    // Started last, once every member the thread reads has been set.
    startLoader();
}

CSurfaceManager::~CSurfaceManager() {
    // The thread is stopped first, so it no longer touches the maps cleared below.
    stopLoader();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    requests.clear();
    releaseOrder.clear();
    live.clear();
    cached.clear();
    names.clear();
    holderCounts.clear();
    boundCounts.clear();
    byteSizes.clear();
    sources.clear();
    withdrawn.clear();
    imageLoaders.reset();
    // The maker is cleared before the renderer, because its lambda points into the renderer.
    makeSurface = nullptr;
    renderer.reset();
}

std::shared_ptr<ISurface> CSurfaceManager::get(const std::string& name) {
    return get(name, 0);
}

std::shared_ptr<ISurface> CSurfaceManager::get(const std::string& name, int mode) {
    std::string failure;
    std::unique_lock<std::recursive_mutex> lock(mutex);
    auto surface = getLocked(lock, name, mode, &failure);
    // failure is set only on real failures, so a queued background load that returns empty logs
    // nothing.
    lock.unlock();
    if (!surface && !failure.empty()) logFailure(name, failure);
    return surface;
}

std::shared_ptr<ISurface> CSurfaceManager::bind(const std::string& name, int mode) {
    std::string failure;
    std::unique_lock<std::recursive_mutex> lock(mutex);
    auto surface = getLocked(lock, name, mode, &failure);
    // Only a surface returned now is counted as bound; a queued load gets its bound hold from the
    // loader thread when it finishes.
    if (surface) ++boundCounts[surface.get()];
    lock.unlock();
    if (!surface && !failure.empty()) logFailure(name, failure);
    return surface;
}

std::shared_ptr<ISurface> CSurfaceManager::getLocked(std::unique_lock<std::recursive_mutex>& lock,
                                                     const std::string& name, int mode,
                                                     std::string* failure) {
    // The loop repeats only after waiting for the loader thread; every other path returns.
    for (;;) {
        auto liveEntry = live.find(name);
        // The stale surface's holders keep it, and the lookup falls through to a fresh load.
        if (liveEntry != live.end() && isStale(liveEntry->second.get())) {
            withdraw(liveEntry);
            liveEntry = live.end();
        }
        if (liveEntry != live.end()) {
            ++holderCounts[liveEntry->second.get()];
            return liveEntry->second;
        }
        auto cachedEntry = cached.find(name);
        // A stale cached surface has no holders, so it is dropped outright.
        if (cachedEntry != cached.end() && isStale(cachedEntry->second.get())) {
            removeCachedLocked(cachedEntry);
            cachedEntry = cached.end();
        }
        if (cachedEntry != cached.end()) {
            // A cached surface comes back with one holder; its bytes never left used, so nothing
            // is added.
            auto surface = cachedEntry->second;
            releaseOrder.erase(std::find(releaseOrder.begin(), releaseOrder.end(), name));
            cached.erase(cachedEntry);
            live[name] = surface;
            names[surface.get()] = name;
            holderCounts[surface.get()] = 1;
            return surface;
        }
        // Room is made before a new surface is allocated.
        evictToBudgetLocked();
        auto request = std::find_if(requests.begin(), requests.end(),
                                    [&](const SRequest& queued) { return queued.name == name; });
        if (request != requests.end()) {
            // The name is already queued, so a background mode neither queues it twice nor waits.
            if (mode != 0) return nullptr;
            if (request == requests.begin() && loaderRunning) {
                // The loader thread has this name in hand; wait for its result, then look again. The
                // predicate makes a spurious wake-up harmless, and the lock is held once here.
                const uint64_t id = request->id;
                wakeUp.wait(lock,
                            [&] { return requests.empty() || requests.front().id != id || !loaderRunning; });
                continue;
            }
            // The request is not yet being decoded, or the loader has stopped: it is cancelled and
            // the name is loaded here instead.
            requests.erase(request);
        }
        auto surface = makeSurface ? makeSurface() : nullptr;
        if (!surface) {
            *failure = "no surface could be made";
            return nullptr;
        }
        if (mode != 0) {
            // withinBudget marks mode 2. Ids only grow, so the loader can tell a name queued again
            // from the request it was decoding.
            requests.push_back(SRequest{nextRequestId++, name, std::move(surface), mode == 2});
            wakeUp.notify_all();
            return nullptr;
        }
        SImageSource source;
        // loadFile returns true on failure.
        if (!imageLoaders || imageLoaders->loadFile(surface, name, &source)) {
            *failure = getImageLoadError();
            if (failure->empty()) *failure = "the image cannot be loaded";
            return nullptr;
        }
        makeLive(name, surface, absoluteSource(source));
        return surface;
    }
}

void CSurfaceManager::makeLive(const std::string& name, const std::shared_ptr<ISurface>& surface,
                               const SImageSource& source) {
    live[name] = surface;
    // Only surfaces read from a loose file get a source, so only they can turn stale. The size is
    // counted once, as getByteSize reports it now, and forget later subtracts that same figure.
    if (!source.file.empty()) sources[surface.get()] = source;
    names[surface.get()] = name;
    holderCounts[surface.get()] = 1;
    const uint64_t size = byteSizeOf(*surface);
    byteSizes[surface.get()] = size;
    used += size;
}

bool CSurfaceManager::isStale(const ISurface* surface) const {
    const auto source = sources.find(surface);
    // A surface without a recorded source is never stale.
    return source != sources.end() && stampOfNativePath(source->second.file) != source->second.stamp;
}

void CSurfaceManager::withdraw(TSurfaceMap::iterator liveEntry) {
    // The name, the holder and bound counts and the bytes all stay; only lookups stop finding the
    // surface, and used keeps its bytes until forget.
    withdrawn.insert(liveEntry->second.get());
    live.erase(liveEntry);
}

void CSurfaceManager::forget(const ISurface* surface) {
    sources.erase(surface);
    withdrawn.erase(surface);
    auto size = byteSizes.find(surface);
    if (size != byteSizes.end()) {
        // The min keeps used from wrapping below zero.
        used -= std::min(used, size->second);
        byteSizes.erase(size);
    }
}

void CSurfaceManager::unbind(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Cancelling a queued load comes before giving back any hold.
    auto request = std::find_if(requests.begin(), requests.end(),
                                [&](const SRequest& queued) { return queued.name == name; });
    if (request != requests.end()) {
        // A request the loader thread is decoding stays cancelled: it finds another head, or none.
        requests.erase(request);
        return;
    }
    // A bound hold on a surface withdrawn since goes back first: a script that binds the name again after
    // the file was rewritten means to keep the new picture.
    const ISurface* target = nullptr;
    for (const ISurface* old : withdrawn) {
        // Withdrawn surfaces keep their names entry, so this lookup finds it rather than inserting
        // one.
        if (boundCounts.count(old) && names[old] == name) {
            target = old;
            break;
        }
    }
    auto liveEntry = live.find(name);
    if (!target && liveEntry != live.end() && boundCounts.count(liveEntry->second.get()))
        target = liveEntry->second.get();
    if (!target) return;
    auto bound = boundCounts.find(target);
    // The bound count goes down first, then releaseLocked gives back the ordinary hold.
    if (--bound->second <= 0) boundCounts.erase(bound);
    releaseLocked(target);
}

void CSurfaceManager::release(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    releaseLocked(surface.get());
}

void CSurfaceManager::releaseLocked(const ISurface* surface) {
    auto named = names.find(surface);
    if (named == names.end()) return;
    const std::string name = named->second;
    int& count = holderCounts[surface];
    --count;
    auto bound = boundCounts.find(surface);
    // Bound holds never exceed holds: with 2 holders both bound, a plain release leaves 1 holder
    // and clamps bound to 1.
    if (bound != boundCounts.end() && bound->second > count) {
        bound->second = count;
        if (count <= 0) boundCounts.erase(bound);
    }
    if (count > 0) return;
    if (withdrawn.count(surface)) {
        // Its name may be live again with the file's new picture; that entry is not this surface's.
        forget(surface);
    } else {
        auto liveEntry = live.find(name);
        // used still includes this surface: with a limit of 0, any nonzero used drops it instead
        // of caching it.
        if (used > limit) {
            forget(surface);
        } else {
            // Cached bytes stay in used; the name goes to the back of releaseOrder, so eviction
            // takes the oldest release first.
            cached[name] = liveEntry->second;
            releaseOrder.push_back(name);
        }
        live.erase(liveEntry);
    }
    names.erase(named);
    holderCounts.erase(surface);
}

void CSurfaceManager::removeCachedLocked(TSurfaceMap::iterator entry) {
    forget(entry->second.get());
    auto order = std::find(releaseOrder.begin(), releaseOrder.end(), entry->first);
    if (order != releaseOrder.end()) releaseOrder.erase(order);
    cached.erase(entry);
}

void CSurfaceManager::removeCachedByName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto entry = cached.find(name);
    if (entry != cached.end()) removeCachedLocked(entry);
}

void CSurfaceManager::removeCachedBySurface(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // Pointers are compared; the loop returns at once, because the erase ends the iterator.
    for (auto entry = cached.begin(); entry != cached.end(); ++entry) {
        if (entry->second == surface) {
            removeCachedLocked(entry);
            return;
        }
    }
}

void CSurfaceManager::clearCache() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    while (!cached.empty()) removeCachedLocked(cached.begin());
}

void CSurfaceManager::evictToBudget() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    evictToBudgetLocked();
}

void CSurfaceManager::evictToBudgetLocked() {
    // Live surfaces cannot be evicted, so used may stay above the limit once releaseOrder runs
    // out.
    while (used > limit && !releaseOrder.empty()) {
        auto entry = cached.find(releaseOrder.front());
        releaseOrder.pop_front();
        // A name whose cached entry is gone is skipped.
        if (entry == cached.end()) continue;
        forget(entry->second.get());
        cached.erase(entry);
    }
}

void CSurfaceManager::startLoader() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (loaderThread.joinable()) return;
    stop = false;
    // loaderRunning is set before the thread starts, so a get that finds its name at the head
    // waits instead of loading it a second time.
    loaderRunning = true;
    loaderThread = std::thread(&CSurfaceManager::loaderMain, this);
    // This wakes the thread for requests queued while no loader ran.
    if (!requests.empty()) wakeUp.notify_all();
}

void CSurfaceManager::stopLoader() {
    std::thread thread;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        if (!loaderThread.joinable()) return;
        stop = true;
        wakeUp.notify_all();
        // The thread is moved out under the lock, so a second call returns early.
        thread = std::move(loaderThread);
    }
    // Joined without the lock: the thread needs it to see the stop flag.
    thread.join();
}

void CSurfaceManager::clearLoadQueue() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The head being decoded goes too; the loader then discards its result by id.
    requests.clear();
}

bool CSurfaceManager::isLoading(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    // The head stays queued through its decode, so a name reads as loading until its result is
    // entered.
    return std::any_of(requests.begin(), requests.end(),
                       [&](const SRequest& queued) { return queued.name == name; });
}

bool CSurfaceManager::isLoadingAny() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return !requests.empty();
}

int CSurfaceManager::getRefCount(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto count = holderCounts.find(surface.get());
    return count == holderCounts.end() ? 0 : count->second;
}

CSurfaceManager::TSurfaceMap CSurfaceManager::getLiveSurfaces() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return live;
}

CSurfaceManager::TSurfaceMap CSurfaceManager::getCachedSurfaces() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return cached;
}

uint64_t CSurfaceManager::getUsedBytes() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return used;
}

uint64_t CSurfaceManager::getLimit() {
    // No lock is taken: limit is written only in the constructor.
    return limit;
}

std::shared_ptr<ISurface> CSurfaceManager::detach(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto named = names.find(surface.get());
    if (named == names.end()) return surface;
    const std::string name = named->second;
    // The sole holder gets the same object back, removed from every map of the pool.
    if (holderCounts[surface.get()] <= 1) {
        // A withdrawn surface's name may be live again with a newer surface, so that entry stays.
        if (!withdrawn.count(surface.get())) live.erase(name);
        forget(surface.get());
        boundCounts.erase(surface.get());
        holderCounts.erase(surface.get());
        names.erase(named);
        return surface;
    }
    auto copy = makeSurface ? makeSurface() : nullptr;
    // create returns true on failure; releaseLocked is then never reached, so the hold stays on
    // the original.
    if (!copy ||
        copy->create(surface->getWidth(), surface->getHeight(), surface->getFormat(), surface->getFlags()))
        return nullptr;
    surface->lock();
    copy->lock();
    // The source and the copy share size and format, so their rows match in length; the copy's
    // unlock fills its storage margin.
    const size_t rowBytes = size_t(std::max(0, surface->getRowBytes()));
    for (int y = 0; y < surface->getHeight(); ++y) {
        const uint8_t* from = surface->getRow(y);
        uint8_t* to = copy->getRow(y);
        if (from && to) std::memcpy(to, from, rowBytes);
    }
    copy->unlock();
    // The copy has no name, so it stays outside the pool, and a later release of it does nothing.
    releaseLocked(surface.get());
    return copy;
}

void CSurfaceManager::loaderMain() {
    // The lock is taken once and held except while decoding, so each wait lets the other threads
    // in.
    std::unique_lock<std::recursive_mutex> lock(mutex);
    for (;;) {
        // The predicate is checked under the lock before every sleep, so a request queued before the
        // wait is never missed and a spurious wake-up just sleeps again.
        wakeUp.wait(lock, [&] { return stop || !requests.empty(); });
        if (stop) break;
        SRequest& head = requests.front();
        // A mode-2 request is dropped once used reaches the limit, taking no hold; waiters are
        // woken to look again.
        if (head.withinBudget && !(used < limit)) {
            requests.pop_front();
            wakeUp.notify_all();
            continue;
        }
        // The fields are copied out, because the reference to the head may dangle once the lock is
        // released.
        const uint64_t id = head.id;
        const std::string name = head.name;
        const std::shared_ptr<ISurface> surface = head.surface;
        lock.unlock();
        SImageSource source;
        const bool failed = !imageLoaders || imageLoaders->loadFile(surface, name, &source);
        const std::string reason = failed ? getImageLoadError() : std::string();
        source = absoluteSource(source);
        lock.lock();
        // Compared by id, not name: a load cancelled and queued again must not take the old result.
        if (requests.empty() || requests.front().id != id) continue;
        if (failed) {
            // Logged while the request is still queued, so that whoever waits for the loads to end finds the
            // line written; outside the lock, as the log may call back into the manager.
            lock.unlock();
            logFailure(name, reason.empty() ? "the image cannot be loaded" : reason);
            lock.lock();
            if (requests.empty() || requests.front().id != id) continue;
        }
        // The request is popped only now, so isLoading stays true until its result is entered.
        requests.pop_front();
        if (!failed) {
            // A stale live surface is withdrawn, just as getLocked does.
            auto liveEntry = live.find(name);
            if (liveEntry != live.end() && isStale(liveEntry->second.get())) {
                withdraw(liveEntry);
                liveEntry = live.end();
            }
            const ISurface* holder = surface.get();
            if (liveEntry == live.end()) {
                makeLive(name, surface, source);
            } else {
                holder = liveEntry->second.get();
                ++holderCounts[holder];
            }
            // The request's own hold, which unbind gives back.
            ++boundCounts[holder];
        }
        // This wakes getLocked callers waiting on this head, and the loop itself.
        wakeUp.notify_all();
    }
    // With loaderRunning false, callers waiting in getLocked stop waiting and load the name
    // themselves.
    loaderRunning = false;
    wakeUp.notify_all();
}

void CSurfaceManager::logFailure(const std::string& name, const std::string& reason) {
    // loadFile's reasons already start with the name.
    const std::string line = reason.compare(0, name.size(), name) == 0 ? reason : name + ": " + reason;
    if (log) {
        log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace tolvane
