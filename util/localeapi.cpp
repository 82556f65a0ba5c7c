// The locale service in the Win32 form: locale facts, day and month names, dates and times
// into a caller's buffer, over GetLocaleText, GetLocaleCalendarName and FormatTimePicture.
// timetext.h first: its component types define the locale ids textutil.h keeps to.
#include "timetext.h"

#include "textutil.h"

#include "base/civildate.h"
#include "base/lasterror.h"
#include "base/winerror.h"

#include <cstring>
#include <ctime>
#include <string>
#include <sys/time.h>

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

namespace {

// The text with its zero into the buffer, or the size it needs.
int CopyOut(const std::string& text, LPSTR buffer, int size)
{
    if (size < 0 || (size > 0 && buffer == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int needed = int(text.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), size_t(needed));
    return needed;
}

// The day and month types, Monday first as Win32 numbers them, as a calendar name's kind and
// index (Sunday first); false for another type.
bool CalendarNameOf(LCTYPE type, int& kind, int& index)
{
    if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7) {
        kind = 2;
        index = int(type - LOCALE_SDAYNAME1 + 1) % 7;
    } else if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7) {
        kind = 3;
        index = int(type - LOCALE_SABBREVDAYNAME1 + 1) % 7;
    } else if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12) {
        kind = 0;
        index = int(type - LOCALE_SMONTHNAME1);
    } else if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12) {
        kind = 1;
        index = int(type - LOCALE_SABBREVMONTHNAME1);
    } else {
        return false;
    }
    return true;
}

bool LocalNow(SYSTEMTIME& now)
{
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0)
        return false;
    try {
        LocalSystemTimeFromTime64(__time64_t(tv.tv_sec), int(tv.tv_usec / 1000), now);
    } catch (CException& e) {
        e.Delete();
        return false;
    }
    return true;
}

int FormatInto(LPCSTR picture, const SYSTEMTIME* time, LPSTR buffer, int size)
{
    SYSTEMTIME now{};
    if (time == nullptr) {
        if (!LocalNow(now)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        time = &now;
    }
    std::string text;
    try {
        text = FormatTimePicture(picture, *time).Str();
    } catch (CException& e) {
        e.Delete();
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(text, buffer, size);
}

} // namespace

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR buffer, int size)
{
    const bool number = (type & LOCALE_RETURN_NUMBER) != 0;
    if ((type & LOCALE_NOUSEROVERRIDE) && (locale == 0 || locale == LOCALE_USER_DEFAULT))
        locale = LOCALE_SYSTEM_DEFAULT; // the environment's locale, without the user's settings
    type &= ~(LOCALE_NOUSEROVERRIDE | LOCALE_RETURN_NUMBER);
    int kind = 0, index = 0;
    CString text = CalendarNameOf(type, kind, index) ? GetLocaleCalendarName(kind, index, locale)
                                                     : GetLocaleText(type, locale);
    if (text.IsEmpty()) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (number) {
        if (type != LOCALE_IDIGITS && type != LOCALE_ITIME && type != LOCALE_ILANGUAGE) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        DWORD value = DWORD(GetLocaleInt(type, locale));
        const int needed = int(sizeof(DWORD));
        if (size == 0)
            return needed;
        if (buffer == nullptr || size < needed) {
            SetLastError(buffer == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, &value, sizeof value);
        return needed;
    }
    return CopyOut(text.Str(), buffer, size);
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size)
{
    if (format != nullptr && flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if ((flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) != 0 || flags == (DATE_SHORTDATE | DATE_LONGDATE)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    std::string picture;
    if (format != nullptr) {
        picture = format;
    } else if (flags & DATE_LONGDATE) {
        // The long date the service keeps no setting for: weekday, day, month name and year.
        picture = "dddd, d MMMM yyyy";
    } else {
        picture = GetLocaleText(LOCALE_SSHORTDATE, locale).Str();
    }
    // The weekday is the date's own, whatever the caller's field holds, as the system's formatter
    // takes it: a date read from a unit's clock comes without one, and "dddd" named it Sunday.
    SYSTEMTIME dated{};
    if (time != nullptr) {
        dated = *time;
        const int64_t days = DaysFromCivil(dated.wYear, dated.wMonth, dated.wDay);
        // 1970-01-01, day 0, was a Thursday.
        dated.wDayOfWeek = WORD(((days % 7 + 7) % 7 + 4) % 7);
        time = &dated;
    }
    return FormatInto(picture.c_str(), time, buffer, size);
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size)
{
    if (format != nullptr && flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if ((flags & ~DWORD(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER |
                        TIME_FORCE24HOURFORMAT)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    std::string picture =
        format != nullptr ? std::string(format) : GetLocaleText(LOCALE_STIMEFORMAT, locale).Str();
    if (format == nullptr) {
        const std::string separator = GetLocaleText(LOCALE_STIME, locale).Str();
        if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))
            picture = RemoveSecondsFromTimeFormat(picture.c_str(), separator.c_str()).Str();
        if (flags & TIME_NOMINUTESORSECONDS) {
            // The minutes go as the seconds did: "m" is read by the same rule.
            std::string swapped = picture;
            for (char& c : swapped)
                if (c == 'm')
                    c = 's';
            picture = RemoveSecondsFromTimeFormat(swapped.c_str(), separator.c_str()).Str();
        }
        if (flags & TIME_FORCE24HOURFORMAT) {
            for (char& c : picture)
                if (c == 'h')
                    c = 'H';
            flags |= TIME_NOTIMEMARKER;
        }
        if (flags & TIME_NOTIMEMARKER) {
            std::string kept;
            for (size_t i = 0; i < picture.size(); ++i) {
                if (picture[i] == 't')
                    continue;
                kept += picture[i];
            }
            // A marker's blank is no part of the time.
            while (!kept.empty() && kept.back() == ' ')
                kept.pop_back();
            while (!kept.empty() && kept.front() == ' ')
                kept.erase(0, 1);
            picture = kept;
        }
    }
    return FormatInto(picture.c_str(), time, buffer, size);
}
