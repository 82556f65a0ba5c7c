// The texts of logged values in the chronology list and the sampling table: the time of a value
// in the user's short date and time, and a value as a number whose decimals come from the logged
// tag's format. Shared so that both show a value alike.
#ifndef QX_CONTROLS_HISTORY_LOGGEDTEXT_H
#define QX_CONTROLS_HISTORY_LOGGEDTEXT_H

#include "archive/cstring.h"
#include "com/variantarchive.h"
#include "timetext.h"

// Whether a value is written as a fraction: outside the 32-bit integer range, below 1e-08 in
// magnitude (zero included), or more than 1e-09 away from its integer part.
BOOL IsFractionalValue(double value);

// The value with `decimals` decimals, its fractional flag as the floating hint.
CString FormatLoggedNumber(double value, int decimals);

// The user's short date, one space and the time, with milliseconds when asked. A time that is
// not valid, or that the calendar cannot hold, has the empty text.
CString FormatLoggedTime(const COleDateTime& time, bool withMilliseconds, const CTimeFormatInfo& info);

// The order of times in the lists: by date. Null and invalid times, and dates that are not a
// number, are the oldest of all, null times together (they are all equal), so that the ordered
// stores stay ordered whatever the download delivers.
double LoggedTimeOrder(const COleDateTime& time);

#endif
