// In-cell editing: the editor over the cell with its whole text selected, its mask, Enter,
// Escape, Tab, the focus leaving (inside the grid or out of it) with the cancel flag it gives,
// a refused entry keeping the editor open; an editor that cancels on every typed key; the
// drop-down list cell; the context menu.
#include "gridtest.h"

#include "base/trace.h"

#include <algorithm>
#include <memory>

using namespace gridtest;

namespace {

// Counts the message beeps caught by the handler installed in SetUp; the mask test reads it to
// count refused characters.
int s_beeps = 0;

// Each test starts with cell (1, 2) holding "42" as the current cell, the grid focused, and an
// empty log. m_outside is a separate window outside the grid that tests can move the focus to.
class GridEdit : public GridTest
{
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        s_beeps = 0;
        // The previous beep handler is kept so that TearDown can restore it.
        m_previousBeep = SetMessageBeepHandler([](UINT) { ++s_beeps; });
        m_outside = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 300, 200, 50, 20, m_parent, nullptr,
                                    nullptr, nullptr);
        grid.QuickSetText(1, 2, "42");
        grid.GotoCell(1, 2);
        grid.SetFocus();
        grid.log.clear();
    }
    void TearDown() override
    {
        SetMessageBeepHandler(m_previousBeep);
        GridTest::TearDown();
    }
    // Editor gives null when the grid has no edit control, so the visibility checks also work
    // after the editor is gone.
    HWND Editor() { return grid.GetEditCtrl() ? grid.GetEditCtrl()->m_hWnd : nullptr; }
    std::pair<int, int> Selection()
    {
        int start = 0, end = 0;
        // GetSel is called on the edit control without a null check, so Selection needs an edit
        // control to exist.
        grid.GetEditCtrl()->GetSel(start, end);
        return {start, end};
    }

    MessageBeepHandler m_previousBeep = nullptr;
    HWND m_outside = nullptr;
};

TEST_F(GridEdit, StartsOverTheCellWithItsWholeTextSelected)
{
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    EXPECT_TRUE(grid.IsEditing());
    // StartEdit moves the focus into the editor and selects the whole text, 0 to 2 for "42". The
    // grid's own loss of focus shows as "KillFocus" after "EditStart".
    EXPECT_EQ(GetFocus(), Editor());
    EXPECT_EQ(EditText(), "42");
    EXPECT_EQ(Selection(), (std::pair<int, int>{0, 2}));
    RECT cell{}, edit{};
    grid.GetCellRect(1, 2, &cell);
    GetWindowRect(Editor(), &edit);
    // The editor's screen rectangle is mapped into the grid's client coordinates so it can be
    // compared with GetCellRect.
    MapWindowPoints(nullptr, grid.m_hWnd, reinterpret_cast<POINT*>(&edit), 2);
    EXPECT_EQ(edit.left, cell.left);
    EXPECT_EQ(edit.top, cell.top);
    EXPECT_EQ(edit.right, cell.right);
    EXPECT_EQ(edit.bottom, cell.bottom);
    EXPECT_EQ(grid.log, (std::vector<std::string>{"EditStart 1 2", "KillFocus"}));
    // A prepared text in place of the cell's.
    // It follows its cell when the sizes change.
    grid.SetColWidth(0, 70);
    grid.SetRowHeight(0, 25);
    GetWindowRect(Editor(), &edit);
    MapWindowPoints(nullptr, grid.m_hWnd, reinterpret_cast<POINT*>(&edit), 2);
    EXPECT_EQ(edit.left, cell.left + 20);
    EXPECT_EQ(edit.top, cell.top + 5);
    EXPECT_TRUE(grid.IsEditing());
    Key(VK_ESCAPE);
    // A text passed to StartEdit replaces the cell's text in the editor, and all 9 of its
    // characters are selected.
    ASSERT_EQ(grid.StartEdit("12.500000"), UG_SUCCESS);
    EXPECT_EQ(EditText(), "12.500000");
    EXPECT_EQ(Selection(), (std::pair<int, int>{0, 9}));
}

