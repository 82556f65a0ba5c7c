// The web server's request reader.
#include "httpreader.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace unitsim {

namespace {

// Characters of a header name or method (a token).
bool TokenChar(unsigned char c)
{
    if (std::isalnum(c))
        return true;
    // The punctuation allowed in a token besides letters and digits.
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool Visible(unsigned char c)
{
    // Printable ASCII without the space.
    return c > 0x20 && c < 0x7F;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits a comma-separated header value, trims spaces and tabs from each item and compares it,
// lowercased, with token, which must already be lowercase. For example, "Keep-Alive, Upgrade"
// matches "keep-alive".
bool HasToken(std::string_view list, std::string_view token)
{
    std::string lower = Lower(list);
    size_t start = 0;
    // The <= also checks the empty item after a trailing comma; after the last item start passes
    // the size and the loop ends.
    while (start <= lower.size()) {
        size_t end = std::min(lower.find(',', start), lower.size());
        std::string_view item = std::string_view(lower).substr(start, end - start);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item == token)
            return true;
        start = end + 1;
    }
    return false;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Exact, case-sensitive linear search; ParseHead stores names lowercased, so callers pass
// lowercase names. With duplicate headers the first one is returned.
const std::string* CHttpMessage::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

// Fails on a '%' not followed by two hex digits and on a NUL byte, whether literal or sent as %00;
// out may then hold a partial result. For example, "/a%2Fb" decodes to "/a/b".
bool PercentDecode(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            c = static_cast<char>(high << 4 | low);
            i += 2;
        }
        if (c == '\0')
            return false;
        out += c;
    }
    return true;
}

void CHttpRequestReader::Append(const char* data, size_t size)
{
    m_buffer.append(data, size);
}

// Gives how many more bytes the caller should read: up to the end of the current body once the
// head is parsed, otherwise up to one byte past maxHeaderBytes, and 0 after a failure. For
// example, a head of 200 bytes, a body of 50 and 220 bytes buffered give 30.
size_t CHttpRequestReader::Room() const
{
    if (m_failed)
        return 0;
    if (m_headerEnd > 0) {
        size_t whole = m_headerEnd + m_bodyLength;
        return whole > m_buffer.size() ? whole - m_buffer.size() : 0;
    }
    // One byte past the limit shows that the limit was passed.
    size_t cap = m_limits.maxHeaderBytes + 1;
    return cap > m_buffer.size() ? cap - m_buffer.size() : 0;
}

// Marks the reader failed for good, so each later Next returns Error with 400; message itself is
// left untouched here.
CHttpRequestReader::Result CHttpRequestReader::Fail(CHttpMessage& message, int* status, int code)
{
    m_failed = true;
    m_wantsContinue = false;
    if (status)
        *status = code;
    (void)message;
    return Result::Error;
}

CHttpRequestReader::Result CHttpRequestReader::Next(CHttpMessage& message, int* status)
{
    if (m_failed)
        return Fail(message, status, 400);
    // A head that is already parsed is kept across NeedMore returns, so it is not parsed again
    // while the body arrives.
    if (m_headerEnd == 0) {
        // Empty lines before a request are allowed (a client's stray line end after a body).
        size_t skip = 0;
        while (skip < m_buffer.size() && (m_buffer[skip] == '\r' || m_buffer[skip] == '\n'))
            ++skip;
        m_buffer.erase(0, skip);
        Result result = Result::NeedMore;
        // When ParseHead returns false it has set result to NeedMore or Error.
        if (!ParseHead(message, status, result))
            return result;
    }
    if (m_buffer.size() < m_headerEnd + m_bodyLength) {
        // Signals that a 100 Continue may be sent while waiting for the body, but only when the
        // client asked for one.
        m_wantsContinue = m_expectContinue;
        return Result::NeedMore;
    }
    // Only the bytes of this request leave the buffer, so pipelined bytes that follow stay for the
    // next call.
    message = std::move(m_head);
    message.body = m_buffer.substr(m_headerEnd, m_bodyLength);
    m_buffer.erase(0, m_headerEnd + m_bodyLength);
    m_head = {};
    m_headerEnd = 0;
    m_bodyLength = 0;
    m_expectContinue = false;
    m_wantsContinue = false;
    return Result::Complete;
}

// Splits the buffered head into lines up to the first empty line and checks the request line and
// headers. On success it keeps the head, its length and the body length in members for Next.
// message only receives the method and target, so they are there even when a later check fails.
bool CHttpRequestReader::ParseHead(CHttpMessage& message, int* status, Result& result)
{
    // The line ends; a line may end in LF alone.
    std::vector<std::string_view> lines;
    std::string_view all(m_buffer);
    size_t pos = 0;
    size_t end = 0;
    for (;;) {
        size_t nl = all.find('\n', pos);
        if (nl == std::string_view::npos) {
            // With no line end yet, a first line already over the request-line limit gives 414, a
            // head over maxHeaderBytes gives 431, and anything else waits for more bytes.
            if (lines.empty() && all.size() > m_limits.maxRequestLine) {
                result = Fail(message, status, 414);
                return false;
            }
            if (all.size() > m_limits.maxHeaderBytes) {
                result = Fail(message, status, 431);
                return false;
            }
            result = Result::NeedMore;
            return false;
        }
        std::string_view line = all.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = nl + 1;
        if (lines.empty() && line.size() > m_limits.maxRequestLine) {
            result = Fail(message, status, 414);
            return false;
        }
        // pos counts the head's bytes including line ends, so the limit covers those too.
        if (pos > m_limits.maxHeaderBytes) {
            result = Fail(message, status, 431);
            return false;
        }
        if (line.empty()) {
            end = pos;
            break;
        }
        // Checked before the push, and lines already holds the request line, so at most maxHeaders
        // header lines are accepted.
        if (lines.size() > m_limits.maxHeaders) {
            result = Fail(message, status, 431);
            return false;
        }
        lines.push_back(line);
    }

    if (lines.empty()) {
        result = Fail(message, status, 400);
        return false;
    }
    CHttpMessage head;
    // Request line: METHOD SP TARGET SP VERSION.
    std::string_view request = lines[0];
    size_t sp1 = request.find(' ');
    size_t sp2 = sp1 == std::string_view::npos ? sp1 : request.find(' ', sp1 + 1);
    // The line must have exactly two spaces; a third space fails, and a doubled space leaves an
    // empty target that fails below.
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
        request.find(' ', sp2 + 1) != std::string_view::npos) {
        result = Fail(message, status, 400);
        return false;
    }
    std::string_view method = request.substr(0, sp1);
    std::string_view target = request.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = request.substr(sp2 + 1);
    if (method.empty() || method.size() > 16 || !std::all_of(method.begin(), method.end(), TokenChar) ||
        target.empty() || !std::all_of(target.begin(), target.end(), [](char c) { return Visible(c); })) {
        result = Fail(message, status, 400);
        return false;
    }
    message.method = std::string(method);
    message.target = std::string(target);
    // The shape is checked first: a malformed version gives 400, while a well-formed other version
    // such as HTTP/2.0 gives 505.
    if (version.size() != 8 || !version.starts_with("HTTP/") || !std::isdigit((unsigned char)version[5]) ||
        version[6] != '.' || !std::isdigit((unsigned char)version[7])) {
        result = Fail(message, status, 400);
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        result = Fail(message, status, 505);
        return false;
    }
    head.method = message.method;
    head.target = message.target;
    head.version = std::string(version);

