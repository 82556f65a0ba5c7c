// FormatNumber, FormatPercent and FormatCurrency: numbers written by the user's conventions,
// with the digits after the separator, a leading zero, parentheses for negative numbers and
// grouped digits as the arguments ask. The last three are tristates: -1 true, 0 false, -2 the
// user's own setting.
#include "script/vbsbuiltins.h"
#include "script/vbsconvert.h"
#include "script/vbserrors.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qxvbs {

namespace {

bool Tristate(CBuiltinCall& c, size_t i, bool fallback)
{
    switch (LongArg(c, i, -2)) {
    case -1:
        return true;
    case 0:
        return false;
    case -2:
        return fallback;
    default:
        Raise(errInvalidCall);
    }
}

// The digits after the separator: -1 (or none) is the given default.
int DigitsArg(CBuiltinCall& c, size_t i, int fallback)
{
    const int32_t digits = LongArg(c, i, -1);
    if (digits == -1)
        return fallback;
    if (digits < 0 || digits > 99)
        Raise(errInvalidCall);
    return digits;
}

struct SLayout
{
    int digits;
    bool leading;
    bool group;
    std::u16string_view decimal;
    std::u16string_view groupSeparator;
};

// The value to format, without its sign: a Double, or a Currency's ten-thousandths exactly.
struct SAmount
{
    bool negative = false;
    bool currency = false;
    double magnitude = 0;
    unsigned __int128 scaled = 0;
};

// The value of the first argument times factor; Null is refused as CStr refuses it.
SAmount Value(CBuiltinCall& c, unsigned factor)
{
    if (IsNullArg(c, 0))
        Raise(errInvalidNull);
    const CValue v = DefaultValue(c[0]);
    SAmount amount;
    if (v.type == vkCurrency) {
        amount.currency = true;
        amount.negative = v.cy < 0;
        amount.scaled = (v.cy < 0 ? uint64_t(0) - uint64_t(v.cy) : uint64_t(v.cy));
        amount.scaled *= factor;
        return amount;
    }
    const double d = ToDouble(v) * factor;
    if (!std::isfinite(d))
        Raise(errOverflow);
    amount.negative = d < 0;
    amount.magnitude = std::fabs(d);
    return amount;
}

// A Double's magnitude as fixed text ("1234.50") with the digits after the point, rounded half
// away from zero.
std::string FixedDouble(double magnitude, int digits)
{
    double rounded = magnitude;
    const double scaled = magnitude * std::pow(10.0, digits);
    // Below 2^52 the scaled number has a fraction to round; above, it is whole already.
    if (scaled < 4503599627370496.0)
        rounded = std::floor(scaled + 0.5) / std::pow(10.0, digits);
    char buffer[512]; // 309 whole digits, the point, 99 after it
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, digits);
    if (ec != std::errc())
        Raise(errOverflow);
    return std::string(buffer, end);
}

std::string WholeDigits(unsigned __int128 n)
{
    std::string out;
    do {
        out.insert(out.begin(), char('0' + unsigned(n % 10)));
        n /= 10;
    } while (n);
    return out;
}

// Ten-thousandths as fixed text, every digit exact; fewer digits round half away from zero.
std::string FixedScaled(unsigned __int128 scaled, int digits)
{
    unsigned __int128 units = scaled; // in 10^-digits (or ten-thousandths past four digits)
    if (digits < 4) {
        unsigned __int128 step = 1;
        for (int i = digits; i < 4; ++i)
            step *= 10;
        units = scaled / step + (scaled % step * 2 >= step ? 1 : 0);
    }
    const int places = digits < 4 ? digits : 4;
    unsigned __int128 one = 1;
    for (int i = 0; i < places; ++i)
        one *= 10;
    std::string out = WholeDigits(units / one);
    if (digits > 0) {
        std::string fraction = WholeDigits(units % one);
        out += '.';
        out.append(size_t(places) - fraction.size(), '0');
        out += fraction;
        out.append(size_t(digits - places), '0');
    }
    return out;
}

