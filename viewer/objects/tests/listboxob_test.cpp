// List boxes: records in every version, the lines of an items text, the window and its items, the
// user's selection, the pull and the push (only a selection the user made is written, exactly as
// the item reads), the removal of the selected line, the script methods and the imitation.
#include "listfixtures.h"

#include "objects/listboxob.h"
#include "objects/valuebinding.h"

#include "gdi/dc.h"
#include "gdi/surface.h"
#include "ui/dialog.h"

#include <QImage>
#include <QRegion>

#include <memory>
#include <string>
#include <vector>

namespace {

// Three items, each ended by CRLF; the final line end starts no new line, so this splits into
// exactly A, B and C.
const char* const kItemsABC = "A\r\nB\r\nC\r\n";

// Splits the text with SplitListLines, keeping at most `most` lines, and cuts each line out by its
// start and length; for "A\r\nB" that is start 0 length 1, then start 3 length 1.
std::vector<std::string> Lines(const char* items, size_t most = CListBoxOb::kMaxLines)
{
    const CString text(items);
    std::vector<std::string> lines;
    for (const CListLine& line : SplitListLines(text, most))
        lines.push_back(text.Mid(line.start, line.length).Str());
    return lines;
}

// Reads each item's text back from the live list box in window order, which is the sorted order
// when LBS_SORT is set.
std::vector<std::string> WindowItems(CListBoxOb& list)
{
    std::vector<std::string> items;
    CListBox* box = list.GetListBox();
    for (int i = 0; i < box->GetCount(); ++i) {
        CString text;
        box->GetText(i, text);
        items.push_back(text.Str());
    }
    return items;
}

using VS = std::vector<std::string>;

// ---- Records

TEST(ListRecord, EveryVersionReadsItsFieldsAndStoresTheCurrentForm)
{
    // -1 is the untagged record; the later versions add fields, so the expected values below
    // switch on the version.
    for (int version : {-1, 0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        SListFields f;
        f.version = version;
        CListBoxOb list;
        const Bytes bytes = ListRecord(f);
        LoadRecord(bytes, list);
        // Items are read only from version 3 on and the selected text only from version 4 on;
        // earlier records leave both empty.
        EXPECT_EQ(list.m_items, version > 2 ? f.items.c_str() : "");
        EXPECT_EQ(list.m_selectedText, version > 3 ? "Bravo" : "");
        EXPECT_EQ(list.m_accelerator, 'l');
        EXPECT_EQ(list.m_useColors, 1);
        // A record before version 1 has no background colour, so the loaded value stays
        // COLORREF(-1).
        EXPECT_EQ(list.m_backColor, version > 0 ? f.back : COLORREF(-1));
        EXPECT_EQ(list.m_font.m_logFont.lfHeight, -13);
        EXPECT_EQ(list.m_verticalScroll, DWORD(WS_VSCROLL));
        EXPECT_EQ(list.m_wantKeyInput, DWORD(LBS_WANTKEYBOARDINPUT));
        EXPECT_EQ(list.m_borderDrawn, DWORD(WS_BORDER)); // the default where the record has none
        // Storing always writes the current form, so only a version 4 record comes back byte for
        // byte.
        if (version == 4) {
            EXPECT_EQ(Hex(StoreRecord(list)), Hex(bytes));
        }
        ExpectStoresAlike(list);
    }
}

TEST(ListRecord, TheBoundShareInBothFormsAndEveryCut)
{
    SListRtFields bound;
    bound.removeSelection = 1;
    bound.doLbnChange = 0;
    // The untagged and the version 0 bound share must read the same ids 20 and 21 and the same two
    // flags.
    for (int version : {-1, 0}) {
        bound.version = version;
        CListBoxRt list;
        const Bytes bytes = ListRtRecord({}, bound);
        LoadRecord(bytes, list);
        EXPECT_EQ(list.m_listId, 20);
        EXPECT_EQ(list.m_valueId, 21);
        EXPECT_EQ(list.m_removeSelection, 1);
        EXPECT_EQ(list.m_doLbnChange, 0);
        // The store writes the tagged form, so only the version 0 bytes match what was read.
        if (version == 0) {
            EXPECT_EQ(Hex(StoreRecord(list)), Hex(bytes));
        }
    }
    // The cut check uses the tagged bound share; each cut record is read by a fresh loader over
    // its own object.
    bound.version = 0;
    CListBoxOb plain;
    ExpectCutsEndInEndOfFile(ListRecord({}), RecordLoader(plain));
    CListBoxRt rt;
    ExpectCutsEndInEndOfFile(ListRtRecord({}, bound), RecordLoader(rt));
}

TEST(ListObjects, AreMadeByClassNameAndCopiedWhole)
{
    for (const char* name : {"CListBoxOb", "CListBoxRt"}) {
        SCOPED_TRACE(name);
        const bool bound = std::string(name) == "CListBoxRt";
        const Bytes body = bound ? ListRtRecord({}, {}) : ListRecord({});
        CRecordBuilder b;
        // The class header written before the body lets ReadObject make the object from its class
        // name rather than from a known type.
        b.NewClass(0, name);
        Bytes bytes = b;
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::unique_ptr<CObject> read;
        // Both list classes are asked for as CHyperOb, and ReadObject must hand back the named
        // class itself.
        LoadWith(bytes, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, name);
        std::unique_ptr<CHyperOb> copy(static_cast<CHyperOb*>(read.get())->Clone());
        ASSERT_NE(copy, nullptr);
        auto* list = static_cast<CListBoxOb*>(copy.get());
        EXPECT_EQ(list->m_items, "Alpha\r\nBravo\r\nCharlie\r\n");
        EXPECT_EQ(list->m_selectedText, ""); // the selection is the window's, not copied
    }
    // With the test strings loaded, the bound list reports the same type name resource as the
    // plain list.
    UseTestStrings();
    CListBoxRt list;
    EXPECT_EQ(list.GetTypeName(), list.GetResourceText(IDS_TYPE_LISTBOXOB));
}

// ---- Lines

TEST(ListLines, EndAtCrLfOrALoneCrAndKeepEmptyLines)
{
    struct Case
    {
        const char* items;
        VS lines;
    };
    // An empty text gives no lines, while a lone CRLF gives one empty line; only a CR ends a line,
    // with or without the LF after it.
    const Case cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\n", {"A"}}, // a final line end starts no new line
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"\r\nB\r\n", {"", "B"}},       // a first empty line is a line
        {"A\rB\r\nC", {"A", "B", "C"}}, // a lone CR ends a line; nothing after it is lost
        {"A\r\r\n", {"A", ""}},
        {"A\nB", {"A\nB"}}, // a lone LF is part of the line
        {"\r\n", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.items), c.lines) << c.items;
    // With at most two lines allowed, C and D are dropped even though more line ends follow.
    EXPECT_EQ(Lines("A\rB\rC\rD", 2), (VS{"A", "B"}));
}

