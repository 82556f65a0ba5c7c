// The asking side of a descriptor hand-over, and what both sides share.
#include "kernel/handover.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handoverwire.h"
#include "kernel/namedobject.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A peer that went away mid-exchange reads as a broken pipe, whichever side noticed.
DWORD LinkError(int err)
{
    return err == EPIPE || err == ECONNRESET ? DWORD(ERROR_BROKEN_PIPE) : Win32FromErrno(err);
}

/* Connects a non-blocking socket to an endpoint's file. A full backlog (EAGAIN) is a busy
 * owner: try again until the deadline. */
DWORD ConnectEndpoint(const std::string& path, HandoverClock::time_point deadline, int& fdOut)
{
    // Setting the output first means every failure path below leaves it at -1 without further
    // work.
    fdOut = -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path comes from HandoverSocketPath, which has already checked that it is shorter than
    // sun_path; the zeroed address supplies the terminating NUL.
    memcpy(address.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Win32FromErrno(errno);
    for (;;) {
        // A non-blocking Unix stream connect either completes at once or fails with EAGAIN when
        // the listener's backlog is full, so no wait for EINPROGRESS is needed.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            fdOut = fd;
            return ERROR_SUCCESS;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        // A busy owner is retried every 5 ms; once the deadline has passed, the same EAGAIN
        // becomes ERROR_TIMEOUT in the switch below.
        if (err == EAGAIN && HandoverClock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        close(fd);
        switch (err) {
        case EAGAIN:
            return ERROR_TIMEOUT;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ECONNREFUSED:
            return ERROR_CONNECTION_REFUSED;
        default:
            return Win32FromErrno(err);
        }
    }
}

// The endpoint must be served by the process its name says, under our uid.
bool EndpointIsGenuine(int fd, uint32_t pid)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    // A short or failed credentials read counts as not genuine, so the caller refuses the
    // endpoint.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    // The pid match ties the connection to the process the name claims, and it is checked before
    // the token is ever sent.
    return HandoverPeerAllowed(peer) && uint32_t(peer.pid) == pid;
}

void CloseAll(const std::vector<int>& fds)
{
    for (int fd : fds)
        close(fd);
}

/* Reads the answer and whatever descriptors come with it; each is close-on-exec from the
 * moment it exists in this process (MSG_CMSG_CLOEXEC). */
DWORD ReadAnswer(int fd, HandoverClock::time_point deadline, unsigned char (&answer)[kHandoverAnswerSize],
                 std::vector<int>& received)
{
    // got accumulates across partial reads; a truncation is only remembered, so reading continues
    // until all 8 bytes have arrived.
    size_t got = 0;
    bool truncated = false;
    while (got < kHandoverAnswerSize) {
        int ready = HandoverWaitReady(fd, POLLIN, deadline, -1);
        if (ready < 0)
            return Win32FromErrno(errno);
        if (ready == 0)
            return ERROR_TIMEOUT;
        // Room for more than the one descriptor we expect, so that extra ones are seen and closed.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 8)];
        iovec part{answer + got, kHandoverAnswerSize - got};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t count = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        if (count < 0) {
            // EAGAIN after a ready poll, or an interrupted call, goes back to waiting under the
            // same deadline.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return LinkError(errno);
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            // The payload length gives the descriptor count: for example, a cmsg_len of
            // CMSG_LEN(8) yields two 4-byte descriptors.
            const size_t bytes = header->cmsg_len - CMSG_LEN(0);
            for (size_t i = 0; i + sizeof(int) <= bytes; i += sizeof(int)) {
                int passed = -1;
                memcpy(&passed, CMSG_DATA(header) + i, sizeof(int));
                received.push_back(passed);
            }
        }
        // More descriptors than the control buffer holds sets MSG_CTRUNC; the answer is then
        // reported as ERROR_INVALID_DATA.
        if (message.msg_flags & MSG_CTRUNC)
            truncated = true;
        // End of stream before 8 bytes is a broken pipe; descriptors already collected stay in
        // received for the caller to close.
        if (count == 0)
            return ERROR_BROKEN_PIPE;
        got += size_t(count);
    }
    return truncated ? ERROR_INVALID_DATA : ERROR_SUCCESS;
}

// Sets both outputs so that the result and the thread's last error always agree.
DWORD Fail(DWORD error, int& fdOut)
{
    fdOut = -1;
    SetLastError(error);
    return error;
}

} // namespace

