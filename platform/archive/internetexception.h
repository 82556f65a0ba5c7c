/* The framework's internet exception, thrown by the HTTP layer (http/httpclient.h) by value
 * and caught by reference like the other framework exceptions (exceptions.h). */
#ifndef QX_ARCHIVE_INTERNETEXCEPTION_H
#define QX_ARCHIVE_INTERNETEXCEPTION_H

#include "archive/exceptions.h"

/* A failure of an internet request: m_dwError is an HTTP status other than 200 (404), or one
 * of the internet error codes below for a transfer that failed (time-out, reset, stop). */
class QX_EXPORT CInternetException : public CException
{
    DECLARE_DYNAMIC(CInternetException)
public:
    explicit CInternetException(DWORD error = 0, DWORD_PTR context = 1);
    CString GetErrorText() const override;

    DWORD_PTR m_dwContext;
    DWORD m_dwError;
};

/* The internet error codes that CInternetException carries for failed transfers. */
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
/* A reply longer than the caller allows carries ERROR_MORE_DATA (base/winerror.h). */

[[noreturn]] QX_EXPORT void AfxThrowInternetException(DWORD_PTR context, DWORD error = 0);

#endif
