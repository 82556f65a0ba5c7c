// Time and number texts that every logged value and alarm reaches the operator through: local
// times with milliseconds from 64-bit times and OLE dates, their texts in the user's short
// date and time pictures, and a value's text with a number of decimals.
#ifndef QX_UTIL_TIMETEXT_H
#define QX_UTIL_TIMETEXT_H

#include "archive/cstring.h"
#include "base/systemtime.h"
#include "com/variant.h"

#include <cstdint>

typedef int64_t __time64_t;

// The user's time format facts that the time texts need, read from the locale service. Reading
// them goes to the settings store each time: a caller formatting many times reads them once and
// hands the same facts to each FormatSystemTime.
class CTimeFormatInfo
{
public:
    // Reads the user's short date and time formats, time markers and decimal separator now.
    CTimeFormatInfo();

    BOOL m_showSeconds = FALSE; // the time format holds 's' or 'S'
    char m_decimal[13] = ".";   // up to 3 characters (UTF-8) and the zero
    CString m_datePicture;      // the short date format, at most 80 characters
    CString m_timePicture;      // the time format, at most 80 characters
    CString m_am;               // the markers "tt" shows before and after noon
    CString m_pm;
};

// The local time of a 64-bit time (seconds since 1970 UTC) in the zone that TZ names, with
// the milliseconds given (0..999). Throws CWin32Exception for milliseconds out of range or a
// time the calendar cannot hold; the result is then all zero.
void LocalSystemTimeFromTime64(__time64_t time, int milliseconds, SYSTEMTIME& result);
// The same in the zone as the process last read it (tzset, or the last call above): a run of
// conversions, such as a block of downloaded records, reads the zone once before it instead
// of once a time (a read looks at the zone's file: most of the conversion's cost).
void LocalSystemTimeInReadZone(__time64_t time, int milliseconds, SYSTEMTIME& result);

// The calendar time of an OLE date, to the millisecond rounded half up; a fraction that rounds
// to the next second (999.5 ms and above) gives that second with 0 ms, the next day included.
// Throws CWin32Exception for a date outside years 100 to 9999, or not a number.
void OleDateToSystemTime(DATE date, SYSTEMTIME& result);

// The user's short date text, one space, and the time text; with milliseconds, the decimal
// separator and three digits stand right after the seconds ("10:15:07.045 AM"), or, when the
// time format shows no seconds, "(045 ms)" follows the time text. Throws CWin32Exception for a
// SYSTEMTIME out of range.
CString FormatSystemTime(const SYSTEMTIME& time, BOOL withMilliseconds);
// The same with the user's formats as read before.
CString FormatSystemTime(const SYSTEMTIME& time, BOOL withMilliseconds, const CTimeFormatInfo& info);

// A date or time picture ("dd/MM/yyyy", "h:mm:ss tt", quoted literals) applied to a time in the
// user's locale. When secondsEnd is given it receives the offset just past the last seconds
// field, or -1 when the picture shows none.
CString FormatTimePicture(LPCTSTR picture, const SYSTEMTIME& time, int* secondsEnd = nullptr);
// The same with the time markers of formats read before.
CString FormatTimePicture(LPCTSTR picture, const SYSTEMTIME& time, int* secondsEnd,
                          const CTimeFormatInfo& info);

#ifndef DATE_SHORTDATE
#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u
#endif
// A date or a time in the Win32 form: through the picture given (its letters read by
// FormatTimePicture), else the user's short (or long) date or time format; a null time is the
// local time now. The flags shorten the user's format and are refused with a picture
// (ERROR_INVALID_FLAGS). Buffer rules and errors as GetLocaleInfoA; a time out of range is
// ERROR_INVALID_PARAMETER.
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size);
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size);

// Largest number of decimals of a value's text.
constexpr int kMaxValueDecimals = 15;

// The value's text with fixed decimals and the user's decimal separator. Decimals -1 (or any
// other negative number), or 0 for a VT_R4 or with the floating hint, take the user's default
// number of fractional digits; more than 15 give 15. A value that is not a number gives the
// empty text.
CString FormatVariantValue(const VARIANT& value, int decimals, BOOL floatingHint);

#endif
