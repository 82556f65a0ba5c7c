// Owner-drawn list boxes: the parent measures the items once at creation (ODT_LISTBOX, the
// list's id) and draws each row with its state and data, and the framework's list box class
// draws its own items when the parent reflects the messages to it.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/controls.h"
#include "ui/dialog.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <vector>

using namespace uitest;

namespace {

// One WM_DRAWITEM as the parent saw it. The defaulted == lets std::find look for an exact item,
// state and data triple.
struct SDrawn
{
    UINT item;
    // Only the ODS_SELECTED and ODS_DISABLED bits are kept, so other state bits do not affect
    // matching.
    UINT state;
    ULONG_PTR data;
    bool operator==(const SDrawn&) const = default;
};

// Fills the item's rectangle with the COLORREF stored as its item data, then deletes the brush.
void FillItem(const DRAWITEMSTRUCT* d)
{
    HBRUSH brush = CreateSolidBrush(COLORREF(d->itemData));
    FillRect(d->hDC, &d->rcItem, brush);
    DeleteObject(brush);
}

// What the window shows once its pending layout ran.
QImage Shown(HWND window)
{
    // Runs pending events so layout and painting happen before the grab. The image is converted to
    // RGB32 so pixels compare the same way in every test.
    QApplication::processEvents();
    return WidgetFromHandle(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(OwnerDrawnList, ParentMeasuresOnceAndDrawsEachRowWithItsState)
{
    std::vector<SDrawn> drawn;
    std::vector<UINT> measured;
    HWND parent = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_MEASUREITEM) {
                auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                EXPECT_EQ(m->CtlType, UINT(ODT_LISTBOX));
                measured.push_back(m->CtlID);
                // An owner's height beyond what a list holds is held at 255.
                m->itemHeight = measured.size() == 1 ? 20 : 100000;
                return TRUE;
            }
            if (message == WM_DRAWITEM) {
                auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
                EXPECT_EQ(d->CtlType, UINT(ODT_LISTBOX));
                EXPECT_EQ(wParam, WPARAM(d->CtlID));
                drawn.push_back({d->itemID, d->itemState & (ODS_SELECTED | ODS_DISABLED), d->itemData});
                FillItem(d);
                return TRUE;
            }
            return std::nullopt;
        },
        nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    HWND list =
        CreateWindowExA(0, WC_LISTBOXA, "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 0,
                        120, 100, parent, reinterpret_cast<HMENU>(uintptr_t(55)), nullptr, nullptr);
    ASSERT_TRUE(list);
    // The measure arrives during creation, exactly once, carrying the list's id 55.
    EXPECT_EQ(measured, (std::vector<UINT>{55}));
    EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), 20);
    SendMessageA(list, LB_ADDSTRING, 0, LPARAM("red"));
    SendMessageA(list, LB_ADDSTRING, 0, LPARAM("blue"));
    SendMessageA(list, LB_SETITEMDATA, 0, LPARAM(RGB(255, 0, 0)));
    SendMessageA(list, LB_SETITEMDATA, 1, LPARAM(RGB(0, 0, 255)));
    // Selecting row 1 makes its draw carry ODS_SELECTED.
    SendMessageA(list, LB_SETCURSEL, 1, 0);

    QImage image = Shown(list);
    // With 20-pixel rows, y 10 falls in row 0 (red) and y 30 falls in row 1 (blue).
    EXPECT_EQ(image.pixel(60, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(60, 30) & 0xFFFFFF, 0x0000FFu);
    // Several paints can repeat the same item, so the checks search for entries rather than
    // compare the whole sequence.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), SDrawn{0, 0, RGB(255, 0, 0)}), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), SDrawn{1, ODS_SELECTED, RGB(0, 0, 255)}), drawn.end());

    drawn.clear();
    EnableWindow(list, FALSE);
    // The image is discarded. The call only flushes the repaint that disabling causes, so row 0 is
    // drawn again with ODS_DISABLED.
    Shown(list);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), SDrawn{0, ODS_DISABLED, RGB(255, 0, 0)}), drawn.end());

    // The second measure answers 100000 for this list, which has no LBS_HASSTRINGS.
    HWND tall = CreateWindowExA(0, WC_LISTBOXA, "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 100, 120,
                                100, parent, reinterpret_cast<HMENU>(uintptr_t(56)), nullptr, nullptr);
    EXPECT_EQ(SendMessageA(tall, LB_GETITEMHEIGHT, 0, 0), 255);
    DestroyWindow(parent);
}

// A list box class that draws its own rows: a swatch of the item's colour before its text.
class CSwatchList : public CListBox
{
public:
    // Counts MeasureItem calls. `drawn` records the ids of the items drawn.
    int measured = 0;
    std::vector<UINT> drawn;
    // The list's own overrides answer the measure and draw messages, because the parent adds no
    // handler of its own.
    void MeasureItem(LPMEASUREITEMSTRUCT item) override
    {
        ++measured;
        item->itemHeight = 16;
    }
    void DrawItem(LPDRAWITEMSTRUCT item) override
    {
        drawn.push_back(item->itemID);
        FillItem(item);
    }
};

// An empty CWnd subclass. It handles nothing itself, so the owner-draw messages it receives can
// reach the list only through the framework's reflection.
class CListParent : public CWnd
{
};

TEST(OwnerDrawnList, TheListClassDrawsItsOwnItemsThroughReflection)
{
    CListParent parent;
    ASSERT_TRUE(parent.CreateEx(0, "STATIC", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 200, 150),
                                nullptr, 0));
    CSwatchList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
                            CRect(0, 0, 100, 100), &parent, 9));
    // The list measured itself once, at creation, and its rows are the 16 pixels it chose.
    EXPECT_EQ(list.measured, 1);
    EXPECT_EQ(list.GetItemHeight(0), 16);
    // AddString returns the new row's index, which receives green as its item data.
    list.SetItemData(list.AddString("green"), RGB(0, 255, 0));
    QImage image = Shown(list.m_hWnd);
    // (50, 8) is the middle of the first 16-pixel row.
    EXPECT_EQ(image.pixel(50, 8) & 0xFFFFFF, 0x00FF00u);
    EXPECT_FALSE(list.drawn.empty());
    list.DestroyWindow();
    parent.DestroyWindow();
}

} // namespace
