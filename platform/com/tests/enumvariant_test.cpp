// The ready-made enumerator (copies handed out, the end, Skip, Reset, Clone, references) and
// optional parameters in dispatch tables.
#include "com/enumvariant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Interface id of IFinder, the dispatch interface used by the optional-parameter test.
DEFINE_GUID(IID_IFinder, 0x5E6F7A8B, 0x0003, 0x4A00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x13);

// An object that only counts references, so the tests can see the enumerator's AddRef and Release
// calls.
class CCounted : public CComObjectRoot<IUnknown>
{
};

VARIANT Long(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Three elements: 10, "b" and a counted object.
class EnumVariantTest : public ::testing::Test
{
protected:
    // After CreateEnumVariant, only the text is cleared here: the enumerator holds its own copies.
    // The object reference in items[2] stays the fixture's own, released in TearDown.
    void SetUp() override
    {
        ASSERT_EQ(CreateComObject<CCounted>(IID_IUnknown, reinterpret_cast<void**>(&m_object)), S_OK);
        counted = static_cast<CCounted*>(m_object);
        VARIANT items[3];
        items[0] = Long(10);
        VariantInit(&items[1]);
        items[1].vt = VT_BSTR;
        items[1].bstrVal = BstrFromUtf8("b");
        VariantInit(&items[2]);
        items[2].vt = VT_UNKNOWN;
        items[2].punkVal = m_object;
        ASSERT_EQ(CreateEnumVariant(items, &e), S_OK);
        VariantClear(&items[1]);
    }
    void TearDown() override
    {
        if (e)
            e->Release();
        // The enumerator is released first, so its copy of the object must be gone by now.
        EXPECT_EQ(counted->RefCount(), 1u) << "the enumerator's copies are released with it";
        m_object->Release();
    }
    // The next count elements as "value,value" (objects as "obj"), and the answer.
    std::string Take(IEnumVARIANT* from, ULONG count, HRESULT* hr)
    {
        // The extra slot at index count acts as a guard. It is filled with a marker type that no
        // real VARIANT uses.
        std::vector<VARIANT> values(count + 1);
        for (VARIANT& v : values) {
            v.vt = 0x7777; // Next initialises what it fills
        }
        // 99 shows whether Next really wrote fetched.
        ULONG fetched = 99;
        *hr = from->Next(count, values.data(), &fetched);
        std::string text;
        // Only slots that Next reports as fetched are read and cleared, and never more than count.
        for (ULONG i = 0; i < fetched && i < count; ++i) {
            if (i)
                text += ",";
            VARIANT& v = values[i];
            if (v.vt == VT_I4)
                text += std::to_string(v.lVal);
            else if (v.vt == VT_BSTR)
                text += Utf8FromBstr(v.bstrVal);
            else if (v.vt == VT_UNKNOWN)
                text += "obj";
            VariantClear(&v);
        }
        EXPECT_EQ(values[count].vt, 0x7777) << "nothing written past count";
        // For example, two longs 10 and 20 come back as "10,20/2".
        return text + "/" + std::to_string(fetched);
    }

    IEnumVARIANT* e = nullptr;
    CCounted* counted = nullptr;

private:
    IUnknown* m_object = nullptr;
};

TEST_F(EnumVariantTest, NextCopiesAndAnswersFalseAtTheEnd)
{
    HRESULT hr;
    EXPECT_EQ(Take(e, 2, &hr), "10,b/2");
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Take(e, 5, &hr), "obj/1");
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(Take(e, 1, &hr), "/0");
    EXPECT_EQ(hr, S_FALSE);
    // A count of 2 is the fixture's reference plus the enumerator's own copy.
    EXPECT_EQ(counted->RefCount(), 2u) << "handed-out copies were released by the caller";

    ASSERT_EQ(e->Reset(), S_OK);
    VARIANT one;
    // With one element asked for, a null fetched pointer is allowed.
    EXPECT_EQ(e->Next(1, &one, nullptr), S_OK) << "fetched may be null for one element";
    EXPECT_EQ(one.lVal, 10);
    VARIANT two[2];
    // A count above one with a null fetched pointer is refused with E_POINTER.
    EXPECT_EQ(e->Next(2, two, nullptr), E_POINTER);
    // Asking for zero elements succeeds even with a null fetched pointer.
    EXPECT_EQ(e->Next(0, two, nullptr), S_OK);
}

