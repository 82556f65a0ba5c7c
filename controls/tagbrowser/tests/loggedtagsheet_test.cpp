// The logged-tag property sheet's logic: the selection page's initial mode, the name a confirmed
// tag gets, the raw-data box, the axis mapping, and the working copy that a cancelled sheet never
// lets through to the edited tag.
#include "tagbrowser/loggedtagsheet.h"
#include "tagbrowser/loggedtagsheetpages.h"

#include "tagbrowser/tests/selectionfixture.h"

#include "framework/modulehelpers.h"

#include "ui/commctrl.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A free logged tag, released with the test.
struct SSheetTag
{
    CLoggedTag* tag = new CLoggedTag();
    ~SSheetTag() { tag->ExternalRelease(); }
    CLoggedTag* operator->() const { return tag; }
};

// Pins the starting mode. With no station file the page opens by hand. With a station file, a tag
// that has a tag name opens from the configuration. An unnamed tag with an address (17) or a
// collection index (0) opens by hand. One with neither (-1, -1) is new and opens from the
// configuration.
TEST(LoggedTagSheet, InitialModeFollowsStationFileAndIdentity)
{
    struct Case
    {
        const char* what;
        const char* stationFile;
        const char* tagName;
        LONG address;
        // -1 means the tag is in no collection; 0 or more sends an unnamed tag to the by-hand
        // mode.
        int index;
        int mode;
    };
    const Case cases[] = {
        {"no station file", "", "Level", -1, -1, SLoggedTagSelection::kByHand},
        {"named tag", "plant.Quorix", "Level", 17, 3, SLoggedTagSelection::kFromConfiguration},
        {"unnamed, with address", "plant.Quorix", "", 17, -1, SLoggedTagSelection::kByHand},
        {"unnamed, in a collection", "plant.Quorix", "", -1, 0, SLoggedTagSelection::kByHand},
        {"new tag", "plant.Quorix", "", -1, -1, SLoggedTagSelection::kFromConfiguration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SSheetTag tag;
        tag->m_tagName = c.tagName;
        tag->m_tagAddress = c.address;
        tag->m_index = c.index;
        // The selection values are built from the tag's fields and the station file's path alone,
        // with no sheet window.
        const SLoggedTagSelection values = LoggedTagSelectionFrom(*tag.tag, c.stationFile);
        EXPECT_EQ(values.mode, c.mode);
        EXPECT_EQ(values.displayMode, SLoggedTagSelection::kDecimal);
        // A negative address shows as 0: -1 gives 0, and 17 gives 17.
        EXPECT_EQ(values.tagAddress, c.address < 0 ? 0 : c.address);
        // The table index starts at 0 in every case; the tag's m_index is never copied into it.
        EXPECT_EQ(values.tableIndex, 0u);
    }
}

// When no name is typed, Confirm names the tag after its key. The configured tag name wins if
// there is one. Otherwise a chronology takes its address and a sampling table its index: address
// 17 and index 4 give "17" for a chronology and "4" for a table.
TEST(LoggedTagSheet, ConfirmedEmptyNameBecomesKeyText)
{
    struct Case
    {
        const char* what;
        int tableKind;
        LONG address;
        UINT tableIndex;
        const char* tagName;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"chronology by address", SLoggedTagSelection::kChronology, 17, 4, "", "", "17"},
        {"sampling table", SLoggedTagSelection::kSamplingTable, 17, 4, "", "", "4"},
        {"named in the configuration", SLoggedTagSelection::kChronology, 17, 4, "Level", "", "Level"},
        {"name typed", SLoggedTagSelection::kChronology, 17, 4, "", "Boiler", "Boiler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SSheetTag edited;
        {
            // The third argument asks for the layout page, and the empty string is the station
            // file. Each edit lives in its own block, so it is gone before the checks run.
            CLoggedTagEdit edit(edited.tag, "", TRUE);
            edit.selection.tableKind = c.tableKind;
            edit.selection.tagAddress = c.address;
            edit.selection.tableIndex = c.tableIndex;
            edit.selection.tagName = c.tagName;
            edit.selection.name = c.name;
            // Confirm writes the working copy back into the edited tag; the checks after the block
            // see only what it wrote.
            edit.Confirm();
        }
        EXPECT_EQ(edited->m_name, CString(c.expected));
        // The table kind becomes the tag's chronology flag.
        EXPECT_EQ(edited->m_isChronology, c.tableKind == SLoggedTagSelection::kChronology);
        EXPECT_EQ(edited->m_tagAddress, c.address);
        // The unsigned table index is stored as a LONG.
        EXPECT_EQ(edited->m_tableIndex, LONG(c.tableIndex));
    }
}

// Leaving a page copies its values into the working copy only; the edited tag is touched by
// Confirm alone.
TEST(LoggedTagSheet, CancelKeepsEditedTagAfterSwitchingPages)
{
    SSheetTag edited;
    // Every field gets a value that differs from what the pages set, so any value that leaked
    // through would show.
    edited->m_name = "Pump";
    edited->m_description = "Pump speed";
    edited->m_tagAddress = 12;
    edited->m_isAnalog = TRUE;
    edited->m_lineWidth = 2;
    edited->m_axisPosition = 1;
    edited->m_color = 0x00FF00;
    {
        CLoggedTagEdit edit(edited.tag, "", TRUE);
        edit.selection.name = "Other";
        edit.selection.description = "";
        edit.selection.tagAddress = 40;
        edit.selection.analog = FALSE;
        edit.LeaveSelectionPage();
        edit.layout.lineWidth = 5;
        edit.layout.color = 0x0000FF;
        edit.LeaveLayoutPage();
        // The working copy took both pages; the edited tag none of them.
        EXPECT_EQ(edit.WorkingCopy().m_tagAddress, 40);
        EXPECT_EQ(edit.WorkingCopy().m_lineWidth, 5);
        // A digital curve's layout shows its axis on the right.
        EXPECT_EQ(edit.layout.axis, SLoggedTagLayout::kAxisRight);
    } // the sheet goes without Confirm
    EXPECT_EQ(edited->m_name, CString("Pump"));
    EXPECT_EQ(edited->m_description, CString("Pump speed"));
    EXPECT_EQ(edited->m_tagAddress, 12);
    EXPECT_TRUE(edited->m_isAnalog);
    EXPECT_EQ(edited->m_lineWidth, 2);
    EXPECT_EQ(edited->m_axisPosition, 1);
    EXPECT_EQ(edited->m_color, OLE_COLOR(0x00FF00));
}

// Without the layout page, Confirm ignores the layout values. The tag keeps a fresh tag's
// defaults: width 1, axis position 1, automatic scale, and a range of -500 to 500.
TEST(LoggedTagSheet, ConfirmWritesLayoutOnlyWhenThePageWasAsked)
{
    for (BOOL withLayout : {FALSE, TRUE}) {
        SCOPED_TRACE(withLayout ? "with layout" : "without layout");
        SSheetTag edited;
        // Analog, unlike the digital curve of the previous test, whose shown layout had its axis
        // forced to the right.
        edited->m_isAnalog = TRUE;
        {
            CLoggedTagEdit edit(edited.tag, "", withLayout);
            edit.layout.lineWidth = 4;
            edit.layout.axis = SLoggedTagLayout::kAxisNone;
            edit.layout.scaleAutomatic = FALSE;
            edit.layout.scaleMinimum = -2.5;
            edit.layout.scaleMaximum = 7.5;
            edit.Confirm();
        }
        EXPECT_EQ(edited->m_lineWidth, withLayout ? 4 : 1);
        // kAxisNone is written as position 0, the mapping that AxisMappingBothWays checks.
        EXPECT_EQ(edited->m_axisPosition, withLayout ? 0 : 1);
        EXPECT_EQ(edited->m_scaleAutomatic, withLayout ? FALSE : TRUE);
        EXPECT_DOUBLE_EQ(edited->m_scaleMinimum, withLayout ? -2.5 : -500.0);
        EXPECT_DOUBLE_EQ(edited->m_scaleMaximum, withLayout ? 7.5 : 500.0);
    }
}

// The raw-data box is {enabled, checked}. From the configuration, a designated logged tag with no
// source tag or no terminal information disables the box and checks it, whatever the flag. With
// terminal information, or with nothing designated, the box is enabled and shows the flag. By
// hand, the designated tag is ignored.
TEST(LoggedTagSheet, RawDataBox)
{
    // Only this record's source tag has terminal information; the second has a source tag without
    // it, and the third has no source tag.
    QMCDataLoggingTag withTerminal;
    withTerminal.SourceTag = std::make_unique<QMCTag>();
    withTerminal.SourceTag->HasTerminalInfo = TRUE;
    QMCDataLoggingTag withoutTerminal;
    withoutTerminal.SourceTag = std::make_unique<QMCTag>();
    QMCDataLoggingTag withoutSource;
    struct Case
    {
        const char* what;
        int mode;
        const QMCDataLoggingTag* designated;
        BOOL flag;
        SCheckBoxState expected;
    };
    const int fromConfiguration = SLoggedTagSelection::kFromConfiguration;
    const int byHand = SLoggedTagSelection::kByHand;
    const Case cases[] = {
        {"no terminal information forces the box", fromConfiguration, &withoutTerminal, FALSE, {FALSE, TRUE}},
        {"no source tag forces the box", fromConfiguration, &withoutSource, FALSE, {FALSE, TRUE}},
        {"terminal information shows the flag", fromConfiguration, &withTerminal, FALSE, {TRUE, FALSE}},
        {"terminal information, flag set", fromConfiguration, &withTerminal, TRUE, {TRUE, TRUE}},
        {"nothing designated", fromConfiguration, nullptr, TRUE, {TRUE, TRUE}},
        {"by hand the page's own flag", byHand, &withoutTerminal, FALSE, {TRUE, FALSE}},
        {"by hand, flag set", byHand, &withoutTerminal, TRUE, {TRUE, TRUE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SCheckBoxState state = LoggedTagRawDataBox(c.mode, c.designated, c.flag);
        EXPECT_EQ(state.enabled, c.expected.enabled);
        EXPECT_EQ(state.checked, c.expected.checked);
    }
}

// Positions 1, 2 and 0 map to the left, right and no-axis radios, and back again. Any other
// position, such as 3 or -1, selects kAxisUnknown, and kAxisUnknown writes 0.
TEST(LoggedTagSheet, AxisMappingBothWays)
{
    struct Case
    {
        LONG position;
        int radio;
    };
    const Case cases[] = {{1, SLoggedTagLayout::kAxisLeft},
                          {2, SLoggedTagLayout::kAxisRight},
                          {0, SLoggedTagLayout::kAxisNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(AxisRadioFromPosition(c.position), c.radio);
        EXPECT_EQ(AxisPositionFromRadio(c.radio), c.position);
    }
    // An unknown position selects no radio, and no radio writes no axis.
    EXPECT_EQ(AxisRadioFromPosition(3), SLoggedTagLayout::kAxisUnknown);
    EXPECT_EQ(AxisRadioFromPosition(-1), SLoggedTagLayout::kAxisUnknown);
    EXPECT_EQ(AxisPositionFromRadio(SLoggedTagLayout::kAxisUnknown), 0);
}

// A digital chronology shows its axis on the right even when the tag holds position 1 (left), and
// its axis and scale controls are all disabled. Switched to analog, position 1 shows on the left.
TEST(LoggedTagSheet, DigitalChronologyLayout)
{
    SSheetTag tag;
    tag->m_isChronology = TRUE;
    tag->m_isAnalog = FALSE;
    tag->m_axisPosition = 1;
    EXPECT_EQ(LoggedTagLayoutShown(*tag.tag).axis, SLoggedTagLayout::kAxisRight);
    const SLoggedTagLayoutEnabling digital = LoggedTagLayoutEnabling(*tag.tag, FALSE);
    EXPECT_FALSE(digital.axis);
    EXPECT_FALSE(digital.scaleAutomatic);
    EXPECT_FALSE(digital.scaleRange);

    tag->m_isAnalog = TRUE;
    EXPECT_EQ(LoggedTagLayoutShown(*tag.tag).axis, SLoggedTagLayout::kAxisLeft);
    EXPECT_TRUE(LoggedTagLayoutEnabling(*tag.tag, FALSE).scaleRange);
    EXPECT_FALSE(LoggedTagLayoutEnabling(*tag.tag, TRUE).scaleRange);
    tag->m_isChronology = FALSE;
    tag->m_isAnalog = FALSE;
    // A digital tag that is not a chronology keeps its axis choice enabled.
    EXPECT_TRUE(LoggedTagLayoutEnabling(*tag.tag, TRUE).axis);
}

// Saving a chosen record copies its name, type, kind, digital flag (as analog = FALSE) and source
// address into the values, and keeps the typed name.
TEST(LoggedTagSheet, ChosenLoggedTagAndSaving)
{
    QMCDataLoggingTag chronology;
    chronology.Name = "Level";
    chronology.Type = 1;
    chronology.Chronology = TRUE;
    chronology.Digital = TRUE;
    chronology.SourceTag = std::make_unique<QMCTag>();
    chronology.SourceTag->Address = 300;
    QMCDataLoggingTag table;
    table.Name = "Hourly";
    table.Type = 2;
    table.TableIndex = 9;

    SLoggedTagSelection values;
    values.name = "typed";
    ASSERT_TRUE(SaveLoggedTagSelection(&chronology, values));
    EXPECT_EQ(values.tagName, CString("Level"));
    EXPECT_EQ(values.type, 1);
    EXPECT_EQ(values.tableKind, SLoggedTagSelection::kChronology);
    EXPECT_FALSE(values.analog);
    EXPECT_EQ(values.tagAddress, 300);
    EXPECT_EQ(values.name, CString("typed"));

    // Taking a table record sets the kind and the index. The address stays 300 because this record
    // has no source tag to give one.
    ASSERT_TRUE(TakeChosenLoggedTag(&table, values));
    EXPECT_EQ(values.tableKind, SLoggedTagSelection::kSamplingTable);
    EXPECT_EQ(values.tableIndex, 9u);
    EXPECT_EQ(values.tagAddress, 300);

    // Nothing chosen: saving fails and nothing changes.
    EXPECT_FALSE(SaveLoggedTagSelection(nullptr, values));
    EXPECT_EQ(values.tagName, CString("Hourly"));
    // By hand the tag name goes; a table index above 255 fails.
    values.mode = SLoggedTagSelection::kByHand;
    values.tableIndex = 256;
    // By hand the index must fit 0-255: 256 fails and 255 passes, and the configured tag name is
    // cleared.
    EXPECT_FALSE(SaveLoggedTagSelection(nullptr, values));
    values.tableIndex = 255;
    EXPECT_TRUE(SaveLoggedTagSelection(nullptr, values));
    EXPECT_TRUE(values.tagName.IsEmpty());
}

// The expected values are in {selector, tableKind, tableIndex, chronology} order. From the
// configuration only the selector is enabled. By hand the table-kind choice is enabled, together
// with either the table index (sampling table) or the chronology fields.
TEST(LoggedTagSheet, SelectionEnabling)
{
    struct Case
    {
        int mode;
        int tableKind;
        SLoggedTagSelectionEnabling expected;
    };
    const Case cases[] = {
        {SLoggedTagSelection::kFromConfiguration,
         SLoggedTagSelection::kChronology,
         {TRUE, FALSE, FALSE, FALSE}},
        {SLoggedTagSelection::kByHand, SLoggedTagSelection::kChronology, {FALSE, TRUE, FALSE, TRUE}},
        {SLoggedTagSelection::kByHand, SLoggedTagSelection::kSamplingTable, {FALSE, TRUE, TRUE, FALSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.tableKind);
        const SLoggedTagSelectionEnabling e = LoggedTagSelectionEnabling(c.mode, c.tableKind);
        EXPECT_EQ(e.selector, c.expected.selector);
        EXPECT_EQ(e.tableKind, c.expected.tableKind);
        EXPECT_EQ(e.tableIndex, c.expected.tableIndex);
        EXPECT_EQ(e.chronology, c.expected.chronology);
    }
}

// The sheet run modally: a digital chronology at address 17 without a station file opens by hand
// with "from the configuration" disabled; its layout page shows the axis on the right, disabled.
// OK gives the emptied name the key text; Cancel after visiting both pages changes nothing.
TEST(LoggedTagSheet, ModalSheetThroughTheHook)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        SSheetTag edited;
        edited->m_tagAddress = 17;
        edited->m_name = "Old";
        edited->m_axisPosition = 1;
        // TRUE adds the layout page, which SetActivePage(1) reaches below.
        CLoggedTagPropSheet sheet(edited.tag, "", IDS_LOGGEDTAG_SHEET_CAPTION, TRUE);
        std::string seen;
        ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog)
                return IDCANCEL;
            HWND page = sheet.SelectionPage().m_hWnd;
            seen += ::IsWindowEnabled(::GetDlgItem(page, IDC_LOGGEDTAG_FROM_CONFIGURATION)) ? "config-on "
                                                                                            : "config-off ";
            seen += ::IsDlgButtonChecked(page, IDC_LOGGEDTAG_BY_HAND) == BST_CHECKED ? "by-hand " : "";
            ::SetDlgItemTextA(page, IDC_LOGGEDTAG_NAME, "");
            // Switching to the layout page makes the page leave and move its values into the
            // working copy. If the switch fails, the hook cancels, and the expectations on seen
            // then fail.
            if (!sheet.SetActivePage(1))
                return IDCANCEL;
            HWND layout = sheet.GetActivePage()->m_hWnd;
            seen += ::IsDlgButtonChecked(layout, IDC_LOGGEDTAG_AXIS_RIGHT) == BST_CHECKED ? "right " : "";
            // The left-axis radio's enabled state stands for the axis choice as a whole.
            seen += ::IsWindowEnabled(::GetDlgItem(layout, IDC_LOGGEDTAG_AXIS_LEFT)) ? "axis-on" : "axis-off";
            ::SetDlgItemTextA(layout, IDC_LOGGEDTAG_LINE_WIDTH, "4");
            sheet.PressButton(ok ? PSBTN_OK : PSBTN_CANCEL);
            return kModalContinue;
        });
        const INT_PTR result = sheet.DoModal();
        SetModalLoopHook(previous);
        // Both runs read the same state, because the button is pressed only after every reading.
        EXPECT_EQ(seen, "config-off by-hand right axis-off");
        EXPECT_EQ(result, ok ? IDOK : IDCANCEL);
        EXPECT_EQ(edited->m_name, CString(ok ? "17" : "Old"));
        EXPECT_EQ(edited->m_lineWidth, ok ? 4 : 1);
        // OK writes the shown right axis as position 2, although the tag held 1.
        EXPECT_EQ(edited->m_axisPosition, ok ? 2 : 1);
    }
}

