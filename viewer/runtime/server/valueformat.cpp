// Format texts from forms, checked and applied to the value classes' own conversions.
#include "server/valueformat.h"

#include "model/geometry.h"
#include "model/numtext.h"
#include "model/textforms.h"

#include "base/trace.h"
#include "resstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads digits into a number that stops growing past the limit, so that no digit string can
// overflow it.
int ReadCount(const char*& p)
{
    // Once value passes kFormatFieldLimit it stops growing, but the rest of the digits are still
    // consumed, so p ends after the whole run. With a limit of 240, "99999" reads 9, 99 and 999
    // and then holds at 999, which callers cut to 240. The largest value it can reach is 240 * 10
    // + 9, so an int never overflows.
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value <= kFormatFieldLimit)
            value = value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

// The format that the C runtime applies: built here from the checked parts only.
std::string Directive(const SValueFormat& spec, const char* flags, const char* conversion)
{
    // Each flag goes in only when the spec asked for it and the conversion's allowed set holds it,
    // so a '+' asked of an unsigned value is dropped. For example, "+08.2" with "-+ #0" and "f"
    // builds "%+08.2f".
    std::string directive = "%";
    if (spec.left && std::strchr(flags, '-'))
        directive += '-';
    if (spec.plus && std::strchr(flags, '+'))
        directive += '+';
    if (spec.space && std::strchr(flags, ' '))
        directive += ' ';
    if (spec.alternate && std::strchr(flags, '#'))
        directive += '#';
    if (spec.zero && std::strchr(flags, '0'))
        directive += '0';
    // A width or precision of -1 means not given and is left out, so the C runtime's defaults
    // apply, such as six decimals for "f".
    if (spec.width >= 0)
        directive += std::to_string(spec.width);
    if (spec.precision >= 0)
        directive += "." + std::to_string(spec.precision);
    directive += conversion;
    return directive;
}

CString PrintV(const char* directive, va_list args)
{
    // The first vsnprintf consumes args, so the second call, which writes the text, needs this
    // copy.
    va_list again;
    va_copy(again, args);
    // A null buffer of size 0 makes vsnprintf only measure: it returns the length the text needs.
    const int length = std::vsnprintf(nullptr, 0, directive, args);
    std::string out;
    // A length of 0 or a negative error result leaves out empty.
    if (length > 0) {
        // One extra byte holds the terminating null that vsnprintf writes; the resize after it
        // drops that byte again.
        out.resize(size_t(length) + 1);
        std::vsnprintf(out.data(), out.size(), directive, again);
        out.resize(size_t(length));
    }
    va_end(again);
    return CString(out.c_str());
}

// The directive is one that Directive built: flags, width and precision that were checked.
CString Print(const char* directive, ...)
{
    va_list args;
    va_start(args, directive);
    CString text = PrintV(directive, args);
    va_end(args);
    return text;
}

bool IsContinuation(char c)
{
    // True for UTF-8 continuation bytes (10xxxxxx); ASCII and lead bytes each start a character.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A format text ending in '$', without it: the text form of a value's state.
bool SplitStateFormat(LPCTSTR format, CString& rest)
{
    const size_t length = format ? std::strlen(format) : 0;
    // "5$" gives the rest "5" and "$" gives an empty rest. A null or empty format, or one not
    // ending in '$', is not a state format.
    if (length == 0 || format[length - 1] != '$')
        return false;
    rest = CString(format, int(length - 1));
    return true;
}

void RefusedFormat(LPCTSTR format)
{
    Trace("server", "value format \"%.64s\" refused: only flags, width and precision are allowed", format);
}

} // namespace

BOOL ParseValueFormat(LPCTSTR format, SValueFormat& spec)
{
    SValueFormat parsed;
    const char* p = format ? format : "";
    // Flags may come in any order and may repeat. A '0' right after the flags counts as the zero
    // flag, so "08" means the zero flag plus width 8, while "00" sets only the flag and gives no
    // width.
    for (;; ++p) {
        if (*p == '-')
            parsed.left = true;
        else if (*p == '+')
            parsed.plus = true;
        else if (*p == ' ')
            parsed.space = true;
        else if (*p == '#')
            parsed.alternate = true;
        else if (*p == '0')
            parsed.zero = true;
        else
            break;
    }
    if (*p >= '0' && *p <= '9')
        parsed.width = std::min(ReadCount(p), kFormatFieldLimit);
    // A '.' with no digits after it gives precision 0, because ReadCount returns 0 when it reads
    // no digit.
    if (*p == '.') {
        ++p;
        parsed.precision = std::min(ReadCount(p), kFormatFieldLimit);
    }
    // Anything left over, such as the conversion letter in "5d", refuses the whole text; spec is
    // written only on success.
    if (*p != '\0')
        return FALSE;
    spec = parsed;
    return TRUE;
}

