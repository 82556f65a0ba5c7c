// What the chronology list and the sampling table answer alike: they draw no curves and have no
// axes, cursors or panel, so those operations change nothing and the state getters answer as a
// list does (the automatic states TRUE, no cursor, no title). Also the walk both use to reach a
// row of an ordered store from the row read last.
#ifndef QX_CONTROLS_HISTORY_LISTEDAPPEARANCE_H
#define QX_CONTROLS_HISTORY_LISTEDAPPEARANCE_H

#include "history/chartappearance.h"

#include "ui/winuser.h"

#include <cstdlib>

// Posted by a list or table appearance to its own window as a download begins: the last
// download's values are freed once the control has answered the engine's request for its
// requests, while the window waits for the first records. Freed at once, inside that answer,
// they held the download up (about 1 ms a 5000 values of the list).
constexpr UINT WM_LISTED_FREEDISCARDED = WM_APP + 40;

class CListedChartAppearance : public CBaseChart
{
public:
    void Initialize() override {}
    void SetPanelColor(COLORREF) override {}
    void SetPanelTitle(const char*) override {}
    CString GetPanelTitle() override { return CString(); }
    void SetAutomaticZoomState(BOOL) override {}
    BOOL GetAutomaticZoomState() override { return TRUE; }
    void SetAutomaticScrollState(BOOL) override {}
    BOOL GetAutomaticScrollState() override { return TRUE; }
    void SetAutomaticVerticalScrollState(BOOL) override {}
    BOOL GetAutomaticVerticalScrollState() override { return TRUE; }
    void SetCursorsColor(COLORREF) override {}
    void SetCursorsState(int) override {}
    int GetCursorsState() override { return 0; }
    void SetTimeScaleSize(double) override {}
    void SetBottomAxisAutoScale(BOOL) override {}
    void Legend(BOOL) override {}
    void SetCurveLineColor(int, COLORREF) override {}
    void SetCurvePointVisibility(int, BOOL) override {}
    void SetCurveLineWidth(int, long) override {}
    void SetCurveAxisVisibility(int, BOOL) override {}
    void SetCurveAxisRightSide(int, BOOL) override {}
    void SetCurveAutoScale(int, BOOL) override {}
    void SetCurveMinMax(int, double, double) override {}
    void SetCurveStyle(int, int) override {}
};

// Moves `cursor`, standing at `cursorRow` of an ordered store of `count` entries (-1: nowhere
// yet), to `position` (0 to count - 1), from the nearest of the first entry, the cursor and the
// end: painting and copying read row after row, so each read is a step or two.
template <class Iterator>
void MoveRowCursor(Iterator first, Iterator end, int count, int position, Iterator& cursor, int& cursorRow)
{
    if (cursorRow < 0 || position < std::abs(position - cursorRow)) {
        cursor = first;
        cursorRow = 0;
    }
    if (count - position < std::abs(position - cursorRow)) {
        cursor = end;
        cursorRow = count;
    }
    for (; cursorRow < position; ++cursorRow)
        ++cursor;
    for (; cursorRow > position; --cursorRow)
        --cursor;
}

#endif
