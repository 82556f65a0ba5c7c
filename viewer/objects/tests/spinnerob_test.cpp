// Spinners: their records in every form, creation by name, and on the form stage with a view
// window the up-down's whole 32-bit range and position, pulls, a record that writes only a
// position the user stepped to, the variable types a spinner takes, its acceleration, styles,
// the help hot spot, automation by name and the printed imitation.
#include "inputfixtures.h"

#include "objects/spinnerob.h"

#include "ui/controls.h"

#include <memory>

namespace {

// Twenty-four wide and forty-eight high: a vertical up-down split into upper and lower halves.
constexpr RECT kSpinnerRect{20, 20, 44, 68};

// The first pixel of the up-down's upper and lower arrows from its top, in its client area.
POINT UpperArrow(HWND window)
{
    // Half the client width across and 2 rows down falls in the upper arrow of a vertical up-down.
    // Horizontal ones are clicked at their right end instead.
    RECT client;
    ::GetClientRect(window, &client);
    return POINT{client.right / 2, 2};
}

TEST(SpinnerRecord, EveryFormReadsItsFieldsAndStoresTheCurrentOne)
{
    // Every field differs from the defaults the next test checks: wrap 0 against UDS_WRAP, base 16
    // against 10, increment 5 against 1.
    const SSpinnerFields ob{'k', 0x00102030, UDS_HORZ, 0, UDS_AUTOBUDDY, 16, 5};
    const SSpinnerRtFields rt{1, 0xFF05, {0, "-70000"}, {12, "$"}};
    // Builds the whole record in the asked form. The object and runtime shares both take the
    // version, so -1 leaves both of them untagged.
    auto record = [&](int version) {
        CRecordBuilder b;
        InputCtrlShare(b, kSpinnerRect, "Spin1");
        SpinnerObShare(b, ob, version);
        SpinnerRtShare(b, rt, version);
        return Bytes(b);
    };
    // Both forms are expected to store as version 0.
    const Bytes current = record(0);
    for (int version : {-1, 0}) {
        SCOPED_TRACE("version " + std::to_string(version));
        const Bytes bytes = record(version);
        CSpinnerRt spinner;
        LoadRecord(bytes, spinner);
        EXPECT_EQ(spinner.m_accelerator, LONG('k'));
        EXPECT_EQ(spinner.m_backColor, 0x00102030u);
        EXPECT_EQ(spinner.m_orientation, DWORD(UDS_HORZ));
        EXPECT_EQ(spinner.m_wrapAround, 0u);
        EXPECT_EQ(spinner.m_editBuddy, DWORD(UDS_AUTOBUDDY));
        EXPECT_EQ(spinner.m_decimalBase, 16);
        EXPECT_EQ(spinner.m_incrAccelerator, 5);
        EXPECT_EQ(spinner.m_helpHotButton, 1);
        EXPECT_EQ(spinner.m_valueId, 0xFF05);
        EXPECT_EQ(spinner.m_minimumEq.m_text, "-70000");
        EXPECT_EQ(spinner.m_maximumEq.m_kind, 12);
        EXPECT_EQ(Hex(StoreRecord(spinner)), Hex(current));
        // Each shortened copy, read into a new spinner, is expected to stop at end of file.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CSpinnerRt>()));
    }
}

TEST(SpinnerRecord, BothClassesAreMadeByNameWithTheirDefaults)
{
    CRecordBuilder plain;
    InputCtrlShare(plain, kSpinnerRect, "Spin0");
    SpinnerObShare(plain);
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"CSpinnerOb", plain}, {"CSpinnerRt", SpinnerRecord(kSpinnerRect, "Spin1")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CObject> object(CRuntimeClass::CreateObject(c.name));
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetRuntimeClass()->m_wSchema, 0);
        // Both classes must be CSpinnerOb's. That class holds the wrap, base and increment fields,
        // whose defaults are checked before anything is loaded.
        auto* spinner = dynamic_cast<CSpinnerOb*>(object.get());
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->m_wrapAround, DWORD(UDS_WRAP));
        EXPECT_EQ(spinner->m_decimalBase, 10);
        EXPECT_EQ(spinner->m_incrAccelerator, 1);
        LoadRecord(c.bytes, *object);
        // Spinner records come back byte for byte as they were read.
        EXPECT_EQ(Hex(StoreRecord(*object)), Hex(c.bytes));
        std::unique_ptr<CObject> fresh(CRuntimeClass::CreateObject(c.name));
        ExpectCutsEndInEndOfFile(c.bytes, RecordLoader(*fresh));
    }
    CSpinnerRt spinner;
    EXPECT_EQ(spinner.m_minimumEq.m_text, "0.0");
    EXPECT_EQ(spinner.m_maximumEq.m_text, "100.0");
}