TEST(ListLines, RemovingTakesTheFirstEqualLineWithItsEnd)
{
    struct Case
    {
        const char* items;
        const char* line;
        BOOL removed;
        const char* after;
    };
    // Matching is exact and case-sensitive, and only the first equal line goes with its own line
    // end: in "A\rB\rA" the first A and its CR are removed, leaving "B\rA".
    const Case cases[] = {
        {kItemsABC, "B", TRUE, "A\r\nC\r\n"},
        {"A\r\n\r\nB", "A", TRUE, "\r\nB"}, // two lines stay: the empty one and B
        {"Alpha\r\nBravo", "Bravo", TRUE, "Alpha\r\n"},
        {"A\rB\rA", "A", TRUE, "B\rA"},
        {"Alpha\r\nBravo", "B", FALSE, "Alpha\r\nBravo"}, // exactly, not a prefix
        {"Alpha\r\nBravo", "bravo", FALSE, "Alpha\r\nBravo"},
    };
    for (const Case& c : cases) {
        CString items(c.items);
        EXPECT_EQ(RemoveListLine(items, c.line, CListBoxOb::kMaxLines), c.removed) << c.items;
        EXPECT_EQ(items, c.after) << c.items;
    }
    // Removing A with its CRLF leaves "\r\nB", which must still split into two lines, the empty
    // one and B.
    CString two("A\r\n\r\nB");
    RemoveListLine(two, "A", CListBoxOb::kMaxLines);
    EXPECT_EQ(Lines(two.GetString()).size(), 2u);
}

