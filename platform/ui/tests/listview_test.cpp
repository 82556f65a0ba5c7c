// The list view in report style: messages in and the notifications its parent gets out, as a
// table; the header answering from the list's columns; clicks and keys as the user gives them.
#include "uitest.h"

#include "ui/imagelist.h"
#include "ui/listview.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// One notification as the parent recorded it, reduced to four numbers so that whole sequences
// compare with one EXPECT_EQ through the defaulted operator==. For NM_CLICK, NM_DBLCLK,
// LVN_COLUMNCLICK and LVN_KEYDOWN only `item` is filled and both states are 0.
struct SNotice
{
    UINT code;
    // The row's iItem for item notifications and clicks, the column's iSubItem for
    // LVN_COLUMNCLICK, and the virtual key for LVN_KEYDOWN.
    int item;
    UINT newState;
    UINT oldState;
    bool operator==(const SNotice&) const = default;
};

// Lets gtest print a mismatching notice as readable numbers in a failed sequence comparison
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const SNotice& n)
{
    return out << "{code " << int(n.code) << " item " << n.item << " new " << n.newState << " old "
               << n.oldState << "}";
}

// A popup parent that records the WM_NOTIFY traffic of the lists made by Make and answers some of
// it as the test sets. It also owns the CListCtrl wrappers that the tests reach through Ctrl.
class ListViews : public testing::Test
{
protected:
    void SetUp() override
    {
        // The handler tests the notification code in a fixed order, because each branch reads
        // lParam as a different structure. Custom draw goes to the hook, focus changes are
        // dropped, and clicks, column clicks and key downs get their own structures. Every
        // remaining code is read as an NMLISTVIEW and recorded with its states.
        m_parent = CreateTestWindow(
            [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
                if (message != WM_NOTIFY)
                    return std::nullopt;
                const auto* header = reinterpret_cast<const NMHDR*>(lParam);
                // With no hook set, the answer is 0, which is CDRF_DODEFAULT: the list draws by
                // itself and sends no item or sub-item stages.
                if (header->code == NM_CUSTOMDRAW)
                    return customDraw ? customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)) : 0;
                // Focus notices are answered but not recorded, so the expected sequences do not
                // depend on where the focus happens to be.
                if (header->code == NM_SETFOCUS || header->code == NM_KILLFOCUS)
                    return 0;
                if (header->code == NM_CLICK || header->code == NM_DBLCLK) {
                    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
                    notices.push_back({header->code, click->iItem, 0, 0});
                    return 0;
                }
                if (header->code == LVN_COLUMNCLICK) {
                    notices.push_back(
                        {header->code, reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem, 0, 0});
                    return 0;
                }
                if (header->code == LVN_KEYDOWN) {
                    notices.push_back(
                        {header->code, reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey, 0, 0});
                    return 0;
                }
                // This covers LVN_ITEMCHANGING, LVN_ITEMCHANGED, LVN_INSERTITEM, LVN_DELETEITEM
                // and LVN_DELETEALLITEMS, whose iItem and state fields the expectations compare.
                const auto* item = reinterpret_cast<const NMLISTVIEW*>(lParam);
                notices.push_back({header->code, item->iItem, item->uNewState, item->uOldState});
                // A TRUE answer to LVN_ITEMCHANGING refuses the change. The default of -2 is
                // neither a row index nor the -1 that LVN_DELETEALLITEMS carries, so by default
                // nothing is refused.
                if (header->code == LVN_ITEMCHANGING && item->iItem == refuse)
                    return TRUE;
                // A nonzero answer to LVN_DELETEALLITEMS asks the list to delete without sending
                // LVN_DELETEITEM for each row. DeleteAllQuietlyWhenTheParentAsks relies on this.
                if (header->code == LVN_DELETEALLITEMS)
                    return quietDeleteAll;
                return 0;
            },
            nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 400, 300});
    }
    void TearDown() override { DestroyWindow(m_parent); }

    // Builds a report-style list with control id 30 and three columns: Time, 80 wide and
    // left-aligned; State, 50 wide and centred; Message, 120 wide and right-aligned. Their edges
    // at x 0, 80, 130 and 250 are the cell rectangles later tests measure. Each of the four rows
    // is "row i" with sub-item 2 set to "message i"; sub-item 1 is never set.
    HWND Make(DWORD style = 0)
    {
        HWND list =
            CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, 300, 200,
                            m_parent, reinterpret_cast<HMENU>(uintptr_t(30)), nullptr, nullptr);
        // The wrapper lives in m_controls for the whole test, so references from Ctrl stay valid
        // even after the window is destroyed.
        m_controls.push_back(std::make_unique<CListCtrl>());
        CListCtrl* control = m_controls.back().get();
        control->Attach(list);
        control->InsertColumn(0, "Time", LVCFMT_LEFT, 80);
        control->InsertColumn(1, "State", LVCFMT_CENTER, 50);
        control->InsertColumn(2, "Message", LVCFMT_RIGHT, 120);
        for (int i = 0; i < 4; ++i) {
            std::string text = "row " + std::to_string(i);
            control->InsertItem(i, text.c_str());
            control->SetItemText(i, 2, ("message " + std::to_string(i)).c_str());
        }
        // Drops the LVN_INSERTITEM notices caused by building the rows, so a test sees only the
        // notices that its own actions cause.
        notices.clear();
        return list;
    }
    // A linear search by handle. A handle that Make did not create throws, which gtest reports as
    // a failure of the running test.
    CListCtrl& Ctrl(HWND list)
    {
        for (auto& control : m_controls) {
            if (control->m_hWnd == list)
                return *control;
        }
        throw std::runtime_error("no such list");
    }
    // Swapping hands over everything recorded so far and leaves the log empty, so consecutive
    // calls return disjoint notices.
    std::vector<SNotice> Take()
    {
        std::vector<SNotice> taken;
        taken.swap(notices);
        return taken;
    }
    // Delivers input the way a message loop would. TranslateMessage adds WM_CHAR for key downs,
    // and DispatchMessageA calls the window procedure with a tick-count timestamp.
    void Input(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        MSG msg{window, message, wParam, lParam, GetTickCount(), {}};
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    HWND m_parent = nullptr;
    std::vector<std::unique_ptr<CListCtrl>> m_controls; // outlive their windows
    std::vector<SNotice> notices;
    // The row whose LVN_ITEMCHANGING the parent refuses. MessagesAndTheirNotifications sets it for
    // each case.
    int refuse = -2;
    // The parent's answer to LVN_DELETEALLITEMS; FALSE keeps the per-row LVN_DELETEITEM notices.
    LRESULT quietDeleteAll = FALSE;
    // The test's NM_CUSTOMDRAW handler. Tests that set it reset it to nullptr so it does not
    // outlive the locals it captures.
    std::function<LRESULT(NMLVCUSTOMDRAW&)> customDraw;
};

// Pixels of `image` within `rect` near colour `color` (text is smoothed at its edges).
int PixelsOf(const QImage& image, const RECT& rect, QRgb color)
{
    // Counts the pixels whose red, green and blue each lie within 47 of the colour, with the
    // rectangle clipped to the image. A cell {0, top, 80, top+20} on the 300×200 list examines
    // 1600 pixels; a solid 16×16 image inside it gives exactly 256.
    int count = 0;
    for (int y = std::max(0, int(rect.top)); y < std::min(image.height(), int(rect.bottom)); ++y)
        for (int x = std::max(0, int(rect.left)); x < std::min(image.width(), int(rect.right)); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - qRed(color)) < 48 && std::abs(qGreen(p) - qGreen(color)) < 48 &&
                     std::abs(qBlue(p) - qBlue(color)) < 48;
        }
    return count;
}

