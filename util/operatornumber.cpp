#include "operatornumber.h"

#include "base/numbertext.h"
#include "com/varlocale.h"

#include <algorithm>
#include <charconv>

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

bool ReadOperatorNumber(std::string_view text, double& value)
{
    if (text.size() > kMaxNumberText)
        return false;
    const std::string sign = OperatorDecimalSign();
    std::string c(text);
    if (sign != ".") {
        // The C form's point is no decimal sign of this operator's.
        if (c.find('.') != std::string::npos)
            return false;
        const size_t at = c.find(sign);
        if (at != std::string::npos)
            c.replace(at, sign.size(), ".");
    }
    double read = 0;
    if (!ParseRealText(c, read))
        return false;
    value = read == 0 ? 0.0 : read;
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
    const std::string sign = OperatorDecimalSign();
    const size_t point = text.find('.');
    if (point != std::string::npos && sign != ".")
        text.replace(point, 1, sign);
    return text;
}