// ---- The window

class ListWindowTest : public testing::Test
{
protected:
    // Each test gets a fresh stage, whose view, log and Count the tests read after acting on the
    // list.
    CListStage stage;
};

TEST_F(ListWindowTest, IsMadeWithItsStylesFontAndItems)
{
    SListFields f;
    f.items = "A\r\n\r\nB";
    f.selected = "B";
    f.extraStyle = LBS_OWNERDRAWFIXED | LBS_MULTIPLESEL | LBS_NOINTEGRALHEIGHT; // only the last is taken
    f.sort = 0xFFFFFFFF;                                                        // LBS_SORT alone
    CListBoxOb list;
    stage.Start(list, ListRecord(f));
    ASSERT_TRUE(list.HasWindow());
    CWnd* window = list.GetCtrlWindow();
    const DWORD style = window->GetStyle();
    // WS_VSCROLL and LBS_WANTKEYBOARDINPUT come from the record's defaults, LBS_NOTIFY is always
    // added, and the style bits outside the record's allowed set must be dropped.
    for (DWORD bit : {DWORD(WS_CHILD), DWORD(WS_VISIBLE), DWORD(LBS_NOTIFY), DWORD(WS_VSCROLL),
                      DWORD(LBS_WANTKEYBOARDINPUT), DWORD(LBS_NOINTEGRALHEIGHT), DWORD(LBS_SORT)})
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    for (DWORD bit : {DWORD(LBS_OWNERDRAWFIXED), DWORD(LBS_MULTIPLESEL), DWORD(WS_HSCROLL)})
        EXPECT_EQ(style & bit, 0u) << std::hex << bit;
    // The window is given the sunken client edge as an extended style.
    EXPECT_TRUE(window->GetExStyle() & WS_EX_CLIENTEDGE);
    void* noted = nullptr;
    // The view's control id map must point the window's id back at the object, so the view can
    // hand the list's notifications to it.
    EXPECT_TRUE(stage.view.GetControlIdMap().Lookup(WORD(window->GetDlgCtrlID()), noted));
    EXPECT_EQ(noted, static_cast<CHyperOb*>(&list));
    EXPECT_NE(window->SendMessage(WM_GETFONT, 0, 0), 0);
    EXPECT_GT(list.GetLineHeight(), 1);
    EXPECT_EQ(stage.Count("RegisterAccelerator 76"), 1); // 'l' upper-cased

    // "A", an empty line and "B": three items, each with its start offset.
    EXPECT_EQ(WindowItems(list), (VS{"", "A", "B"})); // sorted
    CListBox* box = list.GetListBox();
    // The stored selection "B" matches an item exactly, so after sorting it is selected at index
    // 2.
    EXPECT_EQ(box->GetCurSel(), 2);
    std::vector<DWORD_PTR> offsets;
    for (int i = 0; i < box->GetCount(); ++i)
        offsets.push_back(box->GetItemData(i));
    // Each item's data is its line's start in the items text: "A" at 0, the empty line after
    // "A\r\n" at 3, and "B" after the second CRLF at 5.
    EXPECT_EQ(offsets, (std::vector<DWORD_PTR>{3, 0, 5}));

    // Shown again (a Visible change): a new window, its id the only one noted.
    list.RegisterName(FALSE);
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 1);

    // Stopping destroys the window and removes its id from the view's map.
    stage.Stop(list);
    EXPECT_FALSE(list.HasWindow());
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 0);
}

