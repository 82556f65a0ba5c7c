#include "hostedprint.h"

#include "hostloop.h"

#include "ui/winuser.h"
#include "ui/wnd.h"

#include "base/textconv.h"
#include "com/bstr.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "com/objidl.h"
#include "com/objbase.h"
#include "com/variant.h"

#include <cstdio>
#include <string>
#include <vector>

namespace qxhost {

namespace {

// A form's windows nest a few levels; a bound keeps a strange tree from running on.
constexpr size_t kMaxWindows = 4096;

BOOL CALLBACK CollectWindow(HWND window, LPARAM list)
{
    auto& windows = *reinterpret_cast<std::vector<HWND>*>(list);
    windows.push_back(window);
    return windows.size() < kMaxWindows;
}

// The control's own interface of type I for a window, with a reference: the control's window
// is the control itself (an in-process control is a window object), or a window of the
// container that holds a control site.
template <class I> I* ControlInterface(HWND window, REFIID iid)
{
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    if (!wnd)
        return nullptr;
    void* found = nullptr;
    if (SUCCEEDED(wnd->ExternalQueryInterface(iid, &found)) && found)
        return static_cast<I*>(found);
    IUnknown* control = wnd->GetControlUnknown();
    if (control && SUCCEEDED(control->QueryInterface(iid, &found)) && found)
        return static_cast<I*>(found);
    return nullptr;
}

// The dispatch of the first hosted control of the class below root, with a reference.
IDispatch* FindHostedControl(HWND root, REFCLSID clsid)
{
    std::vector<HWND> windows;
    EnumChildWindows(root, &CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        IPersist* persist = ControlInterface<IPersist>(window, IID_IPersist);
        if (!persist)
            continue;
        CLSID found{};
        const bool same = SUCCEEDED(persist->GetClassID(&found)) && IsEqualCLSID(found, clsid);
        persist->Release();
        if (same)
            return ControlInterface<IDispatch>(window, IID_IDispatch);
    }
    return nullptr;
}

// Whether a library is registered for the class: a braced class id reads as a class whether or
// not any is, and one of none is told as that, not as a class the form happens not to host.
bool IsClassRegistered(REFCLSID clsid)
{
    IUnknown* factory = nullptr;
    const HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                        reinterpret_cast<void**>(&factory));
    if (factory)
        factory->Release();
    return hr != REGDB_E_CLASSNOTREG;
}

} // namespace

bool SplitClassProperty(const std::string& request, std::string& className, std::string& property)
{
    const size_t dot = request.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == request.size())
        return false;
    className = request.substr(0, dot);
    property = request.substr(dot + 1);
    return true;
}

bool PrintHostedProperty(HWND root, const std::string& request, std::string& why)
{
    std::string className, property;
    CLSID clsid{};
    IDispatch* dispatch = nullptr;
    if (!SplitClassProperty(request, className, property))
        why = ": not CLASS.PROP";
    else if (FAILED(CLSIDFromString(Utf8ToUtf16(className).c_str(), &clsid)))
        why = ": " + className + " names no registered class";
    else if (!(dispatch = FindHostedControl(root, clsid)))
        why = IsClassRegistered(clsid) ? ": the form hosts no control of " + className
                                       : ": " + className + " names no registered class";
    VARIANT value;
    VariantInit(&value);
    bool printed = false;
    if (dispatch) {
        EXCEPINFO error{};
        std::string said;
        const HRESULT hr = TakeRefusal(
            InvokeByName(dispatch, property.c_str(), DISPATCH_PROPERTYGET, {}, &value, &error), error, said);
        if (FAILED(hr)) {
            why = RefusalReason(hr, said);
        } else if (value.vt != VT_BSTR && FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
            why = ": its value (of type " + std::to_string(value.vt) + ") has no text";
        } else {
            std::printf("%s=%s\n", request.c_str(), Utf8FromBstr(value.bstrVal).c_str());
            printed = true;
        }
    }
    if (!printed)
        std::printf("%s=?\n", request.c_str());
    VariantClear(&value);
    if (dispatch)
        dispatch->Release();
    return printed;
}

} // namespace qxhost
