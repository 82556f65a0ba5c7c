// The table-driven IDispatch, and calls by name for the callers of one.
#include "com/dispatch.h"
#include "com/dispatcherror.h"

#include "archive/exceptions.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Only 'A' to 'Z' are lowered; every other code unit is compared as it is.
char16_t LowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Member names are ASCII; a name asked for compares without case in the ASCII letters only.
bool SameName(const char* member, LPCOLESTR asked)
{
    size_t i = 0;
    for (; member[i] && asked[i]; ++i) {
        if (LowerAscii(char16_t(static_cast<unsigned char>(member[i]))) != LowerAscii(asked[i]))
            return false;
    }
    // Both names must end together, so "Nam" against "Name" differs.
    return member[i] == 0 && asked[i] == 0;
}

// A put entry answers either put flag, and no other entry answers a put. A method or get answers
// when its kind bit is among the flags, e.g. flags 3 reaches both.
bool Answers(const CDispatchMember& member, WORD flags)
{
    if (member.kind == DISPATCH_PROPERTYPUT)
        return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return false;
    return (flags & member.kind) != 0;
}

// A method wins over a get when the caller allows both (a call written without parentheses).
const CDispatchMember* FindMember(std::span<const CDispatchMember> members, DISPID id, WORD flags)
{
    const CDispatchMember* found = nullptr;
    for (const CDispatchMember& member : members) {
        if (member.id != id || !Answers(member, flags))
            continue;
        // Example: a get and a method both with id 5 and flags 3 give the method, whatever their
        // table order. Between two entries of the same kind, the first one stays.
        if (!found || member.kind == DISPATCH_METHOD)
            found = &member;
    }
    return found;
}

} // namespace

HRESULT HResultFromException(const CException& e)
{
    if (dynamic_cast<const CNotSupportedException*>(&e))
        return E_NOTIMPL;
    if (dynamic_cast<const CMemoryException*>(&e))
        return E_OUTOFMEMORY;
    // A dispatch error exception with a success code falls through to E_UNEXPECTED, so a caught
    // exception never reads as success.
    if (const auto* error = dynamic_cast<const CDispatchErrorException*>(&e); error && FAILED(error->m_scode))
        return error->m_scode;
    return E_UNEXPECTED;
}

void ClearExcepInfo(EXCEPINFO* info)
{
    if (!info)
        return;
    // The strings are freed and the struct is then zeroed, so the same EXCEPINFO can be filled
    // again without freeing a string twice.
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
}