// The default record selects Bravo, so one press of the down key moves the selection to Charlie.
TEST_F(ListWindowTest, TheUsersSelectionIsTheTextAndRunsTheChangeScript)
{
    CListBoxOb list;
    stage.Start(list, ListRecord({}));
    // The click script is set and bound before the key press so that RunScript is logged; the log
    // is then cleared so the counts below come from the key press alone.
    list.m_click.SetText(-1, "Beep");
    list.BindScripts();
    stage.log.Clear();
    PressKey(list.GetCtrlWindow()->m_hWnd, VK_DOWN); // from Bravo to Charlie
    EXPECT_EQ(list.m_selectedText, "Charlie");
    EXPECT_EQ(stage.Count("OnObjectChanged"), 1);
    EXPECT_EQ(stage.Count("RunScript"), 1);
    // The script's Value method returns the text of the user's selection.
    VARIANT value = CallByName(list, "Value", DISPATCH_METHOD);
    EXPECT_EQ(Utf8FromBstr(value.bstrVal), "Charlie");
    VariantClear(&value);
}

TEST_F(ListWindowTest, ScriptMethodsChangeOnlyTheWindow)
{
    CListBoxOb list;
    // Without a window there are no items to count, so the call returns -1.
    EXPECT_EQ(CallByName(list, "GetNumItems", DISPATCH_METHOD).lVal, -1);
    stage.Start(list, ListRecord({}));
    EXPECT_EQ(CallByName(list, "GetNumItems", DISPATCH_METHOD).lVal, 3);
    // The five calls trace as follows: AddString returns index 3 after the three stored items, and
    // InsertString puts Zulu at 0, making five items. DeleteString then returns the four that
    // remain.
    EXPECT_EQ(CallByName(list, "AddString", DISPATCH_METHOD, {Text("Delta")}).lVal, 3);
    EXPECT_EQ(CallByName(list, "InsertString", DISPATCH_METHOD, {Long(0), Text("Zulu")}).lVal, 0);
    EXPECT_EQ(CallByName(list, "DeleteString", DISPATCH_METHOD, {Long(1)}).lVal, 4);
    VARIANT text = CallByName(list, "GetText", DISPATCH_METHOD, {Long(0)});
    EXPECT_EQ(Utf8FromBstr(text.bstrVal), "Zulu");
    VariantClear(&text);
    // An index past the end gives an empty text rather than failing.
    text = CallByName(list, "GetText", DISPATCH_METHOD, {Long(9)});
    EXPECT_EQ(Utf8FromBstr(text.bstrVal), "");
    VariantClear(&text);
    EXPECT_EQ(CallByName(list, "GetCount", DISPATCH_METHOD).lVal, 4);
    EXPECT_EQ(CallByName(list, "SetCurSel", DISPATCH_METHOD, {Long(3)}).lVal, 3);
    EXPECT_EQ(CallByName(list, "GetCurSel", DISPATCH_METHOD).lVal, 3);
    EXPECT_EQ(CallByName(list, "Selection", DISPATCH_PROPERTYGET).lVal, 3);
    // The script calls changed only the window; the stored items text is untouched.
    EXPECT_EQ(list.m_items, "Alpha\r\nBravo\r\nCharlie\r\n");
    CallByName(list, "ResetContent", DISPATCH_METHOD);
    EXPECT_EQ(CallByName(list, "GetCount", DISPATCH_METHOD).lVal, 0);
    // Style members reapply the style.
    CallByName(list, "HorizontalScroll", DISPATCH_PROPERTYPUT, {Long(WS_HSCROLL)});
    EXPECT_TRUE(list.GetCtrlWindow()->GetStyle() & WS_HSCROLL);
}

