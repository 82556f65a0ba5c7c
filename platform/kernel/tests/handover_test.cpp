/*
 * Tests the descriptor hand-over. A process registers a descriptor under a token and serves it
 * from a Unix socket in the runtime directory, named by its pid and a nonce. Another process of
 * the same uid asks for it by name and token and receives a close-on-exec copy. Probe processes,
 * driven by text commands through Ask, play the other side. Hand-built socket exchanges check the
 * byte layout of request and answer. The cases cover name parsing, registration errors, dead,
 * recycled, foreign and stuck owners, silent peers, exit, fork, and peers of another uid.
 */
#include "kernel/handover.h"

#include "base/lasterror.h"
#include "base/winerror.h"
#include "kerneltest.h"

#include <cstring>
#include <sstream>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>

namespace {

// Splits a probe's reply on whitespace; for example, "ok 12345" becomes {"ok", "12345"}.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Reads up to `count` bytes, waiting at most timeoutMs for each part.
std::string ReadSome(int fd, size_t count, int timeoutMs)
{
    // Stops early and returns what it has when a wait times out or read reports end or error. A
    // byte that never comes then shows as a short string instead of a hang.
    std::string text;
    while (text.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, timeoutMs) <= 0)
            break;
        char buffer[64];
        // Asks for no more than is still needed, so bytes after count stay in the descriptor for a
        // later read.
        ssize_t got = read(fd, buffer, std::min(sizeof(buffer), count - text.size()));
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return text;
}

bool WriteAll(int fd, const std::string& text)
{
    // A single write call; a partial write counts as failure.
    return write(fd, text.data(), text.size()) == ssize_t(text.size());
}

bool CloseOnExec(int fd)
{
    // True when FD_CLOEXEC is set on fd.
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool Exists(const std::string& path)
{
    struct stat info
    {
    };
    // lstat judges the entry itself, so a socket file or a link counts even when nothing lies
    // behind it.
    return lstat(path.c_str(), &info) == 0;
}

/* A pseudo-terminal in raw mode: the test keeps the master, the probes open the line. */
class CPty
{
public:
    CPty()
    {
        // m_line is set only once ptsname_r succeeds; tests assert it is non-empty before using
        // the pty.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
            ptsname_r(m_master, name, sizeof(name)) != 0)
            return;
        m_line = name;
        // The line is opened here only to change its mode and is closed again; probes open it by
        // path.
        int line = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (line < 0)
            return;
        termios mode{};
        if (tcgetattr(line, &mode) == 0) {
            // cfmakeraw turns off echo, line buffering and output translation, so "ping" arrives
            // as exactly four bytes.
            cfmakeraw(&mode);
            tcsetattr(line, TCSANOW, &mode);
        }
        close(line);
    }
    ~CPty()
    {
        if (m_master >= 0)
            close(m_master);
    }
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;

    int m_master = -1;
    std::string m_line;
};

/* The request of the hand-over written out from its documented layout: magic, version,
 * token, all little-endian. */
