/* The thread's last error. One value per thread for the whole process: it lives in the
 * base library, which every library of the system links, so that a code set inside the
 * driver is what a caller in another library reads. WinSock's error is the same value. */
#ifndef QX_BASE_LASTERROR_H
#define QX_BASE_LASTERROR_H

#include "base/wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

QX_EXPORT DWORD GetLastError(void);
QX_EXPORT void SetLastError(DWORD code);
QX_EXPORT int WSAGetLastError(void);
QX_EXPORT void WSASetLastError(int code);

#ifdef __cplusplus
}

/* errno to the Win32 code a file, device or kernel-object operation would give. */
QX_EXPORT DWORD Win32FromErrno(int err);
/* errno to the WinSock code a socket operation would give: ETIMEDOUT gives WSAETIMEDOUT, EAGAIN
 * gives WSAEWOULDBLOCK (a caller whose wait timed out reports WSAETIMEDOUT itself). */
QX_EXPORT int WsaFromErrno(int err);
/* Sets the last error from errno with Win32FromErrno and returns the code. */
QX_EXPORT DWORD SetLastErrorFromErrno(int err);

/* Keeps the thread's last error across a scope (logging must not change it). */
class LastErrorKeeper
{
public:
    LastErrorKeeper() : m_saved(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(m_saved); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    DWORD m_saved;
};
#endif

#endif