// ---- Pull and push

class BoundListTest : public testing::Test
{
protected:
    // A bound list over the items, the value variable holding `value`.
    void Start(const char* items, const char* value, DWORD removeSelection = 0, DWORD doLbnChange = 1)
    {
        // The list variable is id 20 and the value variable is id 21, the ids the bound record
        // refers to by default.
        listVar = stage.String(20, items, 0x2);
        valueVar = stage.String(21, value, 0x1);
        SListRtFields bound;
        bound.removeSelection = removeSelection;
        bound.doLbnChange = doLbnChange;
        SListFields f;
        // The stored items "Stored" must not show, because the bound list variable supplies the
        // items instead.
        f.items = "Stored\r\n";
        f.selected = "";
        stage.Start(list, ListRtRecord(f, bound));
        list.m_click.SetText(-1, "Beep");
        list.BindScripts();
        stage.log.Clear();
        writes.clear();
        // The write log is cleared and the hook set after starting, so only writes made by later
        // records are captured, each as the variable's id and its new text.
        stage.server.m_onSet = [this](CStandInVariable& v) { writes.push_back({v.m_id, v.m_string.Str()}); };
    }
    void Choose(int index)
    {
        // A click on the item's row: the list tells the view, which hands it to the object.
        const int row = list.GetListBox()->SendMessage(LB_GETITEMHEIGHT, 0, 0);
        Input(list.GetCtrlWindow()->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, index * row + row / 2));
        Input(list.GetCtrlWindow()->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, index * row + row / 2));
        ASSERT_EQ(list.GetListBox()->GetCurSel(), index);
    }

    CListStage stage;
    CListBoxRt list;
    CStandInVariable* listVar = nullptr;
    CStandInVariable* valueVar = nullptr;
    std::vector<std::pair<UINT, std::string>> writes;
};

TEST_F(BoundListTest, APrefixSelectsNothingAndAnUntouchedListWritesNothing)
{
    // "B" is only a prefix of Bravo, so nothing is selected, and a record without a user selection
    // writes nothing.
    Start("Alpha\r\nBravo\r\n", "B");
    EXPECT_EQ(WindowItems(list), (VS{"Alpha", "Bravo"}));
    EXPECT_EQ(list.GetListBox()->GetCurSel(), -1);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(valueVar->m_string, "B");
    // An exact value is selected; untouched it is not written back either.
    valueVar->SetString("Bravo");
    writes.clear();
    stage.view.GUIEvent(0);
    EXPECT_EQ(list.GetListBox()->GetCurSel(), 1);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(stage.Count("StoreGroup"), 0);
}

TEST_F(BoundListTest, TheUsersSelectionIsWrittenAtTheRecord)
{
    Start("Alpha\r\nBravo\r\n", "B");
    // The click is the user's selection; it runs the click script once and is written to the value
    // variable, id 21, at the next record.
    Choose(1);
    EXPECT_EQ(stage.Count("RunScript"), 1);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(writes, (std::vector<std::pair<UINT, std::string>>{{21, "Bravo"}}));
    EXPECT_EQ(stage.Count("StoreGroup 1 0"), 1);
    // The record's pull took it as what is shown: a second record writes nothing.
    writes.clear();
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
}

TEST_F(BoundListTest, RemovingTheSelectionHandsEachItemOut)
{
    // With removeSelection set, the record writes B to the value variable and also writes the
    // items back without B's line.
    Start(kItemsABC, "", 1);
    Choose(1);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(valueVar->m_string, "B");
    EXPECT_EQ(listVar->m_string, "A\r\nC\r\n");
    EXPECT_EQ(stage.Count("StoreGroup 1 0"), 1);
    EXPECT_EQ(stage.Count("StoreGroup 2 0"), 1);
    // The next binding (the record's own) shows A and C, nothing selected.
    EXPECT_EQ(WindowItems(list), (VS{"A", "C"}));
    EXPECT_EQ(list.GetListBox()->GetCurSel(), -1);
}

