/*
 * Runs the simulated unit's I/O. Start opens a wake pipe, a pseudo-terminal pair, two TCP
 * listeners, a UDP socket and the web server, then starts Run on its own thread. Run polls every
 * descriptor in one loop: it feeds received bytes to each link's frame source, hands complete
 * frames to Dispatch, flushes replies that are due and removes closed connections. The public
 * calls take m_mutex and reach the service thread only through flags (m_stopRequested,
 * m_dropRequested) plus a byte on the wake pipe, then wait on m_changed for its answer. m_state
 * belongs to the service thread while it runs, and CloseAll tears it down only after the thread
 * has been joined or never started.
 */
#include "unitsim.h"

#include "handlers.h"
#include "io/fileio.h"
#include "servicestate.h"
#include "unitfile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace unitsim {

namespace {

// Longest single wait of the service thread, so that nothing it owes waits on traffic.
constexpr auto MaxWait = std::chrono::milliseconds(1000);
// Reads per descriptor and wake-up, so that one busy client cannot starve the others.
constexpr int ReadsPerWake = 16;
// How long DropConnections waits for the service thread.
constexpr auto DropWait = std::chrono::milliseconds(5000);
// Pause of a listener after the process ran out of descriptors.
constexpr auto AcceptPause = std::chrono::milliseconds(100);
// UDP senders remembered for their connection numbers.
constexpr size_t MaxDatagramPeers = 1024;

// Leaves fd at -1, so a second call is a no-op; CloseAll relies on this for links that CloseLink
// already closed.
void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string ErrnoText(const char* what, int err)
{
    return std::string(what) + ": " + std::strerror(err);
}

} // namespace

CUnitSim::CUnitSim() = default;

CUnitSim::~CUnitSim()
{
    // Stop returns at once when not running, so destroying a unit that never started or already
    // stopped does nothing more.
    Stop();
}

namespace {

// A non-blocking TCP listener or UDP socket on address:port; -1 with the reason in error.
int OpenEndpoint(int type, const in_addr& address, uint16_t port, uint16_t& boundPort, std::string& error)
{
    const char* kind = type == SOCK_STREAM ? "tcp" : "udp";
    // Non-blocking, so that accept4 and recvfrom in the service loop end a batch with EAGAIN
    // instead of stalling the thread.
    int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = ErrnoText(kind, errno);
        return -1;
    }
    int on = 1;
    // A restarted unit takes its fixed ports back at once.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = address;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        error = ErrnoText((std::string(kind) + " bind to port " + std::to_string(port)).c_str(), errno);
        ::close(fd);
        return -1;
    }
    if (type == SOCK_STREAM && ::listen(fd, 16) != 0) {
        error = ErrnoText("listen", errno);
        ::close(fd);
        return -1;
    }
    // getsockname gives the port actually bound: asking for port 0 lets the kernel pick a free
    // one, and boundPort reports it, which is what ModbusTcpPort() and the other port calls
    // return.
    socklen_t length = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        error = ErrnoText("getsockname", errno);
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(sa.sin_port);
    return fd;
}

} // namespace

