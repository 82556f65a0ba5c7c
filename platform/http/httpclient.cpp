// The HTTP client over libcurl's multi interface: one transfer at a time per call, driven here
// so that a stop from another thread wakes the wait at once and the idle time-out counts in
// milliseconds.
#include "http/httpclient.h"

#include "base/winerror.h"
#include "http/replyheaders.h"
#include "http/url.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <mutex>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait of a transfer, so that a missed wake-up costs little.
constexpr auto MaxPoll = std::chrono::milliseconds(1000);
// A sixth redirect ends with CURLE_TOO_MANY_REDIRECTS, which ErrorOf turns into
// ERROR_HTTP_REDIRECT_FAILED.
constexpr long MaxRedirects = 5;
// Never through a proxy: the machine itself. Added to whatever no_proxy says.
constexpr const char* Loopback = "localhost,127.0.0.0/8,::1";

// call_once keeps threads whose first requests start together from running libcurl's global setup
// twice.
void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::chrono::milliseconds OrDefault(std::chrono::milliseconds value, std::chrono::milliseconds fallback)
{
    return value.count() > 0 ? value : fallback;
}

std::string NoProxyList()
{
    const char* env = std::getenv("no_proxy");
    if (env == nullptr || *env == '\0')
        env = std::getenv("NO_PROXY");
    std::string list = env ? env : "";
    if (list == "*")
        return list;
    return list.empty() ? std::string(Loopback) : list + "," + Loopback;
}

// CR, LF or NUL would end a header line early or cut libcurl's C string, so a value like
// "a\r\nHost: other" could add a header of its own.
bool HasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

// The connections a thread keeps for its reads (CHttpRequest::keepConnection): libcurl keeps
// them in the multi handle's pool, so the thread keeps that handle until it ends. One transfer
// uses it at a time; a request made from inside another's callbacks gets a handle of its own.
constexpr long KeptConnections = 2;

struct CKeptConnections
{
    CURLM* multi = nullptr;
    // Set while one transfer of this thread uses multi; a nested request then gets a handle of its
    // own.
    bool busy = false;
    ~CKeptConnections()
    {
        if (multi)
            curl_multi_cleanup(multi);
    }
};
// thread_local: the destructor runs as the thread ends and closes the connections still pooled.
thread_local CKeptConnections t_kept;

} // namespace

