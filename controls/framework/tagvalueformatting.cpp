/*
 * Converts between the raw value a tag holds and the number an operator sees or types. Scale
 * applies factor and offset, both read back through FloatAsDecimal so a float 0.1 counts as the
 * decimal 0.1, and rounds the result to 15 significant digits. Unscale inverts that without
 * rounding, and ReadEntry settles the leftover binary tail before fitting the entry to the tag
 * type's float or whole-number range. Refusals carry a message built from resource strings, with
 * bounds scaled into shown units. Serialize writes the six fields in a fixed order and stores the
 * scaling flag as one byte through StoreFlag and LoadFlag.
 */
#include "framework/tagvalueformatting.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "framework/writtenvalue.h"

#include "operatornumber.h"
#include "resstring.h"
#include "timetext.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

// A float as the decimal number its shortest text names.
double FloatAsDecimal(float number)
{
    // to_chars without a precision writes the shortest text that reads back as the same float. For
    // example 0.1f gives "0.1", which from_chars then reads as the double 0.1 rather than
    // 0.100000001490116.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, number);
    // Starts from the plain widening, so if either conversion fails the float's own double value
    // is returned.
    double decimal = number;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, decimal);
    return decimal;
}

// A double to 15 significant digits, the most a double keeps of any decimal.
double ToSignificant15(double number)
{
    // Infinities and NaN are returned unchanged, since there are no digits to round.
    if (!std::isfinite(number))
        return number;
    char text[64];
    // General format with precision 15 rounds to 15 significant digits. A product such as 0.1 *
    // 1001 that carries a binary tail prints as "100.1" and is read back as the double nearest
    // 100.1.
    const auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::general, 15);
    double rounded = number;
    if (written.ec == std::errc())
        std::from_chars(text, written.ptr, rounded);
    return rounded;
}

// Text of a bound for the refusal messages, through OperatorNumberText.
CString ShownWords(double number)
{
    return CString(OperatorNumberText(number).c_str());
}

// Sets the message and passes the code on, so each refusal in ReadEntry is a single return.
HRESULT RefuseEntry(HRESULT code, CString& why, const CString& text)
{
    why = text;
    return code;
}

} // namespace

IMPLEMENT_SERIAL(CTagValueFormatting, CObject, VERSIONABLE_SCHEMA | 1)

CTagValueFormatting::CTagValueFormatting(const CTagValueFormatting& other)
    : CObject(), m_falseText(other.m_falseText), m_trueText(other.m_trueText), m_scaling(other.m_scaling),
      m_decimals(other.m_decimals), m_offset(other.m_offset), m_factor(other.m_factor)
{
}

// Copies the same six fields as the copy constructor; nothing of the CObject base is copied.
CTagValueFormatting& CTagValueFormatting::operator=(const CTagValueFormatting& other)
{
    m_falseText = other.m_falseText;
    m_trueText = other.m_trueText;
    m_scaling = other.m_scaling;
    m_decimals = other.m_decimals;
    m_offset = other.m_offset;
    m_factor = other.m_factor;
    return *this;
}

// The field order here is the archive format. Loading must read the fields in exactly the order
// they were stored, so both branches have to change together.
void CTagValueFormatting::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_falseText << m_trueText;
        // Any non-zero m_scaling is stored as 1, and loading only ever yields 0 or 1.
        StoreFlag(ar, m_scaling != 0);
        ar << m_decimals << m_offset << m_factor;
    } else {
        ar >> m_falseText >> m_trueText;
        m_scaling = LoadFlag(ar) ? 1 : 0;
        ar >> m_decimals >> m_offset >> m_factor;
    }
}

// Scaling compares as a flag, so values 1 and 2 count as equal, which matches what Serialize
// keeps. The floats compare exactly.
bool CTagValueFormatting::operator==(const CTagValueFormatting& other) const
{
    return m_falseText == other.m_falseText && m_trueText == other.m_trueText &&
           (m_scaling != 0) == (other.m_scaling != 0) && m_decimals == other.m_decimals &&
           m_offset == other.m_offset && m_factor == other.m_factor;
}

double CTagValueFormatting::Factor() const
{
    return FloatAsDecimal(m_factor);
}

double CTagValueFormatting::Offset() const
{
    return FloatAsDecimal(m_offset);
}

double CTagValueFormatting::Scale(double raw) const
{
    if (!m_scaling)
        return raw;
    // Example: with factor 0.1, offset 0 and raw 1001, the product has a binary tail, and
    // ToSignificant15 turns it into 100.1.
    return ToSignificant15(Factor() * raw + Offset());
}

