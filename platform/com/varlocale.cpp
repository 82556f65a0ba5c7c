// A locale's conventions from ICU's locale data, and the user's locale as the environment names
// it. ICU rather than the C library's locales: a machine has only the locales generated on it,
// while a form may choose any, and a form that chose French must write "1,5" everywhere.
#include "com/varlocale.h"

#include "datepattern.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace qxcom {

namespace {

using DateOrder = SLocaleConventions::DateOrder;

std::u16string Text(const icu::UnicodeString& s)
{
    return std::u16string(s.getBuffer(), size_t(s.length()));
}

std::u16string PatternOf(icu::DateFormat* format)
{
    std::u16string out;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) {
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        out = Text(pattern);
    }
    delete format;
    return out;
}

// The order, separator and widths of the short date, from its pattern ("dd/MM/y", "M/d/yy").
void ReadShortDate(std::u16string_view pattern, SLocaleConventions& c)
{
    std::string order;
    std::u16string separators[2];
    bool padDay = false, padMonth = false;
    for (const SPatternField& f : DatePatternFields(pattern)) {
        if (f.letter == u'd') {
            padDay = f.count >= 2;
        } else if (f.letter == u'M' || f.letter == u'L') {
            if (f.count > 2)
                return; // a month by name: no numeric short date to take
            padMonth = f.count >= 2;
        } else if (f.letter != u'y') {
            continue;
        }
        if (order.size() == 1 || order.size() == 2)
            separators[order.size() - 1] = f.before;
        order += f.letter == u'L' ? 'M' : char(f.letter);
    }
    if (order == "Mdy")
        c.dateOrder = DateOrder::MonthDayYear;
    else if (order == "dMy")
        c.dateOrder = DateOrder::DayMonthYear;
    else if (order == "yMd")
        c.dateOrder = DateOrder::YearMonthDay;
    else
        return;
    // One separator between all three fields ("2026. 12. 15" keeps its blank); anything longer
    // is words, which a short date read back would not take.
    const std::u16string& separator = separators[0];
    c.dateSeparator =
        separator == separators[1] && !separator.empty() && separator.size() <= 3 ? separator : u"/";
    c.padDay = padDay;
    c.padMonth = padMonth;
}

void ReadTimePattern(std::u16string_view pattern, SLocaleConventions& c)
{
    for (const SPatternField& f : DatePatternFields(pattern)) {
        if (f.letter == u'h' || f.letter == u'K' || f.letter == u'H' || f.letter == u'k') {
            c.twelveHour = f.letter == u'h' || f.letter == u'K';
            c.padHour = f.count >= 2;
            return;
        }
    }
}

// Where the currency symbol and the minus go, from a currency pattern ("¤#,##0.00",
// "#,##0.00 ¤", "¤ #,##0.00;¤ -#,##0.00").
void ReadCurrencyPattern(std::u16string_view pattern, SLocaleConventions& c)
{
    auto isBlank = [](char16_t ch) { return ch == u' ' || ch == 0xA0 || ch == 0x202F; };
    auto side = [&](std::u16string_view part, bool& first, bool& space) {
        const size_t symbol = part.find(u'\u00A4');
        const size_t number = part.find_first_of(u"#0");
        if (symbol == std::u16string_view::npos || number == std::u16string_view::npos)
            return false;
        first = symbol < number;
        // The character beside the symbol on the number's side.
        const size_t beside = first ? symbol + 1 : symbol - 1;
        space = beside < part.size() && isBlank(part[beside]);
        return true;
    };
    const size_t semicolon = pattern.find(u';');
    const std::u16string_view positive = pattern.substr(0, semicolon);
    if (!side(positive, c.symbolFirst, c.symbolSpace))
        return;
    c.negativeSymbolFirst = c.symbolFirst;
    c.negativeSymbolSpace = c.symbolSpace;
    c.negativeSign = 1;
    if (semicolon == std::u16string_view::npos)
        return; // a minus before the positive form
    const std::u16string_view negative = pattern.substr(semicolon + 1);
    if (!side(negative, c.negativeSymbolFirst, c.negativeSymbolSpace))
        return;
    const size_t minus = negative.find(u'-');
    const size_t symbol = negative.find(u'\u00A4');
    if (negative.find(u'(') != std::u16string_view::npos) {
        c.negativeSign = 0;
    } else if (minus == 0) {
        c.negativeSign = 1;
    } else if (minus == negative.size() - 1) {
        c.negativeSign = 2;
    } else if (minus + 1 == symbol) {
        c.negativeSign = 3;
    } else if (minus != std::u16string_view::npos) {
        c.negativeSign = 4; // after the symbol, blanks between or not
    }
}

