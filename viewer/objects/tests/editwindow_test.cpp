// Edit boxes on a stand-in view with a real window: the window's class, styles, filter and
// font; the pull of a variable's text, the user's change, and the record that pushes only what
// the user changed, after the range and parse checks; the multi-line edit's lines and caret;
// the accelerator and help hot spot.
#include "editfixtures.h"

#include "model/geometry.h"
#include "model/viewob.h"

#include <memory>

namespace {

// The place most tests give an edit. The placement checks below compare against it.
constexpr RECT kEditWindowRect{10, 20, 130, 44};

// Reads the style bits of the live window, not of the object's fields.
DWORD StyleOf(CHyperCtrl& object)
{
    return DWORD(::GetWindowLongA(object.GetCtrlWindow()->m_hWnd, GWL_STYLE));
}

DWORD ExStyleOf(CHyperCtrl& object)
{
    return DWORD(::GetWindowLongA(object.GetCtrlWindow()->m_hWnd, GWL_EXSTYLE));
}

// The window's screen rectangle, shifted by the screen position of the owner's client origin,
// gives its place in the owner's client coordinates. With the origin at screen (200,100) and the
// window at (210,120,330,144), the result is (10,20,130,44), matching the RECT given to Start.
CRect PlaceOf(CHyperCtrl& object)
{
    CRect rect;
    ::GetWindowRect(object.GetCtrlWindow()->m_hWnd, &rect);
    POINT origin{0, 0};
    ::ClientToScreen(object.GetOwner()->GetSafeHwnd(), &origin);
    rect.OffsetRect(-origin.x, -origin.y);
    return rect;
}

struct EditWindow : ::testing::Test
{
    // Stopping the stage destroys the edits' windows before the stage itself goes.
    ~EditWindow() override { stage.Stop(); }
    CEditStage stage;
};

TEST_F(EditWindow, EachClassMakesItsWindowWithItsFilterAndStyles)
{
    auto& plain = stage.Make<CEditCtrlL0>();
    auto& bound = stage.Make<CEditCtrlOb>();
    auto& whole = stage.Make<CEditLongOb>();
    auto& decimal = stage.Make<CEditDblOb>();
    auto& multi = stage.Make<CMLEditOb>();
    // For each class: the kind and limit its CHyperEdit reports (a limit of 0 for the text
    // classes, 12 and 17 for the numeric ones) and the scroll and line bits its window must carry.
    const struct
    {
        CEditCtrlL0* object;
        int kind;
        int limit;
        DWORD style;
    } cases[] = {
        {&plain, 7, 0, ES_AUTOHSCROLL},
        {&bound, 7, 0, ES_AUTOHSCROLL},
        {&whole, 1, 12, ES_AUTOHSCROLL},
        {&decimal, 3, 17, ES_AUTOHSCROLL},
        {&multi, 7, 0, ES_AUTOHSCROLL | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN},
    };
    // Each edit is placed 30 pixels below the previous one. Because top has already moved on when
    // the place is checked, the expected rectangle uses top - 30 and top - 6; the first case gives
    // (10,0,130,24).
    int top = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object->GetRuntimeClass()->m_lpszClassName);
        stage.Start(*c.object, RECT{10, top, 130, top + 24});
        top += 30;
        // The control window must be a CHyperEdit, which holds the kind and the limit.
        auto* edit = dynamic_cast<CHyperEdit*>(c.object->GetCtrlWindow());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->GetKind(), c.kind);
        EXPECT_EQ(edit->GetLimit(), c.limit);
        const DWORD style = StyleOf(*c.object);
        // Only the scroll and line bits are compared. Only the multi-line edit adds vertical
        // scrolling, multi-line and want-return, and no class asks for a horizontal scroll bar.
        EXPECT_EQ(style & (ES_AUTOHSCROLL | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | WS_HSCROLL), c.style);
        EXPECT_TRUE(style & WS_CHILD);
        EXPECT_TRUE(style & WS_TABSTOP);
        // A border in the 3D look is the window's sunken client edge.
        EXPECT_TRUE(style & WS_BORDER);
        EXPECT_TRUE(ExStyleOf(*c.object) & WS_EX_CLIENTEDGE);
        EXPECT_EQ(PlaceOf(*c.object), CRect(10, top - 30, 130, top - 6));
    }
}

