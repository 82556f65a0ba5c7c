// The widgets of browse combos: the image list, the image combo (images, data, completion, end
// of edit), the column tree (items, columns, selection, drawing), the layout manager and the
// dialog item helpers.
#include "uitest.h"

#include "ui/columntree.h"
#include "ui/controls.h"
#include "ui/dlgitems.h"
#include "ui/imagecombo.h"
#include "ui/layoutmanager.h"
#include "ui/msgmap.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <string>
#include <vector>

using namespace uitest;

namespace {

// A parent window that records the notifications of its children.
class CRecordingParent : public CWnd
{
public:
    // One notification as the parent saw it; selection starts at -2 because -1 is a real
    // ICBN_ENDEDIT value (no entry matched).
    struct SNote
    {
        UINT code;
        std::string text;
        BOOL changed;
        int selection;
    };
    std::vector<SNote> notes;

    // Records every WM_NOTIFY code, reads the header as NMIMAGECOMBOEDIT only for ICBN_ENDEDIT,
    // then passes it to the base class so the default handling still runs.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        SNote note{header->code, "", FALSE, -2};
        if (header->code == ICBN_ENDEDIT) {
            auto* edit = reinterpret_cast<NMIMAGECOMBOEDIT*>(lParam);
            note.text = edit->text;
            note.changed = edit->changed;
            note.selection = edit->selection;
        }
        notes.push_back(note);
        return CWnd::OnNotify(wParam, lParam, result);
    }
};

// size × size pixels of one colour with the alpha byte forced opaque; the default 16 gives 256
// pixels, the count the drawing test expects for one whole image.
std::vector<uint32_t> Solid(uint32_t colour, int size = 16)
{
    return std::vector<uint32_t>(size_t(size) * size_t(size), 0xFF000000u | colour);
}

// UpdateWindow first, so that pending paints have run before the widget is grabbed; RGB32 lets
// callers compare pixels with the alpha masked off.
QImage Shown(HWND window)
{
    UpdateWindow(window);
    return WidgetFromHandle(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// QRect's right() and bottom() are inclusive (x + width - 1), so the loops cover exactly width ×
// height pixels; only the low 24 bits (RGB) are compared.
int CountPixels(const QImage& image, const QRect& area, uint32_t colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) == colour)
                ++count;
    return count;
}

// A grey level below 100 counts as text ink; used to tell whether anything was written in a
// column.
int CountDark(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++count;
    return count;
}

// Each test gets a visible 400 × 300 popup that records its children's notifications; TearDown
// destroys it, and its children with it.
class BrowseWidgets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(
            m_parent.CreateEx(0, nullptr, "Parent", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
    }
    void TearDown() override { m_parent.DestroyWindow(); }

    // Dispatches WM_CHAR straight to the window without the queue; the cast through unsigned char
    // keeps bytes above 127 from sign-extending into WPARAM, and lParam 1 is a repeat count of
    // one.
    void Type(HWND window, const std::string& text)
    {
        for (char c : text) {
            MSG msg{window, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1, GetTickCount(), {}};
            DispatchMessageA(&msg);
        }
    }

    CRecordingParent m_parent;
};

TEST(ImageList, CutsAStripAndKeysOutTheColour)
{
    // A strip of two 2×2 images: the first red with one magenta pixel, the second blue.
    const uint32_t m = 0xFF00FF, r = 0xFF0000, b = 0x0000FF;
    // Rows of the 4 × 2 bitmap: row 0 is r m b b, row 1 is r r b b; image 0 is columns 0–1 (r m /
    // r r), image 1 is columns 2–3, all blue.
    std::vector<uint32_t> strip = {r, m, b, b, r, r, b, b, 0x123456};
    HBITMAP bitmap = CreateBitmap(4, 2, 1, 32, strip.data());
    ASSERT_TRUE(bitmap);
    CImageList images;
    // A zero image width is refused.
    EXPECT_FALSE(images.Create(0, 16));
    ASSERT_TRUE(images.Create(2, 2));
    // Add gives the index of the first image it cut, here 0.
    EXPECT_EQ(images.Add(bitmap, RGB(255, 0, 255)), 0);
    ASSERT_EQ(images.GetImageCount(), 2);
    // The magenta pixel, matching the key colour, becomes 0 (alpha 0); the others keep full alpha.
    EXPECT_EQ(*images.Pixels(0), (std::vector<uint32_t>{0xFFFF0000u, 0u, 0xFFFF0000u, 0xFFFF0000u}));
    EXPECT_EQ(*images.Pixels(1), (std::vector<uint32_t>(4, 0xFF0000FFu)));
    EXPECT_EQ(images.Pixels(2), nullptr);
    EXPECT_EQ(images.Pixels(-1), nullptr);
    // A bitmap narrower than one image adds nothing.
    CImageList wide;
    ASSERT_TRUE(wide.Create(16, 2));
    // The 4-pixel-wide bitmap cannot supply one 16-pixel image, so -1 and no image.
    EXPECT_EQ(wide.Add(bitmap, RGB(255, 0, 255)), -1);
    EXPECT_EQ(wide.GetImageCount(), 0);
    DeleteObject(bitmap);
}