// The count by reference: the call that gives the names sets it, in the same argument list.
template <size_t N>
void Names(const icu::UnicodeString* names, const int32_t& count, int32_t offset,
           std::array<std::u16string, N>& out)
{
    if (!names || count < int32_t(N) + offset)
        return;
    for (size_t i = 0; i < N; ++i)
        out[i] = Text(names[i + size_t(offset)]);
}

// The conventions of an ICU locale ("fr_FR"); the defaults where its data says nothing.
std::shared_ptr<SLocaleConventions> ConventionsFromIcu(const std::string& name)
{
    auto c = std::make_shared<SLocaleConventions>();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(name.c_str());
    // The Gregorian calendar whatever the locale's own: dates are days of that calendar.
    locale.setKeywordValue("calendar", "gregorian", status);
    if (U_FAILURE(status) || locale.isBogus())
        return c;
    // ICU answers a language it lacks from the process's default locale: not the one asked for.
    icu::DateFormatSymbols names(locale, status);
    if (U_FAILURE(status) ||
        std::strcmp(names.getLocale(ULOC_VALID_LOCALE, status).getLanguage(), locale.getLanguage()) != 0)
        return c;

    status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        using S = icu::DecimalFormatSymbols;
        c->decimal = Text(symbols.getSymbol(S::kDecimalSeparatorSymbol));
        c->group = Text(symbols.getSymbol(S::kGroupingSeparatorSymbol));
        if (c->group == c->decimal)
            c->group.clear();
        c->currency = Text(symbols.getSymbol(S::kCurrencySymbol));
        c->currencyDecimal = Text(symbols.getSymbol(S::kMonetarySeparatorSymbol));
        c->currencyGroup = Text(symbols.getSymbol(S::kMonetaryGroupingSeparatorSymbol));
        if (c->currencyGroup == c->currencyDecimal)
            c->currencyGroup.clear();
    }
    status = U_ZERO_ERROR;
    if (std::unique_ptr<icu::NumberFormat> money{icu::NumberFormat::createCurrencyInstance(locale, status)};
        U_SUCCESS(status) && money) {
        c->currencyDigits = money->getMinimumFractionDigits();
        if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(money.get())) {
            icu::UnicodeString pattern;
            decimal->toPattern(pattern);
            ReadCurrencyPattern(Text(pattern), *c);
        }
    }

    ReadShortDate(PatternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale)), *c);
    ReadTimePattern(PatternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale)), *c);
    const std::u16string longDate =
        PatternOf(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    if (!longDate.empty())
        c->longDate = longDate;

    {
        using D = icu::DateFormatSymbols;
        int32_t count = 0;
        Names(names.getMonths(count, D::STANDALONE, D::WIDE), count, 0, c->months);
        Names(names.getMonths(count, D::FORMAT, D::WIDE), count, 0, c->monthsInDate);
        Names(names.getMonths(count, D::STANDALONE, D::ABBREVIATED), count, 0, c->monthAbbreviations);
        // Days are counted from 1 (Sunday); element 0 is empty.
        Names(names.getWeekdays(count, D::STANDALONE, D::WIDE), count, 1, c->days);
        Names(names.getWeekdays(count, D::STANDALONE, D::ABBREVIATED), count, 1, c->dayAbbreviations);
        const icu::UnicodeString* ampm = names.getAmPmStrings(count);
        if (ampm && count >= 2 && !ampm[0].isEmpty() && !ampm[1].isEmpty() && ampm[0].length() <= 8 &&
            ampm[1].length() <= 8) {
            c->am = Text(ampm[0]);
            c->pm = Text(ampm[1]);
        }
    }
    status = U_ZERO_ERROR;
    if (std::unique_ptr<icu::Calendar> calendar{icu::Calendar::createInstance(locale, status)};
        U_SUCCESS(status) && calendar) {
        const int first = calendar->getFirstDayOfWeek(status);
        c->firstWeekday = U_SUCCESS(status) && first >= 1 && first <= 7 ? first : 1;
        // Days the first week must have in its year: 1 (the week of 1 January), 4, or 7 (a full week).
        const int days = calendar->getMinimalDaysInFirstWeek();
        c->firstWeek = days >= 7 ? 3 : days >= 4 ? 2 : 1;
    }
    return c;
}

SLocaleConventions MakeInvariant()
{
    SLocaleConventions c;
    c.currency = u"\u00A4";
    c.padDay = c.padMonth = true;
    c.twelveHour = false;
    c.padHour = true;
    c.longDate = u"EEEE, dd MMMM yyyy";
    return c;
}

