// The update page's address: the user's language put in, the page's origin added, and the check
// that decides whether an address may be opened at all.
#ifndef QX_DURNOK_UPDATEURL_H
#define QX_DURNOK_UPDATEURL_H

#include <string>
#include <string_view>

namespace durnok {

// Longest update address handed on, in bytes (what the launcher takes).
constexpr size_t kMaxUpdateUrl = 2048;

// The three-letter language of the texts: the first three characters of the caller's language
// when it is set, else the user's language from the environment ("ENU" when it names none).
std::string LanguageCodeFor(std::string_view language);

// The language of an update address: "fr", "de", "es" for FRA, DEU, ESP (any case), "uk" else.
std::string UrlLanguageCode(std::string_view languageCode);

// The origin host as a query value: letters, digits, "-", ".", "_", "~" and ":" stay, every
// other byte becomes %XX, so that a host can neither end the value nor add a parameter.
std::string EncodeQueryValue(std::string_view text);

// The address with its first "__language__" replaced by the language and, when the origin host
// is not empty, origin='<host>' added as a query parameter: after "?", or after "&" when the
// address has a query already, and before a "#fragment".
std::string BuildUpdateUrl(std::string_view url, std::string_view urlLanguage, std::string_view originHost);

// Whether an update address may be opened: an absolute http or https address with a host, or,
// when a page window resolves it (relativeAllowed), an address relative to the page that names
// no scheme and no other host. Never longer than kMaxUpdateUrl, never with blanks, control
// characters or backslashes.
bool IsAllowedUpdateUrl(std::string_view url, bool relativeAllowed);

} // namespace durnok

#endif
