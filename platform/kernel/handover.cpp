// The serving side of a descriptor hand-over: the registry of shared descriptors and the
// endpoint thread that answers other processes' requests for them.
#include "kernel/handover.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "kernel/handoverwire.h"
#include "kernel/namedobject.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request from another local process arrives whole at once; a peer that dawdles longer
// than this only delays the others by as much.
constexpr auto kServeTimeout = std::chrono::milliseconds(1000);

struct CHandoverState
{
    std::mutex m_lock;
    // token -> the registry's own duplicate of the descriptor
    std::map<uint64_t, int> m_registered;
    // The running server, if any.
    std::thread* m_thread = nullptr;
    std::thread* m_threadOfParent = nullptr;
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::string m_name;
    std::string m_path;
    // Set at library unload: no server is started after it.
    bool m_unloaded = false;
};

void ForgetAfterFork();

CHandoverState& State()
{
    // Never destroyed: a registration may be dropped by another library's static destructor.
    static CHandoverState* state = [] {
        auto* made = new CHandoverState;
        pthread_atfork([] { State().m_lock.lock(); }, [] { State().m_lock.unlock(); },
                       [] {
                           State().m_lock.unlock();
                           ForgetAfterFork();
                       });
        return made;
    }();
    return *state;
}

/* A child made by fork has no server thread and is asked for nothing: its copies of the
 * registry's descriptors would only keep the parent's devices open. Its copy of the listening
 * socket is closed; the socket file stays the parent's. */
void ForgetAfterFork()
{
    CHandoverState& state = State();
    for (const auto& entry : state.m_registered)
        close(entry.second);
    state.m_registered.clear();
    if (state.m_listenFd >= 0)
        close(state.m_listenFd);
    if (state.m_stopFd >= 0)
        close(state.m_stopFd);
    state.m_listenFd = -1;
    state.m_stopFd = -1;
    // The thread exists only in the parent; its object can be neither joined nor destroyed
    // here, so it is kept aside (still reachable) instead.
    if (state.m_thread)
        state.m_threadOfParent = state.m_thread;
    state.m_thread = nullptr;
    state.m_name.clear();
    state.m_path.clear();
}

bool RandomNonZero32(uint32_t& value)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t drawn = 0;
        if (getrandom(&drawn, sizeof(drawn), 0) != ssize_t(sizeof(drawn))) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (drawn != 0) {
            value = drawn;
            return true;
        }
    }
    return false;
}

DWORD Answer(int fd, DWORD status, int passFd, int stopFd)
{
    unsigned char answer[kHandoverAnswerSize];
    memcpy(answer, kHandoverAnswerMagic, 4);
    HandoverPutLe32(answer + 4, status);
    return HandoverSendAll(fd, answer, sizeof(answer), status == ERROR_SUCCESS ? passFd : -1,
                           HandoverClock::now() + kServeTimeout, stopFd);
}

/* Reads a whole request. False for a peer that closed without one (a liveness test), sent
 * too little in time, or a stop. */