TEST_F(BrowseWidgets, ComboEntriesCarryImagesAndData)
{
    CImageList images;
    images.Create(16, 16);
    images.AddPixels(Solid(0xFF0000));
    images.AddPixels(Solid(0x00FF00));
    CImageComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, RECT{10, 10, 160, 150}, &m_parent, 40));
    combo.SetImageList(&images);
    // -1 appends; inserting Alpha at 0 moves Beta to 1, so Gamma lands at 2 with image 7, which
    // the two-image list does not have.
    EXPECT_EQ(combo.InsertItem(-1, "Beta", 1, 22), 0);
    EXPECT_EQ(combo.InsertItem(0, "Alpha", 0, 11), 0);
    EXPECT_EQ(combo.InsertItem(-1, "Gamma", 7, 33), 2);
    EXPECT_EQ(combo.GetItemImage(0), 0);
    EXPECT_EQ(combo.GetItemImage(1), 1);
    EXPECT_EQ(combo.GetItemImage(2), 7);
    EXPECT_EQ(combo.GetItemData(1), DWORD_PTR(22));
    // An index past the end gives -1 rather than an image.
    EXPECT_EQ(combo.GetItemImage(3), -1);

    // The dropped list shows each entry's image at its left; an image the list lacks shows none.
    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(combo.m_hWnd));
    ASSERT_NE(widget, nullptr);
    auto iconPixel = [&](int index, int x, int y) {
        return widget->itemIcon(index).pixmap(16, 16).toImage().pixel(x, y) & 0xFFFFFFu;
    };
    // Alpha shows red image 0; pixel (0, 15) of Beta's green image checks that its icon is filled
    // to the corner.
    EXPECT_EQ(iconPixel(0, 8, 8), 0xFF0000u);
    EXPECT_EQ(iconPixel(1, 0, 15), 0x00FF00u);
    // Gamma's image 7 is missing from the list, so its icon stays null.
    EXPECT_TRUE(widget->itemIcon(2).isNull());
    EXPECT_EQ(widget->iconSize(), QSize(16, 16));

    // Deleting Alpha moves Beta to index 0, image 1 with it.
    EXPECT_TRUE(combo.DeleteItem(0));
    EXPECT_EQ(combo.GetItemImage(0), 1);
    combo.ResetItems();
    EXPECT_EQ(combo.GetCount(), 0);
    EXPECT_EQ(combo.GetItemImage(0), -1);
}

TEST_F(BrowseWidgets, TypedPrefixIsCompletedWithoutRegardToCase)
{
    CImageComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, RECT{10, 10, 160, 150}, &m_parent, 41));
    for (const char* text : {"Pump1", "pressure", "Level"})
        combo.InsertItem(-1, text, -1, 0);
    HWND edit = GetDlgItem(combo.m_hWnd, IDC_COMBO_EDIT);
    ASSERT_TRUE(edit);

    struct Case
    {
        BOOL caseSensitive;
        const char* typed;
        const char* shown;
        int found;
    };
    // Traced for "pu" without case: Pump1 is the first entry starting with it, so "pu" plus the
    // rest "mp1" shows as "pump1"; with case, "pu" matches neither "Pump1" nor "pressure" and
    // stays as typed.
    const Case cases[] = {
        {FALSE, "pu", "pump1", 0},                               // the typed part stays as typed
        {FALSE, "LE", "LEvel", 2}, {FALSE, "pr", "pressure", 1}, // the first entry that begins with it
        {FALSE, "x", "x", -1},     {TRUE, "pu", "pu", -1},       {TRUE, "Pu", "Pump1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        combo.SetCaseSensitive(c.caseSensitive);
        // Cleared before each case so the typed characters form the whole prefix.
        combo.SetEditText("");
        Type(edit, c.typed);
        EXPECT_EQ(std::string(combo.GetEditText()), c.shown);
        EXPECT_EQ(combo.FindPrefix(c.typed), c.found);
    }
    // Deleting a character does not complete again.
    combo.SetCaseSensitive(FALSE);
    combo.SetEditText("");
    // "lev" keeps its lower case and gets "el" from "Level".
    Type(edit, "lev");
    EXPECT_EQ(std::string(combo.GetEditText()), "level");
    combo.SetEditText("lev");
    // A backspace on "lev" leaves "le" rather than completing it back to "level".
    Type(edit, "\b");
    EXPECT_EQ(std::string(combo.GetEditText()), "le");
    // Exact matching ignores case here ("LEVEL" finds index 2), and a mere prefix ("Leve") is no
    // match; an empty prefix finds nothing.
    EXPECT_EQ(combo.FindExact("LEVEL"), 2);
    EXPECT_EQ(combo.FindExact("Leve"), -1);
    EXPECT_EQ(combo.FindPrefix(""), -1);
}

