// Small text helpers: identifiers, splitting and joining, IPv4 texts, locale texts and the
// formatting of a floating value through a format that may come from a form.
#ifndef QX_UTIL_TEXTUTIL_H
#define QX_UTIL_TEXTUTIL_H

#include "archive/collections.h"
#include "archive/cstring.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif
#ifndef LOCALE_ILANGUAGE
#define LOCALE_ILANGUAGE 0x0001u
#define LOCALE_SABBREVLANGNAME 0x0003u
#define LOCALE_SNATIVELANGNAME 0x0004u
#endif
#ifndef LOCALE_SDECIMAL
#define LOCALE_SDECIMAL 0x000Eu
#define LOCALE_STHOUSAND 0x000Fu
#define LOCALE_SDATE 0x001Du
#define LOCALE_STIME 0x001Eu
#define LOCALE_SSHORTDATE 0x001Fu
#define LOCALE_ITIME 0x0023u
#define LOCALE_S1159 0x0028u
#define LOCALE_S2359 0x0029u
#define LOCALE_STIMEFORMAT 0x1003u
#endif
#ifndef LOCALE_SLIST
#define LOCALE_SLIST 0x000Cu
#define LOCALE_IDIGITS 0x0011u
#define LOCALE_SENGLANGUAGE 0x1001u
#endif

// TRUE for a letter or "_" followed by letters, digits and "_", without two "_" in a row.
BOOL IsCIdentifier(LPCTSTR text);
// Appends the pieces between delimiters: two delimiters in a row give an empty piece, a
// final delimiter no final empty piece, an empty text nothing.
void SplitString(LPCTSTR text, char delimiter, CStringList& pieces);
// Appends the non-empty tokens between delimiters (a multibyte character is never split).
void SplitTokens(LPCTSTR text, char delimiter, CStringArray& tokens);
// The strings with the separator between them; empty for an empty list.
CString JoinStrings(const CStringList& strings, LPCTSTR separator);
// The four bytes of an IPv4 address, lowest first, as "a.b.c.d". With hostOrder the value is
// an address held as a number (127.0.0.1 is 0x7F000001).
CString FormatIPv4(DWORD address, BOOL hostOrder);
inline CString FormatIpAddress(DWORD address, BOOL byteSwap)
{
    return FormatIPv4(address, byteSwap);
}

// Where the user's own settings are kept; for LOCALE_USER_DEFAULT its values sShortDate,
// sTimeFormat, sDecimal, sList, iDigits, s1159 and s2359 win over the locale's, and LocaleName
// ("fr-FR") chooses the language in place of the environment's.
#define QX_INTERNATIONAL_KEY "Control Panel\\International"

// A locale fact (the LOCALE_ types above): the language's id, abbreviation and native name
// from the table of known languages; separators, time and date formats (in the Windows
// picture letters: "HH:mm:ss", "dd/MM/yyyy") from the system's locale of that language, or,
// for LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT, from the locale of the environment. When
// the system lacks that locale, from the table's built-in formats of the language. Empty only
// for a language the table does not know or a type that is not one of these. The list
// separator (LOCALE_SLIST) is "," where the decimal separator is not, else ";"; the number of
// fractional digits (LOCALE_IDIGITS) is 2; the English name (LOCALE_SENGLANGUAGE) comes from
// the table of known languages.
CString GetLocaleText(LCTYPE type, LCID locale = LOCALE_USER_DEFAULT);
// A month or day name of the locale: kind 0 month, 1 abbreviated month (index 0..11), 2 day,
// 3 abbreviated day (index 0..6, Sunday first); the English name when the system lacks the
// locale; empty for an index out of range.
CString GetLocaleCalendarName(int kind, int index, LCID locale = LOCALE_USER_DEFAULT);
// The same fact read as an integer (0 when it is not a number).
int GetLocaleInt(LCTYPE type, LCID locale = LOCALE_USER_DEFAULT);
#ifndef LOCALE_SDAYNAME1
#define LOCALE_SDAYNAME1 0x002Au       // Monday; 0x2B..0x30 Tuesday..Sunday
#define LOCALE_SABBREVDAYNAME1 0x0031u // Monday; 0x32..0x37
#define LOCALE_SMONTHNAME1 0x0038u     // January; 0x39..0x43
#define LOCALE_SABBREVMONTHNAME1 0x0044u
#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_RETURN_NUMBER 0x20000000u
#endif
// GetLocaleText and the day and month names in the Win32 form: the text with its zero into the
// buffer, answering the characters written with the zero; a size of 0 asks the size needed.
// LOCALE_NOUSEROVERRIDE leaves the user's settings aside; LOCALE_RETURN_NUMBER gives a number
// type (iDigits) as a DWORD. 0 with the last error ERROR_INSUFFICIENT_BUFFER for a buffer too
// small, ERROR_INVALID_PARAMETER for a null buffer with a size, ERROR_INVALID_FLAGS for a type
// the service does not know.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size);
// The locale's time format without seconds ("HH:mm:ss" gives "HH:mm").
CString GetShortTimeFormat(LCID locale = LOCALE_USER_DEFAULT);
// A time format without its seconds: each "s" goes, with the separator before it or, when
// there is none, after it ("HH:mm:ss tt" gives "HH:mm tt").
CString RemoveSecondsFromTimeFormat(LPCTSTR timeFormat, LPCTSTR separator);
// The local year rounded down to a multiple of 100.
int GetCurrentCentury();

// The value through a printf format that holds none or one floating conversion (e, E, f, F,
// g, G, a, A with flags, and a width and precision of at most 64) among literal text and "%%". Beyond the largest float
// the text is "INF" or "-INF", a NaN gives "NAN", whatever the format. A format with anything
// else (another conversion, a second one, '*', a length, "%n") gives the empty text and one
// trace line: the format may come from a form file.
CString FormatFloatText(float value, LPCTSTR format);
// TRUE for a format that FormatFloatText accepts.
BOOL IsFloatFormat(LPCTSTR format);

#endif