// Every failure after the model is replaced goes through fail, which closes whatever was opened so
// far and leaves m_running false, so a failed Start can simply be retried.
bool CUnitSim::Start(const CUnitSimOptions& options)
{
    // Parsed before anything is locked or opened: a bad text changes nothing.
    std::optional<CUnitModel> unit;
    std::string unitError;
    // An empty unitText leaves m_model as a previous Start or LoadUnitText left it.
    if (!options.unitText.empty()) {
        unit.emplace();
        if (!ParseUnitText(options.unitText, *unit, &unitError))
            unit.reset();
    }
    std::lock_guard lock(m_mutex);
    if (m_running) {
        m_error = "already running";
        return false;
    }
    if (options.station == 0) {
        m_error = "the unit's station must be 1 to 255 (0 is broadcast)";
        return false;
    }
    if (!options.unitText.empty() && !unit) {
        m_error = "unit: " + unitError;
        return false;
    }
    {
        // The service thread is not running: taking the memory's lock here cannot deadlock.
        std::lock_guard modelLock(m_modelMutex);
        m_defaultStation = options.station;
        if (unit)
            m_model = std::move(*unit);
        m_optionKey = options.securedKey;
        ApplyOptionKey();
        // A station named by the unit description beats the options' station; m_station is atomic
        // so Station() reads it without any lock.
        m_station = m_model.station.value_or(m_defaultStation);
    }
    m_faults.Clear();
    m_error.clear();
    m_options = options;
    // Zero would let no connection in and keep no log, so both are raised to at least 1.
    m_options.maxConnections = std::max<size_t>(m_options.maxConnections, 1);
    m_options.logLimit = std::max<size_t>(m_options.logLimit, 1);
    m_log.clear();
    m_connectionCount = 0;
    m_ptyPath.clear();
    m_modbusTcpPort = m_rtuTcpPort = m_rtuUdpPort = 0;
    m_stopRequested = false;
    m_dropRequested = m_dropDone = 0;
    // A fresh state each Start: descriptors, links and the datagram peer table do not survive a
    // restart.
    m_state = std::make_unique<CState>();
    CState& st = *m_state;

    auto fail = [&](std::string why) {
        m_error = std::move(why);
        m_http.reset();
        CloseAll();
        return false;
    };

    in_addr address{};
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &address) != 1)
        return fail("bind address is not a dotted IPv4 address: " + m_options.bindAddress);

    // The wake pipe is non-blocking on both ends: Wake never blocks on a full pipe, and Run's
    // drain loop stops at EAGAIN.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(ErrnoText("pipe", errno));
    st.wakeRead = pipeFds[0];
    st.wakeWrite = pipeFds[1];

    int master = -1;
    std::string slavePath;
    if (!OpenPseudoTerminal(master, slavePath))
        return fail("cannot open a pseudo-terminal");
    st.pty.transport = Transport::Serial;
    st.pty.fd = master;
    st.pty.source = MakeFrameSource(Transport::Serial, m_options.frameSilence, LengthRule());
    // The unit holds its own slave descriptor, which also lets it put the line in raw mode before
    // any client opens PtyPath().
    st.ptySlave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (st.ptySlave < 0)
        return fail(ErrnoText(("open " + slavePath).c_str(), errno));
    // Raw until a client sets the line up, so that no byte of a frame is taken as a control
    // character or echoed back.
    termios tio{};
    if (::tcgetattr(st.ptySlave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(st.ptySlave, TCSANOW, &tio);
    }

    // m_error serves as scratch for OpenEndpoint's reason and is then overwritten with the
    // prefixed text by fail.
    st.modbusListener = OpenEndpoint(SOCK_STREAM, address, m_options.modbusTcpPort, m_modbusTcpPort, m_error);
    if (st.modbusListener < 0)
        return fail("modbus_tcp: " + m_error);
    st.rtuListener = OpenEndpoint(SOCK_STREAM, address, m_options.rtuTcpPort, m_rtuTcpPort, m_error);
    if (st.rtuListener < 0)
        return fail("rtu_tcp: " + m_error);
    st.udp.transport = Transport::RtuUdp;
    st.udp.fd = OpenEndpoint(SOCK_DGRAM, address, m_options.rtuUdpPort, m_rtuUdpPort, m_error);
    if (st.udp.fd < 0)
        return fail("rtu_udp: " + m_error);
    // No length rule here: each datagram is handed to the source whole and framed at once in
    // ServeDatagrams.
    st.udp.source = MakeFrameSource(Transport::RtuUdp, m_options.frameSilence);

    m_ptyPath = slavePath;
    m_startTime = Clock::now();
    // The web server shares the memory's lock and model; pages added earlier through AddWebPage
    // are added again, so they survive a restart.
    m_http = std::make_unique<CHttpServer>(m_modelMutex, m_model);
    for (const CWebPage& page : m_addedPages)
        m_http->AddPage(page);
    CHttpServerOptions http;
    http.address = address;
    http.port = m_options.httpPort;
    http.maxConnections = m_options.maxConnections;
    http.logLimit = m_options.logLimit;
    http.formsDir = m_options.formsDir;
    http.station = m_options.station;
    std::string httpError;
    if (!m_http->Start(http, m_startTime, httpError)) {
        m_http.reset();
        return fail(httpError);
    }
    try {
        // The thread starts last, after every endpoint is open, so Run never sees a descriptor
        // that is still to be opened; m_running is set only once it is running.
        m_thread = std::thread(&CUnitSim::Run, this);
    } catch (const std::system_error& e) {
        return fail(std::string("thread: ") + e.what());
    }
    m_running = true;
    return true;
}