// A COLORREF keeps red in its low byte, the reverse of QRgb, so the channels are taken apart and
// put back together.
QRgb Rgb(COLORREF color)
{
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// Invalidating with erase and then updating forces a full paint, so custom draw runs again before
// grab() renders the widget. RGB32 makes pixel() values compare directly with qRgb.
QImage Shown(HWND list)
{
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    return WidgetFromHandle(list)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ListViews, ColumnsItemsAndTheHeaderAgree)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    EXPECT_EQ(control.GetItemCount(), 4);
    EXPECT_EQ(control.GetItemText(1, 0), CString("row 1"));
    EXPECT_EQ(control.GetItemText(1, 2), CString("message 1"));
    // GetItemText answers an empty string both for a sub-item never set and for a row that does
    // not exist.
    EXPECT_EQ(control.GetItemText(1, 1), CString("")) << "a sub-item never set is empty";
    EXPECT_EQ(control.GetItemText(9, 0), CString("")) << "no such item";

    // The header answers what the columns hold: width, heading and its justification.
    HWND header = HWND(SendMessageA(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    EXPECT_EQ(GetParent(header), list);
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3);
    char text[16] = {};
    HDITEMA item{};
    item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // Header item 1 is the State column, so the header reports the column's width of 50, its
    // heading and LVCFMT_CENTER as HDF_CENTER.
    ASSERT_TRUE(SendMessageA(header, HDM_GETITEMA, 1, LPARAM(&item)));
    EXPECT_EQ(item.cxy, 50);
    EXPECT_STREQ(text, "State");
    EXPECT_EQ(item.fmt & HDF_JUSTIFYMASK, HDF_CENTER);
    // Index 3 is one past the three columns, so the header refuses it.
    EXPECT_FALSE(SendMessageA(header, HDM_GETITEMA, 3, LPARAM(&item)));

    // A text longer than the caller's buffer is cut, never past it.
    char small[4] = {'x', 'x', 'x', 'x'};
    // Row 0's sub-item 2 is "message 0". A buffer of 4 takes 3 characters and the terminator, and
    // the list reports 3, the number of characters copied.
    LVITEMA cut{};
    cut.iSubItem = 2;
    cut.pszText = small;
    cut.cchTextMax = 4;
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 0, LPARAM(&cut)), 3);
    EXPECT_STREQ(small, "mes");

    // Widths: set, read, and sized to the content with the heading.
    EXPECT_TRUE(control.SetColumnWidth(0, 0));
    EXPECT_EQ(control.GetColumnWidth(0), 0);
    // Column 1 holds no texts, so sizing it to its content and heading makes it at least as wide
    // as the heading "State" as the list measures it.
    EXPECT_TRUE(control.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    int measured = int(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, LPARAM("State")));
    EXPECT_GT(measured, 0);
    EXPECT_GE(control.GetColumnWidth(1), measured);
    // For the last column, LVSCW_AUTOSIZE_USEHEADER stretches it over the rest of the 300-pixel
    // client area. Column 0 is now 0 wide, so column 2 reaches at least 300 minus column 1's
    // width.
    EXPECT_TRUE(control.SetColumnWidth(2, LVSCW_AUTOSIZE_USEHEADER));
    EXPECT_GE(control.GetColumnWidth(2), 300 - control.GetColumnWidth(1)) << "the last fills the client area";

    // Columns inserted, changed and deleted; the widget shows what the list holds.
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPSTR>("Renamed");
    column.cx = 70;
    EXPECT_TRUE(control.SetColumn(0, &column));
    // After the State column is deleted, the Message column sits at index 1 yet still shows
    // sub-item 2. The check that index (3, 1) reads "message 3" depends on this.
    EXPECT_TRUE(control.DeleteColumn(1));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 2);
    auto* tree = dynamic_cast<QTreeView*>(WidgetFromHandle(list));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->model()->columnCount(), 2);
    EXPECT_EQ(tree->model()->headerData(0, Qt::Horizontal).toString(), "Renamed");
    EXPECT_EQ(tree->model()->rowCount(), 4);
    EXPECT_EQ(tree->model()->index(3, 1).data().toString(), "message 3")
        << "the column shows its own sub-item";
    // The LVCFMT_RIGHT given to Message in Make reaches both the model's heading and its cells.
    EXPECT_TRUE(tree->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
    EXPECT_TRUE(tree->model()->index(3, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight)
        << "the column's justification, heading and cells";
}

// Each case gets a fresh list from Make, runs `act`, and compares its return value with `result`
// and the recorded notices with `told`. Where `act` folds two facts into one number, `result`
// shows both: TRUE + 30 means the call returned TRUE and 3 rows remain.
TEST_F(ListViews, MessagesAndTheirNotifications)
{
    struct SCase
    {
        const char* what;
        DWORD style;
        std::function<LRESULT(CListCtrl&)> act;
        LRESULT result;
        std::vector<SNotice> told;
    };
    const UINT sel = LVIS_SELECTED;
    // Insert returns the index used. An index of 99 on four rows lands at 4, and the notice
    // carries 4, not 99.
    const std::vector<SCase> cases = {
        {"insert", 0, [](CListCtrl& c) { return c.InsertItem(2, "new"); }, 2, {{LVN_INSERTITEM, 2, 0, 0}}},
        {"insert past the end goes last",
         0,
         [](CListCtrl& c) { return c.InsertItem(99, "new"); },
         4,
         {{LVN_INSERTITEM, 4, 0, 0}}},
        {"select",
         0,
         [&](CListCtrl& c) { return c.SetItemState(1, sel, sel); },
         TRUE,
         {{LVN_ITEMCHANGING, 1, sel, 0}, {LVN_ITEMCHANGED, 1, sel, 0}}},
        {"select again: nothing changes",
         0,
         [&](CListCtrl& c) {
             // The first call selects and is heard. The second finds the state already set, and
             // the expectation lists a single pair, so it must send nothing.
             c.SetItemState(1, sel, sel);
             return c.SetItemState(1, sel, sel);
         },
         TRUE,
         {{LVN_ITEMCHANGING, 1, sel, 0}, {LVN_ITEMCHANGED, 1, sel, 0}}},
        {"single selection moves",
         LVS_SINGLESEL,
         [&](CListCtrl& c) {
             // Under LVS_SINGLESEL, selecting row 2 first clears row 0 with its own
             // changing/changed pair (new 0, old selected) before row 2's pair.
             c.SetItemState(0, sel, sel);
             return c.SetItemState(2, sel, sel);
         },
         TRUE,
         {{LVN_ITEMCHANGING, 0, sel, 0},
          {LVN_ITEMCHANGED, 0, sel, 0},
          {LVN_ITEMCHANGING, 0, 0, sel},
          {LVN_ITEMCHANGED, 0, 0, sel},
          {LVN_ITEMCHANGING, 2, sel, 0},
          {LVN_ITEMCHANGED, 2, sel, 0}}},
        {"select all",
         0,
         [&](CListCtrl& c) { return c.SetItemState(-1, sel, sel) && c.GetSelectedCount() == 4; },
         TRUE,
         {{LVN_ITEMCHANGING, 0, sel, 0},
          {LVN_ITEMCHANGED, 0, sel, 0},
          {LVN_ITEMCHANGING, 1, sel, 0},
          {LVN_ITEMCHANGED, 1, sel, 0},
          {LVN_ITEMCHANGING, 2, sel, 0},
          {LVN_ITEMCHANGED, 2, sel, 0},
          {LVN_ITEMCHANGING, 3, sel, 0},
          {LVN_ITEMCHANGED, 3, sel, 0}}},
        {"the parent refuses",
         0,
         [&](CListCtrl& c) { return c.SetItemState(3, sel, sel) + 10 * c.GetSelectedCount(); },
         TRUE,
         {{LVN_ITEMCHANGING, 3, sel, 0}}},
        {"one focus",
         0,
         [&](CListCtrl& c) {
             // Only one row can hold the focus. Focusing row 1 first takes the focus from row 0
             // with a notice pair, and GetNextItem then finds row 1.
             c.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
             c.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
             return c.GetNextItem(-1, LVNI_FOCUSED);
         },
         1,
         {{LVN_ITEMCHANGING, 0, LVIS_FOCUSED, 0},
          {LVN_ITEMCHANGED, 0, LVIS_FOCUSED, 0},
          {LVN_ITEMCHANGING, 0, 0, LVIS_FOCUSED},
          {LVN_ITEMCHANGED, 0, 0, LVIS_FOCUSED},
          {LVN_ITEMCHANGING, 1, LVIS_FOCUSED, 0},
          {LVN_ITEMCHANGED, 1, LVIS_FOCUSED, 0}}},
        {"delete",
         0,
         [](CListCtrl& c) { return c.DeleteItem(1) + 10 * c.GetItemCount(); },
         TRUE + 30,
         {{LVN_DELETEITEM, 1, 0, 0}}},
        {"delete no such item", 0, [](CListCtrl& c) { return c.DeleteItem(4); }, FALSE, {}},
        {"delete all, each told",
         0,
         [](CListCtrl& c) { return c.DeleteAllItems() + 10 * c.GetItemCount(); },
         TRUE,
         {{LVN_DELETEALLITEMS, -1, 0, 0},
          {LVN_DELETEITEM, 0, 0, 0},
          {LVN_DELETEITEM, 1, 0, 0},
          {LVN_DELETEITEM, 2, 0, 0},
          {LVN_DELETEITEM, 3, 0, 0}}},
        {"item data",
         0,
         [](CListCtrl& c) { return LRESULT(c.SetItemData(2, 77) ? c.GetItemData(2) : 0); },
         77,
         {}},
    };
    // Each case's notices come from its own list, because Make clears the log and Take empties it
    // before the next list is made.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        HWND list = Make(c.style);
        // The refused row is chosen by matching the case's name, so "the parent refuses" must keep
        // that exact text. Every other case runs with -2.
        refuse = std::string(c.what) == "the parent refuses" ? 3 : -2;
        EXPECT_EQ(c.act(Ctrl(list)), c.result);
        EXPECT_EQ(Take(), c.told);
        DestroyWindow(list);
    }
}

