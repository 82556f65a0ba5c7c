/*
 * Implements the script language's built-in functions and vb-prefixed constants, and the dispatch
 * that runs them. CallBuiltin checks a call's argument count against an SBuiltin entry and
 * evaluates the argument expressions into values. It then hands those values, with the run, the
 * name used and the frame, to the entry's function as a CBuiltinCall. FindBuiltin maps an
 * upper-case name to an entry from this file's table or from the date, format and code tables;
 * FindBuiltinConstant does the same for constants. The functions share the run's random seed, its
 * last random value and its chosen locale, and most strings they build pass through Str, which
 * checks the engine's length limit first.
 */
#include "script/vbsbuiltins.h"

#include "base/textconv.h"
#include "script/vbsconvert.h"
#include "script/vbsobject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace qxvbs {

// True only when argument i was passed and holds Null; an index past the end gives false, so
// optional arguments can be tested without a count check.
bool IsNullArg(const CBuiltinCall& c, size_t i)
{
    return i < c.args.size() && c.args[i].type == vkNull;
}

// Optional integer argument: fallback when Has(i) is false, otherwise the argument's ToLong value.
int32_t LongArg(CBuiltinCall& c, size_t i, int32_t fallback)
{
    if (!c.Has(i))
        return fallback;
    return ToLong(c[i]);
}

namespace {

// Every string result made here is checked against the engine's length limit before the value
// exists, so an oversized result raises instead of being built.
CValue Str(std::u16string_view text)
{
    CheckStringLength(text.size());
    return CValue::String(text);
}

// ---- Conversions ----

// CBool ... CDate: the conversion of the one argument, in the subtype the name says.
template <class T, T (*Convert)(const CValue&), CValue (*Make)(T)> CValue FnConvert(CBuiltinCall& c)
{
    return Make(Convert(c[0]));
}
// Adapters giving FnConvert a maker of the shape CValue(T) for Integer, Byte and String results.
CValue MakeInteger(int16_t v)
{
    return CValue::Integer(v);
}
CValue MakeByte(uint8_t v)
{
    return CValue::Byte(v);
}
CValue MakeText(CStrPtr v)
{
    return CValue::String(std::move(v));
}

// ---- Inspection ----

CValue FnVarType(CBuiltinCall& c)
{
    const CValue& v = c[0];
    if (v.type == vkObject && v.o) {
        // An object with a default property tells that property's subtype.
        try {
            return CValue::Integer(DefaultValue(v).type);
        } catch (const CScriptError& e) {
            if (e.stop)
                throw;
        }
    }
    return CValue::Integer(int32_t(v.type));
}

CValue FnTypeName(CBuiltinCall& c)
{
    // Objects the run itself owns report their own type name; other live objects fall through to
    // the generic "Object".
    if (c[0].type == vkObject && c[0].o) {
        if (const CScriptObject* own = c.run.OwnObject(c[0].o))
            return Str(own->TypeName());
    }
    // Subtypes absent from this table end as "Unknown".
    static const std::pair<uint16_t, const char16_t*> kNames[] = {
        {vkEmpty, u"Empty"},  {vkNull, u"Null"},     {vkInteger, u"Integer"}, {vkLong, u"Long"},
        {vkSingle, u"Single"}, {vkDouble, u"Double"}, {vkCurrency, u"Currency"}, {vkDate, u"Date"},
        {vkString, u"String"}, {vkError, u"Error"},   {vkBoolean, u"Boolean"}, {vkByte, u"Byte"},
        {vkArray, u"Variant()"},
    };
    const CValue& v = c[0];
    // Objects are handled before the table, and a null reference is "Nothing".
    if (v.type == vkObject)
        return Str(v.o ? u"Object" : u"Nothing");
    for (const auto& [type, name] : kNames) {
        if (type == v.type)
            return Str(name);
    }
    return Str(u"Unknown");
}

// IsEmpty ... IsDate: a test of the one argument.
template <bool (*Test)(const CValue&)> CValue FnIs(CBuiltinCall& c)
{
    return CValue::Boolean(Test(c[0]));
}
// Predicates for FnIs; each compares only the subtype, so an object reference counts as an object
// even when it is Nothing.
bool HoldsEmpty(const CValue& v)
{
    return v.type == vkEmpty;
}
bool HoldsNull(const CValue& v)
{
    return v.type == vkNull;
}
bool HoldsObject(const CValue& v)
{
    return v.type == vkObject;
}
bool HoldsArray(const CValue& v)
{
    return v.type == vkArray;
}

// ---- Numbers ----

CValue Numeric(const CValue& v)
{
    // The default value is taken first: a string parses as Double, Empty becomes Integer 0,
    // Boolean an Integer of its stored value, Array and Error raise a type mismatch, and every
    // other subtype, Null included, returns unchanged, which is why callers test for Null before
    // calling.
    CValue n = DefaultValue(v);
    if (n.type == vkString)
        return CValue::Double(ToDouble(n));
    if (n.type == vkEmpty)
        return CValue::Integer(0);
    if (n.type == vkBoolean)
        return CValue::Integer(n.l);
    if (n.type == vkArray || n.type == vkError)
        Raise(errTypeMismatch);
    return n;
}

CValue FnAbs(CBuiltinCall& c)
{
    // Null in gives Null out; Numeric then fixes which subtype the result keeps, e.g. the string
    // "-2.5" becomes Double 2.5.
    if (IsNullArg(c, 0))
        return CValue::Null();
    const CValue v = Numeric(c[0]);
    switch (v.type) {
    case vkInteger:
    case vkLong:
    case vkByte:
        return v.l < 0 ? Negate(v) : v;
    case vkSingle:
        return CValue::Single(std::fabs(v.f));
    case vkDate:
        return CValue::Date(std::fabs(v.d));
    case vkCurrency:
        return v.cy < 0 ? Negate(v) : v;
    // Double and any remaining subtype use the d field.
    default:
        return CValue::Double(std::fabs(v.d));
    }
}

// A Currency rounded to a multiple of unit ten-thousandths: half to even, or toward the floor
// or zero. Error 6 when the multiple passes the range.
CValue RoundCurrency(int64_t cy, int64_t unit, int mode)
{
    // The mode values are 0, 1 and 2 in this order, matching what Truncate (1 floor, 2 toward
    // zero) and FnRound (0) pass.
    enum { kHalfEven, kFloor, kTowardZero };
    // C++ division truncates toward zero, so q is the toward-zero quotient and rest carries the
    // sign of cy; q is 128-bit so q * unit below cannot overflow before the range test.
    __int128 q = cy / unit;
    const int64_t rest = cy % unit;
    if (rest != 0) {
        // Floor example: cy -15000 with unit 10000 gives q -1 and rest -5000, so q becomes -2 and
        // the result is -20000.
        if (mode == kFloor && rest < 0)
            --q;
        // The remainder's size is doubled and compared with unit: cy 25000 gives q 2, twice 10000
        // equal to unit and q even, so 20000; cy 35000 has q 3, odd, and moves away to 40000. Any
        // remainder above half moves away from zero.
        if (mode == kHalfEven) {
            const int64_t twice = rest < 0 ? -2 * rest : 2 * rest;
            if (twice > unit || (twice == unit && (q & 1)))
                q += rest < 0 ? -1 : 1;
        }
    }
    const __int128 r = q * unit;
    // Moving away from zero can push the multiple past the int64 range, which raises overflow
    // instead of wrapping.
    if (r < INT64_MIN || r > INT64_MAX)
        Raise(errOverflow);
    return CValue::Currency(int64_t(r));
}

// Shared by Int (toFloor) and Fix, which differ only on negatives: Int(-2.5) is -3 and Fix(-2.5)
// is -2. Integer-like subtypes are already whole and return unchanged.
CValue Truncate(CBuiltinCall& c, bool toFloor)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const CValue v = Numeric(c[0]);
    switch (v.type) {
    case vkInteger:
    case vkLong:
    case vkByte:
        return v;
    case vkCurrency:
        // A unit of 10000 ten-thousandths is one whole Currency unit; 1 and 2 select floor and
        // toward zero in RoundCurrency.
        return RoundCurrency(v.cy, 10000, toFloor ? 1 : 2);
    case vkSingle:
        return CValue::Single(toFloor ? std::floor(v.f) : std::trunc(v.f));
    case vkDate:
        return CValue::Date(toFloor ? std::floor(v.d) : std::trunc(v.d));
    default:
        return CValue::Double(toFloor ? std::floor(v.d) : std::trunc(v.d));
    }
}