class SpinnerStage : public ::testing::Test
{
protected:
    // Loads one spinner named 'Spin1', starts the stage and returns the spinner. It returns null
    // when the spinner is missing, so callers assert before use.
    CSpinnerRt* Start(const SSpinnerRtFields& rt = {}, const SSpinnerFields& ob = {})
    {
        m_stage.Load({{"CSpinnerRt", SpinnerRecord(kSpinnerRect, "Spin1", rt, ob)}});
        m_stage.Start();
        auto* spinner = m_stage.Find<CSpinnerRt>("Spin1");
        EXPECT_NE(spinner, nullptr);
        EXPECT_TRUE(spinner != nullptr && spinner->HasWindow());
        return spinner;
    }
    void ClickUp(CSpinnerRt& spinner)
    {
        // Clicks the upper arrow of the control window and pumps, so the step and its
        // notifications are done before returning.
        const HWND window = spinner.GetCtrlWindow()->m_hWnd;
        ClickWindow(window, UpperArrow(window), FALSE);
        PumpMessagesAsLoop();
    }
    CInputStage m_stage;
};

TEST_F(SpinnerStage, PullsWholeThirtyTwoBitPositionsAndAnUntouchedRecordWritesNothing)
{
    const struct
    {
        double value;
        SFormula minimum, maximum;
        int shown;
    } cases[] = {
        {70000, {0, "0"}, {0, "100000"}, 70000}, {-5, {0, "-10"}, {0, "10"}, -5},
        {70000, {0, "0.0"}, {0, "100.0"}, 100}, // held to the range, and still not written
        {-5, {0, "0.0"}, {0, "100.0"}, 0},       {42, {0, "100"}, {0, "0"}, 42}, // a range running down
    };
    // 70000 lies beyond a 16-bit range, so the 32-bit calls must be used for both range and
    // position. On 0.0..100.0, 70000 shows as 100 and −5 as 0. A range running down, 100..0, shows
    // 42 unchanged. In every case the variable keeps its value and the untouched record writes
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CInputStage stage;
        CStandInVariable* variable = stage.Variable(12, VARTYPE_LONG, c.value);
        // Help 0 and value id 12, with this case's limits.
        stage.Load({{"CSpinnerRt", SpinnerRecord(kSpinnerRect, "Spin1", {0, 12, c.minimum, c.maximum})}});
        stage.Start();
        auto* spinner = stage.Find<CSpinnerRt>("Spin1");
        ASSERT_TRUE(spinner != nullptr && spinner->HasWindow());
        CSpinButtonCtrl* control = spinner->GetSpinner();
        int lower = 0;
        int upper = 0;
        // The control's 32-bit range matches the object's evaluated limits.
        control->GetRange32(lower, upper);
        EXPECT_EQ(lower, spinner->m_minimum);
        EXPECT_EQ(upper, spinner->m_maximum);
        EXPECT_EQ(control->GetPos32(), c.shown);
        EXPECT_TRUE(stage.Record());
        EXPECT_TRUE(stage.TakeWrites().empty());
        EXPECT_EQ(variable->m_number, c.value);
    }
}

TEST_F(SpinnerStage, AStepUpRecordsTheNewPositionOnceWithItsStoreGroup)
{
    // Variable 12 holds 42, in store group 4.
    m_stage.Variable(12, VARTYPE_LONG, 42, 4);
    CSpinnerRt* spinner = Start();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->GetSpinner()->GetPos32(), 42);
    ClickUp(*spinner);
    // One click on the upper arrow steps by one, from 42 to 43.
    EXPECT_EQ(spinner->GetSpinner()->GetPos32(), 43);
    // The window offered the press to the object first: the view's routing saw it.
    EXPECT_EQ(m_stage.m_stage.m_view.GetPressedObject(), static_cast<CHyperOb*>(spinner));
    EXPECT_EQ(m_stage.m_stage.m_log.Matching("RouteMouseDown 1").size(), 1u);
    // The step itself writes nothing and runs no script: the spinner has no action of its own.
    EXPECT_TRUE(m_stage.TakeWrites().empty());
    EXPECT_TRUE(m_stage.Runs().empty());
    m_stage.m_stage.m_log.Clear();
    // The record writes the stepped position once, in the variable's group 4.
    EXPECT_TRUE(m_stage.Record());
    EXPECT_EQ(m_stage.TakeWrites(), std::vector<std::string>{"12 43"});
    EXPECT_EQ(m_stage.m_stage.m_log.Matching("StoreGroup"), std::vector<std::string>{"StoreGroup 4 0"});
    // Recorded: nothing left to write.
    EXPECT_TRUE(m_stage.Record());
    EXPECT_TRUE(m_stage.TakeWrites().empty());
}

