// What bound objects share: the variable of an id, formulas bound with their captions and
// evaluated in their types, the common properties by name as scripts set them, and the help and
// zoom hot spots.
#include "objecttest.h"

#include "objects/valuebinding.h"

#include "resstring.h"

#include <cmath>

namespace {

// The left-button-down message as a plain number. Tests compare hot-spot messages against it, and
// a hit test with 0x0200 checks that any other message gets no answer.
constexpr UINT kLeftPress = 0x0201;

// A bound drawn object as the indicators are: value, minimum and maximum formulas (doubles), a
// ValueID of its own, the help hot button.
struct CBoundOb : CHyperDrawOb
{
    // Get and put of one property share a DISPID here, so CallByName reaches both through the same
    // name.
    enum { DISPID_VALUEID = 1, DISPID_MINIMUMEQ, DISPID_MAXIMUMEQ, DISPID_HELPHOTBUTTON, DISPID_ACCELERATOR };

    // The formulas are added as value, minimum, maximum, and GetScriptList appends them in that
    // order. The 100,100–300,200 rectangle fixes the hot-spot positions the tests expect: the help
    // spot sits at the right edge 300 − 16 = 284, centred on y 150, giving 142..158; the zoom spot
    // sits at the bottom left, 100..116 by 184..200.
    CBoundOb()
    {
        EnableAutomation();
        m_value.SetText(0, "0.0");
        m_minimum.SetText(0, "0.0");
        m_maximum.SetText(0, "100.0");
        m_formulas.Add(m_value, IDS_FORMULA_VALUE, VT_R8);
        m_formulas.Add(m_minimum, IDS_FORMULA_MINIMUM, VT_R8);
        m_formulas.Add(m_maximum, IDS_FORMULA_MAXIMUM, VT_R8);
        SetRect(CRect(100, 100, 300, 200));
    }
    // The base binds first, then the formulas (which take procedure names such as Gauge_Minimum),
    // then the ValueID's variable. The pushed flag records whether the owner's view was busy, so
    // tests can see that a ValueID put rebinds inside a busy scope.
    void BindScripts() override
    {
        CHyperDrawOb::BindScripts();
        m_formulas.Bind(this);
        m_variable = FindBoundVariable(*this, m_valueId);
        bindings.push_back(GetOwner() && GetOwner()->IsBusy());
    }
    // The base's result is dropped: the answer is only whether some formula's result changed since
    // the last evaluation.
    BOOL PumpData(int flag) override
    {
        CHyperDrawOb::PumpData(flag);
        return m_formulas.Evaluate();
    }
    // On removal the formulas lose their owner and variables and the cached variable is dropped,
    // after the base has unregistered the name.
    void RegisterName(BOOL remove) override
    {
        CHyperDrawOb::RegisterName(remove);
        if (remove) {
            m_formulas.Reset();
            m_variable = nullptr;
        }
    }
    void GetScriptList(CScriptList& list) override
    {
        CHyperDrawOb::GetScriptList(list);
        m_formulas.AppendScriptList(list);
    }
    // The list is cleared first so repeated updates do not pile up spots. Only a value of exactly
    // 1 adds the help spot; 2 hides it.
    void UpdateHotSpots() override
    {
        m_hotSpots.RemoveAll();
        if (m_helpHotButton == 1)
            AddHelpHotSpot(*this);
        CHyperDrawOb::UpdateHotSpots();
    }
    // Each hot spot is routed to the help handling, which answers with the current ValueID. A zoom
    // command there returns FALSE.
    BOOL OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message) override
    {
        return OnHelpHotSpot(commandId, message, m_valueId);
    }

