// The scriptable bases: the name as scripts see it, and what an object finds through its view.
#include "recordbuilder.h"

#include "model/baseob.h"
#include "model/standin/standin.h"

#include "com/bstr.h"

#include <memory>

namespace {

// The put uses "code" and the get uses "Code", so the test expects the dispatch lookup by name to
// ignore case. A name written through scripts must also come back from GetName.
TEST(ScriptableBase, CodeIsTheNameForScripts)
{
    CHyperBaseOb object;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = BstrFromUtf8("Tank1");
    EXPECT_EQ(InvokeByName(object.GetIDispatch(FALSE), "code", DISPATCH_PROPERTYPUT,
                           std::span<VARIANT>(&value, 1), nullptr),
              S_OK);
    // The put takes the variant by pointer and does not clear it, so the BSTR made by BstrFromUtf8
    // is still the test's to free.
    VariantClear(&value);
    EXPECT_EQ(object.GetName(), "Tank1");
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(
        InvokeByName(object.GetIDispatch(FALSE), "Code", DISPATCH_PROPERTYGET, std::span<VARIANT>(), &result),
        S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(result.bstrVal), "Tank1");
    VariantClear(&result);
}

TEST(ScriptableBase, ServerAndVariableBaseComeThroughTheView)
{
    // With no owner, the object has no server, its variable base is 0 and its category is the
    // plain object one.
    CHyperBaseOb object;
    EXPECT_EQ(object.GetServer(), nullptr);
    EXPECT_EQ(object.GetVariableBase(), 0u);
    EXPECT_EQ(object.GetCategory(), CHyperBaseOb::CategoryObject);

    CCallLog log;
    CStandInServer server(log);
    CStandInView view(log, &server);
    // Once owned by the view, the server and the variable base are both looked up through it. The
    // base follows the view's frame object and drops back to 0 when the frame is removed.
    object.SetOwner(&view);
    EXPECT_EQ(object.GetServer(), &server);
    view.GetFrameOb()->SetVariableBase(0x8010);
    EXPECT_EQ(object.GetVariableBase(), 0x8010u);
    EXPECT_EQ(view.GetFrameOb()->GetCategory(), CHyperBaseOb::CategoryFrame);
    view.SetFrame(nullptr);
    EXPECT_EQ(object.GetVariableBase(), 0u);
}

TEST(ScriptableBase, FactoriesMakeThePlainBases)
{
    for (const char* name : {"CHyperVBPSOb", "CHyperBaseOb"}) {
        LoadWith(CRecordBuilder().NewClass(0, name), [&](CArchive& ar) {
            CObject* object = nullptr;
            ar >> object;
            // The archive creates the object, so ownership is taken before the assertions. A
            // failing check then still frees it.
            std::unique_ptr<CObject> owner(object);
            ASSERT_NE(object, nullptr);
            EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
        });
    }
}

} // namespace
