// Combo boxes: records in every version, the window with its items and keys, the user's choice
// and typing, the pull and the push (only an item's key the user chose is written; no selection
// writes nothing), items found by their key after scripts changed the window, the help hot button
// and the imitation.
#include "listfixtures.h"

#include "objects/comboob.h"
#include "objects/valuebinding.h"

#include "gdi/dc.h"
#include "gdi/surface.h"

#include <QImage>
#include <QRegion>

#include <memory>
#include <string>
#include <vector>

namespace {

using VS = std::vector<std::string>;

// Reads the item texts from the live combo box in window order. These can differ from m_choices
// after scripts change the window.
VS WindowItems(CComboOb& combo)
{
    VS items;
    CComboBox* box = combo.GetComboBox();
    for (int i = 0; i < box->GetCount(); ++i) {
        CString text;
        box->GetLBText(i, text);
        items.push_back(text.Str());
    }
    return items;
}

// Returns the text of a BSTR variant, or an empty string for any other type. The copy is shallow,
// so VariantClear frees the caller's BSTR, and callers pass values they no longer use.
std::string TextOf(const VARIANT& value)
{
    std::string text = value.vt == VT_BSTR ? Utf8FromBstr(value.bstrVal) : std::string();
    VARIANT copy = value;
    VariantClear(&copy);
    return text;
}

// ---- Records

TEST(ComboRecord, EveryVersionReadsItsFieldsAndStoresTheCurrentForm)
{
    // Versions -1 (with and without its marker), 0, 1 and 2 of the plain combo record.
    struct Case
    {
        int version;
        bool marker;
    };
    for (const Case c : {Case{-1, false}, Case{-1, true}, Case{0, false}, Case{1, false}, Case{2, false}}) {
        // Traces the version times ten plus the marker. Version -1 with its marker shows as -9.
        SCOPED_TRACE(c.version * 10 + c.marker);
        SComboFields f;
        f.version = c.version;
        f.marker = c.marker;
        f.type = 2;
        CComboOb combo;
        const Bytes bytes = ComboRecord(f);
        LoadRecord(bytes, combo);
        // The accelerator 'c' is read from version 0 on, or from version -1 when the marker is
        // present. Otherwise it is 0.
        EXPECT_EQ(combo.m_accelerator, (c.version >= 0 || c.marker) ? LONG('c') : 0);
        // The back colour is read only from version 1 on. Older records get the transparent value.
        EXPECT_EQ(combo.m_backColor, c.version > 0 ? f.back : COLORREF(-1));
        ASSERT_EQ(combo.m_choices.GetSize(), 3);
        EXPECT_EQ(combo.m_choices.GetEntry(2)->m_text, "Auto");
        EXPECT_EQ(combo.m_choices.GetEntry(2)->m_value, 2);
        EXPECT_EQ(combo.m_visibleLines, 4);
        // The combo type is read from version 2 on. Earlier records default to CBS_DROPDOWNLIST.
        EXPECT_EQ(combo.m_comboType, c.version > 1 ? 2u : DWORD(CBS_DROPDOWNLIST));
        // Only the current version 2 stores back byte for byte. Every version must still store
        // consistently.
        if (c.version == 2) {
            EXPECT_EQ(Hex(StoreRecord(combo)), Hex(bytes));
        }
        ExpectStoresAlike(combo);
    }
}

// The bound combo's share, in versions -1, 0 and 1.
TEST(ComboRecord, TheBoundShareInEveryFormAndEveryCut)
{
    for (int version : {-1, 0, 1}) {
        SCOPED_TRACE(version);
        SComboRtFields bound;
        bound.version = version;
        bound.helpHotButton = 1;
        CComboRt combo;
        const Bytes bytes = ComboRtRecord({}, bound);
        LoadRecord(bytes, combo);
        EXPECT_EQ(combo.m_selectedKey, 2u);
        // The selected text is read only from version 1 on. The key, variable and help hot button
        // come from every version.
        EXPECT_EQ(combo.m_selectedText, version > 0 ? "Auto" : "");
        EXPECT_EQ(combo.m_valueId, 30);
        EXPECT_EQ(combo.m_helpHotButton, 1);
        if (version == 1) {
            EXPECT_EQ(Hex(StoreRecord(combo)), Hex(bytes));
        }
        ExpectStoresAlike(combo);
    }
    // Each cut of the plain and of the bound record must end in end of file.
    CComboOb plain;
    ExpectCutsEndInEndOfFile(ComboRecord({}), RecordLoader(plain));
    CComboRt bound;
    ExpectCutsEndInEndOfFile(ComboRtRecord({}, {}), RecordLoader(bound));
}

TEST(ComboObjects, AreMadeByClassNameAndCopiedWhole)
{
    for (const char* name : {"CComboOb", "CComboRt"}) {
        SCOPED_TRACE(name);
        const bool bound = std::string(name) == "CComboRt";
        const Bytes body = bound ? ComboRtRecord({}, {}) : ComboRecord({});
        CRecordBuilder b;
        // Writes a new-class header for the name and appends the record body. ReadObject then
        // creates the class by that name.
        b.NewClass(0, name);
        Bytes bytes = b;
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::unique_ptr<CObject> read;
        LoadWith(bytes, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, name);
        std::unique_ptr<CHyperOb> copy(static_cast<CHyperOb*>(read.get())->Clone());
        ASSERT_NE(copy, nullptr);
        // A clone stores just the body, without the class header.
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(body));
    }
    // Switches to the test strings so that the type-name resource resolves.
    UseTestStrings();
    CComboOb combo;
    EXPECT_EQ(combo.GetTypeName(), combo.GetResourceText(IDS_TYPE_COMBOOB));
    CStringList texts;
    LoadRecord(ComboRecord({}), combo);
    EXPECT_EQ(combo.GetTextList(texts), 3);
    CStringList renamed;
    renamed.AddTail("Aus");
    renamed.AddTail("An");
    // The new list has two texts, so it renames entries 0 and 1. Entry 2 keeps "Auto".
    combo.SetTextList(renamed);
    EXPECT_EQ(combo.m_choices.GetEntry(1)->m_text, "An");
    EXPECT_EQ(combo.m_choices.GetEntry(2)->m_text, "Auto");
}

