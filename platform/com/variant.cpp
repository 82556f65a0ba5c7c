/*
 * Checks VARIANT type tags and provides the C calls that empty, free and copy VARIANTs.
 * VariantClear frees a BSTR or releases an interface, then zeroes the VARIANT; VariantCopy clears
 * dest through VariantClear before duplicating text or adding a reference, and VariantCopyInd
 * reads a by-reference source into a plain value and passes it to VariantCopy. The copy and clear
 * calls check types with IsValidVariantType first and refuse non-null arrays with E_NOTIMPL.
 */
#include "com/variant.h"

#include "com/unknwn.h"

#include "vartypes.h"

#include <cstring>

namespace qxcom {

bool IsValidVariantType(VARTYPE vt)
{
    if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF))
        return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    // Base types 0 to 14 except VT_VARIANT, and 16 to 23; 15 and VT_VOID are not.
    // VT_BYREF|VT_VARIANT is valid, a bare VT_VARIANT or VT_ARRAY|VT_NULL is not.
    const bool plain = base <= VT_DECIMAL && base != VT_VARIANT;
    const bool sized = base >= VT_I1 && base <= VT_UINT;
    if (vt & (VT_ARRAY | VT_BYREF)) {
        // A reference or array of nothing is meaningless; one of VARIANTs is fine.
        return (plain || sized || base == VT_VARIANT) && base != VT_EMPTY && base != VT_NULL;
    }
    return plain || sized;
}

} // namespace qxcom

using qxcom::IsValidVariantType;

extern "C" {

void VariantInit(VARIANTARG* var)
{
    if (var)
        std::memset(var, 0, sizeof *var);
}

HRESULT VariantClear(VARIANTARG* var)
{
    if (!var)
        return E_INVALIDARG;
    if (!IsValidVariantType(var->vt))
        return DISP_E_BADVARTYPE;
    // A by-reference value only points at the caller's data, so nothing is freed.
    if (!(var->vt & VT_BYREF)) {
        if (var->vt & VT_ARRAY) {
            if (var->parray)
                return E_NOTIMPL;
        } else if (var->vt == VT_BSTR) {
            SysFreeString(var->bstrVal);
        } else if (var->vt == VT_UNKNOWN || var->vt == VT_DISPATCH) {
            // IDispatch begins with IUnknown's methods, so one Release serves both.
            if (var->punkVal)
                var->punkVal->Release();
        }
    }
    std::memset(var, 0, sizeof *var);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Copying a VARIANT onto itself must not clear it first, which would free the value being
    // copied.
    if (dest == src)
        return IsValidVariantType(src->vt) ? S_OK : DISP_E_BADVARTYPE;
    if (!IsValidVariantType(src->vt))
        return DISP_E_BADVARTYPE;
    // Refuse what cannot be copied before dest is touched.
    if (!(src->vt & VT_BYREF)) {
        if ((src->vt & VT_ARRAY) && src->parray)
            return E_NOTIMPL;
    }
    // A failed clear (a non-null array in dest) leaves dest untouched.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Copied by byte length, so an odd byte count or embedded zeros survive; if allocation
        // fails, dest is already VT_EMPTY.
        BSTR copy =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy)
            return E_OUTOFMEMORY;
        *dest = *src;
        dest->bstrVal = copy;
        return S_OK;
    }
    *dest = *src;
    if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal)
        src->punkVal->AddRef();
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    if (!IsValidVariantType(src->vt))
        return DISP_E_BADVARTYPE;
    const VARTYPE plain = VARTYPE(src->vt & ~VT_BYREF);
    if (!src->byref)
        return E_INVALIDARG;
    if (plain & VT_ARRAY)
        return E_NOTIMPL;
    if (plain == VT_VARIANT) {
        const VARIANT* inner = src->pvarVal;
        if (inner->vt & VT_BYREF)
            return E_INVALIDARG;
        // dest may be the very VARIANT the reference points to.
        VARIANT copy;
        VariantInit(&copy);
        const HRESULT hr = VariantCopy(&copy, inner);
        if (FAILED(hr))
            return hr;
        VariantClear(dest);
        *dest = copy;
        return S_OK;
    }
    const size_t bytes = VariantValueBytes(plain);
    // VT_DECIMAL gives 0, so a reference to one is refused here.
    if (bytes == 0)
        return E_NOTIMPL;
    VARIANT value;
    VariantInit(&value);
    value.vt = plain;
    std::memcpy(&value.llVal, src->byref, bytes);
    // VariantCopy duplicates the text and adds a reference to an interface: dest owns them.
    return VariantCopy(dest, &value);
}

} // extern "C"