CValue FnInt(CBuiltinCall& c)
{
    return Truncate(c, true);
}
CValue FnFix(CBuiltinCall& c)
{
    return Truncate(c, false);
}

CValue FnSgn(CBuiltinCall& c)
{
    const double d = ToDouble(c[0]);
    return CValue::Integer(d < 0 ? -1 : (d > 0 ? 1 : 0));
}

CValue FnRound(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    // digits defaults to 0 and must lie in 0 to 22; it is read before the value, so a bad digits
    // raises even for a whole-number value.
    const int32_t digits = LongArg(c, 1, 0);
    if (digits < 0 || digits > 22)
        Raise(errInvalidCall);
    const CValue v = Numeric(c[0]);
    if (v.type == vkInteger || v.type == vkLong || v.type == vkByte)
        return v;
    if (v.type == vkCurrency) {
        // Currency already keeps four decimal places, so four or more digits change nothing.
        if (digits >= 4)
            return v;
        // unit is 10 to the power 4 - digits: digits 2 gives 100, so cy 12345 (1.2345) has q 123,
        // remainder 45 and twice 90 below 100, giving 12300 (1.23).
        int64_t unit = 1;
        for (int32_t i = digits; i < 4; ++i)
            unit *= 10;
        return RoundCurrency(v.cy, unit, 0);
    }
    const double x = v.type == vkSingle ? double(v.f) : v.d;
    const double scale = std::pow(10.0, digits);
    // RoundHalfEven is applied at the scaled position and the result scaled back; when x * scale
    // overflows the result is not finite, and the unrounded x is returned instead.
    double r = digits == 0 ? RoundHalfEven(x) : RoundHalfEven(x * scale) / scale;
    if (!std::isfinite(r))
        r = x;
    // The result keeps the input's subtype: Single, Date, or otherwise Double.
    if (v.type == vkSingle)
        return CValue::Single(float(r));
    if (v.type == vkDate)
        return CValue::Date(r);
    return CValue::Double(r);
}

// Turns a non-finite math-library result into a script error: NaN is an invalid call and infinity
// an overflow.
CValue MathResult(double r)
{
    if (std::isnan(r))
        Raise(errInvalidCall);
    if (std::isinf(r))
        Raise(errOverflow);
    return CValue::Double(r);
}

CValue FnSqr(CBuiltinCall& c)
{
    const double d = ToDouble(c[0]);
    // Sqr and Log test their domain themselves: a negative root, or a logarithm of zero or less,
    // raises invalid call.
    if (d < 0)
        Raise(errInvalidCall);
    return CValue::Double(std::sqrt(d));
}
CValue FnExp(CBuiltinCall& c)
{
    return MathResult(std::exp(ToDouble(c[0])));
}
CValue FnLog(CBuiltinCall& c)
{
    const double d = ToDouble(c[0]);
    if (d <= 0)
        Raise(errInvalidCall);
    return CValue::Double(std::log(d));
}
CValue FnSin(CBuiltinCall& c)
{
    return MathResult(std::sin(ToDouble(c[0])));
}
CValue FnCos(CBuiltinCall& c)
{
    return MathResult(std::cos(ToDouble(c[0])));
}
CValue FnTan(CBuiltinCall& c)
{
    return MathResult(std::tan(ToDouble(c[0])));
}
CValue FnAtn(CBuiltinCall& c)
{
    return MathResult(std::atan(ToDouble(c[0])));
}

// A 24-bit linear congruential generator, as scripts of this language expect of Rnd: the same
// seed gives the same sequence.
float NextRnd(CRun& run)
{
    // The seed lives in the run, so every Rnd and Randomize in one run share one sequence.
    uint32_t& seed = run.RndSeed();
    // The mask keeps the state to 24 bits, so dividing by 2 to the 24th gives a value from 0 up
    // to, but not reaching, 1.
    seed = (seed * 0x43FD43FDu + 0x00C39EC3u) & 0x00FFFFFFu;
    return float(seed) / 16777216.0f;
}

CValue FnRnd(CBuiltinCall& c)
{
    // Rnd(0) repeats the last value without advancing; a negative argument reseeds from its float
    // bit pattern, so the same negative number restarts the same sequence; a positive argument or
    // none just advances.
    if (c.Has(0)) {
        const float n = ToSingle(c[0]);
        if (n == 0)
            return CValue::Single(c.run.LastRnd());
        if (n < 0) {
            uint32_t bits;
            std::memcpy(&bits, &n, sizeof bits);
            // The top byte of the float's bits is folded into the low bits before masking to 24
            // bits.
            c.run.RndSeed() = (bits + (bits >> 24)) & 0x00FFFFFFu;
        }
    }
    // Stored as LastRnd so that a later Rnd(0) can return it.
    c.run.LastRnd() = NextRnd(c.run);
    return CValue::Single(c.run.LastRnd());
}

