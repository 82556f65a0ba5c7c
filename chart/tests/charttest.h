// Test support: a chart window on a parent of its own, created and initialised as a client
// does, with helpers for times and for letting the staged layout finish.
#ifndef QX_CHART_TESTS_CHARTTEST_H
#define QX_CHART_TESTS_CHARTTEST_H

#include "charter.h"

#include "chartctl/chartformat.h"
#include "ui/modal.h"
#include "ui/qtwidget.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace charttest {

// A local date-time value.
inline double Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    ChartDateParts p;
    p.year = year;
    p.month = month;
    p.day = day;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
    return ChartDateFromParts(p);
}

inline COleDateTime At(int hour, int minute, int second = 0)
{
    return COleDateTime(Date(2024, 3, 1, hour, minute, second));
}

// What a window shows after painting it again.
inline QImage Shown(HWND window)
{
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    return WidgetFromHandle(window)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels within `rect` near `color` (text is smoothed at its edges).
inline int InkPixels(const QImage& image, const RECT& rect, COLORREF color)
{
    int count = 0;
    for (int y = std::max(0, int(rect.top)); y < std::min(image.height(), int(rect.bottom)); ++y)
        for (int x = std::max(0, int(rect.left)); x < std::min(image.width(), int(rect.right)); ++x) {
            const QRgb p = image.pixel(x, y);
            count += std::abs(qRed(p) - GetRValue(color)) < 48 &&
                     std::abs(qGreen(p) - GetGValue(color)) < 48 &&
                     std::abs(qBlue(p) - GetBValue(color)) < 48;
        }
    return count;
}

// The parent records the commands posted to it.
class CParent : public CWnd
{
public:
    std::vector<WPARAM> commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The library started and a top-level window for charts to be children of.
inline bool CreateParent(CWnd& parent)
{
    InitVistrelDLL();
    WNDCLASSA cls{};
    cls.lpfnWndProc = DefWindowProcA;
    cls.lpszClassName = "QxTrendTestParent";
    RegisterClassA(&cls);
    return parent.CreateEx(0, "QxTrendTestParent", "chart test", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500),
                           nullptr, 0) != FALSE;
}

// Records the items of every popup menu shown and answers it with `answer` as it is then; every
// other modal loop is cancelled. Answers the hook it replaced.
inline ModalLoopHook RecordMenus(std::vector<std::vector<UINT>>& menus, const INT_PTR& answer)
{
    return SetModalLoopHook([&menus, &answer](const SModalLoop& loop) -> INT_PTR {
        if (loop.kind != EModalKind::Menu)
            return 2;
        std::vector<UINT> ids;
        for (int i = 0; i < ::GetMenuItemCount(loop.menu); ++i)
            ids.push_back(::GetMenuItemID(loop.menu, i));
        menus.push_back(ids);
        return answer;
    });
}

class ChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateParent(parent));
        ASSERT_TRUE(chart.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(5, 5, 300, 200), &parent,
                                 CVistrel::kChartId));
        chart.SetSizeAndPosition(0, 0, width, height);
        chart.Initialize();
        parent.ShowWindow(SW_SHOW);
        previousHook = RecordMenus(menus, menuAnswer);
    }
    void TearDown() override { SetModalLoopHook(previousHook); }

    // Paints until the staged layout is done.
    void Settle()
    {
        for (int i = 0; i < 8 && (chart.GetPositionningState() != 0 || i == 0); ++i) {
            chart.Repaint();
            UpdateWindow(chart.m_hWnd);
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    int width = 600, height = 400;
    CParent parent;
    CCharter chart;
    ModalLoopHook previousHook;
    std::vector<std::vector<UINT>> menus;
    INT_PTR menuAnswer = 0;
};

} // namespace charttest

#endif