std::string RequestBytes(const char magic[4], uint32_t version, uint64_t token)
{
    // For example, version 1 and token 0x0102 give the magic, then 01 00 00 00, then 02 01 00 00
    // 00 00 00 00: 16 bytes in all.
    std::string bytes(magic, 4);
    for (int i = 0; i < 4; ++i)
        bytes += char(version >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes += char(token >> (8 * i));
    return bytes;
}

/* One exchange by hand: the answer bytes and the descriptors that came with them. */
struct CRawAnswer
{
    // True when recvmsg returned at least one byte; bytes and fds hold the answer only then.
    bool ok = false;
    std::string bytes;
    std::vector<int> fds;
    // Closes every received descriptor, so a failed assertion leaks none.
    ~CRawAnswer()
    {
        for (int fd : fds)
            close(fd);
    }
};

// Connects to path, sends request, and takes one reply of up to 16 bytes along with any
// descriptors passed as SCM_RIGHTS. It returns void so its ASSERTs can stop it; callers check
// answer.ok.
void RawExchange(const std::string& path, const std::string& request, CRawAnswer& answer)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // A five-second receive limit, so a server that never answers fails the test instead of
    // hanging it.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // MSG_NOSIGNAL: a closed peer gives an error return instead of a SIGPIPE that would end the
    // test program.
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    char bytes[16] = {};
    // Room for up to four descriptors, aligned as cmsghdr requires.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part{bytes, sizeof(bytes)};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC sets close-on-exec on each descriptor as it arrives.
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        // The data holds cmsg_len - CMSG_LEN(0) bytes of ints; with one descriptor, cmsg_len is
        // CMSG_LEN(4) and the loop runs once.
        for (size_t i = 0; i + sizeof(int) <= header->cmsg_len - CMSG_LEN(0); i += sizeof(int)) {
            int passed = -1;
            memcpy(&passed, CMSG_DATA(header) + i, sizeof(int));
            answer.fds.push_back(passed);
        }
    }
    close(fd);
    answer.ok = got > 0;
    if (got > 0)
        answer.bytes.assign(bytes, size_t(got));
}

std::string AnswerBytes(uint32_t status)
{
    // The expected answer: magic "QXHA", then the status as four little-endian bytes. For example,
    // status 2 gives QXHA 02 00 00 00, eight bytes.
    std::string bytes = "QXHA";
    for (int i = 0; i < 4; ++i)
        bytes += char(status >> (8 * i));
    return bytes;
}

// Fixture on CRuntimeDirTest; endpoint sockets are looked for under its m_runtimeDir.
class HandoverTest : public CRuntimeDirTest
{
protected:
    void TearDown() override
    {
        // Our own endpoint lives in this test's directory: end it with the directory.
        HandoverStop();
        CRuntimeDirTest::TearDown();
    }

    // For example, name 1234-0000abcd gives <m_runtimeDir>/handover.1234-0000abcd.
    std::string SocketPath(const std::string& name) const { return m_runtimeDir + "/handover." + name; }

    /* Starts a probe with a shared descriptor: its endpoint name and the token. */
    void Share(CProbe& probe, const std::string& command, std::string& name, uint64_t& token)
    {
        // The command must answer "ok <token>", and "endpoint" must answer "ok <name>". An ASSERT
        // here only returns from Share, leaving name empty and token unchanged for the caller.
        ASSERT_TRUE(probe.Started());
        auto shared = Words(probe.Ask(command));
        ASSERT_EQ(shared.size(), 2u) << command;
        ASSERT_EQ(shared[0], "ok");
        // The token is decimal text; stoull throws on anything that is not a number.
        token = std::stoull(shared[1]);
        auto endpoint = Words(probe.Ask("endpoint"));
        ASSERT_EQ(endpoint.size(), 2u);
        ASSERT_EQ(endpoint[0], "ok");
        name = endpoint[1];
    }
};