TEST(ComboKeys, ReadAsAnUnsignedNumber)
{
    struct Case
    {
        const char* text;
        DWORD key;
    };
    // Leading spaces are skipped and parsing stops at the first non-digit. Text with no digits
    // gives 0, negatives wrap to unsigned with -1 becoming 0xFFFFFFFF, overflow saturates at
    // 0xFFFFFFFF, and a leading '+' is accepted.
    const Case cases[] = {
        {"2", 2},
        {" 17x", 17},
        {"abc", 0},
        {"", 0},
        {"-1", 0xFFFFFFFF},
        {"-2", 0xFFFFFFFE},
        {"3452816845", 0xCDCDCDCD},
        {"99999999999999999999", 0xFFFFFFFF},
        {"+4", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseComboKey(c.text), c.key) << c.text;
}

// ---- The window

class ComboTest : public testing::Test
{
protected:
    // A bound combo of the type over the variable 30 holding `value` (none when null).
    void Start(DWORD type, const char* value, DWORD storedKey = kNoSelectionKey, DWORD helpHotButton = 0)
    {
        // The variable 30 is created only when a value is given. Otherwise the combo starts
        // without one.
        if (value != nullptr) {
            variable = stage.server.Add(30, 4);
            variable->SetText(value);
            variable->m_storeMask = 0x4;
        }
        SComboFields f;
        f.type = type;
        SComboRtFields bound;
        bound.key = storedKey;
        bound.selected = "";
        bound.helpHotButton = helpHotButton;
        stage.Start(combo, ComboRtRecord(f, bound));
        // Gives the combo a click script and binds its scripts. The log and the writes are then
        // cleared, so counts reflect only what the test does afterwards.
        combo.m_click.SetText(-1, "Beep");
        combo.BindScripts();
        stage.log.Clear();
        writes.clear();
        // Every variable the server sets is recorded as text, in order.
        stage.server.m_onSet = [this](CStandInVariable& v) {
            CString text;
            v.GetText(text, "");
            writes.push_back(text.Str());
        };
    }
    HWND Window() { return combo.GetCtrlWindow()->m_hWnd; }

    CListStage stage;
    CComboRt combo;
    CStandInVariable* variable = nullptr;
    VS writes;
};

TEST_F(ComboTest, IsMadeWithItsStylesItemsKeysAndDroppedHeight)
{
    // Starts a drop-down list with stored key 1 and no variable.
    Start(CBS_DROPDOWNLIST, nullptr, 1);
    CWnd* window = combo.GetCtrlWindow();
    const DWORD style = window->GetStyle();
    // The low two style bits hold the combo type.
    EXPECT_EQ(style & 3, DWORD(CBS_DROPDOWNLIST));
    for (DWORD bit : {DWORD(WS_CHILD), DWORD(WS_VISIBLE), DWORD(WS_BORDER), DWORD(WS_VSCROLL)})
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    EXPECT_EQ(WindowItems(combo), (VS{"Off", "On", "Auto"}));
    EXPECT_EQ(combo.GetComboBox()->GetItemData(2), 2u);
    // The stored key is selected; its text follows.
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), 1);
    EXPECT_EQ(combo.m_selectedText, "On");
    RECT dropped{};
    window->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&dropped));
    const int height = combo.GetLineHeight();
    // The dropped height is 25 plus the four visible lines and half a line. With a line height of
    // 16 that is 25 + 64 + 8 = 97.
    EXPECT_EQ(dropped.bottom - dropped.top, 25 + 4 * height + height / 2);
    // A drop-down list has no edit child.
    EXPECT_EQ(window->GetDlgItem(kComboEditId), nullptr);
    void* noted = nullptr;
    // The accelerator is noted under the upper-case letter 'C' and points at the combo.
    EXPECT_TRUE(stage.view.GetAcceleratorMap().Lookup(WORD('C'), noted));
    EXPECT_EQ(noted, static_cast<CHyperOb*>(&combo));
    // Without a variable the combo follows its Enable condition only.
    EXPECT_TRUE(window->IsWindowEnabled());
}

