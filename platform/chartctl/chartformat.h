/* The picture syntax of the chart's labels and value texts, interpreted here (no printf):
 * number pictures and the date-time formats over the host's short date and time pictures. */
#ifndef QX_CHARTCTL_CHARTFORMAT_H
#define QX_CHARTCTL_CHARTFORMAT_H

#include "base/wintypes.h"

#include <string>
#include <string_view>

/* What the host tells the chart of its user's settings: the chart cannot reach them itself. */
struct ChartLocale
{
    std::string shortDate = "dd/MM/yyyy"; // '/' stands for dateSeparator
    std::string longTime = "HH:mm:ss";    // ':' stands for timeSeparator
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string decimal = ".";
    std::string group = " ";
};

/* A date-time value's calendar parts (local time). */
struct ChartDateParts
{
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
};

/* Days since 30 December 1899 to calendar parts, rounded to the millisecond. False for a
 * value that is not finite or lies outside the years 100 to 9999. */
QX_EXPORT bool ChartDateToParts(double date, ChartDateParts& parts);
/* Calendar parts to days since 30 December 1899 (no check of the parts' ranges). */
QX_EXPORT double ChartDateFromParts(const ChartDateParts& parts);

/* A number through a picture: '0' a digit always shown, '#' a digit shown when it counts, '.'
 * the decimal separator (the host's), a blank or ',' between the integer placeholders groups
 * the digits by three (with the host's group separator), other characters before the first
 * and after the last placeholder stand as they are. "# ##0.###" gives "1 234.5" for 1234.5.
 * An empty picture gives the shortest text that reads back as the value. NaN gives "NaN",
 * infinities "Inf" and "-Inf". */
QX_EXPORT std::string FormatChartNumber(std::string_view picture, double value, const ChartLocale& locale);

/* A date-time value through a format: "c" the short date and the long time, "ddddd" the short
 * date, "tt" the long time, "t" the short time (the long one without its seconds); other
 * characters stand as they are, and so does text in double or single quotes. Empty for a
 * value ChartDateToParts refuses. */
QX_EXPORT std::string FormatChartDateTime(std::string_view format, double date, const ChartLocale& locale);

/* A host picture (d dd M MM yy yyyy H HH h hh m mm s ss tt, quoted text, '/' and ':' the
 * separators) applied to calendar parts. */
QX_EXPORT std::string ApplyChartPicture(std::string_view picture, const ChartDateParts& parts,
                                        const ChartLocale& locale);

#endif