TEST_F(SpinnerStage, TakesIntegerVariablesOnlyAndFollowsWhetherTheyMayBeSet)
{
    const struct
    {
        int type;
        BOOL canUseGUI;
        BOOL bound;
        BOOL enabled;
    } cases[] = {
        {VARTYPE_LONG, TRUE, TRUE, TRUE},    {VARTYPE_DWORD, TRUE, TRUE, TRUE},
        {VARTYPE_BOOL, TRUE, TRUE, TRUE},    {VARTYPE_LONG, FALSE, TRUE, FALSE},
        {VARTYPE_DOUBLE, TRUE, FALSE, TRUE}, {VARTYPE_STRING, TRUE, FALSE, TRUE},
    };
    // LONG, DWORD and BOOL variables bind and show their value 1, while DOUBLE and STRING ones
    // stay unbound at position 0. A bound variable that may not be set from the interface leaves
    // the window disabled, and its case ends there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CInputStage stage;
        stage.Variable(12, c.type, 1)->m_canUseGUI = c.canUseGUI;
        stage.Load({{"CSpinnerRt", SpinnerRecord(kSpinnerRect, "Spin1")}});
        stage.Start();
        auto* spinner = stage.Find<CSpinnerRt>("Spin1");
        ASSERT_TRUE(spinner != nullptr && spinner->HasWindow());
        EXPECT_EQ(spinner->m_variable != nullptr, bool(c.bound));
        EXPECT_EQ(spinner->GetSpinner()->GetPos32(), c.bound ? 1 : 0);
        EXPECT_EQ(bool(spinner->GetCtrlWindow()->IsWindowEnabled()), bool(c.enabled));
        if (!c.enabled)
            continue;
        const HWND window = spinner->GetCtrlWindow()->m_hWnd;
        ClickWindow(window, UpperArrow(window), FALSE);
        PumpMessagesAsLoop();
        EXPECT_TRUE(stage.Record());
        const std::vector<std::string> written = stage.TakeWrites();
        // After a step, a bound variable is written once, except a BOOL, which records nothing.
        EXPECT_EQ(written.size(), c.bound && c.type != VARTYPE_BOOL ? 1u : 0u);
    }
}

TEST_F(SpinnerStage, WindowStyleAccelerationAndBase)
{
    m_stage.Variable(12, VARTYPE_LONG, 10);
    SSpinnerFields ob;
    // Only UDS_HORZ from this value is expected to reach the window, which stays a child with a
    // tab stop and no WS_POPUP.
    ob.orientation = UDS_HORZ | 0x80000000u; // a form's window bits are not taken
    ob.wrap = 0;
    ob.base = 16;
    ob.increment = 5;
    CSpinnerRt* spinner = Start({}, ob);
    ASSERT_NE(spinner, nullptr);
    CSpinButtonCtrl* control = spinner->GetSpinner();
    const DWORD style = control->GetStyle();
    EXPECT_EQ(style & (UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HORZ),
              DWORD(UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HORZ));
    EXPECT_EQ(style & UDS_WRAP, 0u);
    EXPECT_EQ(style & (WS_CHILD | WS_TABSTOP), DWORD(WS_CHILD | WS_TABSTOP));
    EXPECT_EQ(style & WS_POPUP, 0u);
    // Base 16 and increment 5 reach the control: the first acceleration entry steps by 5 from the
    // start, with nSec 0.
    EXPECT_EQ(control->GetBase(), 16u);
    UDACCEL table[4]{};
    ASSERT_GE(control->GetAccel(4, table), 1u);
    EXPECT_EQ(table[0].nInc, 5u);
    EXPECT_EQ(table[0].nSec, 0u);
    // A horizontal spinner steps up with its right arrow.
    RECT client;
    ::GetClientRect(control->m_hWnd, &client);
    // Two columns in from the right edge, halfway down, is the right arrow; the click steps the
    // position from 10 to 15.
    ClickWindow(control->m_hWnd, POINT{client.right - 2, client.bottom / 2}, FALSE);
    PumpMessagesAsLoop();
    EXPECT_EQ(control->GetPos32(), 15);
}

