/* The web server's request reader: cuts HTTP/1.1 requests out of the bytes of a connection,
 * bounded in every part (request line, header block, header count, body), so that a client
 * can neither make the unit hold more than one request nor send it anything it takes for
 * more than it is. Pure: no sockets, so that a fuzz target can feed it anything. */
#ifndef QX_UNITSIM_HTTPREADER_H
#define QX_UNITSIM_HTTPREADER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace unitsim {

struct CHttpLimits
{
    size_t maxRequestLine = 8192;
    size_t maxHeaderBytes = 16384; // request line and headers together
    size_t maxHeaders = 100;
    size_t maxBody = 1024 * 1024;
};

// One request as read.
struct CHttpMessage
{
    std::string method;  // as sent: GET, HEAD, POST...
    std::string target;  // as received
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    std::string path;    // the target's path, percent-decoded (an absolute target's too)
    std::string query;   // after "?", as received
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;
    bool keepAlive = true;

    // The first header of that (lower-case) name; null when there is none.
    const std::string* Header(std::string_view name) const;
};

class CHttpRequestReader
{
public:
    enum class Result { NeedMore, Complete, Error };

    explicit CHttpRequestReader(const CHttpLimits& limits = {}) : m_limits(limits) {}

    // Bytes in; call Next after each piece. At most Room() bytes are taken at a time.
    void Append(const char* data, size_t size);
    // How many more bytes the reader takes before it has a whole request (or knows it has
    // none): the server reads no further.
    size_t Room() const;
    // The next request, when its last byte is in. Error: the status to answer (400, 413, 414,
    // 431, 501, 505) in *status, and what was read of the request line in `message`; the
    // connection is no good after it.
    Result Next(CHttpMessage& message, int* status);
    // True once a request's headers asked for "100-continue" and its body is not all in.
    bool WantsContinue() const { return m_wantsContinue; }
    // Bytes held that belong to no request taken yet.
    size_t Buffered() const { return m_buffer.size(); }

private:
    Result Fail(CHttpMessage& message, int* status, int code);
    // Header block parsed (m_headerEnd set), Content-Length known.
    bool ParseHead(CHttpMessage& message, int* status, Result& result);

    CHttpLimits m_limits;
    std::string m_buffer;
    bool m_failed = false;
    bool m_wantsContinue = false;
    // The request whose head is read while its body comes in.
    CHttpMessage m_head;
    size_t m_headerEnd = 0; // 0: no head yet
    size_t m_bodyLength = 0;
    bool m_expectContinue = false;
};

// Percent-decodes a text; false for a bad escape or a NUL. '+' stays '+'.
bool PercentDecode(std::string_view text, std::string& out);

} // namespace unitsim

#endif
