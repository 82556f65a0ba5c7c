// The grid's property pages and the column sheet: their values as tables (what a column takes
// from each page, the columns page's working list), then the pages over a real grid and the
// sheet run modally, answered through the modal hook as a designer would.
#include "value/columnsheet.h"
#include "value/dyngridctrl.h"
#include "value/gridpagelogic.h"
#include "value/gridpropages.h"
#include "value/tests/viewerform.h"

#include "bundleresources.h"
#include "language.h"
#include "framework/containerservices.h"
#include "framework/modulehelpers.h"
#include "framework/tests/fakecontainer.h"
#include "framework/tests/pagefixture.h"
#include "tagbrowser/tagselectctl.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "kernel/testing/tempdir.h"
#include "registry/registry.h"
#include "ui/commctrl.h"
#include "ui/filedialog.h"
#include "ui/modal.h"
#include "ui/winuser.h"
#include "ui/wnd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using fakecontainer::CScratchRegistry;

// A free column, released with the test.
struct SColumn
{
    // A new column is made for each holder, so each loop case starts from a default column.
    // ExternalRelease gives it up when the holder leaves scope.
    CColumn* column = new CColumn();
    ~SColumn() { column->ExternalRelease(); }
    CColumn* operator->() const { return column; }
    CColumn& operator*() const { return *column; }
};

// ---- Values

TEST(ColumnValues, TwoRegisterTypesDoubleAnOddIncrement)
{
    // In these cases types 5 and 4 double an odd increment: 1 becomes 2, 3 becomes 6 and -1
    // becomes -2. Type 10 keeps an even 2. Types 3, 0 and 12 keep their increment as given.
    const struct
    {
        LONG type;
        LONG increment;
        LONG expected;
    } cases[] = {
        {5, 1, 2},   // Float
        {3, 1, 1},   // Word
        {4, 3, 6},   // Long
        {10, 2, 2},  // DWord, already even
        {5, -1, -2}, // a column read upwards
        {0, 1, 1},   // Digital
        {12, 1, 1},  // TextTag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(IncrementForType(c.type, c.increment), c.expected);
    }
}

