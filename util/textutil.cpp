#include "textutil.h"

#include "format.h"
#include "localetable.h"
#include "operatornumber.h"

#include "base/trace.h"
#include "com/varlocale.h"
#include "registry/registry.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

size_t CharLength(std::string_view text, size_t pos)
{
    auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 1;
    return pos + length <= text.size() ? length : text.size() - pos;
}

// Splits at the delimiter, never inside a multibyte character.
template <class Sink> void Split(std::string_view text, char delimiter, Sink sink)
{
    size_t start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = CharLength(text, pos);
        if (length == 1 && text[pos] == delimiter) {
            sink(text.substr(start, pos - start), false);
            start = pos + 1;
        }
        pos += length;
    }
    sink(text.substr(start), true);
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsTextDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsDefaultLocale(LCID locale)
{
    return locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT;
}

// One of the user's own settings; empty when not set. The store's text is bounded, so that a
// hand-edited value cannot make a picture of any length.
std::string ReadUserSetting(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, QX_INTERNATIONAL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char buffer[81] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - 1;
    LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    return std::string(buffer, strnlen(buffer, std::min<size_t>(size, sizeof(buffer) - 1)));
}

// The language the user chose in the store (LocaleName "fr-FR"); 0 when none is chosen.
LANGID UserChosenLanguage()
{
    std::string name = ReadUserSetting("LocaleName");
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name.empty() ? 0 : LanguageFromPosixLocale(name.c_str());
}

// The environment's variable of the category a locale fact belongs to: the separators of
// numbers are LC_NUMERIC's, the rest (times, dates, their names) LC_TIME's.
const char* CategoryVariable(LCTYPE type)
{
    switch (type) {
    case LOCALE_SDECIMAL:
    case LOCALE_STHOUSAND:
    case LOCALE_SLIST:
    case LOCALE_IDIGITS:
        return "LC_NUMERIC";
    default:
        return "LC_TIME";
    }
}

// The system's locale for a locale id; null when the system has none. The user's default is
// the locale the environment names for the category's variable (LC_ALL, else the variable,
// else LANG), opened by that name alone: a locale the system lacks in one category must not
// take the others with it, as opening the whole environment would.
locale_t OpenLocale(LCID locale, const char* variable)
{
    if (IsDefaultLocale(locale)) {
        if (locale != LOCALE_SYSTEM_DEFAULT) {
            if (LANGID chosen = UserChosenLanguage())
                return OpenLocale(chosen, variable);
        }
        return newlocale(LC_ALL_MASK, qxcom::UserLocaleName(variable).c_str(), nullptr);
    }
    const SLocaleInfo* info = FindLocale(LANGID(locale & 0xFFFF));
    if (info == nullptr || info->posixName == nullptr)
        return nullptr;
    std::string name(info->posixName);
    for (const char* suffix : {".UTF-8", ".utf8", ""}) {
        locale_t opened = newlocale(LC_ALL_MASK, (name + suffix).c_str(), nullptr);
        if (opened)
            return opened;
    }
    return nullptr;
}

// The language of a locale id. The user's default: the chosen one, else the language of the
// category's locale when a variable is given (English (United States) for one the table does
// not know), else the user's language of messages.
LANGID LanguageOf(LCID locale, const char* variable = nullptr)
{
    if (IsDefaultLocale(locale)) {
        if (locale != LOCALE_SYSTEM_DEFAULT) {
            if (LANGID chosen = UserChosenLanguage())
                return chosen;
        }
        if (variable == nullptr)
            return GetUserDefaultUILanguage();
        const LANGID language = LanguageFromPosixLocale(qxcom::UserLocaleName(variable).c_str());
        return language ? language : kLanguageEnglishUS;
    }
    return LANGID(locale & 0xFFFF);
}

struct SPictureField
{
    char conversion;
    const char* letters;
};

// strftime conversions and the Windows picture letters that show the same field.
const SPictureField kPictureFields[] = {
    {'H', "HH"},   {'k', "H"},   {'I', "hh"},       {'l', "h"},        {'M', "mm"},          {'S', "ss"},
    {'p', "tt"},   {'P', "tt"},  {'T', "HH:mm:ss"}, {'R', "HH:mm"},    {'r', "hh:mm:ss tt"}, {'d', "dd"},
    {'e', "d"},    {'m', "MM"},  {'y', "yy"},       {'Y', "yyyy"},     {'b', "MMM"},         {'h', "MMM"},
    {'B', "MMMM"}, {'a', "ddd"}, {'A', "dddd"},     {'D', "MM/dd/yy"}, {'F', "yyyy-MM-dd"},
};

