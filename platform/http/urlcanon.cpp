#include "http/urlcanon.h"

#include "archive/internetexception.h"
#include "base/lasterror.h"
#include "base/winerror.h"

#include <cstring>
#include <vector>

namespace {

bool IsAlpha(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsHex(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool IsControlOrSpace(unsigned char ch)
{
    return ch <= 0x20 || ch == 0x7F;
}

bool IsUnsafeInPath(unsigned char ch)
{
    return IsControlOrSpace(ch) || ch > 0x7E || std::strchr("\"<>\\^`{|}", ch) != nullptr;
}

void AppendEscaped(std::string& out, std::string_view text, bool (*unsafe)(unsigned char))
{
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        // A "%" that begins an escape stays one; a lone one would change what follows it.
        const bool escape =
            ch == '%' ? !(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) : unsafe(ch);
        if (escape) {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        } else {
            out += char(ch);
        }
    }
}

// 1 for ".", 2 for "..", also when written with "%2E"; 0 otherwise.
int DotSegment(std::string_view segment)
{
    int dots = 0;
    size_t i = 0;
    while (i < segment.size()) {
        if (segment[i] == '.') {
            ++i;
        } else if (segment.size() - i >= 3 && segment[i] == '%' && segment[i + 1] == '2' &&
                   (segment[i + 2] == 'e' || segment[i + 2] == 'E')) {
            i += 3;
        } else {
            return 0;
        }
        if (++dots > 2)
            return 0;
    }
    return dots;
}

// Resolves "." and ".." segments. A path under an authority or beginning with "/" cannot
// climb above its root; a relative path keeps the ".." it cannot resolve.
std::string RemoveDotSegments(std::string_view path, bool rooted)
{
    const bool absolute = !path.empty() && path[0] == '/';
    rooted = rooted || absolute;
    std::vector<std::string_view> segments;
    bool directory = false;
    size_t pos = absolute ? 1 : 0;
    for (;;) {
        const size_t slash = path.find('/', pos);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = path.substr(pos, last ? std::string_view::npos : slash - pos);
        const int dots = DotSegment(segment);
        directory = false;
        if (dots == 1) {
            directory = true;
        } else if (dots == 2) {
            if (!segments.empty() && DotSegment(segments.back()) != 2)
                segments.pop_back();
            else if (!rooted)
                segments.push_back("..");
            directory = true;
        } else {
            segments.push_back(segment);
        }
        if (last)
            break;
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += segments[i];
    }
    if (directory && !segments.empty())
        out += '/';
    return out;
}

} // namespace

bool CanonicalizeUrl(std::string_view url, std::string& canonical)
{
    if (url.empty())
        return false;
    std::string out;
    size_t pos = 0;
    // A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (IsAlpha(url[0])) {
        size_t end = 1;
        while (end < url.size() && (IsAlpha(url[end]) || (url[end] >= '0' && url[end] <= '9') ||
                                    url[end] == '+' || url[end] == '-' || url[end] == '.'))
            ++end;
        if (end < url.size() && url[end] == ':') {
            if (end + 1 == url.size())
                return false;
            for (size_t i = 0; i <= end; ++i)
                out += char(IsAlpha(url[i]) ? (url[i] | 0x20) : url[i]);
            pos = end + 1;
        }
    }
    const size_t schemeLength = out.size();
    bool rooted = false;
    if (url.size() - pos >= 2 && url[pos] == '/' && url[pos + 1] == '/') {
        const size_t end = url.find_first_of("/?#", pos + 2);
        const std::string_view authority = url.substr(pos, end == std::string_view::npos ? end : end - pos);
        AppendEscaped(out, authority, IsUnsafeInPath);
        pos += authority.size();
        rooted = true;
    }
    const size_t pathEnd = url.find_first_of("?#", pos);
    const std::string_view path =
        url.substr(pos, pathEnd == std::string_view::npos ? pathEnd : pathEnd - pos);
    const std::string resolved = RemoveDotSegments(path, rooted);
    // A relative path whose first segment holds a colon would read as a scheme ("./a:b" is not
    // "a:b"): it keeps a "./" before it.
    if (schemeLength == 0 && !rooted && resolved.find(':') < resolved.find('/'))
        out += "./";
    AppendEscaped(out, resolved, IsUnsafeInPath);
    if (pathEnd != std::string_view::npos)
        AppendEscaped(out, url.substr(pathEnd), IsControlOrSpace);
    // Dot segments may leave nothing to open ("a/..", "http:x/..").
    if (out.size() == schemeLength)
        return false;
    canonical = std::move(out);
    return true;
}

BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD length, DWORD flags)
{
    if (url == nullptr || length == nullptr || (flags & ~ICU_BROWSER_MODE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string canonical;
    if (!CanonicalizeUrl(url, canonical)) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return FALSE;
    }
    if (buffer == nullptr || *length <= canonical.size()) {
        *length = DWORD(canonical.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, canonical.data(), canonical.size());
    buffer[canonical.size()] = '\0';
    *length = DWORD(canonical.size());
    return TRUE;
}