bool ReadRequest(int fd, unsigned char (&request)[kHandoverRequestSize], int stopFd)
{
    const auto deadline = HandoverClock::now() + kServeTimeout;
    size_t got = 0;
    while (got < kHandoverRequestSize) {
        const int ready = HandoverWaitReady(fd, POLLIN, deadline, stopFd);
        if (ready <= 0)
            return false;
        // recv, not recvmsg: descriptors a peer might push at us are dropped by the kernel.
        const ssize_t count = recv(fd, request + got, kHandoverRequestSize - got, MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return false;
        got += size_t(count);
    }
    return true;
}

void ServeConnection(int fd, int stopFd)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer) ||
        !HandoverPeerAllowed(peer)) {
        Trace("kernel", "handover: refused a peer of uid %u (pid %d)", unsigned(peer.uid), int(peer.pid));
        Answer(fd, ERROR_ACCESS_DENIED, -1, stopFd);
        return;
    }
    unsigned char request[kHandoverRequestSize];
    if (!ReadRequest(fd, request, stopFd))
        return;
    if (memcmp(request, kHandoverRequestMagic, 4) != 0 || HandoverGetLe32(request + 4) != kHandoverVersion) {
        Answer(fd, ERROR_INVALID_DATA, -1, stopFd);
        return;
    }
    const uint64_t token = uint64_t(HandoverGetLe32(request + 8)) | uint64_t(HandoverGetLe32(request + 12))
                                                                        << 32;
    int copy = -1;
    DWORD status = ERROR_NOT_FOUND;
    {
        // Duplicated under the lock: an unregistration cannot close it under our feet.
        CHandoverState& state = State();
        std::lock_guard<std::mutex> guard(state.m_lock);
        auto found = state.m_registered.find(token);
        if (found != state.m_registered.end()) {
            copy = fcntl(found->second, F_DUPFD_CLOEXEC, 3);
            status = copy >= 0 ? DWORD(ERROR_SUCCESS) : Win32FromErrno(errno);
        }
    }
    const DWORD sent = Answer(fd, status, copy, stopFd);
    if (sent != ERROR_SUCCESS)
        Trace("kernel", "handover: answer to pid %d not delivered (error %u)", int(peer.pid), unsigned(sent));
    if (copy >= 0)
        close(copy);
}

// Set by the server thread once it runs. Nothing of it is on the heap: a child made by fork
// while the thread held a reference would count that memory as leaked.
struct CStarted
{
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_running = false;
};

void ServeLoop(int listenFd, int stopFd, CStarted* started)
{
    {
        // Notified under the lock: the starter cannot go (and take `started` with it) before.
        std::lock_guard<std::mutex> guard(started->m_lock);
        started->m_running = true;
        started->m_changed.notify_one();
    }
    for (;;) {
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // No time-out needed: the stop descriptor ends this wait.
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (entries[1].revents)
            break;
        if (!(entries[0].revents & POLLIN))
            continue;
        const int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            // Out of descriptors: pause rather than spin on a connection we cannot take.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd stop{stopFd, POLLIN, 0};
                poll(&stop, 1, 50);
            }
            continue;
        }
        ServeConnection(connection, stopFd);
        close(connection);
    }
}

/* Binds and listens under a temporary name, then renames into place: a socket file under an
 * endpoint name is always one that listened, so nobody listening there means a dead owner. */
DWORD StartServer(CHandoverState& state)
{
    const std::string dir = RuntimeDirectory();
    if (dir.empty())
        return GetLastError();
    uint32_t nonce = 0;
    if (!RandomNonZero32(nonce))
        return Win32FromErrno(errno);
    const std::string name = HandoverMakeEndpointName(uint32_t(getpid()), nonce);
    const std::string path = dir + "/" + kHandoverFilePrefix + name;
    const std::string temporary = path + ".new";
    if (!HandoverPathFits(temporary))
        return ERROR_FILENAME_EXCED_RANGE;

    const int listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0)
        return Win32FromErrno(errno);
    auto fail = [&](int err) {
        close(listenFd);
        unlink(temporary.c_str());
        return Win32FromErrno(err);
    };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, temporary.data(), temporary.size());
    unlink(temporary.c_str());
    if (bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return fail(errno);
    // The directory already keeps others out; the file does too.
    if (chmod(temporary.c_str(), 0600) != 0 || listen(listenFd, 32) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno);
    const int stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        const int err = errno;
        unlink(path.c_str());
        return fail(err);
    }
    // The thread takes no signals meant for the application's own threads.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread* thread = nullptr;
    CStarted started;
    try {
        thread = new std::thread(ServeLoop, listenFd, stopFd, &started);
    } catch (...) {
        thread = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Returns only once the thread is past its own start-up: a caller that forks next must not
    // catch it halfway (a child inherits whatever lock it held then, a sanitizer's allocator
    // lock among them, and hangs on it).
    if (thread) {
        std::unique_lock<std::mutex> lock(started.m_lock);
        started.m_changed.wait(lock, [&] { return started.m_running; });
    }
    if (!thread) {
        close(stopFd);
        unlink(path.c_str());
        return fail(EAGAIN);
    }
    state.m_thread = thread;
    state.m_listenFd = listenFd;
    state.m_stopFd = stopFd;
    state.m_name = name;
    state.m_path = path;
    return ERROR_SUCCESS;
}

