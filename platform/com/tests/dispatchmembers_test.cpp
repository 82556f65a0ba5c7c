// The shared automation pieces of framework objects: properties kept in data members (with
// their change notification), read-only puts, and members that fail by throwing.
#include "com/cmdtarget.h"

#include "archive/exceptions.h"
#include "base/windefs.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// A command target that exposes data members, a getter, a refused put, a throwing method and two
// method-backed puts through its dispatch map. The fixture reaches them by name or by DISPID.
class CGauge : public CCmdTarget
{
public:
    // Ids 1 to 8 serve as the DISPIDs of the map entries. BackColor uses the standard
    // DISPID_BACKCOLOR instead.
    enum { kLabel = 1, kScale, kShown, kCode, kFails, kCount, kLocked, kLevel };
    // Automation is switched on at construction, before any test asks for GetIDispatch.
    CGauge() { EnableAutomation(); }

    // Only the BackColor and Label puts name this as their notification, so m_changes tells which
    // puts notified.
    void OnChanged() { ++m_changes; }
    // Getter for the read-only Count, which is always 3.
    HRESULT GetCount(LONG* count)
    {
        *count = 3;
        return S_OK;
    }
    // Kind 0 throws not-supported, which the tests see as E_NOTIMPL. Kind 1 throws out-of-memory,
    // seen as E_OUTOFMEMORY. Any other kind throws an end-of-file archive exception naming
    // "gauge.dfn", seen as E_UNEXPECTED with that name in the description.
    HRESULT Fail(LONG kind)
    {
        if (kind == 0)
            AfxThrowNotSupportedException();
        if (kind == 1)
            AfxThrowMemoryException();
        AfxThrowArchiveException(CArchiveException::endOfFile, "gauge.dfn");
    }

    // Stores the value as it arrives. The Locked entry names VT_BOOL, so a text like "True" has
    // already been converted before this runs.
    HRESULT SetLocked(VARIANT_BOOL locked)
    {
        m_locked = locked;
        return S_OK;
    }
    // A refusal answered as a code, without a text of its own.
    HRESULT SetLevel(LONG level) { return level < 0 ? HRESULT(0x800A017C) : HRESULT(0x80004005); }

    // RGB packs red into the low byte, so RGB(1, 2, 3) reads back as 0x030201.
    COLORREF m_color = RGB(1, 2, 3);
    // 5 is neither VARIANT_TRUE nor VARIANT_FALSE, so the first Locked case can only pass if the
    // put actually stored a value.
    VARIANT_BOOL m_locked = 5;
    CString m_label = "Flow";
    double m_scale = 1.5;
    BOOL m_shown = TRUE;
    SHORT m_code = 7;
    int m_changes = 0;

protected:
    // Asked for a text when a member answers a failure code without one. Only the code that
    // SetLevel gives for a negative level gets a text. The other code it gives, which the tests
    // check as E_FAIL, gets an empty string, and the caller then sees a null description.
    CString GetErrorDescription(HRESULT scode) override
    {
        return scode == HRESULT(0x800A017C) ? CString("Invalid property value.") : CString();
    }
    // The gauge's own part is pushed before the base class adds its part.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CGauge;
        // Built once and shared by every CGauge. Each property has a get and a put entry under the
        // same name and DISPID. Shown names VT_BOOL, so its BOOL reads back as VT_BOOL. Count's
        // put is DispPutNotSupported, which a caller sees as DISP_E_EXCEPTION with E_NOTIMPL.
        static const std::array members = {
            DispMemberGet<T, &T::m_color>("BackColor", DISPID_BACKCOLOR),
            DispMemberPut<T, &T::m_color, &T::OnChanged>("BackColor", DISPID_BACKCOLOR),
            DispMemberGet<T, &T::m_label>("Label", kLabel),
            DispMemberPut<T, &T::m_label, &T::OnChanged>("Label", kLabel),
            DispMemberGet<T, &T::m_scale>("Scale", kScale),
            DispMemberPut<T, &T::m_scale>("Scale", kScale),
            DispMemberGet<T, &T::m_shown, VT_BOOL>("Shown", kShown),
            DispMemberPut<T, &T::m_shown, nullptr, VT_BOOL>("Shown", kShown),
            DispMemberGet<T, &T::m_code>("Code", kCode),
            DispMemberPut<T, &T::m_code>("Code", kCode),
            DispGet<T, &T::GetCount>("Count", kCount),
            DispPutNotSupported("Count", kCount),
            DispMethod<T, &T::Fail>("Fail", kFails),
            DispPut<T, &T::SetLocked>("Locked", kLocked, VT_BOOL),
            DispPut<T, &T::SetLevel>("Level", kLevel),
        };
        parts.push_back(DispatchMapPart<T>(members));
        CCmdTarget::GetDispatchMap(parts);
    }
};

