// The chart's own picture interpreter: number pictures and date-time formats.
#include "chartctl/chartformat.h"

#include "base/civildate.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kOleEpochFrom1970 = -25569; // 30 December 1899
constexpr int64_t kMsPerDay = 86400000;

// Writes the magnitude's digits, zero-padded to at least `width` digits, after a minus sign for a
// negative value, so the sign is not counted in the width: -5 at width 2 gives "-05", and 123 at
// width 2 stays "123".
void AppendNumber(std::string& out, int value, int width)
{
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
    int count = int(result.ptr - digits);
    if (value < 0)
        out += '-';
    for (int i = count; i < width; ++i)
        out += '0';
    out.append(digits, size_t(count));
}

// The long time picture without its seconds (and the separator before them).
std::string ShortTimePicture(const std::string& longTime)
{
    // Tracks single quotes so that an 's' inside quoted text is literal; only the first unquoted
    // run of 's' is removed, and a picture without one comes back unchanged.
    bool quoted = false;
    for (size_t i = 0; i < longTime.size(); ++i) {
        char c = longTime[i];
        if (c == '\'')
            quoted = !quoted;
        if (quoted || c != 's')
            continue;
        size_t end = i;
        while (end < longTime.size() && longTime[end] == 's')
            ++end;
        // Walks back over the characters before the seconds that are neither letters nor quotes,
        // taking the separator with them: "h:mm:ss tt" keeps "h:mm" and " tt", giving "h:mm tt"; a
        // quote before the seconds stops the walk, so quoted text stays.
        size_t start = i;
        while (start > 0 && !std::isalpha(static_cast<unsigned char>(longTime[start - 1])) &&
               longTime[start - 1] != '\'')
            --start;
        return longTime.substr(0, start) + longTime.substr(end);
    }
    return longTime;
}

} // namespace

bool ChartDateToParts(double date, ChartDateParts& parts)
{
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0)
        return false;
    // The day is the integer part and the time of day the fraction's magnitude, also before
    // 1900: -1.25 is 29 December 1899 at 06:00.
    double whole = std::trunc(date);
    int64_t ms = std::llround(std::fabs(date - whole) * double(kMsPerDay));
    int64_t day = int64_t(whole);
    // Rounding can carry a whole day: 0.9999999999 rounds to 86400000 ms and becomes the next day
    // at 00:00; for a negative value the carry moves the day further from zero, since the fraction
    // counts away from it there.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += date < 0 ? -1 : 1;
    }
    const SCivilDate civil = CivilFromDays(day + kOleEpochFrom1970);
    parts.year = int(civil.year);
    parts.month = civil.month;
    parts.day = civil.day;
    // Splits the milliseconds of the day: 45296789 ms gives 12:34:56.789.
    parts.hour = int(ms / 3600000);
    parts.minute = int(ms / 60000 % 60);
    parts.second = int(ms / 1000 % 60);
    parts.millisecond = int(ms % 1000);
    return true;
}

double ChartDateFromParts(const ChartDateParts& parts)
{
    double day = double(DaysFromCivil(parts.year, parts.month, parts.day) - kOleEpochFrom1970);
    double time =
        (parts.hour * 3600000.0 + parts.minute * 60000.0 + parts.second * 1000.0 + parts.millisecond) /
        double(kMsPerDay);
    // Mirrors ChartDateToParts: before the epoch the time of day is taken away from the day, so 29
    // December 1899 at 06:00 gives -1 - 0.25 = -1.25, which reads back the same.
    return day < 0 ? day - time : day + time;
}