// The join happens outside m_mutex: Run takes m_mutex at the top of every pass, and holding it
// here while joining would deadlock.
void CUnitSim::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_stopRequested = true;
        Wake();
    }
    m_thread.join();
    std::lock_guard lock(m_mutex);
    // Its threads never take m_mutex: ending them here cannot deadlock.
    m_http.reset();
    CloseAll();
    m_running = false;
    m_changed.notify_all();
}

bool CUnitSim::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

std::string CUnitSim::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// Each call takes a ticket. Run copies the newest ticket before closing the links, so one pass can
// satisfy several callers: with tickets 3 and 4 pending and Run reading 4, m_dropDone becomes 4
// and both return true. The call returns false after DropWait, or when Stop cleared m_running
// first, because the predicate then holds but the ticket is not done.
bool CUnitSim::DropConnections()
{
    std::unique_lock lock(m_mutex);
    if (!m_running)
        return false;
    uint64_t ticket = ++m_dropRequested;
    Wake();
    return m_changed.wait_for(lock, DropWait, [&] { return m_dropDone >= ticket || !m_running; }) &&
           m_dropDone >= ticket;
}

std::string CUnitSim::PtyPath() const
{
    std::lock_guard lock(m_mutex);
    return m_ptyPath;
}

uint16_t CUnitSim::ModbusTcpPort() const
{
    std::lock_guard lock(m_mutex);
    return m_modbusTcpPort;
}

uint16_t CUnitSim::RtuTcpPort() const
{
    std::lock_guard lock(m_mutex);
    return m_rtuTcpPort;
}

uint16_t CUnitSim::RtuUdpPort() const
{
    std::lock_guard lock(m_mutex);
    return m_rtuUdpPort;
}

uint16_t CUnitSim::HttpPort() const
{
    std::lock_guard lock(m_mutex);
    return m_http ? m_http->Port() : 0;
}

std::vector<CHttpLogRecord> CUnitSim::HttpLog() const
{
    std::lock_guard lock(m_mutex);
    return m_http ? m_http->Log() : std::vector<CHttpLogRecord>{};
}

void CUnitSim::ClearHttpLog()
{
    std::lock_guard lock(m_mutex);
    if (m_http)
        m_http->ClearLog();
}

// Waits without m_mutex, so the web server's threads, which never take it, can log requests
// meanwhile.
bool CUnitSim::WaitForHttpRequests(size_t count, std::chrono::milliseconds timeout) const
{
    CHttpServer* http;
    {
        std::lock_guard lock(m_mutex);
        http = m_http.get();
    }
    // Stop() is not called while a test waits on the same unit.
    return http && http->WaitForRequests(count, timeout);
}

void CUnitSim::InjectHttpFault(const CHttpFault& fault)
{
    std::lock_guard lock(m_mutex);
    if (m_http)
        m_http->InjectFault(fault);
}

// The page is kept in m_addedPages even while stopped, so the next Start's server gets it too.
void CUnitSim::AddWebPage(CWebPage page)
{
    std::lock_guard lock(m_mutex);
    if (m_http)
        m_http->AddPage(page);
    m_addedPages.push_back(std::move(page));
}

