// The user's conventions for numbers, money and dates, as the user's session names them in the
// environment. They are read through newlocale and nl_langinfo_l: the C library's process-wide
// locale (setlocale) belongs to the host and its other threads, and stays untouched.
#include "script/vbsconvert.h"

#include "base/textconv.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace qxvbs {

namespace {

using DateOrder = SUserConventions::DateOrder;

// The locale named for one category, by the POSIX order of the variables.
std::string CategoryName(const char* variable)
{
    for (const char* name : {"LC_ALL", variable, "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

// A name handed to newlocale: bounded and without a slash, which would name a file of locale
// data anywhere. The C locale has no conventions of its own.
bool IsUserLocale(const std::string& name)
{
    return name.size() < 128 && name.find('/') == std::string::npos && name != "C" && name != "POSIX" &&
           name.compare(0, 2, "C.") != 0;
}

// An item of locale data as text: UTF-8 in a UTF-8 locale, one character a byte otherwise.
std::u16string Item(locale_t locale, nl_item item)
{
    const char* text = nl_langinfo_l(item, locale);
    if (!text)
        return {};
    const std::string_view bytes(text);
    const std::string_view codeset(nl_langinfo_l(CODESET, locale));
    if (codeset.compare("UTF-8") == 0 || codeset.compare("utf8") == 0)
        return Utf8ToUtf16(bytes);
    std::u16string out;
    for (const char c : bytes)
        out += char16_t(static_cast<unsigned char>(c));
    return out;
}

// A small number of locale data (-1 when the locale leaves it open).
int Small(locale_t locale, nl_item item)
{
    const char* text = nl_langinfo_l(item, locale);
    return text ? static_cast<signed char>(text[0]) : -1;
}

void ReadNumeric(locale_t locale, SUserConventions& c)
{
    const std::u16string decimal = Item(locale, RADIXCHAR);
    if (decimal.empty())
        return;
    c.decimal = decimal;
    c.group = Item(locale, THOUSEP);
    if (c.group == c.decimal)
        c.group.clear();
}

void ReadMonetary(locale_t locale, SUserConventions& c)
{
    c.currency = Item(locale, CURRENCY_SYMBOL);
    c.currencyDecimal = Item(locale, MON_DECIMAL_POINT);
    if (c.currencyDecimal.empty())
        c.currencyDecimal = c.decimal;
    c.currencyGroup = Item(locale, MON_THOUSANDS_SEP);
    if (c.currencyGroup == c.currencyDecimal)
        c.currencyGroup.clear();
    const int digits = Small(locale, FRAC_DIGITS);
    c.currencyDigits = digits >= 0 && digits <= 9 ? digits : 2;
    c.symbolFirst = Small(locale, P_CS_PRECEDES) == 1;
    c.symbolSpace = Small(locale, P_SEP_BY_SPACE) > 0;
    c.negativeSymbolFirst = Small(locale, N_CS_PRECEDES) == 1;
    c.negativeSymbolSpace = Small(locale, N_SEP_BY_SPACE) > 0;
    const int sign = Small(locale, N_SIGN_POSN);
    c.negativeSign = sign >= 0 && sign <= 4 ? sign : 1;
}

// The order, separator and widths of the short date, from the locale's date format.
void ReadDateFormat(std::string_view format, SUserConventions& c)
{
    std::string fields;        // 'd', 'm', 'y' in their order
    std::string separators[2]; // after the first and the second field
    bool pad = false, fullYear = true;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (!fields.empty() && fields.size() < 3)
                separators[fields.size() - 1] += format[i];
            continue;
        }
        if (++i >= format.size())
            return;
        switch (format[i]) {
        case 'd':
        case 'm':
            pad = true;
            fields += format[i];
            break;
        case 'e':
            fields += 'd';
            break;
        case 'Y':
            fields += 'y';
            break;
        case 'y':
            fullYear = false;
            fields += 'y';
            break;
        case 'F':
            ReadDateFormat("%Y-%m-%d", c);
            return;
        case 'D':
            ReadDateFormat("%m/%d/%y", c);
            return;
        default:
            return; // a form this reading does not know: the default stays
        }
    }
    if (fields == "mdy")
        c.dateOrder = DateOrder::MonthDayYear;
    else if (fields == "dmy")
        c.dateOrder = DateOrder::DayMonthYear;
    else if (fields == "ymd")
        c.dateOrder = DateOrder::YearMonthDay;
    else
        return;
    // One separator between all three fields; a format with words between them gets "/".
    const std::u16string separator = Utf8ToUtf16(separators[0]);
    c.dateSeparator =
        separators[0] == separators[1] && !separator.empty() && separator.size() <= 3 ? separator : u"/";
    c.padDate = pad;
    c.fullYear = fullYear;
}

void ReadTime(locale_t locale, SUserConventions& c)
{
    const char* dateFormat = nl_langinfo_l(D_FMT, locale);
    if (dateFormat)
        ReadDateFormat(dateFormat, c);
    const std::string_view time = nl_langinfo_l(T_FMT, locale) ? nl_langinfo_l(T_FMT, locale) : "";
    c.twelveHour = time.find("%I") != std::string_view::npos || time.find("%l") != std::string_view::npos ||
                   time.find("%r") != std::string_view::npos || time.find("%p") != std::string_view::npos;
    c.padHour = time.find("%l") == std::string_view::npos;
    const std::u16string am = Item(locale, AM_STR), pm = Item(locale, PM_STR);
    if (!am.empty() && !pm.empty() && am.size() <= 8 && pm.size() <= 8) {
        c.am = am;
        c.pm = pm;
    }
    const int first = Small(locale, _NL_TIME_FIRST_WEEKDAY);
    c.firstWeekday = first >= 1 && first <= 7 ? first : 1;
    // Days the first week must have in its year: 1 (the week of 1 January), 4, or 7 (a full week).
    const int days = Small(locale, _NL_TIME_WEEK_1STWEEK);
    c.firstWeek = days == 4 ? 2 : days == 7 ? 3 : 1;
}

// One category of the user's locale read into the conventions; the defaults stay for a
// category without a locale of its own.
template <class Reader> void ReadCategory(const std::string& name, int mask, SUserConventions& c, Reader read)
{
    if (!IsUserLocale(name))
        return;
    // The locale's own character set too: it says how the texts of its data are written.
    locale_t locale = newlocale(mask | LC_CTYPE_MASK, name.c_str(), locale_t(nullptr));
    if (!locale)
        return;
    read(locale, c);
    freelocale(locale);
}

std::shared_ptr<const SUserConventions> Build(const std::string& numeric, const std::string& monetary,
                                              const std::string& time)
{
    auto c = std::make_shared<SUserConventions>();
    ReadCategory(numeric, LC_NUMERIC_MASK, *c, ReadNumeric);
    ReadCategory(monetary, LC_MONETARY_MASK, *c, ReadMonetary);
    ReadCategory(time, LC_TIME_MASK, *c, ReadTime);
    return c;
}

// The conventions last built, shared by the threads that read the same names.
struct SCache
{
    std::mutex lock;
    std::string key;
    std::shared_ptr<const SUserConventions> conventions;
};

SCache& Cache()
{
    static SCache* cache = new SCache; // never destroyed: threads may read it while the process ends
    return *cache;
}

thread_local std::shared_ptr<const SUserConventions> t_conventions;
thread_local bool t_stale = true;

} // namespace

void ConventionsChanged()
{
    t_stale = true;
}

const SUserConventions& UserConventions()
{
    if (t_stale || !t_conventions) {
        const std::string numeric = CategoryName("LC_NUMERIC");
        const std::string monetary = CategoryName("LC_MONETARY");
        const std::string time = CategoryName("LC_TIME");
        std::string key = numeric + '\n' + monetary + '\n' + time;
        SCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.conventions || cache.key != key) {
            cache.conventions = Build(numeric, monetary, time);
            cache.key = std::move(key);
        }
        t_conventions = cache.conventions;
        t_stale = false;
    }
    return *t_conventions;
}

} // namespace qxvbs