TEST_F(BoundListTest, AnEmptyLineIsAnItemAndStaysWhenTheFirstGoes)
{
    // The middle empty line is an item of its own, shown between A and B.
    Start("A\r\n\r\nB", "", 1);
    EXPECT_EQ(WindowItems(list), (VS{"A", "", "B"}));
    Choose(0);
    EXPECT_TRUE(stage.view.Record(TRUE));
    // Choosing A removes its line and its CRLF, so the empty line and B remain.
    EXPECT_EQ(listVar->m_string, "\r\nB");
    EXPECT_EQ(WindowItems(list), (VS{"", "B"}));
    // The empty item chosen writes the empty text and removes nothing.
    Choose(0);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(valueVar->m_string, "");
    EXPECT_EQ(listVar->m_string, "\r\nB");
}

TEST_F(BoundListTest, WithoutReportsASelectionRunsNoScriptButIsRecorded)
{
    // With doLbnChange 0, the selection raises no change report and runs no script, yet the record
    // still writes C.
    Start(kItemsABC, "", 0, 0);
    Choose(2);
    EXPECT_EQ(stage.Count("OnObjectChanged"), 0);
    EXPECT_EQ(stage.Count("RunScript"), 0);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(valueVar->m_string, "C");
}

TEST_F(BoundListTest, AScriptsSelectionIsWritten)
{
    Start(kItemsABC, "");
    // A selection set by a script counts like the user's, so the record writes A.
    CallByName(list, "Selection", DISPATCH_PROPERTYPUT, {Long(0)});
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(valueVar->m_string, "A");
}

TEST_F(BoundListTest, AVariableThatCannotBeChangedDisablesTheList)
{
    listVar = stage.String(20, kItemsABC);
    valueVar = stage.String(21, "B");
    // A value variable that cannot be changed through the GUI disables the list, though its value
    // B is still pulled in and selected at index 1.
    valueVar->m_canUseGUI = FALSE;
    stage.Start(list, ListRtRecord({}, {}));
    EXPECT_FALSE(list.GetCtrlWindow()->IsWindowEnabled());
    EXPECT_EQ(list.GetListBox()->GetCurSel(), 1);
}

TEST(ListBinding, WithoutBothVariablesTheStoredItemsShowEnabled)
{
    struct Case
    {
        DWORD listId;
        bool listVariable;
    };
    // The three cases are the unbound id, id 0, and id 20 with no such variable. In each, the list
    // falls back to the stored items Alpha, Bravo and Charlie and stays enabled.
    for (const Case c : {Case{CListBoxRt::kUnboundId, true}, Case{0, true}, Case{20, false}}) {
        SCOPED_TRACE(c.listId);
        CListStage stage;
        if (c.listVariable)
            stage.String(20, "X\r\nY");
        CStandInVariable* value = stage.String(21, "Bravo");
        SListRtFields bound;
        bound.listId = c.listId;
        SListFields f;
        f.selected = "Charlie";
        CListBoxRt list;
        stage.Start(list, ListRtRecord(f, bound));
        EXPECT_EQ(WindowItems(list), (VS{"Alpha", "Bravo", "Charlie"}));
        EXPECT_TRUE(list.GetCtrlWindow()->IsWindowEnabled());
        // The up key moves the stored selection from Charlie to Bravo; the value variable must
        // still read Bravo after the record.
        PressKey(list.GetCtrlWindow()->m_hWnd, VK_UP);
        EXPECT_TRUE(stage.view.Record(TRUE));
        EXPECT_EQ(value->m_string, "Bravo");
        stage.Stop(list);
        // Stopping releases the value variable binding.
        EXPECT_EQ(list.m_valueVariable, nullptr);
    }
}