// The address by hand in either radix: 228 shows it in hexadecimal and 229 in decimal, each only
// when the text holds a number; the one shown is what OK stores.
TEST(LoggedTagSheet, AddressShownInHexadecimalOrDecimal)
{
    // 31 shows as "31" in decimal and "1F" in hexadecimal.
    SSheetTag edited;
    edited->m_tagAddress = 31;
    // FALSE: only the selection page is built.
    CLoggedTagPropSheet sheet(edited.tag, "", IDS_LOGGEDTAG_SHEET_CAPTION, FALSE);
    std::string seen;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        HWND page = sheet.SelectionPage().m_hWnd;
        auto shown = [&] {
            char text[32] = {};
            ::GetDlgItemTextA(page, IDC_LOGGEDTAG_ADDRESS, text, int(sizeof text));
            return std::string(text);
        };
        // Sends the radio's BN_CLICKED notification straight to the page, so the page's radix
        // handler runs as it would on a real click.
        auto click = [&](int id) {
            ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(::GetDlgItem(page, id)));
        };
        seen += shown();
        click(IDC_LOGGEDTAG_HEXADECIMAL);
        seen += " " + shown();
        click(IDC_LOGGEDTAG_HEXADECIMAL); // already shown: nothing happens
        seen += " " + shown();
        ::SetDlgItemTextA(page, IDC_LOGGEDTAG_ADDRESS, "A0");
        click(IDC_LOGGEDTAG_DECIMAL);
        seen += " " + shown();
        // No address (a negative number): the radix stays, and so does the text.
        ::SetDlgItemTextA(page, IDC_LOGGEDTAG_ADDRESS, "-5");
        click(IDC_LOGGEDTAG_HEXADECIMAL);
        seen += " [" + shown() + "]";
        ::SetDlgItemTextA(page, IDC_LOGGEDTAG_ADDRESS, "4660");
        click(IDC_LOGGEDTAG_HEXADECIMAL);
        seen += " " + shown();
        sheet.PressButton(PSBTN_OK);
        return kModalContinue;
    });
    const INT_PTR result = sheet.DoModal();
    SetModalLoopHook(previous);
    EXPECT_EQ(seen, "31 1F 1F 160 [-5] 1234");
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(edited->m_tagAddress, 0x1234);
}

