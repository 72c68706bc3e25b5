#include "graphics/surface_manager.h"

#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tolvane {

namespace {

uint64_t byteSizeOf(const ISurface& surface) {
    const int size = surface.getByteSize();
    return size > 0 ? uint64_t(size) : 0;
}

} // namespace

CSurfaceManager::CSurfaceManager(std::shared_ptr<IGraphicsRenderer> renderer,
                                 std::shared_ptr<CImageLoaders> imageLoaders, int32_t limitSetting,
                                 TLogFunction log)
    : CSurfaceManager(TSurfaceMaker(), std::move(imageLoaders), limitSetting, std::move(log)) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_renderer = std::move(renderer);
    IGraphicsRenderer* maker = m_renderer.get();
    if (maker) m_makeSurface = [maker] { return maker->createSurface(); };
}

CSurfaceManager::CSurfaceManager(TSurfaceMaker makeSurface, std::shared_ptr<CImageLoaders> imageLoaders,
                                 int32_t limitSetting, TLogFunction log)
    : m_makeSurface(std::move(makeSurface)), m_imageLoaders(std::move(imageLoaders)), m_log(std::move(log)),
      // Sign extension: a negative setting becomes a limit no sum of sizes reaches.
      m_limit(uint64_t(int64_t(limitSetting))) {
    startLoader();
}

CSurfaceManager::~CSurfaceManager() {
    stopLoader();
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_requests.clear();
    m_releaseOrder.clear();
    m_live.clear();
    m_cached.clear();
    m_names.clear();
    m_holderCounts.clear();
    m_boundCounts.clear();
    m_byteSizes.clear();
    m_imageLoaders.reset();
    m_makeSurface = nullptr;
    m_renderer.reset();
}

std::shared_ptr<ISurface> CSurfaceManager::get(const std::string& name) {
    return get(name, 0);
}

std::shared_ptr<ISurface> CSurfaceManager::get(const std::string& name, int mode) {
    std::string failure;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto surface = getLocked(lock, name, mode, &failure);
    lock.unlock();
    if (!surface && !failure.empty()) logFailure(name, failure);
    return surface;
}

std::shared_ptr<ISurface> CSurfaceManager::bind(const std::string& name, int mode) {
    std::string failure;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    auto surface = getLocked(lock, name, mode, &failure);
    if (surface) ++m_boundCounts[name];
    lock.unlock();
    if (!surface && !failure.empty()) logFailure(name, failure);
    return surface;
}

std::shared_ptr<ISurface> CSurfaceManager::getLocked(std::unique_lock<std::recursive_mutex>& lock,
                                                     const std::string& name, int mode,
                                                     std::string* failure) {
    for (;;) {
        auto live = m_live.find(name);
        if (live != m_live.end()) {
            ++m_holderCounts[live->second.get()];
            return live->second;
        }
        auto cached = m_cached.find(name);
        if (cached != m_cached.end()) {
            auto surface = cached->second;
            m_releaseOrder.erase(std::find(m_releaseOrder.begin(), m_releaseOrder.end(), name));
            m_cached.erase(cached);
            m_live[name] = surface;
            m_names[surface.get()] = name;
            m_holderCounts[surface.get()] = 1;
            return surface;
        }
        evictToBudgetLocked();
        auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                    [&](const SRequest& queued) { return queued.name == name; });
        if (request != m_requests.end()) {
            if (mode != 0) return nullptr;
            if (request == m_requests.begin() && m_loaderRunning) {
                // The loader thread has this name in hand; wait for its result, then look again. The
                // predicate makes a spurious wake-up harmless, and the lock is held once here.
                const uint64_t id = request->id;
                m_wakeUp.wait(lock, [&] {
                    return m_requests.empty() || m_requests.front().id != id || !m_loaderRunning;
                });
                continue;
            }
            m_requests.erase(request);
        }
        auto surface = m_makeSurface ? m_makeSurface() : nullptr;
        if (!surface) {
            *failure = "no surface could be made";
            return nullptr;
        }
        if (mode != 0) {
            m_requests.push_back(SRequest{m_nextRequestId++, name, std::move(surface), mode == 2});
            m_wakeUp.notify_all();
            return nullptr;
        }
        if (!m_imageLoaders || m_imageLoaders->loadFile(surface, name)) {
            *failure = getImageLoadError();
            if (failure->empty()) *failure = "the image cannot be loaded";
            return nullptr;
        }
        makeLive(name, surface);
        return surface;
    }
}