TEST(ListBinding, IdsRebindWithTheViewBusy)
{
    CListStage stage;
    stage.String(20, kItemsABC);
    stage.String(21, "C");
    stage.String(22, "X\r\nY\r\n");
    CListBoxRt list;
    stage.Start(list, ListRtRecord({}, {}));
    stage.log.Clear();
    // Putting ListID 22 rebinds at once to that variable's items, runs no script, and leaves the
    // view no longer busy afterwards.
    CallByName(list, "ListID", DISPATCH_PROPERTYPUT, {Long(22)});
    EXPECT_EQ(CallByName(list, "ListID", DISPATCH_PROPERTYGET).lVal, 22);
    EXPECT_EQ(WindowItems(list), (VS{"X", "Y"}));
    EXPECT_EQ(stage.Count("RunScript"), 0);
    EXPECT_FALSE(stage.view.IsBusy());
}

// ---- The imitation

QRgb At(const QImage& image, int x, int y)
{
    // The alpha byte is forced to full so that pixels compare equal to qRgb values whatever alpha
    // the surface wrote.
    return image.pixel(x, y) | 0xFF000000u;
}

TEST(ListImitation, ItemsInTheForeColourAndAFocusMarkOnTheSelectedLine)
{
    CObjectStage stage;
    SListFields f;
    f.items = "Alpha\r\nBravo\r\nCharlie";
    f.selected = "Bravo";
    f.vertical = 0;
    f.back = 0x00FFFFFF;
    f.fore = 0x000000FF;
    CListBoxOb list;
    // The list's rectangle, 120 by 80, lies inside the 130 by 90 image, so x 125 shows whether
    // anything was drawn outside it.
    LoadRecord(ListRecord(f, {0, 0, 120, 80}), list);
    list.InitObject(&stage.view, nullptr, FALSE);
    // A nonzero m_look3D draws the sunken edge; 0 draws a flat black frame.
    for (LONG look : {LONG(0xFFFF), LONG(0)}) {
        SCOPED_TRACE(look);
        stage.page.m_look3D = look;
        QImage image(130, 90, QImage::Format_RGB32);
        // The image is filled with green first, so any pixel left green was not painted.
        image.fill(0xFF00FF00);
        CDC dc;
        dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
        list.DrawImitation(&dc);
        DeleteDC(dc.Detach());
        // The frame: black and flat, or the sunken edge's shadow.
        if (look == 0) {
            EXPECT_EQ(At(image, 0, 40), qRgb(0, 0, 0));
        } else {
            EXPECT_NE(At(image, 0, 40), qRgb(255, 255, 255));
        }
        EXPECT_EQ(At(image, 125, 40), qRgb(0, 255, 0)); // nothing outside
        // The fore colour 0x000000FF is red in COLORREF's low byte, so the item text shows as
        // qRgb(255, 0, 0) pixels.
        int red = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
                red += At(image, x, y) == qRgb(255, 0, 0);
        EXPECT_GT(red, 20);
        // The focus mark: black dots (inverted white) along the left of the second line only.
        const int inner = look == 0 ? 2 : 3;
        CDC measure;
        measure.CreateCompatibleDC(nullptr);
        LOGFONT lf{};
        list.CopyLogFont(lf, TRUE);
        CFont font;
        font.CreateFontIndirect(&lf);
        measure.SelectObject(&font);
        // One line's height is the height of "X" in the list's own font, measured on a separate
        // DC.
        const int step = measure.GetTextExtent("X", 1).cy;
        int marks[3] = {};
        for (int line = 0; line < 3; ++line)
            for (int y = inner + line * step + 1; y < inner + (line + 1) * step - 1; ++y)
                marks[line] += At(image, inner, y) == qRgb(0, 0, 0);
        EXPECT_EQ(marks[0], 0);
        EXPECT_GT(marks[1], 2);
        EXPECT_EQ(marks[2], 0);
    }
}

} // namespace
