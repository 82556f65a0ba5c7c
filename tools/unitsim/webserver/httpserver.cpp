// The unit's web server: listener, connection threads, replies and their faults.
#include "httpserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace unitsim {

namespace {

// Upper bound on the bytes read from the socket in one recv; Serve also caps each read at the
// reader's Room().
constexpr size_t ReadChunk = 16384;

// Reason phrase for the status line and for plain error bodies. Any code not listed gets "Status",
// so a Status fault of 418 goes out as "418 Status".
const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// Polls one descriptor for `events` for at most `left`. Returns poll's result: 0 on timeout, below
// 0 on error, above 0 when ready.
int WaitFor(int fd, short events, Clock::duration left)
{
    pollfd p{fd, events, 0};
    // Rounds up, so a remainder of 0.3 ms waits 1 ms instead of 0, which would make the caller
    // spin until the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    int r;
    do {
        // The timeout is clamped to 0..1 hour to fit poll's int. An interrupted poll restarts with
        // the full timeout.
        r = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(ms, 0, 1000 * 60 * 60)));
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

// Takes the model mutex on first use and keeps it held through m_lock from then on. RefreshWaves
// runs once per locking, so later calls in the same context return the model without locking
// again.
CUnitModel& CWebContext::Model()
{
    if (!m_lock.owns_lock()) {
        m_lock = std::unique_lock(m_modelMutex);
        RefreshWaves(m_model);
    }
    return m_model;
}

std::optional<CHttpFault> CWebContext::PageFault()
{
    return m_server.TakePageFault(m_request.path);
}

// Finds `name` among the '&'-separated pairs of the raw query. For "a=1&b=%20x", asking for "b"
// skips "a=1" and returns " x". A key with no '=' gives an empty string. Pairs whose key fails to
// decode are skipped, but a bad escape in the matching value gives nullopt.
std::optional<std::string> CWebContext::QueryValue(std::string_view name) const
{
    std::string_view query = m_request.query;
    while (!query.empty()) {
        // With no '&' left, amp is the whole rest, and the remove_prefix below empties the view,
        // ending the loop.
        size_t amp = std::min(query.find('&'), query.size());
        std::string_view pair = query.substr(0, amp);
        query.remove_prefix(std::min(amp + 1, query.size()));
        size_t eq = pair.find('=');
        std::string key;
        if (!PercentDecode(pair.substr(0, eq), key) || key != name)
            continue;
        std::string value;
        if (eq == std::string_view::npos)
            return std::string();
        if (!PercentDecode(pair.substr(eq + 1), value))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// Sets the status, plain text and the text with a newline appended, e.g. "Not Found\n".
void PlainReply(CWebReply& reply, int status, const std::string& text)
{
    reply.status = status;
    reply.contentType = "text/plain";
    reply.body = text + "\n";
}

// Gathers the built-in pages family by family. Reply stops at the first exact match, so a page
// added later by AddPage for the same exact path never wins over these.
std::vector<CWebPage> WebPages()
{
    std::vector<CWebPage> pages;
    for (auto family : {FormsPages, RecordPages, StationPages, OrvaneCommPages}) {
        auto some = family();
        pages.insert(pages.end(), some.begin(), some.end());
    }
    return pages;
}

CHttpServer::CHttpServer(std::mutex& modelMutex, CUnitModel& model)
    : m_modelMutex(modelMutex), m_model(model), m_pages(WebPages())
{
}

CHttpServer::~CHttpServer()
{
    Stop();
}

// Options are stored first, with maxConnections and logLimit raised to at least 1, so Accept and
// Record never work with a zero limit.
bool CHttpServer::Start(const CHttpServerOptions& options, Clock::time_point origin, std::string& error)
{
    m_options = options;
    m_options.maxConnections = std::max<size_t>(m_options.maxConnections, 1);
    m_options.logLimit = std::max<size_t>(m_options.logLimit, 1);
    m_origin = origin;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("http: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // With port 0 the kernel picks a free port; getsockname below reads it back into sa for
    // m_port.
    sa.sin_addr = options.address;
    sa.sin_port = htons(options.port);
    socklen_t length = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) {
        error = "http: bind to port " + std::to_string(options.port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // The pipe lets Stop wake Accept's poll at once, instead of after its one-second timeout.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("http: pipe: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_port = ntohs(sa.sin_port);
    m_stopping = false;
    m_acceptThread = std::thread(&CHttpServer::Accept, this);
    return true;
}

// Does nothing when no accept thread runs, so a second Stop, or the destructor after Stop, returns
// at once.
void CHttpServer::Stop()
{
    if (!m_acceptThread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Shutting sockets down under m_mutex makes blocked polls and recvs in connection threads
        // return. Serve clears fd under the same mutex before closing, so no closed descriptor is
        // touched here.
        for (auto& c : m_connections) {
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
        // Wakes Pause and WaitForRequests so they see m_stopping.
        m_changed.notify_all();
    }
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeWrite, &b, 1);
    // The accept thread is joined before Reap(true), so no connection can be added while every
    // connection thread is joined.
    m_acceptThread.join();
    Reap(true);
    ::close(m_listener);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
    m_listener = m_wakeRead = m_wakeWrite = -1;
}

void CHttpServer::AddPage(CWebPage page)
{
    std::lock_guard lock(m_mutex);
    m_pages.push_back(std::move(page));
}

void CHttpServer::InjectFault(const CHttpFault& fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.Push(fault);
}

void CHttpServer::ClearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.Clear();
}

std::optional<CHttpFault> CHttpServer::TakePageFault(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    return m_faults.Take(path, true);
}

std::vector<CHttpLogRecord> CHttpServer::Log() const
{
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void CHttpServer::ClearLog()
{
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

bool CHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_log.size() >= count; });
}

size_t CHttpServer::ConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return !c->done; }));
}