// Fills the whole 64-bit union, so a narrower type reads its low bytes. For example, -1 sets every
// bit, so a VT_I2 made from it reads -1.
VARIANT Value(VARTYPE vt, LONGLONG bits)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    v.llVal = bits;
    return v;
}

// The BSTR is owned by the VARIANT; Call clears it after invoking.
VARIANT Text(const char* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromUtf8(text);
    return v;
}

struct DispatchMembers : ::testing::Test
{
    // The call's code; its result in `result`, its failure's code and text in `info`.
    HRESULT Call(const char* name, WORD flags, std::vector<VARIANT> args = {})
    {
        // Clearing first means a value or a description left by the previous call cannot be
        // mistaken for this call's.
        VariantClear(&result);
        ClearExcepInfo(&info);
        const HRESULT hr = InvokeByName(gauge.GetIDispatch(FALSE), name, flags, args, &result, &info);
        // Call owns the arguments it is given: texts passed in are freed here, whether the invoke
        // succeeded or not.
        for (VARIANT& arg : args)
            VariantClear(&arg);
        return hr;
    }
    // Frees whatever the last Call left in result and info.
    ~DispatchMembers() override
    {
        VariantClear(&result);
        ClearExcepInfo(&info);
    }
    CGauge gauge;
    VARIANT result{};
    EXCEPINFO info{};
};