TEST_F(ListViews, DeleteAllQuietlyWhenTheParentAsks)
{
    HWND list = Make();
    // With the parent asking for quiet, only LVN_DELETEALLITEMS is heard and no LVN_DELETEITEM
    // follows, yet the rows are still gone.
    quietDeleteAll = TRUE;
    EXPECT_TRUE(Ctrl(list).DeleteAllItems());
    EXPECT_EQ(Take(), (std::vector<SNotice>{{LVN_DELETEALLITEMS, -1, 0, 0}}));
    EXPECT_EQ(Ctrl(list).GetItemCount(), 0);
}

TEST_F(ListViews, ClicksAndKeysSelectAndFocus)
{
    HWND list = Make();
    RECT row{};
    // Clicks aim at x 10 in the vertical middle of row 2. The hit test confirms that this point is
    // row 2 before any input is sent.
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 2, LPARAM(&row)));
    LPARAM at = MAKELPARAM(10, (row.top + row.bottom) / 2);
    LVHITTESTINFO hit{};
    hit.pt = POINT{10, (row.top + row.bottom) / 2};
    EXPECT_EQ(SendMessageA(list, LVM_HITTEST, 0, LPARAM(&hit)), 2);

    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    // A click on an unselected row selects and focuses it in a single change, with both bits in
    // one pair, and NM_CLICK comes after that pair.
    Input(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Input(list, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(Take(),
              (std::vector<SNotice>{
                  {LVN_ITEMCHANGING, 2, both, 0}, {LVN_ITEMCHANGED, 2, both, 0}, {NM_CLICK, 2, 0, 0}}));
    // The down arrow from row 2 moves both selection and focus to row 3 and leaves one row
    // selected. LVN_KEYDOWN with the key is the first notice, ahead of any state change.
    Input(list, WM_KEYDOWN, VK_DOWN, 1);
    EXPECT_EQ(Ctrl(list).GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(Ctrl(list).GetNextItem(-1, LVNI_FOCUSED), 3);
    EXPECT_EQ(Ctrl(list).GetSelectedCount(), 1u);
    std::vector<SNotice> keyed = Take();
    ASSERT_FALSE(keyed.empty());
    EXPECT_EQ(keyed.front(), (SNotice{LVN_KEYDOWN, VK_DOWN, 0, 0}));
    Input(list, WM_KEYDOWN, VK_HOME, 1);
    EXPECT_EQ(Ctrl(list).GetNextItem(-1, LVNI_SELECTED), 0);
    // Ctrl+click adds to the selection; a click below the items selects nothing.
    Input(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at);
    EXPECT_EQ(Ctrl(list).GetSelectedCount(), 2u);
    // y 190 lies below the four rows of the 200-high list, so an ordinary click there clears the
    // selection.
    Input(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 190));
    EXPECT_EQ(Ctrl(list).GetSelectedCount(), 0u);
    Take();
    // The double click is reported as NM_DBLCLK alone, with no state-change notices.
    Input(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    EXPECT_EQ(Take(), (std::vector<SNotice>{{NM_DBLCLK, 2, 0, 0}}));
    // DLGC_WANTARROWS keeps dialog navigation from taking the arrow keys the list uses.
    EXPECT_EQ(SendMessageA(list, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

// The order of the rows as their first texts' last characters ("row 2" gives '2').
std::string RowOrder(CListCtrl& control)
{
    std::string order;
    for (int i = 0; i < control.GetItemCount(); ++i)
        order += control.GetItemText(i, 0).Str().back();
    return order;
}

// SortItems hands the comparison each row's item data. This orders rows by it ascending, answering
// 0 for equal values.
int CALLBACK ByData(LPARAM first, LPARAM second, LPARAM)
{
    return first < second ? -1 : first > second ? 1 : 0;
}

// Answers "after" whatever is asked: no order at all.
int CALLBACK Contrary(LPARAM, LPARAM, LPARAM)
{
    return 1;
}

// For "by data", data {3, 1, 4, 2} sorts to rows 1, 3, 0, 2, giving "1302". For "equal keep their
// order", {2, 1, 2, 1} gives rows 1 and 3 (data 1) and then 0 and 2 (data 2) in their old order,
// also "1302". With no comparison, SortItems fails and the order stays "0123".
TEST_F(ListViews, SortingByItemDataIsStableAndKeepsEachItemsState)
{
    struct Case
    {
        const char* name;
        std::vector<LPARAM> data; // of rows 0 to 3
        PFNLVCOMPARE compare;
        BOOL sorted;
        const char* order;
    };
    for (const Case& c : {Case{"by data", {3, 1, 4, 2}, ByData, TRUE, "1302"},
                          Case{"equal keep their order", {2, 1, 2, 1}, ByData, TRUE, "1302"},
                          Case{"no comparison", {3, 1, 4, 2}, nullptr, FALSE, "0123"}}) {
        SCOPED_TRACE(c.name);
        HWND list = Make();
        CListCtrl& control = Ctrl(list);
        for (int i = 0; i < 4; ++i)
            control.SetItemData(i, DWORD_PTR(c.data[size_t(i)]));
        // Row 0 is made selected and focused so the checks below can follow where it went.
        control.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(control.SortItems(c.compare, 0), c.sorted);
        EXPECT_EQ(RowOrder(control), c.order);
        // The texts of every sub-item travel with their row, and so do selection and focus.
        int row0 = int(std::string(c.order).find('0'));
        EXPECT_EQ(control.GetItemText(row0, 2), CString("message 0"));
        EXPECT_EQ(control.GetNextItem(-1, LVNI_SELECTED), row0);
        EXPECT_EQ(control.GetNextItem(-1, LVNI_FOCUSED), row0);
        EXPECT_EQ(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0), row0);
        DestroyWindow(list);
    }
    // A comparison without any order still leaves every row once.
    HWND list = Make();
    for (int i = 0; i < 40; ++i)
        Ctrl(list).InsertItem(4 + i, ("row " + std::to_string(i % 10)).c_str());
    std::string before = RowOrder(Ctrl(list));
    EXPECT_TRUE(Ctrl(list).SortItems(Contrary, 0));
    std::string after = RowOrder(Ctrl(list));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(ListViews, TheColumnOrderMovesTheHeaderItemsAndRefusesWhatIsNoOrder)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    HWND header = control.GetHeader();
    // The header item's left edge, which depends on the display order, not on the column's index.
    auto left = [&](int column) {
        RECT rect{};
        SendMessageA(header, HDM_GETITEMRECT, WPARAM(column), LPARAM(&rect));
        return int(rect.left);
    };
    // Column widths are 80, 50 and 120. With the order {2, 0, 1}, column 2 starts at 0, column 0
    // at 120, and column 1 at 120 + 80 = 200. Display position 0 therefore maps back to index 2.
    int order[3] = {2, 0, 1};
    ASSERT_TRUE(control.SetColumnOrderArray(3, order));
    int back[3] = {};
    ASSERT_TRUE(control.GetColumnOrderArray(back, 3));
    EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(left(2), 0);
    EXPECT_EQ(left(0), 120);
    EXPECT_EQ(left(1), 200);
    EXPECT_EQ(SendMessageA(header, HDM_ORDERTOINDEX, 0, 0), 2);
    auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(list));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->header()->logicalIndex(0), 2) << "what the user sees";

    // The wrong orders are a duplicate, an index past the last column, too few entries, and a
    // negative index. Each one must be refused and leave {2, 0, 1} in place.
    for (const std::vector<int>& wrong : {std::vector<int>{0, 0, 1}, std::vector<int>{0, 1, 3},
                                          std::vector<int>{0, 1}, std::vector<int>{-1, 0, 1}}) {
        EXPECT_FALSE(control.SetColumnOrderArray(int(wrong.size()), wrong.data()));
        ASSERT_TRUE(control.GetColumnOrderArray(back, 3));
        EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{2, 0, 1}));
    }
    // A column inserted takes its index's place; a deleted one leaves the rest in their order.
    control.InsertColumn(1, "New", LVCFMT_LEFT, 30);
    int four[4] = {};
    ASSERT_TRUE(control.GetColumnOrderArray(four, 4));
    EXPECT_EQ(std::vector<int>(four, four + 4), (std::vector<int>{3, 1, 0, 2}));
    control.DeleteColumn(0);
    ASSERT_TRUE(control.GetColumnOrderArray(back, 3));
    EXPECT_EQ(std::vector<int>(back, back + 3), (std::vector<int>{2, 0, 1}));
}