// Milliseconds since origin, truncated: a record 1.5 s after origin for "GET /a.htm" with 200 and
// 512 bytes reads "http 1500 GET /a.htm 200 512".
std::string CHttpServer::FormatRecord(const CHttpLogRecord& record, Clock::time_point origin)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(record.time - origin).count();
    return "http " + std::to_string(ms) + " " + record.method + " " + record.target + " " +
           std::to_string(record.status) + " " + std::to_string(record.bytes);
}

// Keeps only the newest logLimit records and wakes WaitForRequests, which counts the log's size.
void CHttpServer::Record(CHttpLogRecord record)
{
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::move(record));
    while (m_log.size() > m_options.logLimit)
        m_log.pop_front();
    m_changed.notify_all();
}

// Sleeps for `time` unless Stop is called meanwhile. The predicate makes the result false exactly
// when m_stopping was seen.
bool CHttpServer::Pause(std::chrono::milliseconds time)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, time, [&] { return m_stopping; });
}

// Joins threads outside m_mutex: each Serve takes m_mutex as its last step, so joining under the
// lock could wait forever.
void CHttpServer::Reap(bool all)
{
    std::list<std::unique_ptr<CConnection>> ended;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done)
                ended.splice(ended.end(), m_connections, it++);
            else
                ++it;
        }
    }
    for (auto& c : ended)
        c->thread.join();
}

void CHttpServer::Accept()
{
    for (;;) {
        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {m_listener, POLLIN, 0}};
        // The poll times out after one second so finished connections are reaped regularly. A
        // persistent poll error sleeps 10 ms instead of spinning.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        // Connections whose threads have ended are joined here, on every pass, before accepting
        // more.
        Reap(false);
        if (!(fds[1].revents & POLLIN))
            continue;
        int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // On descriptor or memory exhaustion the pending connection stays queued and poll
            // would report it again at once. The 100 ms pause keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(m_mutex);
        // Only connections not yet done count; finished ones stay in the list until the next Reap.
        size_t open = static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                        [](const auto& c) { return !c->done; }));
        if (m_stopping || open >= m_options.maxConnections) {
            ::close(client);
            continue;
        }
        auto connection = std::make_unique<CConnection>();
        connection->fd = client;
        CConnection& c = *connection;
        // The connection goes into the list before its thread starts. The unique_ptr keeps `c` at
        // a fixed address for Serve's reference.
        m_connections.push_back(std::move(connection));
        try {
            // If the thread cannot be created, the entry is marked done with no fd, so Stop skips
            // it and Reap removes it.
            c.thread = std::thread(&CHttpServer::Serve, this, std::ref(c));
        } catch (const std::system_error&) {
            ::close(client);
            c.fd = -1;
            c.done = true;
        }
    }
}

