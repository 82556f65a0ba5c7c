// A polled register in the tag's type, its number types made one, and the viewer's
// demand-sampling switch.
#include "value/valueconvert.h"

#include "framework/basectrl.h"

#include "com/quorixdata.h"

#include "com/bstr.h"
#include "com/unknwn.h"

#include <cmath>
#include <cstring>

VARIANT RawToVariant(DWORD raw, LONG type)
{
    VARIANT value;
    VariantInit(&value);
    switch (type) {
    case kAddressDigital:
        value.vt = VT_BOOL;
        value.boolVal = raw ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kAddressByte:
        value.vt = VT_UI1;
        value.bVal = BYTE(raw);
        break;
    case kAddressInt:
        value.vt = VT_I2;
        // Only the low 16 bits count, and they are read as signed: raw 0x0001FFFF gives -1.
        value.iVal = SHORT(WORD(raw));
        break;
    case kAddressWord:
        value.vt = VT_UI2;
        value.uiVal = WORD(raw);
        break;
    case kAddressLong:
        value.vt = VT_I4;
        value.lVal = LONG(raw);
        break;
    case kAddressFloat: {
        float number;
        // The register's bits are copied, not converted, so raw 0x3F800000 reads as 1.0.
        std::memcpy(&number, &raw, sizeof number);
        value.vt = VT_R4;
        value.fltVal = number;
        break;
    }
    case kAddressSignedByte:
        value.vt = VT_I1;
        value.cVal = char(BYTE(raw));
        break;
    case kAddressDWord:
        // A DWord goes to VT_R8 rather than VT_I4, so values past 0x7FFFFFFF, such as 4294967295,
        // stay positive and exact.
        value.vt = VT_R8;
        value.dblVal = double(raw);
        break;
    default:
        break;
    }
    return value;
}

void NormaliseVariant(VARIANT& value)
{
    switch (value.vt) {
    case VT_UI1: {
        const SHORT widened = SHORT(value.bVal);
        value.vt = VT_I2;
        value.iVal = widened;
        break;
    }
    case VT_UI2: {
        // VT_UI2 widens to VT_I4 rather than VT_I2, because 65535 would not fit a SHORT.
        const LONG widened = LONG(value.uiVal);
        value.vt = VT_I4;
        value.lVal = widened;
        break;
    }
    case VT_UI4: {
        const ULONG raw = value.ulVal;
        // A VT_UI4 of 2147483648 is past LONG's range and becomes the double 2147483648.0.
        if (raw <= 0x7FFFFFFFu) {
            value.vt = VT_I4;
            value.lVal = LONG(raw);
        } else {
            value.vt = VT_R8;
            value.dblVal = double(raw);
        }
        break;
    }
    default:
        break;
    }
}

bool ReadDemandSampling(IOleClientSite* site)
{
    CComPtr<IProperty> property;
    // No site, or a site without IProperty, means no demand sampling.
    if (!site || FAILED(ComQuery(site, &property)) || !property)
        return false;
    VARIANT value;
    VariantInit(&value);
    BSTR name = BstrFromUtf8("DemandSamplingInSorvik");
    const HRESULT hr = property->GetProperty(name, &value);
    SysFreeString(name);
    // The property is coerced to VT_I2 and must equal VARIANT_TRUE (-1), so a stored 1 or a failed
    // coercion counts as off.
    const bool on =
        SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I2)) && value.iVal == VARIANT_TRUE;
    VariantClear(&value);
    return on;
}

bool SameTagValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
        return false;
    if (a.vt == VT_BSTR) {
        const UINT length = SysStringLen(a.bstrVal);
        return length == SysStringLen(b.bstrVal) &&
               (length == 0 || std::memcmp(a.bstrVal, b.bstrVal, length * sizeof(OLECHAR)) == 0);
    }
    if (a.vt == VT_R4)
        return a.fltVal == b.fltVal || (std::isnan(a.fltVal) && std::isnan(b.fltVal));
    if (a.vt == VT_R8)
        return a.dblVal == b.dblVal || (std::isnan(a.dblVal) && std::isnan(b.dblVal));
    const unsigned bytes = VariantValueBytes(a.vt);
    // Other types compare the first VariantValueBytes(a.vt) bytes of the union; a type with no
    // bytes always counts as the same.
    return bytes == 0 || std::memcmp(&a.llVal, &b.llVal, bytes) == 0;
}

bool IsOleColor(OLE_COLOR color)
{
    // With a null palette and a null output, the call only asks whether the colour translates.
    return SUCCEEDED(OleTranslateColor(color, nullptr, nullptr));
}

OLE_COLOR StoredColor(OLE_COLOR stored, OLE_COLOR fallback)
{
    return IsOleColor(stored) ? stored : fallback;
}
