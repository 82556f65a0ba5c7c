/*
 * Tests check how CCmdTarget builds dispatch from member tables. Each class's GetDispatchMap
 * pushes its own table and then calls its base's, so the derived table comes first. A name lookup
 * ignores case, and the first table holding the name wins. The type information lists exactly the
 * members that a call by name reaches. A nested interface part shares the object's identity and
 * reference count. An object that never called EnableAutomation has no IDispatch.
 */
#include "com/cmdtarget.h"
#include "com/typeinfo.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// {6A1F3C52-0B7E-4E59-9B3E-2C6E5A1D7F10}
constexpr IID IID_ICounter = {0x6a1f3c52, 0x0b7e, 0x4e59, {0x9b, 0x3e, 0x2c, 0x6e, 0x5a, 0x1d, 0x7f, 0x10}};

// Gives CDerivedObject an interface beyond dispatch, served by a nested part.
struct ICounter : public IUnknown
{
    QX_INTERFACE(ICounter, IUnknown, IID_ICounter)
    virtual LONG Next() = 0;
};

// Counts destructor runs; the identity test resets it before use.
int g_destroyed = 0;

class CBaseObject : public CCmdTarget
{
public:
    // Without this call, GetIDispatch returns null, as the last test shows.
    CBaseObject() { EnableAutomation(); }
    ~CBaseObject() override { ++g_destroyed; }

    HRESULT GetName(BSTR* name)
    {
        *name = SysAllocString(u"base");
        return S_OK;
    }
    HRESULT GetLevel(LONG* level)
    {
        *level = 1;
        return S_OK;
    }

protected:
    // Pushes this class's table, then the framework's, so base-level names come after any derived
    // table that was pushed earlier.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        static const std::array<CDispatchMember, 2> members = {
            DispGet<CBaseObject, &CBaseObject::GetName>("Name", 1),
            DispGet<CBaseObject, &CBaseObject::GetLevel>("Level", 2),
        };
        parts.push_back(DispatchMapPart<CBaseObject>(members));
        CCmdTarget::GetDispatchMap(parts);
    }
};

// A second base ahead of the framework one, so that the object and its CCmdTarget part sit at
// different addresses: the dispatch table must still reach the right `this`.
struct CPadding
{
    virtual ~CPadding() = default;
    long m_pad[3] = {7, 7, 7};
};

class CDerivedObject : public CPadding, public CBaseObject
{
public:
    // The part points back at its object. The test that finds one IUnknown and one shared count
    // for both interfaces depends on this.
    CDerivedObject() { m_xCounter.m_outer = this; }

    HRESULT GetLevel(LONG* level)
    {
        *level = 2 + LONG(m_pad[0]);
        return S_OK;
    }

    struct XCounter : CInterfacePart<ICounter>
    {
        LONG m_value = 0;
        LONG Next() override { return ++m_value; }
    } m_xCounter;

protected:
    // Only ICounter is answered here; every other IID falls through to the base.
    void* GetInterfaceOf(REFIID iid) override
    {
        if (IsEqualIID(iid, IID_ICounter))
            return static_cast<ICounter*>(&m_xCounter);
        return CBaseObject::GetInterfaceOf(iid);
    }
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        static const std::array<CDispatchMember, 1> members = {
            DispGet<CDerivedObject, &CDerivedObject::GetLevel>("Level", 2),
        };
        parts.push_back(DispatchMapPart<CDerivedObject>(members));
        CBaseObject::GetDispatchMap(parts);
    }
};

// Uses EXPECT, so a failed call still returns a variant. The caller must clear it when it holds a
// BSTR.
VARIANT Get(IDispatch* dispatch, const char* name)
{
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(InvokeByName(dispatch, name, DISPATCH_PROPERTYGET, {}, &result), S_OK) << name;
    return result;
}

} // namespace

TEST(CmdTarget, DispatchTablesOfTheClassChainDerivedFirst)
{
    auto* object = new CDerivedObject;
    IDispatch* dispatch = object->GetIDispatch(FALSE);
    ASSERT_NE(dispatch, nullptr);
    // The lowercase name still finds "Level". The value 9 shows that the derived table hid the
    // base's entry.
    VARIANT level = Get(dispatch, "level");
    EXPECT_EQ(level.vt, VT_I4);
    EXPECT_EQ(level.lVal, 9);
    VARIANT name = Get(dispatch, "NAME");
    ASSERT_EQ(name.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(name.bstrVal), u"base");
    VariantClear(&name);
    VARIANT missing;
    VariantInit(&missing);
    EXPECT_EQ(InvokeByName(dispatch, "Colour", DISPATCH_PROPERTYGET, {}, &missing), DISP_E_UNKNOWNNAME);
    // Gives back the CCmdTarget base, which sits after CPadding; static_cast adjusts for that
    // offset.
    EXPECT_EQ(CCmdTarget::FromIDispatch(dispatch), static_cast<CCmdTarget*>(object));
    // GetIDispatch(FALSE) added no reference, so deleting the object directly matches the one
    // reference it was created with.
    delete object;
}