// Names take the form <decimal pid>-<eight lowercase hex digits>; each valid case must also
// round-trip through HandoverMakeEndpointName.
TEST(HandoverNames, OnlyTheOneSpellingOfPidAndNonceIsAccepted)
{
    const struct
    {
        const char* name;
        bool valid;
    } cases[] = {
        {"1234-0000abcd", true},
        {"1-00000001", true},
        {"2147483647-ffffffff", true},
        {"", false},
        {"-00000001", false},
        {"0123-00000001", false},       // a second spelling of pid 123
        {"1234-0000abc", false},        // short nonce
        {"1234-000000001", false},      // long nonce
        {"1234-0000ABCD", false},       // a second spelling of the nonce
        {"1234-00000000", false},       // nonce 0 means "no endpoint"
        {"2147483648-00000001", false}, // not a process id
        {"99999999999-00000001", false},
        {"12a4-00000001", false},
        {"1234_00000001", false},
        {"../1234-00000001", false},
        {"1234-0000ab/d", false},
        {"1234-0000abcd\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pid = 0;
        uint32_t nonce = 0;
        EXPECT_EQ(HandoverParseEndpointName(c.name, pid, nonce), c.valid);
        if (c.valid) {
            // Formatting the parsed numbers must give back the input exactly, so each pid and
            // nonce has one spelling.
            EXPECT_EQ(HandoverMakeEndpointName(pid, nonce), c.name);
        }
    }
}

// Each case fails before any socket is used: the return value equals the last error, fd becomes
// -1, and the name counts as dead.
TEST_F(HandoverTest, RequestsWithBadArgumentsAreRefusedBeforeAnyExchange)
{
    const struct
    {
        const char* what;
        const char* name;
        uint64_t token;
        DWORD error;
    } cases[] = {
        {"not an endpoint name", "../../etc/x", 1, ERROR_INVALID_NAME},
        {"empty name", "", 1, ERROR_INVALID_NAME},
        {"token 0", "1234-0000abcd", 0, ERROR_INVALID_PARAMETER},
        {"nobody there", "1234-0000abcd", 7, ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 99 so the check below shows that a failure writes -1.
        int fd = 99;
        SetLastError(0);
        EXPECT_EQ(HandoverRequest(c.name, c.token, 1000, fd), c.error);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(fd, -1);
        EXPECT_FALSE(HandoverEndpointAlive(c.name));
    }
}

TEST_F(HandoverTest, RegistrationErrors)
{
    uint64_t token = 5;
    // A failed registration sets token to 0, shown by the 5 it held before.
    EXPECT_EQ(HandoverRegister(-1, token), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(token, 0u);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    close(ends[1]);
    // ends[1] has just been closed, so its number names no open descriptor.
    EXPECT_EQ(HandoverRegister(ends[1], token), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HandoverUnregister(12345), DWORD(ERROR_NOT_FOUND));
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(HandoverRegister(ends[1], token), DWORD(ERROR_SUCCESS));
    EXPECT_NE(token, 0u);
    // The test expects tokens to fit in 32 bits; a token with bit 40 added must then match
    // nothing.
    EXPECT_LT(token, uint64_t(1) << 32);
    EXPECT_EQ(HandoverUnregister(token), DWORD(ERROR_SUCCESS));
    // A token is withdrawn once; a second unregister finds nothing.
    EXPECT_EQ(HandoverUnregister(token), DWORD(ERROR_NOT_FOUND));
    close(ends[0]);
    close(ends[1]);
}

// The line a probe opened by path reaches this process and carries bytes both ways; the copy
// is close-on-exec, and it outlives the process that handed it over.
TEST_F(HandoverTest, ALineOpenedByAProbeIsUsableHereAndOutlivesIt)
{
    // The probe opens the pty line by path and shares it. The copy received here is the same
    // device, shown by equal st_rdev.
    CPty pty;
    ASSERT_FALSE(pty.m_line.empty());
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "open " + pty.m_line, name, token);
    EXPECT_TRUE(Exists(SocketPath(name)));
    EXPECT_TRUE(HandoverEndpointAlive(name));

    int line = -1;
    ASSERT_EQ(HandoverRequest(name, token, 5000, line), DWORD(ERROR_SUCCESS));
    ASSERT_GE(line, 0);
    // The received copy must carry close-on-exec, like every descriptor handed over.
    EXPECT_TRUE(CloseOnExec(line));
    struct stat got
    {
    }, expected{};
    ASSERT_EQ(fstat(line, &got), 0);
    ASSERT_EQ(stat(pty.m_line.c_str(), &expected), 0);
    EXPECT_EQ(got.st_rdev, expected.st_rdev);

    // Bytes written to the received line reach the master, and bytes written to the master reach
    // the line.
    ASSERT_TRUE(WriteAll(line, "ping"));
    EXPECT_EQ(ReadSome(pty.m_master, 4, 2000), "ping");
    ASSERT_TRUE(WriteAll(pty.m_master, "pong"));
    EXPECT_EQ(ReadSome(line, 4, 2000), "pong");

    // After the owner is killed, the copy here still works, since it is this process's own
    // reference to the terminal.
    owner.Kill();
    ASSERT_TRUE(WriteAll(line, "still"));
    EXPECT_EQ(ReadSome(pty.m_master, 5, 2000), "still");
    close(line);
}

// Probe to probe: the second gets the first one's pipe, sees it close-on-exec, and what it
// writes arrives at the first one's other end.
TEST_F(HandoverTest, OneProbeWritesThroughAnotherProbesPipe)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    CProbe user;
    ASSERT_TRUE(user.Started());
    // The reply is "ok" and two values; the second value is not checked, and the third, 1, reports
    // close-on-exec in the receiver.
    auto obtained = Words(user.Ask("request " + name + " " + std::to_string(token) + " 5000"));
    ASSERT_EQ(obtained.size(), 3u);
    EXPECT_EQ(obtained[0], "ok");
    EXPECT_EQ(obtained[2], "1") << "close-on-exec in the receiver";
    EXPECT_EQ(user.Ask("write-obtained hello"), "ok");
    // Five bytes written by the user probe come out of the owner probe's read end.
    EXPECT_EQ(owner.Ask("read-pipe 5 2000"), "ok hello");
}

TEST_F(HandoverTest, OnlyRegisteredTokensAreHandedOut)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    std::string second;
    uint64_t withdrawn = 0;
    // A second share from the same probe reuses the same endpoint; its token is then withdrawn.
    Share(owner, "pipe", second, withdrawn);
    ASSERT_EQ(second, name);
    ASSERT_EQ(owner.Ask("unregister " + std::to_string(withdrawn)), "ok");
    const struct
    {
        const char* what;
        uint64_t token;
        DWORD error;
    } cases[] = {
        {"never registered", token ^ 0x5A5A5A5Au, ERROR_NOT_FOUND},
        {"unregistered", withdrawn, ERROR_NOT_FOUND},
        {"registered one with high bits added", token | (uint64_t(1) << 40), ERROR_NOT_FOUND},
        {"registered", token, ERROR_SUCCESS},
    };
    // Only the exact registered token succeeds. A value never issued, a withdrawn token, and the
    // registered token with bit 40 set all give ERROR_NOT_FOUND.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = -1;
        EXPECT_EQ(HandoverRequest(name, c.token, 5000, fd), c.error);
        // A descriptor arrives exactly when the call succeeds.
        EXPECT_EQ(fd >= 0, c.error == ERROR_SUCCESS);
        if (fd >= 0)
            close(fd);
    }
}