// From the configuration with no logged tag chosen, OK tells the user (string 210, the error
// icon) and the sheet stays, the selection control focused; Cancel then leaves the tag as it was.
TEST(LoggedTagSheet, OkWithoutAChosenLoggedTagIsToldAndTheSheetStays)
{
    SSheetTag edited;
    edited->m_name = "Old";
    // A sample station file, so the page opens from the configuration, with no logged tag chosen
    // yet.
    CLoggedTagPropSheet sheet(edited.tag, selectiontest::Sample("plant.quorix").c_str(),
                              IDS_LOGGEDTAG_SHEET_CAPTION, FALSE);
    std::vector<std::string> boxes;
    std::string seen;
    // Only the first dialog entry presses OK; any later dialog loop the hook sees is cancelled
    // instead.
    bool pressed = false;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            // The 0xF0 mask keeps the message box type's icon bits, which must be the error icon.
            EXPECT_EQ(loop.type & 0xF0, UINT(MB_ICONHAND));
            return IDOK;
        }
        if (loop.kind != EModalKind::Dialog || pressed)
            return IDCANCEL;
        pressed = true;
        CLoggedTagPropPage& page = sheet.SelectionPage();
        seen += ::IsDlgButtonChecked(page.m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION) == BST_CHECKED ? "config"
                                                                                                   : "?";
        sheet.PressButton(PSBTN_OK);
        // The refused OK has been handled: the sheet is still up, on the selection control.
        ::PostMessageA(page.m_hWnd, WM_NULL, 0, 0);
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        seen += ::IsWindow(page.m_hWnd) ? " up" : " gone";
        HWND focus = ::GetFocus();
        // Focus counts as on the selector when it is the selector window itself or one of its
        // child windows.
        seen += focus && (focus == page.Selector().m_hWnd || ::IsChild(page.Selector().m_hWnd, focus))
                    ? " focused"
                    : " elsewhere";
        sheet.PressButton(PSBTN_CANCEL);
        return kModalContinue;
    });
    const INT_PTR result = sheet.DoModal();
    SetModalLoopHook(previous);
    EXPECT_EQ(seen, "config up focused");
    // Exactly one message box, for the one refused OK.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(LoadResString(IDS_LOGGEDTAG_NONE_CHOSEN).GetString()));
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(edited->m_name, CString("Old"));
    EXPECT_TRUE(edited->m_tagName.IsEmpty());
}