// The list's owner, as a subclass: it draws owner-drawn header items red, and after the list's
// own painting a blue block; it may refuse a column's drag.
WNDPROC g_listProc = nullptr;
// The itemID of each WM_DRAWITEM that reached OwnerProc, in order.
std::vector<UINT> g_drawn;
// OwnerProc's answer to HDN_ENDDRAG. TRUE refuses the drag, as HeaderClicksAndDragsAskTheList
// checks.
LRESULT g_endDrag = FALSE;

// Subclasses the list. WM_DRAWITEM from the header and HDN_ENDDRAG are answered here without
// reaching the list's own procedure; everything else passes to g_listProc. Tests install it with
// SetWindowLongPtrA and put g_listProc back at their end.
LRESULT CALLBACK OwnerProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DRAWITEM) {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        g_drawn.push_back(item->itemID);
        EXPECT_EQ(item->CtlType, UINT(ODT_HEADER));
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(item->hDC, &item->rcItem, red);
        DeleteObject(red);
        return TRUE;
    }
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == HDN_ENDDRAG)
        return g_endDrag;
    // For WM_PAINT the list paints first, so the blue block drawn afterwards lies over the rows
    // rather than under them.
    LRESULT result = CallWindowProcA(g_listProc, list, message, wParam, lParam);
    if (message == WM_PAINT) {
        HDC dc = GetDC(list);
        RECT block{10, 100, 50, 120};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &block, blue);
        DeleteObject(blue);
        ReleaseDC(list, dc);
    }
    return result;
}

TEST_F(ListViews, OwnerDrawnHeaderItemsAndTheOwnersPaintingAfterTheLists)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(OwnerProc)));
    g_drawn.clear();
    HWND header = control.GetHeader();
    HDITEMA item{};
    item.mask = HDI_FORMAT;
    item.fmt = HDF_CENTER | HDF_OWNERDRAW;
    // Header item 1 becomes owner-drawn while staying centred. Reading it back checks that both
    // flags are kept together.
    ASSERT_TRUE(SendMessageA(header, HDM_SETITEMA, 1, LPARAM(&item)));
    item.fmt = 0;
    ASSERT_TRUE(SendMessageA(header, HDM_GETITEMA, 1, LPARAM(&item)));
    EXPECT_EQ(item.fmt & (HDF_OWNERDRAW | HDF_JUSTIFYMASK), HDF_OWNERDRAW | HDF_CENTER);

    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    QImage shown = WidgetFromHandle(list)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Only the owner-drawn item produces a WM_DRAWITEM, once, for item 1.
    EXPECT_EQ(g_drawn, std::vector<UINT>{1});
    RECT state{};
    SendMessageA(header, HDM_GETITEMRECT, 1, LPARAM(&state));
    // The middle of header item 1 is red from OwnerProc. Ten pixels to its left, inside column 0's
    // header, it is not.
    EXPECT_EQ(shown.pixel((state.left + state.right) / 2, state.bottom / 2), qRgb(255, 0, 0));
    EXPECT_NE(shown.pixel(state.left - 10, state.bottom / 2), qRgb(255, 0, 0));
    // The block covers x 10 to 50 and y 100 to 120. (30, 110) lies inside it, (30, 130) below it,
    // and (70, 110) to its right.
    EXPECT_EQ(shown.pixel(30, 110), qRgb(0, 0, 255)) << "over the rows";
    EXPECT_NE(shown.pixel(30, 130), qRgb(0, 0, 255));
    EXPECT_NE(shown.pixel(70, 110), qRgb(0, 0, 255));
    SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(g_listProc));
}

// An owner that draws a block over the first row's place while the list has no rows, as an
// empty list's text is drawn: after the list's own painting, on a DC of GetDC.
COLORREF g_emptyColor = RGB(0, 0, 255);
// Where EmptyOwnerProc draws, in list client coordinates. The test sets it from the header's
// height before painting.
RECT g_emptyBlock{};

// Like OwnerProc's painting, but it draws only while the list has no rows, and in g_emptyColor, so
// a test can change what it draws between paints.
LRESULT CALLBACK EmptyOwnerProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcA(g_listProc, list, message, wParam, lParam);
    if (message == WM_PAINT && SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 0) {
        HDC dc = GetDC(list);
        HBRUSH brush = CreateSolidBrush(g_emptyColor);
        FillRect(dc, &g_emptyBlock, brush);
        DeleteObject(brush);
        ReleaseDC(list, dc);
    }
    return result;
}