// What the registry hands out is what was registered, not whatever now has its number.
TEST_F(HandoverTest, TheRegistryKeepsItsOwnCopyOfTheDescriptor)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int number = ends[1];
    uint64_t token = 0;
    ASSERT_EQ(HandoverRegister(number, token), DWORD(ERROR_SUCCESS));
    // Closing the caller's number frees it; open may then give /dev/null that same number.
    close(number);
    const int other = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // HandoverEndpointName names this process's own endpoint, so the process asks itself.
    const std::string name = HandoverEndpointName();
    ASSERT_FALSE(name.empty());
    int fd = -1;
    ASSERT_EQ(HandoverRequest(name, token, 5000, fd), DWORD(ERROR_SUCCESS));
    // The write reaches the original pipe, not /dev/null.
    ASSERT_TRUE(WriteAll(fd, "mine"));
    EXPECT_EQ(ReadSome(ends[0], 4, 2000), "mine");
    close(fd);
    close(other);
    // After unregistering, no write end of the pipe stays open anywhere.
    EXPECT_EQ(HandoverUnregister(token), DWORD(ERROR_SUCCESS));
    // The last writer is gone with the registration: the reader sees the end.
    EXPECT_EQ(ReadSome(ends[0], 1, 2000), "");
    close(ends[0]);
}