TEST_F(BrowseWidgets, EndOfEditTellsTheParentOnReturnAndFocusLoss)
{
    CImageComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, RECT{10, 10, 160, 150}, &m_parent, 42));
    combo.InsertItem(-1, "Flow", -1, 0);
    HWND other = CreateWindowExA(0, WC_EDITA, "", WS_CHILD | WS_VISIBLE, 10, 60, 80, 20, m_parent.m_hWnd,
                                 reinterpret_cast<HMENU>(uintptr_t(43)), nullptr, nullptr);
    HWND edit = GetDlgItem(combo.m_hWnd, IDC_COMBO_EDIT);
    // Text set by the program, not typed, so Return reports changed FALSE, and "fl" names no entry
    // exactly, hence selection -1.
    combo.SetEditText("fl");
    m_parent.notes.clear();
    // Return is seen before the dialog acts on it, and is not consumed.
    MSG key{edit, WM_KEYDOWN, VK_RETURN, 1, GetTickCount(), {}};
    // FALSE lets the dialog still act on Return after the parent is told.
    EXPECT_FALSE(combo.PreTranslateMessage(&key));
    ASSERT_EQ(m_parent.notes.size(), 1u);
    EXPECT_EQ(m_parent.notes[0].code, ICBN_ENDEDIT);
    EXPECT_FALSE(m_parent.notes[0].changed);
    EXPECT_EQ(m_parent.notes[0].selection, -1);

    ::SetFocus(edit);
    // Typing "o" after "fl" completes to "flow"; losing the focus then reports the change with
    // entry 0, Flow, selected.
    Type(edit, "o");
    ::SetFocus(other);

    // Searches from the second note on, past the Return one, since the focus change may bring
    // other notifications first.
    auto ended = std::find_if(m_parent.notes.begin() + 1, m_parent.notes.end(),
                              [](const auto& note) { return note.code == ICBN_ENDEDIT; });
    ASSERT_NE(ended, m_parent.notes.end());
    EXPECT_TRUE(ended->changed);
    EXPECT_EQ(ended->text, "flow");
    EXPECT_EQ(ended->selection, 0);
    // The next edit starts from there: unchanged.
    EXPECT_FALSE(combo.IsEditChanged());
    DestroyWindow(other);
}

class CTreeFixture : public BrowseWidgets
{
protected:
    // A tree of Station > Group > Tag, image 0 red and 1 blue, with two columns after the tree
    // column; only Tag gets column texts and data.
    void SetUp() override
    {
        BrowseWidgets::SetUp();
        m_images.Create(16, 16);
        m_images.AddPixels(Solid(0xFF0000));
        m_images.AddPixels(Solid(0x0000FF));
        ASSERT_TRUE(m_tree.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &m_parent, 1003));
        m_tree.SetImageList(&m_images);
        m_tree.SetTreeStyle(CTS_HASBUTTONS | CTS_HASLINES | CTS_LINESATROOT);
        EXPECT_EQ(m_tree.InsertColumn(1, "Description", 100), 1);
        EXPECT_EQ(m_tree.InsertColumn(2, "Address", 50), 2);
        m_station = m_tree.InsertItem("Station", 0);
        m_group = m_tree.InsertItem("Group", 0, m_station);
        m_tag = m_tree.InsertItem("Tag", 1, m_group);
        m_tree.SetSubItemText(m_tag, 1, "a tag");
        m_tree.SetSubItemText(m_tag, 2, "00FF");
        m_tree.SetItemData(m_tag, 77);
    }
    CImageList m_images;
    CColumnTreeCtrl m_tree;
    HCTITEM m_station = nullptr, m_group = nullptr, m_tag = nullptr;
};