std::string HandoverMakeEndpointName(uint32_t pid, uint32_t nonce)
{
    char text[32];
    // %08x zero-pads to 8 lowercase digits: pid 1234 with nonce 0x1a gives "1234-0000001a", which
    // HandoverParseEndpointName accepts back.
    snprintf(text, sizeof(text), "%u-%08x", unsigned(pid), unsigned(nonce));
    return text;
}

bool HandoverParseEndpointName(std::string_view name, uint32_t& pid, uint32_t& nonce)
{
    // Only the first dash counts, so a second dash among the hex digits fails the character check.
    const size_t dash = name.find('-');
    // Decimal without leading zeros (one spelling per process), then exactly 8 lowercase hex.
    if (dash == std::string_view::npos || dash == 0 || dash > 10 || name.size() != dash + 9)
        return false;
    // A leading zero is refused, which also rules out pid 0.
    if (name[0] == '0')
        return false;
    // Up to 10 decimal digits fit in 64 bits without overflow; the result is then capped at the
    // largest positive 32-bit pid.
    uint64_t pidValue = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        pidValue = pidValue * 10 + uint64_t(name[i] - '0');
    }
    if (pidValue > 0x7FFFFFFFu)
        return false;
    uint32_t nonceValue = 0;
    // Exactly 8 hex digits fill 32 bits, so the shifts cannot overflow.
    for (size_t i = dash + 1; i < name.size(); ++i) {
        const char c = name[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else
            return false;
        nonceValue = nonceValue << 4 | digit;
    }
    // A zero nonce is refused, as the server never draws one.
    if (nonceValue == 0)
        return false;
    pid = uint32_t(pidValue);
    nonce = nonceValue;
    return true;
}

bool HandoverPeerAllowed(const struct ucred& peer)
{
    // Only the uid is compared here; EndpointIsGenuine adds the pid check on the asking side.
    return peer.uid == geteuid();
}

bool HandoverPathFits(const std::string& path)
{
    // Strictly less, so the path plus its terminating NUL fits.
    return path.size() < sizeof(sockaddr_un::sun_path);
}

std::string HandoverSocketPath(std::string_view endpointName)
{
    uint32_t pid = 0;
    uint32_t nonce = 0;
    // A parsed name holds only digits, a dash and hex, so it cannot carry a slash or ".." into the
    // path.
    if (!HandoverParseEndpointName(endpointName, pid, nonce)) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    std::string dir = RuntimeDirectory();
    if (dir.empty())
        return {};
    // For example, "<runtime dir>/handover.1234-0000001a".
    std::string path = dir + "/" + kHandoverFilePrefix + std::string(endpointName);
    if (!HandoverPathFits(path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return {};
    }
    return path;
}

int HandoverWaitReady(int fd, short events, HandoverClock::time_point deadline, int stopFd)
{
    for (;;) {
        // The remaining time is recomputed on every pass, so interruptions and the 1-second poll
        // slices never stretch the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - HandoverClock::now()).count();
        if (left <= 0)
            return 0;
        pollfd entries[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        // The stop descriptor is polled only when one is given; the cap keeps the int conversion
        // in range.
        const int waited = poll(entries, stopFd >= 0 ? 2 : 1, left > 1000 ? 1000 : int(left));
        if (waited < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Stop is checked first, so it wins even when fd is ready in the same poll.
        if (stopFd >= 0 && entries[1].revents)
            return 0;
        // An error or hang-up is "ready": the next read or write reports it.
        if (entries[0].revents)
            return 1;
    }
}

DWORD HandoverSendAll(int fd, const void* bytes, size_t count, int passFd, HandoverClock::time_point deadline,
                      int stopFd)
{
    const unsigned char* next = static_cast<const unsigned char*>(bytes);
    size_t left = count;
    while (left > 0) {
        // The descriptor is attached only while passFd is still set, which is for the first
        // sendmsg only.
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int))] = {};
        iovec part{const_cast<unsigned char*>(next), left};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passFd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            memcpy(CMSG_DATA(header), &passFd, sizeof(int));
        }
        // MSG_NOSIGNAL turns a vanished peer into EPIPE, which LinkError maps to a broken pipe,
        // instead of raising SIGPIPE.
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            next += sent;
            left -= size_t(sent);
            passFd = -1; // it went with the first bytes
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // A full buffer (EAGAIN), or a send of zero bytes, falls through to wait for POLLOUT.
        if (sent < 0 && errno != EAGAIN)
            return LinkError(errno);
        const int ready = HandoverWaitReady(fd, POLLOUT, deadline, stopFd);
        if (ready < 0)
            return Win32FromErrno(errno);
        if (ready == 0)
            return ERROR_TIMEOUT;
    }
    return ERROR_SUCCESS;
}