TEST(ColumnValues, TheGeneralPageRefusesAStoredLengthOutsideItsRange)
{
    const struct
    {
        LONG length;
        bool refused;
    } cases[] = {{0, true}, {1, false}, {246, false}, {247, true}, {-5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        SColumn column;
        column->m_template.lengthMax = c.length;
        bool refused = false;
        try {
            // The edit is built only to find out whether its constructor throws.
            CColumnEdit edit(column.column, "", FALSE);
        } catch (CInvalidArgException&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
    }
}

TEST(ColumnValues, TheBindingWrittenByModeAndContainer)
{
    const struct
    {
        const char* name;
        int mode;
        BOOL inViewer;
        LONG type;
        const char* storedName;
        ULONG tagId;
        LONG lengthMax;
    } cases[] = {
        // In the viewer a tag of the default station is bound by name only.
        {"Temp", SColumnGeneral::kByTag, TRUE, 3, "Temp", kColumnTagByName, 30},
        {"North.Temp", SColumnGeneral::kByTag, TRUE, 3, "North.Temp", kColumnTagByAddress, 30},
        {"Temp", SColumnGeneral::kByTag, FALSE, 3, "Temp", kColumnTagByAddress, 30},
        // A text tag by name takes the page's length; another type keeps the column's.
        {"Label", SColumnGeneral::kByTag, FALSE, 12, "Label", kColumnTagByAddress, 80},
        // By address the name goes and the length is the page's.
        {"Temp", SColumnGeneral::kByAddress, FALSE, 3, "", kColumnTagByAddress, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.inViewer ? " viewer" : "") + (c.mode ? " address" : " tag"));
        SColumn column;
        column->m_tagId = 7;
        column->m_tagName = "Old";
        column->m_template.lengthMax = 30;
        // The values are first read from the column, so any field the case does not overwrite
        // still holds the column's value.
        SColumnGeneral values = ColumnGeneralFrom(*column, "plant.dlr", c.inViewer);
        values.tagName = c.name;
        values.mode = c.mode;
        values.type = c.type;
        // The address and type are set the same way in every case, and both are checked to be
        // stored whatever the binding.
        values.address = 0x1234;
        values.lengthMax = 80;
        ApplyColumnGeneral(values, *column, c.inViewer);
        EXPECT_EQ(column->m_tagName, CString(c.storedName));
        EXPECT_EQ(column->m_tagId, c.tagId);
        EXPECT_EQ(column->m_template.type, c.type);
        EXPECT_EQ(column->m_template.address, 0x1234u);
        EXPECT_EQ(column->m_template.lengthMax, c.lengthMax);
    }
}

// The page shows a column that reads nothing (-1) as 0xFFFF; left so, it stays one, while
// 0xFFFF given to a column of a register is that register (valueaddress.h).
TEST(ColumnValues, AColumnOfNoRegisterLeftAsShownStaysOne)
{
    const struct
    {
        DWORD address;
        LONG typed; // -1: as the page shows it
        DWORD stored;
    } cases[] = {
        {kGridCellUnbound, -1, kGridCellUnbound},
        {kGridCellUnbound, 0x50, 0x50},
        {0x50, 0xFFFF, 0xFFFF},
        {0xFFFF, -1, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        SColumn column;
        column->m_template.address = c.address;
        SColumnGeneral values = ColumnGeneralFrom(*column, "", FALSE);
        // For example, 0xFFFF & LONG(-1) gives 0xFFFF, and 0xFFFF & 0x50 gives 0x50.
        EXPECT_EQ(values.address, 0xFFFF & LONG(c.address));
        // A negative `typed` leaves the address as the page first showed it.
        if (c.typed >= 0)
            values.address = c.typed;
        ApplyColumnGeneral(values, *column, FALSE);
        EXPECT_EQ(column->m_template.address, c.stored);
    }
}

// Applying unchanged values leaves refreshDue at 0. Changing the type from 3 to 5 sets both
// refreshDue and readPending to 1.
TEST(ColumnValues, ANewTypeMakesTheColumnReadAgain)
{
    SColumn column;
    column->m_template.type = 3;
    SColumnGeneral values = ColumnGeneralFrom(*column, "", FALSE);
    ApplyColumnGeneral(values, *column, FALSE);
    EXPECT_EQ(column->m_template.refreshDue.load(), 0);
    values.type = 5;
    ApplyColumnGeneral(values, *column, FALSE);
    EXPECT_EQ(column->m_template.refreshDue.load(), 1);
    EXPECT_EQ(column->m_template.readPending.load(), 1);
}

TEST(ColumnValues, TheFormatStringADigitalColumnGetsBack)
{
    const struct
    {
        LONG type;
        LONG format;
        const char* stored;
        bool shown;
        const char* offText;
        const char* onText;
        const char* expected;
    } cases[] = {
        // Never shown: written back as it was, split or not.
        {0, 1, "Off/On", false, nullptr, nullptr, "Off/On"},
        {0, 1, "%d", false, nullptr, nullptr, "%d"},
        // Shown: the two texts, whatever the string held.
        {0, 1, "%d", true, "Closed", "Open", "Closed/Open"},
        {0, 1, "Off/On", true, "Low", "High", "Low/High"},
        // Boolean texts and other types keep the string edit's text.
        {0, 12, "%C(a,b)", true, nullptr, nullptr, "%C(a,b)"},
        {3, 1, "%5.1f", true, nullptr, nullptr, "%5.1f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SColumn column;
        column->m_template.type = c.type;
        column->m_template.format = c.format;
        column->m_template.formatString = c.stored;
        SColumnFormat values = ColumnFormatFrom(*column);
        // ShowColumnFormat stands for the format page having been shown. Only after it does Apply
        // rebuild a digital string of format 1 from the off and on texts, joined with a slash.
        // Format 12, or a type other than 0, keeps the string it has.
        if (c.shown)
            ShowColumnFormat(values, c.type);
        // A null text leaves whatever ShowColumnFormat filled in.
        if (c.offText) {
            values.offText = c.offText;
            values.onText = c.onText;
        }
        ApplyColumnFormat(values, *column);
        EXPECT_EQ(column->m_template.formatString, CString(c.expected));
    }
}

TEST(ColumnValues, DigitalTextsSplitOnlyInTwo)
{
    const struct
    {
        const char* text;
        const char* off;
        const char* on;
    } cases[] = {{"Off/On", "Off", "On"}, {"/On", "", "On"}, {"a/b/c", "", ""}, {"none", "", ""}};
    for (const auto& c : cases) {
        // Starting with "x" and "y" shows that both outputs are overwritten even when the text
        // does not split. A text with no slash, or with two, gives two empty texts. "/On" gives an
        // empty off text and "On".
        CString off = "x", on = "y";
        SplitDigitalTexts(c.text, off, on);
        EXPECT_EQ(off, CString(c.off)) << c.text;
        EXPECT_EQ(on, CString(c.on)) << c.text;
    }
}

TEST(ColumnValues, WriteChecksAndLevels)
{
    const struct
    {
        BOOL checkRange;
        BOOL checkLength;
        LONG lengthMax;
        int mode;
    } loads[] = {{TRUE, TRUE, 5, 1}, {FALSE, TRUE, 5, 2}, {FALSE, TRUE, 0, 0}, {FALSE, FALSE, 5, 0}};
    for (const auto& c : loads) {
        SColumn column;
        column->m_template.checkRange = c.checkRange;
        column->m_template.checkLength = c.checkLength;
        column->m_template.lengthMax = c.lengthMax;
        EXPECT_EQ(ColumnWriteFrom(*column).checkMode, c.mode);
    }
    const struct
    {
        LONG format;
        LONG type;
        int mode;
        BOOL limits;
        BOOL range;
        BOOL length;
        LONG lengthMax;
    } saves[] = {
        {0, 3, SColumnWrite::kCheckRange, FALSE, TRUE, FALSE, 9},
        {0, 3, SColumnWrite::kCheckLength, FALSE, FALSE, TRUE, 9},
        // The tag's engineering limits rule: no check of the column's own.
        {9, 3, SColumnWrite::kCheckRange, TRUE, FALSE, FALSE, 9},
        // A wide string always checks its length, set on the format page.
        {10, 7, SColumnWrite::kNoCheck, FALSE, FALSE, TRUE, 4},
        // A text tag's length is the general page's.
        {0, 12, SColumnWrite::kCheckLength, FALSE, FALSE, TRUE, 4},
    };
    for (const auto& c : saves) {
        // The trace key is the format times 100 plus the type, so format 10 with type 7 reads
        // 1007.
        SCOPED_TRACE(c.format * 100 + c.type);
        SColumn column;
        column->m_template.format = c.format;
        column->m_template.type = c.type;
        column->m_template.lengthMax = 4;
        SColumnWrite values = ColumnWriteFrom(*column);
        values.checkMode = c.mode;
        values.presentationLimits = c.limits;
        values.lengthMax = 9;
        values.levelIndex = 2;
        ApplyColumnWrite(values, *column);
        EXPECT_EQ(column->m_template.checkRange, c.range);
        EXPECT_EQ(column->m_template.checkLength, c.length);
        EXPECT_EQ(column->m_template.lengthMax, c.lengthMax);
        // In every case, level index 2 is stored as writeLevel 3, one above the list index.
        EXPECT_EQ(column->m_template.writeLevel, 3);
    }
}

TEST(ColumnValues, GeneralEnablingByModeIndirectAndViewer)
{
    const struct
    {
        int mode;
        BOOL indirect;
        BOOL inViewer;
        LONG type;
        SColumnGeneralEnabling expected;
    } cases[] = {
        {SColumnGeneral::kByTag, FALSE, FALSE, 3, {TRUE, FALSE, FALSE, FALSE}},
        {SColumnGeneral::kByTag, TRUE, FALSE, 3, {TRUE, FALSE, TRUE, FALSE}},
        {SColumnGeneral::kByAddress, FALSE, FALSE, 3, {FALSE, TRUE, TRUE, FALSE}},
        {SColumnGeneral::kByAddress, FALSE, FALSE, 12, {FALSE, TRUE, TRUE, TRUE}},
        {SColumnGeneral::kByTag, TRUE, FALSE, 12, {TRUE, FALSE, TRUE, TRUE}},
        {SColumnGeneral::kByTag, FALSE, FALSE, 12, {TRUE, FALSE, FALSE, FALSE}},
        {SColumnGeneral::kByTag, TRUE, TRUE, 3, {TRUE, FALSE, FALSE, FALSE}},
    };
    for (const auto& c : cases) {
        const SColumnGeneralEnabling got = ColumnGeneralEnabling(c.mode, c.indirect, c.inViewer, c.type);
        // The trace is built after the call, so it affects only the failure messages.
        SCOPED_TRACE(testing::Message() << c.mode << c.indirect << c.inViewer << c.type);
        EXPECT_EQ(got.tagCombo, c.expected.tagCombo);
        EXPECT_EQ(got.address, c.expected.address);
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.length, c.expected.length);
    }
}

TEST(ColumnValues, TheEditReachesTheColumnOnlyOnConfirm)
{
    SColumn edited;
    edited->m_heading = "Level";
    edited->m_borderLeft = FALSE;
    {
        // The edit works on a copy. Its page values reach WorkingCopy when the general page is
        // left, while the column itself keeps "Level".
        CColumnEdit edit(edited.column, "", FALSE);
        edit.general.heading = "Flow";
        edit.layout.borderLeft = TRUE;
        // FALSE means there was nothing to tell the user on leaving the page.
        EXPECT_FALSE(edit.LeaveGeneralPage());
        EXPECT_EQ(edit.WorkingCopy().m_heading, CString("Flow"));
        EXPECT_EQ(edited->m_heading, CString("Level"));
    }
    // The edit left scope without Confirm, so the column still has its old heading.
    EXPECT_EQ(edited->m_heading, CString("Level"));
    CColumnEdit edit(edited.column, "", FALSE);
    edit.general.heading = "Flow";
    edit.general.type = kColumnTypeFloat;
    edit.general.increment = 3;
    edit.layout.borderLeft = TRUE;
    EXPECT_TRUE(edit.LeaveGeneralPage()); // a Float on an odd step: the user is told
    // Only Confirm moves the working copy's general and layout values onto the column.
    edit.Confirm();
    EXPECT_EQ(edited->m_heading, CString("Flow"));
    EXPECT_TRUE(edited->m_borderLeft);
}

TEST(ColumnsPage, ListLinesAndButtons)
{
    // Each line starts with the 1-based number, padded to two characters, then a dot and a space.
    // So index 0 gives " 1." and index 11 gives "12.".
    EXPECT_EQ(ColumnListLine(0, "Level"), CString(" 1. Level"));
    EXPECT_EQ(ColumnListLine(11, ""), CString("12. "));
    const struct
    {
        int selected;
        int count;
        SColumnsPageButtons expected;
    } cases[] = {
        {-1, 3, {FALSE, FALSE, FALSE}},
        {0, 3, {TRUE, TRUE, FALSE}},
        {2, 3, {TRUE, TRUE, TRUE}},
        {3, 3, {FALSE, FALSE, FALSE}},
    };
    for (const auto& c : cases) {
        const SColumnsPageButtons got = ColumnsPageButtons(c.selected, c.count);
        EXPECT_EQ(got.edit, c.expected.edit) << c.selected;
        EXPECT_EQ(got.remove, c.expected.remove) << c.selected;
        EXPECT_EQ(got.moveUp, c.expected.moveUp) << c.selected;
    }
    // Only the last path part is shown, whichever separator the path uses. An empty path stays
    // empty.
    EXPECT_EQ(StationFileShownName("C:\\plants\\north.dlr"), CString("north.dlr"));
    EXPECT_EQ(StationFileShownName("/srv/plants/south.dlr"), CString("south.dlr"));
    EXPECT_EQ(StationFileShownName(""), CString(""));
}

// A collection like a grid's, without a grid.
struct SCollection
{
    // The collection is made with no grid behind it.
    CColumnCollection* columns = new CColumnCollection(nullptr);
    ~SCollection() { columns->Release(); }
    void Add(const char* heading)
    {
        CColumn* column = new CColumn();
        column->m_heading = heading;
        columns->Add(column);
        // The column is released right after Add; from then on the collection's hold is what keeps
        // it.
        column->ExternalRelease();
    }
    // Each heading is followed by ";", so an empty collection gives "".
    std::string Headings() const
    {
        std::string text;
        for (INT_PTR i = 0; i < columns->GetSize(); ++i)
            text += std::string(columns->GetColumn(i)->m_heading.GetString()) + ";";
        return text;
    }
};

TEST(ColumnsPage, TheWorkingListHoldsCopiesUntilApplied)
{
    SCollection grid;
    grid.Add("A");
    grid.Add("B");
    grid.Add("C");
    CGridColumnList list;
    // Load fills the list with copies, which is why the first entry is not the grid's own column.
    list.Load(*grid.columns);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_NE(list.At(0), grid.columns->GetColumn(0));
    list.At(0)->m_heading = "A2";
    // The first column cannot move up. Moving up the third column gives A;C;B, and deleting the
    // first gives C;B. Index 5 is out of range and is refused. The grid is untouched through all
    // of this.
    EXPECT_FALSE(list.MoveUp(0));
    EXPECT_TRUE(list.MoveUp(2));
    EXPECT_TRUE(list.Delete(0));
    EXPECT_FALSE(list.Delete(5));
    EXPECT_EQ(grid.Headings(), "A;B;C;");
    const std::vector<CString> lines = list.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], CString(" 1. C"));
    EXPECT_EQ(lines[1], CString(" 2. B"));

    // Apply replaces the grid's columns with copies taken in the list's order.
    list.Apply(*grid.columns);
    EXPECT_EQ(grid.Headings(), "C;B;");
    // Copies: a later edit of the page's column does not reach the grid.
    EXPECT_NE(list.At(0), grid.columns->GetColumn(0));
    list.At(0)->m_heading = "Z";
    EXPECT_EQ(grid.Headings(), "C;B;");

    CGridColumnList empty;
    // An empty list empties the grid.
    empty.Apply(*grid.columns);
    EXPECT_EQ(grid.Headings(), "");
}

