/*
 * Turns logged numbers and times into the texts that the list and table rows show, and gives each
 * time the key that the ordered stores sort by.
 */
#include "loggedtext.h"

#include "exceptions.h"

#include <cmath>
#include <limits>

BOOL IsFractionalValue(double value)
{
    if (value > 2147483647.0 || value < -2147483648.0)
        return TRUE;
    if (value > -1e-08 && value < 1e-08)
        return TRUE;
    // For example, 3.5 is 0.5 from its integer part, so it is written as a fraction; -2.0000000001
    // is only 1e-10 away, so it is written as an integer.
    return std::fabs(value - std::trunc(value)) > 1e-09;
}

CString FormatLoggedNumber(double value, int decimals)
{
    VARIANT number{};
    number.vt = VT_R8;
    number.dblVal = value;
    return FormatVariantValue(number, decimals, IsFractionalValue(value));
}

CString FormatLoggedTime(const COleDateTime& time, bool withMilliseconds, const CTimeFormatInfo& info)
{
    if (time.GetStatus() != COleDateTime::valid)
        return CString();
    try {
        SYSTEMTIME local{};
        OleDateToSystemTime(time.m_dt, local);
        return FormatSystemTime(local, withMilliseconds ? TRUE : FALSE, info);
    } catch (const CException&) {
        // A date the unit's clock could never give: the row stays, without a time text.
        return CString();
    }
}

double LoggedTimeOrder(const COleDateTime& time)
{
    // A NaN key compares unordered and would break the stores' ordering; minus infinity puts these
    // times last in a newest-first index.
    if (time.GetStatus() != COleDateTime::valid || std::isnan(time.m_dt))
        return -std::numeric_limits<double>::infinity();
    return time.m_dt;
}
