// Instances of the scripts' classes (New): their fields, members called by name from outside or
// by bare name inside the class, Class_Initialize when made and Class_Terminate when the last
// reference goes.
#ifndef QX_SCRIPT_VBSCLASS_H
#define QX_SCRIPT_VBSCLASS_H

#include "script/vbsobject.h"

namespace qxvbs {

class CClassObject final : public CScriptObject
{
public:
    CClassObject(CRun& run, const CClass& cls);
    ~CClassObject() override;

    // A new instance: its arrays made, then its Class_Initialize run (whose error is the New's,
    // and then no Terminate runs).
    static CValue Create(CFrame& f, const CClass& cls);
    CValue& Field(int index) { return m_fields[size_t(index)]; }
    // Runs Class_Terminate for the run (which queued the instance), then lets it go.
    void Terminate();
    // Lets a queued instance go without its Terminate.
    void Drop();
    // A member by its index in the class, Private ones included (a bare name inside the class).
    CValue CallIndex(CFrame& f, int member, WORD flags, std::span<CExpr* const> args, const CValue* put);

    std::u16string TypeName() const override;
    DISPID MemberId(std::u16string_view name) const override;
    CValue CallMember(CFrame& f, DISPID id, WORD flags, std::span<CExpr* const> args,
                      const CValue* put) override;
    CValue InvokeValues(DISPID id, WORD flags, std::span<CValue> args, std::span<CValue*> refs,
                        const CValue* put) override;
    void Detach() override;

protected:
    void OnFinalRelease() override;

private:
    // The member a DISPID names (DISPID_VALUE: the default one), or -1.
    int MemberOf(DISPID id) const;
    // Frees the instance; instances that only it held are freed in the same loop, not by
    // recursion (a list of a million nodes must not take the stack).
    void Free();

    const CClass* m_class;
    std::u16string m_className;
    std::vector<CValue> m_fields;
    bool m_initialized = false;
    bool m_terminated = false;
    CClassObject* m_nextFree = nullptr;
};

// A member of the class of the running procedure, on its instance (Me): a bare name inside a
// class that names a Sub, Function or Property of it.
CValue CallMemberOfMe(CFrame& f, int member, WORD flags, std::span<CExpr* const> args, const CValue* put);

} // namespace qxvbs

#endif
