// A component library as the system's servers are built: a class table, a type library, the
// four exports, and a dual interface callable by name.
#include "testcomponent.h"

#include "com/comserver.h"

#include <string>

namespace {

// The name starts null and is freed in the destructor.
class CQxTestAdder : public CComObjectRoot<CDispatchImpl<CQxTestAdder, IQxTestAdder>>
{
public:
    ~CQxTestAdder() override { SysFreeString(m_name); }

    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = SysAllocStringLen(m_name, SysStringLen(m_name));
        // With no name set, copying gives an empty, non-null string. A null result while a name is
        // set means the allocation failed.
        return *name || !m_name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Name(BSTR name) override
    {
        // Copies by length, so embedded NULs survive.
        return SysReAllocStringLen(&m_name, name, SysStringLen(name)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Refuse() override { return QX_TEST_E_REFUSED; }
    HRESULT Scale(double value, SHORT factor, double* result) override
    {
        *result = value * factor;
        return S_OK;
    }
    HRESULT get_Positive(LONG value, VARIANT_BOOL* positive) override
    {
        *positive = value > 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT AddVia(IQxTestAdder* other, LONG a, LONG b, LONG* sum) override
    {
        return other ? other->Add(a, b, sum) : E_POINTER;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember s_members[] = {
            DispMethod<CQxTestAdder, &CQxTestAdder::Add>("Add", kDispAdd),
            DispGet<CQxTestAdder, &CQxTestAdder::get_Name>("Name", kDispName),
            DispPut<CQxTestAdder, &CQxTestAdder::put_Name>("Name", kDispName),
            DispMethod<CQxTestAdder, &CQxTestAdder::Refuse>("Refuse", kDispRefuse),
            DispMethod<CQxTestAdder, &CQxTestAdder::Scale>("Scale", kDispScale),
            DispGet<CQxTestAdder, &CQxTestAdder::get_Positive>("Positive", kDispPositive, VT_BOOL),
            DispMethod<CQxTestAdder, &CQxTestAdder::AddVia>("AddVia", kDispAddVia),
        };
        return s_members;
    }

private:
    BSTR m_name = nullptr;
};

// The second entry has no factory and no version-independent ProgID.
const CComClassEntry s_classes[] = {
    {&CLSID_QxTestAdder, QX_TEST_PROGID, QX_TEST_VI_PROGID, "Test Adder", "Both",
     &CComClassFactory<CQxTestAdder>::Create},
    {&CLSID_QxTestHidden, QX_TEST_HIDDEN_PROGID, nullptr, "Test Hidden", "Free", nullptr},
};

const CComTypeLibEntry s_typeLib = {&LIBID_QxTestLib, 1, 0, "QxTest Type Library"};

} // namespace

QX_COM_SERVER_EXPORTS(s_classes, &s_typeLib)

// The library's own lock count, so that tests can see objects keep it loaded.
extern "C" QX_EXPORT LONG QxTestModuleLocks()
{
    // Reports g_comModule's count, which live objects keep above zero.
    return g_comModule.LockCount();
}