// What the screen shows of a window once Qt has painted what is pending: the top-level's
// backing store as Qt flushed it (the offscreen platform's screen), not a new rendering of
// the widgets as grab() makes.
QImage OnScreen(HWND window)
{
    // The predicate never holds, so pending events and paints run until PumpUntil's limit of 100
    // ends the wait.
    PumpUntil([] { return false; }, 100);
    QWidget* widget = WidgetFromHandle(window);
    QWidget* top = widget->window();
    // Grabs the top-level window from its screen and cuts out the list's rectangle, mapped into
    // the top-level's coordinates.
    const QImage screen =
        top->screen()->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return screen.copy(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()));
}

TEST_F(ListViews, TheOwnersPaintingReachesTheScreenWhicheverOfItAndTheRowsIsPaintedFirst)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    // The owner draws only while the list is empty, so the rows from Make are deleted first.
    control.DeleteAllItems();
    RECT header{};
    ASSERT_TRUE(SendMessageA(control.GetHeader(), HDM_GETITEMRECT, 0, LPARAM(&header)));
    // The block starts 10 pixels below the header and measures 140 by 20, so area is 2800 and
    // every one of those pixels must be blue.
    g_emptyBlock = RECT{10, header.bottom + 10, 150, header.bottom + 30};
    g_emptyColor = RGB(0, 0, 255);
    g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(EmptyOwnerProc)));
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    const RECT block = g_emptyBlock;
    const int area = (block.right - block.left) * (block.bottom - block.top);
    EXPECT_EQ(PixelsOf(OnScreen(list), block, qRgb(0, 0, 255)), area);

    // The owner draws anew and nothing else changed: the screen shows it, not what it drew before.
    g_emptyColor = RGB(0, 160, 0);
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    QImage shown = OnScreen(list);
    EXPECT_EQ(PixelsOf(shown, block, qRgb(0, 160, 0)), area);
    EXPECT_EQ(PixelsOf(shown, block, qRgb(0, 0, 255)), 0);

    // A row comes and Qt paints it before the owner paints again (without the block): the block
    // leaves the screen and the row shows whole.
    control.InsertItem(0, "new row");
    auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(list));
    ASSERT_NE(tree, nullptr);
    tree->doItemsLayout();
    tree->viewport()->repaint();
    UpdateWindow(list);
    shown = OnScreen(list);
    EXPECT_EQ(PixelsOf(shown, block, qRgb(0, 160, 0)), 0);
    RECT row{};
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 0, LPARAM(&row)));
    // More than 10 near-black pixels in the row's Time cell show its text was painted; the
    // threshold allows for smoothed edges.
    EXPECT_GT(PixelsOf(shown, RECT{0, row.top, 80, row.bottom}, qRgb(0, 0, 0)), 10) << "the row's text";
    // From the row's bottom to the block's old bottom, no green may be left on the screen.
    EXPECT_EQ(PixelsOf(shown, RECT{0, row.bottom, 300, block.bottom}, qRgb(0, 160, 0)), 0);
    SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(g_listProc));
}

TEST_F(ListViews, HeaderClicksAndDragsAskTheList)
{
    // OwnerProc is installed so that HDN_ENDDRAG gets g_endDrag's answer.
    HWND list = Make(0);
    g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(OwnerProc)));
    auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(list));
    ASSERT_NE(tree, nullptr);
    QHeaderView* view = tree->header();
    // The press and release land 10 pixels inside section 2. The list reports the click as
    // LVN_COLUMNCLICK with iSubItem 2.
    QPointF at(view->sectionViewportPosition(2) + 10, view->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
    EXPECT_EQ(Take(), (std::vector<SNotice>{{LVN_COLUMNCLICK, 2, 0, 0}}));

    // A drag the list refuses leaves the order; one it takes is kept.
    Ctrl(list).SetExtendedStyle(LVS_EX_HEADERDRAGDROP);
    EXPECT_TRUE(view->sectionsMovable());
    int order[3] = {};
    // Moving section 0 to position 2 is tried first with a refusal and then with acceptance. The
    // refusal leaves {0, 1, 2} and the view's visual position 2 still showing column 2. The
    // accepted move starts from that unchanged order and gives {1, 2, 0}, with column 0 shown
    // last.
    for (LRESULT refuse : {TRUE, FALSE}) {
        g_endDrag = refuse;
        view->moveSection(0, 2);
        ASSERT_TRUE(Ctrl(list).GetColumnOrderArray(order, 3));
        EXPECT_EQ(std::vector<int>(order, order + 3),
                  refuse ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(view->logicalIndex(2), refuse ? 2 : 0);
    }
    g_endDrag = FALSE;

    // Sub-items keep images of their own.
    LVITEMA image{};
    image.mask = LVIF_IMAGE;
    image.iItem = 1;
    image.iSubItem = 2;
    image.iImage = 7;
    // Image 7 is set on row 1's sub-item 2. Reading sub-item 0 of the same row still gives its own
    // image, 0.
    ASSERT_TRUE(SendMessageA(list, LVM_SETITEMA, 0, LPARAM(&image)));
    image.iImage = 0;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, LPARAM(&image)));
    EXPECT_EQ(image.iImage, 7);
    image.iSubItem = 0;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, LPARAM(&image)));
    EXPECT_EQ(image.iImage, 0);
    SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(g_listProc));
}

} // namespace

// The parent colours each row by its item data and makes one cell bold; the rows are drawn in
// those colours and that font, the list's background under what no row covers.
TEST_F(ListViews, CustomDrawColoursRowsAndCellsAndGivesFonts)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    // The panel colour becomes both the list background and each row's text background, so
    // unpainted space and cell backgrounds share one colour.
    const COLORREF panel = RGB(10, 60, 10);
    control.SetBkColor(panel);
    EXPECT_EQ(control.GetBkColor(), panel);
    const COLORREF inks[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 0), RGB(255, 0, 255)};
    for (int i = 0; i < 4; ++i) {
        // Every row gets the same "8888" in the State cell, so the bold cell and the plain ones
        // differ only in font and colour.
        control.SetItemText(i, 1, "8888");
        ASSERT_TRUE(control.SetItemData(i, DWORD_PTR(i)));
        EXPECT_EQ(control.GetItemData(i), DWORD_PTR(i));
    }
    bool bold = true;
    std::vector<std::pair<DWORD, int>> stages;
    HFONT made = nullptr;
    customDraw = [&](NMLVCUSTOMDRAW& draw) -> LRESULT {
        const DWORD stage = draw.nmcd.dwDrawStage;
        // The answer at the pre-paint stage decides whether item stages follow.
        // CDRF_NOTIFYITEMDRAW asks for them.
        if (stage == CDDS_PREPAINT)
            return CDRF_NOTIFYITEMDRAW;
        if (stage == CDDS_ITEMPREPAINT) {
            // The ink comes from the row's item data, masked to 0–3. Row i carries data i, so row
            // 1 is drawn blue.
            draw.clrText = inks[draw.nmcd.lItemlParam & 3];
            draw.clrTextBk = panel;
            return CDRF_NOTIFYSUBITEMDRAW;
        }
        // Only row 1's State cell gets a bold copy of the font currently selected in the DC.
        // CDRF_NEWFONT tells the list that the font changed, and CDRF_NOTIFYPOSTPAINT asks for
        // this cell's post-paint stage, where the font is undone.
        if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM) && draw.nmcd.dwItemSpec == 1 && draw.iSubItem == 1 &&
            bold) {
            LOGFONTA log{};
            GetObjectA(GetCurrentObject(draw.nmcd.hdc, OBJ_FONT), sizeof log, &log);
            log.lfWeight = FW_BOLD;
            made = CreateFontIndirectA(&log);
            SelectObject(draw.nmcd.hdc, made);
            return CDRF_NEWFONT | CDRF_NOTIFYPOSTPAINT;
        }
        // The stock font is selected back before the made font is deleted, so the DC never holds a
        // deleted font.
        if (stage == (CDDS_ITEMPOSTPAINT | CDDS_SUBITEM)) {
            stages.emplace_back(stage, draw.iSubItem);
            SelectObject(draw.nmcd.hdc, GetStockObject(DEFAULT_GUI_FONT));
            DeleteObject(made);
        }
        return CDRF_DODEFAULT;
    };
    QImage shown = Shown(list);
    // Only the bold cell asked for post-paint, so exactly one post-paint stage arrives, for
    // sub-item 1.
    EXPECT_EQ(stages, (std::vector<std::pair<DWORD, int>>{{CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, 1}}));
    RECT row[4];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, WPARAM(i), LPARAM(&row[i])));
        RECT time{0, row[i].top, 80, row[i].bottom};
        // More than 10 pixels allows for smoothed text. No other row's ink may appear in this
        // row's Time cell.
        EXPECT_GT(PixelsOf(shown, time, Rgb(inks[i])), 10) << "row " << i << " in its curve's colour";
        for (int other = 0; other < 4; ++other)
            if (other != i) {
                EXPECT_EQ(PixelsOf(shown, time, Rgb(inks[other])), 0) << "row " << i;
            }
    }
    // (295, 195) lies below the four rows, so it shows the panel colour. Alpha is masked off
    // before comparing.
    EXPECT_EQ(shown.pixel(295, 195) & 0xFFFFFF, QColor(10, 60, 10).rgb() & 0xFFFFFF) << "below the rows";
    RECT state0{80, row[0].top, 130, row[0].bottom}, state1{80, row[1].top, 130, row[1].bottom};
    const int plain = PixelsOf(shown, state0, Rgb(inks[0]));
    const int heavy = PixelsOf(shown, state1, Rgb(inks[1]));
    // The same text in a bold font covers more pixels, so row 1's State cell has more ink than row
    // 0's.
    EXPECT_GT(heavy, plain) << "the bold cell has more ink than the same text plain";

    bold = false;
    shown = Shown(list);
    // Without bold, row 1's cell draws the same text in the same font as row 0's, so its count of
    // its own ink equals `plain`.
    EXPECT_EQ(PixelsOf(shown, state1, Rgb(inks[1])), plain);
    // Selected rows are drawn in the highlight colours whatever the parent gave.
    control.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    shown = Shown(list);
    RECT time2{0, row[2].top, 80, row[2].bottom};
    EXPECT_EQ(PixelsOf(shown, time2, Rgb(inks[2])), 0);
    EXPECT_GT(PixelsOf(shown, time2, Rgb(GetSysColor(COLOR_HIGHLIGHT))), 100);
    Snapshot(list, "listview_customdraw");
    customDraw = nullptr;
}