void CSurfaceManager::makeLive(const std::string& name, const std::shared_ptr<ISurface>& surface) {
    m_live[name] = surface;
    m_names[surface.get()] = name;
    m_holderCounts[surface.get()] = 1;
    const uint64_t size = byteSizeOf(*surface);
    m_byteSizes[surface.get()] = size;
    m_used += size;
}

void CSurfaceManager::forget(const ISurface* surface) {
    auto size = m_byteSizes.find(surface);
    if (size != m_byteSizes.end()) {
        m_used -= std::min(m_used, size->second);
        m_byteSizes.erase(size);
    }
}

void CSurfaceManager::unbind(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto request = std::find_if(m_requests.begin(), m_requests.end(),
                                [&](const SRequest& queued) { return queued.name == name; });
    if (request != m_requests.end()) {
        // A request the loader thread is decoding stays cancelled: it finds another head, or none.
        m_requests.erase(request);
        return;
    }
    auto bound = m_boundCounts.find(name);
    auto live = m_live.find(name);
    if (bound == m_boundCounts.end() || live == m_live.end()) return;
    if (--bound->second <= 0) m_boundCounts.erase(bound);
    releaseLocked(live->second.get());
}

void CSurfaceManager::release(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    releaseLocked(surface.get());
}

void CSurfaceManager::releaseLocked(ISurface* surface) {
    auto named = m_names.find(surface);
    if (named == m_names.end()) return;
    const std::string name = named->second;
    int& count = m_holderCounts[surface];
    --count;
    auto bound = m_boundCounts.find(name);
    if (bound != m_boundCounts.end() && bound->second > count) {
        bound->second = count;
        if (count <= 0) m_boundCounts.erase(bound);
    }
    if (count > 0) return;
    auto live = m_live.find(name);
    if (m_used > m_limit) {
        forget(surface);
    } else {
        m_cached[name] = live->second;
        m_releaseOrder.push_back(name);
    }
    m_live.erase(live);
    m_names.erase(named);
    m_holderCounts.erase(surface);
}

void CSurfaceManager::removeCachedLocked(TSurfaceMap::iterator entry) {
    forget(entry->second.get());
    auto order = std::find(m_releaseOrder.begin(), m_releaseOrder.end(), entry->first);
    if (order != m_releaseOrder.end()) m_releaseOrder.erase(order);
    m_cached.erase(entry);
}

void CSurfaceManager::removeCachedByName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto entry = m_cached.find(name);
    if (entry != m_cached.end()) removeCachedLocked(entry);
}

void CSurfaceManager::removeCachedBySurface(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    for (auto entry = m_cached.begin(); entry != m_cached.end(); ++entry) {
        if (entry->second == surface) {
            removeCachedLocked(entry);
            return;
        }
    }
}

void CSurfaceManager::clearCache() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    while (!m_cached.empty()) removeCachedLocked(m_cached.begin());
}

void CSurfaceManager::evictToBudget() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    evictToBudgetLocked();
}

void CSurfaceManager::evictToBudgetLocked() {
    while (m_used > m_limit && !m_releaseOrder.empty()) {
        auto entry = m_cached.find(m_releaseOrder.front());
        m_releaseOrder.pop_front();
        if (entry == m_cached.end()) continue;
        forget(entry->second.get());
        m_cached.erase(entry);
    }
}

void CSurfaceManager::startLoader() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (m_loaderThread.joinable()) return;
    m_stop = false;
    m_loaderRunning = true;
    m_loaderThread = std::thread(&CSurfaceManager::loaderMain, this);
    if (!m_requests.empty()) m_wakeUp.notify_all();
}

