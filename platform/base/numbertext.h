/* Numbers as text in the one form the program reads and writes everywhere: the C form
 * ("-12.5", "1e-3"), whatever the process's locale, so that what a user types in a dialog means
 * the same as in a form file or a script. Decimal only: no hexadecimal, no "inf" or "nan", no
 * digit grouping. */
#ifndef QX_BASE_NUMBERTEXT_H
#define QX_BASE_NUMBERTEXT_H

#include "base/wintypes.h"

#include <string>
#include <string_view>

/* A whole text that is one finite real number (blanks and tabs around it allowed): an optional
 * sign, digits with an optional '.' and fraction (at least one digit), an optional exponent.
 * False for anything else, and for a value beyond the range of a double; a value too small
 * for one reads as the nearest (zero or a subnormal). */
QX_EXPORT bool ParseRealText(std::string_view text, double& value);
/* strtod as the C locale reads (infinities, NaN and hexadecimal included), whatever the process's
 * locale; `end` as strtod sets it. For texts that take what strtod takes, in the C form. */
QX_EXPORT double StrtodCForm(const char* text, char** end);
/* A whole text that is one decimal integer (blanks and tabs around it, an optional sign) within
 * the range of a 64-bit integer; false otherwise. */
QX_EXPORT bool ParseIntegerText(std::string_view text, long long& value);
/* The value with up to `digits` significant digits (1 to 17), as printf's "%.*g" writes it in
 * the C locale: "0.1", "1e+20", "-3.25". */
QX_EXPORT std::string FormatRealText(double value, int digits);

#endif
