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

CValue Binary(BinOp op, const CValue& a, const CValue& b);
CValue Negate(const CValue& a);
CValue Not(const CValue& a);

// The comparison of the language: -1, 0 or 1, or kCompareNull when either side is Null.
constexpr int kCompareNull = 2;
int Compare(const CValue& a, const CValue& b);
// Is: both sides must be objects (error 424); the same object when their identities match.
bool SameObject(const CValue& a, const CValue& b);

// The sum of two Integers, Longs or Doubles without the general path; false when the general
// path is needed (other subtypes, overflow).
inline bool FastAdd(const CValue& a, const CValue& b, CValue& out)
{
    if (a.type == b.type) {
        if (a.type == vkLong) {
            int32_t r;
            if (__builtin_add_overflow(a.l, b.l, &r))
                return false;
            out = CValue::Long(r);
            return true;
        }
        if (a.type == vkInteger) {
            const int32_t r = a.l + b.l;
            if (r < -32768 || r > 32767)
                return false;
            out = CValue::Integer(r);
            return true;
        }
        if (a.type == vkDouble) {
            out = CValue::Double(a.d + b.d);
            return true;
        }
    }
    return false;
}

} // namespace qxvbs

#endif