// A strftime format in the Windows picture letters. Letters of literal text are quoted.
std::string PictureFromStrftime(std::string_view format)
{
    std::string picture;
    bool quoted = false;
    auto literal = [&](char c) {
        if (IsAsciiLetter(c) != quoted) {
            picture += '\'';
            quoted = !quoted;
        }
        picture += c;
    };
    auto letters = [&](const char* text) {
        if (quoted) {
            picture += '\'';
            quoted = false;
        }
        picture += text;
    };
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            literal(format[i]);
            continue;
        }
        char c = format[++i];
        while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0' || c == '^' || c == '#') &&
               i + 1 < format.size())
            c = format[++i];
        if (c == '%' || c == 'n' || c == 't') {
            literal(c == '%' ? '%' : c == 'n' ? '\n' : '\t');
            continue;
        }
        for (const SPictureField& field : kPictureFields) {
            if (field.conversion == c) {
                letters(field.letters);
                break;
            }
        }
        // A field that Windows pictures cannot show is left out.
    }
    if (quoted)
        picture += '\'';
    return picture;
}

// The first separator of a picture: what stands after its first run of picture letters.
std::string SeparatorOf(std::string_view picture)
{
    size_t i = 0;
    while (i < picture.size() && IsAsciiLetter(picture[i]))
        ++i;
    size_t j = i;
    while (j < picture.size() && !IsAsciiLetter(picture[j]) && picture[j] != '\'')
        ++j;
    return std::string(picture.substr(i, j - i));
}

bool IsTwentyFourHour(std::string_view picture)
{
    return picture.find('H') != std::string_view::npos;
}

// One fact of a language's formats (from the system's locale or the built-in table).
std::string LocaleFormatText(LCTYPE type, const SLocaleFormats& formats)
{
    switch (type) {
    case LOCALE_SDECIMAL:
        return formats.decimal;
    case LOCALE_STHOUSAND:
        return formats.thousand;
    case LOCALE_STIMEFORMAT:
        return formats.timeFormat;
    case LOCALE_STIME:
        return formats.timeSeparator;
    case LOCALE_ITIME:
        return IsTwentyFourHour(formats.timeFormat) ? "1" : "0";
    case LOCALE_S1159:
        return formats.am;
    case LOCALE_S2359:
        return formats.pm;
    case LOCALE_SSHORTDATE:
        return formats.shortDate;
    case LOCALE_SDATE:
        return formats.dateSeparator;
    case LOCALE_SLIST:
        return std::strcmp(formats.decimal, ",") == 0 ? ";" : ",";
    case LOCALE_IDIGITS:
        return "2";
    default:
        return {};
    }
}

// None or one floating conversion among literal text: flags, a width and a precision of at
// most kMaxOutsideFormatWidth each, an optional 'l' (which printf ignores for a double);
// nothing else.
bool CheckFloatFormat(std::string_view format)
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (++i >= format.size())
            return false;
        if (format[i] == '%')
            continue;
        while (i < format.size() && (format[i] == '-' || format[i] == '+' || format[i] == ' ' ||
                                     format[i] == '#' || format[i] == '0'))
            ++i;
        // A width or precision: at most two digits, and not beyond the bound.
        auto bounded = [&]() {
            int digits = 0, number = 0;
            while (i < format.size() && IsTextDigit(format[i]) && ++digits <= 2)
                number = number * 10 + (format[i++] - '0');
            return digits <= 2 && number <= kMaxOutsideFormatWidth;
        };
        if (!bounded())
            return false;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (!bounded())
                return false;
        }
        if (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size() || std::string_view("eEfFgGaA").find(format[i]) == std::string_view::npos)
            return false;
        if (++conversions > 1)
            return false;
    }
    return true;
}

struct SUserSetting
{
    LCTYPE type;
    const char* name;
};

const SUserSetting kUserSettings[] = {
    {LOCALE_SSHORTDATE, "sShortDate"}, {LOCALE_STIMEFORMAT, "sTimeFormat"}, {LOCALE_SDECIMAL, "sDecimal"},
    {LOCALE_SLIST, "sList"},           {LOCALE_IDIGITS, "iDigits"},         {LOCALE_S1159, "s1159"},
    {LOCALE_S2359, "s2359"},
};

struct SEnglishName
{
    WORD primary;
    const char* name;
};