void CHttpServer::Serve(CConnection& connection)
{
    const int fd = connection.fd;
    CHttpRequestReader reader(m_options.limits);
    std::vector<char> buffer(ReadChunk);
    bool continueSent = false;
    bool inRequest = false;
    auto since = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                break;
        }
        CHttpMessage request;
        int status = 0;
        // Next is asked before any read, so requests already buffered after the previous one are
        // answered without waiting for more bytes.
        auto result = reader.Next(request, &status);
        if (result == CHttpRequestReader::Result::Complete) {
            continueSent = false;
            if (!Answer(fd, request, Clock::now()))
                break;
            since = Clock::now();
            // Leftover bytes are the start of the next request, so its requestTime clock runs from
            // now rather than the idle keepAlive clock.
            inRequest = reader.Buffered() > 0;
            continue;
        }
        // A malformed request gets its status with a plain body and the connection ends. The log
        // shows "-" for parts of the request line that were not read.
        if (result == CHttpRequestReader::Result::Error) {
            CWebReply reply;
            PlainReply(reply, status, Reason(status));
            request.keepAlive = false;
            CHttpLogRecord record{Clock::now(),
                                  request.method.empty() ? "-" : request.method,
                                  request.target.empty() ? "-" : request.target,
                                  status,
                                  reply.body.size(),
                                  {}};
            Record(record);
            std::string head =
                "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) +
                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n";
            SendAll(fd, head + reply.body);
            break;
        }
        // 100 Continue goes out once per request; continueSent is reset when a request completes.
        if (reader.WantsContinue() && !continueSent) {
            continueSent = true;
            if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                break;
        }
        auto now = Clock::now();
        // While a request is arriving it must finish within requestTime of its first byte; between
        // requests the connection may idle for keepAlive after the last reply.
        auto deadline = since + (inRequest ? m_options.requestTime : m_options.keepAlive);
        if (now >= deadline) {
            // Only a half-received request is answered with 408; an idle connection is closed
            // without a reply.
            if (inRequest) {
                Record({now, "-", "-", 408, 0, {}});
                SendAll(fd, "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            break;
        }
        int ready = WaitFor(fd, POLLIN, deadline - now);
        if (ready < 0)
            break;
        // On a timeout the loop goes round again, so both the stop flag and the deadline are
        // checked once more.
        if (ready == 0)
            continue;
        size_t room = std::min(buffer.size(), reader.Room());
        // The reader takes no further bytes, so no request can grow, and the connection ends.
        if (room == 0)
            break;
        ssize_t n = ::recv(fd, buffer.data(), room, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the peer closed its side.
        if (n <= 0)
            break;
        if (!inRequest) {
            inRequest = true;
            since = Clock::now();
        }
        reader.Append(buffer.data(), static_cast<size_t>(n));
    }
    // Closing under m_mutex keeps Stop from shutting down a descriptor number already closed here
    // and possibly reused.
    std::lock_guard lock(m_mutex);
    ::close(connection.fd);
    connection.fd = -1;
    connection.done = true;
}

// An exact, non-prefix page wins at once. Otherwise the longest matching prefix does: with "/" as
// a prefix page, "/logo.gif" goes to "/".
void CHttpServer::Reply(CWebReply& reply, const CHttpMessage& request)
{
    WebHandler handler;
    {
        std::lock_guard lock(m_mutex);
        const CWebPage* best = nullptr;
        for (const CWebPage& page : m_pages) {
            if (page.path == request.path && !page.prefix) {
                best = &page;
                break;
            }
            if (page.prefix && request.path.starts_with(page.path) &&
                (!best || page.path.size() > best->path.size()))
                best = &page;
        }
        // The handler is copied so it runs outside m_mutex; AddPage may grow m_pages meanwhile.
        if (best)
            handler = best->handler;
    }
    if (!handler) {
        PlainReply(reply, 404, "Not Found");
        return;
    }
    CWebSetup web;
    {
        // The model mutex is released before the context is built, because the handler's Model()
        // locks it again and std::mutex is not recursive.
        std::lock_guard lock(m_modelMutex);
        web = m_model.web;
        web.station = m_model.station.value_or(m_options.station);
    }
    if (m_options.formsDir)
        web.formsDir = *m_options.formsDir;
    CWebContext context(*this, request, m_modelMutex, m_model, std::move(web));
    try {
        handler(context, reply);
    } catch (const std::exception& e) {
        // The reply is reset so headers a failing handler set do not go out with the 500.
        reply = {};
        PlainReply(reply, 500, std::string("page failed: ") + e.what());
    }
}

bool CHttpServer::Answer(int fd, CHttpMessage& request, Clock::time_point in)
{
    std::optional<CHttpFault> fault;
    {
        std::lock_guard lock(m_mutex);
        // The fault for this path is taken out of the queue, so it applies to one request only.
        fault = m_faults.Take(request.path, false);
    }
    const auto is = [&fault](HttpFaultKind kind) { return fault && fault->kind == kind; };
    // A stall delays the whole reply. When Stop comes during the delay, the connection closes
    // unanswered.
    if (is(HttpFaultKind::Stall) && !Pause(fault->Delay()))
        return false;
    CHttpLogRecord record{
        in, request.method, request.target, 0, 0, request.body.substr(0, kHttpLogBodyLimit)};
    // A reset is logged with status 0 and no bytes. Returning false makes Serve close the socket,
    // which with this linger setting aborts it.
    if (is(HttpFaultKind::Reset)) {
        Record(record);
        // Closing with a zero linger sends a reset, not an orderly end.
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false;
    }
    CWebReply reply;
    if (is(HttpFaultKind::Status)) {
        PlainReply(reply, fault->status, "simulated status " + std::to_string(fault->status));
    } else if (is(HttpFaultKind::Redirect)) {
        reply.status = 302;
        reply.contentType = "text/plain";
        // With no location given, the redirect points back at the request's own target.
        reply.headers.emplace_back("Location", fault->location.empty() ? request.target : fault->location);
    } else {
        Reply(reply, request);
    }

    const bool head = request.method == "HEAD";
    // These faults leave the client unable to find where the reply ends, so the connection is
    // closed after it.
    const bool close = !request.keepAlive || is(HttpFaultKind::Truncate) ||
                       is(HttpFaultKind::NoLength) || is(HttpFaultKind::TwoLengths) ||
                       is(HttpFaultKind::NotHttp);
    // HEAD sends no body, yet Content-Length below still gives the full body size, as for GET.
    std::string body = head ? std::string() : reply.body;
    size_t cut = body.size();
    if (is(HttpFaultKind::Truncate))
        cut = std::min(fault->cut.value_or(body.size() / 2), body.size());
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    text += "Content-Type: " + reply.contentType + "\r\n";
    if (!is(HttpFaultKind::NoLength))
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (is(HttpFaultKind::TwoLengths))
        text += "Content-Length: " + std::to_string(fault->length.value_or(reply.body.size() + 1)) + "\r\n";
    text += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : reply.headers)
        text += name + ": " + value + "\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "\r\n";
    if (is(HttpFaultKind::NotHttp))
        text.clear(); // what a server of another protocol sends: no status line, no headers
    text.append(body, 0, cut);

    // The log entry is written before the bytes go out, so WaitForRequests can return while a
    // reply is still being sent. bytes counts body bytes sent: 0 for HEAD, `cut` when truncated.
    record.status = reply.status;
    record.bytes = cut;
    Record(record);
    if (is(HttpFaultKind::Trickle)) {
        // Trickle sends one byte per send, with the fault's delay between bytes; a stop ends it
        // early.
        for (size_t i = 0; i < text.size(); ++i) {
            if ((i > 0 && !Pause(fault->Delay())) || !SendAll(fd, std::string_view(text).substr(i, 1)))
                return false;
        }
    } else if (!SendAll(fd, text)) {
        return false;
    }
    // With no length the client reads until close, so the close is held back by the fault's delay.
    if (is(HttpFaultKind::NoLength))
        Pause(fault->Delay());
    return !close;
}

// Each chunk may wait up to sendTime for the socket to become writable; the wait restarts after
// every partial send.
bool CHttpServer::SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        if (WaitFor(fd, POLLOUT, m_options.sendTime) <= 0)
            return false;
        // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE. MSG_DONTWAIT keeps
        // send from blocking past the poll.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace unitsim