    // SetValueId stores the id and rebinds. The tests show no OnObjectChanged is logged for it.
    HRESULT PutValueId(LONG value)
    {
        SetValueId(*this, m_valueId, value);
        return S_OK;
    }
    // The minimum is read back as a double, so a property get answers VT_R8.
    HRESULT GetMinimumEq(double* value)
    {
        *value = EvaluateDouble(m_minimum);
        return S_OK;
    }
    // A put replaces any reference with constant text: -12 becomes "-12.000000" and 0.5 becomes
    // "0.500000".
    HRESULT PutMinimumEq(double value)
    {
        SetFormulaNumber(m_minimum, value);
        return S_OK;
    }
    // The maximum is read and written as a LONG, so a get answers VT_I4 and a put of the smallest
    // LONG is stored as "-2147483648" without decimals.
    HRESULT GetMaximumEq(LONG* value)
    {
        *value = EvaluateLong(m_maximum);
        return S_OK;
    }
    HRESULT PutMaximumEq(LONG value)
    {
        SetFormulaNumber(m_maximum, value);
        return S_OK;
    }
    HRESULT PutHelpHotButton(LONG value)
    {
        SetHelpHotButton(*this, m_helpHotButton, value);
        return S_OK;
    }
    // SetAccelerator keeps the value and moves this object's entry in the view's key map. A
    // lower-case 'p' is registered as 'P'; an entry held by another object stays; a value beyond a
    // WORD registers nothing.
    HRESULT PutAccelerator(LONG value)
    {
        SetAccelerator(*this, m_accelerator, value);
        return S_OK;
    }

    // The table is static, built once and shared by every instance. ValueID, HelpHotButton and
    // Accelerator are read straight from their fields, but writes go through the Put methods so
    // that rebinding, hot spots and key registration follow.
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override
    {
        using T = CBoundOb;
        static const std::array members = {
            DispMemberGet<T, &T::m_valueId>("ValueID", DISPID_VALUEID),
            DispPut<T, &T::PutValueId>("ValueID", DISPID_VALUEID),
            DispGet<T, &T::GetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
            DispPut<T, &T::PutMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
            DispGet<T, &T::GetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
            DispPut<T, &T::PutMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
            DispMemberGet<T, &T::m_helpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
            DispPut<T, &T::PutHelpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
            DispMemberGet<T, &T::m_accelerator>("Accelerator", DISPID_ACCELERATOR),
            DispPut<T, &T::PutAccelerator>("Accelerator", DISPID_ACCELERATOR),
        };
        // This class's part goes in before the base's.
        parts.push_back(DispatchMapPart<T>(members));
        CHyperDrawOb::GetDispatchMap(parts);
    }

    // Either an absolute id, or 0xFF00 plus a low byte that is added to the frame's variable base;
    // 0 leaves it unbound.
    LONG m_valueId = 0;
    // 1 shows the help hot spot, any other value hides it.
    LONG m_helpHotButton = 0;
    LONG m_accelerator = 0;
    CBasicRun m_value;
    CBasicRun m_minimum;
    CBasicRun m_maximum;
    CFormulaSet m_formulas;
    // Set by BindScripts from m_valueId, reset to null when the name is removed; null when nothing
    // matches.
    IVarGet* m_variable = nullptr;
    // Whether the view was busy at each binding.
    std::vector<bool> bindings;
};

// The captions as the viewer's bundle gives them, on top of the model's test strings.
struct CCaptionStrings
{
    // Installs the three formula captions for the life of this object. The destructor removes the
    // table so later tests see the module's strings unchanged.
    CCaptionStrings()
    {
        auto table = std::make_shared<CResourceStringTable>();
        table->Add(27187, "Minimum");
        table->Add(27188, "Maximum");
        table->Add(27189, "Value");
        SetResourceStringTable(table);
    }
    ~CCaptionStrings() { SetResourceStringTable(nullptr); }
};

// A stage with a frame whose variable base is 100, and a live bound object named Gauge.
struct ValueBinding : ::testing::Test
{
    // With base 100, id 0xFF05 finds variable 105 (5 + 100). The name Gauge prefixes the generated
    // procedure names, and registering here is paired with the removal in the destructor.
    ValueBinding()
    {
        stage.view.GetFrameOb()->SetVariableBase(100);
        object.m_name = "Gauge";
        object.SetOwner(&stage.view);
        object.RegisterName(FALSE);
    }
    ~ValueBinding() override { object.RegisterName(TRUE); }