CString FormatLong(LONG value, const SValueFormat& spec)
{
    return Print(Directive(spec, "-+ 0", "ld").c_str(), long(value));
}

CString FormatDword(DWORD value, const SValueFormat& spec)
{
    return Print(Directive(spec, "-0", "lu").c_str(), static_cast<unsigned long>(value));
}

CString FormatDouble(double value, const SValueFormat& spec)
{
    return Print(Directive(spec, "-+ #0", "f").c_str(), value);
}

CString FormatText(LPCTSTR text, const SValueFormat& spec)
{
    std::string value = text ? text : "";
    // Precision counts characters, not bytes. Each step takes one lead byte plus its continuation
    // bytes, so "héllo" with precision 2 keeps "hé", which is three bytes.
    if (spec.precision >= 0) {
        size_t end = 0;
        for (int count = 0; end < value.size() && count < spec.precision; ++count) {
            ++end;
            while (end < value.size() && IsContinuation(value[end]))
                ++end;
        }
        value.resize(end);
    }
    int characters = 0;
    for (char c : value)
        characters += IsContinuation(c) ? 0 : 1;
    // Padding also counts characters: "hé" in width 5 gets three spaces, on the right with '-' and
    // on the left otherwise.
    if (spec.width > characters) {
        const std::string pad(size_t(spec.width - characters), ' ');
        value = spec.left ? value + pad : pad + value;
    }
    return CString(value.c_str());
}

CString FormatPlaceholder(LPCTSTR text, LPCTSTR format)
{
    const LONG width = ParseLong(format ? format : "");
    SValueFormat spec;
    spec.left = width < 0;
    // The magnitude is taken in 64 bits so that negating the most negative LONG cannot overflow.
    // "-12" gives a 12-wide field aligned left, and 0 gives no padding.
    spec.width = int(std::min<LONGLONG>(width < 0 ? -LONGLONG(width) : width, kFormatFieldLimit));
    return FormatText(text, spec);
}

void FormatLongValue(LONG value, LPCTSTR format, CString& text)
{
    CString rest;
    SValueFormat spec;
    if (SplitStateFormat(format, rest)) {
        // A refused rest is only traced; spec keeps its defaults, so the state string is shown
        // unpadded.
        if (!ParseValueFormat(rest, spec))
            RefusedFormat(format);
        text = FormatText(MakeResourceString(value != 0 ? IDS_VALUE_TRUE : IDS_VALUE_FALSE), spec);
        return;
    }
    // A refused format also falls back to the default spec, which prints the plain decimal value.
    if (!ParseValueFormat(format, spec))
        RefusedFormat(format);
    text = FormatLong(value, spec);
}

void FormatDwordValue(DWORD value, LPCTSTR format, CString& text)
{
    CString rest;
    SValueFormat spec;
    if (SplitStateFormat(format, rest)) {
        if (!ParseValueFormat(rest, spec))
            RefusedFormat(format);
        text = FormatText(MakeResourceString(value != 0 ? IDS_VALUE_TRUE : IDS_VALUE_FALSE), spec);
        return;
    }
    if (!ParseValueFormat(format, spec))
        RefusedFormat(format);
    text = FormatDword(value, spec);
}

void FormatDoubleValue(double value, LPCTSTR format, CString& text)
{
    SValueFormat spec;
    const bool accepted = ParseValueFormat(format, spec);
    if (!accepted)
        RefusedFormat(format);
    text = FormatDouble(value, spec);
    // A refused format counts as empty. Its default spec prints "%f" with six decimals, and the
    // trailing zeros are then cut with no padding character instead of being turned into spaces.
    const bool empty = !accepted || format == nullptr || *format == '\0';
    // Zeros stay as printed only when a format was given and HasSmallFraction(format) holds.
    if (empty || !HasSmallFraction(format))
        TrimTrailingZeros(text, empty ? '\0' : ' ', FALSE);
}