void StopServer(bool unloading)
{
    CHandoverState& state = State();
    std::thread* thread = nullptr;
    int listenFd = -1;
    int stopFd = -1;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(state.m_lock);
        if (unloading)
            state.m_unloaded = true;
        std::swap(thread, state.m_thread);
        std::swap(listenFd, state.m_listenFd);
        std::swap(stopFd, state.m_stopFd);
        path.swap(state.m_path);
        state.m_name.clear();
    }
    if (!path.empty())
        unlink(path.c_str());
    if (thread) {
        const uint64_t one = 1;
        if (write(stopFd, &one, sizeof(one)) != ssize_t(sizeof(one))) {
            // An eventfd takes a write until its counter would overflow: it cannot fail here.
        }
        // Every wait of the thread also watches the stop descriptor, so this returns promptly.
        thread->join();
        delete thread;
    }
    if (listenFd >= 0)
        close(listenFd);
    if (stopFd >= 0)
        close(stopFd);
}

// State lock held.
std::string StartLocked(CHandoverState& state)
{
    if (state.m_unloaded) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return {};
    }
    const DWORD started = StartServer(state);
    if (started != ERROR_SUCCESS) {
        Trace("kernel", "handover: endpoint not started (error %u)", unsigned(started));
        SetLastError(started);
        return {};
    }
    SetLastError(ERROR_SUCCESS);
    return state.m_name;
}

// The endpoint's socket file is where others look for it.
bool EndpointInPlace(const std::string& path)
{
    struct stat info
    {
    };
    const std::string dir = RuntimeDirectory();
    return !dir.empty() && path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/' && lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

struct CHandoverUnload
{
    ~CHandoverUnload()
    {
        StopServer(true);
        CHandoverState& state = State();
        std::lock_guard<std::mutex> guard(state.m_lock);
        for (const auto& entry : state.m_registered)
            close(entry.second);
        state.m_registered.clear();
    }
} g_unload;

DWORD Result(DWORD code)
{
    SetLastError(code);
    return code;
}

} // namespace

DWORD HandoverRegister(int fd, uint64_t& token)
{
    token = 0;
    if (fd < 0)
        return Result(ERROR_INVALID_HANDLE);
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return Result(errno == EBADF ? DWORD(ERROR_INVALID_HANDLE) : Win32FromErrno(errno));
    CHandoverState& state = State();
    std::lock_guard<std::mutex> guard(state.m_lock);
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint32_t drawn = 0;
        if (!RandomNonZero32(drawn))
            break;
        if (state.m_registered.emplace(drawn, copy).second) {
            token = drawn;
            return Result(ERROR_SUCCESS);
        }
    }
    close(copy);
    return Result(ERROR_NOT_ENOUGH_MEMORY);
}

DWORD HandoverUnregister(uint64_t token)
{
    int copy = -1;
    {
        CHandoverState& state = State();
        std::lock_guard<std::mutex> guard(state.m_lock);
        auto found = state.m_registered.find(token);
        if (found == state.m_registered.end())
            return Result(ERROR_NOT_FOUND);
        copy = found->second;
        state.m_registered.erase(found);
    }
    close(copy);
    return Result(ERROR_SUCCESS);
}

std::string HandoverEndpointName()
{
    CHandoverState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.m_lock);
        if (state.m_thread) {
            if (EndpointInPlace(state.m_path))
                return state.m_name;
        } else {
            return StartLocked(state);
        }
    }
    // Its socket file is gone (the directory was cleaned, or is another one now): nobody can
    // reach this endpoint any more, so a new one takes its place.
    Trace("kernel", "handover: endpoint file gone; starting anew");
    StopServer(false);
    std::lock_guard<std::mutex> guard(state.m_lock);
    return state.m_thread ? state.m_name : StartLocked(state);
}

void HandoverStop()
{
    StopServer(false);
}