// A dead owner, a recycled process id and an impostor are all told apart from a live owner.
TEST_F(HandoverTest, DeadOrForeignEndpointsAreDetected)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    uint32_t pid = 0;
    uint32_t nonce = 0;
    ASSERT_TRUE(HandoverParseEndpointName(name, pid, nonce));

    // The same process id with another nonce: what a recycled id would look like.
    const std::string recycled = HandoverMakeEndpointName(pid, nonce ^ 0x00010000u);
    int fd = -1;
    // The same pid with a different nonce counts as dead, and a request finds no socket:
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(HandoverEndpointAlive(recycled));
    EXPECT_EQ(HandoverRequest(recycled, token, 2000, fd), DWORD(ERROR_FILE_NOT_FOUND));

    // A socket under a valid name served by another process than the name says.
    const std::string impostor = HandoverMakeEndpointName(pid, nonce ^ 0x00020000u);
    {
        // A socket bound by this process under a name carrying the probe's pid: the peer does not
        // match the pid in the name, so the endpoint counts as dead and requests get
        // ERROR_ACCESS_DENIED.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = SocketPath(impostor);
        memcpy(address.sun_path, path.data(), path.size());
        int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        EXPECT_FALSE(HandoverEndpointAlive(impostor));
        EXPECT_EQ(HandoverRequest(impostor, token, 2000, fd), DWORD(ERROR_ACCESS_DENIED));
        EXPECT_EQ(fd, -1);
        close(listener);
    }

    EXPECT_TRUE(HandoverEndpointAlive(name));
    owner.Kill();
    // The killed owner's socket file remains, but nobody listens, so connect is refused.
    EXPECT_EQ(HandoverRequest(name, token, 2000, fd), DWORD(ERROR_CONNECTION_REFUSED));
    EXPECT_TRUE(Exists(SocketPath(name))) << "a killed owner leaves its file";
    // The failed liveness check removes the stale file, so the next request finds nothing.
    EXPECT_FALSE(HandoverEndpointAlive(name));
    EXPECT_FALSE(Exists(SocketPath(name))) << "the liveness test clears it";
    EXPECT_EQ(HandoverRequest(name, token, 2000, fd), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(HandoverTest, AStuckOwnerTimesOutAndServesAgainAfterwards)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    // SIGSTOP freezes the owner, so it never answers.
    ASSERT_EQ(kill(owner.Pid(), SIGSTOP), 0);
    // The signal lands asynchronously: wait until the probe is seen stopped.
    bool stopped = false;
    for (int i = 0; i < 500 && !stopped; ++i) {
        int status = 0;
        // WUNTRACED reports a stopped child; up to 500 tries 2 ms apart allow about a second.
        stopped = waitpid(owner.Pid(), &status, WNOHANG | WUNTRACED) == owner.Pid() && WIFSTOPPED(status);
        if (!stopped)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(stopped);
    int fd = -1;
    const auto start = std::chrono::steady_clock::now();
    // A 300 ms limit: the call must end in ERROR_TIMEOUT after at least 290 ms and well before 2
    // s.
    const DWORD result = HandoverRequest(name, token, 300, fd);
    const auto took = std::chrono::steady_clock::now() - start;
    // The owner resumes right after the call, so the follow-up request can be served.
    kill(owner.Pid(), SIGCONT);
    EXPECT_EQ(result, DWORD(ERROR_TIMEOUT));
    EXPECT_EQ(fd, -1);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    // The answer to the abandoned request finds nobody; the owner goes on serving.
    ASSERT_EQ(HandoverRequest(name, token, 5000, fd), DWORD(ERROR_SUCCESS));
    close(fd);
}

// A peer that connects and says nothing holds the server up for a bounded time only.
TEST_F(HandoverTest, ASilentPeerDoesNotBlockTheOthers)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath(name);
    memcpy(address.sun_path, path.data(), path.size());
    int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This connection sends nothing; the 50 ms pause gives it time to be accepted ahead of the
    // real request.
    ASSERT_EQ(connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int fd = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandoverRequest(name, token, 8000, fd), DWORD(ERROR_SUCCESS));
    // The 8 s limit is not used up: the request must succeed within 4 s, so the silent peer is
    // waited on only briefly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    if (fd >= 0)
        close(fd);
    close(silent);
}

