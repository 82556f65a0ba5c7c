// The text forms of values: what a form's format text may say, and the long and double rules
// that variables and script results share.
//
// A format text comes from the form. It may hold only flags, a width and a precision
// ([-+ #0]*[0-9]*(\.[0-9]*)?); the conversion is always the value's own, so a form's text never
// acts as a format directive. Width and precision are cut to kFormatFieldLimit, and the text is
// formatted into a string that grows to fit.
#ifndef QX_RUNTIME_SERVER_VALUEFORMAT_H
#define QX_RUNTIME_SERVER_VALUEFORMAT_H

#include "archive/cstring.h"

// Strings the text forms show.
enum : UINT {
    IDS_VALUE_NEVER_SET = 26624, // what a value that was never set (or has expired) shows
    IDS_VALUE_FALSE = 26626,     // a '$' format of a zero value
    IDS_VALUE_TRUE = 26627,      // a '$' format of any other value
};

// The widest field and the longest precision a format may ask (the old fixed buffer's room).
constexpr int kFormatFieldLimit = 240;

// Flags, width and precision of a format text. Width and precision are -1 when not given.
struct SValueFormat
{
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool alternate = false; // '#'
    bool zero = false;      // '0'
    int width = -1;
    int precision = -1;
};

// Reads a format text; FALSE (spec untouched) for anything but flags, width and precision.
// None or the empty text gives no flags, width or precision.
BOOL ParseValueFormat(LPCTSTR format, SValueFormat& spec);

// The conversions of the value classes, under a parsed format. Flags that mean nothing for a
// conversion are left out ('#' of integers; all but '-' of texts).
CString FormatLong(LONG value, const SValueFormat& spec);
CString FormatDword(DWORD value, const SValueFormat& spec);
CString FormatDouble(double value, const SValueFormat& spec);
// Width and precision count characters, and a cut never splits one.
CString FormatText(LPCTSTR text, const SValueFormat& spec);

// The field of a never-set value: the text right-aligned in a field as wide as the format's
// leading number (atol's reading: a '-' aligns it left), within kFormatFieldLimit.
CString FormatPlaceholder(LPCTSTR text, LPCTSTR format);

// The long rule: a format ending in '$' selects string resource 26626 (value 0) or 26627 (any
// other value) put through the rest of the format as a text; else the value in decimal. A
// format that is refused gives the value as the empty format does.
void FormatLongValue(LONG value, LPCTSTR format, CString& text);
// The same for the unsigned values of DWORD variables.
void FormatDwordValue(DWORD value, LPCTSTR format, CString& text);
// The double rule: the value in fixed notation (six decimals unless the format says), its
// trailing decimal zeros trimmed (to spaces when a format was given, cut off without one; one
// zero stays after the point) unless the format's precision has a leading zero ("8.02"). A
// format that is refused gives the value as the empty format does.
void FormatDoubleValue(double value, LPCTSTR format, CString& text);

#endif
