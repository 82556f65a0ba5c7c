/*
 * Implements the helpers declared in objecttest.h: CallByName invokes a member through the
 * object's IDispatch, frees its arguments and turns a failure into a VT_ERROR variant; Long and
 * Text wrap a value in a fresh variant.
 */
#include "objecttest.h"

VARIANT CallByName(CHyperOb& object, const char* name, WORD flags, std::vector<VARIANT> args)
{
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    const HRESULT hr = InvokeByName(object.GetIDispatch(FALSE), name, flags, args, &result, &info);
    for (VARIANT& arg : args)
        VariantClear(&arg);
    if (FAILED(hr)) {
        VariantClear(&result);
        result.vt = VT_ERROR;
        // When the member raised an exception, the code it put in EXCEPINFO is the reported
        // failure, not the generic DISP_E_EXCEPTION.
        result.scode = hr == DISP_E_EXCEPTION ? info.scode : hr;
    }
    ClearExcepInfo(&info);
    return result;
}

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Text(const char* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(text);
    return v;
}
