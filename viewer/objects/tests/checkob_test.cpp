// Check boxes: their records and every cut, the window at form start, the two- and three-state
// cycles (owner-drawn: 0 and 1 only), Check and Value by name, the binding to an integer
// variable and the record, the help hot button, and the imitation's glyph and pictures.
#include "radiotest.h"

#include "objects/valuebinding.h"

#include <memory>
#include <vector>

namespace {

// The rectangle is 100 wide and 24 high; the help hot button test measures its narrowed widths
// against these 100 pixels.
const RECT kCheckRect = {10, 20, 110, 44};

// ---- Records

TEST(CheckRecord, BothClassesReadTheirFieldsAndStoreBackTheSame)
{
    SRadioButtonFields f;
    f.style = kCheckSystemDrawn;
    f.checked = RadioCheckedPicture();
    // The plain record, with text "&Pump", check style 6, an embedded checked picture only, and
    // text alignment 0x20; the name read back, "Check1", comes from the builder.
    const Bytes ob = CheckObRecord(kCheckRect, "&Pump", 6, f, 0x20);
    // The bound record wraps the plain one and adds the value 2, the value id 0xFF07 and the help
    // hot button flag 1.
    const Bytes rt = CheckRtRecord(ob, 2, 0xFF07, 1);
    for (const bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "CCheckRt" : "CCheckOb");
        // CCheckRt is held as a CCheckOb, so the same expectations run against both classes, and
        // the CCheckRt fields are checked only after a successful cast.
        std::unique_ptr<CCheckOb> check(bound ? new CCheckRt : new CCheckOb);
        const Bytes& bytes = bound ? rt : ob;
        // Starting at 99 means that if the lambda never runs, the check against 0 fails.
        size_t left = 99;
        LoadWith(bytes, [&](CArchive& ar) {
            check->Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(check->m_name, CString("Check1"));
        EXPECT_EQ(check->m_buttonStyle, kCheckSystemDrawn);
        EXPECT_EQ(check->m_checkStyle, 6u);
        EXPECT_EQ(check->m_alignTextLeft, 0x20u);
        EXPECT_EQ(check->m_text, CString("&Pump"));
        EXPECT_EQ(check->m_pictures[0].m_kind, CExtDib::kindEmbedded);
        EXPECT_EQ(check->m_pictures[1].m_kind, CExtDib::kindNone);
        if (auto* checkRt = dynamic_cast<CCheckRt*>(check.get())) {
            EXPECT_EQ(checkRt->m_value, 2);
            EXPECT_EQ(checkRt->m_valueId, 0xFF07);
            EXPECT_EQ(checkRt->m_helpHotButton, 1);
        }
        // Storing must give back the exact bytes that were read; comparing them as hex makes any
        // difference readable.
        EXPECT_EQ(Hex(StoreRecord(*check)), Hex(bytes));
        // Every shortened copy of the record must fail with an end-of-file error.
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*check));
    }
    // New objects: a bound box starts checked, a plain one not; both caption the type name.
    EXPECT_EQ(CCheckRt().m_value, 1);
    EXPECT_EQ(CCheckOb().m_value, 0);
    EXPECT_EQ(CCheckOb().m_text, CCheckOb().GetTypeName());
}

// ---- The window and the cycles

struct CheckBox : ::testing::Test
{
    // The owner and the view's object list are set only after the record is read; TearDown empties
    // that list again.
    void Load(const Bytes& record)
    {
        LoadRecord(record, check);
        check.SetOwner(&stage.view);
        stage.view.GetObjectList().Add(&check);
    }
    void Start()
    {
        // The name is registered and the scripts are bound while the view is busy; the change
        // count and the log are then cleared, so each test counts only its own effects.
        stage.view.m_busy = TRUE;
        check.RegisterName(FALSE);
        check.BindScripts();
        stage.view.m_busy = FALSE;
        stage.view.m_changes = 0;
        stage.log.Clear();
    }
    // The loop tests call this by hand between cases, so the one check of the fixture can be
    // reloaded; RegisterName(TRUE) ends the form and destroys the window.
    void TearDown() override
    {
        check.RegisterName(TRUE);
        stage.view.GetObjectList().RemoveAll();
    }
    int WindowCheck() { return static_cast<CButton*>(check.GetCtrlWindow())->GetCheck(); }
    void Click() { ClickRadioWindow(check.GetCtrlWindow()); }

