/*
 * Implements the script language's operators on CValue: arithmetic, division, integer division and
 * Mod, power, concatenation, the logical and bitwise operators, comparison and object identity.
 * Arithmetic entries read each side into an SOperand, where objects give their default value and
 * text is parsed as a number. If either side is Null the result is Null; otherwise they pick a
 * result kind and compute in int64, __int128, float or double. The result is then narrowed to the
 * smallest subtype that holds it, or overflow is raised. Binary dispatches on BinOp. Comparisons
 * go through Compare, which may need the literal sides that LiteralSides finds by walking the
 * operand expressions. The logical operators work on 32-bit SLogical values whose kinds choose the
 * result subtype.
 */
#include "script/vbsoperators.h"

#include "script/vbsconvert.h"
#include "script/vbserrors.h"
#include "script/vbsnodes.h"

#include <cfloat>
#include <cmath>

namespace qxvbs {

namespace {

// What an operand counts as in arithmetic, after its default value and text are read.
// The order matters: kinds up to kInteger keep \ and Mod results small.
enum Kind { kEmpty, kByte, kBoolean, kInteger, kLong, kSingle, kDouble, kCurrency, kDate, kNull };

struct SOperand
{
    // One of the Kind values; never kEmpty for an object, since objects are replaced by their
    // default value first.
    Kind kind;
    int64_t i; // integral kinds; a Currency's ten-thousandths
    double d;  // every kind
};

// Objects recurse through their default value. Text must read as a number, or the result is a type
// mismatch. Any other subtype not listed (arrays, for one) also raises a type mismatch. Single,
// Double and Date carry i = 0 and are used only through d.
SOperand Operand(const CValue& v)
{
    switch (v.type) {
    case vkEmpty:
        return {kEmpty, 0, 0.0};
    case vkNull:
        return {kNull, 0, 0.0};
    case vkByte:
        return {kByte, v.l, double(v.l)};
    case vkBoolean:
        return {kBoolean, v.l, double(v.l)};
    case vkInteger:
        return {kInteger, v.l, double(v.l)};
    case vkLong:
        return {kLong, v.l, double(v.l)};
    case vkSingle:
        return {kSingle, 0, double(v.f)};
    case vkDouble:
        return {kDouble, 0, v.d};
    case vkCurrency:
        // A Currency keeps its exact ten-thousandths in i for CurrencyArithmetic and a double in d
        // for the other operators.
        return {kCurrency, v.cy, CurrencyToDouble(v.cy)};
    case vkDate:
        return {kDate, 0, v.d};
    case vkString: {
        double d;
        if (!ReadNumber(v.StringView(), d))
            Raise(errTypeMismatch);
        // Text always counts as a Double, so "2" * 3 is a Double 6 even though both look whole.
        return {kDouble, 0, d};
    }
    case vkObject:
        return Operand(DefaultValue(v));
    default:
        Raise(errTypeMismatch);
    }
}

// The kinds whose value sits exactly in i; Empty is among them with i = 0.
bool IsIntegralKind(Kind k)
{
    return k == kEmpty || k == kByte || k == kBoolean || k == kInteger || k == kLong;
}

// The smallest of Byte, Integer, Long that holds v from the given start, else a Double.
CValue IntegralResult(Kind start, int64_t v)
{
    // The start kind sets the first candidate: a Byte start tries Byte, then Integer; an Integer
    // start skips Byte; a Long start goes straight to Long. For example, Integer 32767 + 1 gives
    // 32768, which fails the Integer range and becomes a Long; a sum past the Long range becomes a
    // Double.
    if (start == kByte && v >= 0 && v <= 255)
        return CValue::Byte(int32_t(v));
    if ((start == kByte || start == kInteger) && v >= -32768 && v <= 32767)
        return CValue::Integer(int32_t(v));
    if (v >= INT32_MIN && v <= INT32_MAX)
        return CValue::Long(int32_t(v));
    return CValue::Double(double(v));
}

CValue DoubleResult(double d)
{
    // Raises overflow for an infinite or NaN result instead of storing it.
    if (!std::isfinite(d))
        Raise(errOverflow);
    return CValue::Double(d);
}

CValue SingleResult(double d)
{
    // Anything that is not finite or is beyond the float range goes to DoubleResult, which raises
    // overflow unless it is finite. Arithmetic passes a value already rounded through float, so a
    // Single result too large for float arrives here as infinity and ends in overflow.
    if (std::isfinite(d) && std::fabs(d) <= FLT_MAX)
        return CValue::Single(float(d));
    return DoubleResult(d);
}

CValue OperatorDateResult(double d)
{
    // A Date outside the range IsDateInRange accepts raises overflow rather than producing an
    // out-of-range Date.
    if (!IsDateInRange(d))
        Raise(errOverflow);
    return CValue::Date(d);
}

// The kind of the result of + - * for two operand kinds.
Kind ArithmeticKind(Kind a, Kind b, BinOp op)
{
    // Empty + Empty is an Integer 0; Empty on one side takes the other side's kind, so Empty +
    // Byte stays a Byte.
    if (a == kEmpty && b == kEmpty)
        return kInteger;
    if (a == kEmpty)
        a = b;
    if (b == kEmpty)
        b = a;
    // With a Date on either side: + gives a Date, Date - Date gives a Double (the difference of
    // the two serials), a Date minus or from a number gives a Date, and * gives a Double.
    if (a == kDate || b == kDate) {
        if (op == BinOp::Add)
            return kDate;
        if (op == BinOp::Sub)
            return (a == kDate && b == kDate) ? kDouble : kDate;
        return kDouble;
    }
    // Boolean counts as Integer, so a sum of Booleans is an Integer, not a Boolean.
    if (a == kBoolean)
        a = kInteger;
    if (b == kBoolean)
        b = kInteger;
    // Double is wider than Currency, Currency wider than Single and the whole kinds.
    if (a == kDouble || b == kDouble)
        return kDouble;
    if (a == kCurrency || b == kCurrency)
        return kCurrency;
    // A Single with a Long gives a Double; a Single with a Byte or Integer stays a Single.
    if (a == kSingle || b == kSingle)
        return (a == kLong || b == kLong) ? kDouble : kSingle;
    if (a == kLong || b == kLong)
        return kLong;
    if (a == kInteger || b == kInteger)
        return kInteger;
    // Reached only when both sides are Byte, Empty having taken the other side's kind above.
    return kByte;
}

// An operand of Currency arithmetic in ten-thousandths (a Single rounded to them first).
__int128 Scaled(const SOperand& o)
{
    // ArithmeticKind returns Currency only when neither side is a Double or Date, so besides
    // Currency and the whole kinds only a Single reaches the last line. For example, 2 scales to
    // 20000.
    if (o.kind == kCurrency)
        return o.i;
    if (IsIntegralKind(o.kind))
        return __int128(o.i) * 10000;
    return CurrencyFromDouble(o.d);
}

// + - * of Currencies, exact; * rounds its ten-thousandths half to even. Error 6 past the range.
CValue CurrencyArithmetic(BinOp op, const SOperand& a, const SOperand& b)
{
    // Two int64 scaled values multiply to at most about 8.5e37, which __int128 holds, so the
    // product cannot wrap before the range check.
    const __int128 x = Scaled(a), y = Scaled(b);
    __int128 r;
    if (op == BinOp::Add) {
        r = x + y;
    } else if (op == BinOp::Sub) {
        r = x - y;
    } else {
        const __int128 product = x * y;
        // The product is in units of 1e-8. Division truncates toward zero and the rest carries the
        // product's sign, so twice its magnitude is compared with 10000 to find the half. Example:
        // 1.5 * 0.0001 is 15000 * 1 = 15000, which gives r = 1 and rest = 5000. That is exactly
        // half and r is odd, so r becomes 2 (0.0002). With 2.5 * 0.0001, r = 2 is even and stays.
        r = product / 10000;
        const __int128 rest = product % 10000;
        const __int128 twice = rest < 0 ? -2 * rest : 2 * rest;
        if (twice > 10000 || (twice == 10000 && (r & 1)))
            r += product < 0 ? -1 : 1;
    }
    // A result outside int64 ten-thousandths raises overflow rather than being truncated.
    if (r < INT64_MIN || r > INT64_MAX)
        Raise(errOverflow);
    return CValue::Currency(int64_t(r));
}

CValue Arithmetic(BinOp op, const CValue& va, const CValue& vb)
{
    // Both sides are read before the Null test, so text that is not a number raises a type
    // mismatch even when the other side is Null.
    const SOperand a = Operand(va);
    const SOperand b = Operand(vb);
    if (a.kind == kNull || b.kind == kNull)
        return CValue::Null();
    const Kind kind = ArithmeticKind(a.kind, b.kind, op);
    switch (kind) {
    case kByte:
    case kInteger:
    case kLong: {
        // Operands here are whole values within the Long range, so even their product fits in
        // int64 before IntegralResult narrows it.
        const int64_t r = op == BinOp::Add ? a.i + b.i : op == BinOp::Sub ? a.i - b.i : a.i * b.i;
        return IntegralResult(kind, r);
    }
    case kSingle: {
        const double r = op == BinOp::Add ? a.d + b.d : op == BinOp::Sub ? a.d - b.d : a.d * b.d;
        // The result is rounded to float precision first, so a Single result carries no more
        // precision than a Single holds.
        return SingleResult(double(float(r)));
    }
    case kDate: {
        // Only + and - reach this case: ArithmeticKind gives a Double for * involving a Date.
        const double r = op == BinOp::Add ? a.d + b.d : a.d - b.d;
        return OperatorDateResult(r);
    }
    case kCurrency:
        return CurrencyArithmetic(op, a, b);
    // Only kDouble arrives here, since ArithmeticKind never returns kEmpty, kBoolean or kNull.
    default: {
        const double r = op == BinOp::Add ? a.d + b.d : op == BinOp::Sub ? a.d - b.d : a.d * b.d;
        return DoubleResult(r);
    }
    }
}

CValue Divide(const CValue& va, const CValue& vb)
{
    const SOperand a = Operand(va);
    const SOperand b = Operand(vb);
    if (a.kind == kNull || b.kind == kNull)
        return CValue::Null();
    // The test uses d, so a Currency zero divisor is caught too. 0 / 0 raises overflow; any other
    // value divided by zero raises division by zero.
    if (b.d == 0)
        Raise(a.d == 0 ? errOverflow : errDivByZero);
    // The result is a Single only when one side is a Single and neither side is a Long, Double,
    // Currency or Date. So Single / Integer is a Single, Single / Long is a Double, and Integer /
    // Integer is a Double (7 / 2 = 3.5).
    auto small = [](Kind k) {
        return k == kEmpty || k == kByte || k == kBoolean || k == kInteger || k == kSingle;
    };
    if ((a.kind == kSingle || b.kind == kSingle) && small(a.kind) && small(b.kind))
        return SingleResult(double(float(a.d / b.d)));
    return DoubleResult(a.d / b.d);
}

// \ and Mod: both sides rounded to whole numbers first.
CValue IntegerDivide(BinOp op, const CValue& va, const CValue& vb)
{
    const SOperand a = Operand(va);
    const SOperand b = Operand(vb);
    if (a.kind == kNull || b.kind == kNull)
        return CValue::Null();
    // Whole kinds use their exact value; any other kind is made whole through RoundToLong before
    // dividing.
    const int64_t x = IsIntegralKind(a.kind) ? a.i : RoundToLong(a.d);
    const int64_t y = IsIntegralKind(b.kind) ? b.i : RoundToLong(b.d);
    if (y == 0)
        Raise(errDivByZero);
    const int64_t r = op == BinOp::IntDiv ? x / y : x % y;
    // This relies on the Kind order: kEmpty, kByte, kBoolean and kInteger are the kinds at or
    // below kInteger, so a mix of these starts at Integer. A Long, Single, Double, Currency or
    // Date on either side starts at Long.
    Kind start = kLong;
    if (a.kind == kByte && b.kind == kByte)
        start = kByte;
    else if (a.kind <= kInteger && b.kind <= kInteger)
        start = kInteger;
    // Both sides are non-negative Bytes, so the quotient and remainder stay within 0..255.
    if (start == kByte)
        return CValue::Byte(int32_t(r));
    if (start == kInteger && r >= -32768 && r <= 32767)
        return CValue::Integer(int32_t(r));
    if (r < INT32_MIN || r > INT32_MAX)
        Raise(errOverflow);
    return start == kInteger ? CValue::Integer(int32_t(r)) : CValue::Long(int32_t(r));
}

CValue Power(const CValue& va, const CValue& vb)
{
    const SOperand a = Operand(va);
    const SOperand b = Operand(vb);
    if (a.kind == kNull || b.kind == kNull)
        return CValue::Null();
    // Zero raised to a negative power is an invalid call, not an infinity.
    if (a.d == 0 && b.d < 0)
        Raise(errInvalidCall);
    const double r = std::pow(a.d, b.d);
    // A NaN result, as from a negative base with a fractional exponent, is an invalid call. The
    // result is always a Double, and an infinite one raises overflow.
    if (std::isnan(r))
        Raise(errInvalidCall);
    return DoubleResult(r);
}

CValue Concatenate(const CValue& a, const CValue& b)
{
    // Only Null & Null is Null; a single Null side contributes empty text, so Null & "a" is "a".
    if (a.type == vkNull && b.type == vkNull)
        return CValue::Null();
    const CStrPtr x = a.type == vkNull ? CStrPtr() : ToStr(a);
    const CStrPtr y = b.type == vkNull ? CStrPtr() : ToStr(b);
    const std::u16string_view left = x.View(), right = y.View();
    // The combined length is checked before the allocation is sized from it.
    CheckStringLength(left.size() + right.size());
    CStr* s = CStr::Alloc(left.size() + right.size());
    // Empty sides are skipped, which keeps a possibly null view pointer away from memcpy.
    if (!left.empty())
        std::memcpy(s->text, left.data(), left.size() * sizeof(char16_t));
    if (!right.empty())
        std::memcpy(s->text + left.size(), right.data(), right.size() * sizeof(char16_t));
    return CValue::String(s);
}

// Operand of the logical operators: Boolean, a whole number, or Null.
struct SLogical
{
    // The kind chooses the result subtype in LogicalResult; the value is always 32 bits wide.
    Kind kind; // kBoolean, kByte, kInteger, kLong, kNull
    int32_t v;
};

// Empty counts as Integer 0. Text equal to True or False, ignoring case but not trimmed, counts as
// a Boolean. Any other text, and every other subtype, goes through ToLong and counts as a Long,
// raising whatever ToLong raises.
SLogical Logical(const CValue& value)
{
    switch (value.type) {
    case vkNull:
        return {kNull, 0};
    case vkEmpty:
        return {kInteger, 0};
    case vkBoolean:
        return {kBoolean, value.l};
    case vkByte:
        return {kByte, value.l};
    case vkInteger:
        return {kInteger, value.l};
    case vkLong:
        return {kLong, value.l};
    case vkString: {
        const std::u16string_view t = value.StringView();
        if (EqualNoCase(t, u"True"))
            return {kBoolean, -1};
        if (EqualNoCase(t, u"False"))
            return {kBoolean, 0};
        return {kLong, ToLong(value)};
    }
    case vkObject:
        return Logical(DefaultValue(value));
    default:
        return {kLong, ToLong(value)};
    }
}

CValue LogicalResult(Kind a, Kind b, int32_t r)
{
    // Two Booleans give a Boolean and two Bytes give a Byte masked to 8 bits. Any mix of Byte,
    // Integer and Boolean gives an Integer truncated to 16 bits; anything involving a Long gives a
    // Long. For example, Byte 3 Or Integer 4 is Integer 7.
    if (a == kBoolean && b == kBoolean)
        return CValue::Boolean(r != 0);
    if (a == kByte && b == kByte)
        return CValue::Byte(r & 0xFF);
    auto small = [](Kind k) { return k == kByte || k == kInteger || k == kBoolean; };
    if (small(a) && small(b))
        return CValue::Integer(int16_t(r));
    return CValue::Long(r);
}

CValue LogicalOp(BinOp op, const CValue& va, const CValue& vb)
{
    const SLogical a = Logical(va);
    const SLogical b = Logical(vb);
    // Null And 0 is 0, and Null Or -1 is -1, typed as the other side. Only those exact values
    // decide: Null Or 5 is Null, and Xor and Eqv with Null are always Null.
    if (a.kind == kNull || b.kind == kNull) {
        // Null is "unknown": the result is known only when the other side decides it.
        const SLogical& other = a.kind == kNull ? b : a;
        const bool otherIsNull = other.kind == kNull;
        // True when the Null is on the right, so the known value is the left operand.
        const bool otherLeft = b.kind == kNull;
        switch (op) {
        case BinOp::And:
            if (!otherIsNull && other.v == 0)
                return LogicalResult(other.kind, other.kind, 0);
            return CValue::Null();
        case BinOp::Or:
            if (!otherIsNull && other.v == -1)
                return LogicalResult(other.kind, other.kind, -1);
            return CValue::Null();
        case BinOp::Imp:
            // x Imp y is (Not x) Or y.
            if (otherLeft && !otherIsNull && other.v == 0)
                return LogicalResult(other.kind, other.kind, -1); // False Imp Null
            if (!otherLeft && !otherIsNull && other.v == -1)
                return LogicalResult(other.kind, other.kind, -1); // Null Imp True
            return CValue::Null();
        default:
            return CValue::Null();
        }
    }
    int32_t r = 0;
    switch (op) {
    case BinOp::And:
        r = a.v & b.v;
        break;
    case BinOp::Or:
        r = a.v | b.v;
        break;
    case BinOp::Xor:
        r = a.v ^ b.v;
        break;
    case BinOp::Eqv:
        // Eqv is the complement of Xor: -1 Eqv -1 gives ~0 = -1, and 0 Eqv -1 gives 0.
        r = ~(a.v ^ b.v);
        break;
    default:
        // Imp is (Not a) Or b, so 0 Imp 0 is -1 and -1 Imp 0 is 0.
        r = ~a.v | b.v;
        break;
    }
    return LogicalResult(a.kind, b.kind, r);
}

int Sign(double d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int CompareDoubles(double x, double y)
{
    // Returns 0 when either side is NaN, since neither comparison holds.
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A text compared with a literal of another kind, read as a value of that kind: a Boolean
// also from its words, a date also as a date.
double TextAs(uint16_t kind, std::u16string_view text)
{
    double d;
    // Against a Boolean, trimmed True or False text reads as -1 or 0. Anything else falls through
    // to reading a number.
    if (kind == vkBoolean) {
        const std::u16string_view t = Trimmed(text);
        if (EqualNoCase(t, u"True"))
            return -1;
        if (EqualNoCase(t, u"False"))
            return 0;
    }
    // Against a Date, text is tried as a date first and then as a number.
    if (kind == vkDate && ReadDate(text, d))
        return d;
    if (!ReadNumber(text, d))
        Raise(errTypeMismatch);
    return d;
}

// A number (not Empty) against a text: the sign of number - text. A literal number reads the
// text as a number, whether the text is a literal too or not (1 = "1" is True); a literal text
// against a number that is not literal writes the number as text; two values whose kinds the
// program does not fix leave the number less.
int CompareNumberText(const CValue& number, const CValue& text, bool numberLiteral, bool textLiteral)
{
    // The numeric path reads the text by the number's own subtype. For example, literal 9 against
    // a variable holding "10" compares 9 with 10 and gives -1.
    if (numberLiteral)
        return CompareDoubles(ToDouble(number), TextAs(number.type, text.StringView()));
    // A variable number against a literal text compares the number's text code unit by code unit.
    // So 10 against "9" compares "10" with "9" and gives -1.
    if (textLiteral)
        return Sign(std::u16string_view(ToText(number)).compare(text.StringView()));
    // With neither side literal, the number is less.
    return -1;
}

// A literal or a constant, or an expression of only these: its kind is fixed by the program.
// The compiler bounds the depth of expressions; the walk stops well before that.
bool HardTyped(const CExpr* e, int depth = 0)
{
    // A node that carries a folded constant settles it at once.
    if (e->constant)
        return true;
    // Past 64 levels the expression counts as not literal, which bounds the recursion.
    if (depth > 64)
        return false;
    if (const auto* paren = dynamic_cast<const CParenExpr*>(e))
        return HardTyped(paren->inner.get(), depth + 1);
    if (const auto* name = dynamic_cast<const CNameExpr*>(e)) {
        // Only a local Const or a global whose entry is a declared Constant counts; every other
        // name can hold any subtype at run time.
        return name->mode == CNameExpr::Mode::Const ||
               (name->mode == CNameExpr::Mode::Global && name->entry &&
                name->entry->kind == CGlobal::Kind::Constant);
    }
    if (const auto* unary = dynamic_cast<const CUnaryExpr*>(e))
        return HardTyped(unary->operand.get(), depth + 1);
    if (const auto* binary = dynamic_cast<const CBinaryExpr*>(e)) {
        // Is compares object identity, so an Is expression is never literal even over constants.
        // Calls, members, New and any other node fall through to false.
        return binary->op != BinOp::Is && HardTyped(binary->left.get(), depth + 1) &&
               HardTyped(binary->right.get(), depth + 1);
    }
    return false;
}

} // namespace

unsigned LiteralSides(const CExpr* left, const CExpr* right)
{
    // Bit kLeftLiteral for the left side and kRightLiteral for the right side; 0 when neither side
    // is literal.
    return (HardTyped(left) ? kLeftLiteral : 0u) | (HardTyped(right) ? kRightLiteral : 0u);
}

int CompareOperands(const CValue& a, const CValue& b, const CExpr* left, const CExpr* right)
{
    // Compare reads the literal flags only when a number meets text, possibly after an object's
    // default value. That can happen only when the subtypes differ and one side is text or an
    // object, so only then are the trees walked.
    const bool mixed = a.type != b.type &&
                       (a.type == vkString || b.type == vkString || a.type == vkObject || b.type == vkObject);
    return Compare(a, b, mixed ? LiteralSides(left, right) : 0u);
}

int Compare(const CValue& va, const CValue& vb, unsigned literals)
{
    // Objects are replaced before the Null test, so an object whose default value is Null compares
    // as Null.
    if (va.type == vkObject || vb.type == vkObject)
        return Compare(DefaultValue(va), DefaultValue(vb), literals);
    if (va.type == vkNull || vb.type == vkNull)
        return kCompareNull;
    const bool aNum = IsNumberSubtype(va.type), bNum = IsNumberSubtype(vb.type);
    if (aNum && bNum) {
        // Two whole values compare exactly on their 32-bit values, without going through double.
        if (va.IsIntegral() && vb.IsIntegral())
            return va.l < vb.l ? -1 : (va.l > vb.l ? 1 : 0);
        // A Currency against a Currency or a whole number: their ten-thousandths, exactly.
        const auto whole = [](const CValue& v) {
            return v.IsIntegral() || v.type == vkEmpty || v.type == vkCurrency;
        };
        // Currency against Currency, a whole number or Empty compares in exact ten-thousandths;
        // with a Single, Double or Date it falls back to double.
        if ((va.type == vkCurrency || vb.type == vkCurrency) && whole(va) && whole(vb)) {
            const int64_t x = ToCurrency(va), y = ToCurrency(vb);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // Empty counts as 0 against any number.
        const double x = va.type == vkEmpty ? 0.0 : ToDouble(va);
        const double y = vb.type == vkEmpty ? 0.0 : ToDouble(vb);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (va.type == vkString && vb.type == vkString) {
        // A binary comparison by UTF-16 code unit, so "a" > "B".
        const int c = va.StringView().compare(vb.StringView());
        return Sign(c);
    }
    // Empty equals "" and is less than any other text; these cases come before the number and text
    // rule, which therefore never sees Empty.
    if (va.type == vkString && vb.type == vkEmpty)
        return va.s->length ? 1 : 0;
    if (va.type == vkEmpty && vb.type == vkString)
        return vb.s->length ? -1 : 0;
    if (aNum && vb.type == vkString)
        return CompareNumberText(va, vb, literals & kLeftLiteral, literals & kRightLiteral);
    if (va.type == vkString && bNum)
        return -CompareNumberText(vb, va, literals & kRightLiteral, literals & kLeftLiteral);
    // Any pair not handled above, such as an array against a number, is a type mismatch.
    Raise(errTypeMismatch);
}

bool SameObject(const CValue& a, const CValue& b)
{
    if (a.type != vkObject || b.type != vkObject)
        Raise(errObjectRequired);
    // Nothing is the same only as Nothing.
    if (!a.o || !b.o)
        return a.o == b.o;
    if (a.o == b.o)
        return true;
    // Two different interface pointers can belong to one COM object, so identity is compared
    // through each side's IUnknown pointer. Each reference the query returns is released.
    IUnknown* x = nullptr;
    IUnknown* y = nullptr;
    a.o->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
    b.o->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
    // A failed query leaves x null, which never counts as the same object.
    const bool same = x && x == y;
    if (x)
        x->Release();
    if (y)
        y->Release();
    return same;
}

CValue Binary(BinOp op, const CValue& a, const CValue& b, unsigned literals)
{
    switch (op) {
    case BinOp::Add:
        // String + String concatenates. String + Empty returns the string unchanged. Text mixed
        // with any other subtype goes to Arithmetic, where the text is read as a number.
        if (a.type == vkString && b.type == vkString)
            return Concatenate(a, b);
        if ((a.type == vkString && b.type == vkEmpty) || (a.type == vkEmpty && b.type == vkString))
            return a.type == vkString ? a : b;
        return Arithmetic(op, a, b);
    case BinOp::Sub:
    case BinOp::Mul:
        return Arithmetic(op, a, b);
    case BinOp::Div:
        return Divide(a, b);
    case BinOp::IntDiv:
    case BinOp::Mod:
        return IntegerDivide(op, a, b);
    case BinOp::Pow:
        return Power(a, b);
    case BinOp::Concat:
        return Concatenate(a, b);
    case BinOp::Is:
        return CValue::Boolean(SameObject(a, b));
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp:
        return LogicalOp(op, a, b);
    default:
        break;
    }
    // Every BinOp not handled above is a comparison; a Null side makes the whole comparison Null.
    const int c = Compare(a, b, literals);
    if (c == kCompareNull)
        return CValue::Null();
    switch (op) {
    case BinOp::Eq:
        return CValue::Boolean(c == 0);
    case BinOp::Ne:
        return CValue::Boolean(c != 0);
    case BinOp::Lt:
        return CValue::Boolean(c < 0);
    case BinOp::Gt:
        return CValue::Boolean(c > 0);
    case BinOp::Le:
        return CValue::Boolean(c <= 0);
    default:
        // Ge is the only comparison left for the default.
        return CValue::Boolean(c >= 0);
    }
}

CValue Negate(const CValue& v)
{
    switch (v.type) {
    case vkNull:
        return CValue::Null();
    case vkEmpty:
        return CValue::Integer(0);
    case vkBoolean:
    case vkByte:
    case vkInteger:
        // Boolean, Byte and Integer negate into at least an Integer, so Byte 5 becomes Integer -5.
        // Integer -32768 becomes Long 32768, and Long -2147483648 becomes a Double.
        return IntegralResult(kInteger, -int64_t(v.l));
    case vkLong:
        return IntegralResult(kLong, -int64_t(v.l));
    case vkSingle:
        return CValue::Single(-v.f);
    case vkDouble:
        return CValue::Double(-v.d);
    case vkDate:
        return OperatorDateResult(-v.d);
    case vkCurrency:
        // The Currency minimum has no positive counterpart in int64, so negating it raises
        // overflow.
        if (v.cy == INT64_MIN)
            Raise(errOverflow);
        return CValue::Currency(-v.cy);
    case vkObject:
        return Negate(DefaultValue(v));
    default:
        return CValue::Double(-ToDouble(v));
    }
}

CValue Not(const CValue& v)
{
    switch (v.type) {
    case vkNull:
        return CValue::Null();
    case vkBoolean:
        // A Boolean flips logically, and a Byte flips its 8 bits (Not 0 is 255). Empty becomes
        // Integer -1, and an Integer flips within 16 bits.
        return CValue::Boolean(v.l == 0);
    case vkByte:
        return CValue::Byte(~v.l & 0xFF);
    case vkEmpty:
        return CValue::Integer(-1);
    case vkInteger:
        return CValue::Integer(int16_t(~v.l));
    case vkObject:
        return Not(DefaultValue(v));
    default: {
        const SLogical l = Logical(v);
        // Text reading as True or False gives a Boolean; every other value flips as a Long.
        if (l.kind == kBoolean)
            return CValue::Boolean(l.v == 0);
        return CValue::Long(~l.v);
    }
    }
}

} // namespace qxvbs