size_t CUnitSim::ConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionCount;
}

std::vector<CRequestRecord> CUnitSim::RequestLog() const
{
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void CUnitSim::ClearRequestLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

// Returns true at once when the log already holds count records.
bool CUnitSim::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_log.size() >= count; });
}

Clock::time_point CUnitSim::StartTime() const
{
    std::lock_guard lock(m_mutex);
    return m_startTime;
}

// Example: a record 1.5 ms after origin on connection 2 with bytes 0x01 0x03 prints as "1.500",
// the transport's name, then "2 2: 01 03".
std::string CUnitSim::FormatRecord(const CRequestRecord& record, Clock::time_point origin)
{
    double ms = std::chrono::duration<double, std::milli>(record.started - origin).count();
    char head[96];
    std::snprintf(head, sizeof head, "%.3f %s %u %zu:", ms, TransportName(record.transport),
                  static_cast<unsigned>(record.connection), record.bytes.size());
    std::string line = head;
    static const char digits[] = "0123456789ABCDEF";
    for (uint8_t b : record.bytes) {
        line += ' ';
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    return line;
}

// The byte's value is never read; any byte makes poll report the pipe readable. A write that fails
// with EAGAIN is ignored, and EINTR is retried.
void CUnitSim::Wake()
{
    // Called with m_mutex held, so that Stop cannot close the pipe under the write.
    int fd = m_state ? m_state->wakeWrite : -1;
    if (fd < 0)
        return;
    const char b = 1;
    // A full pipe already holds a wake-up.
    ssize_t n;
    do {
        n = ::write(fd, &b, 1);
    } while (n < 0 && errno == EINTR);
}

// Closes the links outright, without CloseLink's shutdown and drain; frames still held in their
// sources are not dispatched.
void CUnitSim::CloseAll()
{
    if (!m_state)
        return;
    CState& st = *m_state;
    for (auto& link : st.connections)
        CloseDescriptor(link->fd);
    st.connections.clear();
    CloseDescriptor(st.pty.fd);
    CloseDescriptor(st.ptySlave);
    CloseDescriptor(st.modbusListener);
    CloseDescriptor(st.rtuListener);
    CloseDescriptor(st.udp.fd);
    CloseDescriptor(st.wakeRead);
    CloseDescriptor(st.wakeWrite);
    m_connectionCount = 0;
}

// Each pass checks the stop and drop requests, builds the poll set, computes the longest wait that
// misses no frame deadline or reply time, serves what poll reports, then drains frames, flushes
// replies and drops closed links, in that order.
void CUnitSim::Run()
{
    CState& st = *m_state;
    std::vector<pollfd> fds;
    std::vector<CLink*> owners; // parallel to fds past the fixed entries
    for (;;) {
        uint64_t dropTicket;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopRequested)
                break;
            dropTicket = m_dropRequested;
        }
        // CloseLink still dispatches frames left in each source, so requests that arrived before
        // the drop are logged. m_dropDone is published under the lock because callers read it in
        // their wait predicate.
        if (dropTicket != m_dropDone) {
            for (auto& link : st.connections)
                CloseLink(*link);
            st.connections.clear();
            std::lock_guard lock(m_mutex);
            m_dropDone = dropTicket;
            m_connectionCount = 0;
            m_changed.notify_all();
        }

        auto now = Clock::now();
        fds.clear();
        owners.clear();
        // A link whose reply is due but found no room to write waits for room.
        auto events = [&](const CLink& link) {
            auto due = NextReplyDue(link);
            return static_cast<short>(due && *due <= now ? POLLIN | POLLOUT : POLLIN);
        };
        // The first five entries keep fixed slots, and the revents checks below index them as 0 to
        // 4. An fd of -1 is ignored by poll, so a paused listener or a broken pty keeps its slot
        // without being watched.
        fds.push_back({st.wakeRead, POLLIN, 0});
        fds.push_back({st.ptyBroken ? -1 : st.pty.fd, events(st.pty), 0});
        bool acceptPaused = now < st.acceptPausedUntil;
        fds.push_back({acceptPaused ? -1 : st.modbusListener, POLLIN, 0});
        fds.push_back({acceptPaused ? -1 : st.rtuListener, POLLIN, 0});
        fds.push_back({st.udp.fd, events(st.udp), 0});
        constexpr size_t fixedEntries = 5;
        for (auto& link : st.connections) {
            fds.push_back({link->fd, events(*link), 0});
            owners.push_back(link.get());
        }

        // The wait is the least of MaxWait, each source's frame deadline, each future reply time
        // and the end of an accept pause. Rounding up keeps poll from waking just before a
        // deadline and spinning: a deadline 2.3 ms away gives a 3 ms wait.
        auto wait = MaxWait;
        auto until = [&](Clock::time_point deadline) {
            if (deadline <= now)
                wait = std::chrono::milliseconds(0);
            else
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        };
        auto consider = [&](const CLink& link) {
            if (auto deadline = link.source ? link.source->Deadline() : std::nullopt)
                until(*deadline);
            // A reply due now waits for POLLOUT instead.
            if (auto due = NextReplyDue(link); due && *due > now)
                until(*due);
        };
        consider(st.pty);
        consider(st.udp);
        for (auto& link : st.connections)
            consider(*link);
        if (acceptPaused)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(st.acceptPausedUntil - now));

        // On a poll error other than EINTR, the pause keeps the loop from spinning at full speed.
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (ready < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[0].revents) {
            char sink[64];
            while (::read(st.wakeRead, sink, sizeof sink) > 0) {
            }
        }
        if (fds[1].revents)
            ServeStream(st.pty);
        if (fds[2].revents)
            ServeListener(st.modbusListener, Transport::ModbusTcp);
        if (fds[3].revents)
            ServeListener(st.rtuListener, Transport::RtuTcp);
        if (fds[4].revents)
            ServeDatagrams(st.udp);
        // owners was filled before ServeListener ran, so connections accepted in this pass have no
        // fds entry and are not indexed. The CLink pointers stay valid when st.connections grows
        // because each link lives in its own unique_ptr.
        for (size_t i = 0; i < owners.size(); ++i) {
            if (fds[fixedEntries + i].revents)
                ServeStream(*owners[i]);
        }

        // Frames whose silence deadline passed without new bytes are let out here. The UDP link is
        // not drained because ServeDatagrams dispatches its frames at once.
        now = Clock::now();
        DrainFrames(st.pty, now);
        for (auto& link : st.connections)
            DrainFrames(*link, now);
        FlushReplies(st.pty, now);
        FlushReplies(st.udp, now);
        for (auto& link : st.connections)
            FlushReplies(*link, now);
        size_t before = st.connections.size();
        // Links closed anywhere in this pass, by a read, a drop or a flush, are removed only now,
        // after every use of owners.
        std::erase_if(st.connections, [](const auto& link) { return link->fd < 0; });
        if (st.connections.size() != before) {
            std::lock_guard lock(m_mutex);
            m_connectionCount = st.connections.size();
        }
    }
}

