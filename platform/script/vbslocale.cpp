// The user's conventions for numbers, money and dates, as the user's session names them in the
// environment. They are read through newlocale and nl_langinfo_l: the C library's process-wide
// locale (setlocale) belongs to the host and its other threads, and stays untouched.
#include "script/vbsconvert.h"

#include "base/textconv.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <map>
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

// The conventions built for sets of locale names, shared by the threads that read the same
// names: the user's, and those forms chose. A few sets at most; the map is emptied should it grow.
struct SCache
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const SUserConventions>> built;
};

SCache& Cache()
{
    static SCache* cache = new SCache; // never destroyed: threads may read it while the process ends
    return *cache;
}

thread_local std::shared_ptr<const SUserConventions> t_conventions;
thread_local bool t_stale = true;
// The choice of the engine whose code runs on this thread (null: none), and the choice the
// conventions were built for.
thread_local const LCID* t_chosen = nullptr;
thread_local LCID t_builtFor = 0;

// The locales SetLocale knows: Windows locale identifiers and the names of their locales here.
struct SLocaleRow
{
    LCID lcid;
    const char* name; // language_COUNTRY
};

const SLocaleRow kLocales[] = {
    {1033, "en_US"}, {2057, "en_GB"},  {3081, "en_AU"}, {4105, "en_CA"},  {5129, "en_NZ"},  {6153, "en_IE"},
    {7177, "en_ZA"}, {16393, "en_IN"}, {1031, "de_DE"}, {2055, "de_CH"},  {3079, "de_AT"},  {4103, "de_LU"},
    {1036, "fr_FR"}, {2060, "fr_BE"},  {3084, "fr_CA"}, {4108, "fr_CH"},  {5132, "fr_LU"},  {1040, "it_IT"},
    {2064, "it_CH"}, {3082, "es_ES"},  {2058, "es_MX"}, {11274, "es_AR"}, {13322, "es_CL"}, {9226, "es_CO"},
    {1043, "nl_NL"}, {2067, "nl_BE"},  {2070, "pt_PT"}, {1046, "pt_BR"},  {1053, "sv_SE"},  {2077, "sv_FI"},
    {1030, "da_DK"}, {1044, "nb_NO"},  {2068, "nn_NO"}, {1035, "fi_FI"},  {1039, "is_IS"},  {1045, "pl_PL"},
    {1029, "cs_CZ"}, {1051, "sk_SK"},  {1038, "hu_HU"}, {1060, "sl_SI"},  {1050, "hr_HR"},  {1048, "ro_RO"},
    {1026, "bg_BG"}, {1049, "ru_RU"},  {1058, "uk_UA"}, {1032, "el_GR"},  {1055, "tr_TR"},  {1061, "et_EE"},
    {1062, "lv_LV"}, {1063, "lt_LT"},  {1041, "ja_JP"}, {2052, "zh_CN"},  {1028, "zh_TW"},  {3076, "zh_HK"},
    {4100, "zh_SG"}, {1042, "ko_KR"},  {1037, "he_IL"}, {1025, "ar_SA"},  {1054, "th_TH"},  {1066, "vi_VN"},
    {1057, "id_ID"}, {1086, "ms_MY"},  {1081, "hi_IN"}, {1065, "fa_IR"},  {1027, "ca_ES"},
};

constexpr LCID kUserDefault = 1024;   // LOCALE_USER_DEFAULT
constexpr LCID kSystemDefault = 2048; // LOCALE_SYSTEM_DEFAULT
constexpr LCID kEnglishUs = 1033;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// A row by its language and, when given, its country, without case: the first of the language
// when no country is given.
const SLocaleRow* RowByName(std::string_view language, std::string_view country)
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (LowerAscii(a[i]) != LowerAscii(b[i]))
                return false;
        return true;
    };
    for (const SLocaleRow& row : kLocales) {
        const std::string_view name(row.name);
        const size_t bar = name.find('_');
        if (same(name.substr(0, bar), language) && (country.empty() || same(name.substr(bar + 1), country)))
            return &row;
    }
    return nullptr;
}