// ---- Pages over a grid, and the sheet

class GridPagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The language module for 1033 is loaded once for the whole suite, and the module
        // resources are reloaded after it. The pages and the strings that LoadResString compares
        // against then come from that module.
        ASSERT_TRUE(LoadLanguageDll(1033));
        ReloadModuleResources();
    }
    void SetUp() override
    {
        m_grid = new CDynGridCtrl;
        ASSERT_TRUE(m_host.CreateEx(0, nullptr, "host", WS_OVERLAPPEDWINDOW, 0, 0, 500, 400, nullptr, nullptr));
        m_parent = m_host.m_hWnd;
    }
    void TearDown() override
    {
        // The hook is cleared first. The page is then deactivated, cut off from the grid and
        // released, before the host window is destroyed and the grid is released.
        SetModalLoopHook(nullptr);
        if (m_page) {
            m_page->Deactivate();
            m_page->SetObjects(0, nullptr);
            m_page->Release();
        }
        m_host.DestroyWindow();
        m_grid->InternalRelease();
    }

    // The page made by its factory, over the grid, active in the parent window; its window.
    HWND Open(HRESULT (*factory)(REFIID, void**))
    {
        // The page's window is taken as the first child of the parent. With no page, Open returns
        // null.
        m_page = OpenPageFromFactory(factory, m_grid->GetIDispatch(FALSE), m_parent);
        return m_page ? GetWindow(m_parent, GW_CHILD) : nullptr;
    }

    LONG Get(const char* name)
    {
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(InvokeByName(m_grid->GetIDispatch(FALSE), name, DISPATCH_PROPERTYGET, {}, &value), S_OK);
        // Whatever type the property comes back as is converted to a long.
        VariantChangeType(&value, &value, 0, VT_I4);
        return value.lVal;
    }
    void Put(const char* name, LONG number)
    {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = number;
        EXPECT_EQ(InvokeByName(m_grid->GetIDispatch(FALSE), name, DISPATCH_PROPERTYPUT, {&value, 1}, nullptr),
                  S_OK);
    }
    void AddColumn(const char* heading)
    {
        CColumn* column = new CColumn();
        column->m_heading = heading;
        m_grid->GetColumnCollection()->Add(column);
        column->ExternalRelease();
    }
    std::string GridHeadings()
    {
        std::string text;
        CColumnCollection* columns = m_grid->GetColumnCollection();
        for (INT_PTR i = 0; i < columns->GetSize(); ++i)
            text += std::string(columns->GetColumn(i)->m_heading.GetString()) + ";";
        return text;
    }

    // A choice in a drop-down list (CB_SETCURSEL) or a list box (LB_SETCURSEL) as the user makes it.
    static void Select(HWND page, int id, int index, UINT setMessage = CB_SETCURSEL)
    {
        // Setting a selection by message raises no notice of its own. The SELCHANGE that the
        // control would send is therefore sent to the page by hand.
        SendDlgItemMessageA(page, id, setMessage, WPARAM(index), 0);
        const UINT code = setMessage == CB_SETCURSEL ? UINT(CBN_SELCHANGE) : UINT(LBN_SELCHANGE);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, code), LPARAM(GetDlgItem(page, id)));
    }
    static void Click(HWND page, int id)
    {
        // The page receives the same BN_CLICKED notice that a real click would send.
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(page, id)));
    }

    CDynGridCtrl* m_grid = nullptr;
    IPropertyPage* m_page = nullptr;
    CWnd m_host;
    HWND m_parent = nullptr;
};

