// Numbers as the operator types and reads them: with the decimal sign of the user's locale (the
// environment's, with the conventions the component layer's type change takes), read whole.
// A text that is not one number in that form is no number: "12abc" is not 12, "7,5" is not 7
// where the sign is ".", and no digit grouping is taken.
#ifndef QX_UTIL_OPERATORNUMBER_H
#define QX_UTIL_OPERATORNUMBER_H

#include <string>
#include <string_view>

// The operator's decimal sign, UTF-8 ("." for C, POSIX and English).
std::string OperatorDecimalSign();

// A whole text that is one finite number as the operator writes it: blanks around, an optional
// sign, digits with an optional decimal sign and fraction (a digit at least), an optional
// exponent ("e" or "E", an optional sign, digits). False for anything else, for a value beyond
// a double's range, and for a text of more than 400 characters.
bool ReadOperatorNumber(std::string_view text, double& value);

// A number as the operator typed it, read as ReadOperatorNumber reads it and also exactly: what
// a double or a float would round away (a fraction past 2^53, a value too small for the type)
// is still known, so that it is refused rather than written rounded.
struct SOperatorNumber
{
    double value = 0;   // the nearest double, 0 for a text below a double's range, an infinity above
    float single = 0;   // the nearest float, rounded once from the whole text (not from `value`,
                        // which would round a second time); an infinity beyond the float's range
    bool zero = true;   // every digit typed is 0
    long decimals = 0;  // the decimals the typed value needs: 0 for a whole number
    std::string fixed;  // the value in the C form, as typed, without exponent or needless zeros
};

// A whole text as ReadOperatorNumber takes it, read into `number`; unlike it, a value beyond a
// double's range reads (as an infinity) so that the caller can say it is beyond the type's.
bool ReadOperatorNumber(std::string_view text, SOperatorNumber& number);

// The typed value with `decimals` decimals in the C form ("7.500"), exactly as typed; false
// when the value needs more decimals.
bool FixedNumberText(const SOperatorNumber& number, int decimals, std::string& text);

// A number the controls show, written in the C form ("7.500000", "-1.5e+03", "inf"), with the
// operator's decimal sign in place of its point; nothing else of it changes. The numbers the
// controls show take OperatorDecimalSign, here or as a format's decimal sign, so that what is
// shown reads back through ReadOperatorNumber.
std::string OperatorNumberShown(std::string_view cForm);

// The value with the operator's decimal sign: `decimals` fixed decimals (0 to 15) as "%.*f"
// writes them, or, with decimals below 0, up to `significant` digits (1 to 17) as "%.*g" does.
// Minus zero is written as zero.
std::string OperatorNumberText(double value, int decimals = -1, int significant = 15);

#endif