CValue FnRandomize(CBuiltinCall& c)
{
    double seed;
    // With an argument the seed is its Double value; without one it is the realtime clock's
    // seconds modulo 86400 plus the nanoseconds as a fraction.
    if (c.Has(0)) {
        seed = ToDouble(c[0]);
    } else {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        seed = double(now.tv_sec % 86400) + double(now.tv_nsec) / 1e9;
    }
    uint64_t bits;
    std::memcpy(&bits, &seed, sizeof bits);
    // The two 32-bit halves of the Double's bits are XORed, then folded again to 16 bits below.
    const uint32_t mixed = uint32_t(bits >> 32) ^ uint32_t(bits);
    uint32_t& state = c.run.RndSeed();
    // Only bits 8 to 23 of the state are replaced and the low byte is kept, so Randomize with the
    // same argument after different Rnd calls can lead to different sequences.
    state = (state & 0xFF) | ((mixed ^ (mixed >> 16)) & 0xFFFF) << 8;
    return CValue();
}

// Writes the value in base 2 to the power bits, with digits above 9 as capital letters; Hex passes
// 4 and Oct 3.
CValue Radix(CBuiltinCall& c, int bits)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    // Null returns Null and Empty gives "0" before any conversion.
    const CValue v = DefaultValue(c[0]);
    if (v.type == vkEmpty)
        return Str(u"0");
    const int32_t n = ToLong(v);
    uint32_t u = uint32_t(n);
    // Negative 16-bit subtypes show only 16 bits, so Integer -1 gives "FFFF", while a negative
    // Long keeps all 32 bits and gives "FFFFFFFF".
    if (n < 0 && (v.type == vkInteger || v.type == vkByte || v.type == vkBoolean))
        u &= 0xFFFF;
    std::u16string out;
    // Digits come from the low end and are inserted at the front; the do-while makes zero produce
    // "0". For 255 with 4 bits: F, then F, then u is 0, giving "FF".
    do {
        const uint32_t d = u & ((1u << bits) - 1);
        out.insert(out.begin(), char16_t(d < 10 ? '0' + d : 'A' + d - 10));
        u >>= bits;
    } while (u);
    return Str(out);
}

CValue FnHex(CBuiltinCall& c)
{
    return Radix(c, 4);
}
CValue FnOct(CBuiltinCall& c)
{
    return Radix(c, 3);
}

// ---- Strings ----

std::u16string TextArg(CBuiltinCall& c, size_t i)
{
    return ToText(c[i]);
}

CValue FnLen(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    // A string's stored length is read directly without a copy; other subtypes are converted to
    // text and measured, so Len(123) is 3.
    if (c[0].type == vkString)
        return CValue::Long(int32_t(c[0].s->length));
    return CValue::Long(int32_t(ToText(c[0]).size()));
}

// Count arguments must be zero or more; a negative one raises invalid call.
int32_t CountArg(CBuiltinCall& c, size_t i)
{
    const int32_t n = ToLong(c[i]);
    if (n < 0)
        Raise(errInvalidCall);
    return n;
}

CValue FnLeft(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const std::u16string s = TextArg(c, 0);
    const size_t n = size_t(CountArg(c, 1));
    // substr clamps, so a count past the end returns the whole text.
    return Str(std::u16string_view(s).substr(0, n));
}

CValue FnRight(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const std::u16string s = TextArg(c, 0);
    // Clamping first keeps s.size() - n from going below zero.
    const size_t n = std::min(size_t(CountArg(c, 1)), s.size());
    return Str(std::u16string_view(s).substr(s.size() - n));
}

CValue FnMid(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const std::u16string s = TextArg(c, 0);
    // start is 1-based and must be at least 1; it is checked before the optional length is read,
    // and a start past the end yields an empty string instead of an error.
    const int32_t start = ToLong(c[1]);
    if (start < 1)
        Raise(errInvalidCall);
    // Without a length, npos takes the rest of the text.
    size_t n = std::u16string::npos;
    if (c.Has(2))
        n = size_t(CountArg(c, 2));
    if (size_t(start) > s.size())
        return Str(u"");
    return Str(std::u16string_view(s).substr(size_t(start) - 1, n));
}

// Reads an optional compare mode: absent or 0 is binary, 1 or 2 is text, anything else raises
// invalid call.
bool TextCompare(CBuiltinCall& c, size_t i)
{
    if (!c.Has(i))
        return false;
    const int32_t mode = ToLong(c[i]);
    if (mode < 0 || mode > 2)
        Raise(errInvalidCall);
    return mode != 0;
}

// Positions are 0-based; in text mode both sides are upper-cased copies and the search runs on
// those.
size_t Find(std::u16string_view hay, std::u16string_view needle, size_t from, bool text)
{
    if (!text)
        return hay.find(needle, from);
    const std::u16string h = UpperText(hay), n = UpperText(needle);
    return h.find(n, from);
}

size_t FindLast(std::u16string_view hay, std::u16string_view needle, size_t before, bool text)
{
    // The last occurrence that lies wholly within the first `before` characters.
    if (needle.size() > before)
        return std::u16string::npos;
    // rfind with from = before - needle.size() finds a match that starts no later than from and so
    // ends within before. Example: hay "abcabc", needle "bc", before 4 gives from 2 and a match at
    // 1, reported by InStrRev as 2.
    const size_t from = before - needle.size();
    if (!text)
        return hay.rfind(needle, from);
    const std::u16string h = UpperText(hay), n = UpperText(needle);
    return h.rfind(n, from);
}

CValue FnInStr(CBuiltinCall& c)
{
    size_t first = 0;
    int32_t start = 1;
    // With three or more arguments the first is the 1-based start and the strings move up one
    // place; a Null start raises, while Null strings make the result Null.
    if (c.Count() >= 3) {
        if (IsNullArg(c, 0))
            Raise(errInvalidNull);
        start = ToLong(c[0]);
        if (start < 1)
            Raise(errInvalidCall);
        first = 1;
    }
    if (IsNullArg(c, first) || IsNullArg(c, first + 1))
        return CValue::Null();
    // The compare mode is read only when a fourth argument exists, since it always sits at index
    // 3.
    const bool text = c.Count() >= 4 && TextCompare(c, 3);
    const std::u16string hay = TextArg(c, first), needle = TextArg(c, first + 1);
    // A start past the end gives 0 even for an empty needle; otherwise an empty needle matches at
    // start. InStr(1, "hello", "l") finds index 2 and returns 3.
    if (size_t(start) > hay.size())
        return CValue::Long(0);
    if (needle.empty())
        return CValue::Long(start);
    const size_t at = Find(hay, needle, size_t(start) - 1, text);
    return CValue::Long(at == std::u16string::npos ? 0 : int32_t(at) + 1);
}