TEST_F(DispatchMembers, AMemberIsReadAndWrittenByItsBits)
{
    // The lowercase name still resolves, so name lookup ignores case.
    ASSERT_EQ(Call("backcolor", DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0x030201);
    // The default colour: -1 for a script, 0xFFFFFFFF in the member.
    ASSERT_EQ(Call("BackColor", DISPATCH_PROPERTYPUT, {Value(VT_I2, -1)}), S_OK);
    // The VT_I2 -1 is stored with all 32 bits set.
    EXPECT_EQ(gauge.m_color, COLORREF(0xFFFFFFFF));
    ASSERT_EQ(Call("BackColor", DISPATCH_PROPERTYGET), S_OK);
    // The same bits come back as a VT_I4 -1.
    EXPECT_EQ(result.lVal, -1);
    EXPECT_EQ(gauge.m_changes, 1);

    struct Case
    {
        const char* name;
        VARIANT value;
        VARTYPE readBack;
    };
    // Each put converts its value to the member's type: UTF-8 text to CString, "2.25" to a double,
    // integer 0 to BOOL (read back as VT_BOOL), and double 0 to SHORT.
    const Case cases[] = {
        {"Label", Text("Pompe n\xC2\xBA 2"), VT_BSTR},
        {"Scale", Text("2.25"), VT_R8},
        {"Shown", Value(VT_I4, 0), VT_BOOL},
        {"Code", Value(VT_R8, 0), VT_I2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Call(c.name, DISPATCH_PROPERTYPUT, {c.value}), S_OK);
        ASSERT_EQ(Call(c.name, DISPATCH_PROPERTYGET), S_OK);
        EXPECT_EQ(result.vt, c.readBack);
    }
    EXPECT_EQ(gauge.m_label, "Pompe n\xC2\xBA 2");
    EXPECT_EQ(gauge.m_scale, 2.25);
    EXPECT_FALSE(gauge.m_shown);
    EXPECT_EQ(gauge.m_code, 0);
    // Only the members with a notification notified.
    EXPECT_EQ(gauge.m_changes, 2);
}

TEST_F(DispatchMembers, AValueThatDoesNotFitChangesNothing)
{
    UINT argErr = 99;
    VARIANT arg = Text("red");
    DISPID putId = DISPID_PROPERTYPUT;
    // A property put carries its value as the named argument DISPID_PROPERTYPUT.
    DISPPARAMS params{&arg, &putId, 1, 1};
    EXPECT_EQ(gauge.GetIDispatch(FALSE)->Invoke(DISPID_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params,
                                                nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    VariantClear(&arg);
    // argErr 0 points at the only argument, the one that would not convert.
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(gauge.m_color, RGB(1, 2, 3));
    // 40000 is above the SHORT maximum of 32767, so the put is refused with DISP_E_OVERFLOW and
    // m_code stays 7.
    EXPECT_EQ(Call("Code", DISPATCH_PROPERTYPUT, {Value(VT_I4, 40000)}), DISP_E_OVERFLOW);
    EXPECT_EQ(gauge.m_code, 7);
    // Neither refused put ran its notification.
    EXPECT_EQ(gauge.m_changes, 0);
}

TEST_F(DispatchMembers, AReadOnlyPropertyRefusesAPut)
{
    ASSERT_EQ(Call("Count", DISPATCH_PROPERTYGET), S_OK);
    EXPECT_EQ(result.lVal, 3);
    EXPECT_EQ(Call("Count", DISPATCH_PROPERTYPUT, {Value(VT_I4, 5)}), DISP_E_EXCEPTION);
    // The put entry's refusal arrives as an exception whose code is E_NOTIMPL.
    EXPECT_EQ(info.scode, E_NOTIMPL);
}

TEST_F(DispatchMembers, AThrowingMemberFailsTheCallOnly)
{
    struct Case
    {
        LONG kind;
        HRESULT code;
        bool described;
    };
    const Case cases[] = {
        {0, E_NOTIMPL, true},
        {1, E_OUTOFMEMORY, true},
        {2, E_UNEXPECTED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(Call("Fail", DISPATCH_METHOD, {Value(VT_I4, c.kind)}), DISP_E_EXCEPTION);
        EXPECT_EQ(info.scode, c.code);
        // Every kind of thrown exception yields a description, and no result is set.
        EXPECT_EQ(info.bstrDescription != nullptr, c.described);
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
    // After the loop, info holds the last case, the archive exception, whose text names the file.
    EXPECT_NE(Utf8FromBstr(info.bstrDescription).find("gauge.dfn"), std::string::npos);
    // A caller without an EXCEPINFO gets the code itself.
    VARIANT arg = Value(VT_I4, 0);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    // With no EXCEPINFO to fill, Invoke returns the exception's code directly, E_NOTIMPL for kind
    // 0.
    EXPECT_EQ(gauge.GetIDispatch(FALSE)->Invoke(CGauge::kFails, IID_NULL, 0, DISPATCH_METHOD, &params,
                                                nullptr, nullptr, nullptr),
              E_NOTIMPL);
    // The object is unharmed.
    EXPECT_EQ(Call("Count", DISPATCH_PROPERTYGET), S_OK);
    // A count of 1 shows the failed calls left no extra reference behind.
    EXPECT_EQ(gauge.RefCount(), 1);
}

// A put whose entry names a value type gets the value changed to it first: a VARIANT_BOOL takes
// the texts of a boolean; what does not change is refused before the member runs.
TEST_F(DispatchMembers, APutOfAValueTypeTakesTheValueAsThatType)
{
    struct Case
    {
        const char* what;
        VARIANT value;
        HRESULT code;
        VARIANT_BOOL stored;
    };
    // The texts "True" and "false" convert to VARIANT_BOOL, and a nonzero number becomes
    // VARIANT_TRUE. "maybe" does not convert and is refused before SetLocked runs.
    const Case cases[] = {
        {"True", Text("True"), S_OK, VARIANT_TRUE},
        {"false", Text("false"), S_OK, VARIANT_FALSE},
        {"a number", Value(VT_I4, 2), S_OK, VARIANT_TRUE},
        {"maybe", Text("maybe"), DISP_E_TYPEMISMATCH, VARIANT_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setting VARIANT_TRUE before a refused case means the expected VARIANT_TRUE afterwards
        // proves nothing was stored, whatever the earlier cases left.
        if (c.code != S_OK)
            gauge.m_locked = VARIANT_TRUE;
        EXPECT_EQ(Call("Locked", DISPATCH_PROPERTYPUT, {c.value}), c.code);
        EXPECT_EQ(gauge.m_locked, c.stored);
    }
}

// A member that answers a failure code without a text: the object is asked for one.
TEST_F(DispatchMembers, AnAnsweredFailureGetsTheObjectsDescription)
{
    // A negative level answers the code that GetErrorDescription has a text for.
    EXPECT_EQ(Call("Level", DISPATCH_PROPERTYPUT, {Value(VT_I4, -1)}), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, HRESULT(0x800A017C));
    EXPECT_EQ(info.bstrDescription ? Utf8FromBstr(info.bstrDescription) : std::string(),
              "Invalid property value.");
    // A positive level answers E_FAIL, which has no text, so the description stays null.
    EXPECT_EQ(Call("Level", DISPATCH_PROPERTYPUT, {Value(VT_I4, 1)}), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(info.bstrDescription, nullptr);
}

TEST(VariantCopyInd, AReferenceBecomesThePlainValue)
{
    LONG number = 42;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8("kept");
    // Kept apart so the VT_BSTR reference can point at it, and so the copies can be checked to
    // hold a different pointer.
    BSTR bstr = text.bstrVal;
    struct Case
    {
        const char* name;
        VARIANT src;
        HRESULT hr;
        VARTYPE vt;
    };
    // Makes a VT_BYREF VARIANT pointing at target; the VARIANT owns nothing.
    auto byRef = [](VARTYPE vt, void* target) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VARTYPE(VT_BYREF | vt);
        v.byref = target;
        return v;
    };
    int array = 0;
    // A by-reference array gives E_NOTIMPL and a null reference gives E_INVALIDARG; both leave
    // dest VT_EMPTY.
    const Case cases[] = {
        {"a long", byRef(VT_I4, &number), S_OK, VT_I4},
        {"a text", byRef(VT_BSTR, &bstr), S_OK, VT_BSTR},
        {"a variant", byRef(VT_VARIANT, &text), S_OK, VT_BSTR},
        {"a plain value is copied", Value(VT_R8, 0), S_OK, VT_R8},
        {"an array is not kept", byRef(VT_ARRAY | VT_I4, &array), E_NOTIMPL, VT_EMPTY},
        {"a null reference", byRef(VT_I4, nullptr), E_INVALIDARG, VT_EMPTY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT dest;
        VariantInit(&dest);
        EXPECT_EQ(VariantCopyInd(&dest, &c.src), c.hr);
        EXPECT_EQ(dest.vt, c.vt);
        // Only the long case reaches VT_I4 here, so 42 is its value.
        if (dest.vt == VT_I4) {
            EXPECT_EQ(dest.lVal, 42);
        }
        if (dest.vt == VT_BSTR) {
            // A copy of its own: the caller's text may go.
            EXPECT_NE(dest.bstrVal, bstr);
            EXPECT_EQ(Utf8FromBstr(dest.bstrVal), "kept");
        }
        VariantClear(&dest);
    }
    // A reference to the destination itself.
    VARIANT self = Value(VT_I4, 5);
    // Source and destination share storage; the copy still yields the plain VT_I4 5.
    VARIANT ref = byRef(VT_VARIANT, &self);
    EXPECT_EQ(VariantCopyInd(&self, &ref), S_OK);
    EXPECT_EQ(self.vt, VT_I4);
    EXPECT_EQ(self.lVal, 5);
    // Frees the text; bstr is the same pointer, so it is not freed again.
    VariantClear(&text);
}

} // namespace