// The sheet's boxes answered with OK, their texts noted in `boxes`; its dialog answered by
// `dialog`.
void AnswerSheet(std::vector<std::string>& boxes, std::function<INT_PTR()> dialog)
{
    // The hook keeps a reference to `boxes`, so the vector must outlive every loop the hook
    // answers. A message box is answered with OK; every other kind of loop is passed to `dialog`.
    SetModalLoopHook([&boxes, dialog = std::move(dialog)](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind == EModalKind::MessageBox) {
            boxes.push_back(loop.text);
            return IDOK;
        }
        return dialog();
    });
}

TEST_F(GridPagesTest, TheLayoutPageShowsCentreAsItsSecondEntryAndStoresItAsSix)
{
    // Alignment 6 shows as the second entry (index 1). Entry 2 is stored as 2, and choosing index
    // 1 again stores 6.
    Put("Alignment", 6);
    HWND page = Open(&DynGridPropPageLayoutFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_ALIGNMENT, CB_GETCURSEL, 0, 0), 1);
    Select(page, IDC_DYNGRID_ALIGNMENT, 2);
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(Get("Alignment"), 2);
    Select(page, IDC_DYNGRID_ALIGNMENT, 1);
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(Get("Alignment"), 6);
}

TEST_F(GridPagesTest, TheOptionsPageStoresTheAppearanceAndThePolling)
{
    Put("Appearance", 0);
    Put("PollVisible", 0);
    HWND page = Open(&DynGridPropPageOptionsFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_APPEARANCE, CB_GETCOUNT, 0, 0), 2);
    // With PollVisible at 0, the page opens with "poll all" checked. The appearance list has two
    // entries.
    EXPECT_EQ(IsDlgButtonChecked(page, IDC_DYNGRID_POLL_ALL), BST_CHECKED);
    Select(page, IDC_DYNGRID_APPEARANCE, 1);
    // CheckRadioButton only moves the check mark. The click is what the page acts on.
    CheckRadioButton(page, IDC_DYNGRID_POLL_ALL, IDC_DYNGRID_POLL_VISIBLE, IDC_DYNGRID_POLL_VISIBLE);
    Click(page, IDC_DYNGRID_POLL_VISIBLE);
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(Get("Appearance"), 1);
    EXPECT_NE(Get("PollVisible"), 0);
}

