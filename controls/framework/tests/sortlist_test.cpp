// The module's list controls as the user sees them: the empty list's text and the sort arrow
// are checked by the pixels of the list rendered off-screen; column clicks by the rows' order
// and the beep.
#include "framework/sortlist.h"

#include "base/trace.h"
#include "resstring.h"
#include "ui/qtwidget.h"
#include "ui/winuser.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program's Qt application is qtapplication.cpp's.

constexpr UINT kEmptyTextId = 31990;
// SetUp puts this under kEmptyTextId in the resource string table; the tests check only its dark
// pixels, never its wording.
constexpr const char* kEmptyText = "No alarm to show";

// RecordBeep fills this once SetUp installs it as the beep handler; tests clear it to count the
// beeps of each step.
std::vector<UINT> g_beeps;

void RecordBeep(UINT type)
{
    g_beeps.push_back(type);
}

QRgb SysColor(int index)
{
    COLORREF color = GetSysColor(index);
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

bool Dark(QRgb pixel)
{
    // A pixel counts as ink when its gray level is below 128, half of the 0 to 255 range.
    return qGray(pixel) < 128;
}

struct SInk
{
    int count = 0;
    // The bounds start inverted so that the first dark pixel sets all four; with no ink, count
    // stays 0 and right stays -1.
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
};

// The dark pixels of a part of the picture and their bounds.
SInk DarkInk(const QImage& shown, const QRect& part)
{
    SInk ink;
    // Clipping to the image keeps every pixel() read inside it, whatever part is asked for.
    QRect within = part & shown.rect();
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (Dark(shown.pixel(x, y))) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
        }
    }
    return ink;
}

// Rows are compared by their item data, the number each was given; the list's direction
// decides the order.
int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM data)
{
    // data is the list itself, which the caller passes to SortItems as DWORD_PTR(&list).
    auto* list = reinterpret_cast<CSortListCtrl*>(data);
    int order = first < second ? -1 : first > second ? 1 : 0;
    // For data 1 against 3 the order is -1: it is kept when ascending and becomes 1 when
    // descending.
    return list->IsSortAscending() ? order : -order;
}