// A small image list's images are drawn whether or not the parent answers NM_CUSTOMDRAW: each
// item's image in its first cell, a sub-item's own image in its cell under LVS_EX_SUBITEMIMAGES
// only, nothing for an index outside the list; a parent that did not ask for its rows is not
// asked for them.
TEST_F(ListViews, SmallImagesAreDrawnInTheirCells)
{
    // Three solid 16×16 images of 256 pixels each. A cell showing one must contain exactly 256 of
    // its colour.
    const QRgb red = qRgb(200, 0, 0), green = qRgb(0, 150, 0), blue = qRgb(0, 90, 200);
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16));
    for (QRgb colour : {red, green, blue})
        ASSERT_GE(images.AddPixels(std::vector<uint32_t>(256, 0xFF000000u | colour)), 0);
    struct SCase
    {
        const char* what;
        DWORD exStyle;
        bool askRows;
        bool withImages;
    };
    const SCase cases[] = {
        {"plain, sub-item images", LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT, false, true},
        {"plain, no sub-item images", LVS_EX_FULLROWSELECT, false, true},
        {"custom draw, sub-item images", LVS_EX_SUBITEMIMAGES, true, true},
        {"no image list", LVS_EX_SUBITEMIMAGES, false, false},
    };
    // Each row's item image and the image of its sub-item 2 (-1: none set).
    const int itemImages[4] = {0, 1, 9, -1};
    const int subImages[4] = {2, -1, 1, -1};
    const QRgb colours[3] = {red, green, blue};
    for (const SCase& c : cases) {
        HWND list = Make();
        CListCtrl& control = Ctrl(list);
        control.SetExtendedStyle(c.exStyle);
        if (c.withImages) {
            // SetImageList answers the list it replaces: nothing the first time, and `images` when
            // it is removed at the end of the case.
            EXPECT_EQ(control.SetImageList(&images, LVSIL_SMALL), nullptr) << c.what;
        }
        for (int row = 0; row < 4; ++row) {
            LVITEMA image{};
            image.mask = LVIF_IMAGE;
            image.iItem = row;
            image.iImage = itemImages[row];
            // `image` starts zeroed, so the first call sets the row's own image on sub-item 0
            // before sub-item 2's image is set.
            ASSERT_TRUE(control.SendMessage(LVM_SETITEMA, 0, LPARAM(&image)));
            if (subImages[row] >= 0) {
                image.iSubItem = 2;
                image.iImage = subImages[row];
                ASSERT_TRUE(control.SendMessage(LVM_SETITEMA, 0, LPARAM(&image)));
            }
        }
        int rowsAsked = 0;
        // Counts item pre-paint stages. When the parent answers CDRF_DODEFAULT at pre-paint, the
        // list must not send any.
        customDraw = [&](NMLVCUSTOMDRAW& draw) -> LRESULT {
            if (draw.nmcd.dwDrawStage == CDDS_PREPAINT)
                return c.askRows ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
            if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
                ++rowsAsked;
            return CDRF_DODEFAULT;
        };
        const QImage shown = Shown(list);
        customDraw = nullptr;
        if (c.askRows) {
            EXPECT_GT(rowsAsked, 0) << c.what;
        } else {
            EXPECT_EQ(rowsAsked, 0) << c.what << ": the parent did not ask for its rows";
        }
        for (int row = 0; row < 4; ++row) {
            RECT place{};
            ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&place)));
            // The three cells span x 0–80, 80–130 and 130–250, from Make's column widths.
            const RECT cells[3] = {{0, place.top, 80, place.bottom},
                                   {80, place.top, 130, place.bottom},
                                   {130, place.top, 250, place.bottom}};
            for (int cell = 0; cell < 3; ++cell) {
                // The item image is expected only in cell 0 and only for an index below 3. The
                // sub-item image is expected only in cell 2 and only under LVS_EX_SUBITEMIMAGES;
                // cell 1 must stay empty. For row 0 with sub-item images, cell 0 is red and cell 2
                // blue; without them, cell 2 shows nothing.
                int expected = -1;
                if (c.withImages && cell == 0 && itemImages[row] < 3)
                    expected = itemImages[row];
                if (c.withImages && cell == 2 && (c.exStyle & LVS_EX_SUBITEMIMAGES))
                    expected = subImages[row];
                for (int colour = 0; colour < 3; ++colour) {
                    const int count = PixelsOf(shown, cells[cell], colours[colour]);
                    if (colour == expected) {
                        EXPECT_EQ(count, 256) << c.what << ": row " << row << " cell " << cell;
                    } else {
                        EXPECT_EQ(count, 0)
                            << c.what << ": row " << row << " cell " << cell << " image " << colour;
                    }
                }
            }
        }
        if (c.withImages && c.exStyle == (LVS_EX_SUBITEMIMAGES | LVS_EX_FULLROWSELECT))
            Snapshot(list, "listview_images");
        if (c.withImages) {
            EXPECT_EQ(control.SetImageList(nullptr, LVSIL_SMALL), &images) << c.what;
        }
        DestroyWindow(list);
    }
}