CValue FnInStrRev(CBuiltinCall& c)
{
    if (IsNullArg(c, 0) || IsNullArg(c, 1))
        return CValue::Null();
    const std::u16string hay = TextArg(c, 0), needle = TextArg(c, 1);
    // -1, also the default, means search from the end of the text; 0 or anything below -1 raises.
    int32_t start = LongArg(c, 2, -1);
    if (start == 0 || start < -1)
        Raise(errInvalidCall);
    const bool text = TextCompare(c, 3);
    if (start == -1)
        start = int32_t(hay.size());
    // A start past the length gives 0 instead of being clamped.
    if (size_t(start) > hay.size())
        return CValue::Long(0);
    if (needle.empty())
        return CValue::Long(start);
    const size_t at = FindLast(hay, needle, size_t(start), text);
    return CValue::Long(at == std::u16string::npos ? 0 : int32_t(at) + 1);
}

CValue FnLCase(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    return Str(LowerText(TextArg(c, 0)));
}

CValue FnUCase(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    return Str(UpperText(TextArg(c, 0)));
}

// Only the space character is removed, not tabs or other white space, and only from the sides
// asked for.
CValue TrimText(CBuiltinCall& c, bool left, bool right)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const std::u16string s = TextArg(c, 0);
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && s[b] == ' ')
            ++b;
    if (right)
        while (e > b && s[e - 1] == ' ')
            --e;
    return Str(std::u16string_view(s).substr(b, e - b));
}

CValue FnTrim(CBuiltinCall& c)
{
    return TrimText(c, true, true);
}
CValue FnLTrim(CBuiltinCall& c)
{
    return TrimText(c, true, false);
}
CValue FnRTrim(CBuiltinCall& c)
{
    return TrimText(c, false, true);
}

// The length is checked before allocating, then every unit is filled with ch.
CValue Repeat(size_t n, char16_t ch)
{
    CheckStringLength(n);
    CStr* s = CStr::Alloc(n);
    for (size_t i = 0; i < n; ++i)
        s->text[i] = ch;
    return CValue::String(s);
}

CValue FnSpace(CBuiltinCall& c)
{
    return Repeat(size_t(CountArg(c, 0)), ' ');
}

// Converts one byte through code page 1252; the '?' start value remains the result whenever the
// call writes no output character.
char16_t FromAnsi(int code)
{
    const char byte = char(code);
    char16_t out = u'?';
    MultiByteToWideChar(CP_1252, 0, &byte, 1, &out, 1);
    return out;
}

CValue FnString(CBuiltinCall& c)
{
    // A Null character argument gives Null, checked before the count.
    if (IsNullArg(c, 1))
        return CValue::Null();
    const size_t n = size_t(CountArg(c, 0));
    const CValue ch = DefaultValue(c[1]);
    char16_t unit;
    // A string supplies its first code unit and an empty one raises; a number uses its low byte
    // through code page 1252, so 321 becomes 65 and gives "A".
    if (ch.type == vkString) {
        if (ch.s->length == 0)
            Raise(errInvalidCall);
        unit = ch.s->text[0];
    } else {
        unit = FromAnsi(ToLong(ch) & 0xFF);
    }
    return Repeat(n, unit);
}

CValue FnReplace(CBuiltinCall& c)
{
    // Unlike most string functions here, a Null in any of the first three arguments raises instead
    // of returning Null.
    if (IsNullArg(c, 0) || IsNullArg(c, 1) || IsNullArg(c, 2))
        Raise(errInvalidNull);
    const std::u16string s = TextArg(c, 0), find = TextArg(c, 1), with = TextArg(c, 2);
    const int32_t start = LongArg(c, 3, 1);
    int32_t count = LongArg(c, 4, -1);
    if (start < 1 || count < -1)
        Raise(errInvalidCall);
    const bool text = TextCompare(c, 5);
    // The result begins at start, so text before it is dropped, and a start past the end returns
    // "".
    if (size_t(start) > s.size())
        return Str(u"");
    const std::u16string_view rest = std::u16string_view(s).substr(size_t(start) - 1);
    // An empty find text or a count of 0 returns that remainder unchanged; count -1, the default,
    // replaces every match.
    if (find.empty() || count == 0)
        return Str(rest);
    std::u16string out;
    size_t from = 0;
    // In text mode the search runs on upper-cased copies, while the pieces copied come from rest.
    const std::u16string hay = text ? UpperText(rest) : std::u16string();
    const std::u16string needle = text ? UpperText(find) : std::u16string();
    for (;;) {
        const size_t at = text ? hay.find(needle, from) : rest.find(find, from);
        if (at == std::u16string::npos || count == 0)
            break;
        out.append(rest.substr(from, at - from));
        out.append(with);
        // Checking after each replacement stops the output from growing past the limit before the
        // loop ends.
        CheckStringLength(out.size());
        // Searching resumes after the match, so matches never overlap: Replace("aaa", "aa", "b")
        // gives "ba", and Replace("aXbXc", "X", "-", 1, 1) gives "a-bXc".
        from = at + find.size();
        if (count > 0)
            --count;
    }
    out.append(rest.substr(from));
    return Str(out);
}

CValue FnStrComp(CBuiltinCall& c)
{
    if (IsNullArg(c, 0) || IsNullArg(c, 1))
        return CValue::Null();
    const bool text = TextCompare(c, 2);
    const std::u16string a = TextArg(c, 0), b = TextArg(c, 1);
    // The raw comparison result is reduced to -1, 0 or 1.
    const int r = text ? CompareNoCase(a, b) : a.compare(b);
    return CValue::Integer(r < 0 ? -1 : (r > 0 ? 1 : 0));
}

CValue FnStrReverse(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        Raise(errInvalidNull);
    std::u16string s = TextArg(c, 0);
    std::reverse(s.begin(), s.end());
    return Str(s);
}

// Escape: every character but the letters and digits of ASCII and @*_+-./ as %XX, or %uXXXX
// beyond 255, hexadecimal in capitals.
bool KeptByEscape(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::u16string_view(u"@*_+-./").find(c) != std::u16string_view::npos;
}