    CRadioStage stage;
    CCheckRt check;
};

// Builds a whole CCheckRt record captioned "Pump"; valueId is the variable to bind to, help sets
// the hot button, and align is the text alignment.
Bytes CheckOf(DWORD buttonStyle, DWORD checkStyle, LONG value, LONG valueId = 0, LONG help = 0,
              DWORD align = 0)
{
    SRadioButtonFields f;
    f.style = buttonStyle;
    return CheckRtRecord(CheckObRecord(kCheckRect, "Pump", checkStyle, f, align), value, valueId, help);
}

TEST_F(CheckBox, TheWindowStandsAtTheRectangleShowingTheValue)
{
    // Check style 6 with the value 2 should give a three-state window that shows the indeterminate
    // state.
    Load(CheckOf(kCheckSystemDrawn, 6, 2));
    Start();
    ASSERT_TRUE(check.HasWindow());
    CWnd* window = check.GetCtrlWindow();
    CRect place;
    window->GetWindowRect(&place);
    ::MapWindowPoints(nullptr, stage.view.GetSafeHwnd(), reinterpret_cast<POINT*>(&place), 2);
    // The window rectangle, mapped from the screen into the view, must equal the record's
    // rectangle.
    EXPECT_EQ(place, CRect(kCheckRect));
    EXPECT_EQ(window->GetStyle() & BS_TYPEMASK, DWORD(BS_AUTO3STATE));
    EXPECT_EQ(WindowCheck(), BST_INDETERMINATE);
    CString text;
    window->GetWindowText(text);
    EXPECT_EQ(text, CString("Pump"));
    // At form end the window's text goes back into Text.
    window->SetWindowText("Valve");
    // Ending the form copies the window's text back into m_text, so "Valve" replaces "Pump".
    check.RegisterName(TRUE);
    EXPECT_EQ(check.m_text, CString("Valve"));
    EXPECT_FALSE(check.HasWindow());
}

