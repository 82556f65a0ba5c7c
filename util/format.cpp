/*
 * Formats message templates with numbered inserts, and applies outside formats to one value,
 * without ever passing either text to printf as written. FormatMessageStringV walks the template
 * and turns "%N" into Render output; for "%N!...!" it first parses the conversion with
 * ParseConversion into an SConversion and checks it against the insert with Suits. Render writes
 * numbers through PrintNumber, which rebuilds a printf format from the parsed flags, width and
 * precision plus its own length modifier, and writes texts and characters through Pad.
 * FindConversion locates the single conversion of a format for IsSinglePrintfConversion,
 * IsAtMostOnePrintfConversion and FormatOutsideValue. Refused input leaves one trace line.
 */
#include "format.h"

#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/trace.h"

#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

constexpr char kTraceCategory[] = "util";

// The parsed parts of one conversion: -1 for width or precision means none was written, and flags
// keep repeats in the order read.
struct SConversion
{
    std::string flags;
    int width = -1;
    int precision = -1;
    char type = 0;
};

bool IsFormatDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a run of digits into value; false when it would pass the bound.
bool ReadBounded(std::string_view text, size_t& pos, int& value, int bound)
{
    // The bound is checked after each digit, so with bounds of at most kMaxFormatWidth the value
    // is at most 1024 before the next multiply and cannot overflow. With bound 64, "65" fails on
    // its second digit.
    value = 0;
    while (pos < text.size() && IsFormatDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        if (value > bound)
            return false;
        ++pos;
    }
    return true;
}

// One printf conversion written without its '%': flags, width, precision, length modifier and
// conversion character, beginning at pos. On success pos is just past the conversion character.
bool ParseConversion(std::string_view text, size_t& pos, SConversion& conversion, int bound = kMaxFormatWidth)
{
    // strchr also finds the terminator, hence the separate '\0' test; the conversion check below
    // does the same.
    while (pos < text.size() && strchr("-+ #0", text[pos]) && text[pos] != '\0')
        conversion.flags += text[pos++];
    if (pos < text.size() && IsFormatDigit(text[pos])) {
        if (!ReadBounded(text, pos, conversion.width, bound))
            return false;
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!ReadBounded(text, pos, conversion.precision, bound))
            return false;
    }
    // The insert's own type decides the width of what is read, so a length modifier only
    // has to be one that a template may carry; it is then ignored.
    std::string_view rest = text.substr(pos);
    // Longer modifiers are tried first, so "hh" and "ll" are not read as "h" or "l" with the
    // second letter left over as the conversion character.
    for (std::string_view modifier : {"I64", "I32", "hh", "ll", "h", "l", "L", "w"}) {
        if (rest.substr(0, modifier.size()) == modifier) {
            pos += modifier.size();
            break;
        }
    }
    // Only these characters end a conversion, so '*', '$', 'n' and 'p' are all refused here.
    if (pos >= text.size() || !strchr("diouxXcsSeEfFgGaA", text[pos]) || text[pos] == '\0')
        return false;
    conversion.type = text[pos++];
    return true;
}

bool Suits(char type, CMessageArg::Kind kind)
{
    switch (kind) {
    case CMessageArg::Integer:
        // 'c' takes an integer insert, read as a code point.
        return strchr("diouxXc", type) != nullptr;
    case CMessageArg::Real:
        return strchr("eEfFgGaA", type) != nullptr;
    case CMessageArg::Text:
        return type == 's' || type == 'S';
    }
    return false;
}