// The name of a chosen locale as newlocale knows it on this machine (its UTF-8 form first); a
// locale this machine lacks gives a name that builds the English (United States) conventions.
std::string ChosenName(LCID lcid)
{
    static std::mutex lock;
    static auto* names = new std::map<LCID, std::string>; // never destroyed, as the cache
    std::lock_guard<std::mutex> guard(lock);
    const auto found = names->find(lcid);
    if (found != names->end())
        return found->second;
    std::string chosen = "C";
    for (const SLocaleRow& row : kLocales) {
        if (row.lcid != lcid)
            continue;
        for (const char* suffix : {".UTF-8", ".utf8", ""}) {
            const std::string name = std::string(row.name) + suffix;
            locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), locale_t(nullptr));
            if (locale) {
                freelocale(locale);
                chosen = name;
                break;
            }
        }
        break;
    }
    names->emplace(lcid, chosen);
    return chosen;
}

} // namespace

CLocaleScope::CLocaleScope(const LCID* chosen) : m_saved(t_chosen)
{
    t_chosen = chosen;
}

CLocaleScope::~CLocaleScope()
{
    t_chosen = m_saved;
}

LCID UserLocaleId()
{
    std::string name = CategoryName("LC_NUMERIC");
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return kEnglishUs;
    const size_t bar = name.find('_');
    const SLocaleRow* row = bar == std::string::npos ? RowByName(name, {})
                                                     : RowByName(std::string_view(name).substr(0, bar),
                                                                 std::string_view(name).substr(bar + 1));
    return row ? row->lcid : kUserDefault;
}

LCID LocaleIdOfNumber(int32_t number)
{
    if (number == 0 || LCID(number) == kUserDefault || LCID(number) == kSystemDefault)
        return UserLocaleId();
    for (const SLocaleRow& row : kLocales)
        if (row.lcid == LCID(number))
            return row.lcid;
    return 0;
}

LCID LocaleIdOfTag(std::u16string_view tag)
{
    tag = Trimmed(tag);
    // "de", "de-DE" or "de_DE".
    std::string language, country;
    std::string* part = &language;
    for (const char16_t c : tag) {
        if ((c == '-' || c == '_') && part == &language && !language.empty()) {
            part = &country;
            continue;
        }
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) || part->size() >= 3)
            return 0;
        *part += char(c);
    }
    if (language.size() < 2 || (part == &country && country.size() < 2))
        return 0;
    const SLocaleRow* row = RowByName(language, country);
    return row ? row->lcid : 0;
}

void ConventionsChanged()
{
    t_stale = true;
}

const SUserConventions& UserConventions()
{
    const LCID chosen = t_chosen ? *t_chosen : 0;
    if (t_stale || !t_conventions || chosen != t_builtFor) {
        std::string numeric, monetary, time;
        if (chosen) {
            numeric = monetary = time = ChosenName(chosen);
        } else {
            numeric = CategoryName("LC_NUMERIC");
            monetary = CategoryName("LC_MONETARY");
            time = CategoryName("LC_TIME");
        }
        std::string key = numeric + '\n' + monetary + '\n' + time;
        SCache& cache = Cache();
        std::lock_guard<std::mutex> guard(cache.lock);
        auto& conventions = cache.built[key];
        if (!conventions) {
            if (cache.built.size() > 32) {
                cache.built.clear();
                t_conventions = Build(numeric, monetary, time);
                cache.built[key] = t_conventions;
            } else {
                conventions = Build(numeric, monetary, time);
                t_conventions = conventions;
            }
        } else {
            t_conventions = conventions;
        }
        t_stale = false;
        t_builtFor = chosen;
    }
    return *t_conventions;
}

} // namespace qxvbs
