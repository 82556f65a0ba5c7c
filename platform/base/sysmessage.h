/* Texts of the Win32 and WinSock codes the system produces: the "system" step of error lookups. */
#ifndef QX_BASE_SYSMESSAGE_H
#define QX_BASE_SYSMESSAGE_H

#include "base/wintypes.h"

/* The text of a Win32 or WinSock code, or nullptr when the table has none. No trailing newline. */
QX_EXPORT const char* SystemMessageText(DWORD code);

#endif
