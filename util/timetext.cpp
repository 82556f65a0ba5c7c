#include "timetext.h"

#include "exceptions.h"
#include "format.h"
#include "operatornumber.h"
#include "textutil.h"

#include "base/civildate.h"
#include "base/lasterror.h"
#include "base/winerror.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

// The first count characters of a UTF-8 text, never cutting one.
std::string FirstCharacters(std::string_view text, int count)
{
    size_t end = 0;
    for (int n = 0; n < count && end < text.size(); ++n) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

[[noreturn]] void ThrowInvalidTime()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    ThrowWin32Exception("", FALSE);
}

bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsValidSystemTime(const SYSTEMTIME& time)
{
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDayOfWeek > 6)
        return false;
    const unsigned last = kDays[time.wMonth - 1] + (time.wMonth == 2 && IsLeapYear(time.wYear) ? 1 : 0);
    return time.wDay <= last && time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 &&
           time.wMilliseconds < 1000;
}

void AppendNumber(std::string& text, unsigned value, int width)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof(digits), "%0*u", width, value);
    text.append(digits, size_t(length));
}

} // namespace

CTimeFormatInfo::CTimeFormatInfo()
{
    m_datePicture = FirstCharacters(GetLocaleText(LOCALE_SSHORTDATE).Str(), 80);
    m_timePicture = FirstCharacters(GetLocaleText(LOCALE_STIMEFORMAT).Str(), 80);
    m_am = GetLocaleText(LOCALE_S1159);
    m_pm = GetLocaleText(LOCALE_S2359);
    m_showSeconds = m_timePicture.FindOneOf("sS") >= 0;
    const std::string decimal = FirstCharacters(GetLocaleText(LOCALE_SDECIMAL).Str(), 3);
    if (!decimal.empty())
        std::snprintf(m_decimal, sizeof(m_decimal), "%s", decimal.c_str());
}

void LocalSystemTimeFromTime64(__time64_t time, int milliseconds, SYSTEMTIME& result)
{
    // The zone is read again each time, so that a change of TZ is followed.
    tzset();
    LocalSystemTimeInReadZone(time, milliseconds, result);
}

void LocalSystemTimeInReadZone(__time64_t time, int milliseconds, SYSTEMTIME& result)
{
    result = SYSTEMTIME{};
    if (milliseconds < 0 || milliseconds > 999)
        ThrowInvalidTime();
    const time_t seconds = time_t(time);
    struct tm local = {};
    if (localtime_r(&seconds, &local) == nullptr)
        ThrowInvalidTime();
    const long long year = local.tm_year + 1900LL;
    // The calendar range of a Windows file time: beyond it no SYSTEMTIME stands for the instant.
    if (year < 1601 || year > 30827)
        ThrowInvalidTime();
    result.wYear = WORD(year);
    result.wMonth = WORD(local.tm_mon + 1);
    result.wDayOfWeek = WORD(local.tm_wday);
    result.wDay = WORD(local.tm_mday);
    result.wHour = WORD(local.tm_hour);
    result.wMinute = WORD(local.tm_min);
    // A leap second shows as the last second of its minute rather than a 61st.
    result.wSecond = WORD(local.tm_sec > 59 ? 59 : local.tm_sec);
    result.wMilliseconds = WORD(milliseconds);
}

void OleDateToSystemTime(DATE date, SYSTEMTIME& result)
{
    result = SYSTEMTIME{};
    // 100-01-01 to 9999-12-31, the range of OLE dates.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0)
        ThrowInvalidTime();
    // Before 1899-12-30 the fraction counts forwards from the start of the day too, so the
    // whole days and the time of day are taken apart from the magnitude.
    int64_t day = int64_t(std::trunc(date));
    const double fraction = std::fabs(date - double(day));
    const double seconds = fraction * 86400.0;
    const double wholeSeconds = std::floor(seconds);
    // Rounded half up to the millisecond, as one count: 999.5 ms and above are the next second
    // with 0 ms (the next day after 23:59:59), never a field of 1000.
    int64_t total =
        int64_t(wholeSeconds) * 1000 + int64_t(std::floor((seconds - wholeSeconds) * 1000.0 + 0.5));
    if (total >= 86400000) {
        total -= 86400000;
        ++day;
    }
    const SCivilDate civil = CivilFromDays(day - 25569);
    if (civil.year < 100 || civil.year > 9999)
        ThrowInvalidTime();
    result.wYear = WORD(civil.year);
    result.wMonth = WORD(civil.month);
    result.wDay = WORD(civil.day);
    // Day 0, 1899-12-30, was a Saturday.
    result.wDayOfWeek = WORD(((day % 7 + 7) % 7 + 6) % 7);
    result.wHour = WORD(total / 3600000);
    result.wMinute = WORD(total / 60000 % 60);
    result.wSecond = WORD(total / 1000 % 60);
    result.wMilliseconds = WORD(total % 1000);
}

