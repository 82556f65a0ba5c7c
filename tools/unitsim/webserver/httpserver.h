/* The unit's web server: HTTP/1.1 over TCP on the unit's address.
 *
 * A listener thread accepts; each connection has a thread of its own, so that a client that
 * stalls (or a fault that stalls a reply) holds only its own connection. Requests are read by
 * CHttpRequestReader, bounded; each goes to the page of its path (webpages.h), and the reply
 * goes out as the faults queued for the path make it. Every request is logged once its reply
 * is out. Stop() ends every thread at once: sockets are shut down, waits are woken. */
#ifndef QX_UNITSIM_HTTPSERVER_H
#define QX_UNITSIM_HTTPSERVER_H

#include "framesource.h"
#include "httpfaults.h"
#include "httpreader.h"
#include "webpages.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace unitsim {

struct CHttpServerOptions
{
    in_addr address{};
    uint16_t port = 0; // 0: any free port
    // Connections served at once; more are closed as they come.
    size_t maxConnections = 64;
    CHttpLimits limits;
    // A request must be whole this long after its first byte; an idle connection is closed
    // after keepAlive.
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds keepAlive{30000};
    // A reply the client does not take in is given up after this long.
    std::chrono::milliseconds sendTime{10000};
    size_t logLimit = 10000;
    // Beats the unit description's `forms` when set.
    std::optional<std::string> formsDir;
    // The unit's station unless the unit description names one.
    uint8_t station = 1;
};

// One request as the log keeps it.
struct CHttpLogRecord
{
    Clock::time_point time; // the request's last byte in
    std::string method;     // "-" when the request line was unreadable
    std::string target;     // as received
    int status = 0;         // 0: no reply (a reset)
    size_t bytes = 0;       // body bytes sent
    // The request's body as received, its first kHttpLogBodyLimit bytes: a test reads the
    // bytes a client posted.
    std::string body;
};

inline constexpr size_t kHttpLogBodyLimit = 4096;

class CHttpServer
{
public:
    CHttpServer(std::mutex& modelMutex, CUnitModel& model);
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Opens the listener and starts serving; false with the reason.
    bool Start(const CHttpServerOptions& options, Clock::time_point origin, std::string& error);
    void Stop();
    uint16_t Port() const { return m_port; }

    void AddPage(CWebPage page);
    void InjectFault(const CHttpFault& fault);
    void ClearFaults();
    std::optional<CHttpFault> TakePageFault(std::string_view path);

    std::vector<CHttpLogRecord> Log() const;
    void ClearLog();
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
    size_t ConnectionCount() const;
    // "http MS METHOD TARGET STATUS BYTES"
    static std::string FormatRecord(const CHttpLogRecord& record, Clock::time_point origin);

private:
    struct CConnection
    {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void Accept();
    void Serve(CConnection& connection);
    // Answers one request; false when the connection is to be closed.
    bool Answer(int fd, CHttpMessage& request, Clock::time_point in);
    void Reply(CWebReply& reply, const CHttpMessage& request);
    // Sends all of it (false when the peer is gone or takes nothing for sendTime).
    bool SendAll(int fd, std::string_view bytes);
    // False when stopped meanwhile.
    bool Pause(std::chrono::milliseconds time);
    void Record(CHttpLogRecord record);
    void Reap(bool all);

    std::mutex& m_modelMutex;
    CUnitModel& m_model;
    CHttpServerOptions m_options;
    Clock::time_point m_origin;
    uint16_t m_port = 0;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::list<std::unique_ptr<CConnection>> m_connections; // under m_mutex
    std::vector<CWebPage> m_pages;
    CHttpFaultQueue m_faults;
    std::deque<CHttpLogRecord> m_log;
};

} // namespace unitsim

#endif