class SortList : public testing::Test
{
protected:
    void SetUp() override
    {
        auto strings = std::make_shared<CResourceStringTable>();
        strings->Add(kEmptyTextId, kEmptyText);
        SetResourceStringTable(strings);
        g_beeps.clear();
        m_oldBeep = SetMessageBeepHandler(RecordBeep);
        // A visible 400 by 300 popup parents each list, so the list paints, and the parent can be
        // sent its notifications.
        ASSERT_TRUE(m_parent.CreateEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                      nullptr, nullptr));
    }
    void TearDown() override
    {
        // The list object goes before its parent window, and the beep handler and string table are
        // put back for the next test.
        m_list.reset();
        m_parent.DestroyWindow();
        SetMessageBeepHandler(m_oldBeep);
        SetResourceStringTable(nullptr);
    }

    CSortListCtrl& Make(int emptyTextId, uint32_t mask = 0xFFFFFFFF)
    {
        // Each call replaces the last list, so the empty-text loop gets a fresh one per case; the
        // columns span 0-60, 60-180 and 180-280.
        m_list = std::make_unique<CSortListCtrl>(emptyTextId, mask);
        EXPECT_TRUE(m_list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 300, 200}, &m_parent, 40));
        m_list->InsertColumn(0, "Time", LVCFMT_LEFT, 60);
        m_list->InsertColumn(1, "T", LVCFMT_LEFT, 120);
        m_list->InsertColumn(2, "Text", LVCFMT_LEFT, 100);
        return *m_list;
    }
    // Rows "b", "c", "a" with the data 2, 3, 1.
    void Fill()
    {
        const char* texts[] = {"b", "c", "a"};
        for (int i = 0; i < 3; ++i) {
            m_list->InsertItem(i, texts[i]);
            // The letter's place in the alphabet becomes the row's data, so CompareRows puts the
            // rows in alphabetical order.
            m_list->SetItemData(i, DWORD_PTR(texts[i][0] - 'a' + 1));
        }
    }
    std::string Order() const
    {
        std::string order;
        // The texts of column 0 from top to bottom; right after Fill this gives bca.
        for (int i = 0; i < m_list->GetItemCount(); ++i)
            order += m_list->GetItemText(i, 0).Str();
        return order;
    }
    // What the list shows once it has painted.
    QImage Shown()
    {
        // Painting first makes grab() show the current rows; RGB32 makes pixel() values comparable
        // with qRgb colours.
        m_list->UpdateWindow();
        return WidgetFromHandle(m_list->m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    RECT HeaderItem(int column)
    {
        RECT rect{};
        // The tests take its bottom as the first pixel row under the header in the list's image.
        EXPECT_TRUE(m_list->GetSortedHeader().GetItemRect(column, &rect));
        return rect;
    }
    // A click on a column's heading, as the user gives it.
    void ClickHeading(int column)
    {
        auto* tree = qobject_cast<QTreeView*>(WidgetFromHandle(m_list->m_hWnd));
        ASSERT_NE(tree, nullptr);
        QHeaderView* header = tree->header();
        // This is the middle of the section in viewport coordinates: column 1 starts at 60 and is
        // 120 wide, so x is 120.
        QPointF at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // Press and then release go to the header's viewport, which is where QHeaderView takes its
        // mouse input.
        QApplication::sendEvent(header->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, header->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &release);
    }

    CWnd m_parent;
    std::unique_ptr<CSortListCtrl> m_list;
    MessageBeepHandler m_oldBeep = nullptr;
};

TEST_F(SortList, TheEmptyTextIsDrawnCentredBelowTheHeaderOnlyWhileTheListHasNoRows)
{
    struct Case
    {
        const char* name;
        int emptyTextId;
        bool rows;
        bool enabled;
        bool text;
    };
    // Text is expected only for a valid id on an empty list, enabled or not; id 0, a negative id
    // or any row hides it.
    for (const Case& c :
         {Case{"empty", int(kEmptyTextId), false, true, true},
          Case{"disabled", int(kEmptyTextId), false, false, true}, Case{"no text id", 0, false, true, false},
          Case{"negative id", -3, false, true, false},
          Case{"with rows", int(kEmptyTextId), true, true, false}}) {
        SCOPED_TRACE(c.name);
        CSortListCtrl& list = Make(c.emptyTextId);
        if (c.rows)
            Fill();
        list.EnableWindow(c.enabled);
        QImage shown = Shown();
        int below = HeaderItem(0).bottom;
        // The rows' texts are all in the first column: the middle is the owner's.
        SInk gap = DarkInk(shown, QRect(60, below, 180, 10));
        SInk ink = DarkInk(shown, QRect(60, below, 180, 200 - below));
        EXPECT_EQ(gap.count, 0);
        if (!c.text) {
            EXPECT_EQ(ink.count, 0);
            continue;
        }
        ASSERT_GT(ink.count, 0);
        // The text must start at least 10 rows under the header, end within 40, and be centred
        // within 6 pixels of 150, half the list's 300 width.
        EXPECT_GE(ink.top, below + 10);
        EXPECT_LT(ink.bottom, below + 40);
        EXPECT_NEAR((ink.left + ink.right) / 2, 150, 6);
        // Three pixels in from the left, below the gap, lies background: the window colour when
        // enabled, button face when disabled.
        EXPECT_EQ(shown.pixel(3, below + 12), SysColor(c.enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    }
}

TEST_F(SortList, TheEmptyTextComesBackWhenTheLastRowGoesAndFollowsItsId)
{
    CSortListCtrl& list = Make(int(kEmptyTextId));
    Fill();
    int below = HeaderItem(0).bottom;
    QRect free(60, below, 180, 200 - below);
    EXPECT_EQ(DarkInk(Shown(), free).count, 0);
    list.DeleteAllItems();
    EXPECT_GT(DarkInk(Shown(), free).count, 0);
    // With id 0 the text goes away even though the list is still empty.
    list.SetEmptyTextId(0);
    EXPECT_EQ(DarkInk(Shown(), free).count, 0);
}

// The arrow's lit and shadowed edges in the right part of a heading: for each pixel row that
// holds some, how wide they spread.
std::vector<int> ArrowWidths(const QImage& shown, const RECT& item)
{
    std::vector<int> widths;
    QRgb face = SysColor(COLOR_BTNFACE);
    for (int y = item.top; y < item.bottom; ++y) {
        int left = INT32_MAX, right = -1;
        // Only the right half of the heading is scanned, stopping two pixels short of its edge, so
        // the left-aligned heading text is not counted.
        for (int x = (item.left + item.right) / 2; x < item.right - 1; ++x) {
            // Alpha is dropped on both sides, so only RGB decides whether a pixel differs from
            // button face.
            QRgb pixel = shown.pixel(x, y) & 0xFFFFFF;
            if (pixel != (face & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right >= 0)
            widths.push_back(right - left + 1);
    }
    return widths;
}

TEST_F(SortList, TheSortColumnsHeadingShowsAnArrowUpThenDown)
{
    CSortListCtrl& list = Make(int(kEmptyTextId));
    Fill();
    ASSERT_TRUE(list.SortItems(CompareRows, DWORD_PTR(&list)));
    RECT item = HeaderItem(1);

    list.Resort(1, TRUE);
    QImage shown = Shown();
    // Button face at the heading's top-left corner shows that the list paints this heading itself.
    EXPECT_EQ(shown.pixel(item.left + 3, item.top + 2), SysColor(COLOR_BTNFACE)); // the item is ours
    std::vector<int> up = ArrowWidths(shown, item);
    ASSERT_GE(up.size(), 4u);
    // Widths that grow by more than 3 from the first row to the last mean the point is on top.
    EXPECT_LT(up.front() + 3, up.back()) << "the point on top";

    list.Resort(1, FALSE);
    std::vector<int> down = ArrowWidths(Shown(), item);
    ASSERT_GE(down.size(), 4u);
    EXPECT_GT(down.front(), down.back() + 3) << "the point below";

    // The other headings carry no arrow.
    HDITEMA other{};
    other.mask = HDI_FORMAT;
    ASSERT_TRUE(list.GetSortedHeader().GetItem(2, &other));
    // Column 2 is not the sort column and must not be owner drawn.
    EXPECT_FALSE(other.fmt & HDF_OWNERDRAW);
}

TEST_F(SortList, ClicksOnHeadingsSortReverseRestoreAndBeepOutsideTheMask)
{
    CSortListCtrl& list = Make(int(kEmptyTextId), 0x3); // columns 0 and 1
    Fill();

    // Sorting is off until the owner gives a comparison: a click only beeps.
    ClickHeading(1);
    // Until SortItems gets a comparison, a click leaves bca and beeps once, Resort sets no sort
    // column, and a null comparison is refused.
    EXPECT_EQ(Order(), "bca");
    EXPECT_EQ(g_beeps, std::vector<UINT>{0xFFFFFFFF});
    list.Resort(1, TRUE);
    EXPECT_EQ(list.GetSortColumn(), -1);
    EXPECT_EQ(Order(), "bca");
    EXPECT_FALSE(list.SortItems(nullptr, 0));
    EXPECT_FALSE(list.IsSortingEnabled());

    ASSERT_TRUE(list.SortItems(CompareRows, DWORD_PTR(&list)));
    EXPECT_EQ(Order(), "abc");
    g_beeps.clear();
    struct Step
    {
        int column;
        const char* order;
        int sortColumn;
        BOOL ascending;
        size_t beeps;
    };
    // The steps build on each other from abc: a click on the sort column flips its direction, a
    // new column in the mask starts ascending, and column 2, outside 0x3, only adds a beep; beeps
    // counts every beep since the clear.
    for (const Step& s : {Step{1, "abc", 1, TRUE, 0}, Step{1, "cba", 1, FALSE, 0}, Step{1, "abc", 1, TRUE, 0},
                          Step{2, "abc", 1, TRUE, 1}, Step{0, "abc", 0, TRUE, 1}, Step{0, "cba", 0, FALSE, 1},
                          Step{1, "abc", 1, TRUE, 1}}) {
        SCOPED_TRACE(s.column);
        ClickHeading(s.column);
        // CompareRows ignores the column, so column 0 ascending gives abc as well.
        EXPECT_EQ(Order(), s.order);
        EXPECT_EQ(list.GetSortColumn(), s.sortColumn);
        EXPECT_EQ(list.IsSortAscending(), s.ascending);
        EXPECT_EQ(g_beeps.size(), s.beeps);
    }
}

TEST_F(SortList, AColumnPastTheMasksBitsBeepsAndARowAddedIsPlacedByResort)
{
    CSortListCtrl& list = Make(0, 0xFFFFFFFF);
    Fill();
    ASSERT_TRUE(list.SortItems(CompareRows, DWORD_PTR(&list)));
    NMLISTVIEW click{};
    click.hdr.hwndFrom = list.m_hWnd;
    click.hdr.idFrom = 40;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    // Column 32 is past the 32-bit mask, 40 is further still, and -1 names no column; each
    // notification goes to the parent under the list's id 40 and beeps once.
    for (int column : {32, 40, -1}) {
        g_beeps.clear();
        click.iSubItem = column;
        m_parent.SendMessage(WM_NOTIFY, 40, LPARAM(&click));
        EXPECT_EQ(g_beeps.size(), 1u) << column;
    }
    EXPECT_EQ(list.GetSortColumn(), -1);

    list.Resort(0, FALSE);
    list.InsertItem(3, "d");
    list.SetItemData(3, 4);
    list.ResortByHeader();
    // Sorting is descending by column 0, so ResortByHeader puts the new row, with data 4, first:
    // dcba.
    EXPECT_EQ(Order(), "dcba");
}

TEST_F(SortList, ADialogsListTakesItsHeaderWhenSubclassedAndGivesItBack)
{
    // A plain list view is made outside the class, as a dialog would make it, with id 41.
    HWND window = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200,
                                  m_parent.m_hWnd, reinterpret_cast<HMENU>(uintptr_t(41)), nullptr, nullptr);
    ASSERT_TRUE(window);
    HWND header = HWND(::SendMessageA(window, LVM_GETHEADER, 0, 0));
    {
        CSortListCtrl list(int(kEmptyTextId), 0x1);
        ASSERT_TRUE(list.SubclassWindow(window));
        EXPECT_EQ(list.GetSortedHeader().m_hWnd, header);
        list.InsertColumn(0, "Time", LVCFMT_LEFT, 80);
        ASSERT_TRUE(list.SortItems(CompareRows, DWORD_PTR(&list)));
        list.Resort(0, FALSE);
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        ASSERT_TRUE(list.GetSortedHeader().GetItem(0, &item));
        EXPECT_TRUE(item.fmt & HDF_OWNERDRAW);
        list.UnsubclassWindow();
    }
    // The header must outlive the subclassing object, since it belongs to the list window.
    EXPECT_TRUE(IsWindow(header)) << "the header is the list window's";
    DestroyWindow(window);
}

} // namespace