CValue FnEscape(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const CStrPtr text = ToStr(c[0]);
    const std::u16string_view in = text.View();
    // The length first: the text is made once, in the engine's budget.
    size_t length = 0;
    // Sizing example: "a é" counts 1 for a, 3 for the space as %20 and 3 for é as %E9, so 7; a
    // character from 256 up, such as U+20AC, takes 6 as %u20AC.
    for (const char16_t ch : in)
        length += KeptByEscape(ch) ? 1 : (ch < 256 ? 3 : 6);
    CheckStringLength(length);
    CStr* out = CStr::Alloc(length);
    static const char16_t kHex[] = u"0123456789ABCDEF";
    char16_t* p = out->text;
    for (const char16_t ch : in) {
        if (KeptByEscape(ch)) {
            *p++ = ch;
            continue;
        }
        *p++ = '%';
        // Characters from 256 up get the u marker and their two high hex digits; every escaped
        // character then ends with its two low digits.
        if (ch >= 256) {
            *p++ = 'u';
            *p++ = kHex[ch >> 12];
            *p++ = kHex[(ch >> 8) & 15];
        }
        *p++ = kHex[(ch >> 4) & 15];
        *p++ = kHex[ch & 15];
    }
    return CValue::String(out);
}

// Unescape: %XX and %uXXXX become the character of that code; a % not followed by its digits
// stays as it is.
int HexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The code of count hexadecimal digits at text[at], or -1.
int32_t HexCode(std::u16string_view text, size_t at, size_t count)
{
    if (at + count > text.size())
        return -1;
    int32_t code = 0;
    for (size_t i = 0; i < count; ++i) {
        const int d = HexValue(text[at + i]);
        if (d < 0)
            return -1;
        code = code * 16 + d;
    }
    return code;
}

