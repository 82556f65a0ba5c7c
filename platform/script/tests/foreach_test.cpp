// For Each over a collection object: its enumerator asked through DISPID_NEWENUM, walked, and
// released with every element however the loop is left.
#include "scripttest.h"

#include "com/enumvariant.h"

#include <gtest/gtest.h>

namespace {

using scripttest::CScriptFixture;

DEFINE_GUID(IID_IElement, 0x7d1c0f2a, 0x51b3, 0x4c7e, 0x9a, 0x11, 0x2b, 0x6e, 0x40, 0x8c, 0x13, 0x01);
DEFINE_GUID(IID_IElements, 0x7d1c0f2a, 0x51b3, 0x4c7e, 0x9a, 0x11, 0x2b, 0x6e, 0x40, 0x8c, 0x13, 0x02);

struct IElement : public IDispatch
{
    QX_INTERFACE(IElement, IDispatch, IID_IElement)
    virtual HRESULT get_Value(LONG* v) = 0;
};

// Element whose only dispatch member is Value at DISPID_VALUE, so script comparisons such as x = 2
// and b > a use the number it holds.
class CElement : public CComObjectRoot<CDispatchImpl<CElement, IElement>>
{
public:
    explicit CElement(LONG value) : m_value(value) {}
    HRESULT get_Value(LONG* v) override
    {
        *v = m_value;
        return S_OK;
    }
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember members[] = {
            DispGet<CElement, &CElement::get_Value>("Value", DISPID_VALUE),
        };
        return members;
    }

private:
    // Fixed at construction; the collection gives its three elements 1, 2 and 3.
    LONG m_value;
};

struct IElements : public IDispatch
{
    QX_INTERFACE(IElements, IDispatch, IID_IElements)
    virtual HRESULT get__NewEnum(IUnknown** e) = 0;
};

// A collection of three counted elements whose _NewEnum is a property get, or a method only.
template <WORD Kind> class CElements : public CComObjectRoot<CDispatchImpl<CElements<Kind>, IElements>>
{
public:
    CElements()
    {
        for (LONG i = 0; i < 3; ++i) {
            IElement* e = nullptr;
            // The extra argument reaches CElement's constructor: i = 0 gives Value 1, so a full
            // walk writes 1, 2, 3. The collection keeps this creation reference until its
            // destructor.
            CreateComObject<CElement>(IID_IElement, reinterpret_cast<void**>(&e), i + 1);
            // The cast is sound only because the object behind e was created as a CElement.
            elements[i] = static_cast<CElement*>(e);
        }
    }
    ~CElements() override
    {
        for (CElement* e : elements)
            e->Release();
    }
    // Builds a fresh enumerator on each call, so nested loops over one collection each get their
    // own.
    HRESULT get__NewEnum(IUnknown** out) override
    {
        VARIANT items[3];
        // The VARIANTs only borrow elements[i]: no AddRef is taken here.
        for (int i = 0; i < 3; ++i) {
            items[i].vt = VT_DISPATCH;
            items[i].pdispVal = static_cast<IElement*>(elements[i]);
        }
        IEnumVARIANT* e = nullptr;
        const HRESULT hr = CreateEnumVariant(items, &e);
        *out = e;
        return hr;
    }
    static std::span<const CDispatchMember> DispatchMembers()
    {
        // The table is static per instantiation, so each Kind keeps its own member list.
        static const CDispatchMember members[] = {
            Kind == DISPATCH_METHOD
                ? DispMethod<CElements, &CElements::get__NewEnum>("_NewEnum", DISPID_NEWENUM)
                : DispGet<CElements, &CElements::get__NewEnum>("_NewEnum", DISPID_NEWENUM),
        };
        return members;
    }

    CElement* elements[3] = {};
};

