// A second process for the kernel tests: reads one command a line on stdin, answers one line
// on stdout ("ok ..." or "fail <error>"), and exits at "exit" or at the end of its input.
#include "base/lasterror.h"
#include "base/winerror.h"
#include "kernel/handles.h"
#include "kernel/handover.h"
#include "kernel/namedobject.h"
#include "kernel/sharedmem.h"
#include "kernel/sync.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The one mutex handle this process works with. create-mutex and open-mutex replace it, and wait,
// release, close-mutex, turn, back-to-back and append all act on whichever handle was set last.
HANDLE g_mutex = nullptr;
// The mapping and view set by create-shm or open-shm. g_viewSize is the size given on that command
// line; read and write check against it, and 0 means no bound is checked.
HANDLE g_mapping = nullptr;
unsigned char* g_view = nullptr;
size_t g_viewSize = 0;

// Each answer is one whole line written straight to the descriptor. If it cannot be written in
// full, the process ends at once with status 3 instead of going on without answering.
void Reply(const std::string& text)
{
    std::string line = text + "\n";
    if (write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
        _exit(3);
}

// Builds the fail answer from the thread's last error code: last error 2 gives "fail 2".
std::string Fail()
{
    return "fail " + std::to_string(GetLastError());
}

// True only when the whole line went out in a single write.
bool AppendLine(int fd, const std::string& line)
{
    return write(fd, line.data(), line.size()) == ssize_t(line.size());
}

// Appends a start and an end line per round while holding the mutex; another writer that
// got in between would show up as interleaved lines.
std::string AppendRounds(const std::string& file, const std::string& tag, int rounds)
{
    // O_APPEND makes each write land at the current end, even while other processes append to the
    // same file.
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return "fail open";
    for (int i = 0; i < rounds; ++i) {
        // Any wait result other than WAIT_OBJECT_0, abandoned included, ends the rounds with
        // Fail().
        if (WaitForSingleObject(g_mutex, 10000) != WAIT_OBJECT_0) {
            close(fd);
            return Fail();
        }
        // The E line is written whether or not the S line succeeded, because AppendLine sits left
        // of the &&. The round is therefore complete before the mutex is released.
        bool written = AppendLine(fd, tag + " S " + std::to_string(i) + "\n");
        // The 200 µs pause widens the window in which a writer not holding the mutex would land
        // between S and E.
        usleep(200);
        written = AppendLine(fd, tag + " E " + std::to_string(i) + "\n") && written;
        ReleaseMutex(g_mutex);
        if (!written) {
            close(fd);
            return "fail write";
        }
    }
    close(fd);
    return "ok";
}

// Waits for the mutex, appends the tag to the file, holds it a while and lets go: the file
// then shows the order in which waiters got it.
std::string TakeTurn(const std::string& file, const std::string& tag, int holdMs)
{
    const DWORD result = WaitForSingleObject(g_mutex, 30000);
    // Abandoned counts as getting the mutex. A timeout is answered "ok <code>" so the test can see
    // it, and only WAIT_FAILED becomes a fail answer.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED)
        return result == WAIT_FAILED ? Fail() : "ok " + std::to_string(result);
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // A failed open still goes on to hold and release, so the mutex is never kept past this call.
    const bool written = fd >= 0 && AppendLine(fd, tag + "\n");
    if (fd >= 0)
        close(fd);
    usleep(useconds_t(holdMs) * 1000);
    ReleaseMutex(g_mutex);
    return written ? "ok " + std::to_string(result) : "fail write";
}

// Takes the mutex back to back (holding it holdMs each time) for totalMs: "ok <turns>".
std::string HoldBackToBack(int totalMs, int holdMs)
{
    // The end time is checked only before each turn, so the call can overrun by up to holdMs. With
    // totalMs 100 and holdMs 30 and no contention, turns start at 0, 30, 60 and 90 ms: the answer
    // is "ok 4" after about 120 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    long turns = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (WaitForSingleObject(g_mutex, 10000) != WAIT_OBJECT_0)
            return Fail();
        usleep(useconds_t(holdMs) * 1000);
        ReleaseMutex(g_mutex);
        ++turns;
    }
    return "ok " + std::to_string(turns);
}