CValue FnUnescape(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        return CValue::Null();
    const CStrPtr text = ToStr(c[0]);
    const std::u16string_view in = text.View();
    std::u16string out; // never longer than the text
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%') {
            int32_t code = -1;
            // The %u form with four hex digits is tried first; if it fails, the two-digit form is
            // tried at the same place, so "%u12" keeps its % because 'u' is not a hex digit.
            if (i + 1 < in.size() && in[i + 1] == 'u' && (code = HexCode(in, i + 2, 4)) >= 0) {
                out += char16_t(code);
                // i moves past the escape and the loop's ++i covers its last character, so "%41"
                // consumes three units and adds 'A'.
                i += 5;
                continue;
            }
            if ((code = HexCode(in, i + 1, 2)) >= 0) {
                out += char16_t(code);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return Str(out);
}

// Builds a one-dimensional array with upper bound size - 1, so an empty vector gives upper bound
// -1, and moves the values in, leaving the vector's elements moved-from.
CValue ArrayOf(std::vector<CValue>& values)
{
    const int32_t ub = int32_t(values.size()) - 1;
    CArray* a = MakeArray(std::span<const int32_t>(&ub, 1));
    for (size_t i = 0; i < values.size(); ++i)
        a->data[i] = std::move(values[i]);
    return CValue::Array(a);
}

CValue FnSplit(CBuiltinCall& c)
{
    if (IsNullArg(c, 0))
        Raise(errInvalidNull);
    const std::u16string s = TextArg(c, 0);
    // The delimiter defaults to a single space; count -1, the default, means no limit.
    const std::u16string delim = c.Has(1) ? TextArg(c, 1) : std::u16string(u" ");
    int32_t count = LongArg(c, 2, -1);
    if (count < -1)
        Raise(errInvalidCall);
    const bool text = TextCompare(c, 3);
    std::vector<CValue> parts;
    // An empty text or count 0 gives an empty array; an empty delimiter gives the whole text as
    // one element.
    if (s.empty() || count == 0)
        return ArrayOf(parts);
    if (delim.empty()) {
        parts.push_back(Str(s));
        return ArrayOf(parts);
    }
    size_t from = 0;
    // The loop stops at count - 1 pieces so the last piece takes the remainder: Split("a,b,c",
    // ",", 2) gives "a" and "b,c".
    while (count < 0 || int32_t(parts.size()) < count - 1) {
        const size_t at = Find(s, delim, from, text);
        if (at == std::u16string::npos)
            break;
        parts.push_back(Str(std::u16string_view(s).substr(from, at - from)));
        // The number of pieces is bounded by the engine's array limit, raised as out of memory.
        if (parts.size() > CurrentLimits().maxArrayElements)
            Raise(errOutOfMemory);
        from = at + delim.size();
    }
    // The text after the last delimiter, possibly empty, is always the final piece.
    parts.push_back(Str(std::u16string_view(s).substr(from)));
    return ArrayOf(parts);
}

// Filter: the texts of a one-dimensional array that hold the value (or, with Include False,
// that do not), as a new array from 0.
CValue FnFilter(CBuiltinCall& c)
{
    const CValue& a = c[0];
    if (a.type == vkNull)
        Raise(errInvalidNull);
    if (a.type != vkArray)
        Raise(errTypeMismatch);
    if (a.a->Dimensions() != 1)
        Raise(errSubscript);
    if (IsNullArg(c, 1))
        Raise(errInvalidNull);
    const std::u16string value = TextArg(c, 1);
    // Include defaults to true when absent.
    const bool include = !c.Has(2) || ToBool(c[2]);
    const bool text = TextCompare(c, 3);
    const std::u16string needle = text ? UpperText(value) : std::u16string();
    std::vector<CValue> kept;
    for (const CValue& e : a.a->data) {
        // Non-string elements are compared, and kept, in their string form.
        const CValue element = e.type == vkString ? e : CValue::String(ToStr(e));
        const std::u16string_view hay = element.StringView();
        // In text mode each element is upper-cased and searched for the upper-cased value.
        const bool holds = text ? UpperText(hay).find(needle) != std::u16string::npos
                                : hay.find(value) != std::u16string_view::npos;
        if (holds == include)
            kept.push_back(element);
    }
    return ArrayOf(kept);
}

CValue FnJoin(CBuiltinCall& c)
{
    const CValue& a = c[0];
    if (a.type != vkArray)
        Raise(errTypeMismatch);
    if (a.a->Dimensions() != 1)
        Raise(errSubscript);
    const std::u16string delim = c.Has(1) ? TextArg(c, 1) : std::u16string(u" ");
    std::u16string out;
    for (size_t i = 0; i < a.a->data.size(); ++i) {
        if (i)
            out += delim;
        const CValue& e = a.a->data[i];
        // A Null element adds nothing but still gets its delimiters, so Join(Array("a", Null,
        // "b"), "-") gives "a--b".
        if (e.type != vkNull)
            out += ToText(e);
        CheckStringLength(out.size());
    }
    return Str(out);
}

CValue FnChr(CBuiltinCall& c)
{
    // Only 0 to 255 are accepted, and the byte maps through code page 1252.
    const int32_t code = ToLong(c[0]);
    if (code < 0 || code > 255)
        Raise(errInvalidCall);
    const char16_t unit = FromAnsi(code);
    return Str(std::u16string_view(&unit, 1));
}

CValue FnChrW(CBuiltinCall& c)
{
    const int32_t code = ToLong(c[0]);
    // Negative codes from -32768 wrap by 65536 to the same unit, so ChrW(-1) is U+FFFF.
    if (code < -32768 || code > 65535)
        Raise(errInvalidCall);
    const char16_t unit = char16_t(code < 0 ? code + 65536 : code);
    return Str(std::u16string_view(&unit, 1));
}

CValue FnAsc(CBuiltinCall& c)
{
    const std::u16string s = TextArg(c, 0);
    if (s.empty())
        Raise(errInvalidCall);
    // The first code unit converts to a code page 1252 byte; when the conversion does not write
    // exactly one byte, '?' is used.
    char byte = '?';
    if (WideCharToMultiByte(CP_1252, 0, s.data(), 1, &byte, 1, nullptr, nullptr) != 1)
        byte = '?';
    return CValue::Integer(uint8_t(byte));
}

CValue FnAscW(CBuiltinCall& c)
{
    const std::u16string s = TextArg(c, 0);
    if (s.empty())
        Raise(errInvalidCall);
    // Reading the unit as int16 makes units from 0x8000 up negative, so U+FFFF gives -1.
    return CValue::Integer(int16_t(s[0]));
}

// ---- Arrays ----

CValue FnArray(CBuiltinCall& c)
{
    // Arguments are copied and DropFixedArray is called on each copy before ArrayOf moves them
    // into the new array.
    std::vector<CValue> values(c.args.begin(), c.args.end());
    for (CValue& v : values)
        v.DropFixedArray();
    return ArrayOf(values);
}

CValue Bound(CBuiltinCall& c, bool upper)
{
    const CValue& a = c[0];
    if (a.type != vkArray)
        Raise(errTypeMismatch);
    // The dimension is 1-based, defaults to 1 and must not exceed the array's dimension count.
    const int32_t dim = LongArg(c, 1, 1);
    if (dim < 1 || size_t(dim) > a.a->Dimensions())
        Raise(errSubscript);
    const int32_t lb = a.a->lbounds[size_t(dim) - 1];
    // UBound is the lower bound plus the count minus one, so a dimension with lower bound 0 and no
    // elements gives -1.
    return CValue::Long(upper ? lb + int32_t(a.a->counts[size_t(dim) - 1]) - 1 : lb);
}

CValue FnUBound(CBuiltinCall& c)
{
    return Bound(c, true);
}
CValue FnLBound(CBuiltinCall& c)
{
    return Bound(c, false);
}

// ---- Colours, boxes, Err ----

CValue FnRGB(CBuiltinCall& c)
{
    // Each part raises when negative and is clamped to 255 above; red sits in the low byte, so
    // RGB(255, 0, 0) is 255, the value of VBRED below.
    auto part = [&c](size_t i) {
        const int32_t v = ToLong(c[i]);
        if (v < 0)
            Raise(errInvalidCall);
        return std::min(v, 255);
    };
    return CValue::Long(part(0) | (part(1) << 8) | (part(2) << 16));
}

// ---- The script's locale ----

CValue FnGetLocale(CBuiltinCall& c)
{
    // A stored 0 means no locale chosen, in which case the user's locale is reported.
    const LCID chosen = c.run.Locale();
    return CValue::Long(int32_t(chosen ? chosen : UserLocaleId()));
}

// SetLocale: the locale of this engine's conventions from now on, by identifier or tag; the
// previous one is the value. Only the engine's own conventions change.
CValue FnSetLocale(CBuiltinCall& c)
{
    // The previous locale is read before anything changes so it can be returned.
    const CValue previous = FnGetLocale(c);
    const CValue arg = DefaultValue(c[0]);
    if (arg.type == vkNull)
        Raise(errInvalidNull);
    // A string is taken as a locale tag and anything else as a numeric identifier; a lookup giving
    // 0 raises invalid call.
    const LCID lcid = arg.type == vkString ? LocaleIdOfTag(arg.StringView()) : LocaleIdOfNumber(ToLong(arg));
    if (!lcid)
        Raise(errInvalidCall);
    // Choosing the user's own locale stores 0, the same state as never choosing one.
    c.run.Locale() = lcid == UserLocaleId() ? 0 : lcid;
    return previous;
}

IScriptSiteUserInterface& UserInterface(CBuiltinCall& c)
{
    // Without a host user interface the call raises a permission error naming the function.
    IScriptSiteUserInterface* ui = c.run.Host().UserInterface();
    if (!ui)
        Raise(errPermission, c.name);
    return *ui;
}

CValue FnMsgBox(CBuiltinCall& c)
{
    IScriptSiteUserInterface& ui = UserInterface(c);
    const std::u16string text = TextArg(c, 0);
    const int32_t buttons = LongArg(c, 1, 0);
    const std::u16string title = c.Has(2) ? TextArg(c, 2) : std::u16string();
    int result = 0;
    // The box is counted on the run before the host is asked; a failing host call raises a
    // permission error.
    c.run.CountBox();
    const HRESULT hr = ui.MessageBox(text.c_str(), title.c_str(), UINT(buttons), &result);
    if (FAILED(hr))
        Raise(errPermission, c.name);
    return CValue::Integer(result);
}

CValue FnInputBox(CBuiltinCall& c)
{
    IScriptSiteUserInterface& ui = UserInterface(c);
    const std::u16string prompt = TextArg(c, 0);
    const std::u16string title = c.Has(1) ? TextArg(c, 1) : std::u16string();
    const std::u16string initial = c.Has(2) ? TextArg(c, 2) : std::u16string();
    // Position arguments default to -1 when absent.
    const int x = LongArg(c, 3, -1), y = LongArg(c, 4, -1);
    BSTR answer = nullptr;
    c.run.CountBox();
    const HRESULT hr = ui.InputBox(prompt.c_str(), title.c_str(), initial.c_str(), x, y, &answer);
    if (FAILED(hr))
        Raise(errPermission, c.name);
    // A null answer from the host gives Empty; otherwise the text is copied into a script string
    // and the host's string freed.
    if (!answer)
        return CValue();
    CValue r = Str(std::u16string_view(answer, SysStringLen(answer)));
    SysFreeString(answer);
    return r;
}

CValue FnErr(CBuiltinCall& c)
{
    return CValue::Object(c.run.Host().ErrObject());
}

// ---- Left out on purpose ----

CValue FnNoCreation(CBuiltinCall& c)
{
    // CreateObject and GetObject both map here, and every call raises cannot-create with the name
    // used in the script.
    RaiseText(errCantCreate, u"Form scripts cannot create or open objects: '" + std::u16string(c.name) + u"'");
}

// kAny as maxArgs turns off the upper argument check in CallBuiltin.
constexpr uint8_t kAny = 255;

// Each entry holds a name, a minimum and maximum argument count and the function; names are
// upper-case because lookup matches them exactly against upper-case names.
const SBuiltin kBuiltins[] = {
    {u"ABS", 1, 1, FnAbs},
    {u"ARRAY", 0, kAny, FnArray},
    {u"ASC", 1, 1, FnAsc},
    {u"ASCW", 1, 1, FnAscW},
    {u"ATN", 1, 1, FnAtn},
    {u"CBOOL", 1, 1, FnConvert<bool, ToBool, CValue::Boolean>},
    {u"CBYTE", 1, 1, FnConvert<uint8_t, ToByte, MakeByte>},
    {u"CCUR", 1, 1, FnConvert<int64_t, ToCurrency, CValue::Currency>},
    {u"CDATE", 1, 1, FnConvert<double, ToDate, CValue::Date>},
    {u"CDBL", 1, 1, FnConvert<double, ToDouble, CValue::Double>},
    {u"CHR", 1, 1, FnChr},
    {u"CHRW", 1, 1, FnChrW},
    {u"CINT", 1, 1, FnConvert<int16_t, ToInteger, MakeInteger>},
    {u"CLNG", 1, 1, FnConvert<int32_t, ToLong, CValue::Long>},
    {u"COS", 1, 1, FnCos},
    {u"CREATEOBJECT", 0, kAny, FnNoCreation},
    {u"CSNG", 1, 1, FnConvert<float, ToSingle, CValue::Single>},
    {u"CSTR", 1, 1, FnConvert<CStrPtr, ToStr, MakeText>},
    {u"ERR", 0, 0, FnErr},
    {u"ESCAPE", 1, 1, FnEscape},
    {u"EXP", 1, 1, FnExp},
    {u"FILTER", 2, 4, FnFilter},
    {u"FIX", 1, 1, FnFix},
    {u"GETLOCALE", 0, 0, FnGetLocale},
    {u"GETOBJECT", 0, kAny, FnNoCreation},
    {u"HEX", 1, 1, FnHex},
    {u"INPUTBOX", 1, 7, FnInputBox},
    {u"INSTR", 2, 4, FnInStr},
    {u"INSTRREV", 2, 4, FnInStrRev},
    {u"INT", 1, 1, FnInt},
    {u"ISARRAY", 1, 1, FnIs<HoldsArray>},
    {u"ISDATE", 1, 1, FnIs<IsDateValue>},
    {u"ISEMPTY", 1, 1, FnIs<HoldsEmpty>},
    {u"ISNULL", 1, 1, FnIs<HoldsNull>},
    {u"ISNUMERIC", 1, 1, FnIs<IsNumericValue>},
    {u"ISOBJECT", 1, 1, FnIs<HoldsObject>},
    {u"JOIN", 1, 2, FnJoin},
    {u"LBOUND", 1, 2, FnLBound},
    {u"LCASE", 1, 1, FnLCase},
    {u"LEFT", 2, 2, FnLeft},
    {u"LEN", 1, 1, FnLen},
    {u"LOG", 1, 1, FnLog},
    {u"LTRIM", 1, 1, FnLTrim},
    {u"MID", 2, 3, FnMid},
    {u"MSGBOX", 1, 5, FnMsgBox},
    {u"OCT", 1, 1, FnOct},
    {u"RANDOMIZE", 0, 1, FnRandomize},
    {u"REPLACE", 3, 6, FnReplace},
    {u"RGB", 3, 3, FnRGB},
    {u"RIGHT", 2, 2, FnRight},
    {u"RND", 0, 1, FnRnd},
    {u"ROUND", 1, 2, FnRound},
    {u"RTRIM", 1, 1, FnRTrim},
    {u"SETLOCALE", 1, 1, FnSetLocale},
    {u"SGN", 1, 1, FnSgn},
    {u"SIN", 1, 1, FnSin},
    {u"SPACE", 1, 1, FnSpace},
    {u"SPLIT", 1, 4, FnSplit},
    {u"SQR", 1, 1, FnSqr},
    {u"STRCOMP", 2, 3, FnStrComp},
    {u"STRING", 2, 2, FnString},
    {u"STRREVERSE", 1, 1, FnStrReverse},
    {u"TAN", 1, 1, FnTan},
    {u"TRIM", 1, 1, FnTrim},
    {u"TYPENAME", 1, 1, FnTypeName},
    {u"UBOUND", 1, 2, FnUBound},
    {u"UCASE", 1, 1, FnUCase},
    {u"UNESCAPE", 1, 1, FnUnescape},
    {u"VARTYPE", 1, 1, FnVarType},
};

struct SConstant
{
    const char16_t* name;
    int32_t value;
    // Decides the constant's subtype: vkLong gives a Long, any other value an Integer.
    uint16_t type; // vkInteger, vkLong; strings below
};

// Searched linearly by FindBuiltinConstant; the colours and VBOBJECTERROR are Long, the rest
// Integer.
const SConstant kNumberConstants[] = {
    {u"VBEMPTY", 0, vkInteger},         {u"VBNULL", 1, vkInteger},          {u"VBINTEGER", 2, vkInteger},
    {u"VBLONG", 3, vkInteger},          {u"VBSINGLE", 4, vkInteger},        {u"VBDOUBLE", 5, vkInteger},
    {u"VBCURRENCY", 6, vkInteger},      {u"VBDATE", 7, vkInteger},          {u"VBSTRING", 8, vkInteger},
    {u"VBOBJECT", 9, vkInteger},        {u"VBERROR", 10, vkInteger},        {u"VBBOOLEAN", 11, vkInteger},
    {u"VBVARIANT", 12, vkInteger},      {u"VBDATAOBJECT", 13, vkInteger},   {u"VBDECIMAL", 14, vkInteger},
    {u"VBBYTE", 17, vkInteger},         {u"VBARRAY", 8192, vkInteger},      {u"VBBINARYCOMPARE", 0, vkInteger},
    {u"VBTEXTCOMPARE", 1, vkInteger},   {u"VBDATABASECOMPARE", 2, vkInteger}, {u"VBUSESYSTEMDAYOFWEEK", 0, vkInteger},
    {u"VBSUNDAY", 1, vkInteger},        {u"VBMONDAY", 2, vkInteger},        {u"VBTUESDAY", 3, vkInteger},
    {u"VBWEDNESDAY", 4, vkInteger},     {u"VBTHURSDAY", 5, vkInteger},      {u"VBFRIDAY", 6, vkInteger},
    {u"VBSATURDAY", 7, vkInteger},      {u"VBUSESYSTEM", 0, vkInteger},     {u"VBFIRSTJAN1", 1, vkInteger},
    {u"VBFIRSTFOURDAYS", 2, vkInteger}, {u"VBFIRSTFULLWEEK", 3, vkInteger}, {u"VBGENERALDATE", 0, vkInteger},
    {u"VBLONGDATE", 1, vkInteger},      {u"VBSHORTDATE", 2, vkInteger},     {u"VBLONGTIME", 3, vkInteger},
    {u"VBSHORTTIME", 4, vkInteger},     {u"VBOKONLY", 0, vkInteger},        {u"VBOKCANCEL", 1, vkInteger},
    {u"VBABORTRETRYIGNORE", 2, vkInteger}, {u"VBYESNOCANCEL", 3, vkInteger}, {u"VBYESNO", 4, vkInteger},
    {u"VBRETRYCANCEL", 5, vkInteger},   {u"VBCRITICAL", 16, vkInteger},     {u"VBQUESTION", 32, vkInteger},
    {u"VBEXCLAMATION", 48, vkInteger},  {u"VBINFORMATION", 64, vkInteger},  {u"VBDEFAULTBUTTON1", 0, vkInteger},
    {u"VBDEFAULTBUTTON2", 256, vkInteger}, {u"VBDEFAULTBUTTON3", 512, vkInteger},
    {u"VBDEFAULTBUTTON4", 768, vkInteger}, {u"VBAPPLICATIONMODAL", 0, vkInteger},
    {u"VBSYSTEMMODAL", 4096, vkInteger}, {u"VBOK", 1, vkInteger},           {u"VBCANCEL", 2, vkInteger},
    {u"VBABORT", 3, vkInteger},         {u"VBRETRY", 4, vkInteger},         {u"VBIGNORE", 5, vkInteger},
    {u"VBYES", 6, vkInteger},           {u"VBNO", 7, vkInteger},            {u"VBUSEDEFAULT", -2, vkInteger},
    {u"VBTRUE", -1, vkInteger},         {u"VBFALSE", 0, vkInteger},         {u"VBBLACK", 0x000000, vkLong},
    {u"VBRED", 0x0000FF, vkLong},       {u"VBGREEN", 0x00FF00, vkLong},     {u"VBYELLOW", 0x00FFFF, vkLong},
    {u"VBBLUE", 0xFF0000, vkLong},      {u"VBMAGENTA", 0xFF00FF, vkLong},   {u"VBCYAN", 0xFFFF00, vkLong},
    {u"VBWHITE", 0xFFFFFF, vkLong},     {u"VBOBJECTERROR", int32_t(0x80040000), vkLong},
};

struct STextConstant
{
    const char16_t* name;
    const char16_t* text;
    // Explicit lengths let VBNULLCHAR hold one zero unit, which a length found by scanning for a
    // terminator would treat as empty.
    size_t length;
};

const STextConstant kTextConstants[] = {
    {u"VBCR", u"\r", 1},        {u"VBLF", u"\n", 1},       {u"VBCRLF", u"\r\n", 2},
    {u"VBNEWLINE", u"\r\n", 2}, {u"VBTAB", u"\t", 1},      {u"VBNULLCHAR", u"\0", 1},
    {u"VBNULLSTRING", u"", 0},  {u"VBFORMFEED", u"\f", 1}, {u"VBVERTICALTAB", u"\v", 1},
};

} // namespace