    CObjectStage stage;
    CBoundOb object;
};

// Collects each help request as "command context-in-hex"; a test clears it before use. 40 chars
// hold the longest line: 10 digits, a blank, "0x", 8 hex digits.
std::vector<std::string> HelpCalls;
void RecordHelp(UINT command, DWORD context)
{
    char line[40];
    std::snprintf(line, sizeof line, "%u 0x%X", command, unsigned(context));
    HelpCalls.emplace_back(line);
}

// Only the help and zoom ids get a picture, and a 16×16 one, which sets the hot spots' size.
HBITMAP HotSpotBitmaps(UINT id)
{
    return id == ID_HOTSPOT_HELP || id == ID_HOTSPOT_ZOOM ? CreateBitmap(16, 16, 1, 32, nullptr) : nullptr;
}

TEST_F(ValueBinding, IdsFindTheirVariableThroughTheFrameBase)
{
    // 0xFFFF is registered so the 255 case can show that base 0 simply finds nothing.
    for (UINT id : {5u, 105u, 0xFF05u, 0xFFFFu})
        stage.server.Add(id, VARTYPE_LONG);
    struct Case
    {
        LONG id;
        UINT base;
        UINT found; // 0: none
    };
    const Case cases[] = {
        {0xFF05, 100, 105}, // relative: low byte plus base
        {0xFF05, 0, 5},     // no base
        {5, 100, 5},        // absolute ids ignore the base
        {0, 100, 0},        // 0 is unbound
        {0xFFFF, 0, 0},     // 0xFF + 0 = 255 is not there
        {0x1FF05, 100, 0},  // beyond a WORD
        {-251, 100, 0},     // 0xFFFFFF05: not a WORD either
    };
    for (const Case& c : cases) {
        // Each case sets its own base, overriding the fixture's 100.
        stage.view.GetFrameOb()->SetVariableBase(c.base);
        IVarGet* expected = c.found ? stage.server.Get(c.found) : nullptr;
        EXPECT_EQ(FindBoundVariable(object, c.id), expected)
            << std::hex << c.id << " on " << std::dec << c.base;
    }
    // An object without an owner has no frame to give a base, so even an absolute id finds
    // nothing.
    CBoundOb unowned;
    EXPECT_EQ(FindBoundVariable(unowned, 5), nullptr);
}

TEST_F(ValueBinding, ValueIdRebindsWhileTheViewIsBusy)
{
    stage.server.Add(105, VARTYPE_DOUBLE)->SetDouble(25);
    // The value formula refers to the same relative id, so the rebind must also point the formula
    // at variable 105.
    object.m_value.SetText(0xFF05, "$");
    VARIANT r = CallByName(object, "ValueID", DISPATCH_PROPERTYPUT, {Long(0xFF05)});
    EXPECT_NE(r.vt, VT_ERROR);
    EXPECT_EQ(object.m_valueId, 0xFF05);
    EXPECT_EQ(object.m_variable, stage.server.Get(105));
    EXPECT_EQ(object.m_value.m_variable, stage.server.Get(105));
    // The same id again rebinds again; busy each time, and not busy afterwards.
    CallByName(object, "ValueID", DISPATCH_PROPERTYPUT, {Long(0xFF05)});
    EXPECT_EQ(object.bindings, (std::vector<bool>{true, true}));
    EXPECT_FALSE(stage.view.IsBusy());
    // A view that was busy already stays busy.
    stage.view.SetBusy(TRUE);
    // Putting 0 unbinds, and must not clear a busy state that was set before the call.
    CallByName(object, "ValueID", DISPATCH_PROPERTYPUT, {Long(0)});
    EXPECT_TRUE(stage.view.IsBusy());
    EXPECT_EQ(object.m_variable, nullptr);
    EXPECT_TRUE(stage.log.Matching("OnObjectChanged").empty());
    r = CallByName(object, "ValueID", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 0);
}