// The conventions built, by ICU locale name or by a set of the user's names; shared by every
// thread. A few dozen at most; the map is emptied should it grow.
struct SLocaleCache
{
    std::mutex lock;
    std::map<std::string, LocalePtr> built;
};

SLocaleCache& LocaleCache()
{
    static auto* cache = new SLocaleCache; // never destroyed: threads may read it while the process ends
    return *cache;
}

template <class Make> LocalePtr Cached(const std::string& key, Make make)
{
    SLocaleCache& cache = LocaleCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        const auto found = cache.built.find(key);
        if (found != cache.built.end())
            return found->second;
    }
    // Built outside the lock: ICU's data may take a while the first time.
    LocalePtr made = make();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.built.size() > 64)
        cache.built.clear();
    return cache.built.emplace(key, made).first->second;
}

LocalePtr IcuConventions(const std::string& icuName)
{
    return Cached("icu:" + icuName, [&] { return LocalePtr(ConventionsFromIcu(icuName)); });
}

// The ICU name of the user's locale for one category ("fr_FR" of "fr_FR.UTF-8"): empty for the
// English (United States) defaults (no locale of the user's own). Whether the C library has the
// locale installed does not matter: the conventions are ICU's, and a French user writes French
// dates on a machine that generated no French locale. Anything but a language, a country and a
// code set or modifier (a path, a name ICU would read otherwise) is no locale of the user's.
std::string UserIcuName(const std::string& name)
{
    const std::string base = name.substr(0, name.find_first_of(".@"));
    if (name.size() >= 128 || base == "C" || base == "POSIX")
        return {};
    auto letters = [](std::string_view part, size_t least, size_t most) {
        if (part.size() < least || part.size() > most)
            return false;
        for (const char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return false;
        return true;
    };
    const size_t bar = base.find('_');
    const std::string_view language = std::string_view(base).substr(0, bar);
    if (!letters(language, 2, 3))
        return {};
    if (bar != std::string::npos && !letters(std::string_view(base).substr(bar + 1), 2, 3))
        return {};
    return base;
}

} // namespace

std::string UserLocaleName(const char* categoryVariable)
{
    for (const char* variable : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

const SLocaleConventions& InvariantLocaleConventions()
{
    static const SLocaleConventions invariant = MakeInvariant();
    return invariant;
}

LocalePtr UserLocaleConventions()
{
    const std::string numeric = UserLocaleName("LC_NUMERIC");
    const std::string monetary = UserLocaleName("LC_MONETARY");
    const std::string time = UserLocaleName("LC_TIME");
    return Cached("user:" + numeric + '\n' + monetary + '\n' + time, [&] {
        static const SLocaleConventions english;
        auto part = [](const std::string& name) {
            const std::string icuName = UserIcuName(name);
            return icuName.empty() ? LocalePtr() : IcuConventions(icuName);
        };
        const LocalePtr n = part(numeric), m = part(monetary), t = part(time);
        if (n && n == m && m == t)
            return n;
        // Each category from its own locale.
        auto c = std::make_shared<SLocaleConventions>(t ? *t : english);
        const SLocaleConventions& numbers = n ? *n : english;
        c->decimal = numbers.decimal;
        c->group = numbers.group;
        const SLocaleConventions& money = m ? *m : english;
        c->currency = money.currency;
        c->currencyDecimal = money.currencyDecimal;
        c->currencyGroup = money.currencyGroup;
        c->currencyDigits = money.currencyDigits;
        c->symbolFirst = money.symbolFirst;
        c->symbolSpace = money.symbolSpace;
        c->negativeSymbolFirst = money.negativeSymbolFirst;
        c->negativeSymbolSpace = money.negativeSymbolSpace;
        c->negativeSign = money.negativeSign;
        return LocalePtr(std::move(c));
    });
}

LocalePtr LocaleConventions(LCID lcid)
{
    if (lcid == 0 || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT)
        return UserLocaleConventions();
    if (lcid == LOCALE_INVARIANT) {
        static const LocalePtr invariant(LocalePtr(), &InvariantLocaleConventions());
        return invariant;
    }
    char name[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getLocaleForLCID(lcid, name, int32_t(sizeof name), &status);
    // ICU answers "root" for an identifier without a language.
    if (U_FAILURE(status) || length <= 0 || length >= int32_t(sizeof name) || std::strcmp(name, "root") == 0)
        return nullptr;
    return IcuConventions(name);
}

} // namespace qxcom
