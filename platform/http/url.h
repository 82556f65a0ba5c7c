/* The framework's URL parser and the one place where query values are percent-encoded. */
#ifndef QX_HTTP_URL_H
#define QX_HTTP_URL_H

#include "archive/cstring.h"
#include "base/wintypes.h"

#include <string>
#include <string_view>

typedef WORD INTERNET_PORT;

constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr INTERNET_PORT INTERNET_DEFAULT_GOPHER_PORT = 70;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD AFX_INET_SERVICE_FTP = 1;
constexpr DWORD AFX_INET_SERVICE_GOPHER = 2;
constexpr DWORD AFX_INET_SERVICE_HTTP = 3;
constexpr DWORD AFX_INET_SERVICE_UNK = 0x1000;
constexpr DWORD AFX_INET_SERVICE_FILE = AFX_INET_SERVICE_UNK + 1;
constexpr DWORD AFX_INET_SERVICE_HTTPS = AFX_INET_SERVICE_UNK + 11;

/* Splits "scheme://[user[:password]@]server[:port][/object]" into the service (by scheme, case
 * ignored), the server (an IPv6 address without its brackets), the object ("/" when the URL has
 * none; query and fragment kept) and the port (the scheme's default when none is given).
 * FALSE for a text that is not such a URL: no "://", an unknown scheme (service
 * AFX_INET_SERVICE_UNK), no server, a port that is not 1-65535, or a space or control
 * character anywhere; the outputs are then cleared. */
QX_EXPORT BOOL AfxParseURL(LPCTSTR url, DWORD& serviceType, CString& server, CString& object,
                           INTERNET_PORT& port);

/* A query value as it goes into a URL: what a query holds as it is stays so (letters, digits and
 * - . _ ~ ! $ ' ( ) * , = : @ / ?), so that a unit reading the query raw finds a path as it was
 * given; every other byte as %XX, upper-case hex: "&", ";", "+", "#", "%", space, controls,
 * bytes above 0x7E (UTF-8 included) and the characters a URL cannot hold (" < > [ \ ] ^ ` { | }). */
QX_EXPORT std::string HttpEncodeQueryValue(std::string_view value);

/* Appends "name=value" to a target, after "?" when it has no query yet, else after "&"; both
 * encoded as HttpEncodeQueryValue does, and "=" in the name as %3D too. */
QX_EXPORT void HttpAppendQuery(std::string& target, std::string_view name, std::string_view value);

#endif