// While redrawing is off the list keeps every change and shows them all once it is on again.
TEST_F(ListViews, RedrawOffKeepsChangesAndShowsThemWhenOn)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    auto* tree = dynamic_cast<QTreeView*>(WidgetFromHandle(list));
    ASSERT_NE(tree, nullptr);
    // From here until redraw is turned back on, the list keeps the changes while the view keeps
    // showing the four rows from Make.
    control.SendMessage(WM_SETREDRAW, FALSE, 0);
    control.DeleteAllItems();
    // DeleteColumn(0) fails once no column is left, which ends the loop.
    while (control.DeleteColumn(0)) {
    }
    control.InsertColumn(0, "A", LVCFMT_LEFT, 40);
    control.InsertColumn(1, "B", LVCFMT_LEFT, 40);
    for (int i = 0; i < 300; ++i) {
        control.InsertItem(i, std::to_string(i).c_str());
        control.SetItemText(i, 1, ("b" + std::to_string(i)).c_str());
    }
    // After deleting row 0, the former row 1 leads with "b1". The selection set afterwards on row
    // 5 falls on the row reading "5" and "b6".
    control.DeleteItem(0);
    control.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(control.GetItemCount(), 299);
    EXPECT_STREQ(control.GetItemText(0, 1), "b1");
    EXPECT_EQ(tree->model()->rowCount(), 4) << "nothing shown while off";
    // Turning redraw on brings the view up to date in one step: 299 rows, the last reading "b299",
    // and the selection on row 5.
    control.SendMessage(WM_SETREDRAW, TRUE, 0);
    ASSERT_EQ(tree->model()->rowCount(), 299);
    EXPECT_EQ(tree->model()->columnCount(), 2);
    EXPECT_EQ(tree->model()->index(298, 1).data().toString(), "b299");
    EXPECT_TRUE(tree->selectionModel()->isRowSelected(5));
    // With redraw on, a single text change reaches the model at once.
    control.SetItemText(1, 0, "changed");
    EXPECT_EQ(tree->model()->index(1, 0).data().toString(), "changed") << "shown at once when on";
}

// Whatever changes the rows while redrawing is on, the view shows the list's rows, in the
// columns' sub-items, and its selection, with nothing left over.
// Rows appended in one message: each row's cells and data as given, later edits of one cell
// leave the others alone, and a refused block adds nothing.
TEST_F(ListViews, AppendedRowsKeepTheirCellsAndRefusedBlocksAddNothing)
{
    HWND list = Make();
    CListCtrl& control = Ctrl(list);
    control.SetItemCount(100);
    const LPCSTR texts[] = {"t0", "", "v0", nullptr, "t1", "d1", "v1", "u1"};
    const LPARAM data[] = {7, 9};
    // Two rows of four cells each, read row by row from texts, with one data value per row. They
    // are appended after Make's four rows, and the call answers 4, the index of the first appended
    // row. A null text reads back as empty.
    EXPECT_EQ(control.AppendRows(LVQXROWSA{2, 4, texts, data}), 4);
    EXPECT_TRUE(Take().empty()) << "no LVN_INSERTITEM for appended rows";
    ASSERT_EQ(control.GetItemCount(), 6);
    // Reads five sub-items per row, one past the four appended, and that fifth one reads empty.
    auto cells = [&](int row) {
        std::vector<std::string> out;
        for (int c = 0; c < 5; ++c)
            out.emplace_back(control.GetItemText(row, c));
        return out;
    };
    using Cells = std::vector<std::string>;
    EXPECT_EQ(cells(4), (Cells{"t0", "", "v0", "", ""}));
    EXPECT_EQ(cells(5), (Cells{"t1", "d1", "v1", "u1", ""}));
    EXPECT_EQ(control.GetItemData(4), DWORD_PTR(7));
    EXPECT_EQ(control.GetItemData(5), DWORD_PTR(9));
    // One cell's text longer, shorter, emptied, and one past the last: the others stay.
    control.SetItemText(5, 1, "a longer description");
    control.SetItemText(5, 2, "");
    control.SetItemText(5, 0, "x");
    // Sub-item 6 lies past both the columns and the appended cells, yet is stored. Sub-item 5
    // between them still reads empty.
    control.SetItemText(4, 6, "far");
    EXPECT_EQ(cells(5), (Cells{"x", "a longer description", "", "u1", ""}));
    EXPECT_EQ(cells(4), (Cells{"t0", "", "v0", "", ""}));
    EXPECT_EQ(std::string(control.GetItemText(4, 6)), "far");
    EXPECT_EQ(std::string(control.GetItemText(4, 5)), "");

    struct SRefused
    {
        const char* what;
        LVQXROWSA rows;
    };
    // The block is refused with zero cells, 257 cells, a negative row count, or no texts at all
    // for a nonzero count. No rows are added in any of these.
    const std::vector<SRefused> refused = {
        {"no cells", {1, 0, texts, nullptr}},
        {"too many cells", {1, 257, texts, nullptr}},
        {"a negative count", {-1, 2, texts, nullptr}},
        {"no texts", {1, 2, nullptr, nullptr}},
    };
    for (const SRefused& test : refused) {
        EXPECT_EQ(control.AppendRows(test.rows), -1) << test.what;
        EXPECT_EQ(control.GetItemCount(), 6) << test.what;
    }
    // LVM_QXAPPENDROWSA with no block in lParam is refused as well.
    EXPECT_EQ(SendMessageA(list, LVM_QXAPPENDROWSA, 0, 0), -1) << "no block";
    // Zero rows succeed even without texts. The answer is the current count, 6, and nothing is
    // added.
    EXPECT_EQ(control.AppendRows(LVQXROWSA{0, 2, nullptr, nullptr}), 6) << "nothing to add";
}

TEST_F(ListViews, TheViewShowsTheListsRowsAfterEachChange)
{
    struct SCase
    {
        const char* what;
        std::function<void(CListCtrl&)> change;
    };
    const std::vector<SCase> cases = {
        {"insert in the middle", [](CListCtrl& c) { c.InsertItem(1, "new"); }},
        {"insert past the end", [](CListCtrl& c) { c.InsertItem(99, "last"); }},
        {"a sub-item's text", [](CListCtrl& c) { c.SetItemText(2, 2, "changed"); }},
        {"a text beyond the columns", [](CListCtrl& c) { c.SetItemText(2, 7, "unseen"); }},
        {"delete the first", [](CListCtrl& c) { c.DeleteItem(0); }},
        {"delete all", [](CListCtrl& c) { c.DeleteAllItems(); }},
        {"select a run and one more",
         [](CListCtrl& c) {
             // Rows 1–3 are selected, row 1 is deselected, and row 0 is added, leaving rows 0, 2
             // and 3 selected.
             for (int i : {1, 2, 3})
                 c.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
             c.SetItemState(1, 0, LVIS_SELECTED);
             c.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
         }},
        {"sort backwards with the selection",
         [](CListCtrl& c) {
             // Item data 0–3 with a reversed comparison turns the rows around, so the selected row
             // 0 ends up last.
             for (int i = 0; i < c.GetItemCount(); ++i)
                 c.SetItemData(i, DWORD_PTR(i));
             c.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
             c.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }, 0);
         }},
        {"a column inserted before the others",
         [](CListCtrl& c) { c.InsertColumn(0, "First", LVCFMT_LEFT, 30); }},
        {"a column deleted", [](CListCtrl& c) { c.DeleteColumn(1); }},
        {"rows appended in one message",
         [](CListCtrl& c) {
             // Two rows of three cells are appended after Make's four, as rows 4 and 5. The null
             // text reads as empty.
             const LPCSTR texts[] = {"a0", "a1", "a2", "b0", nullptr, "b2"};
             LVQXROWSA rows{2, 3, texts, nullptr};
             c.AppendRows(rows);
         }},
    };
    // Each case changes a fresh list and then compares the whole view with it: row count, column
    // count, every cell, and every row's selection.
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        HWND list = Make();
        CListCtrl& control = Ctrl(list);
        auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(list));
        ASSERT_NE(tree, nullptr);
        test.change(control);
        QAbstractItemModel* model = tree->model();
        // The header's item count is the number of columns the view must show.
        const int columns =
            int(SendMessageA(HWND(control.SendMessage(LVM_GETHEADER)), HDM_GETITEMCOUNT, 0, 0));
        ASSERT_EQ(model->rowCount(), control.GetItemCount());
        ASSERT_EQ(model->columnCount(), columns);
        for (int row = 0; row < control.GetItemCount(); ++row) {
            for (int c = 0; c < columns; ++c) {
                // The view's column c shows the column's own sub-item. After "a column deleted",
                // column 1 shows sub-item 2, so each cell is read through LVCF_SUBITEM rather than
                // by the column index.
                LVCOLUMNA column{};
                column.mask = LVCF_SUBITEM;
                ASSERT_TRUE(control.GetColumn(c, &column));
                EXPECT_EQ(model->index(row, c).data().toString().toStdString(),
                          std::string(control.GetItemText(row, column.iSubItem)))
                    << "row " << row << " column " << c;
            }
            EXPECT_EQ(tree->selectionModel()->isRowSelected(row),
                      bool(control.GetItemState(row, LVIS_SELECTED)))
                << "row " << row;
        }
        // The model must end at the list's last row.
        EXPECT_FALSE(model->index(control.GetItemCount(), 0).isValid()) << "nothing past the last row";
    }
}