void HandoverPutLe32(unsigned char* at, uint32_t value)
{
    // The byte order is fixed regardless of the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t HandoverGetLe32(const unsigned char* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

DWORD HandoverRequest(std::string_view endpointName, uint64_t token, DWORD timeoutMs, int& fdOut)
{
    fdOut = -1;
    // One deadline covers connecting, sending and reading, so timeoutMs bounds the whole exchange.
    const auto deadline = HandoverClock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t pid = 0;
    uint32_t nonce = 0;
    if (!HandoverParseEndpointName(endpointName, pid, nonce))
        return Fail(ERROR_INVALID_NAME, fdOut);
    if (token == 0)
        return Fail(ERROR_INVALID_PARAMETER, fdOut);
    const std::string path = HandoverSocketPath(endpointName);
    if (path.empty())
        return Fail(GetLastError(), fdOut);

    int fd = -1;
    DWORD result = ConnectEndpoint(path, deadline, fd);
    if (result != ERROR_SUCCESS)
        return Fail(result, fdOut);
    // The endpoint is verified before the token is sent, so an endpoint that fails the check never
    // sees it.
    if (!EndpointIsGenuine(fd, pid)) {
        close(fd);
        return Fail(ERROR_ACCESS_DENIED, fdOut);
    }

    unsigned char request[kHandoverRequestSize];
    memcpy(request, kHandoverRequestMagic, 4);
    HandoverPutLe32(request + 4, kHandoverVersion);
    // The token's low half goes in bytes 8–11 and its high half in bytes 12–15.
    HandoverPutLe32(request + 8, uint32_t(token));
    HandoverPutLe32(request + 12, uint32_t(token >> 32));
    const DWORD sent = HandoverSendAll(fd, request, sizeof(request), -1, deadline, -1);
    // A broken pipe is tolerated here because a refusal may already be waiting to be read.
    if (sent != ERROR_SUCCESS && sent != ERROR_BROKEN_PIPE) {
        close(fd);
        return Fail(sent, fdOut);
    }

    // A refusal is answered before the owner reads the request, and the owner closes at once:
    // our send may then fail, yet the answer is still there to read.
    unsigned char answer[kHandoverAnswerSize];
    std::vector<int> received;
    result = ReadAnswer(fd, deadline, answer, received);
    close(fd);
    // When reading also fails after a failed send, the send's error is the one reported.
    if (result != ERROR_SUCCESS && sent != ERROR_SUCCESS)
        result = sent;
    if (result == ERROR_SUCCESS && memcmp(answer, kHandoverAnswerMagic, 4) != 0)
        result = ERROR_INVALID_DATA;
    if (result == ERROR_SUCCESS) {
        // A nonzero status is the owner's Win32 code and is returned as it stands.
        const uint32_t status = HandoverGetLe32(answer + 4);
        if (status != ERROR_SUCCESS)
            result = status;
        else if (received.size() != 1)
            result = ERROR_INVALID_DATA;
    }
    if (result != ERROR_SUCCESS) {
        CloseAll(received);
        return Fail(result, fdOut);
    }
    // Ownership of the only received descriptor passes to the caller.
    fdOut = received.front();
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}

bool HandoverEndpointAlive(std::string_view endpointName)
{
    uint32_t pid = 0;
    uint32_t nonce = 0;
    if (!HandoverParseEndpointName(endpointName, pid, nonce)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const std::string path = HandoverSocketPath(endpointName);
    if (path.empty())
        return false;
    int fd = -1;
    // A live server accepts at once, even when busy (the backlog takes it); a moment suffices.
    const DWORD result = ConnectEndpoint(path, HandoverClock::now() + std::chrono::milliseconds(200), fd);
    if (result == ERROR_TIMEOUT)
        return true; // a full backlog: someone is listening
    if (result == ERROR_CONNECTION_REFUSED) {
        // The file is renamed into place only once it listens, so nobody listening means its
        // owner is gone; nobody else will ever bind this name (the nonce is its own).
        unlink(path.c_str());
        SetLastError(result);
        return false;
    }
    if (result != ERROR_SUCCESS) {
        SetLastError(result);
        return false;
    }
    // An endpoint with a different uid or pid reads as not alive, but its file is left in place.
    const bool genuine = EndpointIsGenuine(fd, pid);
    close(fd);
    if (!genuine)
        SetLastError(ERROR_ACCESS_DENIED);
    return genuine;
}
