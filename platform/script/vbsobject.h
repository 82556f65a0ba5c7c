// Objects the scripts themselves make (instances of their classes, references to their
// procedures, regular expressions and their matches): IDispatch objects like the host's, so that
// they go wherever an object goes, whose members this engine's own code calls directly (with
// its expressions, variables by reference, errors as its own). They count against the engine's
// memory budget and forget the engine when it closes.
#ifndef QX_SCRIPT_VBSOBJECT_H
#define QX_SCRIPT_VBSOBJECT_H

#include "script/vbsruntime.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qxvbs {

// An IDispatch without type information.
class CPlainDispatch : public CComObjectRoot<IDispatch>
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return DISP_E_BADINDEX;
    }
};

// The DISPID of a name among an object's member names (first + its place), or DISPID_UNKNOWN.
DISPID MemberOfNames(std::span<const char16_t* const> names, std::u16string_view name, DISPID first);

// GetIDsOfNames through a lookup of one name: the first name's id, the others' unknown (no member
// here has named parameters).
template <class Find> HRESULT IdsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids, Find&& find)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = i == 0 && names[0] ? find(std::u16string_view(names[0])) : DISPID_UNKNOWN;
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

class CScriptObject : public CPlainDispatch
{
public:
    // Registers with the run; bytes (the object's own size and what it keeps) count against the
    // budget current now (error 7 past it).
    CScriptObject(CRun& run, size_t bytes);
    ~CScriptObject() override;
    CScriptObject(const CScriptObject&) = delete;
    CScriptObject& operator=(const CScriptObject&) = delete;

    CRun* Run() const { return m_run; }
    // What TypeName answers.
    virtual std::u16string TypeName() const = 0;
    // The DISPID of a member by name in any case (DISPID_VALUE for the default one), or
    // DISPID_UNKNOWN. Only what the object shows to others: a class's Private members are not.
    virtual DISPID MemberId(std::u16string_view name) const = 0;
    // A member called by this engine's code with the caller's argument expressions (the default:
    // their values, through InvokeValues). flags as IDispatch's; put is the value of a put.
    virtual CValue CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args,
                              const CValue* put);
    // The same with values; a by-reference parameter's final value goes into refs[i] when that is
    // not null.
    virtual CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*> refs,
                                const CValue* put) = 0;
    // The elements For Each walks; false for an object that is no collection.
    virtual bool Elements(std::vector<CValue>& out) const
    {
        (void)out;
        return false;
    }
    // The engine closes: the object drops what it holds of the program (and the values it keeps,
    // which ends cycles of objects), and every later call is E_UNEXPECTED.
    virtual void Detach();

    // IDispatch, for hosts and for the engine's generic paths (a default value, For Each).
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

protected:
    CRun* m_run;

private:
    CBudgetHold m_charge;
};

// A property without parameters given arguments applies them to its value: an element of the
// array it gives, or the default member of the object (m.SubMatches(0)); error 13 for another
// value.
CValue ValueAt(const CValue& value, std::span<const CValue> indexes, std::u16string_view name);

// The member of one of this engine's objects that a name (empty: the default member) reaches,
// called with the caller's expressions; error 438 when the object has none.
CValue CallOwnMember(CFrame& f, CScriptObject& object, std::u16string_view member, WORD flags,
                     std::span<CExpr* const> args, const CValue* put);

// A reference to a procedure of the program (GetRef): calling the object, or its default member,
// calls the procedure, so that `Set f = GetRef("Handler") : f 1, 2` works and a host may keep it
// as a handler to call later.
class CProcRef final : public CScriptObject
{
public:
    CProcRef(CRun& run, const CProc* proc);

    std::u16string TypeName() const override { return u"Object"; }
    DISPID MemberId(std::u16string_view) const override { return DISPID_UNKNOWN; }
    CValue CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args,
                      const CValue* put) override;
    CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*> refs,
                        const CValue* put) override;
    void Detach() override;

private:
    const CProc* m_proc;
};

} // namespace qxvbs

#endif