bool CTagValueFormatting::Unscale(double shown, double& raw) const
{
    if (!m_scaling) {
        raw = shown;
        return true;
    }
    // A zero factor sends every raw value to the offset, so no raw value can be recovered. The
    // test is made on the stored float, before any division.
    if (m_factor == 0.0f)
        return false;
    // This is not rounded like Scale, so the result may carry a tail: (100.1 - 0) / 0.1 gives
    // 1000.9999999999999, which ReadEntry settles.
    raw = (shown - Offset()) / Factor();
    return true;
}

CString CTagValueFormatting::ScaledText(double raw, bool isFloat) const
{
    // The scaled number goes to FormatVariantValue as a VT_R8 variant, together with the tag's
    // decimals and the float flag.
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_R8;
    number.dblVal = Scale(raw);
    return FormatVariantValue(number, m_decimals, isFloat ? TRUE : FALSE);
}

HRESULT CTagValueFormatting::ReadEntry(const std::string& text, int type, double& shown, double& raw,
                                       CString& why) const
{
    // Cleared first, so an accepted entry leaves no earlier message behind.
    why.Empty();
    SOperatorNumber read;
    if (!ReadOperatorNumber(text, read))
        return RefuseEntry(CTL_E_TYPEMISMATCH, why,
                      FormatResourceMessage(IDS_WRITE_NOT_A_NUMBER, CString(text.c_str()),
                                            CString(OperatorDecimalSign().c_str())));
    // The trimmed entry is the text quoted back in the later messages.
    CString entry(text.c_str());
    entry.Trim();
    shown = read.value;
    double exact = 0;
    // The entry is also refused as not a number when it is infinite, when the factor is zero, or
    // when unscaling overflows to infinity.
    if (!std::isfinite(shown) || !Unscale(shown, exact) || !std::isfinite(exact))
        return RefuseEntry(CTL_E_TYPEMISMATCH, why,
                      FormatResourceMessage(IDS_WRITE_NOT_A_NUMBER, entry, CString(OperatorDecimalSign().c_str())));
    if (type == kAddressFloat) {
        // A Float tag takes any value that rounds to a float. The bounds in the message are
        // -FLT_MAX and FLT_MAX passed through Scale, so they are given in shown units.
        if (!RoundsToFloat(exact))
            return RefuseEntry(CTL_E_OVERFLOW, why,
                      FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, entry, ShownWords(Scale(-FLT_MAX)),
                                                ShownWords(Scale(FLT_MAX))));
        // The double is rounded through float, so raw is exactly the value the tag will hold.
        raw = double(float(exact));
        return S_OK;
    }
    long long low = 0;
    long long high = 0;
    // A type with no whole-number range takes the unscaled double as it is.
    if (!TagTypeRange(type, low, high)) {
        raw = exact;
        return S_OK;
    }
    // The division leaves a tail of the double's last digits (100.1 / 0.1 is 1000.9999999999999):
    // what is that close to a whole number names it.
    const double nearest = std::nearbyint(exact);
    // The tolerance is relative: 1e-9 of the nearest whole number, and never less than 1e-9. For
    // example 1000.9999999999999 lies about 1e-13 from 1001 and is taken as 1001, while 1000.5 is
    // refused.
    if (std::fabs(exact - nearest) > 1e-9 * std::max(1.0, std::fabs(nearest))) {
        // The message names the two whole raw values on either side of the entry, scaled back into
        // shown units. A negative factor reverses their order, hence the swap.
        double below = Scale(std::floor(exact));
        double above = Scale(std::ceil(exact));
        if (below > above)
            std::swap(below, above);
        return RefuseEntry(CTL_E_INVALIDPROPERTYVALUE, why,
                      FormatResourceMessage(IDS_WRITE_BETWEEN_SCALED, entry, ShownWords(below), ShownWords(above)));
    }
    // The range check is made on the whole number. Its bounds are scaled and ordered the same way
    // as above.
    if (nearest < double(low) || nearest > double(high)) {
        double first = Scale(double(low));
        double last = Scale(double(high));
        if (first > last)
            std::swap(first, last);
        return RefuseEntry(CTL_E_OVERFLOW, why,
                      FormatResourceMessage(IDS_WRITE_OUT_OF_RANGE, entry, ShownWords(first), ShownWords(last)));
    }
    // Turns a -0.0 result into 0.
    raw = nearest == 0 ? 0 : nearest;
    return S_OK;
}

void StoreFlag(CArchive& ar, bool value)
{
    ar << BYTE(value ? 1 : 0);
}

bool LoadFlag(CArchive& ar)
{
    BYTE value = 0;
    ar >> value;
    // Any non-zero byte reads as true.
    return value != 0;
}