TEST_F(ComboTest, AnEditableComboNotesItsEditUnderTheEditsId)
{
    Start(CBS_DROPDOWN, "1");
    CWnd* edit = combo.GetCtrlWindow()->GetDlgItem(kComboEditId);
    ASSERT_NE(edit, nullptr);
    void* noted = nullptr;
    EXPECT_TRUE(stage.view.GetControlIdMap().Lookup(WORD(kComboEditId), noted));
    EXPECT_EQ(noted, static_cast<CHyperOb*>(&combo));
    // With variable value "1", GetText(-1) returns the text of the item with key 1.
    EXPECT_EQ(TextOf(CallByName(combo, "GetText", DISPATCH_METHOD, {Long(-1)})), "On");
    combo.RegisterName(FALSE);
    // Registering again notes both the new window and its edit.
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 2); // the new window and its edit
    // Stopping removes both control ids and drops the variable.
    stage.Stop(combo);
    EXPECT_EQ(stage.view.GetControlIdMap().GetCount(), 0);
    EXPECT_EQ(combo.m_variable, nullptr);
}

TEST_F(ComboTest, ThePullShowsTheItemOfTheVariablesKeyAndTheUsersChoiceIsRecorded)
{
    Start(CBS_DROPDOWNLIST, "2");
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), 2);
    EXPECT_EQ(combo.m_selectedText, "Auto");
    // Showing the variable's key through the pull runs no Change script.
    EXPECT_EQ(stage.Count("RunScript"), 0); // the pull runs no Change script
    // Untouched: nothing written.
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    // The user moves up to On.
    PressKey(Window(), VK_UP);
    EXPECT_EQ(combo.m_selectedKey, 1u);
    EXPECT_EQ(stage.Count("RunScript"), 1);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(writes, VS{"1"});
    EXPECT_EQ(stage.Count("StoreGroup 4 0"), 1);
}

TEST_F(ComboTest, NoSelectionWritesNothing)
{
    // A variable whose key no item carries, untouched.
    Start(CBS_DROPDOWNLIST, "5");
    // Key 5 has no item, so nothing is selected and the selected text is empty.
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), -1);
    EXPECT_EQ(combo.m_selectedText, "");
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    // Value set to a key no item has: the selection clears and the Change script runs, but the
    // record writes nothing.
    PressKey(Window(), VK_DOWN);
    // The Value put of key 7 follows the key press. Together they give the two Change scripts,
    // while the variable keeps its 5.
    CallByName(combo, "Value", DISPATCH_PROPERTYPUT, {Long(7)});
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), -1);
    EXPECT_EQ(combo.m_selectedKey, kNoSelectionKey);
    EXPECT_EQ(stage.Count("RunScript"), 2);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(variable->GetDword(), 5u);
    // Value set to a key that is there: chosen, written.
    CallByName(combo, "Value", DISPATCH_PROPERTYPUT, {Long(0)});
    EXPECT_EQ(CallByName(combo, "Value", DISPATCH_PROPERTYGET).lVal, 0);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_EQ(writes, VS{"0"});
}