TEST(CmdTarget, TypeInformationListsWhatACallByNameReaches)
{
    // The derived level's Level stands for the base's; each name gets the id a call by name
    // takes, and the listed member answers that id.
    auto* object = new CDerivedObject;
    IDispatch* dispatch = object->GetIDispatch(FALSE);
    UINT count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // Only one type information exists, so index 1 is refused.
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    std::vector<std::string> listed;
    // Level appears in two tables but is listed once. Invoke kind 2 is DISPATCH_PROPERTYGET, and
    // neither member takes parameters.
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        BSTR name = nullptr;
        UINT names = 0;
        ASSERT_EQ(info->GetNames(desc->memid, &name, 1, &names), S_OK);
        ASSERT_EQ(names, 1u);
        listed.push_back(Utf8FromBstr(name) + " " + std::to_string(desc->invkind) + " " +
                         std::to_string(desc->cParams));
        VARIANT value;
        VariantInit(&value);
        DISPPARAMS none{};
        EXPECT_EQ(
            dispatch->Invoke(desc->memid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
            S_OK);
        if (Utf8FromBstr(name) == "Level") {
            EXPECT_EQ(value.lVal, 9);
        }
        VariantClear(&value);
        SysFreeString(name);
        info->ReleaseFuncDesc(desc);
    }
    // The null out-pointer is rejected before the index is checked.
    EXPECT_EQ(info->GetFuncDesc(attr->cFuncs, nullptr), E_POINTER);
    FUNCDESC* past = nullptr;
    EXPECT_EQ(info->GetFuncDesc(attr->cFuncs, &past), TYPE_E_ELEMENTNOTFOUND);
    info->ReleaseTypeAttr(attr);
    info->Release();
    EXPECT_EQ(listed, (std::vector<std::string>{"Level 2 0", "Name 2 0"}));
    delete object;
}

TEST(CmdTarget, OneIdentityForEveryInterfaceAndTheLastReleaseDeletes)
{
    g_destroyed = 0;
    auto* object = new CDerivedObject;
    ICounter* counter = nullptr;
    ASSERT_EQ(object->InternalQueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    EXPECT_EQ(counter->Next(), 1);
    IUnknown* fromCounter = nullptr;
    IUnknown* fromDispatch = nullptr;
    ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCounter)), S_OK);
    ASSERT_EQ(
        object->GetIDispatch(FALSE)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromDispatch)),
        S_OK);
    EXPECT_EQ(fromCounter, fromDispatch);
    // The count is 4: the creator's, the counter's, and one for each IUnknown. GetIDispatch(FALSE)
    // adds none.
    EXPECT_EQ(object->RefCount(), 4);
    fromCounter->Release();
    fromDispatch->Release();
    // One reference is left, the counter's, so the object survives this release. Releasing the
    // counter through the interface part then deletes it.
    object->InternalRelease(); // the creator's reference
    EXPECT_EQ(g_destroyed, 0);
    counter->Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(CmdTarget, WithoutAutomationThereIsNoDispatch)
{
    // A stack object whose count stays at its starting 1; it is destroyed at scope end, not by
    // Release.
    CCmdTarget plain;
    EXPECT_EQ(plain.GetIDispatch(TRUE), nullptr);
    void* object = nullptr;
    EXPECT_EQ(plain.InternalQueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(plain.GetInterface(IID_IUnknown), nullptr);
    EXPECT_EQ(plain.RefCount(), 1);

    struct CForeign : IDispatch
    {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
        HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
        HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
        {
            return E_NOTIMPL;
        }
    } foreign;
    // An IDispatch that this framework did not create maps to null, and so does a null pointer.
    EXPECT_EQ(CCmdTarget::FromIDispatch(&foreign), nullptr);
    EXPECT_EQ(CCmdTarget::FromIDispatch(nullptr), nullptr);
}