TEST_F(GridEdit, HowAnEditEndsAndWhatTheCellKeeps)
{
    struct Case
    {
        const char* what;
        std::function<void()> end;
        const char* finish;
        const char* cellText;
        // This value is handed to the grid as the answer OnEditFinish gives, through finishAnswer.
        int answer = TRUE; // OnEditFinish's
    };
    // Each log line reads EditFinish, column, row, the quoted entry, then the cancel flag. Enter
    // and a click elsewhere give 0 and store "77". Escape and the focus moving outside the grid
    // give 1, and the cell keeps "42".
    const Case cases[] = {
        {"Enter", [] { Key(VK_RETURN); }, "EditFinish 1 2 \"77\" 0", "77"},
        {"Escape", [] { Key(VK_ESCAPE); }, "EditFinish 1 2 \"77\" 1", "42"},
        {"focus to another window", [this] { SetFocus(m_outside); }, "EditFinish 1 2 \"77\" 1", "42"},
        // The owner could not use the entry: the cell keeps its text, and no edit follows a Tab.
        {"Enter, the entry kept out", [] { Key(VK_RETURN); }, "EditFinish 1 2 \"77\" 0", "42", UG_EDIT_KEEPTEXT},
        {"Tab, the entry kept out", [] { Key(VK_TAB); }, "EditFinish 1 2 \"77\" 0", "42", UG_EDIT_KEEPTEXT},
        {"a click on another cell", [this] { Click(3, 4); }, "EditFinish 1 2 \"77\" 0", "77"},
    };
    for (const Case& c : cases) {
        // Each case resets the cell, the position and the focus, because the case before may have
        // stored "77" or moved the current cell.
        grid.QuickSetText(1, 2, "42");
        grid.GotoCell(1, 2);
        grid.SetFocus();
        grid.finishAnswer = c.answer;
        ASSERT_EQ(grid.StartEdit(), UG_SUCCESS) << c.what;
        Type("77");
        grid.log.clear();
        c.end();
        ASSERT_FALSE(grid.log.empty()) << c.what;
        EXPECT_EQ(grid.log.front(), c.finish) << c.what;
        EXPECT_FALSE(grid.IsEditing()) << c.what;
        EXPECT_FALSE(IsWindowVisible(Editor())) << c.what;
        EXPECT_STREQ(grid.QuickGetText(1, 2), c.cellText) << c.what;
        // With UG_EDIT_KEEPTEXT, the entry is not stored even though the flag is 0. Pumping the
        // queued messages shows that a Tab then opens no new edit and does not move on from column
        // 1.
        if (c.answer == UG_EDIT_KEEPTEXT) {
            Pump();
            EXPECT_FALSE(grid.IsEditing()) << c.what;
            EXPECT_EQ(grid.GetCurrentCol(), 1) << c.what;
        }
    }
    // Only the last case, the click, moves the current cell, so it ends at (3, 4).
    EXPECT_EQ(grid.GetCurrentCol(), 3) << "the click moved on after the edit ended";
    EXPECT_EQ(grid.GetCurrentRow(), 4);
}

TEST_F(GridEdit, ARefusedEntryKeepsTheEditorOpenOnItsCell)
{
    // A FALSE answer from OnEditFinish refuses the entry.
    grid.finishAnswer = FALSE;
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    Type("101");
    grid.log.clear();
    Click(3, 4);
    // The press ends the edit, the grid takes the focus, and the click is reported, yet the edit
    // stays open and the current cell stays put.
    EXPECT_EQ(grid.log,
              (std::vector<std::string>{"EditFinish 1 2 \"101\" 0", "SetFocus", "LClicked 3 4 0 0"}))
        << "the press only ended the edit";
    EXPECT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.GetCurrentCol(), 1) << "the click did not move the current cell";
    // Once queued messages run, the focus returns to the editor with "101" intact. A later
    // accepted Enter at 431 then stores it.
    Pump();
    EXPECT_EQ(GetFocus(), Editor()) << "the editor has the focus again";
    EXPECT_TRUE(IsWindowVisible(Editor()));
    EXPECT_EQ(EditText(), "101");
    grid.finishAnswer = TRUE;
    Key(VK_RETURN);
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_STREQ(grid.QuickGetText(1, 2), "101");
}