HRESULT DispatchGetIDsOfNames(std::span<const CDispatchMember> members, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Parameter ids always stay DISPID_UNKNOWN, since only names[0] is looked up.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (names[0]) {
        for (const CDispatchMember& member : members) {
            // The first matching entry gives the id. A get and a put share one id, so either
            // serves.
            if (member.name && SameName(member.name, names[0])) {
                ids[0] = member.id;
                break;
            }
        }
    }
    // Parameter names are not kept: any given makes the lookup fail, with the member's id kept.
    return ids[0] != DISPID_UNKNOWN && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(std::span<const CDispatchMember> members, void* self, DISPID id, REFIID riid,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!params || (params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    const CDispatchMember* member = FindMember(members, id, flags);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    if (member->kind == DISPATCH_PROPERTYPUT) {
        // A put takes exactly one named argument, its value; any other member takes none.
        if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    const bool put = member->kind == DISPATCH_PROPERTYPUT;
    const UINT optional = put ? 0 : member->optionalCount;
    // Example: argCount 5 with 1 optional accepts 4 or 5 arguments, while 3 or 6 is
    // DISP_E_BADPARAMCOUNT. A put's optional count is ignored.
    if (params->cArgs > member->argCount || params->cArgs + optional < member->argCount)
        return DISP_E_BADPARAMCOUNT;
    // Left-out trailing parameters come first in the reversed order; the caller's arguments
    // follow them unchanged, so their indexes move by the number left out.
    const UINT missing = member->argCount - params->cArgs;
    std::vector<VARIANTARG> filled;
    VARIANTARG* args = params->rgvarg;
    if (missing) {
        // Example: argCount 5 and cArgs 4 give missing 1. filled[0] gets the marker, and the
        // caller's four arguments land in filled[1] to filled[4].
        filled.resize(member->argCount);
        for (UINT i = 0; i < missing; ++i) {
            filled[i].vt = VT_ERROR;
            filled[i].scode = DISP_E_PARAMNOTFOUND;
        }
        // The arguments are copied bit for bit, not with VariantCopy. The caller still owns what
        // they point to, and filled is never cleared.
        std::copy(params->rgvarg, params->rgvarg + params->cArgs, filled.begin() + missing);
        args = filled.data();
    }
    // A put's value changed to the entry's value type; the caller's argument stays as given.
    VARIANT value;
    VariantInit(&value);
    // args[0] is the value, since the last parameter comes first in the reversed order.
    if (put && member->valueType != VT_EMPTY) {
        const HRESULT changed = VariantChangeType(&value, &args[0], 0, member->valueType);
        if (FAILED(changed)) {
            if (argErr)
                *argErr = 0;
            return changed;
        }
        // A copy is written, never the caller's rgvarg.
        if (filled.empty())
            filled.assign(args, args + member->argCount);
        // filled[0] only borrows the changed value; value keeps it and frees it after the call.
        filled[0] = value;
        args = filled.data();
    }
    // The result is emptied first, so a member that sets nothing gives VT_EMPTY.
    if (result)
        VariantInit(result);
    CDispatchCall call{args, member->argCount, result, 0, false};
    HRESULT hr = S_OK;
    CString description;
    // A script calls members, and a script failure inside one travels as an exception: it ends
    // here, never in the caller's engine.
    try {
        hr = member->call(self, call);
    } catch (const CException& e) {
        hr = HResultFromException(e);
        description = e.GetErrorText();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // The changed value is freed on every path once the member has returned, including after a
    // thrown exception.
    VariantClear(&value);
    // An argument's conversion failure is answered with its own code, not DISP_E_EXCEPTION.
    // call.argErr indexes filled, and subtracting missing turns it into an index of the caller's
    // rgvarg: missing 1 and call.argErr 3 give 2.
    if (call.conversionFailed) {
        // A left-out parameter that is not a VARIANT cannot take the missing marker.
        if (call.argErr < missing)
            return DISP_E_PARAMNOTFOUND;
        if (argErr)
            *argErr = call.argErr - missing;
        return hr;
    }
    if (FAILED(hr)) {
        // A failed member's partial result is not handed back.
        if (result)
            VariantClear(result);
        if (!excepInfo)
            return hr;
        // What the caller's EXCEPINFO held is not ours to free.
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = hr;
        if (!description.IsEmpty())
            excepInfo->bstrDescription = BstrFromUtf8(description.Str());
        return DISP_E_EXCEPTION;
    }
    if (result && member->resultType != VT_EMPTY) {
        // The result is converted in place. A conversion failure clears the result and is answered
        // instead of the member's success.
        const HRESULT changed = VariantChangeType(result, result, 0, member->resultType);
        if (FAILED(changed)) {
            VariantClear(result);
            return changed;
        }
    }
    return hr;
}

int DispatchFindName(std::span<const CDispatchMember> members, LPCOLESTR name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].name && SameName(members[i].name, name))
            return int(i);
    }
    return -1;
}

bool DispatchSameName(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    size_t i = 0;
    for (; a[i] && b[i]; ++i) {
        if (LowerAscii(char16_t(static_cast<unsigned char>(a[i]))) !=
            LowerAscii(char16_t(static_cast<unsigned char>(b[i]))))
            return false;
    }
    return a[i] == 0 && b[i] == 0;
}

HRESULT InvokeByName(IDispatch* object, const char* name, WORD flags, std::span<VARIANT> args,
                     VARIANT* result, EXCEPINFO* excepInfo)
{
    // The EXCEPINFO is zeroed before the arguments are checked, so no early return leaves old
    // contents in it.
    if (excepInfo)
        *excepInfo = EXCEPINFO{};
    if (!object || !name)
        return E_INVALIDARG;
    std::u16string wide;
    // Each byte becomes one code unit, so the name is expected to be ASCII.
    for (const char* p = name; *p; ++p)
        wide.push_back(char16_t(static_cast<unsigned char>(*p)));
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    // The callee takes its arguments last first.
    std::vector<VARIANTARG> reversed(args.rbegin(), args.rend());
    // params points at putId, so it must live until Invoke returns.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    // The named id applies to rgvarg[0], which after reversal is the last argument given: {index,
    // value} is passed as {value, index}.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    UINT argErr = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, excepInfo, &argErr);
}

namespace qxdisp {

HRESULT PutNotSupported(void*, CDispatchCall&)
{
    // This throws. DispatchInvoke catches the exception and answers DISP_E_EXCEPTION with
    // E_NOTIMPL when given an EXCEPINFO, else E_NOTIMPL.
    AfxThrowNotSupportedException();
}

HRESULT LoadInterface(const VARIANT& arg, REFIID iid, void** out)
{
    *out = nullptr;
    const VARIANT* v = &arg;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal)
        v = v->pvarVal;
    IUnknown* object = nullptr;
    switch (v->vt) {
    case VT_UNKNOWN:
    case VT_DISPATCH:
        object = v->punkVal;
        break;
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
        // A null reference is taken as no object.
        object = v->byref ? *static_cast<IUnknown**>(v->byref) : nullptr;
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    if (!object)
        return S_OK; // Nothing: the member gets a null pointer
    // On success out holds the reference QueryInterface gave. On failure out stays null and the
    // argument is a type mismatch.
    return SUCCEEDED(object->QueryInterface(iid, out)) ? S_OK : DISP_E_TYPEMISMATCH;
}

} // namespace qxdisp