const SBuiltin* FindBuiltin(std::u16string_view upperName)
{
    // Built once, on first use, from this file's table and then the date, format and code tables;
    // emplace keeps the first entry for a name, so on a duplicate the earlier table in this order
    // wins.
    static const std::unordered_map<std::u16string_view, const SBuiltin*> table = [] {
        std::unordered_map<std::u16string_view, const SBuiltin*> map;
        for (const SBuiltin& b : kBuiltins)
            map.emplace(b.name, &b);
        for (const SBuiltin& b : DateBuiltins())
            map.emplace(b.name, &b);
        for (const SBuiltin& b : FormatBuiltins())
            map.emplace(b.name, &b);
        for (const SBuiltin& b : CodeBuiltins())
            map.emplace(b.name, &b);
        return map;
    }();
    auto it = table.find(upperName);
    // Unknown names give null; callers must pass the name already in upper case.
    return it == table.end() ? nullptr : it->second;
}

bool FindBuiltinConstant(std::u16string_view upperName, CValue& out)
{
    // Quick reject: every constant name here starts with VB and has at least four characters.
    if (upperName.size() < 4 || upperName.substr(0, 2) != u"VB")
        return false;
    for (const SConstant& k : kNumberConstants) {
        if (upperName == k.name) {
            out = k.type == vkLong ? CValue::Long(k.value) : CValue::Integer(k.value);
            return true;
        }
    }
    for (const STextConstant& k : kTextConstants) {
        if (upperName == k.name) {
            out = CValue::String(std::u16string_view(k.text, k.length));
            return true;
        }
    }
    return false;
}

