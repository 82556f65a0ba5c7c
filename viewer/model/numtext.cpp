/*
 * Reads numbers from text in the fixed C locale, and converts doubles to integer types by clamping
 * first, so a conversion never leaves the target's range.
 */
#include "model/numtext.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t CLocale()
{
    // Created on the first call and shared by every later parse; strtod_l and strtoll_l use it
    // instead of the process locale.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

double ParseDouble(LPCSTR text)
{
    if (text == nullptr)
        return 0.0;
    return strtod_l(text, nullptr, CLocale());
}

LONG ParseLong(LPCSTR text)
{
    if (text == nullptr)
        return 0;
    const long long value = strtoll_l(text, nullptr, 10, CLocale());
    if (value > LONG(INT_MAX))
        return INT_MAX;
    if (value < LONG(INT_MIN))
        return INT_MIN;
    return LONG(value);
}

LONG ClampDoubleToLong(double value)
{
    // Only NaN compares unequal to itself.
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return LONG(value);
}

LONGLONG ClampDoubleToLongLong(double value)
{
    if (value != value)
        return 0;
    // 2^63 is the first double past the range; -2^63 is its first value.
    if (value >= 9223372036854775808.0)
        return LLONG_MAX;
    if (value <= -9223372036854775808.0)
        return LLONG_MIN;
    return LONGLONG(value);
}

DWORD ClampDoubleToDword(double value)
{
    if (value != value)
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    if (value <= -2147483648.0)
        return 0x80000000u;
    // Goes through 64 bits so that negatives keep their bits: -1.0 gives 0xFFFFFFFF.
    return DWORD(LONGLONG(value));
}