// Gives two lowercase hex digits per byte, high nibble first: byte 0x5a gives "5a".
std::string ToHex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// g_pipeRead is the read end made by "pipe". g_obtained is the descriptor from the last "request".
// g_listener is the socket from "listen", kept open for the rest of the process.
int g_pipeRead = -1;
int g_obtained = -1;
int g_listener = -1;

// Stores the value little-endian: 0x01020304 becomes the bytes 04 03 02 01.
void PutLe32(unsigned char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Speaks the hand-over exchange by hand over a socket path, so that it works where this
// process cannot reach the runtime directory (another uid). Answers "ok <status> <fds>".
std::string RawRequest(const std::string& path, uint64_t token)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path of sun_path's full size or longer is refused. Shorter ones keep a terminating NUL
    // from the zeroed address.
    if (path.size() >= sizeof(address.sun_path))
        return "fail path";
    memcpy(address.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int err = errno;
        if (fd >= 0)
            close(fd);
        return "fail connect " + std::to_string(err);
    }
    // Five-second send and receive limits keep a peer that never answers from hanging the probe.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // The request is 16 bytes: four magic bytes, the value 1 as a little-endian 32-bit word, then
    // the 64-bit token as its low and high 32-bit halves.
    unsigned char request[16] = {'Q', 'X', 'H', 'R'};
    PutLe32(request + 4, 1);
    PutLe32(request + 8, uint32_t(token));
    PutLe32(request + 12, uint32_t(token >> 32));
    // A refused peer may find the connection closed before its request is sent: the answer
    // is still there to read.
    if (send(fd, request, sizeof(request), MSG_NOSIGNAL) != ssize_t(sizeof(request)) && errno != EPIPE &&
        errno != ECONNRESET) {
        close(fd);
        return "fail send";
    }
    unsigned char answer[8] = {};
    // Room for up to four passed descriptors, aligned as cmsghdr requires.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part{answer, sizeof(answer)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // MSG_WAITALL waits for all 8 answer bytes. MSG_CMSG_CLOEXEC marks any received descriptor
    // close-on-exec.
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    close(fd);
    if (got != ssize_t(sizeof(answer)) || memcmp(answer, "QXHA", 4) != 0)
        return "fail answer";
    int fds = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len minus CMSG_LEN(0) is the payload size, so two descriptors give 8 bytes and two
        // turns of the loop.
        for (size_t i = 0; i + sizeof(int) <= header->cmsg_len - CMSG_LEN(0); i += sizeof(int)) {
            int passed = -1;
            memcpy(&passed, CMSG_DATA(header) + i, sizeof(int));
            // Passed descriptors are only counted, and each is closed at once.
            close(passed);
            ++fds;
        }
    }
    // The status is the little-endian word in answer bytes 4 to 7: bytes 05 00 00 00 give 5.
    const uint32_t status = uint32_t(answer[4]) | uint32_t(answer[5]) << 8 | uint32_t(answer[6]) << 16 |
                            uint32_t(answer[7]) << 24;
    return "ok " + std::to_string(status) + " " + std::to_string(fds);
}

// Binds and listens at path but never accepts. Connecting peers stay queued in the backlog of 4
// and get no answer.
std::string Listen(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return "fail path";
    memcpy(address.sun_path, path.data(), path.size());
    g_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_listener < 0 ||
        bind(g_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(g_listener, 4) != 0)
        return "fail listen " + std::to_string(errno);
    return "ok";
}