TEST_F(ComboTest, TypingIntoAnEditableComboWritesNothing)
{
    Start(CBS_DROPDOWN, "1");
    HWND edit = combo.GetCtrlWindow()->GetDlgItem(kComboEditId)->m_hWnd;
    ::SetFocus(edit);
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    // Each typed character runs the Change script, six in all. The text has no key, so recording
    // writes nothing.
    for (char c : std::string("Manual"))
        Input(edit, WM_CHAR, WPARAM(c), 1);
    EXPECT_EQ(combo.m_selectedText, "Manual");
    EXPECT_EQ(combo.m_selectedKey, kNoSelectionKey);
    EXPECT_EQ(stage.Count("RunScript"), 6);
    EXPECT_TRUE(stage.view.Record(TRUE));
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(TextOf(CallByName(combo, "TextValue", DISPATCH_METHOD)), "Manual");
}

TEST_F(ComboTest, ItemsAreFoundByTheirKeyAfterScriptsChangedTheWindow)
{
    Start(CBS_DROPDOWNLIST, "2");
    // Off leaves the window only; the choice list keeps it.
    EXPECT_EQ(CallByName(combo, "DeleteString", DISPATCH_METHOD, {Long(0)}).lVal, 2);
    // EditItem takes a text and a key. Key 2's item is renamed both in the window and in
    // m_choices.
    CallByName(combo, "EditItem", DISPATCH_METHOD, {Text("Automatic"), Long(2)});
    EXPECT_EQ(WindowItems(combo), (VS{"On", "Automatic"}));
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), 1); // the renamed item stays selected
    EXPECT_EQ(combo.m_selectedText, "Automatic");
    EXPECT_EQ(combo.m_choices.GetEntry(2)->m_text, "Automatic");
    // A key the window no longer shows renames the choice only.
    CallByName(combo, "EditItem", DISPATCH_METHOD, {Text("Aus"), Long(0)});
    EXPECT_EQ(combo.m_choices.GetEntry(0)->m_text, "Aus");
    EXPECT_EQ(WindowItems(combo), (VS{"On", "Automatic"}));
    // DeleteItem after AddString: the item of the key goes, not the one at the choice's index.
    EXPECT_EQ(CallByName(combo, "AddString", DISPATCH_METHOD, {Text("Extra")}).lVal, 2);
    // DeleteItem(1) removes the window item with key 1, On, at window index 0. The item at index 1
    // stays.
    CallByName(combo, "DeleteItem", DISPATCH_METHOD, {Long(1)});
    EXPECT_EQ(WindowItems(combo), (VS{"Automatic", "Extra"}));
    // The selected item's key: nothing changes.
    CallByName(combo, "DeleteItem", DISPATCH_METHOD, {Long(2)});
    EXPECT_EQ(WindowItems(combo), (VS{"Automatic", "Extra"}));
    // AddItem adds key 9 to m_choices, which now holds four entries because Off is still there.
    // The window shows it at index 2, and GetNumItems counts the window's three items.
    CallByName(combo, "AddItem", DISPATCH_METHOD, {Text("Hand"), Long(9)});
    EXPECT_EQ(combo.m_choices.GetSize(), 4);
    EXPECT_EQ(combo.FindItemByKey(9), 2);
    EXPECT_EQ(CallByName(combo, "GetNumItems", DISPATCH_METHOD).lVal, 3);
    CallByName(combo, "ResetContent", DISPATCH_METHOD);
    EXPECT_EQ(CallByName(combo, "GetNumItems", DISPATCH_METHOD).lVal, 0);
}

TEST_F(ComboTest, TheHelpHotButtonNarrowsTheWindowAndOpensHelp)
{
    // Starts with the help hot button on.
    Start(CBS_DROPDOWNLIST, "2", kNoSelectionKey, 1);
    combo.UpdateHotSpots();
    CRect place;
    combo.GetCtrlWindow()->GetWindowRect(&place);
    // The hot button takes 25 of the window's 160 units.
    EXPECT_EQ(place.Width(), 160 - 25);
    ASSERT_EQ(combo.GetHotSpots().GetSize(), 1);
    std::vector<DWORD> contexts;
    // A captureless lambda is needed to pass as the handler, so the list is reached through a
    // static pointer.
    static std::vector<DWORD>* s_contexts = nullptr;
    s_contexts = &contexts;
    SetHelpHandler([](UINT, DWORD context) { s_contexts->push_back(context); });
    EXPECT_TRUE(combo.OnHotSpot(ID_HOTSPOT_HELP, nullptr, 0, 0, WM_LBUTTONDOWN));
    SetHelpHandler(nullptr);
    // The help context is 0x30000 plus the variable id 30.
    EXPECT_EQ(contexts, std::vector<DWORD>{0x30000 + 30});
    // Turning the button off restores the full width.
    CallByName(combo, "HelpHotButton", DISPATCH_PROPERTYPUT, {Long(0)});
    combo.GetCtrlWindow()->GetWindowRect(&place);
    EXPECT_EQ(place.Width(), 160);
}

