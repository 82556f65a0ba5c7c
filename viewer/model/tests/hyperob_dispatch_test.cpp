// The object base as form scripts see it: properties and methods called by name (in any case)
// through its IDispatch, with what each changes and what the view is told.
#include "objecttest.h"

#include <cmath>

namespace {

struct ObjectDispatch : ::testing::Test
{
    ObjectDispatch()
    {
        object.m_name = "Box1";
        object.SetRect(CRect(10, 20, 110, 70));
        object.SetOwner(&stage.view);
        object.RegisterName(FALSE);
        object.BindScripts();
        stage.log.Clear();
    }
    LONG GetLong(const char* name)
    {
        VARIANT v = CallByName(object, name, DISPATCH_PROPERTYGET);
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    }
    HRESULT Put(const char* name, VARIANT value)
    {
        VARIANT v = CallByName(object, name, DISPATCH_PROPERTYPUT, {value});
        const HRESULT hr = v.vt == VT_ERROR ? v.scode : S_OK;
        VariantClear(&v);
        return hr;
    }
    std::string GetText(const char* name)
    {
        VARIANT v = CallByName(object, name, DISPATCH_PROPERTYGET);
        EXPECT_EQ(v.vt, VT_BSTR) << name;
        std::string text = v.vt == VT_BSTR ? Utf8FromBstr(v.bstrVal) : "";
        VariantClear(&v);
        return text;
    }
    size_t Repaints() const { return stage.log.Matching("OnObjectInvalidated").size(); }