// Reads until count bytes have come, a poll waits timeoutMs with nothing arriving, or read reports
// end of input. Whatever arrived is answered with "ok", so fewer bytes than asked is not a fail.
std::string ReadPipe(size_t count, int timeoutMs)
{
    std::string text;
    while (text.size() < count) {
        pollfd entry{g_pipeRead, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0)
            break;
        char buffer[256];
        // Capping at the bytes still missing keeps the result from ever going past count.
        ssize_t got = read(g_pipeRead, buffer, std::min(sizeof(buffer), count - text.size()));
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return "ok " + text;
}

std::string RunHandover(const std::string& command, std::istringstream& in)
{
    // Drops the supplementary groups, then the gid, then the uid. Once setuid leaves root, the
    // process can no longer change its groups or gid.
    if (command == "uid") {
        unsigned id = 0;
        in >> id;
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
            return "fail " + std::to_string(errno);
        return "ok";
    }
    if (command == "endpoint") {
        std::string name = HandoverEndpointName();
        // An empty endpoint name means the endpoint could not be had.
        return name.empty() ? Fail() : "ok " + name;
    }
    if (command == "open") {
        std::string path;
        in >> path;
        // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return "fail open";
        uint64_t token = 0;
        DWORD result = HandoverRegister(fd, token);
        close(fd); // the registry keeps its own
        return result ? Fail() : "ok " + std::to_string(token);
    }
    if (command == "pipe") {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return "fail pipe";
        // Only the read end stays here. Once the write end is closed, the registry's copy and
        // whoever obtains it are the only writers, which read-pipe then observes.
        g_pipeRead = ends[0];
        uint64_t token = 0;
        DWORD result = HandoverRegister(ends[1], token);
        close(ends[1]);
        return result ? Fail() : "ok " + std::to_string(token);
    }
    if (command == "read-pipe") {
        size_t count = 0;
        int ms = 0;
        in >> count >> ms;
        // read-pipe before any "pipe" answers "fail nopipe".
        return g_pipeRead < 0 ? "fail nopipe" : ReadPipe(count, ms);
    }
    if (command == "unregister") {
        uint64_t token = 0;
        in >> token;
        return HandoverUnregister(token) ? Fail() : "ok";
    }
    if (command == "request") {
        std::string name;
        uint64_t token = 0;
        DWORD ms = 0;
        in >> name >> token >> ms;
        int fd = -1;
        // On success, any previously obtained descriptor is closed. The new one's close-on-exec
        // flag is reported as 1 or 0, and it is registered again, so the answer is "ok <new token>
        // <cloexec>".
        if (HandoverRequest(name, token, ms, fd) != 0)
            return Fail();
        if (g_obtained >= 0)
            close(g_obtained);
        g_obtained = fd;
        const int cloexec = (fcntl(fd, F_GETFD) & FD_CLOEXEC) ? 1 : 0;
        uint64_t again = 0;
        if (HandoverRegister(fd, again) != 0)
            return Fail();
        return "ok " + std::to_string(again) + " " + std::to_string(cloexec);
    }
    if (command == "write-obtained") {
        std::string text;
        in >> text;
        // text is the next whitespace-free word of the line.
        if (g_obtained < 0 || write(g_obtained, text.data(), text.size()) != ssize_t(text.size()))
            return "fail write";
        return "ok";
    }
    if (command == "raw-request") {
        std::string path;
        uint64_t token = 0;
        in >> path >> token;
        return RawRequest(path, token);
    }
    if (command == "listen") {
        std::string path;
        in >> path;
        return Listen(path);
    }
    if (command == "alive") {
        std::string name;
        in >> name;
        return HandoverEndpointAlive(name) ? "ok 1" : "ok 0";
    }
    if (command == "fork-check") {
        // A child forgets its parent's registrations and endpoint, and leaves them working.
        uint64_t token = 0;
        in >> token;
        // The parent's endpoint name is taken before the fork so the child can compare it with its
        // own.
        const std::string parent = HandoverEndpointName();
        const pid_t child = fork();
        if (child < 0)
            return "fail fork";
        // The child exits 0 only if unregistering the parent's token reports ERROR_NOT_FOUND and
        // it has a non-empty endpoint of its own that differs from the parent's; otherwise it
        // exits 1.
        if (child == 0) {
            const std::string own = HandoverEndpointName();
            const bool forgot = HandoverUnregister(token) == ERROR_NOT_FOUND;
            exit(forgot && !own.empty() && own != parent ? 0 : 1); // static destructors run
        }
        // The child's exit runs the leak checker of a sanitized build, which stops and scans
        // the process: on a loaded machine that alone has taken more than 5 s.
        int status = 0;
        // Polls every 5 ms for up to 60 s instead of blocking, so a hung child is killed and then
        // reaped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, &status, WNOHANG) == child)
                return WIFEXITED(status) ? "ok " + std::to_string(WEXITSTATUS(status)) : "fail signal";
            usleep(5000);
        }
        // Killing the child and then waiting on it leaves no zombie behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return "fail timeout";
    }
    if (command == "stop") {
        HandoverStop();
        return "ok";
    }
    return "fail unknown";
}