TEST_F(CTreeFixture, ItemsColumnsAndExpansion)
{
    EXPECT_EQ(m_tree.GetCount(), 3);
    EXPECT_EQ(m_tree.GetRootItem(), m_station);
    EXPECT_EQ(m_tree.GetChildItem(m_station), m_group);
    EXPECT_EQ(m_tree.GetParentItem(m_tag), m_group);
    EXPECT_EQ(m_tree.GetNextSiblingItem(m_group), nullptr);
    EXPECT_EQ(std::string(m_tree.GetItemText(m_tag, 2)), "00FF");
    EXPECT_EQ(m_tree.GetItemData(m_tag), DWORD_PTR(77));
    EXPECT_EQ(std::string(m_tree.GetColumnTitle(1)), "Description");
    EXPECT_EQ(m_tree.GetColumnWidth(2), 50);
    // Only the top level shows until its items are expanded.
    EXPECT_EQ(m_tree.VisibleItems(), (std::vector<HCTITEM>{m_station}));
    EXPECT_TRUE(m_tree.EnsureVisible(m_tag));
    EXPECT_EQ(m_tree.VisibleItems(), (std::vector<HCTITEM>{m_station, m_group, m_tag}));
    // A column put in the middle shifts the items' texts along.
    EXPECT_EQ(m_tree.InsertColumn(1, "First", 40), 1);
    EXPECT_EQ(std::string(m_tree.GetItemText(m_tag, 3)), "00FF");
    EXPECT_EQ(std::string(m_tree.GetItemText(m_tag, 1)), "");
    // A foreign handle is refused.
    SColumnTreeItem stranger;
    EXPECT_FALSE(m_tree.SetItemData(&stranger, 1));
    EXPECT_EQ(m_tree.InsertItem("x", 0, &stranger), nullptr);
}