// Exit runs the library's unload: the endpoint goes with its process, and the exit is not held up.
TEST_F(HandoverTest, AnOwnerThatExitsRemovesItsEndpoint)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    ASSERT_TRUE(Exists(SocketPath(name)));
    const auto start = std::chrono::steady_clock::now();
    // The probe ends without Kill; its exit must take under 3 s and leave no socket file.
    owner.Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_FALSE(Exists(SocketPath(name)));
    int fd = -1;
    EXPECT_EQ(HandoverRequest(name, token, 2000, fd), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(HandoverTest, AForkedChildLeavesItsParentsEndpointAlone)
{
    CProbe owner;
    std::string name;
    uint64_t token = 0;
    Share(owner, "pipe", name, token);
    // The probe forks and must answer "ok 0" within 90 s; afterwards the parent's endpoint must
    // still be alive and still deliver to its pipe.
    EXPECT_EQ(owner.Ask("fork-check " + std::to_string(token), 90000), "ok 0");
    EXPECT_TRUE(HandoverEndpointAlive(name));
    int fd = -1;
    ASSERT_EQ(HandoverRequest(name, token, 5000, fd), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(WriteAll(fd, "after"));
    EXPECT_EQ(owner.Ask("read-pipe 5 2000"), "ok after");
    close(fd);
}

// Sends hand-built 16-byte requests to this process's own endpoint. Only magic QXHR, version 1 and
// a registered token get success with one descriptor. A wrong magic or version gives
// ERROR_INVALID_DATA, and an unknown token gives ERROR_NOT_FOUND, each with no descriptor.
TEST_F(HandoverTest, RawRequestsGetTheDocumentedAnswers)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    uint64_t token = 0;
    ASSERT_EQ(HandoverRegister(ends[1], token), DWORD(ERROR_SUCCESS));
    const std::string name = HandoverEndpointName();
    ASSERT_FALSE(name.empty());
    const struct
    {
        const char* what;
        std::string request;
        uint32_t status;
        size_t fds;
    } cases[] = {
        {"registered token", RequestBytes("QXHR", 1, token), ERROR_SUCCESS, 1},
        {"unknown token", RequestBytes("QXHR", 1, token + 1), ERROR_NOT_FOUND, 0},
        {"wrong magic", RequestBytes("QXHQ", 1, token), ERROR_INVALID_DATA, 0},
        {"unknown version", RequestBytes("QXHR", 2, token), ERROR_INVALID_DATA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRawAnswer answer;
        RawExchange(SocketPath(name), c.request, answer);
        // Every request gets an answer, even a malformed one.
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.bytes, AnswerBytes(c.status));
        EXPECT_EQ(answer.fds.size(), c.fds);
    }
    HandoverUnregister(token);
    close(ends[0]);
    close(ends[1]);
}

TEST_F(HandoverTest, StopRemovesTheEndpointAndANewOneServesTheSameRegistrations)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    uint64_t token = 0;
    ASSERT_EQ(HandoverRegister(ends[1], token), DWORD(ERROR_SUCCESS));
    const std::string first = HandoverEndpointName();
    ASSERT_FALSE(first.empty());
    // While the endpoint runs, repeated calls give the same name.
    EXPECT_EQ(HandoverEndpointName(), first);
    EXPECT_TRUE(HandoverEndpointAlive(first));
    // Stop removes the socket file. The next HandoverEndpointName gives a different name, and
    // registrations made earlier are served through it.
    HandoverStop();
    EXPECT_FALSE(Exists(SocketPath(first)));
    EXPECT_FALSE(HandoverEndpointAlive(first));
    const std::string second = HandoverEndpointName();
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    int fd = -1;
    ASSERT_EQ(HandoverRequest(second, token, 5000, fd), DWORD(ERROR_SUCCESS));
    close(fd);
    HandoverUnregister(token);
    close(ends[0]);
    close(ends[1]);
}

