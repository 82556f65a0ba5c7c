// The viewer's requests to a unit's web server, made on the document's worker thread: the tag
// writes and reads of the set points, the default station of a page, and the station-call and
// database-download actions. Every failure is a framework exception (the layer's
// CInternetException, CStringException with the unit's text, or an archive exception for a
// reply that does not read); none yields a value.
#ifndef QX_WEB_HTTPREQUESTS_H
#define QX_WEB_HTTPREQUESTS_H

#include "web/httprecords.h"

#include "archive/exceptions.h"
#include "http/httpclient.h"

#include <optional>
#include <string>
#include <vector>

class CComThread;
struct SDefaultStationAnswer;

// Strings of the viewer's bundle.
enum : UINT {
    IDS_HTTP_STATUS = 1522 // %1 the status code of a station-call or download page
};

// How long a request may take, in milliseconds (none: the layer's defaults). The send and
// receive time-outs both bound a pause in the transfer; the whole request gets the three summed.
struct SHttpTimeouts
{
    DWORD connect = 0;
    DWORD send = 0;
    DWORD receive = 0;
};

// One exchange with the unit: the request's options and, once made, its reply. Each request
// uses a fresh exchange. The reads of current values keep their connection on the document's
// thread (CHttpRequest::keepConnection), so two documents never share one; writes and the
// other requests open a connection of their own each.
struct CHttpExchange
{
    CHttpExchange();
    explicit CHttpExchange(CHttpStop* stop);

    CHttpRequest request; // agent "SorvikHTTP", context 1
    CHttpReply reply;
};

// "http://" + host ("address" or "address:port"), checked by the framework's parser; any path
// given with the host is dropped. Throws CInternetException ERROR_INTERNET_INVALID_URL.
std::string HttpServerUrl(const CString& host);

// Posts the archived record to the object path of the host. A status other than 200 throws
// CInternetException with error 0 and the exchange's context; the reply is left in the exchange,
// the status in reply.status.
void PostRequest(CHttpExchange& exchange, const CString& host, CObject& record, const char* objectPath,
                 const SHttpTimeouts* timeouts = nullptr);
// The same with the record's bytes given (the tag and name lists are no objects).
void PostRecordBytes(CHttpExchange& exchange, const CString& host, const std::string& recordBytes,
                     const char* objectPath, const SHttpTimeouts* timeouts = nullptr);
// A GET of the object path with its query. A status other than 200 throws CInternetException
// with the status as its error (a missing page: 404).
void GetRequest(CHttpExchange& exchange, const CString& host, const std::string& objectPathAndQuery,
                const SHttpTimeouts* timeouts = nullptr);

// The reply's error string: a non-empty one is thrown as CStringException.
void CheckReplyError(const CHttpExchange& exchange);

// The write of a value by the tag's identifier, then by its full name ("STATION.TAG").
void SendTagValue(const CString& host, DWORD tagId, const CHttpValue& value, CHttpStop* stop = nullptr);
void SendTagValueByName(const CString& host, const CString& fullName, const CHttpValue& value,
                        CHttpStop* stop = nullptr);
// The current values of the tags, as the unit answers them.
std::vector<std::pair<DWORD, CHttpValue>>
ReadCurrentTagValues(const CString& host, const std::vector<DWORD>& tagIds, CHttpStop* stop = nullptr);
// The current value of a tag by its full name; a tag the unit does not have throws.
CHttpValue ReadCurrentValueByName(const CString& host, const CString& fullName, CHttpStop* stop = nullptr);

// The default station of a document path: a path without "/" is itself the name; else the
// unit is asked.
CString GetDefaultStation(const CString& host, const CString& documentPath, CHttpStop* stop = nullptr);
// The station-call and database-download actions. A status other than 200 throws
// CStringException of IDS_HTTP_STATUS with the status; the unit's error text, CStringException.
void CallStation(const CString& host, const CString& station, bool disconnect, CHttpStop* stop = nullptr);
void DownloadDatabase(const CString& host, const CString& station, CHttpStop* stop = nullptr);

// The open message's request for the default station, stoppable by the worker's destruction.
// Installed with SetDefaultStationRequest (comm/portmessages.h).
SDefaultStationAnswer RequestDefaultStation(CComThread& thread, const CString& address, const CString& path);

// An exception's message for a completion, at most 512 characters.
CString GetExceptionText(const CException& e);

#endif