TEST_F(GridEdit, EditStartRefusedOrACellThatIsNot)
{
    // If the subclass refuses EditStart, StartEdit fails and the focus never goes to the editor.
    grid.editStartAnswer = FALSE;
    EXPECT_EQ(grid.StartEdit(), UG_ERROR);
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_NE(GetFocus(), Editor());
    grid.editStartAnswer = TRUE;
    // With no rows there is no current cell to edit, so StartEdit fails.
    grid.SetNumberRows(0);
    EXPECT_EQ(grid.StartEdit(), UG_ERROR);
}

TEST_F(GridEdit, TheMaskDropsCharactersThatDoNotFit)
{
    struct Case
    {
        const char* mask;
        const char* typed;
        const char* kept;
        int beeps;
    };
    // Each refused character beeps once. For "12abc", the letters a, b and c beep 3 times. For
    // "5-", the '-' falls on a '9' position. For "12345", the 4 and 5 lie past the three mask
    // positions. Typing replaces the selected "42".
    const Case cases[] = {
        {"#99999999999", "12abc", "12", 3}, {"#99999999999", "-5", "-5", 0}, {"#99999999999", "5-", "5", 1},
        {"999", "12345", "123", 2},         {"&&&", "a b!", "a b", 1},       {"", "anything", "anything", 0},
    };
    for (const Case& c : cases) {
        CUGCell column;
        column.SetMask(c.mask);
        grid.SetColDefault(1, &column);
        grid.SetFocus();
        s_beeps = 0;
        ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
        // The editor is given the mask of the column default.
        EXPECT_EQ(grid.GetEditCtrl()->GetMask(), c.mask);
        Type(c.typed);
        EXPECT_EQ(EditText(), c.kept) << c.mask << " " << c.typed;
        EXPECT_EQ(s_beeps, c.beeps) << c.mask << " " << c.typed;
        // Escape ends each case without storing anything, so "42" stays for the next case.
        Key(VK_ESCAPE);
    }
}

TEST_F(GridEdit, AMaskGivenWhenTheCellIsFetchedRulesTheEntry)
{
    CUGCell column;
    column.SetMask("&&&&");
    grid.SetColDefault(1, &column);
    // The mask the subclass gives when the cell is fetched wins over the column's "&&&&".
    grid.fetchedMask = "#99999999999";
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    EXPECT_EQ(grid.GetEditCtrl()->GetMask(), "#99999999999");
    // The 'x' is dropped. The sign plus eleven digits exactly fill the twelve positions of
    // "#99999999999".
    Type("-12x345678901");
    EXPECT_EQ(EditText(), "-12345678901");
    Key(VK_RETURN);
    EXPECT_STREQ(grid.QuickGetText(1, 2), "-12345678901");
}

TEST_F(GridEdit, TabEndsTheEditAndGoesOnToTheNextCell)
{
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    Type("5");
    Key(VK_TAB);
    // Tab stores the entry at once. The next edit opens only after queued messages run, on (2, 2)
    // with the focus in its editor.
    EXPECT_STREQ(grid.QuickGetText(1, 2), "5");
    Pump();
    EXPECT_TRUE(grid.IsEditing());
    EXPECT_EQ(grid.GetCurrentCol(), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 2);
    EXPECT_EQ(GetFocus(), Editor());
    Key(VK_ESCAPE);
}