namespace {

// The picture's text; the time markers from `info` when given, else read now.
CString FormatPicture(LPCTSTR pictureText, const SYSTEMTIME& time, int* secondsEnd,
                      const CTimeFormatInfo* info)
{
    if (secondsEnd != nullptr)
        *secondsEnd = -1;
    if (!IsValidSystemTime(time))
        ThrowInvalidTime();
    const std::string_view picture = pictureText ? pictureText : "";
    std::string text;
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            // Quoted literal text; two quotes stand for one.
            ++i;
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += picture[i++];
            }
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        const int n = int(run);
        switch (c) {
        case 'd':
            if (n <= 2)
                AppendNumber(text, time.wDay, n);
            else
                text += GetLocaleCalendarName(n == 3 ? 3 : 2, time.wDayOfWeek).Str();
            break;
        case 'M':
            if (n <= 2)
                AppendNumber(text, time.wMonth, n);
            else
                text += GetLocaleCalendarName(n == 3 ? 1 : 0, time.wMonth - 1).Str();
            break;
        case 'y':
            if (n <= 2)
                AppendNumber(text, time.wYear % 100, n);
            else
                AppendNumber(text, time.wYear, 4);
            break;
        case 'g':
            break; // the era: none in the Gregorian calendar's short texts
        case 'h':
            AppendNumber(text, time.wHour % 12 == 0 ? 12 : time.wHour % 12, n > 1 ? 2 : 1);
            break;
        case 'H':
            AppendNumber(text, time.wHour, n > 1 ? 2 : 1);
            break;
        case 'm':
            AppendNumber(text, time.wMinute, n > 1 ? 2 : 1);
            break;
        case 's':
            AppendNumber(text, time.wSecond, n > 1 ? 2 : 1);
            if (secondsEnd != nullptr)
                *secondsEnd = int(text.size());
            break;
        case 't': {
            const bool am = time.wHour < 12;
            const std::string marker = info ? (am ? info->m_am : info->m_pm).Str()
                                            : GetLocaleText(am ? LOCALE_S1159 : LOCALE_S2359).Str();
            text += n == 1 ? FirstCharacters(marker, 1) : marker;
            break;
        }
        default:
            text.append(picture.substr(i, run));
            break;
        }
        i += run;
    }
    return CString(std::move(text));
}

} // namespace

CString FormatTimePicture(LPCTSTR picture, const SYSTEMTIME& time, int* secondsEnd)
{
    return FormatPicture(picture, time, secondsEnd, nullptr);
}

CString FormatTimePicture(LPCTSTR picture, const SYSTEMTIME& time, int* secondsEnd,
                          const CTimeFormatInfo& info)
{
    return FormatPicture(picture, time, secondsEnd, &info);
}

CString FormatSystemTime(const SYSTEMTIME& time, BOOL withMilliseconds)
{
    return FormatSystemTime(time, withMilliseconds, CTimeFormatInfo());
}

CString FormatSystemTime(const SYSTEMTIME& time, BOOL withMilliseconds, const CTimeFormatInfo& info)
{
    CString dateText = FormatPicture(info.m_datePicture, time, nullptr, &info);
    int secondsEnd = -1;
    CString timeText = FormatPicture(info.m_timePicture, time, &secondsEnd, &info);
    if (withMilliseconds) {
        // Right after the seconds themselves, not after the text's last digit: a marker or
        // literal holding digits would otherwise take the milliseconds.
        if (info.m_showSeconds && secondsEnd >= 0) {
            CString fraction;
            fraction.Format("%s%03u", info.m_decimal, unsigned(time.wMilliseconds));
            timeText.Insert(secondsEnd, fraction);
        } else {
            timeText += FormatMessageString("(%1!03d! ms)", int(time.wMilliseconds));
        }
    }
    return dateText + " " + timeText;
}

CString FormatVariantValue(const VARIANT& value, int decimals, BOOL floatingHint)
{
    VARIANT number;
    VariantInit(&number);
    if (FAILED(VariantChangeType(&number, &value, 0, VT_R8)))
        return CString();
    const double real = V_R8(&number);
    VariantClear(&number);

    // The decimals come from the unit's format byte: printf must never see them unchecked.
    if (decimals < 0 || (decimals == 0 && ((V_VT(&value) & VT_TYPEMASK) == VT_R4 || floatingHint))) {
        const CString digits = GetLocaleText(LOCALE_IDIGITS);
        decimals = digits.GetLength() == 1 && digits[0] >= '0' && digits[0] <= '9' ? digits[0] - '0' : 2;
    }
    if (decimals > kMaxValueDecimals)
        decimals = kMaxValueDecimals;

    if (std::isnan(real))
        return CString("NAN");
    if (std::isinf(real))
        return CString(real < 0 ? "-INF" : "INF");
    // Formatted without any locale (the process's may be anyone's).
    char buffer[400];
    const auto converted =
        std::to_chars(buffer, buffer + sizeof(buffer), real, std::chars_format::fixed, decimals);
    if (converted.ec != std::errc())
        return CString();
    // The operator's sign, not a sign the user's store sets: a logged value shown is typed back
    // into the dialogs, which read that sign only.
    return CString(OperatorNumberShown(std::string_view(buffer, size_t(converted.ptr - buffer))));
}
