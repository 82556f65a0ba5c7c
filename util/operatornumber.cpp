#include "operatornumber.h"

#include "base/numbertext.h"
#include "com/varlocale.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

constexpr size_t kMaxNumberText = 400;

std::string Utf8Of(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        // The signs of the locales are single characters of the basic plane.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::string OperatorDecimalSign()
{
    const qxcom::LocalePtr conventions = qxcom::UserLocaleConventions();
    const std::string sign = conventions ? Utf8Of(conventions->decimal) : std::string(".");
    return sign.empty() ? std::string(".") : sign;
}

namespace {

// The text in the C form: the operator's decimal sign made a point.
bool CFormOf(std::string_view text, std::string& c)
{
    if (text.size() > kMaxNumberText)
        return false;
    const std::string sign = OperatorDecimalSign();
    c.assign(text);
    if (sign != ".") {
        // The C form's point is no decimal sign of this operator's.
        if (c.find('.') != std::string::npos)
            return false;
        const size_t at = c.find(sign);
        if (at != std::string::npos)
            c.replace(at, sign.size(), ".");
    }
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of a C-form number, its sign and where its point falls among them, read as
// ParseRealText takes the form: blanks around, a sign, digits with a point, an exponent.
bool ReadDigits(std::string_view c, bool& negative, std::string& digits, long& point)
{
    const size_t first = c.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    c = c.substr(first, c.find_last_not_of(" \t") - first + 1);
    size_t at = 0;
    negative = false;
    if (c[at] == '+' || c[at] == '-')
        negative = c[at++] == '-';
    digits.clear();
    point = 0;
    while (at < c.size() && IsDigit(c[at]))
        digits += c[at++];
    point = long(digits.size());
    if (at < c.size() && c[at] == '.')
        for (++at; at < c.size() && IsDigit(c[at]);)
            digits += c[at++];
    if (digits.empty())
        return false;
    if (at < c.size() && (c[at] == 'e' || c[at] == 'E')) {
        ++at;
        bool down = false;
        if (at < c.size() && (c[at] == '+' || c[at] == '-'))
            down = c[at++] == '-';
        if (at == c.size() || !IsDigit(c[at]))
            return false;
        // Far beyond any type's range either way: the exponent is held there.
        long exponent = 0;
        for (; at < c.size() && IsDigit(c[at]); ++at)
            exponent = std::min(exponent * 10 + (c[at] - '0'), 100000L);
        point += down ? -exponent : exponent;
    }
    return at == c.size();
}

// The nearest float of a C-form text ReadDigits took, rounded once from all its digits; whatever
// the process's locale.
float NearestFloat(const std::string& c)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const int saved = errno;
    // Too large is an infinity and too small the float's rounded value (0 or a denormal), as
    // the caller wants them: the range error says nothing more.
    const float single = strtof_l(c.c_str(), nullptr, cLocale);
    errno = saved;
    return single;
}

} // namespace

bool ReadOperatorNumber(std::string_view text, double& value)
{
    std::string c;
    double read = 0;
    if (!CFormOf(text, c) || !ParseRealText(c, read))
        return false;
    value = read == 0 ? 0.0 : read;
    return true;
}

bool ReadOperatorNumber(std::string_view text, SOperatorNumber& number)
{
    std::string c;
    bool negative = false;
    std::string digits;
    long point = 0;
    if (!CFormOf(text, c) || !ReadDigits(c, negative, digits, point))
        return false;
    SOperatorNumber read;
    double value = 0;
    if (ParseRealText(c, value))
        read.value = value == 0 ? 0.0 : value;
    else
        read.value = negative ? -HUGE_VAL : HUGE_VAL;
    read.single = NearestFloat(c);
    if (read.single == 0)
        read.single = 0;
    // The digits that count: no zero before the first or after the last other digit.
    const size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        read.fixed = "0";
        number = read;
        return true;
    }
    digits.erase(0, lead);
    point -= long(lead);
    digits.erase(digits.find_last_not_of('0') + 1);
    read.zero = false;
    const long count = long(digits.size());
    read.decimals = std::max(0L, count - point);
    // Only a value some type could hold is written out.
    if (point >= -long(kMaxNumberText) && point <= long(kMaxNumberText)) {
        std::string& fixed = read.fixed;
        if (negative)
            fixed += '-';
        if (point <= 0)
            fixed += "0." + std::string(size_t(-point), '0') + digits;
        else if (point >= count)
            fixed += digits + std::string(size_t(point - count), '0');
        else
            fixed += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    }
    number = read;
    return true;
}

bool FixedNumberText(const SOperatorNumber& number, int decimals, std::string& text)
{
    if (number.decimals > decimals || number.fixed.empty())
        return false;
    text = number.fixed;
    if (decimals > 0) {
        const size_t point = text.find('.');
        const size_t has = point == std::string::npos ? 0 : text.size() - point - 1;
        if (point == std::string::npos)
            text += '.';
        text.append(size_t(decimals) - has, '0');
    }
    return true;
}

std::string OperatorNumberText(double value, int decimals, int significant)
{
    if (value == 0)
        value = 0; // no "-0"
    // The C form whatever the process's locale, then the operator's sign in it.
    std::string text;
    if (decimals >= 0) {
        char buffer[400];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                           std::min(decimals, 15));
        text.assign(buffer, written.ec == std::errc() ? written.ptr : buffer);
    } else {
        text = FormatRealText(value, std::clamp(significant, 1, 17));
    }
    // A negative value that rounds to nothing is nothing.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-')
        text.erase(0, 1);
    return OperatorNumberShown(text);
}

std::string OperatorNumberShown(std::string_view cForm)
{
    std::string text(cForm);
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    const std::string sign = OperatorDecimalSign();
    if (sign != ".")
        text.replace(point, 1, sign);
    return text;
}
