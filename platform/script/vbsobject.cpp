/*
 * Implements the shared base of the engine's own script objects and the GetRef procedure
 * reference. Each object charges the memory budget and registers with its run when made, and
 * unregisters when destroyed unless Detach has already cut it loose. Engine code calls members
 * through CallMember, which by default evaluates the argument expressions and hands the values to
 * InvokeValues. Hosts come in through Invoke, which converts the VARIANTs, runs InvokeValues
 * inside the host's entry wrapper and writes by-reference results back. Once Detach nulls m_run,
 * GetIDsOfNames finds no name and Invoke answers E_UNEXPECTED.
 */
#include "script/vbsobject.h"

#include "com/enumvariant.h"
#include "script/vbsconvert.h"
#include "script/vbsnodes.h"

namespace qxvbs {

CScriptObject::CScriptObject(CRun& run, size_t bytes) : m_run(&run)
{
    // The charge comes first: if it raises error 7, the constructor stops before the run ever
    // registers the object.
    m_charge.Add(bytes);
    run.AddObject(this);
}

CScriptObject::~CScriptObject()
{
    // A detached object no longer has a run, so destroying it does not touch the closed engine.
    if (m_run)
        m_run->RemoveObject(this);
}

void CScriptObject::Detach()
{
    m_run = nullptr;
}

CValue CScriptObject::CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args,
                                 const CValue* put)
{
    // Arguments are evaluated left to right into plain values and refs is passed empty, so this
    // default gives no write-back to by-reference parameters.
    std::vector<CValue> values;
    values.reserve(args.size());
    for (CExpr* a : args)
        values.push_back(a->Eval(f));
    return InvokeValues(id, flags, values, {}, put);
}

// Case-insensitive linear search; with names {"Test", "Execute"} and first 1, "execute" gives 2.
DISPID MemberOfNames(std::span<const char16_t* const> names, std::u16string_view name, DISPID first)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (EqualNoCase(name, names[i]))
            return first + DISPID(i);
    }
    return DISPID_UNKNOWN;
}

HRESULT CScriptObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    // Only the first name is looked up; after Detach every name is unknown.
    return IdsOfNames(riid, names, count, ids,
                      [this](std::u16string_view name) { return m_run ? MemberId(name) : DISPID_UNKNOWN; });
}

namespace {

// The enumerator of a collection's elements, as For Each asks it of DISPID_NEWENUM.
HRESULT EnumeratorOf(const std::vector<CValue>& items, VARIANT* result)
{
    std::vector<VARIANT> vars(items.size());
    for (VARIANT& v : vars)
        VariantInit(&v);
    HRESULT hr = S_OK;
    // The first failed conversion stops the loop, and that HRESULT is returned without an
    // enumerator; the local VARIANTs are cleared on every path.
    for (size_t i = 0; i < items.size() && SUCCEEDED(hr); ++i)
        hr = ToVariant(items[i], &vars[i]);
    IEnumVARIANT* e = nullptr;
    if (SUCCEEDED(hr))
        hr = CreateEnumVariant(vars, &e);
    for (VARIANT& v : vars)
        VariantClear(&v);
    if (FAILED(hr))
        return hr;
    // A caller that wants no result still gets S_OK, and the enumerator made for it is released.
    if (!result) {
        e->Release();
        return S_OK;
    }
    result->vt = VT_UNKNOWN;
    result->punkVal = e;
    return S_OK;
}

} // namespace

HRESULT CScriptObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr)
{
    (void)argErr;
    if (result)
        VariantInit(result);
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!m_run)
        return E_UNEXPECTED;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
        // A put needs exactly one named argument, DISPID_PROPERTYPUT, which sits in rgvarg[0].
        if (params->cArgs < 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTFOUND;
    } else if (params->cNamedArgs) {
        return DISP_E_NONAMEDARGS;
    }
    if (id == DISPID_NEWENUM) {
        std::vector<CValue> items;
        if (put || !Elements(items))
            return DISP_E_MEMBERNOTFOUND;
        return EnumeratorOf(items, result);
    }
    // Arguments come last first; by-reference VARIANTs get the parameter's final value.
    const size_t n = params->cArgs - (put ? 1 : 0);
    std::vector<CValue> args(n);
    std::vector<CValue> outs(n);
    std::vector<CValue*> refs(n, nullptr);
    std::vector<VARIANT*> targets(n, nullptr);
    CValue putValue;
    // The object stays while its member runs, whatever the member drops.
    AddRef();
    const HRESULT hr = m_run->Host().EnterFromObject(
        [&] {
            for (size_t i = 0; i < n; ++i) {
                VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
                args[i] = FromVariant(v);
                // Only a VT_BYREF | VT_VARIANT with a non-null pointer gets write-back; other
                // by-reference types go by value.
                if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
                    refs[i] = &outs[i];
                    targets[i] = v.pvarVal;
                }
            }
            if (put)
                putValue = FromVariant(params->rgvarg[0]);
            CValue r = InvokeValues(id, flags, args, refs, put ? &putValue : nullptr);
            for (size_t i = 0; i < n; ++i) {
                VARIANT out;
                // If the final value cannot be converted, the caller's VARIANT keeps its old
                // contents.
                if (targets[i] && SUCCEEDED(ToVariant(outs[i], &out))) {
                    VariantClear(targets[i]);
                    *targets[i] = out;
                }
            }
            // A put fills no result; a get whose value cannot become a VARIANT raises type
            // mismatch inside the wrapper.
            if (result && !put && FAILED(ToVariant(r, result)))
                Raise(errTypeMismatch);
        },
        excepInfo);
    Release();
    return hr;
}

CValue ValueAt(const CValue& value, std::span<const CValue> indexes, std::u16string_view name)
{
    if (value.type == vkArray) {
        CValue element = ArrayElement(*value.a, indexes);
        element.DropFixedArray();
        return element;
    }
    // A null object falls through to the type mismatch below.
    if (value.type == vkObject && value.o)
        return InvokeMemberValues(value.o, {}, DISPATCH_METHOD | DISPATCH_PROPERTYGET, indexes);
    Raise(errTypeMismatch, name);
}

CValue CallOwnMember(CFrame& f, CScriptObject& object, std::u16string_view member, WORD flags,
                     std::span<CExpr* const> args, const CValue* put)
{
    // An empty name means the default member; an unknown name raises error 438 with that name.
    const DISPID id = member.empty() ? DISPID_VALUE : object.MemberId(member);
    if (id == DISPID_UNKNOWN)
        Raise(errNoMember, member);
    // The object stays while its member runs, whatever the member drops.
    const CValue keep = CValue::Object(&object);
    return object.CallMember(f, id, flags, args, put);
}

// ---- GetRef ----

CProcRef::CProcRef(CRun& run, const CProc* proc) : CScriptObject(run, sizeof(CProcRef)), m_proc(proc) {}

CValue CProcRef::CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args, const CValue* put)
{
    (void)flags;
    // Only the default member exists; after Detach m_proc is null, so every call raises 438.
    if (id != DISPID_VALUE || put || !m_proc)
        Raise(errNoMember);
    return f.run->CallProc(m_proc, args, f);
}

CValue CProcRef::InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*> refs,
                              const CValue* put)
{
    (void)flags;
    // The host path also checks m_run because it calls through the run rather than a frame.
    if (id != DISPID_VALUE || put || !m_proc || !m_run)
        Raise(errNoMember);
    return m_run->CallProcValues(m_proc, args, refs);
}

void CProcRef::Detach()
{
    m_proc = nullptr;
    CScriptObject::Detach();
}

} // namespace qxvbs