// A change of the rows or columns under an open edit of cell (1, 2): the editor follows its cell,
// where Enter takes the entry; an edit whose cell went ends without taking it and without
// EditFinish, and the subclass hears that it was dropped.
TEST_F(GridEdit, StructuralChangesKeepAnEditOnItsCellOrEndItWithoutTakingItsEntry)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
        // Column -1 marks cases where the cell goes away. In the other cases, col and row give
        // where cell (1, 2) stands after the change.
        int col; // where the cell stands after it; -1: it went
        long row;
    };
    // Sorting counts as the cell going. Otherwise the position follows the shift: deleting row 0
    // moves the cell to row 1, and inserting column 0 moves it to column 2.
    const Case cases[] = {
        {"its row deleted", [this] { grid.DeleteRow(2); }, -1, -1},
        {"its column deleted", [this] { grid.DeleteCol(1); }, -1, -1},
        {"the rows cut before it", [this] { grid.SetNumberRows(2); }, -1, -1},
        {"the columns cut before it", [this] { grid.SetNumberCols(1); }, -1, -1},
        {"the rows sorted", [this] { grid.SortBy(1, 0); }, -1, -1},
        {"a row deleted above it", [this] { grid.DeleteRow(0); }, 1, 1},
        {"a row inserted above it", [this] { grid.InsertRow(0); }, 1, 3},
        {"a column deleted left of it", [this] { grid.DeleteCol(0); }, 0, 2},
        {"a column inserted left of it", [this] { grid.InsertCol(0); }, 2, 2},
        {"a column deleted right of it", [this] { grid.DeleteCol(3); }, 1, 2},
        {"the rows grown", [this] { grid.SetNumberRows(40); }, 1, 2},
    };
    for (const Case& c : cases) {
        // The counts are restored because the previous case may have cut, grown or shifted them.
        grid.SetNumberCols(4);
        grid.SetNumberRows(10);
        // Column 1 is cleared so that any "9" found at 546 can only come from this case's entry.
        for (long row = 0; row < 10; ++row)
            grid.QuickSetText(1, row, "");
        grid.QuickSetText(1, 2, "42");
        grid.GotoCell(1, 2);
        grid.SetFocus();
        ASSERT_EQ(grid.StartEdit(), UG_SUCCESS) << c.what;
        Type("9");
        grid.log.clear();
        c.change();
        if (c.col < 0) {
            EXPECT_FALSE(grid.IsEditing()) << c.what;
            EXPECT_FALSE(IsWindowVisible(Editor())) << c.what;
            // EditDropped must be heard exactly once, and no EditFinish may appear.
            EXPECT_EQ(std::count(grid.log.begin(), grid.log.end(), "EditDropped 1 2"), 1) << c.what;
            for (const std::string& note : grid.log)
                EXPECT_EQ(note.rfind("EditFinish", 0), std::string::npos) << c.what << ": " << note;
            for (int col = 0; col < grid.GetNumberCols(); ++col)
                for (long row = 0; row < grid.GetNumberRows(); ++row)
                    EXPECT_STRNE(grid.QuickGetText(col, row), "9") << c.what;
            continue;
        }
        EXPECT_TRUE(grid.IsEditing()) << c.what;
        // A change that keeps the cell sends no notification at all.
        EXPECT_TRUE(grid.log.empty()) << c.what;
        RECT cell{};
        RECT editor{};
        ASSERT_EQ(grid.GetCellRect(c.col, c.row, &cell), UG_SUCCESS) << c.what;
        GetWindowRect(Editor(), &editor);
        MapWindowPoints(nullptr, grid.m_hWnd, reinterpret_cast<POINT*>(&editor), 2);
        EXPECT_EQ(editor.left, cell.left) << c.what << ": the editor over its cell";
        EXPECT_EQ(editor.top, cell.top) << c.what;
        Key(VK_RETURN);
        ASSERT_FALSE(grid.log.empty()) << c.what;
        // Enter then finishes at the cell's new position, with cancel flag 0, and stores the entry
        // there.
        EXPECT_EQ(grid.log.front(),
                  Join({"EditFinish", std::to_string(c.col), std::to_string(c.row), "\"9\"", "0"}))
            << c.what;
        EXPECT_STREQ(grid.QuickGetText(c.col, c.row), "9") << c.what;
    }
}

// An editor as the grid's user makes it: every key but Enter cancels, so that an entry only
// counts when Enter ends it; Escape also stops going on.
class CancelOnKeys : public CUGMaskedEdit
{
protected:
    // Enter clears m_cancel and hands the focus to m_ctrl, which ends the edit. Every other key
    // sets m_cancel. Escape also clears m_continueFlag and hands the focus away. Any other key
    // goes on to CEdit's handler.
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags)
    {
        if (key == VK_RETURN) {
            m_cancel = FALSE;
            m_ctrl->SetFocus();
            return;
        }
        m_cancel = TRUE;
        if (key == VK_ESCAPE) {
            m_continueFlag = FALSE;
            m_ctrl->SetFocus();
            return;
        }
        CEdit::OnKeyDown(key, repeat, flags);
    }
    DECLARE_MESSAGE_MAP()
};