// By primary language, for every language of the table.
const SEnglishName kEnglishNames[] = {
    {0x01, "Arabic"},     {0x02, "Bulgarian"},  {0x03, "Catalan"},  {0x04, "Chinese"},   {0x05, "Czech"},
    {0x06, "Danish"},     {0x07, "German"},     {0x08, "Greek"},    {0x09, "English"},   {0x0A, "Spanish"},
    {0x0B, "Finnish"},    {0x0C, "French"},     {0x0D, "Hebrew"},   {0x0E, "Hungarian"}, {0x0F, "Icelandic"},
    {0x10, "Italian"},    {0x11, "Japanese"},   {0x12, "Korean"},   {0x13, "Dutch"},     {0x14, "Norwegian"},
    {0x15, "Polish"},     {0x16, "Portuguese"}, {0x18, "Romanian"}, {0x19, "Russian"},   {0x1A, "Croatian"},
    {0x1B, "Slovak"},     {0x1D, "Swedish"},    {0x1E, "Thai"},     {0x1F, "Turkish"},   {0x21, "Indonesian"},
    {0x22, "Ukrainian"},  {0x24, "Slovenian"},  {0x25, "Estonian"}, {0x26, "Latvian"},   {0x27, "Lithuanian"},
    {0x2A, "Vietnamese"}, {0x39, "Hindi"},      {0x3E, "Malay"},
};

const char* const kEnglishMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
const char* const kEnglishDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

} // namespace

// A calendar name from ICU's data for the language, which holds every language the table
// knows whether or not the system has its locale; empty when ICU has none.
static std::string IcuCalendarName(int kind, int index, LANGID language)
{
    const SLocaleInfo* info = FindLocale(language);
    if (info == nullptr || info->posixName == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(info->posixName), status);
    if (U_FAILURE(status))
        return {};
    const auto width =
        kind == 0 || kind == 2 ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED;
    int32_t count = 0;
    const icu::UnicodeString* names = nullptr;
    int at = index;
    if (kind < 2) {
        names = symbols.getMonths(count, icu::DateFormatSymbols::FORMAT, width);
    } else {
        names = symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, width);
        at = index + 1; // ICU's weekdays start at 1 with Sunday
    }
    if (names == nullptr || at >= count)
        return {};
    std::string name;
    names[at].toUTF8String(name);
    return name;
}

CString GetLocaleCalendarName(int kind, int index, LCID locale)
{
    const int count = kind < 2 ? 12 : 7;
    if (kind < 0 || kind > 3 || index < 0 || index >= count)
        return CString();
    std::string icuName = IcuCalendarName(kind, index, LanguageOf(locale, "LC_TIME"));
    if (!icuName.empty())
        return CString(icuName);
    if (locale_t opened = OpenLocale(locale, "LC_TIME")) {
        static const nl_item kFirst[] = {MON_1, ABMON_1, DAY_1, ABDAY_1};
        CString name(nl_langinfo_l(nl_item(kFirst[kind] + index), opened));
        freelocale(opened);
        return name;
    }
    std::string name = kind < 2 ? kEnglishMonths[index] : kEnglishDays[index];
    if (kind == 1 || kind == 3)
        name.resize(3);
    return CString(name);
}

BOOL IsCIdentifier(LPCTSTR text)
{
    if (text == nullptr || text[0] == '\0')
        return FALSE;
    if (!IsAsciiLetter(text[0]) && text[0] != '_')
        return FALSE;
    for (const char* p = text; *p; ++p) {
        if (!IsAsciiLetter(*p) && !IsTextDigit(*p) && *p != '_')
            return FALSE;
        if (*p == '_' && p[1] == '_')
            return FALSE;
    }
    return TRUE;
}

void SplitString(LPCTSTR text, char delimiter, CStringList& pieces)
{
    if (text == nullptr || text[0] == '\0')
        return;
    Split(text, delimiter, [&pieces](std::string_view piece, bool last) {
        if (!last || !piece.empty())
            pieces.AddTail(CString(piece));
    });
}

void SplitTokens(LPCTSTR text, char delimiter, CStringArray& tokens)
{
    if (text == nullptr)
        return;
    Split(text, delimiter, [&tokens](std::string_view piece, bool) {
        if (!piece.empty())
            tokens.Add(CString(piece));
    });
}

CString JoinStrings(const CStringList& strings, LPCTSTR separator)
{
    CString joined;
    bool first = true;
    for (POSITION pos = strings.GetHeadPosition(); pos != nullptr;) {
        if (!first && separator != nullptr)
            joined += separator;
        joined += strings.GetNext(pos);
        first = false;
    }
    return joined;
}

CString FormatIPv4(DWORD address, BOOL hostOrder)
{
    if (hostOrder)
        address = htonl(address);
    CString text;
    text.Format("%u.%u.%u.%u", unsigned(address & 0xFF), unsigned((address >> 8) & 0xFF),
                unsigned((address >> 16) & 0xFF), unsigned((address >> 24) & 0xFF));
    return text;
}