TEST_F(SpinnerStage, AHugeAccelerationFactorStopsAtTheEndOfTheRange)
{
    m_stage.Variable(12, VARTYPE_LONG, 10);
    SSpinnerFields ob;
    ob.wrap = 0;
    // The largest LONG as the increment, with wrapping off, starting from 10 on the default
    // 0..100.
    ob.increment = 0x7FFFFFFF;
    CSpinnerRt* spinner = Start({}, ob);
    ASSERT_NE(spinner, nullptr);
    UDACCEL table[1]{};
    spinner->GetSpinner()->GetAccel(1, table);
    EXPECT_EQ(table[0].nInc, 0x7FFFFFFFu);
    ClickUp(*spinner);
    // 10 + 0x7FFFFFFF would pass the maximum, so the position is expected to stop at 100.
    EXPECT_EQ(spinner->GetSpinner()->GetPos32(), 100);
}

TEST_F(SpinnerStage, PropertiesByNameAsScriptsSetThem)
{
    m_stage.Variable(12, VARTYPE_LONG, 30);
    m_stage.Variable(14, VARTYPE_LONG, 60);
    CSpinnerRt* spinner = Start();
    ASSERT_NE(spinner, nullptr);
    // A limit set by a script is a constant that the next binding applies.
    CallByName(*spinner, "MinimumEq", DISPATCH_PROPERTYPUT, {Long(10)});
    // The put turns the limit into a constant formula with the text "10".
    EXPECT_EQ(spinner->m_minimumEq.m_kind, BASICRUN_CONSTANT);
    EXPECT_EQ(spinner->m_minimumEq.m_text, "10");
    int lower = 0;
    int upper = 0;
    spinner->GetSpinner()->GetRange32(lower, upper);
    // The window's range keeps 0 until the view's next interface event rebinds the limits.
    EXPECT_EQ(lower, 0);
    // GUIEvent(0) applies the new constant, and the lower limit becomes 10.
    m_stage.m_stage.m_view.GUIEvent(0);
    spinner->GetSpinner()->GetRange32(lower, upper);
    EXPECT_EQ(lower, 10);
    VARIANT minimum = CallByName(*spinner, "MinimumEq", DISPATCH_PROPERTYGET);
    // Read back by name, the limit is a VT_I4 of 10.
    EXPECT_EQ(minimum.vt, VT_I4);
    EXPECT_EQ(minimum.lVal, 10);
    // Another variable: bound again at once, without a Change script or a record.
    CallByName(*spinner, "ValueID", DISPATCH_PROPERTYPUT, {Long(14)});
    // Binding variable 14 shows its value, 60, at once.
    EXPECT_EQ(spinner->GetSpinner()->GetPos32(), 60);
    EXPECT_TRUE(m_stage.Runs().empty());
    EXPECT_TRUE(m_stage.TakeWrites().empty());
    // The accelerator is the view's, upper-case.
    void* entry = nullptr;
    // The record's accelerator sits in the view's map upper-case, as 'S', pointing at the spinner.
    // A put of 'q' moves the entry to 'Q'.
    EXPECT_TRUE(m_stage.m_stage.m_view.GetAcceleratorMap().Lookup(WORD('S'), entry));
    EXPECT_EQ(entry, static_cast<void*>(static_cast<CHyperOb*>(spinner)));
    CallByName(*spinner, "Accelerator", DISPATCH_PROPERTYPUT, {Long('q')});
    EXPECT_FALSE(m_stage.m_stage.m_view.GetAcceleratorMap().Lookup(WORD('S'), entry));
    EXPECT_TRUE(m_stage.m_stage.m_view.GetAcceleratorMap().Lookup(WORD('Q'), entry));
    // Alt and the key give the spinner the focus.
    const HWND viewWindow = m_stage.m_stage.m_view.GetSafeHwnd();
    ::SetFocus(viewWindow);
    // Alt+q sent to the view window moves the focus to the spinner's control.
    PressKey(viewWindow, "Alt+q");
    PumpMessagesAsLoop();
    EXPECT_EQ(::GetFocus(), spinner->GetCtrlWindow()->m_hWnd);
    // A style member reapplies the window's style.
    CallByName(*spinner, "Orientation", DISPATCH_PROPERTYPUT, {Long(UDS_HORZ)});
    // Orientation put by name reaches the window style at once.
    EXPECT_NE(spinner->GetSpinner()->GetStyle() & UDS_HORZ, 0u);
}

