// The URL parser and query encoding.
#include "http/url.h"

#include <cctype>

namespace {

struct CScheme
{
    const char* name;
    DWORD service;
    INTERNET_PORT port;
};

constexpr CScheme Schemes[] = {
    {"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"gopher", AFX_INET_SERVICE_GOPHER, INTERNET_DEFAULT_GOPHER_PORT},
};

bool SameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The characters a query holds as they are (RFC 3986: unreserved, sub-delimiters, ":", "@", "/"
// and "?") but "&" and ";", which end a value for the units' readers, and "+", which some read as
// a space. "=" ends only a name.
bool QueryRaw(unsigned char c, bool name)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    if (c == '=')
        return !name;
    return std::string_view("-._~!$'()*,:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string EncodeQueryPart(std::string_view text, bool name)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (QueryRaw(c, name)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

} // namespace

BOOL AfxParseURL(LPCTSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port)
{
    serviceType = AFX_INET_SERVICE_UNK;
    server = "";
    object = "";
    port = INTERNET_INVALID_PORT_NUMBER;
    if (url == nullptr)
        return FALSE;
    std::string_view text(url);
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F)
            return FALSE;
    }
    size_t sep = text.find("://");
    if (sep == std::string_view::npos || sep == 0)
        return FALSE;
    const CScheme* scheme = nullptr;
    for (const CScheme& s : Schemes) {
        if (SameNoCase(text.substr(0, sep), s.name))
            scheme = &s;
    }
    if (scheme == nullptr)
        return FALSE;
    std::string_view rest = text.substr(sep + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view path = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User and password are not the server's; the last "@" ends them.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view portText;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return FALSE;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return FALSE;
            portText = after.substr(1);
        }
    } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        if (host.find(':') != std::string_view::npos)
            return FALSE; // an IPv6 address needs its brackets
    }
    if (host.empty())
        return FALSE;
    INTERNET_PORT number = scheme->port;
    if (!portText.empty() || authority.ends_with(':')) {
        if (portText.empty() || portText.size() > 5)
            return FALSE;
        unsigned value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return FALSE;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return FALSE;
        number = static_cast<INTERNET_PORT>(value);
    }
    serviceType = scheme->service;
    server = std::string(host);
    object = path.empty() || path[0] != '/' ? "/" + std::string(path) : std::string(path);
    port = number;
    return TRUE;
}

std::string HttpEncodeQueryValue(std::string_view value)
{
    return EncodeQueryPart(value, false);
}

void HttpAppendQuery(std::string& target, std::string_view name, std::string_view value)
{
    target += target.find('?') == std::string::npos ? '?' : '&';
    target += EncodeQueryPart(name, true);
    target += '=';
    target += EncodeQueryPart(value, false);
}
