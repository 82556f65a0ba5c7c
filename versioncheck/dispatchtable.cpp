// The names and dispatch ids of IVersionChecker, so that pages' scripts reach every member.
#include "versionchecker.h"

#include "com/bstr.h"

namespace durnok {

namespace {

// CheckComponentVersion(2) hand the installed version back through a by-reference argument
// (a script's variable), which the generic table entries do not do.
template <bool AsVariant> HRESULT CallCheckComponentVersion(void* self, CDispatchCall& call)
{
    // Dispatch arguments arrive in reverse order: args[3] is the type, args[2] the name, args[1]
    // the required version and args[0] the out argument.
    qxdisp::CArg<LONG> type;
    qxdisp::CArg<BSTR> name;
    qxdisp::CArg<BSTR> required;
    // Records which argument failed to convert, so the caller can report that argument's position.
    auto fail = [&](UINT index, HRESULT hr) {
        call.argErr = index;
        call.conversionFailed = true;
        return hr;
    };
    HRESULT hr = type.Load(call.args[3]);
    if (FAILED(hr))
        return fail(3, hr);
    if (FAILED(hr = name.Load(call.args[2])))
        return fail(2, hr);
    if (FAILED(hr = required.Load(call.args[1])))
        return fail(1, hr);
    VARIANTARG& out = call.args[0];
    // The out argument must be a by-reference VARIANT or BSTR with a non-null pointer. Anything
    // else fails as a type mismatch on argument 0 before the checker runs.
    if ((out.vt != (VT_BYREF | VT_VARIANT) && out.vt != (VT_BYREF | VT_BSTR)) || !out.byref)
        return fail(0, DISP_E_TYPEMISMATCH);

    auto* checker = static_cast<CVersionChecker*>(self);
    LONG requiresUpdate = 1;
    VARIANT installed;
    VariantInit(&installed);
    // Both variants leave the installed version in one VARIANT, so the writing-back below is
    // shared.
    if constexpr (AsVariant) {
        hr = checker->CheckComponentVersion2(ComponentVersionType(type.Get()), name.Get(), required.Get(),
                                             &installed, &requiresUpdate);
    } else {
        BSTR text = nullptr;
        hr = checker->CheckComponentVersion(ComponentVersionType(type.Get()), name.Get(), required.Get(),
                                            &text, &requiresUpdate);
        installed.vt = VT_BSTR;
        installed.bstrVal = text;
    }
    // On failure the script's variable keeps its old value and the version found so far is
    // released.
    if (FAILED(hr)) {
        VariantClear(&installed);
        return hr;
    }
    if (out.vt == (VT_BYREF | VT_VARIANT)) {
        // The variable's old content is freed first. The new value's ownership passes to the
        // script's variable, so installed is not cleared afterwards.
        VariantClear(out.pvarVal);
        *out.pvarVal = installed;
    } else {
        // A by-reference BSTR receives the string only when the result is one; otherwise it is set
        // to null.
        SysFreeString(*out.pbstrVal);
        *out.pbstrVal = installed.vt == VT_BSTR ? installed.bstrVal : nullptr;
    }
    // The call's result is requiresUpdate as a 4-byte integer. It is 1 unless the checker changes
    // it.
    if (call.result) {
        call.result->vt = VT_I4;
        call.result->lVal = requiresUpdate;
    }
    return hr;
}

} // namespace

std::span<const CDispatchMember> CVersionChecker::DispatchMembers()
{
    using C = CVersionChecker;
    // Built once and shared. A getter and a setter share their property's dispatch id. Ids 9 and
    // 18 go through the hand-written calls above, which take 4 arguments.
    static const CDispatchMember s_members[] = {
        DispGet<C, &C::get_ProductName>("ProductName", 1),
        DispPut<C, &C::put_ProductName>("ProductName", 1),
        DispGet<C, &C::get_VersionRequired>("VersionRequired", 2),
        DispPut<C, &C::put_VersionRequired>("VersionRequired", 2),
        DispGet<C, &C::get_VersionInstalled>("VersionInstalled", 3),
        DispGet<C, &C::get_URL>("URL", 4),
        DispPut<C, &C::put_URL>("URL", 4),
        DispGet<C, &C::get_ErrorMessage>("ErrorMessage", 5),
        DispPut<C, &C::put_ErrorMessage>("ErrorMessage", 5),
        DispGet<C, &C::get_AutoCheck>("AutoCheck", 6),
        DispPut<C, &C::put_AutoCheck>("AutoCheck", 6),
        DispGet<C, &C::get_RequiresUpdate>("RequiresUpdate", 7),
        DispMethod<C, &C::CheckProduct>("CheckProduct", 8),
        {"CheckComponentVersion", 9, DISPATCH_METHOD, 4, &CallCheckComponentVersion<false>, VT_EMPTY},
        DispMethod<C, &C::SetCheckCookie>("SetCheckCookie", 10),
        DispGet<C, &C::get_CheckCookie>("CheckCookie", 11),
        DispGet<C, &C::get_CurrentUrl>("CurrentUrl", 12),
        DispPut<C, &C::put_CurrentUrl>("CurrentUrl", 12),
        DispMethod<C, &C::UpdateProduct>("UpdateProduct", 13),
        DispGet<C, &C::get_HtmlWindow>("HtmlWindow", 14),
        DispPut<C, &C::put_HtmlWindow>("HtmlWindow", 14),
        DispGet<C, &C::get_Language>("Language", 15),
        DispPut<C, &C::put_Language>("Language", 15),
        DispGet<C, &C::get_hWnd>("hWnd", 16),
        DispPut<C, &C::put_hWnd>("hWnd", 16),
        DispMethod<C, &C::IsModuleRunning>("IsModuleRunning", 17),
        {"CheckComponentVersion2", 18, DISPATCH_METHOD, 4, &CallCheckComponentVersion<true>, VT_EMPTY},
    };
    return s_members;
}

} // namespace durnok
