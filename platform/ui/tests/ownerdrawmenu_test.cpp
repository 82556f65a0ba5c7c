// Owner-drawn popup menu items: measured and drawn by the owner window (ODT_MENU), chosen as
// any other item.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/modal.h"

#include "gdi/wingdi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QWidget>

using namespace uitest;

TEST(OwnerDrawnMenu, OwnerMeasuresDrawsAndChooses)
{
    // `measured` and `drawn` hold menu item ids; `data` holds the itemData of each draw.
    std::vector<UINT> measured, drawn;
    std::vector<ULONG_PTR> data;
    HWND owner = CreateTestWindow(
        [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            // A wParam of 0 marks owner-draw messages that come from a menu. Messages from
            // controls fall through to std::nullopt.
            if (message == WM_MEASUREITEM && wParam == 0) {
                auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
                EXPECT_EQ(m->CtlType, UINT(ODT_MENU));
                measured.push_back(m->itemID);
                // Each owner-drawn item is 140 by 20, or 2800 pixels, of which the colour counts
                // below require at least half.
                m->itemWidth = 140;
                m->itemHeight = 20;
                return TRUE;
            }
            if (message == WM_DRAWITEM && wParam == 0) {
                auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
                drawn.push_back(d->itemID);
                data.push_back(d->itemData);
                // Each item in the colour its value names.
                HBRUSH brush = CreateSolidBrush(COLORREF(d->itemData));
                FillRect(d->hDC, &d->rcItem, brush);
                DeleteObject(brush);
                return TRUE;
            }
            return std::nullopt;
        },
        nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ASSERT_TRUE(owner);
    HMENU menu = CreatePopupMenu();
    // With MF_OWNERDRAW, the string argument carries item data instead of text. Here it is a
    // COLORREF that the draw handler uses as its fill.
    AppendMenuA(menu, MF_OWNERDRAW, 1, reinterpret_cast<LPCSTR>(ULONG_PTR(RGB(255, 0, 0))));
    AppendMenuA(menu, MF_OWNERDRAW | MF_CHECKED, 2, reinterpret_cast<LPCSTR>(ULONG_PTR(RGB(0, 0, 255))));
    // A plain string item is not measured by the owner, so only ids 1 and 2 are expected.
    AppendMenuA(menu, MF_STRING, 3, "plain");

    QImage shown;
    // The hook takes the place of the menu's modal loop. It grabs the open popup and returns 2,
    // which TrackPopupMenu with TPM_RETURNCMD gives back as the chosen command.
    ModalLoopHook previous = SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        EXPECT_EQ(loop.kind, EModalKind::Menu);
        if (QWidget* popup = QApplication::activePopupWidget())
            shown = popup->grab().toImage();
        return 2;
    });
    UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr));
    // The previous hook is restored so later code gets the normal modal loop again.
    SetModalLoopHook(previous);
    EXPECT_EQ(chosen, 2u);
    EXPECT_EQ(measured, (std::vector<UINT>{1, 2}));
    ASSERT_FALSE(shown.isNull());
    // The owner's pictures are in the menu: a red band above a blue one, 20 pixels each.
    int red = 0, blue = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QRgb p = shown.pixel(x, y) & 0xFFFFFF;
            red += p == 0xFF0000;
            blue += p == 0x0000FF;
        }
    // 140 * 20 / 2 = 1400 pixels of each colour are required.
    EXPECT_GE(red, 140 * 20 / 2);
    EXPECT_GE(blue, 140 * 20 / 2);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), 1u), drawn.end());
    EXPECT_NE(std::find(data.begin(), data.end(), ULONG_PTR(RGB(0, 0, 255))), data.end());
    DestroyMenu(menu);
    DestroyWindow(owner);
}