// The flag goes up before the lock is taken. An Attach after this sees it and refuses to start;
// one before it has left its handle for the wake-up below, which ends curl_multi_poll at once.
void CHttpStop::Stop()
{
    m_stopped = true;
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void CHttpStop::Reset()
{
    m_stopped = false;
}

// Run throws when this returns false, before the easy handle is added, so nothing is sent.
bool CHttpStop::Attach(void* multi)
{
    std::lock_guard lock(m_mutex);
    m_multi = multi;
    return !m_stopped;
}

// Under the lock, so a Stop in the middle of its wake-up finishes before the destructor frees the
// handle.
void CHttpStop::Detach()
{
    std::lock_guard lock(m_mutex);
    m_multi = nullptr;
}

// One request: the handles, the callbacks' state and the loop that drives them.
class CHttpTransfer
{
public:
    // Only a keepConnection request takes the thread's kept multi handle, and only while no other
    // transfer of the thread holds it; every other request owns a handle of its own.
    CHttpTransfer(const CHttpRequest& request, const CHttpSink* sink) : m_request(request), m_sink(sink)
    {
        GlobalInit();
        m_easy = curl_easy_init();
        if (m_request.keepConnection && !t_kept.busy) {
            if (!t_kept.multi) {
                t_kept.multi = curl_multi_init();
                if (t_kept.multi)
                    curl_multi_setopt(t_kept.multi, CURLMOPT_MAXCONNECTS, KeptConnections);
            }
            m_multi = t_kept.multi;
            // If the thread's handle could not be made, m_kept and busy stay false and the check
            // below throws.
            m_kept = m_multi != nullptr;
            t_kept.busy = m_kept;
        } else {
            m_multi = curl_multi_init();
        }
        if (!m_easy || !m_multi)
            Fail(ERROR_INTERNET_OUT_OF_HANDLES);
    }
    // Detach comes first, so no Stop wakes a handle being freed. The easy handle leaves the multi
    // before its cleanup, and the header list goes after the easy handle that uses it.
    ~CHttpTransfer()
    {
        if (m_request.stop)
            m_request.stop->Detach();
        // A transfer removed before its end closes its connection: only a finished one is kept.
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy)
            curl_easy_cleanup(m_easy);
        // The kept handle is only released to the thread's next read, with its connections still
        // pooled.
        if (m_kept)
            t_kept.busy = false;
        else if (m_multi)
            curl_multi_cleanup(m_multi);
        curl_slist_free_all(m_headers);
    }
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Setup throws on a bad request before anything is sent. The loop then drives libcurl until
    // the transfer ends, a stop is seen, or nothing has moved for the idle time.
    CHttpReply Run()
    {
        Setup();
        if (m_request.stop && !m_request.stop->Attach(m_multi))
            Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        curl_multi_add_handle(m_multi, m_easy);
        m_added = true;
        const auto idle = OrDefault(m_request.timeouts.idle, CHttpTimeouts{}.idle);
        // The idle clock starts with the request, so a server that never answers times out just
        // like one that stalls.
        m_lastMove = Clock::now();
        bool stopped = false, idleOut = false;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                Fail(ERROR_INTERNET_INTERNAL_ERROR);
            if (running == 0)
                break;
            if (m_request.stop && m_request.stop->IsStopped()) {
                stopped = true;
                break;
            }
            auto now = Clock::now();
            if (now - m_lastMove >= idle) {
                idleOut = true;
                break;
            }
            // Waits for what is left of the idle time, at most MaxPoll: idle 500ms with 120ms
            // since the last byte gives 380ms.
            auto wait = std::min<Clock::duration>(MaxPoll, idle - (now - m_lastMove));
            // Rounded up and at least 1ms: a rest of 0.3ms waits 1ms rather than polling for 0 and
            // spinning.
            int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
            curl_multi_poll(m_multi, nullptr, 0, std::max(ms, 1), nullptr);
        }
        if (stopped)
            Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        if (idleOut)
            Fail(ERROR_INTERNET_TIMEOUT);
        CURLcode result = CURLE_OK;
        int left = 0;
        // Only this easy handle's DONE message sets result; it stays CURLE_OK when none came.
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy)
                result = message->data.result;
        }
        long status = Status();
        if (result != CURLE_OK)
            Fail(ErrorOf(result, status));
        // A finished reply that is not 200 fails with its status, such as 204 or an unfollowed
        // 302; a status of 0 is an invalid reply.
        if (status != 200)
            Fail(status > 0 ? static_cast<DWORD>(status) : ERROR_HTTP_INVALID_SERVER_RESPONSE);
        CHttpReply reply;
        reply.status = status;
        reply.body = std::move(m_body);
        // getinfo's strings belong to the easy handle, which the destructor frees, so they are
        // copied now.
        char* text = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
            reply.finalUrl = text;
        text = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text)
            reply.contentType = text;
        return reply;
    }