// Takes at most ReadsPerWake clients per wake-up. Running out of descriptors or memory pauses both
// listeners for AcceptPause; EAGAIN and any other error just end the batch.
void CUnitSim::ServeListener(int fd, Transport transport)
{
    CState& st = *m_state;
    for (int i = 0; i < ReadsPerWake; ++i) {
        int client = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                st.acceptPausedUntil = Clock::now() + AcceptPause;
            return;
        }
        // A client over the limit is accepted and closed at once, so it sees the close instead of
        // waiting in the backlog.
        if (st.connections.size() >= m_options.maxConnections) {
            ::close(client);
            continue;
        }
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto link = std::make_unique<CLink>();
        link->transport = transport;
        link->fd = client;
        link->id = st.nextConnectionId++;
        link->source = MakeFrameSource(transport, m_options.frameSilence, LengthRule());
        st.connections.push_back(std::move(link));
        std::lock_guard lock(m_mutex);
        m_connectionCount = st.connections.size();
    }
}

void CUnitSim::ServeStream(CLink& link)
{
    CState& st = *m_state;
    // The loop also stops once CloseLink has set link.fd to -1.
    for (int i = 0; i < ReadsPerWake && link.fd >= 0; ++i) {
        ssize_t n = ::read(link.fd, st.buffer.data(), st.buffer.size());
        if (n > 0) {
            link.source->Append(st.buffer.data(), static_cast<size_t>(n), Clock::now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // A read of 0 or an error other than EAGAIN or EINTR ends the stream.
        if (&link == &st.pty) {
            // With the unit's own slave descriptor open this does not happen; should it,
            // stop watching the line rather than spin on it.
            std::fprintf(stderr, "unitsim: pseudo-terminal read failed: %s\n",
                         n < 0 ? std::strerror(errno) : "end of file");
            st.ptyBroken = true;
            return;
        }
        // The client closed or reset the connection.
        CloseLink(link);
        return;
    }
}

void CUnitSim::ServeDatagrams(CLink& link)
{
    CState& st = *m_state;
    // Any error, EAGAIN included, ends the batch.
    for (int i = 0; i < ReadsPerWake; ++i) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(link.fd, st.buffer.data(), st.buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        auto now = Clock::now();
        // Each datagram is dispatched with its sender's number and address, so replies go back to
        // that sender.
        uint32_t peer = DatagramPeerId(&from, std::min<size_t>(fromLength, sizeof from));
        link.source->Append(st.buffer.data(), static_cast<size_t>(n), now);
        CFrame frame;
        while (link.source->Next(frame, now))
            Dispatch(link, peer, std::move(frame), &from);
    }
}

// The key is the sender's raw address bytes, so the same address and port always map to the same
// number until the table is cleared. Numbers come from the same counter as TCP connections, so the
// two never overlap.
uint32_t CUnitSim::DatagramPeerId(const void* address, size_t length)
{
    CState& st = *m_state;
    std::string key(static_cast<const char*>(address), length);
    auto it = st.datagramPeers.find(key);
    if (it != st.datagramPeers.end())
        return it->second;
    // A sender that comes back after the table was cleared gets a new number: the numbers
    // only need to tell apart the senders of one test.
    if (st.datagramPeers.size() >= MaxDatagramPeers)
        st.datagramPeers.clear();
    uint32_t id = st.nextConnectionId++;
    st.datagramPeers.emplace(std::move(key), id);
    return id;
}

// Every frame is dispatched with the link's own number; a link with no source yields nothing.
void CUnitSim::DrainFrames(CLink& link, Clock::time_point now)
{
    if (!link.source)
        return;
    CFrame frame;
    while (link.source->Next(frame, now))
        Dispatch(link, link.id, std::move(frame));
}

// Sets closing and discards queued replies before the shutdown. After Flush, DrainFrames
// dispatches whatever frames the source then yields, so requests received before the close still
// reach Dispatch and the log. Returns early when the link is already closed.
void CUnitSim::CloseLink(CLink& link)
{
    if (link.fd < 0)
        return;
    link.closing = true;
    link.replies.clear();
    // FIN first, so that the client reads the end of the stream; then take in what was
    // still on its way, so that the close itself does not turn into a reset.
    ::shutdown(link.fd, SHUT_WR);
    CState& st = *m_state;
    for (int i = 0; i < ReadsPerWake; ++i) {
        ssize_t n = ::read(link.fd, st.buffer.data(), st.buffer.size());
        if (n <= 0)
            break;
        link.source->Append(st.buffer.data(), static_cast<size_t>(n), Clock::now());
    }
    link.source->Flush();
    DrainFrames(link, Clock::now());
    CloseDescriptor(link.fd);
}

} // namespace unitsim