// snprintf with a format built here from checked parts only.
std::string PrintNumber(const SConversion& c, const char* lengthModifier, ...)
{
    // Only the flags that printf defines for this conversion, each once: the others are
    // undefined behaviour there, and the flags come from outside text.
    const char* allowed = strchr("di", c.type)    ? "-+ 0"
                          : c.type == 'u'         ? "-0"
                          : strchr("oxX", c.type) ? "-#0"
                                                  : "-+ #0";
    std::string format = "%";
    // Flags are written in the order of the allowed list, each at most once, whatever the order or
    // repeats in the source: flags "00-" with type 'x' and width 8 give "%-08llx".
    for (const char* flag = allowed; *flag; ++flag) {
        if (c.flags.find(*flag) != std::string::npos)
            format += *flag;
    }
    if (c.width >= 0)
        format += std::to_string(c.width);
    if (c.precision >= 0)
        format += "." + std::to_string(c.precision);
    // The caller's length modifier matches its variadic argument: "ll" with a long long for
    // integers, none with a double for reals.
    format += lengthModifier;
    format += c.type;

    va_list args;
    va_start(args, lengthModifier);
    va_list copy;
    // The first vsnprintf consumes args, so a copy is kept for a second pass when the result does
    // not fit.
    va_copy(copy, args);
    char small[128];
    // Most results fit in 128 bytes; a long one, such as "%f" of 1e300, is measured here and
    // printed again into a buffer of the needed size plus the terminator.
    int needed = vsnprintf(small, sizeof small, format.c_str(), args);
    va_end(args);
    std::string result;
    // A negative result is an output error and gives the empty string.
    if (needed < 0) {
        va_end(copy);
        return result;
    }
    if (size_t(needed) < sizeof small) {
        result.assign(small, size_t(needed));
    } else {
        result.resize(size_t(needed) + 1);
        vsnprintf(result.data(), result.size(), format.c_str(), copy);
        result.resize(size_t(needed));
    }
    va_end(copy);
    return result;
}