// WM_KEYDOWN goes to OnKeyDown; every other message falls through to CUGMaskedEdit's map.
BEGIN_MESSAGE_MAP(CancelOnKeys, CUGMaskedEdit)
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

TEST_F(GridEdit, ASubclassedEditorDecidesTheCancelFlagByItsKeys)
{
    CancelOnKeys editor;
    RECT none{0, 0, 0, 0};
    // The editor is created visible, but SetEditCtrl leaves it hidden until an edit starts.
    ASSERT_TRUE(editor.Create(WS_CHILD | WS_VISIBLE, none, &grid, 125));
    grid.SetEditCtrl(&editor);
    EXPECT_FALSE(editor.IsWindowVisible()) << "hidden until an edit";
    struct Case
    {
        const char* what;
        std::vector<UINT> keys;
        bool click;
        int cancel;
    };
    const Case cases[] = {
        {"typed, then Enter", {'7', VK_RETURN}, false, 0},
        {"typed, then a click elsewhere", {'7'}, true, 1},
        {"no key, then a click elsewhere", {}, true, 0},
        {"Escape", {VK_ESCAPE}, false, 1},
    };
    for (const Case& c : cases) {
        grid.GotoCell(1, 2);
        grid.SetFocus();
        ASSERT_EQ(grid.StartEdit(), UG_SUCCESS) << c.what;
        EXPECT_EQ(GetFocus(), editor.m_hWnd);
        // m_cancel is cleared when the editor takes the focus, so a case never inherits the
        // previous case's flag.
        EXPECT_FALSE(editor.m_cancel) << "cleared with the focus";
        grid.log.clear();
        // Key sends only the key-down; for a digit, Type then inserts the character itself.
        for (UINT key : c.keys) {
            Key(key);
            if (key >= '0' && key <= '9')
                Type(std::string(1, char(key)));
        }
        if (c.click)
            Click(3, 4);
        ASSERT_FALSE(grid.log.empty()) << c.what;
        // The last character of the first note, the EditFinish line, is the cancel flag. A typed
        // digit followed by a click gives 1, because the digit set m_cancel. A click with no key
        // gives 0.
        EXPECT_EQ(grid.log.front().back(), char('0' + c.cancel)) << c.what << ": " << grid.log.front();
    }
    // The editor is detached before this local object is destroyed.
    grid.SetEditCtrl(nullptr);
}

// ---- drop-down lists