    CObjectStage stage;
    CTurnableOb object;
};

TEST_F(ObjectDispatch, EdgesAndMove)
{
    struct Case
    {
        const char* name;
        LONG value;
        CRect after;
    };
    const Case cases[] = {
        {"Left", 5, CRect(5, 20, 110, 70)},
        {"top", 0, CRect(5, 0, 110, 70)},
        {"RIGHT", 300, CRect(5, 0, 300, 70)},
        {"Bottom", -10, CRect(5, 0, 300, -10)},
        // Far beyond any page: kept where sums of two coordinates still fit.
        {"Left", LONG(0x80000000), CRect(-0x3FFFFFFF, 0, 300, -10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Repaints();
        EXPECT_EQ(Put(c.name, Long(c.value)), S_OK);
        EXPECT_EQ(CRect(object.GetTransform()->m_rect), c.after);
        EXPECT_EQ(GetLong(c.name), c.value < -0x3FFFFFFF ? -0x3FFFFFFF : c.value);
        EXPECT_EQ(Repaints(), before + 1);
    }
    object.SetRect(CRect(10, 20, 110, 70));
    stage.log.Clear();
    VARIANT v = CallByName(object, "Move", DISPATCH_METHOD, {Long(5), Long(-20)});
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(CRect(object.GetTransform()->m_rect), CRect(15, 0, 115, 50));
    EXPECT_EQ(stage.log.Matching("OnObjectMoved").size(), 1u);
    // A call without its arguments is refused and moves nothing.
    v = CallByName(object, "Move", DISPATCH_METHOD, {Long(5)});
    EXPECT_EQ(v.scode, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(CRect(object.GetTransform()->m_rect), CRect(15, 0, 115, 50));
}

TEST_F(ObjectDispatch, EnableIsTheEnableConditionAndVisibility)
{
    EXPECT_EQ(GetLong("Enable"), 1);
    EXPECT_EQ(Put("enable", Long(0)), S_OK);
    EXPECT_EQ(object.m_enable.m_kind, BASICRUN_CONSTANT);
    EXPECT_EQ(object.m_enable.m_text, "0");
    EXPECT_EQ(GetLong("Enable"), 0);
    EXPECT_EQ(Repaints(), 1u);
    // The same value again changes nothing.
    EXPECT_EQ(Put("Enable", Long(0)), S_OK);
    EXPECT_EQ(Repaints(), 1u);
    // The stock id is the one containers know.
    LPOLESTR name = const_cast<LPOLESTR>(u"ENABLE");
    DISPID id = 0;
    EXPECT_EQ(object.GetIDispatch(FALSE)->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_ENABLED);
    // Hidden, an object is not enabled either.
    object.m_enable.SetText(BASICRUN_CONSTANT, "1");
    object.m_visible.SetText(BASICRUN_CONSTANT, "0");
    EXPECT_EQ(GetLong("Enable"), 0);
}

TEST_F(ObjectDispatch, HidingAndShowingUnregistersAndRebinds)
{
    object.m_initialize.SetScriptText("x = 1");
    object.BindScripts();
    stage.log.Clear();
    stage.view.m_busy = FALSE;

    EXPECT_EQ(Put("Visible", Long(0)), S_OK);
    EXPECT_EQ(object.m_visible.m_text, "0");
    void* found = nullptr;
    EXPECT_FALSE(stage.view.GetNameMap().Lookup("Box1", found));
    // Hidden, the scripts are reset: nothing runs.
    EXPECT_EQ(object.m_initialize.m_owner, nullptr);
    EXPECT_FALSE(stage.view.IsBusy());
    EXPECT_EQ(Repaints(), 1u);

    stage.log.Clear();
    EXPECT_EQ(Put("visible", Long(1)), S_OK);
    EXPECT_TRUE(stage.view.GetNameMap().Lookup("Box1", found));
    EXPECT_EQ(found, static_cast<void*>(&object));
    EXPECT_EQ(stage.log.Matching("SetObjectName"), std::vector<std::string>{"SetObjectName Box1"});
    EXPECT_EQ(stage.log.Matching("VbsInvoke"), std::vector<std::string>{"VbsInvoke Box1_Initialize 0"});
    EXPECT_FALSE(stage.view.IsBusy());

    // Setting the value it has does nothing.
    stage.log.Clear();
    EXPECT_EQ(Put("Visible", Long(1)), S_OK);
    EXPECT_TRUE(stage.log.Lines().empty());
}

TEST_F(ObjectDispatch, AHiddenLayerKeepsTheObjectHidden)
{
    object.m_layerId = 7;
    CLayerOb* layer = stage.page.GetLayerList()->AddLayer();
    layer->m_id = 7;
    layer->m_name = "Pipes";
    layer->m_visible = 0;
    EXPECT_EQ(GetLong("Visible"), 0);
    EXPECT_EQ(GetText("LayerName"), "Pipes");
    stage.log.Clear();
    EXPECT_EQ(Put("Visible", Long(1)), S_OK);
    EXPECT_EQ(object.m_visible.m_text, "1");
    EXPECT_TRUE(stage.log.Lines().empty());
    // The layer's name is read only.
    EXPECT_EQ(Put("LayerName", Text("Other")), E_NOTIMPL);
    EXPECT_EQ(layer->m_name, "Pipes");
    object.m_layerId = 99;
    EXPECT_EQ(GetText("LayerName"), "");
}

TEST_F(ObjectDispatch, MemberPropertiesAndTheirNotification)
{
    struct Case
    {
        const char* name;
        LONG value;
        LONG* member;
        bool repaints;
    };
    const Case cases[] = {
        {"BackColor", -1, reinterpret_cast<LONG*>(&object.m_backColor), true},
        {"ForeColor", 0x00FF00, reinterpret_cast<LONG*>(&object.m_foreColor), true},
        {"CursorPointer", 0x7F02, &object.m_cursor, false},
        {"HelpContextID", 12, &object.m_helpContext, false},
        {"GroupID", 4, &object.m_groupIndex, false},
        {"LayerID", 3, &object.m_layerId, false},
        {"PenWidth", 3, &object.m_penWidth, true},
        {"PenStyle", 2, &object.m_penStyle, true},
        {"HatchStyle", 5, &object.m_hatchStyle, true},
        {"ShadowStyle", 1, &object.m_shadowStyle, true},
    };
    object.m_backColor = RGB(1, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Repaints();
        EXPECT_EQ(Put(c.name, Long(c.value)), S_OK);
        EXPECT_EQ(*c.member, c.value);
        EXPECT_EQ(GetLong(c.name), c.value);
        EXPECT_EQ(Repaints(), before + (c.repaints ? 1 : 0));
    }
    // The default colour is -1 for scripts, held as 0xFFFFFFFF.
    EXPECT_EQ(object.m_backColor, COLORREF(0xFFFFFFFF));
    // A value that is no number leaves the member as it was.
    EXPECT_EQ(Put("HelpContextID", Text("twelve")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.m_helpContext, 12);
    EXPECT_EQ(Put("ToolTipText", Text("Pump 1")), S_OK);
    EXPECT_EQ(object.m_toolTip, "Pump 1");
    EXPECT_EQ(GetText("tooltiptext"), "Pump 1");
}

TEST_F(ObjectDispatch, FontTagAndAngle)
{
    EXPECT_EQ(Put("Font", Text("-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial")), S_OK);
    EXPECT_EQ(object.m_font.m_logFont.lfWeight, 700);
    EXPECT_EQ(GetText("Font"), "-13,0,0,0,700,1,0,0,0,3,2,1,34,Arial");
    // A text that is not a whole font leaves the font as it was.
    EXPECT_EQ(Put("Font", Text("-13,0,0")), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.m_font.m_logFont.lfWeight, 700);

    object.m_tagText = "from the file";
    EXPECT_EQ(GetText("Tag"), "from the file");
    EXPECT_EQ(Put("Tag", Long(5)), S_OK);
    EXPECT_EQ(GetLong("Tag"), 5);
    EXPECT_EQ(object.m_tagText, "from the file");
    EXPECT_EQ(Put("Tag", Text("pump")), S_OK);
    EXPECT_EQ(object.m_tagText, "pump");
    // A script's variable handed by reference is kept as its value.
    LONG variable = 42;
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &variable;
    EXPECT_EQ(Put("Tag", byRef), S_OK);
    variable = 0;
    EXPECT_EQ(object.m_tagValue.vt, VT_I4);
    EXPECT_EQ(GetLong("Tag"), 42);
    // A reference to an array is not kept: the tag reads empty, not as a text put before.
    int array = 0;
    VARIANT arrayRef;
    VariantInit(&arrayRef);
    arrayRef.vt = VT_BYREF | VT_ARRAY | VT_I4;
    arrayRef.byref = &array;
    EXPECT_EQ(Put("Tag", arrayRef), S_OK);
    EXPECT_EQ(object.m_tagValue.vt, VT_EMPTY);
    EXPECT_EQ(GetText("Tag"), "");

    EXPECT_EQ(Put("RotateAngle", Long(90)), S_OK);
    VARIANT angle = CallByName(object, "RotateAngle", DISPATCH_PROPERTYGET);
    EXPECT_EQ(angle.vt, VT_R8);
    EXPECT_EQ(angle.dblVal, 90.0);
    // Turned and repainted: the rectangle is the turned shape's box (-5 + 0.5 cut toward zero
    // is -4).
    EXPECT_EQ(CRect(object.GetTransform()->m_rect), CRect(35, -4, 85, 95));
}

TEST_F(ObjectDispatch, RunMethodsGoThroughTheView)
{
    object.m_initialize.SetScriptText("a = 1");
    object.m_pumpData.SetScriptText("b = 2");
    object.m_click.SetScriptText("c = 3");
    object.BindScripts();
    stage.log.Clear();
    for (const char* name : {"RunInitialize", "runpumpdata", "RunClick"})
        CallByName(object, name, DISPATCH_METHOD);
    EXPECT_EQ(stage.log.Matching("VbsInvoke"),
              (std::vector<std::string>{"VbsInvoke Box1_Initialize 0", "VbsInvoke Box1_PumpData 0",
                                        "VbsInvoke Box1_Click 0"}));
    // The name is the base's Code.
    EXPECT_EQ(GetText("Code"), "Box1");
    // A member the object does not have.
    VARIANT v = CallByName(object, "Flash", DISPATCH_METHOD);
    EXPECT_EQ(v.scode, DISP_E_UNKNOWNNAME);
}

// A script error inside a member that does not go through the view's RunScript reaches the
// caller as the member's failure, never as an exception in its engine.
TEST_F(ObjectDispatch, AFailedScriptIsTheMembersFailure)
{
    struct CFailingView : CStandInView
    {
        using CStandInView::CStandInView;
        int RunScript(CBasicRun* script, DISPPARAMS* args) override
        {
            script->Run(args);
            return TRUE;
        }
    } view(stage.log, &stage.server);
    object.SetOwner(&view);
    object.m_initialize.SetScriptText("Err.Raise 5");
    object.BindScripts();
    stage.runtime.SetFailure("Box1_Initialize");
    VARIANT v = CallByName(object, "RunInitialize", DISPATCH_METHOD);
    EXPECT_EQ(v.vt, VT_ERROR);
    EXPECT_EQ(v.scode, E_NOTIMPL);
    object.SetOwner(&stage.view);
}

} // namespace
