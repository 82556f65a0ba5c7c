// The operators of the language on values: the subtype of a result follows the operands (an
// Integer sum that does not fit becomes a Long, a Long one a Double), Null propagates, Empty
// counts as 0 or "", objects give their default value.
#ifndef QX_SCRIPT_VBSOPERATORS_H
#define QX_SCRIPT_VBSOPERATORS_H

#include "script/vbsvalue.h"

namespace qxvbs {

enum class BinOp : uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    IntDiv,
    Mod,
    Pow,
    Concat,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
};

// The sides of a comparison that are literals or constants of the program. A text compared
// with a literal number is read as a number of that kind (error 13 when it is none), the text a
// literal too or not; a number that is not literal compared with a literal text is written as
// text; otherwise a number is less than any text.
enum : unsigned { kLeftLiteral = 1, kRightLiteral = 2 };

CValue Binary(BinOp op, const CValue& a, const CValue& b, unsigned literals = 0);
CValue Negate(const CValue& a);
CValue Not(const CValue& a);

// The comparison of the language: -1, 0 or 1, or kCompareNull when either side is Null.
constexpr int kCompareNull = 2;
int Compare(const CValue& a, const CValue& b, unsigned literals = 0);

class CExpr;
// Which of two operand expressions are literals, constants, or expressions of only these.
unsigned LiteralSides(const CExpr* left, const CExpr* right);
// The comparison of the values a and b of the expressions left and right. Which sides are
// literals is looked at only when it matters: a text (or an object's value) against another kind.
int CompareOperands(const CValue& a, const CValue& b, const CExpr* left, const CExpr* right);
// Is: both sides must be objects (error 424); the same object when their identities match.
bool SameObject(const CValue& a, const CValue& b);

// The common cases of + - * without the general path (out must be empty): Integers and Longs in any mix, and
// Doubles with them. False when the general path is needed (other subtypes, overflow).
enum class FastOp : uint8_t { Add, Sub, Mul };
QX_VBS_INLINE bool FastArith(FastOp op, const CValue& a, const CValue& b, CValue& out)
{
    const bool ai = a.type == vkInteger || a.type == vkLong;
    const bool bi = b.type == vkInteger || b.type == vkLong;
    if (ai && bi) {
        const int64_t x = a.l, y = b.l;
        const int64_t r = op == FastOp::Add ? x + y : op == FastOp::Sub ? x - y : x * y;
        if (a.type == vkInteger && b.type == vkInteger) {
            if (r < -32768 || r > 32767)
                return false;
            out.SetWhole(vkInteger, int32_t(r));
            return true;
        }
        if (r < INT32_MIN || r > INT32_MAX)
            return false;
        out.SetWhole(vkLong, int32_t(r));
        return true;
    }
    if ((a.type == vkDouble || ai) && (b.type == vkDouble || bi)) {
        const double x = a.type == vkDouble ? a.d : double(a.l);
        const double y = b.type == vkDouble ? b.d : double(b.l);
        const double r = op == FastOp::Add ? x + y : op == FastOp::Sub ? x - y : x * y;
        if (!__builtin_isfinite(r))
            return false;
        out.SetDouble(r);
        return true;
    }
    return false;
}

// \ and Mod of Integers and Longs; false for anything else (and for what would overflow).
QX_VBS_INLINE bool FastDivide(bool mod, const CValue& a, const CValue& b, CValue& out)
{
    if (!((a.type == vkInteger || a.type == vkLong) && (b.type == vkInteger || b.type == vkLong)))
        return false;
    if (b.l == 0 || (b.l == -1 && a.l == INT32_MIN))
        return false;
    const int32_t r = mod ? a.l % b.l : a.l / b.l;
    out.SetWhole(a.type == vkInteger && b.type == vkInteger ? vkInteger : vkLong, r);
    return true;
}

} // namespace qxvbs

#endif