class GridDropList : public GridEdit
{
protected:
    // The cell is fetched after its type is set. The items and text are added to that fetched
    // cell, so SetCell keeps the droplist type.
    void SetUp() override
    {
        GridEdit::SetUp();
        grid.QuickSetCellType(1, 2, UG_CELLTYPE_DROPLIST);
        CUGCell cell;
        grid.GetCell(1, 2, &cell);
        cell.SetListItems("OFF\nON\n");
        cell.SetText("OFF");
        grid.SetCell(1, 2, &cell);
        grid.log.clear();
    }
    HWND List() { return grid.GetDropList() ? grid.GetDropList()->m_hWnd : nullptr; }
    // Presses and releases the mouse at the middle of the item's rectangle inside the list box.
    void ClickItem(int index)
    {
        RECT item{};
        SendMessageA(List(), LB_GETITEMRECT, WPARAM(index), LPARAM(&item));
        LPARAM at = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
        SendMessageA(List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageA(List(), WM_LBUTTONUP, 0, at);
    }
};

TEST_F(GridDropList, AnItemChosenBecomesTheCellsText)
{
    // On a list cell, StartEdit opens the list instead of the text editor. The list takes the
    // focus and starts with item 0, "OFF", the cell's text, selected.
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS) << "a list cell opens its list";
    EXPECT_TRUE(grid.IsDropListOpen());
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(GetFocus(), List());
    EXPECT_EQ(SendMessageA(List(), LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageA(List(), LB_GETCURSEL, 0, 0), 0) << "the cell's text is selected";
    RECT cell{}, list{};
    grid.GetCellRect(1, 2, &cell);
    GetWindowRect(List(), &list);
    MapWindowPoints(nullptr, grid.m_hWnd, reinterpret_cast<POINT*>(&list), 2);
    EXPECT_EQ(list.top, cell.bottom) << "below the cell";
    // Choosing item 1 closes the list, gives the focus back to the grid and stores "ON" after
    // DropSelect.
    ClickItem(1);
    EXPECT_FALSE(grid.IsDropListOpen());
    EXPECT_FALSE(IsWindowVisible(List()));
    EXPECT_EQ(GetFocus(), grid.m_hWnd);
    EXPECT_EQ(grid.log, (std::vector<std::string>{"DropStart 1 1 2 2", "KillFocus", "SetFocus",
                                                  "DropSelect 1 1 2 ON"}));
    EXPECT_STREQ(grid.QuickGetText(1, 2), "ON");
}

TEST_F(GridDropList, ClosingWithoutAChoiceOrRefusingIt)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool selectTold;
    };
    // Escape and the focus going elsewhere close the list without any DropSelect. Enter reports
    // DropSelect, but a FALSE answer keeps "OFF".
    const Case cases[] = {
        {"Escape", [] { Key(VK_ESCAPE); }, false},
        {"focus elsewhere", [this] { SetFocus(m_outside); }, false},
        {"Enter on the selection, refused",
         [this] {
             grid.selectAnswer = FALSE;
             SendMessageA(List(), LB_SETCURSEL, 1, 0);
             Key(VK_RETURN);
         },
         true},
    };
    for (const Case& c : cases) {
        grid.SetFocus();
        grid.log.clear();
        ASSERT_EQ(grid.StartDropList(), UG_SUCCESS) << c.what;
        c.act();
        EXPECT_FALSE(grid.IsDropListOpen()) << c.what;
        EXPECT_FALSE(IsWindowVisible(List())) << c.what;
        bool told = std::any_of(grid.log.begin(), grid.log.end(),
                                [](const std::string& s) { return s.rfind("DropSelect", 0) == 0; });
        EXPECT_EQ(told, c.selectTold) << c.what;
        EXPECT_STREQ(grid.QuickGetText(1, 2), "OFF") << c.what;
    }
}

TEST_F(GridDropList, AnEmptiedListDoesNotOpen)
{
    // With cancelList set, the list is emptied during DropStart, so StartDropList fails after that
    // one notification.
    grid.cancelList = true;
    EXPECT_EQ(grid.StartDropList(), UG_ERROR);
    EXPECT_FALSE(grid.IsDropListOpen());
    EXPECT_EQ(grid.log, (std::vector<std::string>{"DropStart 1 1 2 2"}));
}

TEST_F(GridDropList, ClicksOpenIt)
{
    // With its button: a click on the button opens it, on another cell too.
    grid.GotoCell(0, 0);
    RECT cell{};
    grid.GetCellRect(1, 2, &cell);
    // A point 3 pixels inside the cell's right edge, at half its height, lies over the drop
    // button.
    POINT button{cell.right - 3, (cell.top + cell.bottom) / 2};
    Mouse(WM_LBUTTONDOWN, button);
    Mouse(WM_LBUTTONUP, button);
    EXPECT_TRUE(grid.IsDropListOpen());
    Key(VK_ESCAPE);
    // With the button hidden: a click on the current cell opens it, the first click only moves.
    grid.QuickSetCellTypeEx(1, 2, UG_DROPLIST_HIDEBUTTON);
    grid.GotoCell(0, 0);
    Mouse(WM_LBUTTONDOWN, button);
    Mouse(WM_LBUTTONUP, button);
    EXPECT_FALSE(grid.IsDropListOpen());
    EXPECT_EQ(grid.GetCurrentCol(), 1);
    Click(1, 2);
    EXPECT_TRUE(grid.IsDropListOpen());
    Key(VK_ESCAPE);
}