TEST_F(ValueBinding, BusyScopeRestoresTheViewOnException)
{
    try {
        // The scope marks the view busy and clears it in its destructor, so the thrown exception
        // still leaves the view idle.
        CViewBusyScope busy(&stage.view);
        EXPECT_TRUE(stage.view.IsBusy());
        throw 1;
    } catch (int) {
    }
    EXPECT_FALSE(stage.view.IsBusy());
    CViewBusyScope none(nullptr); // no view: nothing to do
}

TEST_F(ValueBinding, FormulasBindWithTheirCaptionsAndListTheirTypes)
{
    CCaptionStrings captions;
    object.m_minimum.SetScriptText("Minimum = 5");
    object.m_maximum.SetText(0x8001, "$");
    stage.server.Add(0x8001, VARTYPE_LONG)->SetLong(80);
    // Binding gives each formula the procedure name object-name_caption and resolves its reference
    // through the server.
    object.BindScripts();
    EXPECT_EQ(object.m_minimum.m_procedureName, "Gauge_Minimum");
    EXPECT_EQ(object.m_maximum.m_variable, stage.server.Get(0x8001));

    CScriptList list;
    object.GetScriptList(list);
    ASSERT_GE(list.size(), 3u);
    // The formulas are appended after the base's entries, so they are the last three, in the order
    // they were added.
    const CScriptListEntry* tail = &list[list.size() - 3];
    EXPECT_EQ(tail[0].script, &object.m_value);
    EXPECT_EQ(tail[0].captionId, 27189u);
    EXPECT_EQ(tail[1].captionId, 27187u);
    EXPECT_EQ(tail[2].captionId, 27188u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tail[i].resultType, VT_R8);

    object.RegisterName(TRUE);
    for (CBasicRun* formula : {&object.m_value, &object.m_minimum, &object.m_maximum}) {
        EXPECT_EQ(formula->m_owner, nullptr);
        EXPECT_EQ(formula->m_variable, nullptr);
    }
    // Re-registered so the fixture's destructor removes a registered name.
    object.RegisterName(FALSE);
}

TEST_F(ValueBinding, PumpAnswersWhetherAResultChanged)
{
    CStandInVariable* level = stage.server.Add(105, VARTYPE_DOUBLE);
    object.m_value.SetText(0xFF05, "$");
    object.BindScripts();
    // The first pass changes the maximum's result from its initial state to 100; a second pass
    // with nothing new answers FALSE.
    EXPECT_TRUE(object.PumpData(0)); // the maximum's 100 and nothing before
    EXPECT_FALSE(object.PumpData(0));
    level->SetDouble(25);
    EXPECT_TRUE(object.PumpData(0));
    EXPECT_EQ(object.m_formulas.GetResult(object.m_value), 25.0);
    EXPECT_FALSE(object.PumpData(0));
    // NaN stays NaN: nothing to repaint the second time.
    level->SetDouble(std::nan(""));
    // NaN is compared as unchanged to NaN, so only the first pass after setting it reports a
    // change.
    EXPECT_TRUE(object.PumpData(0));
    EXPECT_FALSE(object.PumpData(0));
    // A negated reference.
    object.m_value.SetText(0xFF05, "-$");
    object.BindScripts();
    level->SetDouble(7);
    object.PumpData(0);
    EXPECT_EQ(object.m_formulas.GetResult(object.m_value), -7.0);
    // Asking for a run outside the set gives 0.0 rather than failing.
    EXPECT_EQ(object.m_formulas.GetResult(CBasicRun()), 0.0); // not in the set
}

