// Numbers as a locale writes them, turned into the one C form the exact readers take.
#include "com/varlocale.h"

#include <charconv>

namespace qxcom {

bool IsTextBlank(char16_t c)
{
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

// Returns a view into the caller's text, not a copy, so it stays valid only while that text does.
std::u16string_view TrimBlanks(std::u16string_view text)
{
    while (!text.empty() && IsTextBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsTextBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

bool IsNumberDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}

// The text being read, consumed from the front.
struct SNumberReader
{
    // Shrinks from the front as each part is taken; whatever is left at the end decides whether
    // the whole text was a number.
    std::u16string_view rest;

    bool Take(std::u16string_view s)
    {
        // An empty s never matches, so a locale with an empty currency or decimal string takes
        // nothing here.
        if (s.empty() || rest.substr(0, s.size()) != s)
            return false;
        rest.remove_prefix(s.size());
        return true;
    }
    void SkipBlanks()
    {
        while (!rest.empty() && IsTextBlank(rest.front()))
            rest.remove_prefix(1);
    }
    // A sign: -1, 1, or 0 for none.
    int Sign()
    {
        if (rest.empty() || (rest.front() != '+' && rest.front() != '-'))
            return 0;
        const int sign = rest.front() == '-' ? -1 : 1;
        rest.remove_prefix(1);
        // Blanks after the sign are skipped, so "- 5" reads as -5.
        SkipBlanks();
        return sign;
    }
    // Digits copied to out; their count.
    size_t Digits(std::string& out)
    {
        size_t n = 0;
        while (!rest.empty() && IsNumberDigit(rest.front())) {
            out += char(rest.front());
            rest.remove_prefix(1);
            ++n;
        }
        return n;
    }
};

} // namespace

// With the default conventions, "($1,234.5)" takes the parenthesis, then "$", then "1", skips ","
// because a digit follows, takes "234" and ".5", then ")", giving "-1234.5".
bool ScanLocaleNumber(std::u16string_view text, const SLocaleConventions& c, bool exponentD, std::string& out)
{
    text = TrimBlanks(text);
    if (text.empty() || text.size() > 400)
        return false;
    SNumberReader r{text};
    bool currency = false;
    auto symbol = [&] {
        if (!currency && r.Take(c.currency)) {
            currency = true;
            r.SkipBlanks();
        }
    };
    const bool parens = r.Take(u"(");
    r.SkipBlanks();
    // The symbol is tried on both sides of the sign, so "$-5" and "-$5" both read; the currency
    // flag lets it be taken once only.
    symbol();
    int sign = r.Sign();
    symbol();
    std::string number;
    size_t digits = 0;
    const std::u16string_view group = c.group;
    // A group separator is skipped only after a digit and before another, so a trailing "1," stops
    // here; group widths are not checked, so "1,2345" gives 12345.
    while (!r.rest.empty()) {
        if (IsNumberDigit(r.rest.front())) {
            digits += r.Digits(number);
        } else if (digits && !group.empty() && r.rest.size() > group.size() &&
                   r.rest.substr(0, group.size()) == group && IsNumberDigit(r.rest[group.size()])) {
            r.rest.remove_prefix(group.size()); // a group separator between digits
        } else {
            break;
        }
    }
    if (r.Take(c.decimal)) {
        number += '.';
        digits += r.Digits(number);
    }
    // The count covers both sides of the decimal, so ".5" passes but "$" or "." alone fails.
    if (digits == 0)
        return false;
    if (!r.rest.empty() && (r.rest.front() == 'e' || r.rest.front() == 'E' ||
                            (exponentD && (r.rest.front() == 'd' || r.rest.front() == 'D')))) {
        // A D exponent is written as e, so the C form has one exponent letter; "1e" with no digits
        // fails.
        number += 'e';
        r.rest.remove_prefix(1);
        if (!r.rest.empty() && (r.rest.front() == '+' || r.rest.front() == '-')) {
            number += char(r.rest.front());
            r.rest.remove_prefix(1);
        }
        if (r.Digits(number) == 0)
            return false;
    }
    r.SkipBlanks();
    symbol();
    // A sign after the number counts only when none came before it, so "-5-" is left unread and
    // fails.
    if (!sign)
        sign = r.Sign();
    symbol();
    if (parens) {
        // Parentheses already mean negative: "(-5)" fails.
        if (sign || !r.Take(u")"))
            return false;
        sign = -1;
    }
    if (!r.rest.empty())
        return false;
    out = sign < 0 ? "-" + number : number;
    return true;
}

std::u16string CurrencyText(int64_t scaled, std::u16string_view decimal)
{
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic keeps the lowest int64_t value from overflowing.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 10000);
    (void)ec;
    std::u16string out = negative ? u"-" : u"";
    out.append(buffer, end);
    uint64_t fraction = magnitude % 10000;
    if (fraction) {
        out += decimal;
        // Leading zeros of the fraction are kept and trailing ones dropped: 10500 gives "1" then
        // digits 0 and 5, "1.05"; -5000 gives "-0.5".
        for (uint64_t unit = 1000; fraction; unit /= 10) {
            out += char16_t('0' + fraction / unit);
            fraction %= unit;
        }
    }
    return out;
}

} // namespace qxcom