TEST_F(GridDropList, ItemsAreBounded)
{
    std::string items;
    for (int i = 0; i < 3000; ++i)
        items += std::to_string(i) + "\n";
    CUGCell cell;
    grid.GetCell(1, 2, &cell);
    // 3000 items are given, but the open list holds only kUGMaxListItems.
    cell.SetListItems(items.c_str());
    grid.SetCell(1, 2, &cell);
    ASSERT_EQ(grid.StartDropList(), UG_SUCCESS);
    EXPECT_EQ(SendMessageA(List(), LB_GETCOUNT, 0, 0), LRESULT(kUGMaxListItems));
    Key(VK_ESCAPE);
}

// ---- context menu

TEST_F(GridEdit, ContextMenuAsTheSubclassFillsIt)
{
    std::vector<std::string> shown;
    INT_PTR answer = 1000;
    // The hook stands in for the modal menu loop. It records each item's text and returns answer
    // as the chosen command; any other modal loop is cancelled.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Menu)
            return IDCANCEL;
        for (int i = 0; i < GetMenuItemCount(loop.menu); ++i) {
            char text[64] = {};
            GetMenuStringA(loop.menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            shown.push_back(text);
        }
        return answer;
    });
    grid.menuItems = {1000, 1001};
    POINT p = Middle(2, 3);
    // The right press and release each report RClicked, then the menu starts on (2, 3). The chosen
    // 1000 comes back as MenuCommand, and the current cell stays at column 1.
    Mouse(WM_RBUTTONDOWN, p);
    Mouse(WM_RBUTTONUP, p);
    EXPECT_EQ(shown, (std::vector<std::string>{"Item 1000", "Item 1001"}));
    EXPECT_EQ(grid.log, (std::vector<std::string>{"RClicked 2 3 1", "RClicked 2 3 0", "MenuStart 2 3 1",
                                                  "MenuCommand 2 3 1 1000"}));
    EXPECT_EQ(grid.GetCurrentCol(), 1) << "a right click does not move the current cell";
    // Emptied again on the next start; nothing chosen, nothing told; an empty menu is not shown.
    shown.clear();
    answer = 0;
    grid.menuItems = {1000};
    grid.log.clear();
    // This point lies in column 1's heading, which gives row -1 in MenuStart. Only one item shows,
    // so the menu is emptied at each start. An answer of 0 reports no command.
    Mouse(WM_RBUTTONUP, POINT{85, 10});
    EXPECT_EQ(shown, (std::vector<std::string>{"Item 1000"}));
    EXPECT_EQ(grid.log, (std::vector<std::string>{"MenuStart 1 -1 2"}));
    shown.clear();
    // With no items, the hook never runs, so the empty menu is not shown.
    grid.menuItems = {};
    Mouse(WM_RBUTTONUP, p);
    EXPECT_TRUE(shown.empty());
}

} // namespace

namespace {

TEST_F(GridEdit, AnEditorThatGoesMidEditEndsItSilently)
{
    auto editor = std::make_unique<CUGMaskedEdit>();
    RECT none{0, 0, 0, 0};
    // This editor is created without WS_VISIBLE and attached as the grid's editor.
    ASSERT_TRUE(editor->Create(WS_CHILD, none, &grid, 125));
    grid.SetEditCtrl(editor.get());
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    Type("5");
    grid.log.clear();
    // Destroying the editor mid-edit ends the edit and clears the grid's editor pointer, with no
    // EditFinish, so the cell keeps "42".
    editor.reset();
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(grid.GetEditCtrl(), nullptr);
    for (const std::string& note : grid.log)
        EXPECT_EQ(note.rfind("EditFinish", 0), std::string::npos) << note;
    EXPECT_STREQ(grid.QuickGetText(1, 2), "42");
    // The grid's own editor takes over.
    grid.SetFocus();
    // With no subclass editor, the grid's own editor takes the next edit and shows the cell's
    // text.
    ASSERT_EQ(grid.StartEdit(), UG_SUCCESS);
    EXPECT_EQ(EditText(), "42");
    Key(VK_RETURN);
}

} // namespace
