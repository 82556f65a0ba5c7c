// The Win32 calendar time, for the calls and records that carry one (date pickers, time texts).
#ifndef QX_BASE_SYSTEMTIME_H
#define QX_BASE_SYSTEMTIME_H

#include "base/wintypes.h"

typedef struct _SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

#endif