TEST_F(GridPagesTest, AddThenCancelLeavesTheColumnsAndApplyStoresCopiesInThePagesOrder)
{
    AddColumn("Level");
    AddColumn("Flow");
    HWND page = Open(&DynGridPropPageFactory);
    ASSERT_TRUE(page);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_COLUMNS, LB_GETCOUNT, 0, 0), 2);
    // There is no selection yet, so edit and delete start disabled.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_DYNGRID_EDIT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_DYNGRID_DELETE)));

    int sheets = 0;
    // Every modal loop is counted. The sheet's dialog is cancelled and any box is answered with
    // OK, so Add opens exactly one sheet and adds nothing.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        ++sheets;
        return loop.kind == EModalKind::Dialog ? IDCANCEL : IDOK;
    });
    Click(page, IDC_DYNGRID_ADD);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_COLUMNS, LB_GETCOUNT, 0, 0), 2);

    Select(page, IDC_DYNGRID_COLUMNS, 0, LB_SETCURSEL);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_DYNGRID_EDIT)));
    // The first line cannot move up, so that button is only enabled once the second line is
    // selected.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_DYNGRID_MOVE_UP)));
    Select(page, IDC_DYNGRID_COLUMNS, 1, LB_SETCURSEL);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_DYNGRID_MOVE_UP)));
    Click(page, IDC_DYNGRID_MOVE_UP);
    char line[64] = {};
    SendDlgItemMessageA(page, IDC_DYNGRID_COLUMNS, LB_GETTEXT, 0, LPARAM(line));
    EXPECT_STREQ(line, " 1. Flow");
    // The move shows in the page's list only; the grid keeps its order until Apply.
    EXPECT_EQ(GridHeadings(), "Level;Flow;");

    // Held, so that a new column cannot take its place in memory.
    CColumn* before = m_grid->GetColumnCollection()->GetColumn(1);
    before->ExternalAddRef();
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(GridHeadings(), "Flow;Level;");
    // After Apply the grid holds new copies in the page's order. The old column has been detached
    // from it, so its owner is null.
    EXPECT_NE(m_grid->GetColumnCollection()->GetColumn(0), before);
    EXPECT_EQ(before->m_owner, nullptr);
    before->ExternalRelease();
}