// A logged tag chosen in the selection control fills the page and rules the raw-data box; by
// hand the box is the page's own again. OK stores the chosen identity and names the tag after it.
TEST(LoggedTagSheet, ChoosingALoggedTagOnThePage)
{
    SSheetTag edited;
    edited->m_displayRawData = FALSE;
    CLoggedTagPropSheet sheet(edited.tag, selectiontest::Sample("plant.quorix").c_str(),
                              IDS_LOGGEDTAG_SHEET_CAPTION, FALSE);
    std::string seen;
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        CLoggedTagPropPage& page = sheet.SelectionPage();
        HWND box = ::GetDlgItem(page.m_hWnd, IDC_LOGGEDTAG_RAW_DATA);
        seen += ::IsDlgButtonChecked(page.m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION) == BST_CHECKED ? "config "
                                                                                                   : "";
        page.Selector().ChooseLoggedTag("Level", 3);
        // After choosing through the control, the notification it would send is delivered by hand,
        // so the page reacts to the new selection.
        NMHDR header{page.Selector().m_hWnd, IDC_LOGGEDTAG_SELECTOR, QMC_NOTIFY_KIND_BUTTONS};
        ::SendMessageA(page.m_hWnd, WM_NOTIFY, IDC_LOGGEDTAG_SELECTOR, LPARAM(&header));
        QMCTreeItem* node = page.Selector().GetSelectedItem();
        const auto* record = node ? dynamic_cast<const QMCDataLoggingTag*>(node->m_data) : nullptr;
        if (!record || !record->SourceTag)
            return IDCANCEL;
        // The expected state follows the chosen record's own terminal information, so the check
        // holds whatever the sample file gives that tag.
        const bool forced = !record->SourceTag->HasTerminalInfo;
        seen += (::IsWindowEnabled(box) != FALSE) != forced ? "box-ok " : "box-wrong ";
        seen += (::IsDlgButtonChecked(page.m_hWnd, IDC_LOGGEDTAG_RAW_DATA) == BST_CHECKED) == forced
                    ? "check-ok "
                    : "check-wrong ";
        // By hand the page's own flag (clear) shows, enabled.
        ::CheckRadioButton(page.m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION, IDC_LOGGEDTAG_BY_HAND,
                           IDC_LOGGEDTAG_BY_HAND);
        ::SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LOGGEDTAG_BY_HAND, BN_CLICKED),
                       LPARAM(::GetDlgItem(page.m_hWnd, IDC_LOGGEDTAG_BY_HAND)));
        seen += ::IsWindowEnabled(box) ? "enabled " : "disabled ";
        seen +=
            ::IsDlgButtonChecked(page.m_hWnd, IDC_LOGGEDTAG_RAW_DATA) == BST_CHECKED ? "checked" : "clear";
        // Back to the configuration for OK.
        ::CheckRadioButton(page.m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION, IDC_LOGGEDTAG_BY_HAND,
                           IDC_LOGGEDTAG_FROM_CONFIGURATION);
        ::SendMessageA(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LOGGEDTAG_FROM_CONFIGURATION, BN_CLICKED),
                       LPARAM(::GetDlgItem(page.m_hWnd, IDC_LOGGEDTAG_FROM_CONFIGURATION)));
        sheet.PressButton(PSBTN_OK);
        return kModalContinue;
    });
    const INT_PTR result = sheet.DoModal();
    SetModalLoopHook(previous);
    EXPECT_EQ(seen, "config box-ok check-ok enabled clear");
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(edited->m_tagName, CString("Level"));
    EXPECT_EQ(edited->m_type, 3);
    EXPECT_TRUE(edited->m_isChronology);
    // No name was typed, so the tag is named after its configured tag name.
    EXPECT_EQ(edited->m_name, CString("Level"));
}

} // namespace
