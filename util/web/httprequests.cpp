/*
 * Makes the requests to the unit's web server through the HTTP client layer. Each public call
 * builds a fresh CHttpExchange and fills its request: the URL from HttpServerUrl plus a page, the
 * method, the body and optional time-outs. It runs the request through HttpRequest and then
 * decodes exchange.reply.body with the record decoders. HTTP status failures arrive as
 * CInternetException carrying the status. PostRecordBytes turns them into error 0, ActionRequest
 * into a string exception with a bundle text, and GetRequest passes them on unchanged.
 */
#include "web/httprequests.h"

#include "archive/internetexception.h"
#include "base/winerror.h"
#include "exceptions.h"
#include "http/url.h"
#include "resstring.h"

#include <algorithm>

namespace {

constexpr const char kUserAgent[] = "SorvikHTTP";
// The context the exchange's exceptions carry.
constexpr DWORD_PTR kExchangeContext = 1;
// Replies hold a few values or a text: far below this.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;
// GetExceptionText's limit, as the completions show it.
constexpr UINT kMaxErrorText = 512;

// The layer's exception error is either an HTTP status or another error code; only values from 100
// to 999 are treated as a status.
bool IsHttpStatus(DWORD error)
{
    return error >= 100 && error <= 999;
}

void ApplyTimeouts(CHttpRequest& request, const SHttpTimeouts* timeouts)
{
    if (!timeouts)
        return;
    using std::chrono::milliseconds;
    // Zero keeps the layer's default for that one.
    if (timeouts->connect)
        request.timeouts.connect = milliseconds(timeouts->connect);
    // The layer has a single idle limit, so the larger of send and receive serves as that limit;
    // send 5000 and receive 20000 give an idle limit of 20 seconds.
    const DWORD pause = std::max(timeouts->send, timeouts->receive);
    if (pause)
        request.timeouts.idle = milliseconds(pause);
    // A total is set only when all three time-outs are given. Summing in 64 bits keeps three large
    // DWORDs, such as 3,000,000,000 each, from wrapping.
    if (timeouts->connect && timeouts->send && timeouts->receive)
        request.timeouts.total =
            milliseconds(uint64_t(timeouts->connect) + timeouts->send + timeouts->receive);
}

// Makes the request; the reply is in the exchange.
void Run(CHttpExchange& exchange)
{
    exchange.reply = HttpRequest(exchange.request);
}

} // namespace

CHttpExchange::CHttpExchange() : CHttpExchange(nullptr) {}

// stop may be null; the request then cannot be stopped from outside.
CHttpExchange::CHttpExchange(CHttpStop* stop)
{
    request.userAgent = kUserAgent;
    request.context = kExchangeContext;
    request.maxReplyBytes = kMaxReplyBytes;
    request.stop = stop;
}

std::string HttpServerUrl(const CString& host)
{
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    const CString url = CString("http://") + host;
    if (!AfxParseURL(url, service, server, object, port) || service != AFX_INET_SERVICE_HTTP)
        AfxThrowInternetException(kExchangeContext, ERROR_INTERNET_INVALID_URL);
    // The parsed server name drops any path given with the host.
    std::string name(static_cast<LPCSTR>(server));
    if (name.find(':') != std::string::npos)
        name = "[" + name + "]";
    return "http://" + name + ":" + std::to_string(port);
}

void PostRecordBytes(CHttpExchange& exchange, const CString& host, const std::string& recordBytes,
                     const char* objectPath, const SHttpTimeouts* timeouts)
{
    CHttpRequest& request = exchange.request;
    // objectPath is appended as it is, so it must begin with "/".
    request.url = HttpServerUrl(host) + objectPath;
    request.method = "POST";
    request.body = RecordBody(recordBytes);
    request.contentType = "application/x-www-form-urlencoded";
    ApplyTimeouts(request, timeouts);
    try {
        Run(exchange);
    } catch (CInternetException& e) {
        // A POST's refusal carries no code: the unit's page answered, but not with the record.
        // Its status stays in the exchange for those who tell it.
        if (IsHttpStatus(e.m_dwError)) {
            // The status is stored before the rethrow so that callers can still read it from the
            // exchange.
            exchange.reply.status = long(e.m_dwError);
            AfxThrowInternetException(e.m_dwContext, 0);
        }
        // Errors that are not a status, and the rethrown error-0 exception's caller, see the
        // layer's exception unchanged.
        throw;
    }
}

void PostRequest(CHttpExchange& exchange, const CString& host, CObject& record, const char* objectPath,
                 const SHttpTimeouts* timeouts)
{
    PostRecordBytes(exchange, host, ArchiveRecord(record), objectPath, timeouts);
}