void CSurfaceManager::stopLoader() {
    std::thread thread;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (!m_loaderThread.joinable()) return;
        m_stop = true;
        m_wakeUp.notify_all();
        thread = std::move(m_loaderThread);
    }
    // Joined without the lock: the thread needs it to see the stop flag.
    thread.join();
}

void CSurfaceManager::clearLoadQueue() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_requests.clear();
}

bool CSurfaceManager::isLoading(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [&](const SRequest& queued) { return queued.name == name; });
}

bool CSurfaceManager::isLoadingAny() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return !m_requests.empty();
}

int CSurfaceManager::getRefCount(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto count = m_holderCounts.find(surface.get());
    return count == m_holderCounts.end() ? 0 : count->second;
}

CSurfaceManager::TSurfaceMap CSurfaceManager::getLiveSurfaces() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_live;
}

CSurfaceManager::TSurfaceMap CSurfaceManager::getCachedSurfaces() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_cached;
}

uint64_t CSurfaceManager::getUsedBytes() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_used;
}

uint64_t CSurfaceManager::getLimit() {
    return m_limit;
}

std::shared_ptr<ISurface> CSurfaceManager::detach(const std::shared_ptr<ISurface>& surface) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto named = m_names.find(surface.get());
    if (named == m_names.end()) return surface;
    const std::string name = named->second;
    if (m_holderCounts[surface.get()] <= 1) {
        forget(surface.get());
        m_live.erase(name);
        m_boundCounts.erase(name);
        m_holderCounts.erase(surface.get());
        m_names.erase(named);
        return surface;
    }
    auto copy = m_makeSurface ? m_makeSurface() : nullptr;
    if (!copy ||
        copy->create(surface->getWidth(), surface->getHeight(), surface->getFormat(), surface->getFlags()))
        return nullptr;
    surface->lock();
    copy->lock();
    const size_t rowBytes = size_t(std::max(0, surface->getRowBytes()));
    for (int y = 0; y < surface->getHeight(); ++y) {
        const uint8_t* from = surface->getRow(y);
        uint8_t* to = copy->getRow(y);
        if (from && to) std::memcpy(to, from, rowBytes);
    }
    copy->unlock();
    releaseLocked(surface.get());
    return copy;
}

void CSurfaceManager::loaderMain() {
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    for (;;) {
        // The predicate is checked under the lock before every sleep, so a request queued before the
        // wait is never missed and a spurious wake-up just sleeps again.
        m_wakeUp.wait(lock, [&] { return m_stop || !m_requests.empty(); });
        if (m_stop) break;
        SRequest& head = m_requests.front();
        if (head.withinBudget && !(m_used < m_limit)) {
            m_requests.pop_front();
            m_wakeUp.notify_all();
            continue;
        }
        const uint64_t id = head.id;
        const std::string name = head.name;
        const std::shared_ptr<ISurface> surface = head.surface;
        lock.unlock();
        const bool failed = !m_imageLoaders || m_imageLoaders->loadFile(surface, name);
        const std::string reason = failed ? getImageLoadError() : std::string();
        lock.lock();
        // Compared by id, not name: a load cancelled and queued again must not take the old result.
        if (m_requests.empty() || m_requests.front().id != id) continue;
        m_requests.pop_front();
        if (!failed) {
            auto live = m_live.find(name);
            if (live == m_live.end()) {
                makeLive(name, surface);
            } else {
                ++m_holderCounts[live->second.get()];
            }
            // The request's own hold, which unbind gives back.
            ++m_boundCounts[name];
        }
        m_wakeUp.notify_all();
        if (failed) {
            lock.unlock();
            logFailure(name, reason.empty() ? "the image cannot be loaded" : reason);
            lock.lock();
        }
    }
    m_loaderRunning = false;
    m_wakeUp.notify_all();
}

void CSurfaceManager::logFailure(const std::string& name, const std::string& reason) {
    // loadFile's reasons already start with the name.
    const std::string line = reason.compare(0, name.size(), name) == 0 ? reason : name + ": " + reason;
    if (m_log) {
        m_log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

} // namespace tolvane
