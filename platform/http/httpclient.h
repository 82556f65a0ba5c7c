/* A synchronous HTTP client for worker threads (docs/platform-http.md).
 *
 * Each call makes one request on a connection of its own (a read may keep one per thread:
 * CHttpRequest::keepConnection) and returns when the reply is in,
 * or throws CInternetException (archive/internetexception.h): the HTTP status when it is not 200,
 * else one of the internet error codes (time-out, connection refused or reset, reply cut
 * short, too long, stopped). A failed request never yields a reply. Time-outs are always set;
 * no cache, no cookies; proxies come from the environment (http_proxy, https_proxy, no_proxy)
 * and are never used for loopback. No Qt: the requests run without an event loop. */
#ifndef QX_HTTP_HTTPCLIENT_H
#define QX_HTTP_HTTPCLIENT_H

#include "archive/internetexception.h"
#include "base/wintypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CHttpTimeouts
{
    std::chrono::milliseconds connect{5000};
    // Without a byte sent or received, from the start of the request on.
    std::chrono::milliseconds idle{15000};
    std::chrono::milliseconds total{60000};
};

/* Stops requests from another thread: Stop() ends the request in progress at once (and every
 * later one that is given this object, until Reset) with ERROR_INTERNET_OPERATION_CANCELLED.
 * Thread-safe; it must outlive the requests that use it. */
class QX_EXPORT CHttpStop
{
public:
    CHttpStop() = default;
    CHttpStop(const CHttpStop&) = delete;
    CHttpStop& operator=(const CHttpStop&) = delete;

    void Stop();
    void Reset();
    bool IsStopped() const { return m_stopped.load(); }

private:
    friend class CHttpTransfer;
    // The transfer in progress wakes when stopped; false when stopped already.
    bool Attach(void* multi);
    void Detach();

    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    void* m_multi = nullptr; // the waiting transfer's multi handle, under m_mutex
};

struct CHttpRequest
{
    std::string url;            // http:// or https:// only
    std::string method = "GET"; // GET or POST
    std::string body;           // POST only
    std::string contentType;    // POST only; none: "application/x-www-form-urlencoded"
    std::string userAgent;      // none: no User-Agent header
    std::vector<std::pair<std::string, std::string>> headers;
    CHttpTimeouts timeouts;
    // A longer reply fails with ERROR_MORE_DATA, whole or streamed.
    size_t maxReplyBytes = 16 * 1024 * 1024;
    // Redirects are refused (their status is the error) unless asked for: then at most 5,
    // each to http or https.
    bool followRedirects = false;
    CHttpStop* stop = nullptr;
    // Only for a request that may be made twice (a read): it may go on a connection that this
    // thread kept open from an earlier such request to the same server, and its own connection
    // stays open for the next one. libcurl makes it again on a fresh connection when a kept one
    // turns out closed before any reply, so a request with an effect (a write) leaves this off
    // and gets a connection of its own, closed after it.
    bool keepConnection = false;
    // A streamed reply: called once, before the first piece of a 200 reply's body, with the
    // address after redirects and the length the server announced (-1: none).
    std::function<void(const std::string& finalUrl, long long length)> onBody;
    // Carried by the exceptions this request throws (m_dwContext).
    DWORD_PTR context = 1;
};

struct CHttpReply
{
    long status = 0;      // 200
    std::string body;     // empty when streamed
    std::string finalUrl; // after redirects
    std::string contentType;
};

/* Receives a streamed reply's body piece by piece; false stops the transfer
 * (ERROR_INTERNET_OPERATION_CANCELLED). Called only for a reply of status 200. */
using CHttpSink = std::function<bool(const char* data, size_t size)>;

/* Makes the request and reads the reply whole. Throws CInternetException. */
QX_EXPORT CHttpReply HttpRequest(const CHttpRequest& request);
/* Makes the request and hands the reply's body to the sink as it arrives. Throws
 * CInternetException, also after the sink was given part of the body. */
QX_EXPORT CHttpReply HttpRequest(const CHttpRequest& request, const CHttpSink& sink);

QX_EXPORT CHttpReply HttpGet(const std::string& url, CHttpRequest options = {});
QX_EXPORT CHttpReply HttpPost(const std::string& url, std::string body, CHttpRequest options = {});

#endif