void GetRequest(CHttpExchange& exchange, const CString& host, const std::string& objectPathAndQuery,
                const SHttpTimeouts* timeouts)
{
    CHttpRequest& request = exchange.request;
    request.url = HttpServerUrl(host) + objectPathAndQuery;
    request.method = "GET";
    // Clearing the body means a reused exchange sends no earlier POST body with the GET.
    request.body.clear();
    ApplyTimeouts(request, timeouts);
    Run(exchange);
}

void CheckReplyError(const CHttpExchange& exchange)
{
    // A body too short for a reply string throws CNotSupportedException from the reader.
    CString text = DecodeReplyString(exchange.reply.body);
    if (!text.IsEmpty())
        ThrowStringException(text);
}

void SendTagValue(const CString& host, DWORD tagId, const CHttpValue& value, CHttpStop* stop)
{
    CHttpExchange exchange(stop);
    CTagValueTransfer record(tagId, value);
    // An empty reply string after a successful post means the write was accepted.
    PostRequest(exchange, host, record, kSetTagValuePage);
    CheckReplyError(exchange);
}

void SendTagValueByName(const CString& host, const CString& fullName, const CHttpValue& value,
                        CHttpStop* stop)
{
    CHttpExchange exchange(stop);
    CTagValueTransferByName record(fullName, value);
    PostRequest(exchange, host, record, kSetTagValueByNamePage);
    CheckReplyError(exchange);
}

std::vector<std::pair<DWORD, CHttpValue>>
ReadCurrentTagValues(const CString& host, const std::vector<DWORD>& tagIds, CHttpStop* stop)
{
    CHttpExchange exchange(stop);
    exchange.request.keepConnection = true; // a read: the document's thread keeps its connection
    PostRecordBytes(exchange, host, TagIdListRecord(tagIds), kCurrentTagValuesPage);
    return DecodeTagValues(exchange.reply.body);
}

CHttpValue ReadCurrentValueByName(const CString& host, const CString& fullName, CHttpStop* stop)
{
    CHttpExchange exchange(stop);
    exchange.request.keepConnection = true; // a read: the document's thread keeps its connection
    // The name list holds one name, and only the first name's value is decoded.
    PostRecordBytes(exchange, host, NameListRecord({fullName}), kCurrentTagValuesByNamePage);
    return DecodeValueByName(exchange.reply.body);
}

CString GetDefaultStation(const CString& host, const CString& documentPath, CHttpStop* stop)
{
    // Find returns -1 when there is no "/", so a plain name returns without any request.
    if (documentPath.Find('/') < 0)
        return documentPath;
    CHttpExchange exchange(stop);
    std::string target = kGetDefaultStationPage;
    HttpAppendQuery(target, "path", static_cast<LPCSTR>(documentPath));
    GetRequest(exchange, host, target);
    return DecodeReplyString(exchange.reply.body);
}

namespace {

// The action pages: their status is reported as a text of the bundle, their reply is an error
// text (empty: done).
void ActionRequest(const CString& host, const std::string& target, CHttpStop* stop)
{
    CHttpExchange exchange(stop);
    try {
        GetRequest(exchange, host, target);
    } catch (CInternetException& e) {
        // A status becomes a bundle text with the code; any other layer error is rethrown as it
        // is.
        if (IsHttpStatus(e.m_dwError))
            ThrowStringException(FormatResourceString(IDS_HTTP_STATUS, int(e.m_dwError)));
        throw;
    }
    CheckReplyError(exchange);
}

} // namespace

void CallStation(const CString& host, const CString& station, bool disconnect, CHttpStop* stop)
{
    std::string target = kCallStationPage;
    HttpAppendQuery(target, "station", static_cast<LPCSTR>(station));
    // The disconnect parameter is added only when it is set, so a plain call sends the station
    // alone.
    if (disconnect)
        HttpAppendQuery(target, "disconnect", "1");
    ActionRequest(host, target, stop);
}

void DownloadDatabase(const CString& host, const CString& station, CHttpStop* stop)
{
    std::string target = kDownloadDbPage;
    HttpAppendQuery(target, "station", static_cast<LPCSTR>(station));
    ActionRequest(host, target, stop);
}

CString GetExceptionText(const CException& e)
{
    // The buffer has one extra character for the terminator. An exception that gives no message
    // yields an empty text.
    TCHAR buffer[kMaxErrorText + 1] = {};
    if (!e.GetErrorMessage(buffer, kMaxErrorText + 1))
        return CString();
    return CString(buffer);
}
