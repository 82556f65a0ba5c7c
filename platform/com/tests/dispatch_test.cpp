/*
 * Tests the table-driven IDispatch that CDispatchImpl builds from a class's DispatchMembers list.
 * CCalc implements the dual interface ICalc and lists its methods with names and DISPIDs. CArgs
 * builds argument VARIANTs in call order and hands Invoke them reversed. The fixture calls Invoke
 * on a fresh CCalc for each test. The tests cover name lookup that ignores case, conversion of
 * arguments to parameter types with the index of a bad argument, refusal of calls that do not fit
 * a member, member failures reported through EXCEPINFO, and the reference counts of interface
 * arguments.
 */
#include "com/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

DEFINE_GUID(IID_ICalc, 0x5E6F7A8B, 0x0001, 0x4A00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11);
DEFINE_GUID(IID_IPlain, 0x5E6F7A8B, 0x0002, 0x4A00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12);

constexpr HRESULT kRefused = HRESULT(0x80040001L);

struct ICalc : public IDispatch
{
    QX_INTERFACE(ICalc, IDispatch, IID_ICalc)
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Text(BSTR* text) = 0;
    virtual HRESULT put_Text(BSTR text) = 0;
    virtual HRESULT Refuse() = 0;
    virtual HRESULT IsPositive(LONG value, VARIANT_BOOL* positive) = 0;
    virtual HRESULT AddVia(ICalc* other, LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT Describe(VARIANT value, bool loud, BSTR* text) = 0;
    virtual HRESULT Big(LONGLONG a, float b, double* sum) = 0;
    virtual HRESULT Self(ICalc** self) = 0;
};

struct IPlain : public IUnknown
{
    QX_INTERFACE(IPlain, IUnknown, IID_IPlain)
};

// The values count on from kAdd, so kText is 2 and kSelf is 8. The get and the put of Text share
// kText.
enum { kAdd = 1, kText, kRefuse, kPositive, kAddVia, kDescribe, kBig, kSelf };

// Each ICalc method does its own work. Invoke and GetIDsOfNames reach them only through the table
// returned by DispatchMembers.
class CCalc : public CComObjectRoot<CDispatchImpl<CCalc, ICalc>>
{
public:
    // m_text starts as null, and SysFreeString of null does nothing, so a CCalc that was never
    // given a Text frees nothing.
    ~CCalc() override { SysFreeString(m_text); }
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Text(BSTR* text) override
    {
        *text = SysAllocStringLen(m_text, SysStringLen(m_text));
        return S_OK;
    }
    HRESULT put_Text(BSTR text) override
    {
        // The length is passed explicitly, so embedded NULs survive, as
        // PropertyPutThenGetKeepsTheWholeString checks.
        return SysReAllocStringLen(&m_text, text, SysStringLen(text)) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Refuse() override { return kRefused; }
    HRESULT IsPositive(LONG value, VARIANT_BOOL* positive) override
    {
        *positive = value > 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT AddVia(ICalc* other, LONG a, LONG b, LONG* sum) override
    {
        // A null other returns E_POINTER. Through Invoke with an EXCEPINFO, that arrives as
        // DISP_E_EXCEPTION with E_POINTER as its scode, as the Nothing case checks.
        return other ? other->Add(a, b, sum) : E_POINTER;
    }
    HRESULT Describe(VARIANT value, bool loud, BSTR* text) override
    {
        // value.vt is reported as it was passed with no conversion, so an R8 argument gives vt=5.
        // loud has already been converted from whatever the caller sent, for example the text
        // "True".
        std::string out = "vt=" + std::to_string(value.vt) + (loud ? "!" : "");
        *text = BstrFromUtf8(out);
        return S_OK;
    }
    HRESULT Big(LONGLONG a, float b, double* sum) override
    {
        *sum = double(a) + b;
        return S_OK;
    }
    HRESULT Self(ICalc** self) override
    {
        *self = this;
        AddRef();
        return S_OK;
    }

    static std::span<const CDispatchMember> DispatchMembers()
    {
        // A function-local static, built once, so the returned span stays valid. Text appears
        // twice under one id, once as a get and once as a put. IsPositive is a get that takes an
        // argument and asks for VT_BOOL, so the result is not reported as a plain SHORT.
        static const CDispatchMember s_members[] = {
            DispMethod<CCalc, &CCalc::Add>("Add", kAdd),
            DispGet<CCalc, &CCalc::get_Text>("Text", kText),
            DispPut<CCalc, &CCalc::put_Text>("Text", kText),
            DispMethod<CCalc, &CCalc::Refuse>("Refuse", kRefuse),
            DispGet<CCalc, &CCalc::IsPositive>("IsPositive", kPositive, VT_BOOL),
            DispMethod<CCalc, &CCalc::AddVia>("AddVia", kAddVia),
            DispMethod<CCalc, &CCalc::Describe>("Describe", kDescribe),
            DispMethod<CCalc, &ICalc::Big>("Big", kBig), // a member named through the interface
            DispGet<CCalc, &CCalc::Self>("Self", kSelf),
        };
        return s_members;
    }

private:
    BSTR m_text = nullptr;
};

class CPlain : public CComObjectRoot<IPlain>
{
};

// VARIANT arguments that free themselves.
class CArgs
{
public:
    // Clears each value, which frees the BSTRs and releases the objects the builders took. The
    // shallow copies in m_reversed share those values and are never cleared, so nothing is freed
    // twice.
    ~CArgs()
    {
        for (VARIANT& v : m_values)
            VariantClear(&v);
    }
    CArgs& I4(LONG value)
    {
        VARIANT& v = Next();
        v.vt = VT_I4;
        v.lVal = value;
        return *this;
    }
    CArgs& R8(double value)
    {
        VARIANT& v = Next();
        v.vt = VT_R8;
        v.dblVal = value;
        return *this;
    }
    CArgs& Text(const char* text)
    {
        VARIANT& v = Next();
        v.vt = VT_BSTR;
        v.bstrVal = BstrFromUtf8(text);
        return *this;
    }
    CArgs& Empty()
    {
        Next();
        return *this;
    }
    CArgs& RefI4(LONG* value)
    {
        VARIANT& v = Next();
        v.vt = VT_BYREF | VT_I4;
        v.plVal = value;
        return *this;
    }
    CArgs& Object(IDispatch* object)
    {
        VARIANT& v = Next();
        v.vt = VT_DISPATCH;
        v.pdispVal = object;
        // This AddRef is matched by VariantClear in the destructor, so once the CArgs is gone the
        // object's count is back where it started.
        if (object)
            object->AddRef();
        return *this;
    }
    CArgs& Unknown(IUnknown* object)
    {
        VARIANT& v = Next();
        v.vt = VT_UNKNOWN;
        v.punkVal = object;
        if (object)
            object->AddRef();
        return *this;
    }
    std::span<VARIANT> Span() { return m_values; }
    // In the order Invoke takes them: the last argument first.
    DISPPARAMS Params()
    {
        // The copies are shallow, and rgvarg points into m_reversed, so the DISPPARAMS is valid
        // only until the next Params call or the destruction of the CArgs. For I4(2).I4(3), rgvarg
        // is {3, 2}.
        m_reversed.assign(m_values.rbegin(), m_values.rend());
        return DISPPARAMS{m_reversed.data(), nullptr, UINT(m_reversed.size()), 0};
    }

private:
    VARIANT& Next()
    {
        // emplace_back may move the vector's storage, so each reference returned by Next is used
        // before Next is called again.
        m_values.emplace_back();
        VariantInit(&m_values.back());
        return m_values.back();
    }
    std::vector<VARIANT> m_values;
    std::vector<VARIANT> m_reversed;
};

class DispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // m_calc holds the object's only reference, and TearDown releases it.
        ASSERT_EQ(CreateComObject<CCalc>(IID_IDispatch, reinterpret_cast<void**>(&m_calc)), S_OK);
        VariantInit(&m_result);
    }
    void TearDown() override
    {
        VariantClear(&m_result);
        if (m_calc)
            m_calc->Release();
    }
    HRESULT Call(DISPID id, WORD flags, CArgs& args, UINT* argErr = nullptr, EXCEPINFO* info = nullptr)
    {
        // Frees the previous result, so a call that fails leaves m_result as VT_EMPTY for the
        // checks.
        VariantClear(&m_result);
        DISPPARAMS params = args.Params();
        // A sentinel Invoke can overwrite, so Invoke always has somewhere to write a bad
        // argument's index.
        UINT err = 0xFFFF;
        return m_calc->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &m_result, info,
                              argErr ? argErr : &err);
    }
    IDispatch* m_calc = nullptr;
    VARIANT m_result;
};