TEST_F(CheckBox, ClicksCycleThroughTheStatesOfTheBox)
{
    struct Case
    {
        const char* what;
        DWORD buttonStyle;
        DWORD checkStyle;
        std::vector<LONG> values; // after each click, from 0
    };
    // Starting from 0: two states go 1, 0, 1; three states go 1, 2, 0, 1; owner-drawn boxes stay
    // within 0 and 1 even with style 6.
    const Case cases[] = {
        {"two states", kCheckSystemDrawn, 3, {1, 0, 1}},
        {"three states", kCheckSystemDrawn, 6, {1, 2, 0, 1}},
        {"owner-drawn, three-state style", kRadioOwnerDrawn, 6, {1, 0, 1}},
        {"owner-drawn", kRadioOwnerDrawn, 3, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(CheckOf(c.buttonStyle, c.checkStyle, 0));
        Start();
        int changes = 0;
        for (const LONG value : c.values) {
            Click();
            EXPECT_EQ(check.m_value, value);
            EXPECT_EQ(stage.view.m_changes, ++changes);
            // Only system-drawn windows are compared, because the owner-drawn state lives in
            // m_value alone.
            if (c.buttonStyle != kRadioOwnerDrawn) {
                EXPECT_EQ(WindowCheck(), value);
            }
        }
        // A focus notification is no click.
        check.Execute(UINT(check.GetCtrlWindow()->GetDlgCtrlID()), BN_SETFOCUS);
        // The BN_SETFOCUS call through Execute must leave the change count where the clicks left
        // it.
        EXPECT_EQ(stage.view.m_changes, changes);
        TearDown();
    }
}

TEST_F(CheckBox, CheckAndValueByName)
{
    struct Step
    {
        const char* what;
        const char* name;
        LONG put;
        LONG value;
        int changes;
    };
    // Traced for style 3: Check 1 gives 1; Value 1 again makes no change; Check 2 gives 0, because
    // two states have no 2; Check 2 again at 0 makes no change; Value -1 gives 1. For style 6,
    // Check 2 stays 2, and IncrValue then wraps it to 0.
    const struct
    {
        DWORD checkStyle;
        std::vector<Step> steps;
    } boxes[] = {
        {3,
         {{"Check 1", "Check", 1, 1, 1},
          {"the same again", "Value", 1, 1, 1},
          {"Check 2 on two states", "Check", 2, 0, 2},
          {"Check 2 at 0 changes nothing", "Check", 2, 0, 2},
          {"-1 as an unsigned number", "Value", -1, 1, 3}}},
        {6, {{"Check 2 on three states", "Check", 2, 2, 1}, {"IncrValue after it", "IncrValue", 0, 0, 2}}},
    };
    for (const auto& box : boxes) {
        SCOPED_TRACE(box.checkStyle);
        Load(CheckOf(kCheckSystemDrawn, box.checkStyle, 0));
        Start();
        for (const Step& s : box.steps) {
            SCOPED_TRACE(s.what);
            // IncrValue is called as a method with no argument; every other step is a property
            // put.
            if (std::string(s.name) == "IncrValue")
                CallByName(check, s.name, DISPATCH_METHOD);
            else
                CallByName(check, s.name, DISPATCH_PROPERTYPUT, {Long(s.put)});
            // Check and Value must read the same, and the window must agree with both.
            EXPECT_EQ(CallByName(check, "Check", DISPATCH_PROPERTYGET).lVal, s.value);
            EXPECT_EQ(CallByName(check, "Value", DISPATCH_PROPERTYGET).lVal, s.value);
            EXPECT_EQ(WindowCheck(), s.value);
            EXPECT_EQ(stage.view.m_changes, s.changes);
        }
        TearDown();
    }
    // The next click of a three-state box at 2 gives 0.
    Load(CheckOf(kCheckSystemDrawn, 6, 2));
    Start();
    // A three-state box at 2 goes to 0 on its next click.
    Click();
    EXPECT_EQ(check.m_value, 0);
}

TEST_F(CheckBox, AChangeScriptThatSetsCheckEnds)
{
    Load(CheckOf(kCheckSystemDrawn, 3, 0));
    Start();
    // The script puts 2 from inside the click's change; on two states that lands at 0, and when
    // the script runs again, its 2 at 0 changes nothing, so the chain stops.
    stage.view.m_changeScript = [&] { CallByName(check, "Check", DISPATCH_PROPERTYPUT, {Long(2)}); };
    Click();
    // The click to 1, then the script's 2 (0 on two states); its 2 again changes nothing.
    EXPECT_EQ(stage.view.m_changes, 2);
    EXPECT_EQ(check.m_value, 0);
}

// ---- Binding and record

TEST_F(CheckBox, ABoundBoxFollowsItsVariableAndWritesOnlyAChange)
{
    CStandInVariable* variable = stage.server.Add(50, 1);
    variable->SetBool(TRUE);
    variable->m_storeMask = 0x2;
    Load(CheckOf(kCheckSystemDrawn, 3, 0, 50));
    Start();
    // At start the variable's TRUE wins over the 0 in the record.
    EXPECT_EQ(check.m_value, 1);
    EXPECT_EQ(WindowCheck(), BST_CHECKED);
    // Recording with no change must not store the group.
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    Click();
    stage.log.Clear();
    // After the click to 0, Record writes the variable once, and it reads false.
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_FALSE(variable->GetBool());
    EXPECT_EQ(stage.log.Matching("StoreGroup").size(), 1u);
    // The unit's change comes back at the next GUI event.
    variable->SetBool(TRUE);
    // Setting the variable alone does not move the box; the next GUI event reads it in.
    stage.view.GUIEvent(0);
    EXPECT_EQ(check.m_value, 1);
    EXPECT_EQ(WindowCheck(), BST_CHECKED);
}

TEST_F(CheckBox, AStringVariableReadsZeroAndWritesNothing)
{
    CStandInVariable* variable = stage.server.Add(51, 16);
    variable->SetString("1");
    variable->m_storeMask = 0x2;
    Load(CheckOf(kCheckSystemDrawn, 3, 1, 51));
    Start();
    // Variable 51 holds the text "1", yet the box starts at 0 even though the record says 1.
    EXPECT_EQ(check.m_value, 0);
    Click();
    stage.log.Clear();
    // After the click, Record still stores nothing and the text stays "1".
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    CString text;
    variable->GetText(text, "");
    EXPECT_EQ(text, CString("1"));
}

// ---- Help hot button

std::vector<std::pair<UINT, DWORD>> g_helpCalls;
// Collects each help request, so the test can count them and check the context.
void RecordCheckHelp(UINT command, DWORD context)
{
    g_helpCalls.emplace_back(command, context);
}

TEST_F(CheckBox, TheHelpHotButtonNarrowsTheBoxAndAsksHelpForTheValueId)
{
    struct Case
    {
        DWORD align;
        int width;
    };
    // With the hot button shown, the 100-wide box narrows to 80 with alignment 0, and to 70 with
    // 0x20.
    for (const Case& c : {Case{0, 80}, Case{0x20, 70}}) {
        SCOPED_TRACE(c.align);
        Load(CheckOf(kCheckSystemDrawn, 3, 0, 12, 1, c.align));
        // The hot spots are built before Start; the window created by Start is expected to have
        // the narrowed width.
        check.UpdateHotSpots();
        Start();
        CRect rect;
        check.GetDeviceRect(rect, nullptr);
        EXPECT_EQ(rect.Width(), c.width);
        CRect place;
        check.GetCtrlWindow()->GetWindowRect(&place);
        EXPECT_EQ(place.Width(), c.width);
        ASSERT_EQ(check.GetHotSpots().GetSize(), 1);
        SetHelpHandler(&RecordCheckHelp);
        g_helpCalls.clear();
        CHotSpotOb* spot = check.GetHotSpots().GetHotSpot(0);
        // Only the button-down press is taken, so exactly one help call is made; the low word
        // 0x000C of its context is the value id 12.
        EXPECT_TRUE(check.OnHotSpot(ID_HOTSPOT_HELP, spot, 0, 0, WM_LBUTTONDOWN));
        EXPECT_FALSE(check.OnHotSpot(ID_HOTSPOT_HELP, spot, 0, 0, WM_LBUTTONUP));
        ASSERT_EQ(g_helpCalls.size(), 1u);
        EXPECT_EQ(g_helpCalls[0].second, 0x3000Cu);
        SetHelpHandler(nullptr);
        // Hidden again: the whole width, no hot spot.
        CallByName(check, "HelpHotButton", DISPATCH_PROPERTYPUT, {Long(0)});
        check.GetCtrlWindow()->GetWindowRect(&place);
        // With HelpHotButton back at 0, the window returns to the whole 100-pixel width.
        EXPECT_EQ(place.Width(), 100);
        EXPECT_EQ(check.GetHotSpots().GetSize(), 0);
        TearDown();
    }
}

// ---- Drawing

TEST(CheckDrawing, TheImitationShowsTheStatePictureOrTheGlyph)
{
    struct Case
    {
        const char* what;
        bool pictures;
        LONG value;
        QRgb glyph; // at the middle of the glyph box
    };
    // The checked picture is green and the unchecked one red; the pixel at the glyph's middle
    // shows which picture was drawn.
    const Case cases[] = {
        {"checked picture", true, 1, qRgb(0, 255, 0)},
        {"unchecked picture", true, 0, qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjectStage stage;
        SRadioButtonFields f;
        f.checked = RadioCheckedPicture();
        f.unchecked = RadioUncheckedPicture();
        CCheckRt check;
        LoadRecord(CheckRtRecord(CheckObRecord(CRect(0, 0, 100, 30), "Pump", 3, f), c.value, 0), check);
        check.SetOwner(&stage.view);
        CRadioSurface surface(120, 40);
        // The box is drawn as when printing, so the picture lands in the surface rather than in a
        // window.
        surface.dc.m_bPrinting = TRUE;
        check.Draw(&surface.dc);
        // The box: (0, 8) to (16, 24): 16 square, vertically centred (+1) at the left of the rectangle
        // moved by (-1, -1), and moved back.
        EXPECT_EQ(surface.Pixel(8, 15), c.glyph);
        // The pixels just above the box and to its right stay white, which pins where the box
        // sits.
        EXPECT_EQ(surface.Pixel(8, 7), qRgb(255, 255, 255)) << "above the box";
        EXPECT_EQ(surface.Pixel(16, 15), qRgb(255, 255, 255)) << "right of it";
    }
}

} // namespace
