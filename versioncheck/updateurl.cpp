// The update page's address.
#include "updateurl.h"

#include "localetable.h"

#include <algorithm>
#include <strings.h>

namespace durnok {

namespace {

bool EqualsNoCase(std::string_view a, const char* b)
{
    // Lengths must match first, so "http" does not equal "https"; only then are the characters
    // compared without case.
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

bool IsAlpha(char c)
{
    // ASCII letters only, independent of the locale; bytes of 0x80 and above are neither letters
    // nor digits, so UTF-8 text gets escaped.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The scheme of an absolute address ("http" of "http://x"), empty for a relative one.
std::string_view SchemeOf(std::string_view url)
{
    // A scheme must start with a letter, so "//host" and "/a:b" are relative.
    if (url.empty() || !IsAlpha(url[0]))
        return {};
    for (size_t at = 1; at < url.size(); ++at) {
        const char c = url[at];
        if (c == ':')
            return url.substr(0, at);
        // Any other character before the first ':' means there is no scheme: "a/b:c" is relative,
        // and so is text without a ':'.
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return {};
    }
    return {};
}

} // namespace

std::string LanguageCodeFor(std::string_view language)
{
    // Only the first three characters are kept, with their case unchanged: "FRAX" gives "FRA", and
    // "fra" stays "fra".
    if (!language.empty())
        return std::string(language.substr(0, 3));
    // With no language given, the user's UI language is used, reduced to its primary language with
    // the default sublanguage; if it has no abbreviation, "ENU" is returned.
    const LANGID user = GetUserDefaultUILanguage();
    CString abbreviation = GetLanguageAbbreviation(MAKELANGID(PRIMARYLANGID(user), SUBLANG_DEFAULT));
    if (abbreviation.IsEmpty())
        return "ENU";
    return std::string(static_cast<LPCSTR>(abbreviation));
}

std::string UrlLanguageCode(std::string_view languageCode)
{
    if (EqualsNoCase(languageCode, "FRA"))
        return "fr";
    if (EqualsNoCase(languageCode, "DEU"))
        return "de";
    if (EqualsNoCase(languageCode, "ESP"))
        return "es";
    // Every other code, "ENU" included, maps to "uk".
    return "uk";
}

std::string EncodeQueryValue(std::string_view text)
{
    static const char s_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unreserved characters and ':' pass through. Everything else becomes %XX in upper case:
        // "'" becomes %27, and "é" (bytes C3 A9) becomes %C3%A9.
        if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += s_hex[byte >> 4];
            out += s_hex[byte & 15];
        }
    }
    return out;
}

std::string BuildUpdateUrl(std::string_view url, std::string_view urlLanguage, std::string_view originHost)
{
    static constexpr std::string_view kPlaceholder = "__language__";
    std::string result(url);
    if (const size_t at = result.find(kPlaceholder); at != std::string::npos)
        result.replace(at, kPlaceholder.size(), urlLanguage);
    if (originHost.empty())
        return result;
    // Without '#', find gives npos, and min turns it into the end of the string, so the parameter
    // is appended.
    const size_t fragment = std::min(result.find('#'), result.size());
    // A '?' counts only when it comes before the fragment: in "u.htm?a=1#x?y" the first '?' starts
    // a query, so "&origin" is added.
    const bool hasQuery = result.find('?') < fragment;
    const std::string parameter =
        std::string(hasQuery ? "&" : "?") + "origin='" + EncodeQueryValue(originHost) + "'";
    result.insert(fragment, parameter);
    return result;
}

bool IsAllowedUpdateUrl(std::string_view url, bool relativeAllowed)
{
    if (url.empty() || url.size() > kMaxUpdateUrl)
        return false;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters, space, DEL and backslash are refused anywhere in the address.
        if (byte <= 0x20 || byte == 0x7F || c == '\\')
            return false;
    }
    const std::string_view scheme = SchemeOf(url);
    if (scheme.empty())
        return relativeAllowed && url.substr(0, 2) != std::string_view("//");
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https"))
        return false;
    // "http://" and then a host.
    const std::string_view rest = url.substr(scheme.size() + 1);
    return rest.size() > 2 && rest.substr(0, 2) == std::string_view("//") && rest[2] != '/' &&
           rest[2] != '?' && rest[2] != '#';
}

} // namespace durnok