TEST_F(EditWindow, StyleWordsOfTheRecordComeToTheWindow)
{
    // ES_LEFT is zero, so cases that expect it require none of the masked bits. An unknown
    // alignment such as 7 falls back to left.
    const struct
    {
        LONG alignment, readOnly, extra;
        DWORD expected;
    } cases[] = {
        {0, 0, 0, ES_LEFT},
        {1, 0, 0, ES_CENTER},
        {2, 0, 0, ES_RIGHT},
        {7, 0, 0, ES_LEFT},
        {0, ES_READONLY, 0, ES_READONLY},
        {0, 0, ES_UPPERCASE, ES_UPPERCASE},
        // Bits that are no edit's to choose stay out of its window.
        {0, 0, LONG(WS_POPUP | WS_CAPTION | WS_VISIBLE), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto& edit = stage.Make<CEditCtrlL0>();
        edit.m_alignment = c.alignment;
        edit.m_readOnlyStyle = c.readOnly;
        edit.m_extraStyle = c.extra;
        // The style is computed from the object's fields alone; no window is made here.
        const DWORD style = edit.GetWndStyle();
        // WS_POPUP and WS_DLGFRAME, which is part of WS_CAPTION, are in the mask so that bits
        // leaking in from the extra style would show.
        EXPECT_EQ(style & (ES_CENTER | ES_RIGHT | ES_READONLY | ES_UPPERCASE | WS_POPUP | WS_DLGFRAME),
                  c.expected);
        // A single-line edit stays single-line whatever its alignment: Enter reaches the view.
        EXPECT_FALSE(style & ES_MULTILINE);
    }
}

TEST_F(EditWindow, AFlatLookTakesTheBorderOffTheWindowAndLeavesTwoPixelsAroundIt)
{
    // A zero here gives the page a flat look for every edit started on it.
    stage.page.m_look3D = 0;
    auto& flat = stage.Make<CEditCtrlL0>();
    auto& bare = stage.Make<CEditCtrlL0>();
    bare.m_borderDrawn = 0;
    stage.Start(flat, kEditWindowRect);
    stage.Start(bare, RECT{10, 60, 130, 84});
    EXPECT_FALSE(StyleOf(flat) & WS_BORDER);
    EXPECT_FALSE(ExStyleOf(flat) & WS_EX_CLIENTEDGE);
    // In the flat look the window is inset by 2 pixels on each side: (10,20,130,44) becomes
    // (12,22,128,42).
    EXPECT_EQ(PlaceOf(flat), CRect(12, 22, 128, 42));
    EXPECT_FALSE(flat.PaintsItself());
    // Without a border nothing is drawn around the window.
    EXPECT_EQ(PlaceOf(bare), CRect(10, 60, 130, 84));
    EXPECT_TRUE(bare.PaintsItself());
    // Style changes keep the frame the object's.
    flat.OnUpdateStyle();
    EXPECT_FALSE(StyleOf(flat) & WS_BORDER);
}

TEST_F(EditWindow, TheHelpHotButtonNarrowsTheWindowAndOpensHelpOfTheValue)
{
    std::vector<DWORD> contexts;
    // The pointer is static because the help handler is a lambda without captures. It must point
    // at this test's vector before the handler can fire.
    static std::vector<DWORD>* seen = nullptr;
    seen = &contexts;
    SetHelpHandler([](UINT, DWORD context) { seen->push_back(context); });
    auto& edit = stage.Make<CEditCtrlOb>();
    edit.m_valueId = 12;
    edit.m_helpHotButton = 1;
    stage.Start(edit, kEditWindowRect);
    // The hot button takes 30 pixels off the right of the window: the right edge goes from 130 to
    // 100.
    EXPECT_EQ(PlaceOf(edit), CRect(10, 20, 100, 44));
    ASSERT_EQ(edit.GetHotSpots().GetSize(), 1);
    auto* spot = static_cast<CHotSpotOb*>(edit.GetHotSpots().GetAt(0));
    EXPECT_EQ(spot->m_commandId, LONG(ID_HOTSPOT_HELP));
    EXPECT_TRUE(edit.OnHotSpot(ID_HOTSPOT_HELP, spot, 0, 0, WM_LBUTTONDOWN));
    // Only the help command is handled; the zoom command on the same spot is refused and adds no
    // context.
    EXPECT_FALSE(edit.OnHotSpot(ID_HOTSPOT_ZOOM, spot, 0, 0, WM_LBUTTONDOWN));
    EXPECT_EQ(contexts, std::vector<DWORD>{0x3000C});
    // Removing the handler keeps later tests from pushing into this test's vector once it is gone.
    SetHelpHandler(nullptr);
    // Hidden again: the whole rectangle.
    edit.m_helpHotButton = 0;
    // SetRect lays the window out again after the flag is cleared.
    edit.SetRect(kEditWindowRect);
    EXPECT_EQ(PlaceOf(edit), CRect(10, 20, 130, 44));
}

TEST_F(EditWindow, TheAcceleratorIsRegisteredUpperCaseAndMovesWithItsProperty)
{
    auto& edit = stage.Make<CEditCtrlL0>();
    // A lower-case accelerator is registered under its upper-case key, 'K'.
    edit.m_accelerator = 'k';
    stage.Start(edit);
    void* entry = nullptr;
    EXPECT_TRUE(stage.view.GetAcceleratorMap().Lookup(WORD('K'), entry));
    EXPECT_EQ(entry, static_cast<void*>(&edit));
    // Putting the property moves the registration from 'K' to 'Q'. The returned VARIANT is cleared
    // so it owns nothing afterwards.
    VARIANT result = CallByName(edit, "Accelerator", DISPATCH_PROPERTYPUT, {Long('q')});
    VariantClear(&result);
    EXPECT_FALSE(stage.view.GetAcceleratorMap().Lookup(WORD('K'), entry));
    EXPECT_TRUE(stage.view.GetAcceleratorMap().Lookup(WORD('Q'), entry));
    EXPECT_EQ(edit.GetAccelerator(), UINT('Q'));
}

TEST_F(EditWindow, TheFontSetsTheHeightsAndAChangedDefaultHeightMovesTheBottom)
{
    auto& edit = stage.Make<CEditCtrlL0>();
    edit.m_font.m_logFont.lfHeight = -13;
    std::strcpy(edit.m_font.m_logFont.lfFaceName, "Arial");
    stage.Start(edit, kEditWindowRect);
    ASSERT_GT(edit.m_lineHeight, 2);
    // The default height is the font's line height plus 8 for this edit, which has the default
    // border and no scroll bar.
    EXPECT_EQ(edit.m_defaultHeight, edit.m_lineHeight + 8);
    const LONG before = edit.m_defaultHeight;
    edit.m_font.m_logFont.lfHeight = -26;
    // OnUpdate recomputes the heights from the new font. The object's rectangle keeps its top and
    // grows at the bottom by the same amount.
    edit.OnUpdate();
    const LONG grown = edit.m_defaultHeight - before;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(edit.GetTransform()->m_rect, CRect(10, 20, 130, 44 + grown));
    EXPECT_NE(edit.GetCtrlWindow()->SendMessage(WM_GETFONT, 0, 0), 0);

    // A horizontal scroll bar adds 17, no WS_BORDER takes 4.
    auto& other = stage.Make<CEditCtrlL0>();
    other.m_hScrollStyle = WS_HSCROLL;
    other.m_borderDrawn = 0;
    // Heights are computed without a window, from the fields alone.
    other.ComputeHeights();
    EXPECT_EQ(other.m_defaultHeight, other.m_lineHeight + 17 + 8 - 4);

    // A form's font of any height gives heights within the coordinates' limit.
    for (LONG height : {LONG(0x80000000), LONG(0x7FFFFFFF), LONG(-1000000)}) {
        other.m_font.m_logFont.lfHeight = height;
        other.ComputeHeights();
        EXPECT_GE(other.m_lineHeight, 0) << height;
        EXPECT_LE(other.m_defaultHeight, kCoordinateLimit) << height;
    }
}

// ---- Typing and the filters

TEST_F(EditWindow, ANumericEditRefusesWhatItsKindLacksWithABeepAndStopsAtItsLimit)
{
    auto& whole = stage.Make<CEditLongOb>();
    auto& decimal = stage.Make<CEditDblOb>();
    stage.Start(whole, kEditWindowRect);
    stage.Start(decimal, RECT{10, 60, 130, 84});
    // The 'a', '.' and 'x' are each refused with a beep, leaving "-1234" and three beeps.
    CEditStage::Type(whole, "-12a3.4x");
    EXPECT_EQ(CEditStage::WindowText(whole), "-1234");
    EXPECT_EQ(EditBeeps(), 3);
    // Thirteen digits are typed into a limit of 12, so the last digit is dropped.
    CEditStage::Retype(whole, "1234567890123");
    EXPECT_EQ(CEditStage::WindowText(whole), "123456789012");
    EditBeeps() = 0;
    // Only the 'e' is refused, leaving "-2.51" and one beep.
    CEditStage::Type(decimal, "-2.5e1");
    EXPECT_EQ(CEditStage::WindowText(decimal), "-2.51");
    EXPECT_EQ(EditBeeps(), 1);
}

TEST_F(EditWindow, TheUsersTypingFollowsIntoTextAndTellsTheView)
{
    auto& edit = stage.Make<CEditCtrlL0>();
    edit.m_name = "Edit1";
    edit.m_click.SetText(BASICRUN_SCRIPT, "Beep");
    stage.Start(edit);
    stage.log.Clear();
    // Each key is one change: two keys give two change notices to the view and two runs of the
    // click script.
    CEditStage::Type(edit, "ab");
    EXPECT_EQ(edit.m_text, "ab");
    EXPECT_EQ(stage.log.Matching("OnObjectChanged").size(), 2u);
    EXPECT_EQ(stage.log.Matching("RunScript").size(), 2u);
    EXPECT_TRUE(stage.view.IsModified());
    // Text the object sets itself is no user's change.
    stage.log.Clear();
    // Text set by the object itself notifies nobody.
    edit.SetWindowTextQuietly("xyz");
    EXPECT_TRUE(stage.log.Matching("OnObjectChanged").empty());
    // Form end keeps the last text (the caret stood at the start of the text set).
    CEditStage::Type(edit, "!");
    stage.Stop();
    // After the stop the window is gone, but the last text stays in m_text.
    EXPECT_EQ(edit.m_text, "!xyz");
    EXPECT_FALSE(edit.HasWindow());
}

TEST_F(EditWindow, HiddenTheWindowGoesAndShownAgainItComesBackWithItsText)
{
    auto& edit = stage.Make<CEditCtrlL0>();
    stage.Start(edit);
    CEditStage::Type(edit, "kept");
    // Hiding destroys the window; the text the user typed is kept in m_text.
    edit.OnVisibilityChanged(FALSE);
    EXPECT_FALSE(edit.HasWindow());
    EXPECT_EQ(edit.m_text, "kept");
    // Showing makes the window again with the kept text, visible and in its old place.
    edit.OnVisibilityChanged(TRUE);
    ASSERT_TRUE(edit.HasWindow());
    EXPECT_EQ(CEditStage::WindowText(edit), "kept");
    EXPECT_TRUE(::IsWindowVisible(edit.GetCtrlWindow()->m_hWnd));
    EXPECT_EQ(PlaceOf(edit), CRect(kEditWindowRect));
}

// ---- Pull and push

struct EditBinding : EditWindow
{
    // Each variable gets its own store bit, 1 shifted left by id - 10. That gives 1, 2 and 4 for
    // ids 10, 11 and 12.
    EditBinding()
    {
        longVar = stage.server.Add(10, VARTYPE_LONG);
        doubleVar = stage.server.Add(11, VARTYPE_DOUBLE);
        stringVar = stage.server.Add(12, VARTYPE_STRING);
        for (auto* v : {longVar, doubleVar, stringVar})
            v->m_storeMask = 1u << (v->m_id - 10);
    }
    // The write and message logs are cleared first, so each check sees only this record.
    void Record(BOOL expected)
    {
        stage.writes.clear();
        stage.messages.clear();
        EXPECT_EQ(stage.view.Record(TRUE), expected);
    }
    CStandInVariable* longVar;
    CStandInVariable* doubleVar;
    CStandInVariable* stringVar;
};

TEST_F(EditBinding, TheEditsShowTheirVariablesAsTheirClassConvertsThem)
{
    // The array holds edits of several classes, each owned by its case. Doubles are shown with at
    // least one decimal place and without trailing zeros; strings lose trailing spaces and tabs.
    const struct
    {
        std::unique_ptr<CEditCtrlOb> edit;
        UINT id;
        const char* value;
        const char* shown;
    } cases[] = {
        {std::make_unique<CEditDblOb>(), 11, "2.5", "2.5"},
        {std::make_unique<CEditDblOb>(), 11, "3", "3.0"},
        {std::make_unique<CEditDblOb>(), 11, "-12.5000", "-12.5"},
        {std::make_unique<CEditDblOb>(), 11, "1e-07", "1e-07"},
        {std::make_unique<CEditCtrlOb>(), 12, "ab \t ", "ab"},
        {std::make_unique<CEditLongOb>(), 10, "-42", "-42"},
        {std::make_unique<CMLEditOb>(), 12, "one  ", "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        stage.server.Get(c.id)->SetText(c.value);
        c.edit->m_valueId = LONG(c.id);
        stage.Start(*c.edit, kEditWindowRect);
        EXPECT_EQ(CEditStage::WindowText(*c.edit), c.shown);
        EXPECT_EQ(c.edit->m_text, c.shown);
        // Stopping between cases starts each edit from a fresh window.
        stage.Stop();
    }
}

TEST_F(EditBinding, ARecordOverUntouchedEditsWritesNothing)
{
    stringVar->SetText("ab  ");
    doubleVar->SetDouble(3);
    longVar->SetDouble(70000);
    auto& text = stage.Make<CEditCtrlOb>();
    text.m_valueId = 12;
    auto& decimal = stage.Make<CEditDblOb>();
    decimal.m_valueId = 11;
    auto& whole = stage.Make<CEditLongOb>();
    whole.m_valueId = 10;
    // Raising the maximum keeps 70000 in range, so the untouched record cannot fail on it.
    whole.m_maximumEq.SetText(BASICRUN_CONSTANT, "100000");
    stage.Start(text, kEditWindowRect);
    stage.Start(decimal, RECT{10, 60, 130, 84});
    stage.Start(whole, RECT{10, 100, 130, 124});
    EXPECT_EQ(CEditStage::WindowText(decimal), "3.0");
    // A multi-line edit shows a line feed as its own line break (CR LF): no change of the user's.
    auto* notesVar = stage.server.Add(13, VARTYPE_STRING);
    notesVar->SetText("one\ntwo");
    notesVar->m_storeMask = 8;
    auto& notes = stage.Make<CMLEditOb>();
    notes.m_valueId = 13;
    stage.Start(notes, RECT{10, 140, 130, 200});
    EXPECT_EQ(CEditStage::WindowText(notes), "one\r\ntwo");
    Record(TRUE);
    EXPECT_TRUE(stage.writes.empty());
    // With nothing written, no store group is asked for either.
    EXPECT_TRUE(stage.log.Matching("StoreGroup").empty());
    EXPECT_EQ(stringVar->m_string, "ab  ");
    // The unit changes a value meanwhile: still no change of the user's, nothing written.
    stringVar->SetText("new");
    Record(TRUE);
    EXPECT_TRUE(stage.writes.empty());
}

TEST_F(EditBinding, WhatTheUserChangedIsWrittenOnceAndItsGroupStored)
{
    auto& text = stage.Make<CEditCtrlOb>();
    text.m_valueId = 12;
    stringVar->SetText("old");
    stage.Start(text, kEditWindowRect);
    // The text is written exactly as typed, trailing spaces included. The re-pull then shows it
    // trimmed.
    CEditStage::Retype(text, "new  ");
    stage.log.Clear();
    Record(TRUE);
    EXPECT_EQ(stage.writes, std::vector<std::string>{"12 new  "});
    EXPECT_EQ(stage.log.Matching("StoreGroup").size(), 1u);
    // 4 is the store bit of variable 12, the only variable written.
    EXPECT_EQ(stage.log.Matching("StoreGroup")[0], "StoreGroup 4 0");
    // The re-pull shows the value as the edit shows values; nothing more to write.
    EXPECT_EQ(CEditStage::WindowText(text), "new");
    Record(TRUE);
    EXPECT_TRUE(stage.writes.empty());
    // Typed back to what the variable holds: nothing to write either.
    CEditStage::Retype(text, "new  ");
    Record(TRUE);
    EXPECT_TRUE(stage.writes.empty());
    EXPECT_EQ(stage.log.Matching("StoreGroup").size(), 1u);
}

TEST_F(EditBinding, AVariableTheGuiCannotUseDisablesTheEditAndAMissingOneLeavesItsText)
{
    auto& locked = stage.Make<CEditCtrlOb>();
    locked.m_valueId = 12;
    stringVar->SetText("kept");
    // A variable the GUI may not use still shows its text, but the window is disabled.
    stringVar->m_canUseGUI = FALSE;
    auto& missing = stage.Make<CEditCtrlOb>();
    // No variable has id 99. The edit keeps its own text, and what is typed into it is never
    // written.
    missing.m_valueId = 99;
    missing.m_text = "mine";
    stage.Start(locked, kEditWindowRect);
    stage.Start(missing, RECT{10, 60, 130, 84});
    EXPECT_FALSE(locked.GetCtrlWindow()->IsWindowEnabled());
    EXPECT_EQ(CEditStage::WindowText(locked), "kept");
    EXPECT_TRUE(missing.GetCtrlWindow()->IsWindowEnabled());
    EXPECT_EQ(CEditStage::WindowText(missing), "mine");
    CEditStage::Retype(missing, "typed");
    Record(TRUE);
    EXPECT_TRUE(stage.writes.empty());
}

TEST_F(EditBinding, AValueOutsideItsLimitsFailsTheRecordAndNothingIsWritten)
{
    auto& text = stage.Make<CEditCtrlOb>();
    text.m_valueId = 12;
    auto& whole = stage.Make<CEditLongOb>();
    whole.m_valueId = 10;
    auto& decimal = stage.Make<CEditDblOb>();
    decimal.m_valueId = 11;
    decimal.m_minimumEq.SetText(BASICRUN_CONSTANT, "-1.5");
    decimal.m_maximumEq.SetText(BASICRUN_CONSTANT, "2.5");
    stage.Start(text, kEditWindowRect);
    stage.Start(whole, RECT{10, 60, 130, 84});
    stage.Start(decimal, RECT{10, 100, 130, 124});
    // The text is changed first: it is not written either.
    CEditStage::Retype(text, "changed");
    CEditStage::Retype(whole, "150");
    Record(FALSE);
    EXPECT_TRUE(stage.writes.empty());
    // No limits are set on the whole edit here; the message and the check at the end show it
    // reports 0 and 100.
    EXPECT_EQ(stage.messages, std::vector<std::string>{"Please enter an integer between 0 and 100."});
    // The failing record puts the focus on the edit whose value was refused.
    EXPECT_EQ(::GetFocus(), whole.GetCtrlWindow()->m_hWnd);

    CEditStage::Retype(whole, "50");
    CEditStage::Retype(decimal, "2.75");
    // 2.75 is above the decimal's maximum of 2.5, so this record fails as well.
    Record(FALSE);
    EXPECT_TRUE(stage.writes.empty());
    EXPECT_EQ(stage.messages, std::vector<std::string>{"Please enter a number between -1.5 and 2.5."});

    CEditStage::Retype(decimal, "-1.5");
    Record(TRUE);
    EXPECT_TRUE(stage.messages.empty());
    // The expected order is decimal, whole, text: the reverse of the order the edits were started
    // in.
    EXPECT_EQ(stage.writes, (std::vector<std::string>{"11 -1.5", "10 50", "12 changed"}));
    EXPECT_EQ(whole.m_minimum, 0);
    EXPECT_EQ(whole.m_maximum, 100);
}

TEST_F(EditBinding, TextANumericVariableCannotReadFailsTheRecordWithTheParseMessage)
{
    const struct
    {
        UINT id;
        int type;
        const char* typed;
        const char* message;
    } cases[] = {
        {10, VARTYPE_LONG, "abc", "Please enter an integer."},
        {10, VARTYPE_LONG, "12abc", "Please enter an integer."},
        {10, VARTYPE_LONG, "\b", "Please enter an integer."},
        {11, VARTYPE_DOUBLE, "1.5x", "Please enter a number."},
        {20, VARTYPE_DWORD, "-1", "Please enter a positive integer."},
        {21, VARTYPE_BOOL, "yes", "Please enter an integer."},
        // A BOOL holds 0 or 1: another number is out of its range, not written as 1.
        {21, VARTYPE_BOOL, "2", "Please enter an integer between 0 and 1."},
        {21, VARTYPE_BOOL, "-1", "Please enter an integer between 0 and 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Ids 10 and 11 already exist from the fixture. Ids 20 and 21 are added on first use and
        // reused by later cases.
        CStandInVariable* variable =
            stage.server.Get(c.id) ? stage.server.Get(c.id) : stage.server.Add(c.id, c.type);
        // The held value, 1 for a BOOL and 7 otherwise, must be unchanged after each failed
        // record.
        variable->SetText(c.type == VARTYPE_BOOL ? "1" : "7");
        const LONG held = variable->GetLong();
        auto& text = stage.Make<CEditCtrlOb>();
        text.m_valueId = LONG(c.id);
        stage.Start(text, kEditWindowRect);
        CEditStage::Retype(text, c.typed);
        Record(FALSE);
        EXPECT_TRUE(stage.writes.empty());
        EXPECT_EQ(stage.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(variable->GetLong(), held);
        stage.Stop();
    }
    // What reads whole is written.
    auto& text = stage.Make<CEditCtrlOb>();
    text.m_valueId = 10;
    stage.Start(text, kEditWindowRect);
    // Surrounding spaces do not stop the text from reading as a whole number.
    CEditStage::Retype(text, " -12 ");
    Record(TRUE);
    EXPECT_EQ(longVar->GetLong(), -12);
}

TEST_F(EditBinding, SettingTheValueIdRebindsWithoutAChangeScriptOrARecord)
{
    auto& text = stage.Make<CEditCtrlOb>();
    text.m_name = "Edit1";
    text.m_click.SetText(BASICRUN_SCRIPT, "Beep");
    stringVar->SetText("twelve");
    stage.Start(text, kEditWindowRect);
    stage.log.Clear();
    // Putting ValueID rebinds the edit and pulls the new variable's text. Pulled text is no user
    // change, so no script runs and the view stays unmodified and not busy.
    VARIANT result = CallByName(text, "ValueID", DISPATCH_PROPERTYPUT, {Long(12)});
    VariantClear(&result);
    EXPECT_EQ(CEditStage::WindowText(text), "twelve");
    EXPECT_TRUE(stage.log.Matching("RunScript").empty());
    EXPECT_FALSE(stage.view.IsModified());
    EXPECT_FALSE(stage.view.IsBusy());
}

// ---- The multi-line edit

TEST_F(EditWindow, TheMultiLineEditAnswersItsLinesAndPlacesTheCaret)
{
    auto& edit = stage.Make<CMLEditOb>();
    stage.Start(edit, RECT{10, 20, 300, 200});
    // The 300-character line is read back as 240 characters, as the check below shows.
    const std::string longLine(300, 'x');
    edit.GetCtrlWindow()->SetWindowText(("first\r\nsecond line\r\n" + longLine).c_str());
    EXPECT_EQ(edit.GetLineCount(), 3);
    EXPECT_EQ(edit.GetLineOfText(1), "second line");
    EXPECT_EQ(edit.GetLineOfText(2), CString(std::string(240, 'x').c_str()));
    // Line numbers past the end or below zero give empty text.
    EXPECT_EQ(edit.GetLineOfText(7), "");
    EXPECT_EQ(edit.GetLineOfText(-3), "");

    edit.SetCurrLine(1);
    EXPECT_EQ(edit.GetCurrLine(), 1);
    EXPECT_EQ(edit.GetCurrCol(), 0);
    edit.SetCurrCol(3);
    EXPECT_EQ(edit.GetCurrLine(), 1);
    EXPECT_EQ(edit.GetCurrCol(), 3);
    int start = 0, end = 0;
    static_cast<CEdit*>(edit.GetCtrlWindow())->GetSel(start, end);
    EXPECT_EQ(start, 7 + 3);
    // Beyond the line's end the caret stops there; a line that is not there moves nothing.
    edit.SetCurrCol(500);
    // "second line" has 11 characters, so the caret stops at column 11.
    EXPECT_EQ(edit.GetCurrCol(), 11);
    edit.SetCurrLine(9);
    EXPECT_EQ(edit.GetCurrLine(), 1);

    // Characters 7 to 13 hold exactly "second".
    static_cast<CEdit*>(edit.GetCtrlWindow())->SetSel(7, 13);
    EXPECT_EQ(edit.GetSelectedText(), "second");

    // By name, as scripts call them.
    VARIANT v = CallByName(edit, "GetLineOfText", DISPATCH_METHOD, {Long(2)});
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal).size(), 240u);
    VariantClear(&v);
    // A put of CurrLine moves the caret; the get then answers a VT_I4.
    v = CallByName(edit, "CurrLine", DISPATCH_PROPERTYPUT, {Long(0)});
    VariantClear(&v);
    v = CallByName(edit, "CurrLine", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0);
    v = CallByName(edit, "GetLineCount", DISPATCH_METHOD);
    EXPECT_EQ(v.lVal, 3);
}

TEST(EditWithoutWindow, ScriptMethodsAnswerTheirEmptyValues)
{
    CEditStage stage;
    auto& edit = stage.Make<CMLEditOb>();
    // The edit has an owner but is never started, so it has no window.
    edit.SetOwner(&stage.view);
    // Without a window the line count is -1 and every text is empty. Setting the line or column
    // has no visible effect.
    EXPECT_EQ(edit.GetLineCount(), -1);
    EXPECT_EQ(edit.GetLineOfText(0), "");
    EXPECT_EQ(edit.GetSelectedText(), "");
    edit.SetCurrLine(2);
    edit.SetCurrCol(2);
    VARIANT v = CallByName(edit, "Text", DISPATCH_PROPERTYGET);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "");
    VariantClear(&v);
    v = CallByName(edit, "ReadOnly", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_FALSE);
}

TEST_F(EditWindow, PropertiesByNameReachTheWindow)
{
    auto& edit = stage.Make<CEditCtrlL0>();
    edit.m_name = "Edit1";
    edit.m_click.SetText(BASICRUN_SCRIPT, "Beep");
    stage.Start(edit);
    // Putting Text sets the window text and m_text together.
    VARIANT v = CallByName(edit, "Text", DISPATCH_PROPERTYPUT, {Text("by script")});
    VariantClear(&v);
    EXPECT_EQ(CEditStage::WindowText(edit), "by script");
    EXPECT_EQ(edit.m_text, "by script");
    v = CallByName(edit, "GetWindowText", DISPATCH_METHOD);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "by script");
    VariantClear(&v);
    // The same text again tells nobody.
    stage.log.Clear();
    // Setting the text the window already holds raises no change notice.
    v = CallByName(edit, "SetWindowText", DISPATCH_METHOD, {Text("by script")});
    VariantClear(&v);
    EXPECT_TRUE(stage.log.Matching("OnObjectChanged").empty());

    // ReadOnly reaches the live window's style, and m_readOnlyStyle keeps the bit itself rather
    // than a flag.
    v = CallByName(edit, "ReadOnly", DISPATCH_PROPERTYPUT, {Long(1)});
    VariantClear(&v);
    EXPECT_TRUE(StyleOf(edit) & ES_READONLY);
    EXPECT_EQ(edit.m_readOnlyStyle, LONG(ES_READONLY));
    v = CallByName(edit, "ReadOnly", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);

    // Putting BorderDrawn to 0 takes WS_BORDER off the running window at once.
    v = CallByName(edit, "BorderDrawn", DISPATCH_PROPERTYPUT, {Long(0)});
    VariantClear(&v);
    EXPECT_FALSE(StyleOf(edit) & WS_BORDER);

    stage.log.Clear();
    // RunChange runs the change script once, with no typing.
    v = CallByName(edit, "RunChange", DISPATCH_METHOD);
    VariantClear(&v);
    EXPECT_EQ(stage.log.Matching("RunScript").size(), 1u);
}

} // namespace
