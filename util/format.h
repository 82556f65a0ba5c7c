// Message templates with numbered inserts, formatted by the rules of the Win32 message
// formatter: "%1" is the first insert, "%2!08X!" the second through one printf conversion,
// "%%" a percent sign. Templates come from language bundles that users edit, so a template
// never becomes a printf format: each "!...!" must be one conversion that suits its insert.
#ifndef QX_UTIL_FORMAT_H
#define QX_UTIL_FORMAT_H

#include "archive/cstring.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

// One insert of a message template: an integer (with its width and signedness, so that
// "%1!X!" of a LONG -1 gives FFFFFFFF), a floating value or a text. Texts are referenced,
// not copied: an insert lives as long as the call that formats it.
class CMessageArg
{
public:
    enum Kind { Integer, Real, Text };

    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) CMessageArg(T value) : m_kind(Integer)
    {
        if constexpr (std::is_enum_v<T>) {
            using U = std::underlying_type_t<T>;
            Set(static_cast<U>(value));
        } else {
            Set(value);
        }
    }
    CMessageArg(double value) : m_kind(Real), m_real(value) {}
    CMessageArg(float value) : m_kind(Real), m_real(value) {}
    CMessageArg(const char* text) : m_kind(Text), m_text(text ? text : "") {}
    CMessageArg(const CString& text) : m_kind(Text), m_text(text.Str()) {}
    CMessageArg(const std::string& text) : m_kind(Text), m_text(text) {}
    CMessageArg(std::string_view text) : m_kind(Text), m_text(text) {}

    Kind GetKind() const { return m_kind; }
    // The integer's bits read as signed within its own width, as "%d" reads them.
    int64_t GetSigned() const
    {
        uint64_t value = m_bits & m_mask;
        uint64_t sign = (m_mask >> 1) + 1;
        return int64_t((value & sign) ? (value | ~m_mask) : value);
    }
    // The integer's bits within its own width (a LONG -1 gives 0xFFFFFFFF).
    uint64_t GetUnsigned() const { return m_bits & m_mask; }
    bool IsSigned() const { return m_signed; }
    double GetReal() const { return m_real; }
    std::string_view GetText() const { return m_text; }

private:
    template <class I> void Set(I value)
    {
        m_signed = std::is_signed_v<I>;
        m_bits = m_signed ? uint64_t(int64_t(value)) : uint64_t(value);
        m_mask = sizeof(I) >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * sizeof(I))) - 1;
    }

    Kind m_kind;
    bool m_signed = false;
    uint64_t m_bits = 0;
    uint64_t m_mask = ~uint64_t(0);
    double m_real = 0;
    std::string_view m_text;
};

// Longest text a template formats to; what goes beyond is cut on a character boundary.
constexpr int kMaxFormattedMessage = 64 * 1024;

// Formats a template with an array of inserts. A template that the inserts do not fit (an
// insert number beyond the inserts given, a conversion that is not one printf conversion or
// does not suit its insert's kind, an unterminated "!") gives the empty text and one trace
// line; the thread's last error is left as it was. Unused inserts are allowed.
CString FormatMessageStringV(LPCTSTR messageTemplate, const CMessageArg* args, int count);

// The template formatted with its inserts, as FormatMessageStringV does.
template <class... Args> CString FormatMessageString(LPCTSTR messageTemplate, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return FormatMessageStringV(messageTemplate, nullptr, 0);
    } else {
        const CMessageArg list[] = {CMessageArg(args)...};
        return FormatMessageStringV(messageTemplate, list, int(sizeof...(Args)));
    }
}

// Checks that a format holds exactly one printf conversion among literal text ("%%" allowed)
// and that the conversion is one of the given conversion characters (such as "eEfFgGaA").
// Flags, a width and a precision of at most kMaxFormatWidth and the length modifiers h, hh, l,
// ll, L, I32 and I64 are accepted; '*', '$' and "%n" never are. On success the conversion's
// position within the format is given back.
constexpr int kMaxFormatWidth = 1024;
bool IsSinglePrintfConversion(std::string_view format, std::string_view conversions, size_t* start = nullptr,
                              size_t* length = nullptr);

// Formats that come from outside (a form's format string, a unit's texts put into one) have
// widths and precisions of at most this.
constexpr int kMaxOutsideFormatWidth = 64;

// As IsSinglePrintfConversion, but a format of literal text alone is accepted as well (its
// conversion's position is then the end and its length 0), and widths and precisions may be
// at most the bound.
bool IsAtMostOnePrintfConversion(std::string_view format, std::string_view conversions,
                                 int bound = kMaxFormatWidth, size_t* start = nullptr,
                                 size_t* length = nullptr);

// Applies a format from outside to one value without handing it to printf: literal text,
// "%%", and none or one conversion of the value's kind ("d i u x X o c" for an integer, read
// in the integer's own width; "e E f F g G" for a real; "s" for a text), width and precision
// at most kMaxOutsideFormatWidth; length modifiers are read and ignored. Anything else ('*',
// '$', "%n", a second conversion, a lone '%') is refused: false, an empty text and one trace
// line. With a decimal sign, a real is written in the C form whatever the process's locale and
// that sign stands for its point (the operator's, for a value a control shows).
bool FormatOutsideValue(std::string_view format, const CMessageArg& value, CString& text,
                        std::string_view decimalSign = {});

#endif