TEST_F(GridPagesTest, AddWithOkAppendsAColumnInTheGridsColours)
{
    Put("BackColor", 0x00112233);
    Put("CellDefaultBackColor", 0x00445566);
    Put("ForeColor", 0x00778899);
    HWND page = Open(&DynGridPropPageFactory);
    ASSERT_TRUE(page);
    // In this hook the general page is found among the sheet's children as the one holding a
    // heading box. A heading is typed there, and OK is sent. kModalContinue lets the sheet carry
    // on, so its own OK ends it. If no general page is found, the sheet is cancelled.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDOK;
        HWND general = GetWindow(loop.window, GW_CHILD);
        for (; general && !GetDlgItem(general, IDC_COLUMN_HEADING); general = GetWindow(general, GW_HWNDNEXT)) {
        }
        if (!general)
            return IDCANCEL;
        SetDlgItemTextA(general, IDC_COLUMN_HEADING, "Pressure");
        SendMessageA(loop.window, WM_COMMAND, IDOK, 0);
        return kModalContinue;
    });
    Click(page, IDC_DYNGRID_ADD);
    ASSERT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_COLUMNS, LB_GETCOUNT, 0, 0), 1);
    // The added column becomes the only line, and it is selected.
    EXPECT_EQ(SendDlgItemMessageA(page, IDC_DYNGRID_COLUMNS, LB_GETCURSEL, 0, 0), 0);
    ASSERT_EQ(m_page->Apply(), S_OK);
    ASSERT_EQ(GridHeadings(), "Pressure;");
    CColumn* column = m_grid->GetColumnCollection()->GetColumn(0);
    // The new column takes its colours from the grid's BackColor, CellDefaultBackColor and
    // ForeColor.
    EXPECT_EQ(column->m_backColor, 0x00112233u);
    EXPECT_EQ(column->m_cellBackColor, 0x00445566u);
    EXPECT_EQ(column->m_foreColor, 0x00778899u);
}

TEST_F(GridPagesTest, TheChosenStationFileIsStoredWithItsFullPath)
{
    // A folder of this run's own: two runs at once choose each its own file.
    const qxtesting::CTempDir folder("qx-gridpages");
    ASSERT_FALSE(folder.Path().empty());
    const std::filesystem::path file = folder / "north.dlr";
    // The file is written so that it exists when the dialog is given its path.
    std::ofstream(file) << "station";
    HWND page = Open(&DynGridPropPageFactory);
    ASSERT_TRUE(page);
    char shown[256] = {};
    GetDlgItemTextA(page, IDC_DYNGRID_STATION_FILE, shown, sizeof shown);
    // Before a station file is chosen, the box shows the "no station file" text.
    EXPECT_STREQ(shown, LoadResString(IDS_DYNGRID_NO_STATION_FILE).GetString());
    // The file dialog is given the full path in its name field and then OK. Any other loop is
    // cancelled.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDCANCEL;
        SetDlgItemTextA(loop.window, kFileDialogName, file.string().c_str());
        SendMessageA(loop.window, WM_COMMAND, IDOK, 0);
        return kModalContinue;
    });
    Click(page, IDC_DYNGRID_BROWSE);
    GetDlgItemTextA(page, IDC_DYNGRID_STATION_FILE, shown, sizeof shown);
    // The page shows only the file's name, while Apply stores the whole path.
    EXPECT_STREQ(shown, "north.dlr");
    ASSERT_EQ(m_page->Apply(), S_OK);
    BSTR stored = nullptr;
    ASSERT_EQ(m_grid->GetStationFile(&stored), S_OK);
    EXPECT_EQ(Utf8FromBstr(stored), file.string());
    SysFreeString(stored);
}