TEST_F(ValueBinding, LimitsAreStoredAsConstantText)
{
    // The minimum starts as a reference to show that a put turns it into BASICRUN_CONSTANT.
    object.m_minimum.SetText(0x8001, "$"); // a reference becomes a constant
    CallByName(object, "MinimumEq", DISPATCH_PROPERTYPUT, {Long(-12)});
    EXPECT_EQ(object.m_minimum.m_kind, BASICRUN_CONSTANT);
    EXPECT_EQ(object.m_minimum.m_text, "-12.000000");
    VARIANT r = CallByName(object, "MinimumEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.vt, VT_R8);
    EXPECT_EQ(r.dblVal, -12.0);

    VARIANT half;
    VariantInit(&half);
    half.vt = VT_R8;
    half.dblVal = 0.5;
    // A VARIANT double keeps its fraction through the double put.
    CallByName(object, "MinimumEq", DISPATCH_PROPERTYPUT, {half});
    EXPECT_EQ(object.m_minimum.m_text, "0.500000");
    EXPECT_EQ(object.m_minimum.m_constantDouble, 0.5);

    CallByName(object, "MaximumEq", DISPATCH_PROPERTYPUT, {Long(-2147483647 - 1)});
    EXPECT_EQ(object.m_maximum.m_text, "-2147483648");
    r = CallByName(object, "MaximumEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, -2147483647 - 1);

    // Numbers at the ends of a double stay texts of bounded length that read back.
    SetFormulaNumber(object.m_minimum, 1e300);
    EXPECT_EQ(object.m_minimum.m_constantDouble, 1e300);
    SetFormulaNumber(object.m_minimum, std::nan(""));
    EXPECT_TRUE(std::isnan(object.m_minimum.m_constantDouble));
}

TEST_F(ValueBinding, HelpHotButtonOpensHelpOfTheValueId)
{
    SetModuleBitmapLoader(&HotSpotBitmaps);
    SetHelpHandler(&RecordHelp);
    HelpCalls.clear();
    object.m_valueId = 12;
    CallByName(object, "HelpHotButton", DISPATCH_PROPERTYPUT, {Long(1)});
    EXPECT_EQ(object.m_helpHotButton, 1);
    ASSERT_EQ(object.GetHotSpots().GetSize(), 1);
    const CRect spot = object.GetHotSpots().GetHotSpot(0)->GetRect();
    // Worked out: right edge 300 − 16 = 284, middle of 100..200 is 150, so 150 − 8 = 142 to 158.
    EXPECT_EQ(spot, CRect(284, 142, 300, 158)); // the middle of the right edge
    // Only a left press on it answers, once.
    EXPECT_EQ(object.GetHotSpots().HitTest(290, 150, 0x0200, TRUE), 0);
    EXPECT_TRUE(HelpCalls.empty());
    EXPECT_NE(object.GetHotSpots().HitTest(290, 150, kLeftPress, TRUE), 0);
    EXPECT_EQ(HelpCalls, (std::vector<std::string>{"1 0x3000C"}));
    EXPECT_FALSE(OnHelpHotSpot(ID_HOTSPOT_ZOOM, kLeftPress, 12));

    // A value other than 1 hides it; the same value again changes nothing.
    const size_t logged = stage.log.Lines().size();
    // Putting the value it already has logs nothing.
    CallByName(object, "HelpHotButton", DISPATCH_PROPERTYPUT, {Long(1)});
    EXPECT_EQ(stage.log.Lines().size(), logged);
    CallByName(object, "HelpHotButton", DISPATCH_PROPERTYPUT, {Long(2)});
    EXPECT_EQ(object.GetHotSpots().GetSize(), 0);
    SetHelpHandler(nullptr);
    SetModuleBitmapLoader(nullptr);
}

// When the help spot shows, a control's right edge moves left beside it. The edge never passes the
// left edge, and the arithmetic stays inside an int at its lowest end.
TEST(HelpHotSpot, ControlsNarrowBesideIt)
{
    struct Case
    {
        CRect rect;
        LONG helpHotButton;
        int margin;
        CRect narrowed;
    };
    const Case cases[] = {
        {CRect(10, 10, 110, 30), 1, kHelpSpotMarginSlider, CRect(10, 10, 85, 30)},
        {CRect(10, 10, 110, 30), 1, kHelpSpotMarginEdit, CRect(10, 10, 80, 30)},
        {CRect(10, 10, 110, 30), 2, kHelpSpotMarginEdit, CRect(10, 10, 110, 30)}, // hidden
        {CRect(10, 10, 30, 30), 1, kHelpSpotMarginEdit, CRect(10, 10, 10, 30)},   // never inside out
        {CRect(-2147483647 - 1, 0, -2147483647, 5), 1, kHelpSpotMarginEdit,
         CRect(-2147483647 - 1, 0, -2147483647 - 1, 5)}, // no overflow at the end of an int
    };
    for (const Case& c : cases) {
        CRect rect = c.rect;
        NarrowForHelpHotSpot(rect, c.helpHotButton, c.margin);
        EXPECT_EQ(rect, c.narrowed);
    }
}

// The map is keyed by the upper-case letter and points at the object that holds the key.
TEST_F(ValueBinding, AcceleratorMovesInTheViewsMap)
{
    CMapWordToPtr& keys = stage.view.GetAcceleratorMap();
    void* entry = nullptr;
    CallByName(object, "Accelerator", DISPATCH_PROPERTYPUT, {Long('p')});
    EXPECT_EQ(object.m_accelerator, 'p');
    ASSERT_TRUE(keys.Lookup('P', entry));
    EXPECT_EQ(entry, &object);

    CallByName(object, "Accelerator", DISPATCH_PROPERTYPUT, {Long('Q')});
    EXPECT_FALSE(keys.Lookup('P', entry));
    EXPECT_TRUE(keys.Lookup('Q', entry));

    // Another object took Q: this one's change leaves it there.
    CBoundOb other;
    // Another object now holds Q, so clearing this object's accelerator must not remove that
    // entry.
    keys.SetAt('Q', &other);
    CallByName(object, "Accelerator", DISPATCH_PROPERTYPUT, {Long(0)});
    ASSERT_TRUE(keys.Lookup('Q', entry));
    EXPECT_EQ(entry, &other);
    EXPECT_EQ(object.m_accelerator, 0);

    // A value that is no key is kept but registers nothing (the map's keys are WORDs).
    CallByName(object, "Accelerator", DISPATCH_PROPERTYPUT, {Long(0x10051)});
    EXPECT_EQ(object.m_accelerator, 0x10051);
    ASSERT_TRUE(keys.Lookup('Q', entry));
    EXPECT_EQ(entry, &other);
    EXPECT_EQ(keys.GetCount(), 1);
}

TEST_F(ValueBinding, ZoomHotSpotTellsUpperFromLower)
{
    SetModuleBitmapLoader(&HotSpotBitmaps);
    object.GetHotSpots().RemoveAll();
    AddZoomHotSpot(object);
    // RepositionAll places the spot from the object's rectangle, here at the bottom left: 100,184
    // to 116,200.
    object.GetHotSpots().RepositionAll();
    ASSERT_EQ(object.GetHotSpots().GetSize(), 1);
    const CHotSpotOb& zoom = *object.GetHotSpots().GetHotSpot(0);
    EXPECT_EQ(zoom.m_commandId, LONG(ID_HOTSPOT_ZOOM));
    EXPECT_EQ(zoom.m_message, kLeftPress);
    EXPECT_EQ(zoom.GetRect(), CRect(100, 184, 116, 200)); // bottom left
    // The spot's upper half, y 184..191, answers -1; from its middle 192 = 184 + 8 down to 200, it
    // answers 1.
    EXPECT_EQ(GetZoomDirection(zoom, 184), -1);
    EXPECT_EQ(GetZoomDirection(zoom, 191), -1);
    EXPECT_EQ(GetZoomDirection(zoom, 192), 1);
    EXPECT_EQ(GetZoomDirection(zoom, 200), 1);
    // Cleared so the object leaves the test without the spot that this test added.
    object.GetHotSpots().RemoveAll();
    SetModuleBitmapLoader(nullptr);
}

} // namespace
