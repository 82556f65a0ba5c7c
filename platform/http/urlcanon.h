/* URL canonicalisation as a browser takes a link: unsafe characters escaped, "." and ".."
 * segments of the path resolved, query and fragment kept. */
#ifndef QX_HTTP_URLCANON_H
#define QX_HTTP_URLCANON_H

#include "base/wintypes.h"

#include <string>
#include <string_view>

constexpr DWORD ICU_BROWSER_MODE = 0x02000000;

/* The canonical form of a URL, absolute ("scheme:...") or relative. A relative path keeps the
 * ".." segments it cannot resolve; an absolute one drops those that would climb above its root.
 * In the path, spaces, control characters, bytes above 0x7E and " < > \ ^ ` { | } become %XX
 * (upper-case hex), as does a "%" that begins no escape; query and fragment keep their
 * characters but for spaces and control characters. False for an empty URL, a scheme
 * followed by nothing, or one whose dot segments leave nothing. */
QX_EXPORT bool CanonicalizeUrl(std::string_view url, std::string& canonical);

/* The same through the Win32 call: flags 0 or ICU_BROWSER_MODE. On success the length is that
 * of the text written (without its zero); a buffer too short fails with
 * ERROR_INSUFFICIENT_BUFFER and the length needed, zero included; a URL that cannot be
 * canonicalised with ERROR_INTERNET_INVALID_URL; a null URL or length, or other flags, with
 * ERROR_INVALID_PARAMETER. */
QX_EXPORT BOOL InternetCanonicalizeUrlA(LPCSTR url, LPSTR buffer, LPDWORD length, DWORD flags);

#endif