// The sheet run modally on its general page: the type list drives the increment, and OK from the
// general page leaves a digital column's two texts as they were.
TEST_F(GridPagesTest, TheSheetDoublesAFloatsIncrementAndKeepsADigitalFormat)
{
    const struct
    {
        int typeIndex;
        const char* increment;
        LONG type;
        LONG stored;
    } cases[] = {{5, "1", 5, 2}, {3, "1", 3, 1}, {4, "3", 4, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeIndex);
        SColumn column;
        column->m_addressIncrement = 1;
        CColumnPropSheet sheet(column.column, "", IDS_COLUMN_SHEET_CAPTION, nullptr);
        std::vector<std::string> boxes;
        AnswerSheet(boxes, [&]() -> INT_PTR {
            HWND general = sheet.GeneralPage().m_hWnd;
            // The increment is typed before the type is chosen, so the choice of type is what
            // changes it.
            SetDlgItemTextA(general, IDC_COLUMN_INCREMENT, c.increment);
            Select(general, IDC_COLUMN_TYPE, c.typeIndex);
            sheet.PressButton(PSBTN_OK);
            return kModalContinue;
        });
        ASSERT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(column->m_template.type, c.type);
        EXPECT_EQ(column->m_addressIncrement, c.stored);
        EXPECT_TRUE(boxes.empty());
    }

    SColumn digital;
    digital->m_template.type = kColumnTypeDigital;
    digital->m_template.format = 1;
    digital->m_template.formatString = "Closed/Open";
    CColumnPropSheet sheet(digital.column, "", IDS_COLUMN_SHEET_CAPTION, nullptr);
    // OK is pressed straight from the general page, so the format page is never shown.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Dialog)
            return IDOK;
        sheet.PressButton(PSBTN_OK);
        return kModalContinue;
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(digital->m_template.formatString, CString("Closed/Open"));
}

// A slash in a digital text is refused on the format page; the sheet stays open on it.
TEST_F(GridPagesTest, TheFormatPageRefusesASlashInADigitalText)
{
    SColumn digital;
    digital->m_template.type = kColumnTypeDigital;
    digital->m_template.format = 1;
    digital->m_template.formatString = "Off/On";
    CColumnPropSheet sheet(digital.column, "", IDS_COLUMN_SHEET_CAPTION, nullptr);
    std::vector<std::string> boxes;
    std::string shown;
    AnswerSheet(boxes, [&]() -> INT_PTR {
        // If the format page cannot be made active, the sheet is cancelled so that DoModal still
        // returns.
        if (!sheet.SetActivePage(1))
            return IDCANCEL;
        HWND format = sheet.GetActivePage()->m_hWnd;
        char text[64] = {};
        GetDlgItemTextA(format, IDC_COLUMN_OFF_TEXT, text, sizeof text);
        shown += text;
        GetDlgItemTextA(format, IDC_COLUMN_ON_TEXT, text, sizeof text);
        shown += std::string("|") + text;
        SetDlgItemTextA(format, IDC_COLUMN_ON_TEXT, "A/B");
        sheet.PressButton(PSBTN_OK);
        // A refused OK raises one box, noted in `boxes`. The hook then cancels, which means it
        // runs only once and `shown` holds a single pair.
        if (boxes.empty())
            return kModalContinue;
        return IDCANCEL;
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, "Off|On");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], LoadResString(IDS_PAGE_SLASH_IN_TEXT).GetString());
    // The refused OK left the column's string as it was.
    EXPECT_EQ(digital->m_template.formatString, CString("Off/On"));
}

// What the sheet asks of its page, answered as the form viewer's page would.
class CViewerParent : public CColumnSheetParent
{
public:
    BOOL ColumnParentInViewer() override { return TRUE; }
    BOOL ColumnParentHasStationSource() override { return TRUE; }
    CString ColumnParentDefaultStation() override { return "North"; }
    int ColumnParentDeviceType() override { return -1; }
};


// The sheet in the viewer, whose form project ("gmk") the stand-in tag browser lists.
class ViewerColumnSheetTest : public GridPagesTest
{
protected:
    void SetUp() override
    {
        GridPagesTest::SetUp();
        // Each test needs the scratch registry and its own form project, made with this prefix.
        ASSERT_TRUE(m_registry.Ready());
        ASSERT_NO_FATAL_FAILURE(m_project.Make("qx-viewercolumn-"));
    }

    CScratchRegistry m_registry;
    viewerform::CViewerFormProject m_project;
};