// The amount's magnitude written with the layout; zero tells whether it was written as zero (a
// rounded-away negative number shows no sign).
std::u16string Amount(const SAmount& amount, const SLayout& layout, bool& zero)
{
    const std::string fixed = amount.currency ? FixedScaled(amount.scaled, layout.digits)
                                              : FixedDouble(amount.magnitude, layout.digits);
    const std::string_view text(fixed);
    zero = text.find_first_not_of("0.") == std::string_view::npos;
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::u16string out;
    if (layout.leading || whole.compare("0") != 0 || fraction.empty()) {
        const bool group = layout.group && !layout.groupSeparator.empty();
        for (size_t i = 0; i < whole.size(); ++i) {
            if (group && i && (whole.size() - i) % 3 == 0)
                out += layout.groupSeparator;
            out += char16_t(whole[i]);
        }
    }
    if (!fraction.empty()) {
        out += layout.decimal;
        for (const char digit : fraction)
            out += char16_t(digit);
    }
    CheckStringLength(out.size());
    return out;
}

CValue FormatPlain(CBuiltinCall& c, unsigned factor, std::u16string_view suffix)
{
    const SAmount value = Value(c, factor);
    const SUserConventions& user = UserConventions();
    const SLayout layout{DigitsArg(c, 1, 2), Tristate(c, 2, true), Tristate(c, 4, true), user.decimal,
                         user.group};
    const bool parens = Tristate(c, 3, false);
    bool zero = false;
    std::u16string text = Amount(value, layout, zero);
    text += suffix;
    if (value.negative && !zero)
        text = parens ? u"(" + text + u")" : u"-" + text;
    return CValue::String(text);
}

CValue FnFormatNumber(CBuiltinCall& c)
{
    return FormatPlain(c, 1, u"");
}

CValue FnFormatPercent(CBuiltinCall& c)
{
    return FormatPlain(c, 100, u"%");
}

// The amount with the currency symbol on its side.
std::u16string WithSymbol(const std::u16string& amount, const std::u16string& symbol, bool first, bool space)
{
    const std::u16string gap = space ? u" " : u"";
    return first ? symbol + gap + amount : amount + gap + symbol;
}

CValue FnFormatCurrency(CBuiltinCall& c)
{
    const SAmount value = Value(c, 1);
    const SUserConventions& user = UserConventions();
    const SLayout layout{DigitsArg(c, 1, user.currencyDigits), Tristate(c, 2, true), Tristate(c, 4, true),
                         user.currencyDecimal, user.currencyGroup};
    // Parentheses when asked, or by the user's setting; never when refused.
    const int32_t parensArg = LongArg(c, 3, -2);
    if (parensArg != -1 && parensArg != 0 && parensArg != -2)
        Raise(errInvalidCall);
    bool zero = false;
    const std::u16string amount = Amount(value, layout, zero);
    if (!value.negative || zero)
        return CValue::String(WithSymbol(amount, user.currency, user.symbolFirst, user.symbolSpace));
    const bool first = user.negativeSymbolFirst;
    const bool space = user.negativeSymbolSpace;
    int sign = parensArg == -1 ? 0 : user.negativeSign;
    if (parensArg == 0 && sign == 0)
        sign = 1;
    const std::u16string gap = space ? u" " : u"";
    switch (sign) {
    case 0:
        return CValue::String(u"(" + WithSymbol(amount, user.currency, first, space) + u")");
    case 2:
        return CValue::String(WithSymbol(amount, user.currency, first, space) + u"-");
    case 3:
        return CValue::String(first ? u"-" + user.currency + gap + amount
                                    : amount + gap + u"-" + user.currency);
    case 4:
        return CValue::String(first ? user.currency + u"-" + gap + amount
                                    : amount + gap + user.currency + u"-");
    default:
        return CValue::String(u"-" + WithSymbol(amount, user.currency, first, space));
    }
}

const SBuiltin kFormatBuiltins[] = {
    {u"FORMATCURRENCY", 1, 5, FnFormatCurrency},
    {u"FORMATNUMBER", 1, 5, FnFormatNumber},
    {u"FORMATPERCENT", 1, 5, FnFormatPercent},
};

} // namespace

std::span<const SBuiltin> FormatBuiltins()
{
    return kFormatBuiltins;
}

} // namespace qxvbs