TEST_F(EnumVariantTest, SkipAndCloneKeepTheirOwnPlace)
{
    HRESULT hr;
    EXPECT_EQ(e->Skip(1), S_OK);
    IEnumVARIANT* copy = nullptr;
    // The clone starts at the original's position, 1 after the Skip.
    ASSERT_EQ(e->Clone(&copy), S_OK);
    EXPECT_EQ(Take(copy, 1, &hr), "b/1");
    EXPECT_EQ(Take(e, 3, &hr), "b,obj/2") << "the original did not move with its clone";
    e->Release();
    e = nullptr;
    // With the original released, the 2 is the fixture's reference plus the clone's copy.
    EXPECT_EQ(counted->RefCount(), 2u) << "the clone still holds the elements";
    // Skipping past the end answers S_FALSE and leaves the clone at the end.
    EXPECT_EQ(copy->Skip(5), S_FALSE);
    EXPECT_EQ(Take(copy, 1, &hr), "/0");
    EXPECT_EQ(copy->Reset(), S_OK);
    EXPECT_EQ(Take(copy, 3, &hr), "10,b,obj/3");
    copy->Release();
}

// ---- Optional parameters ----

struct IFinder : public IDispatch
{
    QX_INTERFACE(IFinder, IDispatch, IID_IFinder)
    virtual HRESULT Find(BSTR what, VARIANT from, VARIANT count, BSTR* text) = 0;
    virtual HRESULT Strict(LONG a, LONG b) = 0;
};

// A left-out optional argument arrives as VT_ERROR carrying DISP_E_PARAMNOTFOUND.
std::string Shown(const VARIANT& v)
{
    if (v.vt == VT_ERROR)
        return v.scode == DISP_E_PARAMNOTFOUND ? "missing" : "error";
    if (v.vt == VT_I4)
        return std::to_string(v.lVal);
    return "vt" + std::to_string(v.vt);
}

class CFinder : public CComObjectRoot<CDispatchImpl<CFinder, IFinder>>
{
public:
    HRESULT Find(BSTR what, VARIANT from, VARIANT count, BSTR* text) override
    {
        *text = BstrFromUtf8((Utf8FromBstr(what) + " " + Shown(from) + " " + Shown(count)).c_str());
        return S_OK;
    }
    HRESULT Strict(LONG, LONG) override { return S_OK; }
    // Optional(n) marks the last n parameters as optional, so Find can be called with only its
    // text. Strict's optional b is a LONG, so leaving it out is refused with DISP_E_PARAMNOTFOUND.
    static std::span<const CDispatchMember> DispatchMembers()
    {
        static const CDispatchMember members[] = {
            DispMethod<CFinder, &CFinder::Find>("Find", 1).Optional(2),
            // A left-out parameter that is no VARIANT cannot be called without.
            DispMethod<CFinder, &CFinder::Strict>("Strict", 2).Optional(1),
        };
        return members;
    }
};

TEST(DispatchOptionalTest, LeftOutParametersArriveAsMissing)
{
    IDispatch* finder = nullptr;
    ASSERT_EQ(CreateComObject<CFinder>(IID_IDispatch, reinterpret_cast<void**>(&finder)), S_OK);
    struct Case
    {
        DISPID id;
        int count; // arguments given, left to right: "x", 1, 2
        HRESULT expected;
        const char* text;
    };
    // Find needs at least one argument; zero is refused with DISP_E_BADPARAMCOUNT.
    const Case cases[] = {
        {1, 3, S_OK, "x 1 2"},
        {1, 2, S_OK, "x 1 missing"},
        {1, 1, S_OK, "x missing missing"},
        {1, 0, DISP_E_BADPARAMCOUNT, ""},
        {2, 1, DISP_E_PARAMNOTFOUND, ""},
    };
    for (const Case& c : cases) {
        VARIANT given[3];
        VariantInit(&given[0]);
        given[0].vt = VT_BSTR;
        given[0].bstrVal = BstrFromUtf8(c.id == 1 ? "x" : "5");
        given[1] = Long(1);
        given[2] = Long(2);
        // DISPPARAMS holds its arguments last-to-first, so the first c.count arguments are
        // reversed.
        std::vector<VARIANT> reversed(given, given + c.count);
        std::reverse(reversed.begin(), reversed.end());
        DISPPARAMS params{reversed.data(), nullptr, UINT(c.count), 0};
        VARIANT result;
        VariantInit(&result);
        UINT argErr = 0;
        EXPECT_EQ(finder->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, &argErr),
                  c.expected)
            << c.id << "/" << c.count;
        if (c.expected == S_OK) {
            EXPECT_EQ(Utf8FromBstr(result.bstrVal), c.text);
        }
        VariantClear(&result);
        // Only the BSTR needs clearing; the longs own nothing.
        VariantClear(&given[0]);
    }
    // The index of a wrong argument is the caller's, not moved by the left-out ones.
    VARIANT bad[1];
    VariantInit(&bad[0]);
    bad[0].vt = VT_BSTR;
    bad[0].bstrVal = BstrFromUtf8("not a number");
    DISPPARAMS params{bad, nullptr, 1, 0};
    UINT argErr = 99;
    // The conversion of a is refused before the missing b is noticed. argErr 0 is that argument's
    // index among those given.
    EXPECT_EQ(finder->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    VariantClear(&bad[0]);
    finder->Release();
}

} // namespace
