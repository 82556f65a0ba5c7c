#include "linehealth.h"

#include "trace.h"

#include "base/winerror.h"
#include "io/fileio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace portshare {

namespace {

// Bounds of the quiet time: a reply time-out set very short or very long still drains sensibly.
constexpr int kMinQuietMs = 50;
constexpr int kMaxQuietMs = 10000;
// A line that never falls quiet is given up after this many quiet times.
constexpr int kDrainLimitFactor = 4;
constexpr uint32_t kWsaTimedOut = 10060;

} // namespace

int DescriptorOf(PellinHandle handle)
{
    if (handle == PELLIN_INVALID_HANDLE)
        return -1;
    if (PellinIsSocket(handle))
        return PellinGetSocketHandle(handle);
    return FileDescriptorOf(static_cast<HANDLE>(handle));
}

size_t DrainUntilQuiet(PellinHandle handle)
{
    const int fd = DescriptorOf(handle);
    if (fd < 0)
        return 0;
    const int timeout = PellinGetTimeout(handle);
    const int quiet = std::clamp(timeout > 0 ? timeout : 1000, kMinQuietMs, kMaxQuietMs);
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(quiet * kDrainLimitFactor);
    const bool socket = PellinIsSocket(handle);
    size_t dropped = 0;
    while (Clock::now() < limit) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, quiet);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || !(entry.revents & POLLIN))
            break; // quiet for a whole time-out, or nothing more will come
        char bytes[512];
        const ssize_t got =
            socket ? recv(fd, bytes, sizeof bytes, MSG_DONTWAIT) : read(fd, bytes, sizeof bytes);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        dropped += size_t(got);
    }
    if (dropped)
        PsTrace("MultiPellin: %zu bytes of a reply nobody waits for dropped from the line\n", dropped);
    return dropped;
}

bool SocketIsDead(int fd)
{
    if (fd < 0)
        return true;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return true;
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&entry, 1, 0) < 0)
        return false;
    if (entry.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL))
        return true;
    if (entry.revents & POLLIN) {
        // Bytes wait, or the end: only the end is death.
        char byte;
        const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    }
    return false;
}

uint64_t DescriptorId(int fd)
{
    struct stat info
    {
    };
    if (fd < 0 || fstat(fd, &info) != 0)
        return 0;
    return uint64_t(info.st_ino);
}

bool IsReplyFailure(uint32_t error)
{
    switch (error) {
    case PELLIN_ERR_COMMUNICATION: // a serial request's attempts all timed out
    case PELLIN_ERR_DISCONNECTED:
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case kWsaTimedOut:
        return true;
    default:
        return false;
    }
}

} // namespace portshare