CString GetLocaleText(LCTYPE type, LCID locale)
{
    if (locale == 0 || locale == LOCALE_USER_DEFAULT) {
        for (const SUserSetting& setting : kUserSettings) {
            if (setting.type != type)
                continue;
            std::string value = ReadUserSetting(setting.name);
            // iDigits is one digit; anything else falls back to the locale's.
            if (!value.empty() && (type != LOCALE_IDIGITS || (value.size() == 1 && IsTextDigit(value[0]))))
                return CString(value);
        }
        // The user's decimal sign is the operator's, the one the value dialogs read: what a
        // control, a table or a chart shows can be typed back, whether or not the system has
        // the environment's locale.
        if (type == LOCALE_SDECIMAL && UserChosenLanguage() == 0)
            return CString(OperatorDecimalSign());
    }
    switch (type) {
    case LOCALE_SENGLANGUAGE: {
        const WORD primary = PRIMARYLANGID(LanguageOf(locale));
        for (const SEnglishName& entry : kEnglishNames)
            if (entry.primary == primary)
                return CString(entry.name);
        return CString();
    }
    case LOCALE_ILANGUAGE: {
        LANGID language = LanguageOf(locale);
        if (FindLocale(language) == nullptr)
            return CString();
        CString text;
        text.Format("%04x", unsigned(language));
        return text;
    }
    case LOCALE_SABBREVLANGNAME:
        return GetLanguageAbbreviation(LanguageOf(locale));
    case LOCALE_SNATIVELANGNAME:
        return GetLanguageNativeName(LanguageOf(locale));
    default:
        break;
    }

    const char* variable = CategoryVariable(type);
    locale_t opened = OpenLocale(locale, variable);
    if (opened == nullptr) {
        const SLocaleInfo* info = FindLocale(LanguageOf(locale, variable));
        return info ? CString(LocaleFormatText(type, info->formats)) : CString();
    }
    // The system's facts in the table's form, so that both answer through one switch.
    const std::string timePicture = PictureFromStrftime(nl_langinfo_l(T_FMT, opened));
    const std::string datePicture = PictureFromStrftime(nl_langinfo_l(D_FMT, opened));
    const std::string timeSeparator = SeparatorOf(timePicture);
    const std::string dateSeparator = SeparatorOf(datePicture);
    const std::string decimal = nl_langinfo_l(RADIXCHAR, opened);
    const std::string thousand = nl_langinfo_l(THOUSEP, opened);
    const std::string am = nl_langinfo_l(AM_STR, opened);
    const std::string pm = nl_langinfo_l(PM_STR, opened);
    freelocale(opened);
    const SLocaleFormats system = {
        timePicture.c_str(), timeSeparator.c_str(), datePicture.c_str(), dateSeparator.c_str(),
        decimal.c_str(),     thousand.c_str(),      am.c_str(),          pm.c_str()};
    return CString(LocaleFormatText(type, system));
}

int GetLocaleInt(LCTYPE type, LCID locale)
{
    CString text = GetLocaleText(type, locale);
    return int(std::strtol(text, nullptr, type == LOCALE_ILANGUAGE ? 16 : 10));
}

CString GetShortTimeFormat(LCID locale)
{
    return RemoveSecondsFromTimeFormat(GetLocaleText(LOCALE_STIMEFORMAT, locale),
                                       GetLocaleText(LOCALE_STIME, locale));
}

CString RemoveSecondsFromTimeFormat(LPCTSTR timeFormat, LPCTSTR separatorText)
{
    std::string format = timeFormat ? timeFormat : "";
    const std::string separator = separatorText ? separatorText : "";
    for (size_t pos = format.find('s'); pos != std::string::npos; pos = format.find('s')) {
        format.erase(pos, 1);
        // An empty separator would match everywhere and never go away.
        if (separator.empty())
            continue;
        while (pos >= separator.size() &&
               format.compare(pos - separator.size(), separator.size(), separator) == 0) {
            pos -= separator.size();
            format.erase(pos, separator.size());
        }
        while (format.compare(pos, separator.size(), separator) == 0)
            format.erase(pos, separator.size());
    }
    return CString(format);
}

int GetCurrentCentury()
{
    time_t now = time(nullptr);
    struct tm local = {};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    int year = local.tm_year + 1900;
    return year - year % 100;
}

BOOL IsFloatFormat(LPCTSTR format)
{
    return format != nullptr && CheckFloatFormat(format);
}

CString FormatFloatText(float value, LPCTSTR format)
{
    if (std::isnan(value))
        return CString("NAN");
    if (value > FLT_MAX)
        return CString("INF");
    if (value < -FLT_MAX)
        return CString("-INF");
    if (!IsFloatFormat(format)) {
        Trace("util", "QMUtilities: refused float format \"%s\"", format ? format : "(null)");
        return CString();
    }
    const double widened = value;
    // The format was checked above: one floating conversion of a double, nothing else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::snprintf(nullptr, 0, format, widened);
    if (length < 0)
        return CString();
    std::vector<char> buffer(size_t(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, widened);
#pragma GCC diagnostic pop
    return CString(buffer.data(), length);
}
