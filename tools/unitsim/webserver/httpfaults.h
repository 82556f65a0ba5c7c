/* Faults of the unit's web server: how a reply to a page goes wrong, queued by path. Most act
 * on the reply as it goes out (the server carries them out); ErrorText and BadVarType act
 * inside the record pages, which ask for them (CWebContext::PageFault). */
#ifndef QX_UNITSIM_HTTPFAULTS_H
#define QX_UNITSIM_HTTPFAULTS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace unitsim {

enum class HttpFaultKind : uint8_t {
    Status,     // the reply is `status` (default 500) with a short text
    ErrorText,  // a record page answers `text` as its error
    Truncate,   // the whole length announced, `cut` body bytes sent (default half), then closed
    BadVarType, // a record page answers a value of VARTYPE `vt`
    Stall,      // nothing for `delay` (default 60 s), then the reply
    Trickle,    // the reply a byte per `delay` (default 100 ms)
    Reset,      // the connection reset instead of a reply
    Redirect,   // 302 to `location` (default: the target as received, so it repeats)
    NoLength,   // no Content-Length; the connection stays open `delay` (default 60 s) after the body
    TwoLengths, // a second Content-Length saying `length` (default the body's length plus 1)
    NotHttp,    // the body alone, no status line or headers, then the connection closed
};

struct CHttpFault
{
    std::string path; // the page's path, percent-decoded, without the query; "*" any page
    HttpFaultKind kind = HttpFaultKind::Status;
    int times = 1; // requests it applies to; 0 = until cleared
    int status = 500;
    std::optional<size_t> cut;
    std::optional<std::chrono::milliseconds> delay;
    uint16_t vt = 0xFFFF;
    std::string location;
    std::optional<size_t> length;
    std::string text = "simulated error";

    // `delay`, or the kind's default.
    std::chrono::milliseconds Delay() const;
    // True for the kinds the record pages carry out.
    bool ForPages() const { return kind == HttpFaultKind::ErrorText || kind == HttpFaultKind::BadVarType; }
};

const char* HttpFaultKindName(HttpFaultKind kind);
bool ParseHttpFaultKind(std::string_view name, HttpFaultKind& kind);

// "PATH KIND [TIMES] [status=N] [cut=N] [delay=MS] [vt=N] [location=URL] [length=N] [text=TEXT]" (text=
// takes the rest of the line). False with the reason.
bool ParseHttpFault(std::string_view args, CHttpFault& fault, std::string& error);
// The fault as "httpfault queued:" shows it.
std::string DescribeHttpFault(const CHttpFault& fault);

// Faults by path, in the order queued. Not locked: its owner serializes access.
class CHttpFaultQueue
{
public:
    void Push(const CHttpFault& fault);
    void Clear() { m_faults.clear(); }
    // The first fault for this path of the server's kinds (pages: false) or the pages' kinds
    // (true), counted down.
    std::optional<CHttpFault> Take(std::string_view path, bool forPages);

private:
    std::deque<CHttpFault> m_faults;
};

} // namespace unitsim

#endif