TEST_F(CTreeFixture, ClicksSelectAndTellTheParent)
{
    m_tree.EnsureVisible(m_tag);
    RECT row{};
    ASSERT_TRUE(m_tree.GetItemRect(m_tag, &row));
    // Tag is the third visible row and no header is shown, so its top is 2 × RowHeight.
    EXPECT_EQ(row.top, 2 * CColumnTreeCtrl::RowHeight);
    m_parent.notes.clear();
    SendMessageA(m_tree.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, row.top + 5));
    EXPECT_EQ(m_tree.GetSelectedItem(), m_tag);
    SendMessageA(m_tree.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, row.top + 5));
    std::vector<UINT> codes;
    for (const auto& note : m_parent.notes)
        codes.push_back(note.code);
    // The click gives CTN_SELCHANGED and the double click NM_DBLCLK, in that order and nothing
    // else.
    EXPECT_EQ(codes, (std::vector<UINT>{CTN_SELCHANGED, UINT(NM_DBLCLK)}));
    // Keys move the selection up; left closes the station's group, right opens it again.
    SendMessageA(m_tree.m_hWnd, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(m_tree.GetSelectedItem(), m_group);
    SendMessageA(m_tree.m_hWnd, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_FALSE(m_tree.IsExpanded(m_group));
    EXPECT_EQ(m_tree.VisibleItems().size(), 2u);
    // A click below the last row selects nothing new.
    SendMessageA(m_tree.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 190));
    EXPECT_EQ(m_tree.GetSelectedItem(), m_group);
    // Clearing takes the selection with it.
    m_tree.DeleteAllItems();
    EXPECT_EQ(m_tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(m_tree.GetCount(), 0);
}

TEST_F(CTreeFixture, DrawsHeaderImagesAndSelection)
{
    // With the header shown every row moves down by one RowHeight, so Station is at h and Tag at
    // 3h.
    m_tree.ShowHeader(TRUE);
    m_tree.SetColumnWidth(0, 150);
    m_tree.EnsureVisible(m_tag);
    m_tree.SelectItem(m_tag);
    QImage shown = Shown(m_tree.m_hWnd);
    Snapshot(m_tree.m_hWnd, "columntree");
    const int h = CColumnTreeCtrl::RowHeight;
    // Header row in its grey; the station's red image in the first row under it, indented one
    // level for the lines at the root; the tag's blue image two levels further in.
    EXPECT_EQ(shown.pixel(5, 5) & 0xFFFFFF, 0xE0E0E0u);
    // Station's 16 × 16 image gives all 256 red pixels inside a 20-pixel-wide box one Indent in;
    // Tag, two levels deeper, sits at 3 × Indent.
    EXPECT_EQ(CountPixels(shown, QRect(CColumnTreeCtrl::Indent, h, 20, h), 0xFF0000), 256);
    EXPECT_EQ(CountPixels(shown, QRect(3 * CColumnTreeCtrl::Indent, 3 * h, 20, h), 0x0000FF), 256);
    // The selected tag's text has the highlight behind it; the columns' texts are drawn past the
    // tree column.
    const uint32_t highlight = GetSysColor(COLOR_HIGHLIGHT);
    // GetSysColor returns 0x00BBGGRR; reordered into the 0xRRGGBB form that QImage pixels carry.
    const uint32_t highlightRgb =
        (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
    EXPECT_GT(CountPixels(shown, QRect(3 * CColumnTreeCtrl::Indent + 20, 3 * h, 30, h), highlightRgb), 50);
    // Columns past 150 hold Tag's sub-texts, which are dark; Station's row has none there, so no
    // dark pixels.
    EXPECT_GT(CountDark(shown, QRect(150, 3 * h, 100, h)), 5);
    EXPECT_EQ(CountDark(shown, QRect(150, h, 100, h)), 0);
    // Fitting the tree column takes the deepest item's indent, image and text.
    const int fitted = m_tree.FitTreeColumn();
    EXPECT_GT(fitted, 3 * CColumnTreeCtrl::Indent + 16);
    EXPECT_LT(fitted, 150);
}

TEST_F(BrowseWidgets, ALongTreeScrollsByBarWheelAndKeys)
{
    CColumnTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL,
                            RECT{0, 0, 200, 10 * CColumnTreeCtrl::RowHeight}, &m_parent, 1004));
    std::vector<HCTITEM> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(tree.InsertItem(("item " + std::to_string(i)).c_str(), -1));
    auto bar = [&] {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        GetScrollInfo(tree.m_hWnd, SB_VERT, &info);
        return std::vector<int>{info.nMin, info.nMax, int(info.nPage), info.nPos};
    };
    RECT client{};
    tree.GetClientRect(&client);
    const int shown = int(client.bottom) / CColumnTreeCtrl::RowHeight;
    // One scroll unit per row: range 0–29, page the rows that fit in the client area, position 0.
    EXPECT_EQ(bar(), (std::vector<int>{0, 29, shown, 0}));
    // One wheel notch down scrolls three rows, so items[3] is now the row at the top.
    SendMessageA(tree.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), 0);
    EXPECT_EQ(tree.GetScrollRow(), 3);
    EXPECT_EQ(tree.HitTest(POINT{5, 2}), items[3]);
    // A thumb position of 100 is held to 30 - shown, the last position where the final row still
    // fits.
    SendMessageA(tree.m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 100), 0); // held within the rows
    EXPECT_EQ(tree.GetScrollRow(), 30 - shown);
    EXPECT_EQ(bar()[3], 30 - shown);
    SendMessageA(tree.m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
    EXPECT_EQ(tree.GetScrollRow(), 0);
    // End selects the last item and shows it; Home the first.
    SendMessageA(tree.m_hWnd, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(tree.GetSelectedItem(), items[29]);
    RECT row{};
    EXPECT_TRUE(tree.GetItemRect(items[29], &row));
    EXPECT_LE(row.bottom, client.bottom);
    SendMessageA(tree.m_hWnd, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(tree.GetScrollRow(), 0);
    // Fewer rows than the window holds: nothing to scroll.
    tree.DeleteAllItems();
    tree.InsertItem("one", -1);
    EXPECT_EQ(tree.GetScrollRow(), 0);
    EXPECT_EQ(bar()[1], 0);
}

TEST_F(BrowseWidgets, LayoutTiesEdgesToTheWindowAndToSiblings)
{
    auto make = [&](UINT id, RECT rect) {
        return CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, m_parent.m_hWnd,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    };
    make(IDOK, RECT{0, 0, 75, 23});
    make(IDCANCEL, RECT{0, 0, 75, 23});
    make(1003, RECT{0, 0, 50, 50});
    CLayoutManager layout;
    layout.Attach(&m_parent);
    // Set in an order where the tree comes before the OK button it is tied to.
    ASSERT_TRUE(layout.SetConstraint(1003, LM_TOP, LM_TOP, 10));
    ASSERT_TRUE(layout.SetConstraint(1003, LM_LEFT, LM_LEFT, 10));
    ASSERT_TRUE(layout.SetConstraint(1003, LM_RIGHT, LM_RIGHT, -10));
    // The tree's bottom is tied to the top of the OK button, whose own constraints only come
    // later.
    ASSERT_TRUE(layout.SetConstraint(1003, LM_BOTTOM, LM_TOP, -10, IDOK));
    ASSERT_TRUE(layout.SetConstraint(IDOK, LM_BOTTOM, LM_BOTTOM, -10));
    ASSERT_TRUE(layout.SetConstraint(IDOK, LM_RIGHT, LM_LEFT, -10, IDCANCEL));
    ASSERT_TRUE(layout.SetConstraint(IDCANCEL, LM_BOTTOM, LM_BOTTOM, -10));
    ASSERT_TRUE(layout.SetConstraint(IDCANCEL, LM_RIGHT, LM_RIGHT, -10));
    // Left cannot be tied to a top edge; an unknown id, and a control tied to itself, are refused
    // as well.
    EXPECT_FALSE(layout.SetConstraint(IDOK, LM_LEFT, LM_TOP, 0, IDCANCEL)); // axes differ
    EXPECT_FALSE(layout.SetConstraint(4242, LM_LEFT, LM_LEFT, 0));
    EXPECT_FALSE(layout.SetConstraint(IDOK, LM_LEFT, LM_LEFT, 0, IDOK));
    ASSERT_TRUE(layout.RedrawLayout());

    auto place = [&](UINT id) {
        RECT rect{};
        GetWindowRect(GetDlgItem(m_parent.m_hWnd, int(id)), &rect);
        MapWindowPoints(nullptr, m_parent.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        return std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom};
    };
    RECT client{};
    m_parent.GetClientRect(&client);
    const LONG w = client.right, h = client.bottom;
    // Cancel keeps its 75 × 23 size: right w - 10 and bottom h - 10 give left w - 85 and top h -
    // 33; OK's right is Cancel's left minus 10 (w - 95); the tree's bottom is OK's top minus 10 (h
    // - 43).
    EXPECT_EQ(place(IDCANCEL), (std::vector<LONG>{w - 85, h - 33, w - 10, h - 10}));
    EXPECT_EQ(place(IDOK), (std::vector<LONG>{w - 170, h - 33, w - 95, h - 10}));
    EXPECT_EQ(place(1003), (std::vector<LONG>{10, 10, w - 10, h - 43}));
}

TEST_F(BrowseWidgets, FreeIdsSiblingsAndTabOrder)
{
    auto make = [&](UINT id) {
        return CreateWindowExA(0, WC_BUTTONA, "", WS_CHILD, 0, 0, 10, 10, m_parent.m_hWnd,
                               reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    };
    HWND a = make(100);
    // With only id 100 taken, the search starts from 32767 and goes down to the first id no child
    // uses.
    EXPECT_EQ(FindFreeControlId(m_parent.m_hWnd), 32767u);
    HWND top = make(32767);
    EXPECT_EQ(FindFreeControlId(m_parent.m_hWnd), 32766u);
    make(32766);
    EXPECT_EQ(FindFreeControlId(m_parent.m_hWnd), 32765u);
    // A given start is returned when free (101); 100 is taken, so the search goes down to 99.
    EXPECT_EQ(FindFreeControlId(m_parent.m_hWnd, 101), 101u);
    EXPECT_EQ(FindFreeControlId(m_parent.m_hWnd, 100), 99u);
    HWND b = make(200);
    HWND c = make(201);
    // Siblings in creation order: the two after a are 32767 and 32766; after b only c is left,
    // fewer than the five asked for.
    EXPECT_EQ(NextSiblings(a, 2), (std::vector<HWND>{top, GetDlgItem(m_parent.m_hWnd, 32766)}));
    EXPECT_EQ(NextSiblings(b, 5), (std::vector<HWND>{c}));
    // The last one made goes right after the first.
    EXPECT_TRUE(PlaceAfterInTabOrder(c, a));
    EXPECT_EQ(NextSiblings(a, 2), (std::vector<HWND>{c, top}));
    // The parent is no sibling of c, so the move is refused.
    EXPECT_FALSE(PlaceAfterInTabOrder(c, m_parent.m_hWnd));
}

} // namespace