// HandoverPeerAllowed judges the ucred alone: only a uid equal to our effective uid passes,
// whatever the pid and gid.
TEST(HandoverPeerCheck, OnlyOurEffectiveUidIsAllowed)
{
    const uid_t ours = geteuid();
    const struct
    {
        const char* what;
        uid_t uid;
        bool allowed;
    } cases[] = {
        {"ours", ours, true},
        {"the next uid", ours + 1, false},
        {"nobody", ours == 65534 ? 65533u : 65534u, false},
        {"root when we are not, or uid 1 when we are", ours == 0 ? 1u : 0u, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ucred peer{};
        peer.pid = getpid();
        peer.uid = c.uid;
        peer.gid = getegid();
        EXPECT_EQ(HandoverPeerAllowed(peer), c.allowed);
    }
}

/* Another uid, for real: a probe that dropped to uid 65534 asks for our descriptor and is
 * refused, and we refuse its endpoint. The runtime directory keeps such a process out in the
 * first place; to reach the peer checks behind it, the sockets are linked into a directory
 * both can enter. Needs root to change uid. */
TEST_F(HandoverTest, AnotherUidIsRefusedOnBothSides)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a probe under another uid";
    }
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    uint64_t token = 0;
    ASSERT_EQ(HandoverRegister(ends[1], token), DWORD(ERROR_SUCCESS));
    const std::string name = HandoverEndpointName();
    ASSERT_FALSE(name.empty());

    // A world-writable directory both uids can enter; m_base gets mode 0711, so the other uid can
    // pass through it without listing it.
    const std::string open = m_base + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_base.c_str(), 0711), 0);
    const std::string linked = open + "/ours";
    // A hard link to the socket file reaches the same listening socket from the open directory;
    // mode 0666 lets the other uid connect.
    ASSERT_EQ(link(SocketPath(name).c_str(), linked.c_str()), 0);
    ASSERT_EQ(chmod(linked.c_str(), 0666), 0);

    // Through the same link, our uid is served: the refusal below is the uid's doing.
    {
        CRawAnswer answer;
        // Through the same link our uid is served, so the refusal that follows comes from the uid
        // check.
        RawExchange(linked, RequestBytes("QXHR", 1, token), answer);
        EXPECT_EQ(answer.bytes, AnswerBytes(ERROR_SUCCESS));
        EXPECT_EQ(answer.fds.size(), 1u);
    }

    CProbe stranger;
    ASSERT_TRUE(stranger.Started());
    // The probe switches to uid 65534; its raw request through the link must get
    // ERROR_ACCESS_DENIED and no descriptor.
    ASSERT_EQ(stranger.Ask("uid 65534"), "ok");
    EXPECT_EQ(stranger.Ask("raw-request " + linked + " " + std::to_string(token)),
              "ok " + std::to_string(ERROR_ACCESS_DENIED) + " 0");

    // Its endpoint under a name of ours: we do not ask a process of another uid.
    const std::string theirs = open + "/theirs";
    ASSERT_EQ(stranger.Ask("listen " + theirs), "ok");
    // The probe's socket is linked into our runtime directory under a valid name carrying its pid,
    // so only the peer uid check can refuse it.
    const std::string forged = HandoverMakeEndpointName(uint32_t(stranger.Pid()), 0x00c0ffeeu);
    ASSERT_EQ(link(theirs.c_str(), SocketPath(forged).c_str()), 0);
    int fd = -1;
    EXPECT_EQ(HandoverRequest(forged, 1, 2000, fd), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(HandoverEndpointAlive(forged));

    HandoverUnregister(token);
    close(ends[0]);
    close(ends[1]);
}

} // namespace
