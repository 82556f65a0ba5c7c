// Owner-drawn combo boxes: the parent measures and draws the dropped list's items
// (ODT_COMBOBOX, the combo's id, the item's index and data).
#include "uitest.h"

#include "ui/commctrl.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

using namespace uitest;

TEST(OwnerDrawnCombo, ParentMeasuresAndDrawsTheItems)
{
    // Pairs of (itemID, itemData), in the order the parent receives WM_DRAWITEM.
    std::vector<std::pair<UINT, ULONG_PTR>> drawn;
    UINT measuredId = 0;
    HWND parent = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_MEASUREITEM) {
                auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                EXPECT_EQ(m->CtlType, UINT(ODT_COMBOBOX));
                measuredId = m->CtlID;
                // Every item is given 18 pixels. The delegate's size hint is checked against this,
                // and the rows are painted at this height.
                m->itemHeight = 18;
                return TRUE;
            }
            if (message == WM_DRAWITEM) {
                auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
                EXPECT_EQ(d->CtlType, UINT(ODT_COMBOBOX));
                // For WM_DRAWITEM, wParam carries the control's id, which must match CtlID.
                EXPECT_EQ(wParam, WPARAM(d->CtlID));
                drawn.emplace_back(d->itemID, d->itemData);
                // itemData holds the COLORREF set through CB_SETITEMDATA, so the fill colour shows
                // which item's data reached the draw.
                HBRUSH brush = CreateSolidBrush(COLORREF(d->itemData));
                FillRect(d->hDC, &d->rcItem, brush);
                DeleteObject(brush);
                return TRUE;
            }
            return std::nullopt;
        },
        nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 300, 200});
    // The id 77 travels in the HMENU argument. CBS_OWNERDRAWFIXED gives all items one measured
    // height.
    HWND combo = CreateWindowExA(
        0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
        0, 0, 120, 100, parent, reinterpret_cast<HMENU>(uintptr_t(77)), nullptr, nullptr);
    ASSERT_TRUE(combo);
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("red"));
    SendMessageA(combo, CB_ADDSTRING, 0, LPARAM("blue"));
    SendMessageA(combo, CB_SETITEMDATA, 0, LPARAM(RGB(255, 0, 0)));
    SendMessageA(combo, CB_SETITEMDATA, 1, LPARAM(RGB(0, 0, 255)));

    auto* widget = qobject_cast<QComboBox*>(WidgetFromHandle(combo));
    ASSERT_NE(widget, nullptr);
    // The dropped list's rows are painted directly through the view's item delegate into an image,
    // without opening the popup. Row 0 covers y 0–17 and row 1 covers y 18–35.
    QAbstractItemView* view = widget->view();
    QImage list(120, 36, QImage::Format_RGB32);
    list.fill(Qt::white);
    {
        QPainter painter(&list);
        for (int row = 0; row < 2; ++row) {
            QStyleOptionViewItem option;
            option.rect = QRect(0, row * 18, 120, 18);
            EXPECT_EQ(view->itemDelegate()->sizeHint(option, widget->model()->index(row, 0)).height(), 18);
            view->itemDelegate()->paint(&painter, option, widget->model()->index(row, 0));
        }
    }
    EXPECT_EQ(measuredId, 77u);
    EXPECT_EQ(drawn, (std::vector<std::pair<UINT, ULONG_PTR>>{{0, RGB(255, 0, 0)}, {1, RGB(0, 0, 255)}}));
    // The alpha byte is masked off. QRgb is 0xAARRGGBB, so red reads 0xFF0000 even though RGB(255,
    // 0, 0) as a COLORREF is 0x0000FF. Point (60, 9) is mid row 0 and (60, 27) is mid row 1.
    EXPECT_EQ(list.pixel(60, 9) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(list.pixel(60, 27) & 0xFFFFFF, 0x0000FFu);
    DestroyWindow(parent);
}
