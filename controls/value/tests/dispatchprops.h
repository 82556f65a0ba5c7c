// A control's properties through its IDispatch, for tests: numbers and texts read, values put.
#ifndef QX_PELLINX_TESTS_DISPATCHPROPS_H
#define QX_PELLINX_TESTS_DISPATCHPROPS_H

#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/variant.h"

#include <string>
#include <vector>

namespace dispatchprops {

inline HRESULT Get(IDispatch* control, const char* name, VARIANT& value)
{
    VariantInit(&value);
    return InvokeByName(control, name, DISPATCH_PROPERTYGET, {}, &value);
}
// The property as a number; -100000 when it cannot be read as one.
inline double GetNumber(IDispatch* control, const char* name)
{
    VARIANT value;
    if (FAILED(Get(control, name, value)) || FAILED(VariantChangeType(&value, &value, 0, VT_R8))) {
        VariantClear(&value);
        return -100000;
    }
    return value.dblVal;
}
// The property as a text; "<none>" when it is not one.
inline std::string GetText(IDispatch* control, const char* name)
{
    VARIANT value;
    std::string text = "<none>";
    if (SUCCEEDED(Get(control, name, value)) && value.vt == VT_BSTR)
        text = Utf8FromBstr(value.bstrVal);
    VariantClear(&value);
    return text;
}
inline HRESULT Put(IDispatch* control, const char* name, VARIANT value)
{
    std::vector<VARIANT> args{value};
    return InvokeByName(control, name, DISPATCH_PROPERTYPUT, {args.data(), args.size()}, nullptr);
}
inline HRESULT PutLong(IDispatch* control, const char* name, LONG number)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return Put(control, name, value);
}
inline HRESULT PutBool(IDispatch* control, const char* name, bool on)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return Put(control, name, value);
}

} // namespace dispatchprops

#endif