    // The path: an origin-form target, or the path of an absolute one (as a proxy is sent).
    std::string_view path = target;
    if (path[0] != '/') {
        std::string lower = Lower(path.substr(0, std::min<size_t>(path.size(), 8)));
        size_t skip = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
        if (skip == 0) {
            result = Fail(message, status, 400);
            return false;
        }
        size_t slash = path.find_first_of("/?", skip);
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        if (path[0] == '?') {
            head.query = std::string(path.substr(1));
            path = "/";
        }
    }
    if (path.find('#') != std::string_view::npos) {
        result = Fail(message, status, 400);
        return false;
    }
    if (size_t q = path.find('?'); q != std::string_view::npos) {
        head.query = std::string(path.substr(q + 1));
        path = path.substr(0, q);
    }
    // Decoding comes after the query is split off, so an encoded '?' (%3F) stays part of the path.
    if (!PercentDecode(path, head.path)) {
        result = Fail(message, status, 400);
        return false;
    }
    if (head.path.empty())
        head.path = "/";

    // Headers: name ":" OWS value OWS; no folded lines.
    std::optional<std::string> length;
    bool host = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t colon = line.find(':');
        // A missing name, a missing colon, or a space before the colon fails, because a space is
        // not a token character.
        if (colon == 0 || colon == std::string_view::npos ||
            !std::all_of(line.begin(), line.begin() + static_cast<ptrdiff_t>(colon), TokenChar)) {
            result = Fail(message, status, 400);
            return false;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        // Control bytes other than tab fail, and so does DEL; bytes above 0x7F pass.
        if (!std::all_of(value.begin(), value.end(),
                         [](char c) { return c == '\t' || static_cast<unsigned char>(c) >= 0x20; }) ||
            value.find('\x7F') != std::string_view::npos) {
            result = Fail(message, status, 400);
            return false;
        }
        head.headers.emplace_back(Lower(line.substr(0, colon)), std::string(value));
        const auto& [name, text] = head.headers.back();
        if (name == "content-length") {
            // A repeated Content-Length is accepted only when its text is identical.
            if (length && *length != text) {
                result = Fail(message, status, 400);
                return false;
            }
            length = text;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding, chunked included, is refused with 501.
            result = Fail(message, status, 501);
            return false;
        } else if (name == "host") {
            host = true;
        }
    }
    // HTTP/1.1 requires a Host header; HTTP/1.0 does not.
    if (head.version == "HTTP/1.1" && !host) {
        result = Fail(message, status, 400);
        return false;
    }
    size_t bodyLength = 0;
    if (length) {
        // Only 1 to 12 plain digits are accepted, which keeps stoull in range; "+5" and "0x10"
        // fail.
        if (length->empty() || length->size() > 12 ||
            !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; })) {
            result = Fail(message, status, 400);
            return false;
        }
        bodyLength = std::stoull(*length);
        if (bodyLength > m_limits.maxBody) {
            result = Fail(message, status, 413);
            return false;
        }
    }
    const std::string* connection = head.Header("connection");
    // HTTP/1.1 keeps the connection alive unless Connection lists close, while HTTP/1.0 does so
    // only when it lists keep-alive.
    if (head.version == "HTTP/1.1")
        head.keepAlive = !(connection && HasToken(*connection, "close"));
    else
        head.keepAlive = connection && HasToken(*connection, "keep-alive");
    const std::string* expect = head.Header("expect");
    // Expect: 100-continue is honoured only for HTTP/1.1.
    m_expectContinue = expect && head.version == "HTTP/1.1" && HasToken(*expect, "100-continue");

    m_head = std::move(head);
    // end is the offset just past the empty line, where the body starts.
    m_headerEnd = end;
    m_bodyLength = bodyLength;
    return true;
}

} // namespace unitsim