// In the viewer a tag typed with its station and then marked as the default station's (366) is
// stored without the station and bound by name only, when it is one of the form's "Tags" (at any
// depth); its type is the one the tag browser gives. Another name is refused with 210, and
// without a list of the form's tags with 5511: the sheet stays open and the column keeps what it
// had. The type list there offers TextTag.
TEST_F(ViewerColumnSheetTest, ADefaultStationsTagMustBeOneOfTheFormsTags)
{
    const struct
    {
        const char* typed;
        bool withForm;
        UINT box; // 0: taken
        const char* stored;
        LONG type;
        ULONG tagId;
    } cases[] = {
        {"North.Temp", true, 0, "Temp", 5, kColumnTagByName},
        {"North.Flow", true, 0, "Flow", 3, kColumnTagByName},
        {"north.temp", true, 0, "temp", 5, kColumnTagByName},
        {"North.Loose", true, IDS_PAGE_NO_TAG, "Start", 2, 5},
        {"North.Gone", true, IDS_PAGE_NO_TAG, "Start", 2, 5},
        {"North.Temp", false, IDS_TAGS_NO_DOCUMENT, "Start", 2, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.withForm ? "" : " without the form"));
        SColumn column;
        column->m_tagName = "Start";
        column->m_template.type = 2;
        column->m_tagId = 5;
        // Even, so that a Float takes it without the increment's notice.
        column->m_addressIncrement = 2;
        CViewerParent parent;
        // Without the form, the sheet is given a path inside the project folder where no file
        // exists.
        const std::string file = c.withForm ? m_project.form : (m_project.dir / "missing.gmk").string();
        CColumnPropSheet sheet(column.column, file.c_str(), IDS_COLUMN_SHEET_CAPTION, &parent);
        std::string seen;
        std::vector<std::string> boxes;
        AnswerSheet(boxes, [&]() -> INT_PTR {
            HWND general = sheet.GeneralPage().m_hWnd;
            // Every case must see the same thing: the default station box shown, the address
            // disabled and 11 entries in the type list.
            seen += IsWindowVisible(GetDlgItem(general, IDC_COLUMN_DEFAULT_STATION)) ? "366 " : "";
            seen += IsWindowEnabled(GetDlgItem(general, IDC_COLUMN_ADDRESS)) ? "address-on " : "address-off ";
            seen += std::to_string(SendDlgItemMessageA(general, IDC_COLUMN_TYPE, CB_GETCOUNT, 0, 0));
            sheet.GeneralPage().TagCombo().List().SetEditText(c.typed);
            // Checking the box only sets its state. The click that follows is what the page acts
            // on.
            CheckDlgButton(general, IDC_COLUMN_DEFAULT_STATION, BST_CHECKED);
            Click(general, IDC_COLUMN_DEFAULT_STATION);
            // A refused OK keeps the sheet open on its box.
            sheet.PressButton(PSBTN_OK);
            return boxes.empty() ? kModalContinue : IDCANCEL;
        });
        EXPECT_EQ(sheet.DoModal(), c.box ? IDCANCEL : IDOK);
        EXPECT_EQ(seen, "366 address-off 11");
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], LoadResString(c.box).GetString());
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0];
        }
        EXPECT_EQ(column->m_tagName, CString(c.stored));
        EXPECT_EQ(column->m_template.type, c.type);
        EXPECT_EQ(column->m_tagId, c.tagId);
    }
}

// A tag of the default station whose type reads 11 opens on the type the tag browser gives.
TEST_F(ViewerColumnSheetTest, TypeElevenIsTheTagBrowsersType)
{
    const struct
    {
        const char* tag;
        int entry;
    } cases[] = {{"Temp", 5}, {"Flow", 3}, {"Gone", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        SColumn column;
        column->m_tagName = c.tag;
        column->m_template.type = 11;
        CViewerParent parent;
        CColumnPropSheet sheet(column.column, m_project.form.c_str(), IDS_COLUMN_SHEET_CAPTION, &parent);
        int shown = -1;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind != EModalKind::Dialog)
                return IDOK;
            // The selection is read while the sheet is up, and then the sheet is cancelled.
            shown = int(SendDlgItemMessageA(sheet.GeneralPage().m_hWnd, IDC_COLUMN_TYPE, CB_GETCURSEL, 0, 0));
            return IDCANCEL;
        });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        EXPECT_EQ(shown, c.entry);
    }
}

// A column whose stored length the general page cannot hold is not opened at all.
TEST_F(GridPagesTest, TheSheetRefusesAColumnWithALengthOutOfRange)
{
    // Lengths 0 and 247 fall just outside the accepted 1 to 246, so the sheet's constructor throws
    // before any window is made.
    for (const LONG length : {0, 247}) {
        SColumn column;
        column->m_template.lengthMax = length;
        EXPECT_THROW(CColumnPropSheet(column.column, "", IDS_COLUMN_SHEET_CAPTION, nullptr), CInvalidArgException)
            << length;
    }
}

// The general page refuses what the column cannot hold, rather than storing another value: an
// address past the last register, a width or an increment beyond 16 bits. The sheet stays open.
TEST_F(GridPagesTest, TheGeneralPageRefusesValuesTheColumnCannotHold)
{
    const struct
    {
        int id;
        const char* text;
    } cases[] = {{IDC_COLUMN_ADDRESS, "70000"}, {IDC_COLUMN_WIDTH, "40000"}, {IDC_COLUMN_INCREMENT, "-40000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SColumn column;
        column->m_template.address = 0x100;
        column->m_width = 50;
        CColumnPropSheet sheet(column.column, "", IDS_COLUMN_SHEET_CAPTION, nullptr);
        int boxes = 0;
        SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
            if (loop.kind == EModalKind::MessageBox) {
                ++boxes;
                return IDOK;
            }
            SetDlgItemTextA(sheet.GeneralPage().m_hWnd, c.id, c.text);
            sheet.PressButton(PSBTN_OK);
            // Once the single box has been answered, the next pass of the hook cancels the sheet.
            return boxes ? IDCANCEL : kModalContinue;
        });
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        EXPECT_EQ(boxes, 1);
        // The refused value changed nothing on the column: the address and width are as they were
        // set.
        EXPECT_EQ(column->m_template.address, 0x100u);
        EXPECT_EQ(column->m_width, 50);
    }
}

} // namespace