TEST_F(ComboTest, TheDropDownListTakesTheViewsColours)
{
    Start(CBS_DROPDOWNLIST, "2");
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    stage.view.m_window.m_listBrush = brush;
    const HWND list = reinterpret_cast<HWND>(uintptr_t(0x1234));
    // The list's colour message is answered with the view's list brush, and the view records which
    // combo asked.
    EXPECT_EQ(::SendMessageA(Window(), WM_CTLCOLORLISTBOX, 0, LPARAM(list)), LRESULT(brush));
    EXPECT_EQ(stage.view.m_window.m_colourAskedFor, Window());
    DeleteObject(brush);
}

TEST_F(ComboTest, AVariableThatCannotBeChangedDisablesTheCombo)
{
    variable = stage.server.Add(30, 4);
    variable->SetText("1");
    // A variable that cannot be changed from the interface disables the window, but its key is
    // still shown.
    variable->m_canUseGUI = FALSE;
    stage.Start(combo, ComboRtRecord({}, {}));
    EXPECT_FALSE(combo.GetCtrlWindow()->IsWindowEnabled());
    EXPECT_EQ(combo.GetComboBox()->GetCurSel(), 1);
}

// ---- The imitation

TEST(ComboImitation, WithoutAWindowThePullShowsTheChoiceOfTheKey)
{
    CObjectStage stage;
    stage.server.Add(30, 4)->SetText("1");
    CComboRt combo;
    LoadRecord(ComboRtRecord({}, {}), combo);
    combo.InitObject(&stage.view, nullptr, FALSE);
    combo.RegisterName(FALSE);
    combo.BindScripts();
    EXPECT_FALSE(combo.HasWindow());
    EXPECT_EQ(combo.m_selectedText, "On");
    stage.server.Get(30)->SetText("8");
    combo.BindScripts();
    EXPECT_EQ(combo.m_selectedText, "");
}

TEST(ComboImitation, TheSelectedTextAndTheButtonWithItsArrow)
{
    CObjectStage stage;
    SComboFields f;
    f.back = 0x00FFFFFF;
    f.fore = 0x000000FF;
    SComboRtFields bound;
    CComboRt combo;
    LoadRecord(ComboRtRecord(f, bound, {0, 0, 100, 24}), combo);
    combo.InitObject(&stage.view, nullptr, FALSE);
    // Draws once with m_look3D at 0xFFFF and once at 0.
    for (LONG look : {LONG(0xFFFF), LONG(0)}) {
        SCOPED_TRACE(look);
        stage.page.m_look3D = look;
        QImage image(110, 30, QImage::Format_RGB32);
        // The green fill shows any pixel drawn outside the combo's 100 by 24 rectangle.
        image.fill(0xFF00FF00);
        CDC dc;
        dc.Attach(CreateSurfaceDC(&image, POINT{0, 0}, QRegion()));
        combo.DrawImitation(&dc);
        DeleteDC(dc.Detach());
        // Alpha is forced to opaque so that pixels compare with qRgb values.
        auto at = [&](int x, int y) { return image.pixel(x, y) | 0xFF000000u; };
        EXPECT_EQ(at(105, 10), qRgb(0, 255, 0)); // nothing outside
        // The text: red pixels left of the button.
        int red = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 80; ++x)
                red += at(x, y) == qRgb(255, 0, 0);
        EXPECT_GT(red, 5);
        // The arrow: rows of 7, 5, 3 and 1 text-coloured pixels, each one further in.
        const int right = look == 0 ? 99 : 98;
        const int buttonLeft = right - 16 + 1;
        const COLORREF sys = GetSysColor(COLOR_BTNTEXT);
        const QRgb text = qRgb(GetRValue(sys), GetGValue(sys), GetBValue(sys));
        int top = -1;
        for (int y = 3; y < 21 && top < 0; ++y)
            if (at(buttonLeft + 3, y) == text)
                top = y;
        ASSERT_GE(top, 0);
        for (int row = 0; row < 4; ++row) {
            int run = 0;
            // Each arrow row starts one pixel further right and runs 7, 5, 3 and 1 pixels. The
            // pixel just left of each row must not be in the text colour.
            for (int x = buttonLeft + 3 + row; at(x, top + row) == text; ++x)
                ++run;
            EXPECT_EQ(run, 7 - 2 * row) << row;
            EXPECT_NE(at(buttonLeft + 2 + row, top + row), text) << row;
        }
        // The line left of the button in the text colour.
        EXPECT_EQ(at(right - 16, 12), text);
    }
}

} // namespace
