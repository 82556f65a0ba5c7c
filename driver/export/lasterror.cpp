// The last-error calls that pellin.h declares, given by libpellin itself, so that a program
// linking only the driver has them. The value stays the one of the base library that every
// library of the system shares: these reach it through WinSock's names, which are the same
// per-thread value by design, because calling GetLastError from here would bind to this very
// definition when it comes first in the process.
#include "base/lasterror.h"

extern "C" {

DWORD GetLastError(void)
{
    return static_cast<DWORD>(WSAGetLastError());
}

void SetLastError(DWORD code)
{
    WSASetLastError(static_cast<int>(code));
}

} // extern "C"
