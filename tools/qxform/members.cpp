/*
 * Prints the scriptable members of each named class or object. A name with a dot is treated as a
 * ProgID: it is created through COM and then walked through its colon-separated getters by Reach.
 * Any other name is created from its runtime class, and its dispatch interface comes from
 * CCmdTarget. PrintMembers then walks the first type information of each dispatch interface and
 * prints one line for each named function description. COM is initialised once for the whole list
 * and released after stdout is flushed.
 */
#include "members.h"

#include "archive/object.h"
#include "com/bstr.h"
#include "com/cmdtarget.h"
#include "com/objbase.h"
#include "com/typeinfo.h"
#include "control/glimmardoc.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qxform {

namespace {

// Both put and putref are reported as "put", and anything that is neither a getter nor a setter is
// reported as "method".
const char* KindWord(INVOKEKIND kind)
{
    switch (kind) {
    case INVOKE_PROPERTYGET:
        return "get";
    case INVOKE_PROPERTYPUT:
    case INVOKE_PROPERTYPUTREF:
        return "put";
    default:
        return "method";
    }
}

// Returns false only when no type information is available. If GetTypeAttr fails, the result is
// still true and nothing is printed; a member whose description cannot be read is skipped.
bool PrintMembers(const std::string& name, IDispatch* dispatch)
{
    ITypeInfo* info = nullptr;
    const HRESULT hr = dispatch->GetTypeInfo(0, 0, &info);
    if (FAILED(hr) || !info) {
        std::fprintf(stderr, "qxform: %s gives no type information (0x%08x)\n", name.c_str(), unsigned(hr));
        return false;
    }
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
        // Only function descriptions are walked, so members that appear in the type information
        // only as variable descriptions are never printed.
        for (UINT i = 0; i < attr->cFuncs; ++i) {
            FUNCDESC* desc = nullptr;
            if (FAILED(info->GetFuncDesc(i, &desc)))
                continue;
            BSTR member = nullptr;
            UINT count = 0;
            // A member without a name (the default value) is reached only through another.
            if (SUCCEEDED(info->GetNames(desc->memid, &member, 1, &count)) && count == 1 && member &&
                SysStringLen(member) > 0)
                std::printf("member %s %s %s %d %d\n", name.c_str(), Utf8FromBstr(member).c_str(),
                            KindWord(desc->invkind), desc->cParams, desc->cParamsOpt);
            // The name string is freed even when nothing was printed for it, for example when the
            // name is empty.
            SysFreeString(member);
            info->ReleaseFuncDesc(desc);
        }
        info->ReleaseTypeAttr(attr);
    }
    info->Release();
    return true;
}

// The object a getter of `object` gives: "Name" without arguments, "Name(N)" with the number N.
IDispatch* Reach(IDispatch* object, const std::string& getter)
{
    std::string name = getter;
    std::vector<VARIANT> args;
    // Example: for "Item(3)", the name becomes "Item" and one VT_I4 argument of 3 is added,
    // because atoi stops at ')'. "Item(x)" passes 0. A '(' without a closing ')' leaves the whole
    // text as the name.
    const size_t open = getter.find('(');
    if (open != std::string::npos && getter.back() == ')') {
        name = getter.substr(0, open);
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = std::atoi(getter.substr(open + 1).c_str());
        args.push_back(index);
    }
    VARIANT result;
    VariantInit(&result);
    // Both the property-get and method flags are passed, so the getter is found however the object
    // declares it.
    if (FAILED(InvokeByName(object, name.c_str(), DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, &result)) ||
        result.vt != VT_DISPATCH || !result.pdispVal) {
        VariantClear(&result);
        return nullptr;
    }
    // The reference held in the result passes to the caller, who must release it; this is why the
    // result is cleared only on the failure path.
    return result.pdispVal;
}

// A registered class made, then each getter of the path after it followed ("PROGID:Columns").
IDispatch* MakeByProgId(const std::string& path)
{
    // Empty segments are kept. For example, "A.B:Columns:Item(0)" splits into "A.B", "Columns" and
    // "Item(0)", and part 0 is always present.
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t colon = path.find(':', at);
        parts.push_back(path.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos)
            break;
        at = colon + 1;
    }
    CLSID clsid;
    IDispatch* dispatch = nullptr;
    if (FAILED(CLSIDFromProgID(parts[0].c_str(), &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&dispatch))))
        return nullptr;
    // Each step releases the object it came from. When a getter yields nothing, the loop stops and
    // nullptr is returned.
    for (size_t i = 1; i < parts.size() && dispatch; ++i) {
        IDispatch* next = Reach(dispatch, parts[i]);
        dispatch->Release();
        dispatch = next;
    }
    return dispatch;
}

} // namespace

int RunMembers(const std::vector<std::string>& names)
{
    CoInitialize(nullptr);
    int status = 0;
    for (const std::string& name : names) {
        // A dot is the only test that separates a ProgID from a runtime class name.
        if (name.find('.') != std::string::npos) {
            IDispatch* dispatch = MakeByProgId(name);
            if (!dispatch) {
                std::fprintf(stderr, "qxform: %s cannot be made\n", name.c_str());
                status = 1;
                continue;
            }
            if (!PrintMembers(name, dispatch))
                status = 1;
            dispatch->Release();
            continue;
        }
        // A class that cannot be created dynamically, or a name that is not found, gives no object
        // and falls through to the error below unless it is handled by the special case.
        const CRuntimeClass* runtimeClass = CRuntimeClass::FromName(name.c_str());
        std::unique_ptr<CObject> object(
            runtimeClass && runtimeClass->m_pfnCreateObject ? runtimeClass->CreateObject() : nullptr);
        // A form's "CommunicationManager" belongs to its document and is made with it alone:
        // one without a document still tells its members.
        if (!object && name == "CDocCommManager")
            object = std::make_unique<CDocCommManager>(nullptr);
        // An object that is not a CCmdTarget gives no dispatch interface and is reported exactly
        // like an unknown class.
        auto* target = dynamic_cast<CCmdTarget*>(object.get());
        LPDISPATCH dispatch = target ? target->GetIDispatch(FALSE) : nullptr;
        if (!dispatch) {
            std::fprintf(stderr, "qxform: no class %s with automation\n", name.c_str());
            status = 1;
            continue;
        }
        if (!PrintMembers(name, dispatch))
            status = 1;
    }
    // Output is flushed before COM is released, so every printed line reaches stdout even if
    // shutdown fails.
    std::fflush(stdout);
    CoUninitialize();
    return status;
}

} // namespace qxform