private:
    [[noreturn]] void Fail(DWORD error) const { AfxThrowInternetException(m_request.context, error); }

    bool EffectiveUrlIsHttp() const
    {
        char* url = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
            return false;
        const std::string_view text(url);
        auto starts = [&](std::string_view scheme) {
            return text.size() >= scheme.size() &&
                   std::equal(scheme.begin(), scheme.end(), text.begin(),
                              [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
        };
        return starts("http://") || starts("https://");
    }

    long Status() const
    {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    void Setup()
    {
        DWORD service = 0;
        CString server, object;
        INTERNET_PORT port = 0;
        std::string scheme = m_request.url.substr(0, m_request.url.find(':'));
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "http" && scheme != "https")
            Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
        if (!AfxParseURL(m_request.url.c_str(), service, server, object, port))
            Fail(ERROR_INTERNET_INVALID_URL);
        const bool post = m_request.method == "POST";
        if (!post && m_request.method != "GET")
            AfxThrowInvalidArgException();
        if (HasLineBreak(m_request.userAgent) || HasLineBreak(m_request.contentType))
            AfxThrowInvalidArgException();
        for (const auto& [name, value] : m_request.headers) {
            // An empty name, or one with a colon in it, would read as another header's name and
            // value.
            if (name.empty() || HasLineBreak(name) || HasLineBreak(value) ||
                name.find(':') != std::string::npos)
                AfxThrowInvalidArgException();
        }

        const CHttpTimeouts defaults;
        // Any option that libcurl refuses ends the request as an internal error.
        auto set = [&](CURLoption option, auto value) {
            if (curl_easy_setopt(m_easy, option, value) != CURLE_OK)
                Fail(ERROR_INTERNET_INTERNAL_ERROR);
        };
        set(CURLOPT_URL, m_request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_CONNECTTIMEOUT_MS,
            static_cast<long>(OrDefault(m_request.timeouts.connect, defaults.connect).count()));
        set(CURLOPT_TIMEOUT_MS,
            static_cast<long>(OrDefault(m_request.timeouts.total, defaults.total).count()));
        set(CURLOPT_NOPROXY, NoProxyList().c_str());
        // Without this, the 3xx reply is the answer and its status is the error: through OnWrite
        // when it has a body, otherwise through Run's status check.
        if (m_request.followRedirects) {
            set(CURLOPT_FOLLOWLOCATION, 1L);
            set(CURLOPT_MAXREDIRS, MaxRedirects);
            set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        }
        if (!m_request.userAgent.empty())
            set(CURLOPT_USERAGENT, m_request.userAgent.c_str());
        // An announced length over the cap fails before the body arrives
        // (CURLE_FILESIZE_EXCEEDED); when no length is announced, OnWrite counts the bytes. 0
        // means no cap.
        if (m_request.maxReplyBytes > 0)
            set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_request.maxReplyBytes));
        // The size is set before the data, so libcurl sends the body whole, zero bytes included,
        // instead of measuring it as a C string. libcurl keeps only the pointer, so the body must
        // stay in m_request.
        if (post) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
            set(CURLOPT_POSTFIELDS, m_request.body.data());
            std::string type =
                m_request.contentType.empty() ? "application/x-www-form-urlencoded" : m_request.contentType;
            Header("Content-Type: " + type);
        } else {
            set(CURLOPT_HTTPGET, 1L);
        }
        // A stale copy of a unit's page is worth nothing; the body goes at once, unasked.
        Header("Cache-Control: no-cache");
        Header("Pragma: no-cache");
        Header("Expect:");
        for (const auto& [name, value] : m_request.headers)
            Header(name + ": " + value);
        set(CURLOPT_HTTPHEADER, m_headers);

        set(CURLOPT_WRITEFUNCTION, &CHttpTransfer::OnWrite);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_HEADERFUNCTION, &CHttpTransfer::OnHeader);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &CHttpTransfer::OnProgress);
        set(CURLOPT_XFERINFODATA, this);
    }

    // curl_slist_append returns null on failure and keeps the old list, so m_headers changes only
    // on success and the destructor still frees it.
    void Header(const std::string& line)
    {
        curl_slist* list = curl_slist_append(m_headers, line.c_str());
        if (!list)
            Fail(ERROR_INTERNET_OUT_OF_HANDLES);
        m_headers = list;
    }

    DWORD ErrorOf(CURLcode result, long status) const
    {
        switch (result) {
        // Every callback that returns 0 ends the transfer with this code; the flag it set tells
        // which one it was.
        case CURLE_WRITE_ERROR:
            if (m_badHeader)
                return ERROR_HTTP_INVALID_SERVER_RESPONSE;
            if (m_refusedStatus)
                return status > 0 ? static_cast<DWORD>(status) : ERROR_HTTP_INVALID_SERVER_RESPONSE;
            if (m_tooLong)
                return ERROR_MORE_DATA;
            if (m_sinkStopped)
                return ERROR_INTERNET_OPERATION_CANCELLED;
            return ERROR_INTERNET_INTERNAL_ERROR;
        case CURLE_FILESIZE_EXCEEDED:
            return ERROR_MORE_DATA;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_ABORTED_BY_CALLBACK:
            return ERROR_INTERNET_OPERATION_CANCELLED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The URL's scheme was checked before the request: after a redirect to another
            // scheme this is its target's; otherwise a server (the redirect's target among
            // them) answered without an HTTP status line.
            return status >= 300 && status < 400 && !EffectiveUrlIsHttp() ? ERROR_HTTP_REDIRECT_FAILED
                                                                           : ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_TOO_MANY_REDIRECTS:
            return ERROR_HTTP_REDIRECT_FAILED;
        // Fewer bytes came than were announced, or the connection closed before any reply.
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_ABORTED;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_OUT_OF_MEMORY:
            return ERROR_INTERNET_OUT_OF_HANDLES;
        default:
            return ERROR_INTERNET_INTERNAL_ERROR;
        }
    }

    // Returning size goes on; returning 0 ends the transfer with CURLE_WRITE_ERROR, after setting
    // a flag for ErrorOf to read.
    static size_t OnWrite(char* data, size_t, size_t size, void* self)
    {
        auto& t = *static_cast<CHttpTransfer*>(self);
        t.m_lastMove = Clock::now();
        // An error page is not the reply: the transfer ends, its status is the error.
        if (t.Status() != 200) {
            t.m_refusedStatus = true;
            return 0;
        }
        // The subtraction avoids overflow, since m_received never passes the cap: with a cap of
        // 1000 and 800 received, a piece of 300 exceeds the 200 left.
        if (t.m_request.maxReplyBytes > 0 && size > t.m_request.maxReplyBytes - t.m_received) {
            t.m_tooLong = true;
            return 0;
        }
        t.m_received += size;
        // std::exchange makes onBody run only once, before the first streamed piece.
        if (t.m_sink && !std::exchange(t.m_bodyBegun, true) && t.m_request.onBody) {
            char* url = nullptr;
            curl_off_t length = -1;
            curl_easy_getinfo(t.m_easy, CURLINFO_EFFECTIVE_URL, &url);
            if (curl_easy_getinfo(t.m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
                length = -1;
            t.m_request.onBody(url ? url : t.m_request.url, (long long)length);
        }
        if (t.m_sink) {
            if (!(*t.m_sink)(data, size)) {
                t.m_sinkStopped = true;
                return 0;
            }
        } else {
            t.m_body.append(data, size);
        }
        return size;
    }

    // Every header line goes through the length check, including the status lines of redirects and
    // interim replies; a line it refuses ends the transfer as an invalid reply.
    static size_t OnHeader(char* data, size_t, size_t size, void* self)
    {
        auto& t = *static_cast<CHttpTransfer*>(self);
        t.m_lastMove = Clock::now();
        if (!t.m_lengths.Take(std::string_view(data, size))) {
            t.m_badHeader = true;
            return 0;
        }
        return size;
    }

    // libcurl calls this even while nothing moves, so only a changed count moves m_lastMove;
    // otherwise idle would never expire. It runs only because Setup set CURLOPT_NOPROGRESS to 0.
    static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
    {
        auto& t = *static_cast<CHttpTransfer*>(self);
        if (received != t.m_progressIn || sent != t.m_progressOut) {
            t.m_progressIn = received;
            t.m_progressOut = sent;
            t.m_lastMove = Clock::now();
        }
        return t.m_request.stop && t.m_request.stop->IsStopped() ? 1 : 0;
    }

    // Held by reference: the request must outlive the transfer, because libcurl sends the POST
    // body from it.
    const CHttpRequest& m_request;
    const CHttpSink* m_sink;
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    bool m_kept = false; // m_multi is the thread's, with its kept connections
    curl_slist* m_headers = nullptr;
    // The destructor removes the easy handle from the multi only once it was added.
    bool m_added = false;
    std::string m_body;
    size_t m_received = 0;
    Clock::time_point m_lastMove;
    curl_off_t m_progressIn = 0;
    curl_off_t m_progressOut = 0;
    // This flag, with m_badHeader, m_tooLong and m_sinkStopped, says which callback ended a
    // CURLE_WRITE_ERROR.
    bool m_refusedStatus = false;
    bool m_badHeader = false;
    // A status line resets it, so each reply of a redirect has a length of its own.
    CReplyLengthCheck m_lengths;
    bool m_tooLong = false;
    bool m_sinkStopped = false;
    bool m_bodyBegun = false;
};

CHttpReply HttpRequest(const CHttpRequest& request)
{
    CHttpTransfer transfer(request, nullptr);
    return transfer.Run();
}

CHttpReply HttpRequest(const CHttpRequest& request, const CHttpSink& sink)
{
    CHttpTransfer transfer(request, &sink);
    return transfer.Run();
}

CHttpReply HttpGet(const std::string& url, CHttpRequest options)
{
    options.url = url;
    options.method = "GET";
    options.body.clear();
    return HttpRequest(options);
}

CHttpReply HttpPost(const std::string& url, std::string body, CHttpRequest options)
{
    options.url = url;
    options.method = "POST";
    options.body = std::move(body);
    return HttpRequest(options);
}