// Global because the help handler is a lambda without captures. It reaches the test's vector
// through this pointer, which the test resets afterwards.
std::vector<DWORD>* g_helpContexts = nullptr;

TEST_F(SpinnerStage, HelpHotSpotOpensTheVariablesHelpWithoutNarrowingTheWindow)
{
    std::vector<DWORD> contexts;
    g_helpContexts = &contexts;
    SetHelpHandler([](UINT, DWORD context) { g_helpContexts->push_back(context); });
    SSpinnerRtFields rt;
    rt.help = 1;
    CSpinnerRt* spinner = Start(rt);
    ASSERT_NE(spinner, nullptr);
    // With help set, the spinner has exactly one hot spot.
    ASSERT_EQ(spinner->GetHotSpots().GetSize(), 1);
    EXPECT_TRUE(spinner->OnHotSpot(ID_HOTSPOT_HELP, nullptr, 0, 0, WM_LBUTTONDOWN));
    // Only the button press is handled; the release returns false and adds no context.
    EXPECT_FALSE(spinner->OnHotSpot(ID_HOTSPOT_HELP, nullptr, 0, 0, WM_LBUTTONUP));
    EXPECT_EQ(contexts, std::vector<DWORD>{0x3000C});
    CRect window;
    spinner->GetCtrlWindow()->GetWindowRect(&window);
    // Unlike the slider's, the spinner's window keeps the object's full width.
    EXPECT_EQ(window.Width(), kSpinnerRect.right - kSpinnerRect.left);
    SetHelpHandler(nullptr);
    g_helpContexts = nullptr;
}

TEST_F(SpinnerStage, PrintedImitationShowsTwoRaisedHalvesWithTheirArrows)
{
    // Vertical on the 24 by 48 rectangle; horizontal on one 48 wide and 24 high.
    for (DWORD orientation : {0u, DWORD(UDS_HORZ)}) {
        SCOPED_TRACE(orientation);
        CInputStage stage;
        SSpinnerFields ob;
        ob.orientation = orientation;
        const RECT rect = orientation ? RECT{20, 20, 68, 44} : kSpinnerRect;
        stage.Load({{"CSpinnerRt", SpinnerRecord(rect, "Spin1", {}, ob)}});
        stage.Start();
        const QImage image = stage.m_stage.Render(CSize(100, 100), TRUE);
        auto pixel = [&image](int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; };
        auto rgb = [](int index) {
            const COLORREF c = GetSysColor(index);
            return unsigned(GetRValue(c)) << 16 | unsigned(GetGValue(c)) << 8 | GetBValue(c);
        };
        // The middle divides the two halves. For the vertical spinner, (20 + 68) / 2 = 44, so its
        // arrows are probed at rows 32 and 56; the horizontal one is probed at columns 32 and 56.
        const int cx = (rect.left + rect.right) / 2;
        const int cy = (rect.top + rect.bottom) / 2;
        // Each half: highlight at its top-left, its arrow in its middle, face between.
        EXPECT_EQ(pixel(rect.left, rect.top), rgb(COLOR_BTNHIGHLIGHT));
        if (orientation == 0) {
            EXPECT_EQ(pixel(cx, (rect.top + cy) / 2), rgb(COLOR_BTNTEXT));
            EXPECT_EQ(pixel(cx, (cy + rect.bottom) / 2), rgb(COLOR_BTNTEXT));
            EXPECT_EQ(pixel(rect.left + 3, rect.top + 3), rgb(COLOR_BTNFACE));
            EXPECT_EQ(pixel(rect.left, cy), rgb(COLOR_BTNHIGHLIGHT)); // the lower half's own top-left
        } else {
            EXPECT_EQ(pixel((rect.left + cx) / 2, cy), rgb(COLOR_BTNTEXT));
            EXPECT_EQ(pixel((cx + rect.right) / 2, cy), rgb(COLOR_BTNTEXT));
            EXPECT_EQ(pixel(cx, rect.top), rgb(COLOR_BTNHIGHLIGHT));
        }
        // Two columns past the right edge lies the page's white background.
        EXPECT_EQ(pixel(rect.right + 2, cy), 0xFFFFFFu);
    }
}

} // namespace