TEST_F(DispatchTest, NamesMapToIdsWithoutCase)
{
    struct Case
    {
        const char16_t* name;
        HRESULT expected;
        DISPID id;
    };
    const Case cases[] = {
        {u"Add", S_OK, kAdd},
        {u"aDD", S_OK, kAdd},
        {u"TEXT", S_OK, kText},
        {u"Ad", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"Addx", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"\u00C4dd", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        std::u16string name = c.name;
        LPOLESTR names[] = {name.data()};
        // The sentinel shows that a name lookup that fails still writes DISPID_UNKNOWN. The
        // accented name shows that only a case difference is forgiven.
        DISPID id = 12345;
        EXPECT_EQ(m_calc->GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.expected);
        EXPECT_EQ(id, c.id);
    }

    // A parameter name is not known: every id is still written, the member's kept.
    std::u16string member = u"add", param = u"a";
    LPOLESTR two[] = {member.data(), param.data()};
    DISPID ids[2] = {0, 0};
    // The call as a whole fails, yet ids[0] still gets the member's id.
    EXPECT_EQ(m_calc->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], kAdd);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    // Name lookup accepts only IID_NULL as its riid.
    EXPECT_EQ(m_calc->GetIDsOfNames(IID_IDispatch, two, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, ArgumentsAreChangedToTheParameterTypes)
{
    struct Case
    {
        const char* what;
        std::function<void(CArgs&)> build;
        HRESULT expected;
        LONG sum;
        UINT argErr; // index in rgvarg: the last argument is 0
    };
    // Static so the lambdas without captures can take its address. Reading 40 through the pointer
    // and adding 2 gives 42.
    static LONG s_byRef = 40;
    // Worked example: " 2 " converts to 2 and 2.5 rounds half to even to 2, so the sum is 4. An
    // argErr of 1 means the first argument, because rgvarg holds the last argument at index 0.
    // 3e10 does not fit a LONG, so that case overflows.
    const Case cases[] = {
        {"numbers", [](CArgs& a) { a.I4(2).I4(3); }, S_OK, 5, 0},
        {"text and a real rounded half to even", [](CArgs& a) { a.Text(" 2 ").R8(2.5); }, S_OK, 4, 0},
        {"by reference", [](CArgs& a) { a.RefI4(&s_byRef).I4(2); }, S_OK, 42, 0},
        {"empty is zero", [](CArgs& a) { a.Empty().I4(7); }, S_OK, 7, 0},
        {"first not a number", [](CArgs& a) { a.Text("x").I4(3); }, DISP_E_TYPEMISMATCH, 0, 1},
        {"second not a number", [](CArgs& a) { a.I4(3).Text("1,5"); }, DISP_E_TYPEMISMATCH, 0, 0},
        {"first out of range", [](CArgs& a) { a.R8(3e10).I4(1); }, DISP_E_OVERFLOW, 0, 1},
    };
    for (const Case& c : cases) {
        CArgs args;
        c.build(args);
        UINT argErr = 0xFFFF;
        EXPECT_EQ(Call(kAdd, DISPATCH_METHOD, args, &argErr), c.expected) << c.what;
        if (c.expected == S_OK) {
            EXPECT_EQ(m_result.vt, VT_I4) << c.what;
            EXPECT_EQ(m_result.lVal, c.sum) << c.what;
        } else {
            EXPECT_EQ(argErr, c.argErr) << c.what;
            // Call cleared m_result first, so an empty result here means the failing Invoke wrote
            // nothing into it.
            EXPECT_EQ(m_result.vt, VT_EMPTY) << c.what;
        }
    }
}

TEST_F(DispatchTest, CallsThatDoNotFitTheMemberAreRefused)
{
    struct Case
    {
        const char* what;
        DISPID id;
        WORD flags;
        std::function<void(CArgs&)> build;
        int named; // 0 none, 1 DISPID_PROPERTYPUT, 2 another id
        HRESULT expected;
    };
    const auto two = [](CArgs& a) { a.I4(1).I4(2); };
    // "No call kind" passes flags of 0, which matches no member kind. "Put without a value" sends
    // no arguments, so the named id below is never attached.
    const Case cases[] = {
        {"too few", kAdd, DISPATCH_METHOD, [](CArgs& a) { a.I4(1); }, 0, DISP_E_BADPARAMCOUNT},
        {"too many", kAdd, DISPATCH_METHOD, [](CArgs& a) { a.I4(1).I4(2).I4(3); }, 0, DISP_E_BADPARAMCOUNT},
        {"method read as a property", kAdd, DISPATCH_PROPERTYGET, two, 0, DISP_E_MEMBERNOTFOUND},
        {"method written as a property", kAdd, DISPATCH_PROPERTYPUT, two, 1, DISP_E_MEMBERNOTFOUND},
        {"unknown id", 99, DISPATCH_METHOD, two, 0, DISP_E_MEMBERNOTFOUND},
        {"no call kind", kAdd, 0, two, 0, DISP_E_MEMBERNOTFOUND},
        {"named argument to a method", kAdd, DISPATCH_METHOD, two, 2, DISP_E_NONAMEDARGS},
        {"put without its named value", kText, DISPATCH_PROPERTYPUT, [](CArgs& a) { a.Text("x"); }, 0,
         DISP_E_PARAMNOTFOUND},
        {"put with another named id", kText, DISPATCH_PROPERTYPUT, [](CArgs& a) { a.Text("x"); }, 2,
         DISP_E_PARAMNOTFOUND},
        {"put without a value", kText, DISPATCH_PROPERTYPUT, [](CArgs&) {}, 0, DISP_E_PARAMNOTFOUND},
    };
    for (const Case& c : cases) {
        CArgs args;
        c.build(args);
        DISPPARAMS params = args.Params();
        // 7 is just an id other than DISPID_PROPERTYPUT, for the cases where named is 2.
        DISPID named = c.named == 1 ? DISPID_PROPERTYPUT : 7;
        // A named id is attached only when there is an argument for it to name.
        if (c.named && params.cArgs) {
            params.rgdispidNamedArgs = &named;
            params.cNamedArgs = 1;
        }
        VariantClear(&m_result);
        UINT argErr = 0;
        EXPECT_EQ(m_calc->Invoke(c.id, IID_NULL, 0, c.flags, &params, &m_result, nullptr, &argErr),
                  c.expected)
            << c.what;
    }
    CArgs args;
    args.I4(1).I4(2);
    DISPPARAMS params = args.Params();
    EXPECT_EQ(m_calc->Invoke(kAdd, IID_IDispatch, 0, DISPATCH_METHOD, &params, &m_result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(m_calc->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, nullptr, &m_result, nullptr, nullptr),
              E_INVALIDARG);
    // rgdispidNamedArgs is still null here and the count of named arguments exceeds cArgs of 2, so
    // the parameters are rejected before any member runs.
    params.cNamedArgs = 3; // more named than there are arguments
    EXPECT_EQ(m_calc->Invoke(kAdd, IID_NULL, 0, DISPATCH_METHOD, &params, &m_result, nullptr, nullptr),
              E_INVALIDARG);
}

TEST_F(DispatchTest, PropertyPutThenGetKeepsTheWholeString)
{
    const char16_t text[] = {u'a', 0, u'\u00E9', u'z'}; // an embedded NUL survives
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // SysAllocStringLen keeps all 4 characters, including the NUL at index 1. The lowercase "text"
    // also exercises lookup that ignores case.
    value.bstrVal = SysAllocStringLen(text, 4);
    ASSERT_EQ(InvokeByName(m_calc, "text", DISPATCH_PROPERTYPUT, std::span<VARIANT>(&value, 1), nullptr),
              S_OK);
    VariantClear(&value);

    CArgs none;
    // A property read written as a call, as scripts do.
    ASSERT_EQ(Call(kText, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none), S_OK);
    ASSERT_EQ(m_result.vt, VT_BSTR);
    ASSERT_EQ(SysStringLen(m_result.bstrVal), 4u);
    EXPECT_EQ(std::u16string(m_result.bstrVal, 4), std::u16string(text, 4));

    // Results nobody asked for are freed (the sanitizer sees a leak otherwise).
    DISPPARAMS params = none.Params();
    EXPECT_EQ(m_calc->Invoke(kText, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr, nullptr, nullptr),
              S_OK);
}

TEST_F(DispatchTest, MemberFailureTravelsAsAnException)
{
    CArgs none;
    EXCEPINFO info;
    std::memset(&info, 0xAB, sizeof info); // Invoke must not read what the caller left in it
    EXPECT_EQ(Call(kRefuse, DISPATCH_METHOD, none, nullptr, &info), DISP_E_EXCEPTION);
    // The member's own HRESULT arrives in scode, and no description is set.
    EXPECT_EQ(info.scode, kRefused);
    EXPECT_EQ(info.bstrDescription, nullptr);
    ClearExcepInfo(&info);
    EXPECT_EQ(Call(kRefuse, DISPATCH_METHOD, none), kRefused); // without EXCEPINFO: the code itself
    EXCEPINFO byName;
    // InvokeByName passes the EXCEPINFO through, so the result matches a direct Invoke.
    EXPECT_EQ(InvokeByName(m_calc, "Refuse", DISPATCH_METHOD, {}, nullptr, &byName), DISP_E_EXCEPTION);
    EXPECT_EQ(byName.scode, kRefused);
    // For an unknown name, InvokeByName returns the lookup's DISP_E_UNKNOWNNAME without calling
    // Invoke.
    EXPECT_EQ(InvokeByName(m_calc, "NoSuch", DISPATCH_METHOD, {}, nullptr, &byName), DISP_E_UNKNOWNNAME);
}

TEST_F(DispatchTest, ResultAndParameterTypes)
{
    {
        CArgs args;
        args.I4(5);
        // A property get that takes an argument: the value 5 reaches IsPositive as its LONG.
        ASSERT_EQ(Call(kPositive, DISPATCH_PROPERTYGET, args), S_OK);
        EXPECT_EQ(m_result.vt, VT_BOOL); // asked for by the table: VARIANT_BOOL is a SHORT
        EXPECT_EQ(m_result.boolVal, VARIANT_TRUE);
    }
    {
        CArgs args;
        args.R8(1.5).Text("True");
        ASSERT_EQ(Call(kDescribe, DISPATCH_METHOD, args), S_OK);
        ASSERT_EQ(m_result.vt, VT_BSTR);
        EXPECT_EQ(Utf8FromBstr(m_result.bstrVal), "vt=5!"); // the VARIANT as given, the bool from text
    }
    {
        CArgs args;
        args.Text("5000000000").R8(0.25); // beyond 32 bits: the parameter is 64-bit
        ASSERT_EQ(Call(kBig, DISPATCH_METHOD, args), S_OK);
        EXPECT_EQ(m_result.vt, VT_R8);
        // 0.25 is exact in a float, and 5000000000.25 is exact in a double, so the sum can be
        // compared for equality.
        EXPECT_EQ(m_result.dblVal, 5000000000.25);
    }
    {
        CArgs args;
        ASSERT_EQ(Call(kSelf, DISPATCH_PROPERTYGET, args), S_OK);
        ASSERT_EQ(m_result.vt, VT_DISPATCH); // a dual interface comes back as IDispatch
        // Self returns the same object that m_calc points to.
        EXPECT_EQ(static_cast<IUnknown*>(m_result.pdispVal), static_cast<IUnknown*>(m_calc));
    }
}

TEST_F(DispatchTest, InterfaceArgumentsAreQueriedAndReleased)
{
    CCalc* other = nullptr;
    ICalc* otherCalc = nullptr;
    ASSERT_EQ(CreateComObject<CCalc>(IID_ICalc, reinterpret_cast<void**>(&otherCalc)), S_OK);
    // The CCalc pointer is kept only to read its RefCount after each case.
    other = static_cast<CCalc*>(otherCalc);
    IPlain* plain = nullptr;
    ASSERT_EQ(CreateComObject<CPlain>(IID_IPlain, reinterpret_cast<void**>(&plain)), S_OK);
    struct Case
    {
        const char* what;
        std::function<void(CArgs&)> build;
        HRESULT expected;
        UINT argErr;
    };
    // An argErr of 2 is the first of three arguments, the interface parameter. The last case
    // reaches AddVia with a null pointer.
    const Case cases[] = {
        {"an object with the interface", [&](CArgs& a) { a.Object(otherCalc).I4(1).I4(2); }, S_OK, 0},
        {"an IUnknown that has it", [&](CArgs& a) { a.Unknown(otherCalc).I4(1).I4(2); }, S_OK, 0},
        {"an object without it", [&](CArgs& a) { a.Unknown(plain).I4(1).I4(2); }, DISP_E_TYPEMISMATCH, 2},
        {"not an object", [&](CArgs& a) { a.I4(5).I4(1).I4(2); }, DISP_E_TYPEMISMATCH, 2},
        {"Nothing reaches the member as null", [&](CArgs& a) { a.Object(nullptr).I4(1).I4(2); },
         DISP_E_EXCEPTION, 0},
    };
    for (const Case& c : cases) {
        {
            CArgs args;
            c.build(args);
            UINT argErr = 0xFFFF;
            EXCEPINFO info;
            EXPECT_EQ(Call(kAddVia, DISPATCH_METHOD, args, &argErr, &info), c.expected) << c.what;
            if (c.expected == S_OK) {
                EXPECT_EQ(m_result.lVal, 3) << c.what;
            } else if (c.expected == DISP_E_EXCEPTION) {
                EXPECT_EQ(info.scode, E_POINTER) << c.what;
            } else {
                EXPECT_EQ(argErr, c.argErr) << c.what;
            }
        }
        EXPECT_EQ(other->RefCount(), 1u) << c.what; // every reference the call took was given back
    }
    plain->Release();
    otherCalc->Release();
}

} // namespace