std::string Run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    // own is passed to CreateMutexA as the take-ownership flag; open-mutex reads it but does not
    // use it.
    if (command == "create-mutex" || command == "open-mutex") {
        std::string name;
        int own = 0;
        in >> name >> own;
        g_mutex = command == "create-mutex" ? CreateMutexA(nullptr, own, name.c_str())
                                            : OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
        // The last error is part of even a success answer, so the test can tell a new object ("ok
        // 0") from one found again.
        return g_mutex ? "ok " + std::to_string(GetLastError()) : Fail();
    }
    if (command == "wait") {
        DWORD ms = 0;
        in >> ms;
        DWORD result = WaitForSingleObject(g_mutex, ms);
        // A timeout is still "ok <code>"; only WAIT_FAILED is a fail.
        return result == WAIT_FAILED ? Fail() : "ok " + std::to_string(result);
    }
    if (command == "release")
        return ReleaseMutex(g_mutex) ? "ok" : Fail();
    if (command == "close-mutex") {
        // The handle is cleared whether or not the close worked.
        BOOL closed = CloseHandle(g_mutex);
        g_mutex = nullptr;
        return closed ? "ok" : Fail();
    }
    if (command == "turn") {
        std::string file, tag;
        int holdMs = 0;
        in >> file >> tag >> holdMs;
        return TakeTurn(file, tag, holdMs);
    }
    if (command == "back-to-back") {
        int totalMs = 0, holdMs = 0;
        in >> totalMs >> holdMs;
        return HoldBackToBack(totalMs, holdMs);
    }
    if (command == "append") {
        std::string file, tag;
        int rounds = 0;
        in >> file >> tag >> rounds;
        return AppendRounds(file, tag, rounds);
    }
    if (command == "create-shm" || command == "open-shm") {
        std::string name;
        DWORD size = 0;
        in >> name >> size;
        // create-shm passes the size as the low 32 bits with 0 above. open-shm does not pass it,
        // yet the size still becomes g_viewSize below.
        g_mapping = command == "create-shm" ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                                                 PAGE_READWRITE, 0, size, name.c_str())
                                            : OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
        if (!g_mapping)
            return Fail();
        // The last error is saved before MapViewOfFile can change it.
        std::string created = std::to_string(GetLastError());
        g_view = static_cast<unsigned char*>(MapViewOfFile(g_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!g_view)
            return Fail();
        g_viewSize = size;
        return "ok " + created;
    }
    if (command == "write" || command == "read") {
        size_t offset = 0;
        std::string argument;
        in >> offset >> argument;
        if (!g_view)
            return "fail noview";
        if (command == "read") {
            size_t count = std::stoul(argument);
            // The range test allows exactly the end: with a 3600-byte view, offset 3596 and count
            // 4 pass, and count 5 is refused.
            if (g_viewSize && offset + count > g_viewSize)
                return "fail range";
            return "ok " + ToHex(g_view + offset, count);
        }
        // The argument is hex pairs, one byte each: "deadbeef" at offset 3596 writes 4 bytes and
        // just fits 3600.
        if (g_viewSize && offset + argument.size() / 2 > g_viewSize)
            return "fail range";
        // i + 1 < size drops a trailing odd digit rather than read past the string.
        for (size_t i = 0; i + 1 < argument.size(); i += 2)
            g_view[offset + i / 2] =
                static_cast<unsigned char>(std::stoul(argument.substr(i, 2), nullptr, 16));
        return "ok";
    }
    if (command == "close-shm") {
        // Both calls run before either result is checked, and the globals are cleared whatever the
        // outcome.
        BOOL unmapped = UnmapViewOfFile(g_view);
        BOOL closed = CloseHandle(g_mapping);
        g_view = nullptr;
        g_mapping = nullptr;
        return unmapped && closed ? "ok" : Fail();
    }
    if (command == "exists") {
        std::string kind, name;
        in >> kind >> name;
        return NamedObjectExists(kind, name) ? "ok 1" : "ok 0";
    }
    // "exit" gets no answer; the process ends at once with status 0, without running static
    // destructors.
    if (command == "exit")
        _exit(0);
    return RunHandover(command, in);
}

} // namespace

// At end of input the loop stops and main returns 0, so normal exit processing runs, unlike
// "exit".
int main()
{
    std::string line;
    while (std::getline(std::cin, line))
        Reply(Run(line));
    return 0;
}