CValue CallBuiltin(CFrame& f, const SBuiltin& builtin, std::span<CExpr* const> args, std::u16string_view name)
{
    // The argument count is checked before any argument is evaluated, so a wrong count raises
    // before any argument's side effects.
    if (args.size() < builtin.minArgs || (builtin.maxArgs != kAny && args.size() > builtin.maxArgs))
        Raise(errArgCount, name);
    constexpr size_t kInline = 8;
    CValue inlineValues[kInline];
    std::vector<CValue> more;
    std::span<CValue> values;
    // Up to eight values live in a stack array; more go to a vector, first bounded by the engine's
    // array limit.
    if (args.size() <= kInline) {
        // Arguments are evaluated left to right, each once, before the function runs.
        for (size_t i = 0; i < args.size(); ++i)
            inlineValues[i] = args[i]->Eval(f);
        values = std::span<CValue>(inlineValues, args.size());
    } else {
        if (args.size() > CurrentLimits().maxArrayElements)
            Raise(errOutOfMemory);
        for (CExpr* a : args)
            more.push_back(a->Eval(f));
        values = more;
    }
    // The call refers to the values through a span, so they must outlive fn; as locals of this
    // function they do.
    CBuiltinCall call{values, *f.run, name, f};
    return builtin.fn(call);
}

} // namespace qxvbs