std::string ApplyChartPicture(std::string_view picture, const ChartDateParts& parts,
                              const ChartLocale& locale)
{
    std::string out;
    // Reads the picture in runs of one repeated character and each case consumes the whole run, so
    // "ddd" still gives two digits; letters are case-sensitive, M the month and m the minute.
    for (size_t i = 0; i < picture.size();) {
        char c = picture[i];
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        switch (c) {
        case 'd':
            AppendNumber(out, parts.day, run >= 2 ? 2 : 1);
            break;
        case 'M':
            AppendNumber(out, parts.month, run >= 2 ? 2 : 1);
            break;
        case 'y':
            // One or two y give the year modulo 100 in two digits (2005 gives 05); three or more
            // give at least four digits.
            if (run <= 2)
                AppendNumber(out, parts.year % 100, 2);
            else
                AppendNumber(out, parts.year, 4);
            break;
        case 'H':
            AppendNumber(out, parts.hour, run >= 2 ? 2 : 1);
            break;
        case 'h':
            // Twelve-hour clock: hours 0 and 12 show as 12, and 13 as 1.
            AppendNumber(out, parts.hour % 12 == 0 ? 12 : parts.hour % 12, run >= 2 ? 2 : 1);
            break;
        case 'm':
            AppendNumber(out, parts.minute, run >= 2 ? 2 : 1);
            break;
        case 's':
            AppendNumber(out, parts.second, run >= 2 ? 2 : 1);
            break;
        case 't':
            out += parts.hour < 12 ? (run >= 2 ? "AM" : "A") : (run >= 2 ? "PM" : "P");
            break;
        case '/':
            // Each separator character in the run stands for one copy of the host's separator,
            // which may be longer than one character.
            for (size_t k = 0; k < run; ++k)
                out += locale.dateSeparator;
            break;
        case ':':
            for (size_t k = 0; k < run; ++k)
                out += locale.timeSeparator;
            break;
        case '\'': {
            // Quoted text is copied without its quotes up to the next single quote, or to the end
            // when none closes it; i moves past the closing quote and the continue skips the run
            // step.
            size_t end = picture.find('\'', i + 1);
            if (end == std::string_view::npos)
                end = picture.size();
            out.append(picture.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        default:
            // Any other character, including letters not handled above, is copied as many times as
            // it repeats.
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

std::string FormatChartDateTime(std::string_view format, double date, const ChartLocale& locale)
{
    ChartDateParts parts;
    if (!ChartDateToParts(date, parts))
        return {};
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        // Quoted text ends only at the same kind of quote and is copied as it stands; an unclosed
        // quote takes the rest of the format.
        if (c == '"' || c == '\'') {
            size_t end = format.find(c, i + 1);
            if (end == std::string_view::npos)
                end = format.size();
            out.append(format.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (format.substr(i, 5) == std::string_view("ddddd")) {
            out += ApplyChartPicture(locale.shortDate, parts, locale);
            i += 5;
        } else if (format.substr(i, 2) == std::string_view("tt")) {
            out += ApplyChartPicture(locale.longTime, parts, locale);
            i += 2;
        } else if (c == 't') {
            out += ApplyChartPicture(ShortTimePicture(locale.longTime), parts, locale);
            ++i;
        } else if (c == 'c') {
            out += ApplyChartPicture(locale.shortDate, parts, locale);
            out += ' ';
            out += ApplyChartPicture(locale.longTime, parts, locale);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

struct NumberPicture
{
    // Literal text before the first and after the last placeholder, with its quotes removed.
    std::string prefix, suffix;
    int minInteger = 0;  // '0' placeholders before the decimal point
    int minDecimals = 0; // '0' placeholders after it
    int maxDecimals = 0; // all placeholders after it
    // Set by a blank or comma that follows a digit placeholder in the integer part.
    bool grouped = false;
};

// Caps the decimals a picture can ask for: a run of 30 placeholders after the point still gives at
// most 20 digits.
constexpr int kMaxDecimals = 20;

// Literal text at either end: quoted text loses its quotes.
std::string Literal(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An unclosed quote takes the rest of the text; i is set on the closing quote so the
        // loop's ++i steps past it.
        if (c == '"' || c == '\'') {
            size_t end = text.find(c, i + 1);
            if (end == std::string_view::npos)
                end = text.size();
            out.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else {
            out += c;
        }
    }
    return out;
}

NumberPicture ParsePicture(std::string_view picture)
{
    NumberPicture p;
    // first and last bound the placeholder body; first stays npos until a '0', a '#' or a '.'
    // directly before one is seen, and a later '.' only extends last.
    size_t first = std::string_view::npos, last = 0;
    bool quoted = false;
    char quote = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        char c = picture[i];
        if (quoted) {
            // Inside quotes only the matching quote ends the quoted text, so nothing quoted is
            // taken as a placeholder.
            quoted = c != quote;
            continue;
        }
        if (c == '"' || c == '\'') {
            quoted = true;
            quote = c;
        } else if (c == '0' || c == '#' || (c == '.' && first != std::string_view::npos)) {
            if (first == std::string_view::npos)
                first = i;
            last = i;
        } else if (c == '.' && first == std::string_view::npos && i + 1 < picture.size() &&
                   (picture[i + 1] == '0' || picture[i + 1] == '#')) {
            first = last = i;
        }
    }
    // Without placeholders the whole picture becomes the prefix and the number is rounded to an
    // integer, shown after it when not zero.
    if (first == std::string_view::npos) {
        p.prefix = Literal(picture);
        return p;
    }
    p.prefix = Literal(picture.substr(0, first));
    p.suffix = Literal(picture.substr(last + 1));
    std::string_view body = picture.substr(first, last - first + 1);
    // Only the first '.' in the body splits it; with none, substr with npos keeps the whole body
    // as the integer part.
    size_t point = body.find('.');
    std::string_view integer = body.substr(0, point);
    bool seenDigit = false;
    // Every '0' counts toward minInteger wherever it stands in the integer part, and a separator
    // turns on grouping only once a placeholder has come before it.
    for (char c : integer) {
        if (c == '0')
            ++p.minInteger;
        if (c == '0' || c == '#')
            seenDigit = true;
        else if ((c == ' ' || c == ',') && seenDigit)
            p.grouped = true;
    }
    if (point != std::string_view::npos) {
        // maxDecimals counts every placeholder after the point and minDecimals moves up to the
        // position of each '0': "0.0#0" gives 3 and 3, "0.0##" gives 1 and 3.
        for (char c : body.substr(point + 1)) {
            if (c == '0' || c == '#') {
                if (p.maxDecimals < kMaxDecimals)
                    ++p.maxDecimals;
                if (c == '0' && p.minDecimals < kMaxDecimals)
                    p.minDecimals = p.maxDecimals;
            }
        }
    }
    return p;
}

} // namespace

std::string FormatChartNumber(std::string_view picture, double value, const ChartLocale& locale)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    // 400 characters hold the fixed text of any finite double: the largest has 309 integer digits
    // and the smallest subnormal needs 326 characters.
    char digits[400];
    if (picture.empty()) {
        // With no picture, to_chars picks the shortest round-trip text in fixed or exponent form,
        // so 1e20 gives "1e+20"; only the point is swapped for the host's decimal, with no
        // grouping.
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        std::string text(digits, result.ptr);
        size_t point = text.find('.');
        if (point != std::string::npos)
            text.replace(point, 1, locale.decimal);
        return text;
    }
    NumberPicture p = ParsePicture(picture);
    // The shortest digits that read back as the value, rounded half away from zero as they
    // read: 2.25 gives 2.3 and 1.005 gives 1.01, as an operator expects.
    auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::fixed);
    std::string exact(digits, result.ptr);
    size_t exactPoint = exact.find('.');
    std::string intDigits = exact.substr(0, exactPoint);
    std::string fracDigits = exactPoint == std::string::npos ? std::string() : exact.substr(exactPoint + 1);
    // Rounding looks only at the first dropped digit and carries through the joined digits, across
    // the point: 9.96 with one decimal drops '6', "99" becomes "100", giving integer "10" and
    // fraction "0".
    if (int(fracDigits.size()) > p.maxDecimals) {
        bool up = fracDigits[size_t(p.maxDecimals)] >= '5';
        fracDigits.resize(size_t(p.maxDecimals));
        std::string all = intDigits + fracDigits;
        for (size_t i = all.size(); up && i-- > 0;) {
            if (all[i] == '9') {
                all[i] = '0';
            } else {
                ++all[i];
                up = false;
            }
        }
        if (up)
            all.insert(0, 1, '1');
        intDigits = all.substr(0, all.size() - fracDigits.size());
        fracDigits = all.substr(all.size() - fracDigits.size());
    }
    if (int(fracDigits.size()) < p.minDecimals)
        fracDigits.append(size_t(p.minDecimals) - fracDigits.size(), '0');
    std::string_view integer = intDigits;
    std::string_view fraction = fracDigits;
    // Zeros beyond the '0' places are trimmed so '#' places show only digits that count: 2.996
    // through "0.0#" rounds to "3.00" and shows "3.0".
    while (int(fraction.size()) > p.minDecimals && fraction.back() == '0')
        fraction.remove_suffix(1);
    while (integer.size() > 1 && integer.front() == '0')
        integer.remove_prefix(1);
    std::string whole;
    // An integer part of zero is dropped unless the picture has a '0' before the point: 0.5
    // through "#.##" gives ".5", through "0.##" gives "0.5".
    if (integer != std::string_view("0") || p.minInteger > 0)
        whole.assign(integer);
    if (int(whole.size()) < p.minInteger)
        whole.insert(0, size_t(p.minInteger) - whole.size(), '0');
    // A value that rounds to zero gets no minus sign: -0.004 through "0.00" gives "0.00".
    bool zero = (whole.empty() || whole.find_first_not_of('0') == std::string::npos) &&
                fraction.find_first_not_of('0') == std::string_view::npos;
    std::string out;
    if (value < 0 && !zero)
        out += '-';
    // The minus sign comes before the prefix, so a prefix "$" gives "-$5".
    out += p.prefix;
    if (p.grouped) {
        for (size_t i = 0; i < whole.size(); ++i) {
            // A separator goes where the count of digits left is a multiple of three: "1234567"
            // gets them before the 2 and the 5, giving "1 234 567"; padded zeros are grouped too.
            if (i > 0 && (whole.size() - i) % 3 == 0)
                out += locale.group;
            out += whole[i];
        }
    } else {
        out += whole;
    }
    if (!fraction.empty()) {
        out += locale.decimal;
        out.append(fraction);
    }
    out += p.suffix;
    return out;
}
