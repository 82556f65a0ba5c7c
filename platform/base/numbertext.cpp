/*
 * Reads and writes numbers as text in one fixed form, whatever the process locale. ParseRealText
 * trims spaces and tabs and requires the whole text to match RealLength's grammar before strtod_l
 * converts it in a "C" locale that is made once. ParseIntegerText accepts an optional sign and
 * decimal digits that fit in a long long. FormatRealText writes shortest general notation with
 * to_chars.
 */
#include "base/numbertext.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t CLocale()
{
    // Made once on first call and shared by ParseRealText and StrtodCForm.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The length of the number at the start of `text` in the form above, 0 when there is none.
size_t RealLength(std::string_view text)
{
    // Sign, digits with an optional fraction, then an optional exponent: "1.5e3" gives 5, "5."
    // gives 2, "." gives 0.
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    size_t digits = 0;
    while (at < text.size() && IsDigit(text[at]))
        ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && IsDigit(text[at]))
            ++at, ++digits;
    }
    if (digits == 0)
        return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        // An "e" without exponent digits makes the whole text invalid: "2e+" gives 0, not 1.
        if (exponent == text.size() || !IsDigit(text[exponent]))
            return 0;
        while (exponent < text.size() && IsDigit(text[exponent]))
            ++exponent;
        at = exponent;
    }
    return at;
}

} // namespace

bool ParseRealText(std::string_view text, double& value)
{
    std::string_view number = Trimmed(text);
    // "1.5x", "inf" and hex forms fail here, because the match must cover the whole trimmed text.
    if (number.empty() || RealLength(number) != number.size())
        return false;
    // strtod in the C locale rounds correctly and tells an overflow.
    std::string copy(number);
    double parsed = strtod_l(copy.c_str(), nullptr, CLocale());
    // An overflow ("1e999") becomes infinity and is refused.
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double StrtodCForm(const char* text, char** end)
{
    // Unlike ParseRealText, this accepts whatever strtod_l itself accepts.
    return strtod_l(text, end, CLocale());
}

bool ParseIntegerText(std::string_view text, long long& value)
{
    std::string_view number = Trimmed(text);
    bool negative = false;
    if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
        negative = number[0] == '-';
        number.remove_prefix(1);
    }
    // A lone sign or "1 2" fails here.
    if (number.empty() || !std::all_of(number.begin(), number.end(), IsDigit))
        return false;
    // The magnitude as unsigned, so that the most negative value reads too.
    unsigned long long magnitude = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
    if (error != std::errc() || end != number.data() + number.size())
        return false;
    constexpr unsigned long long kMost = 0x7FFFFFFFFFFFFFFFull;
    // A negative value may be one larger: "-9223372036854775808" passes, "9223372036854775808"
    // fails.
    if (magnitude > kMost + (negative ? 1 : 0))
        return false;
    // The most negative value is built as -kMost - 1, because negating its magnitude as a long
    // long would overflow.
    value = negative ? (magnitude == kMost + 1 ? (-(long long)kMost - 1) : -(long long)magnitude)
                     : (long long)magnitude;
    return true;
}

std::string FormatRealText(double value, int digits)
{
    char text[64];
    auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, std::clamp(digits, 1, 17));
    return std::string(text, result.ptr);
}