template <class Collection> class ForEachTestBase : public ::testing::Test
{
protected:
    ForEachTestBase()
    {
        // m_items holds the creation reference; items is a typed view of the same object for
        // reading elements and counts.
        CreateComObject<Collection>(IID_IElements, reinterpret_cast<void**>(&m_items));
        items = static_cast<Collection*>(m_items);
        f.site->SetItem(u"Items", m_items);
        f.script->AddNamedItem(u"Items", SCRIPTITEM_ISVISIBLE);
        // Baseline counts are read once the collection is set up, so each later check compares
        // against them.
        for (int i = 0; i < 3; ++i)
            start[i] = items->elements[i]->RefCount();
    }
    // Runs before the member f is destroyed, so the reference is dropped while the engine fixture
    // still exists.
    ~ForEachTestBase() override { m_items->Release(); }

    void ExpectElementsReleased(const char* what)
    {
        // An element left referenced by an enumerator or loop variable shows as a count above its
        // baseline.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(items->elements[i]->RefCount(), start[i]) << what << ": element " << i;
    }

    CScriptFixture f;
    Collection* items = nullptr;
    ULONG start[3] = {};

private:
    IElements* m_items = nullptr;
};

using ForEachTest = ForEachTestBase<CElements<DISPATCH_PROPERTYGET>>;
using ForEachMethodTest = ForEachTestBase<CElements<DISPATCH_METHOD>>;

TEST_F(ForEachTest, LoopsEndEveryWayWithTheEnumeratorAndElementsReleased)
{
    struct Case
    {
        const char* what;
        const char* body; // the Sub Walk
        std::vector<std::string> lines;
        int error;
    };
    const Case cases[] = {
        {"full walk", "For Each x In Items : Out.Write x.Value : Next", {"1", "2", "3"}, 0},
        {"Exit For",
         "For Each x In Items : Out.Write x.Value : If x = 2 Then Exit For\nNext\nOut.Write \"after\"",
         {"1", "2", "after"},
         0},
        {"Exit Sub", "For Each x In Items : If x = 1 Then Exit Sub\nNext", {}, 0},
        {"error inside", "For Each x In Items : Out.Write x.Value : Err.Raise 5 : Next", {"1"}, 5},
        {"nested over one collection",
         "For Each a In Items : For Each b In Items : If b > a Then Exit For\nOut.Write a & b : Next : Next",
         {"11", "21", "22", "31", "32", "33"},
         0},
        {"error resumed",
         "On Error Resume Next\nFor Each x In Items : y = 1 / (x - 2) : Out.Write x.Value : Next",
         {"1", "2", "3"},
         0},
    };
    for (const Case& c : cases) {
        // The same fixture serves every case, so output and reported errors are cleared before
        // each one.
        CScriptFixture& g = f;
        g.out->lines.clear();
        g.site->errors.clear();
        // Each body is wrapped in Sub Walk so that Exit Sub has a procedure to leave.
        g.Parse(std::string("Sub Walk\n") + c.body + "\nEnd Sub");
        g.Start();
        g.Call("Walk", {});
        EXPECT_EQ(g.out->lines, c.lines) << c.what;
        EXPECT_EQ(g.LastErrorNumber(), c.error) << c.what;
        ExpectElementsReleased(c.what);
    }
}

TEST_F(ForEachTest, WhatIsNotACollectionFailsAsTheEngineDoes)
{
    struct Case
    {
        const char* code;
        int error;
    };
    const Case cases[] = {
        {"For Each x In Out : Next", 451},
        {"Set o = Nothing : For Each x In o : Next", 424},
        {"For Each x In 5 : Next", 424},
    };
    for (const Case& c : cases) {
        f.site->errors.clear();
        f.Parse(c.code);
        f.Start();
        EXPECT_EQ(f.LastErrorNumber(), c.error) << c.code;
    }
    // Output is cleared because the earlier cases may have written lines.
    f.out->lines.clear();
    // An array has no enumerator object and still walks its elements in order.
    f.Run("Dim a(1) : a(0) = \"p\" : a(1) = \"q\"\nFor Each x In a : Out.Write x : Next");
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"p", "q"})) << "arrays walk as before";
}

TEST_F(ForEachMethodTest, NewEnumAsAMethodIsFoundToo)
{
    f.Run("Sub Walk\nFor Each x In Items : Out.Write x.Value : Next\nEnd Sub\nWalk");
    EXPECT_TRUE(f.site->errors.empty());
    EXPECT_EQ(f.out->lines, (std::vector<std::string>{"1", "2", "3"}));
    ExpectElementsReleased("method");
}

} // namespace