size_t CountCharacters(std::string_view utf8)
{
    size_t count = 0;
    // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" counts once.
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string Pad(std::string text, const SConversion& c)
{
    size_t characters = CountCharacters(text);
    // Width counts characters, not bytes as printf would, and of the flags only '-' is heeded:
    // spaces go on the left, or on the right with '-'.
    if (c.width > 0 && characters < size_t(c.width)) {
        std::string fill(size_t(c.width) - characters, ' ');
        if (c.flags.find('-') != std::string::npos)
            text += fill;
        else
            text.insert(0, fill);
    }
    return text;
}

std::string CodePointText(uint64_t code)
{
    // Code point 0 adds nothing; values above U+10FFFF and lone surrogates give "?".
    if (code == 0)
        return std::string();
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return "?";
    char16_t units[2];
    int count = 0;
    // Above the BMP a surrogate pair is built: U+1F600 leaves 0xF600, giving high
    // 0xD800+0x3D=0xD83D and low 0xDC00+0x200=0xDE00.
    if (code >= 0x10000) {
        units[count++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
        units[count++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        units[count++] = char16_t(code);
    }
    return Utf16ToUtf8(std::u16string_view(units, size_t(count)));
}

std::string Render(const CMessageArg& arg, const SConversion* conversion)
{
    // A plain "%N" writes integers in decimal with the insert's own signedness, reals as with
    // "%g", and texts as they are.
    if (!conversion) {
        switch (arg.GetKind()) {
        case CMessageArg::Integer:
            return arg.IsSigned() ? std::to_string(arg.GetSigned()) : std::to_string(arg.GetUnsigned());
        case CMessageArg::Real: {
            SConversion general;
            general.type = 'g';
            return PrintNumber(general, "", arg.GetReal());
        }
        case CMessageArg::Text:
            return std::string(arg.GetText());
        }
        return std::string();
    }
    const SConversion& c = *conversion;
    switch (c.type) {
    case 'd':
    case 'i':
        // Integers are read within their own width before widening, so "%1!X!" of a 32-bit -1
        // prints FFFFFFFF rather than a 64-bit value.
        return PrintNumber(c, "ll", static_cast<long long>(arg.GetSigned()));
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return PrintNumber(c, "ll", static_cast<unsigned long long>(arg.GetUnsigned()));
    case 'c':
        return Pad(CodePointText(arg.GetUnsigned()), c);
    case 's':
    case 'S': {
        std::string_view text = arg.GetText();
        if (c.precision >= 0) {
            // The precision counts characters; a cut never splits one.
            size_t bytes = 0;
            // Each kept character takes its lead byte and then every continuation byte: "héllo"
            // with precision 2 keeps 3 bytes, "hé".
            for (int kept = 0; bytes < text.size() && kept < c.precision; ++kept) {
                ++bytes;
                while (bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80)
                    ++bytes;
            }
            text = text.substr(0, bytes);
        }
        return Pad(std::string(text), c);
    }
    // Only real conversions reach here, since Suits or FindConversion has already matched the type
    // to the insert's kind.
    default:
        return PrintNumber(c, "", arg.GetReal());
    }
}

void Refuse(LPCTSTR messageTemplate, const char* why)
{
    std::string shown(messageTemplate);
    // The template shown in the trace is cut to 200 bytes with Utf8CutLength.
    shown.resize(Utf8CutLength(shown, 200));
    Trace(kTraceCategory, "QMUtilities: message template refused (%s): %s", why, shown.c_str());
}

} // namespace

CString FormatMessageStringV(LPCTSTR messageTemplate, const CMessageArg* args, int count)
{
    // Keeps the thread's last error across the calls below, so formatting an error message does
    // not change it.
    LastErrorKeeper keepLastError;
    std::string out;
    if (!messageTemplate)
        return CString();
    // A negative count or a missing array is treated as no inserts, so any "%N" is then refused.
    if (count < 0 || (count > 0 && !args))
        count = 0;
    std::string_view text(messageTemplate);
    // The loop stops once the output passes the limit; the cut after the loop trims it back.
    for (size_t i = 0; i < text.size() && out.size() <= size_t(kMaxFormattedMessage); ++i) {
        char c = text[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 >= text.size()) {
            out += '%'; // a lone percent sign at the end is kept as text
            break;
        }
        char next = text[++i];
        // One or two digits name an insert: "%12" is insert 12, while in "%123" the '3' is text.
        if (next >= '1' && next <= '9') {
            int number = next - '0';
            if (i + 1 < text.size() && IsFormatDigit(text[i + 1]))
                number = number * 10 + (text[++i] - '0');
            if (number > count) {
                Refuse(messageTemplate, "insert number beyond the inserts given");
                return CString();
            }
            // number is from 1 to count here, so the index is in range.
            const CMessageArg& arg = args[number - 1];
            if (i + 1 < text.size() && text[i + 1] == '!') {
                // The conversion runs from after the first '!' up to the next one; "%1!08X!" gives
                // "08X".
                size_t close = text.find('!', i + 2);
                if (close == std::string_view::npos) {
                    Refuse(messageTemplate, "unterminated insert format");
                    return CString();
                }
                std::string_view conversionText = text.substr(i + 2, close - (i + 2));
                SConversion conversion;
                size_t pos = 0;
                // The whole text between the marks must be one conversion: "%1!d x!" is refused
                // because pos stops before " x".
                if (!ParseConversion(conversionText, pos, conversion) || pos != conversionText.size()) {
                    Refuse(messageTemplate, "insert format is not one printf conversion");
                    return CString();
                }
                if (!Suits(conversion.type, arg.GetKind())) {
                    Refuse(messageTemplate, "insert format does not suit its insert");
                    return CString();
                }
                out += Render(arg, &conversion);
                // i lands on the closing '!', and the loop's increment moves past it.
                i = close;
            } else {
                out += Render(arg, nullptr);
            }
            continue;
        }
        switch (next) {
        case '0':
            // Setting i to the end stops the loop, and the rest of the template is dropped.
            i = text.size(); // "%0" ends the message
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            out += next; // "%%", "%!", "%." and "% " stand for the character itself
            break;
        }
    }
    if (out.size() > size_t(kMaxFormattedMessage))
        out.resize(Utf8CutLength(out, size_t(kMaxFormattedMessage)));
    return CString(std::move(out));
}

namespace {

// Finds the conversions of a format among literal text and "%%": false for a conversion that
// is not one of the characters given or passes the bound, and for a second one.
bool FindConversion(std::string_view format, std::string_view conversions, int bound, bool& found,
                    SConversion* conversion, size_t* start, size_t* length)
{
    found = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        // "%%" is literal and skipped as a pair, so "100%% %d" holds one conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        // A second conversion makes the whole format fail, even when the first was valid.
        if (found)
            return false;
        SConversion parsed;
        size_t pos = i + 1;
        // A lone '%' at the end fails here, because no conversion character follows it.
        if (!ParseConversion(format, pos, parsed, bound))
            return false;
        if (conversions.find(parsed.type) == std::string_view::npos)
            return false;
        if (conversion)
            *conversion = parsed;
        // start and length are only written for a conversion found, so callers set their own
        // defaults for a format without one.
        if (start)
            *start = i;
        if (length)
            *length = pos - i;
        found = true;
        // Scanning goes on right after the conversion, since ++i brings i to pos.
        i = pos - 1;
    }
    return true;
}

} // namespace

bool IsSinglePrintfConversion(std::string_view format, std::string_view conversions, size_t* start,
                              size_t* length)
{
    bool found = false;
    return FindConversion(format, conversions, kMaxFormatWidth, found, nullptr, start, length) && found;
}

bool IsAtMostOnePrintfConversion(std::string_view format, std::string_view conversions, int bound,
                                 size_t* start, size_t* length)
{
    bool found = false;
    if (!FindConversion(format, conversions, bound, found, nullptr, start, length))
        return false;
    if (!found) {
        // A format of literal text alone reports the end as the conversion's place and 0 as its
        // length.
        if (start)
            *start = format.size();
        if (length)
            *length = 0;
    }
    return true;
}

bool FormatOutsideValue(std::string_view format, const CMessageArg& value, CString& text,
                        std::string_view decimalSign)
{
    text.Empty();
    std::string_view conversions;
    switch (value.GetKind()) {
    case CMessageArg::Integer:
        // These lists are narrower than what ParseConversion accepts: no 'a' or 'A' for reals and
        // no 'S' for texts.
        conversions = "diuxXoc";
        break;
    case CMessageArg::Real:
        conversions = "eEfFgG";
        break;
    case CMessageArg::Text:
        conversions = "s";
        break;
    }
    bool found = false;
    SConversion conversion;
    size_t start = 0, length = 0;
    if (!FindConversion(format, conversions, kMaxOutsideFormatWidth, found, &conversion, &start, &length)) {
        std::string shown(format);
        shown.resize(Utf8CutLength(shown, 200));
        Trace(kTraceCategory, "QMUtilities: format refused: %s", shown.c_str());
        return false;
    }
    // Literal text with its "%%" halved; the one conversion rendered from its checked parts.
    auto literal = [](std::string_view part, std::string& out) {
        // "100%%" becomes "100%"; a '%' not followed by another is copied as it is.
        for (size_t i = 0; i < part.size(); ++i) {
            out += part[i];
            if (part[i] == '%' && i + 1 < part.size() && part[i + 1] == '%')
                ++i;
        }
    };
    std::string out;
    if (!found) {
        literal(format, out);
    } else {
        literal(format.substr(0, start), out);
        // "%.2f kg" of 3.14159 with the decimal sign "," gives "3,14 kg".
        if (value.GetKind() == CMessageArg::Real && !decimalSign.empty()) {
            // printf writes the thread's locale's point: the C locale's for this conversion.
            static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
            const locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
            std::string shown = Render(value, &conversion);
            if (previous)
                uselocale(previous);
            // Only the first '.' is replaced, and a number written in the C locale has at most
            // one.
            const size_t point = shown.find('.');
            if (point != std::string::npos)
                shown.replace(point, 1, decimalSign);
            out += shown;
        } else {
            out += Render(value, &conversion);
        }
        literal(format.substr(start + length), out);
    }
    text = CString(std::move(out));
    return true;
}