// Rows' texts after changes enough to make the list copy its texts anew several times (more
// text replaced or dropped than kept): every row still reads its own cells, in the list and in
// the view. Each case starts from 3000 appended rows; the expected cells are kept beside.
TEST_F(ListViews, RowsKeepTheirOwnTextsThroughManyRewritesDeletesAndSorts)
{
    using Rows = std::vector<std::vector<std::string>>;
    struct SCase
    {
        const char* what;
        std::function<void(CListCtrl&, Rows&)> change;
    };
    // A cell's text names its row, round and cell, then pads with (row·7 + round·3 + cell) mod 40
    // copies of one letter, so lengths change from round to round. For row 1, round 2, cell 3 it
    // is "r1.2.3" followed by 16 'c's.
    auto text = [](int row, int round, int cell) {
        return "r" + std::to_string(row) + "." + std::to_string(round) + "." + std::to_string(cell) +
               std::string(size_t((row * 7 + round * 3 + cell) % 40), char('a' + round % 26));
    };
    // Each round rewrites every third row, starting at round mod 3, in cell (row + round) mod 4,
    // and mirrors each write in `rows`. Round 0, for example, writes row 0's cell 0 and row 3's
    // cell 3.
    auto rewrite = [&](CListCtrl& c, Rows& rows, int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (int row = round % 3; row < int(rows.size()); row += 3) {
                const int cell = (row + round) % 4; // cell 3 lies past the appended ones
                const std::string t = text(row, round, cell);
                c.SetItemText(row, cell, t.c_str());
                // Cell 3 lies past the three appended cells, so the expected row grows to hold it.
                if (rows[size_t(row)].size() <= size_t(cell))
                    rows[size_t(row)].resize(size_t(cell) + 1);
                rows[size_t(row)][size_t(cell)] = t;
            }
        }
    };
    const std::vector<SCase> cases = {
        {"cells rewritten longer and shorter, round after round",
         [&](CListCtrl& c, Rows& rows) { rewrite(c, rows, 40); }},
        {"every other row deleted, then the rest rewritten",
         [&](CListCtrl& c, Rows& rows) {
             // Deleting from the end keeps the lower indexes still to be deleted valid. With 3000
             // rows this removes 2999, 2997, … 1 and keeps the 1500 rows that were even.
             for (int row = int(rows.size()) - 1; row >= 0; row -= 2) {
                 c.DeleteItem(row);
                 rows.erase(rows.begin() + row);
             }
             rewrite(c, rows, 12);
         }},
        {"rows inserted among rewritten ones",
         [&](CListCtrl& c, Rows& rows) {
             rewrite(c, rows, 10);
             // Each insertion shifts the later rows. The loop rereads the size after every
             // insertion, so the expected rows stay aligned with the list.
             for (int row = 0; row < int(rows.size()); row += 50) {
                 const std::string t = "inserted " + std::to_string(row);
                 c.InsertItem(row, t.c_str());
                 rows.insert(rows.begin() + row, std::vector<std::string>{t});
             }
             rewrite(c, rows, 10);
         }},
        {"sorted backwards after rewrites",
         [&](CListCtrl& c, Rows& rows) {
             rewrite(c, rows, 20);
             // Item data is each row's first index, so the reversed comparison turns the order
             // around. std::reverse mirrors that in the expected rows.
             c.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }, 0);
             std::reverse(rows.begin(), rows.end());
             rewrite(c, rows, 5);
         }},
        {"all deleted, then appended again",
         [&](CListCtrl& c, Rows& rows) {
             rewrite(c, rows, 15);
             c.DeleteAllItems();
             rows.clear();
             // Two rows of three cells are appended into the emptied list. The null text becomes
             // the empty third cell of the second row.
             const LPCSTR texts[] = {"again 0", "", "x", "again 1", "y", nullptr};
             const LPARAM data[] = {1, 2};
             c.AppendRows(LVQXROWSA{2, 3, texts, data});
             rows = {{"again 0", "", "x"}, {"again 1", "y", ""}};
         }},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.what);
        HWND list = Make();
        CListCtrl& control = Ctrl(list);
        // Make's four rows are removed, so the 3000 appended rows start at index 0 and AppendRows
        // answers 0.
        control.DeleteAllItems();
        Rows rows;
        std::vector<std::string> block;
        std::vector<LPCSTR> texts;
        std::vector<LPARAM> data;
        for (int row = 0; row < 3000; ++row) {
            rows.push_back({"t" + std::to_string(row), "", "value " + std::to_string(row * 31)});
            data.push_back(LPARAM(row));
        }
        // `texts` points into the strings held in `rows`. It is built only after `rows` is
        // complete and is used by AppendRows before the case changes `rows`.
        for (const auto& row : rows)
            for (const std::string& cell : row)
                texts.push_back(cell.c_str());
        control.SetItemCount(int(rows.size()));
        // Three thousand rows of three cells, each row's item data being its index. The sort case
        // relies on that data.
        ASSERT_EQ(control.AppendRows(LVQXROWSA{int(rows.size()), 3, texts.data(), data.data()}), 0);
        test.change(control, rows);
        ASSERT_EQ(control.GetItemCount(), int(rows.size()));
        auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(list));
        ASSERT_NE(tree, nullptr);
        int wrong = 0;
        // Checking stops after five mismatches to keep the output short. Each row compares five
        // sub-items, two past the appended cells, and then the view's column 2, which shows
        // sub-item 2.
        for (int row = 0; row < int(rows.size()) && wrong < 5; ++row) {
            for (int cell = 0; cell < 5; ++cell) {
                const std::string expected =
                    size_t(cell) < rows[size_t(row)].size() ? rows[size_t(row)][size_t(cell)] : "";
                const std::string got(control.GetItemText(row, cell));
                if (got != expected) {
                    ADD_FAILURE() << "row " << row << " cell " << cell << ": " << got << " for " << expected;
                    ++wrong;
                }
            }
            if (tree->model()->index(row, 2).data().toString().toStdString() !=
                (rows[size_t(row)].size() > 2 ? rows[size_t(row)][2] : "")) {
                ADD_FAILURE() << "the view's row " << row;
                ++wrong;
            }
        }
    }
}
