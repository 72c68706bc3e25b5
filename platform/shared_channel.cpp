/*
 * Opens or makes the mapping and the two semaphores of a named channel, and wraps the semaphores'
 * post, try-wait and timed-wait calls. create and open both start from closeAll, so one object can
 * be reused. Both return true on failure with the reason filled in, and leave the object closed.
 * In open, each check comes before the object it guards is used: the mapping's owner, mode and
 * size are read from its descriptor, and the semaphores' files are checked before sem_open.
 */
#include "platform/shared_channel.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// POSIX object names begin with a slash: name "abc" with suffix "_map" gives "/abc_map".
std::string objectName(const std::string& name, const char* suffix) {
    return "/" + name + suffix;
}

// True when the file belongs to this user and no one else may open it.
bool isPrivate(const struct stat& info) {
    return info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Named semaphores have no descriptor to check; glibc keeps them as files "sem.<name>" in /dev/shm.
bool semaphoreIsPrivate(const std::string& posixName) {
    struct stat info;
    // substr(1) drops the leading slash, so "/abc_server" is looked for as
    // "/dev/shm/sem.abc_server". lstat does not follow a link there, and only a regular file
    // passes.
    std::string path = "/dev/shm/sem." + posixName.substr(1);
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && isPrivate(info);
}

bool fail(std::string& reason, const std::string& text) {
    reason = text;
    return true;
}

} // namespace

CSharedChannel::~CSharedChannel() {
    closeAll();
}

// Each field is reset after it is released, so a second call, or a call on a channel never opened,
// does nothing more.
void CSharedChannel::closeAll() {
    if (data) munmap(data, size);
    data = nullptr;
    size = 0;
    if (request != SEM_FAILED) sem_close(request);
    if (reply != SEM_FAILED) sem_close(reply);
    request = reply = SEM_FAILED;
}

bool CSharedChannel::open(const std::string& name, std::string& reason) {
    closeAll();
    std::string mapName = objectName(name, "_map");
    int fd = shm_open(mapName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return fail(reason, mapName + ": " + strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || !isPrivate(info)) {
        ::close(fd);
        return fail(reason, mapName + ": not owned by this user alone");
    }
    // The size comes from the object itself and all of it is mapped, so these bounds cap how much
    // memory the peer can make this process map.
    if (info.st_size < (off_t)kMinSize || info.st_size > (off_t)kMaxSize) {
        ::close(fd);
        return fail(reason, mapName + ": size out of range");
    }
    void* mapped = mmap(nullptr, (size_t)info.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return fail(reason, mapName + ": " + strerror(errno));
    data = static_cast<uint8_t*>(mapped);
    size = (uint32_t)info.st_size;
    std::string requestName = objectName(name, "_server"), replyName = objectName(name, "_client");
    if (!semaphoreIsPrivate(requestName) || !semaphoreIsPrivate(replyName)) {
        closeAll();
        return fail(reason, name + ": semaphores missing or not owned by this user alone");
    }
    request = sem_open(requestName.c_str(), 0);
    reply = sem_open(replyName.c_str(), 0);
    if (request == SEM_FAILED || reply == SEM_FAILED) {
        // errno is saved first because closeAll's unmap and close calls may change it.
        int error = errno;
        closeAll();
        return fail(reason, name + ": " + strerror(error));
    }
    return false;
}

bool CSharedChannel::create(const std::string& name, uint32_t mappingSize, std::string& reason) {
    closeAll();
    if (mappingSize < kMinSize || mappingSize > kMaxSize) return fail(reason, "mapping size out of range");
    // Mode bits are asked for exactly, whatever the caller's umask lets through.
    mode_t previous = umask(077);
    std::string mapName = objectName(name, "_map");
    // O_EXCL makes this fail when the name exists, so the channel never adopts an existing object.
    int fd = shm_open(mapName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        umask(previous);
        return fail(reason, mapName + ": " + strerror(errno));
    }
    // A new object has size 0; ftruncate gives it mappingSize bytes before it is mapped.
    if (ftruncate(fd, mappingSize) != 0) {
        int error = errno;
        ::close(fd);
        umask(previous);
        return fail(reason, mapName + ": " + strerror(error));
    }
    void* mapped = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        umask(previous);
        return fail(reason, mapName + ": " + strerror(errno));
    }
    data = static_cast<uint8_t*>(mapped);
    size = mappingSize;
    // Both semaphores start at 0, so the first wait blocks until the peer posts.
    request = sem_open(objectName(name, "_server").c_str(), O_CREAT | O_EXCL, 0600, 0);
    reply = sem_open(objectName(name, "_client").c_str(), O_CREAT | O_EXCL, 0600, 0);
    int error = errno;
    umask(previous);
    if (request == SEM_FAILED || reply == SEM_FAILED) {
        closeAll();
        return fail(reason, name + " semaphores: " + strerror(error));
    }
    return false;
}

// Errors are ignored, so this can be called for names that were never made or are already gone.
void CSharedChannel::unlink(const std::string& name) {
    shm_unlink(objectName(name, "_map").c_str());
    sem_unlink(objectName(name, "_server").c_str());
    sem_unlink(objectName(name, "_client").c_str());
}

void CSharedChannel::postRequest() {
    if (request != SEM_FAILED) sem_post(request);
}

void CSharedChannel::postReply() {
    if (reply != SEM_FAILED) sem_post(reply);
}

// sem_trywait consumes one post, so each post is taken only once.
bool CSharedChannel::takeRequest() {
    return request != SEM_FAILED && sem_trywait(request) == 0;
}

bool CSharedChannel::takeReply() {
    return reply != SEM_FAILED && sem_trywait(reply) == 0;
}

bool CSharedChannel::waitRequest(int ms) {
    return waitFor(request, ms);
}

bool CSharedChannel::waitReply(int ms) {
    return waitFor(reply, ms);
}

bool CSharedChannel::waitFor(sem_t* semaphore, int ms) {
    if (semaphore == SEM_FAILED) return false;
    // sem_timedwait needs an absolute CLOCK_REALTIME deadline. For ms 1500 at now = s seconds +
    // 700000000 ns, the seconds gain 1 and the nanoseconds reach 1200000000, which the carry turns
    // into s + 2 seconds + 200000000 ns.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // A wait cut short by a signal resumes against the same deadline, so the whole wait does not
    // pass ms. A timeout or any other error gives false.
    while (sem_timedwait(semaphore, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

} // namespace tolvane
