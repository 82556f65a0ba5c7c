// The measuring cursors, their drawing over the picture, and zoom and scroll by mouse and keys.
#include "chartergraph.h"

#include "bundleresources.h"

#include <algorithm>

void CCharterGraph::SetCursorsState(int count)
{
    if (count < 0 || count > 2)
        return;
    // On first use, while either position is still -1, the cursors go to a quarter and three
    // quarters of the plot width. For a plot from 100 to 500 that gives 200 and 400. A count
    // outside 0 to 2 has already returned without changing anything.
    if (m_cursorX[0] == -1 || m_cursorX[1] == -1) {
        CRect plot = GetPlotRect();
        m_cursorX[0] = plot.left + (plot.right - plot.left) / 4;
        m_cursorX[1] = plot.left + 3 * (plot.right - plot.left) / 4;
    }
    m_cursorCount = count;
    // This clears the texts of the cursors that are no longer shown, so the legend refreshed next
    // drops them. A count of 2 clears nothing.
    m_series.InitCursorsValue(count);
    LegendRefresh();
    Positionning();
}

CString CCharterGraph::CursorLabel(int cursor)
{
    // CalcPosPoint turns the cursor's pixel into a bottom-axis value. The temporary serie is used
    // only to format that value as time text.
    double t = BottomAxis().CalcPosPoint(m_cursorX[cursor]);
    CString label = cursor == 0 ? "C1 : " : "C2 : ";
    CCharterSerie text; // the curves' time text, with this chart's milliseconds
    text.SetShowMSec(m_showMSec);
    return label + text.TimeText(t);
}

void CCharterGraph::DrawCursors()
{
    // Labels in the inverted colour on a cell of the cursors' colour, so they read on any curve.
    CChartCanvas& canvas = Canvas();
    canvas.SetFontHeight(13);
    canvas.SetFontColor(m_cursorsColor ^ 0xFFFFFF);
    canvas.SetBrushColor(m_cursorsColor);
    canvas.SetBrushStyle(BS_SOLID);
    canvas.SetPenColor(m_cursorsColor);
    int top = Axis(kChartTopAxis).Position(), bottom = Axis(kChartBottomAxis).Position();
    for (int k = 0; k < m_cursorCount; ++k) {
        int x = m_cursorX[k];
        CString label = CursorLabel(k);
        // The text starts 3 pixels per character left of the cursor, so a 10-character label
        // starts 30 pixels left. It sits 36 pixels above the top axis, and the line runs from 18
        // pixels above the top axis down to the bottom axis.
        canvas.TextOut(x - 3 * label.GetLength(), top - 36, label.GetString());
        canvas.MoveTo(x, top - 18);
        canvas.LineTo(x, bottom);
    }
    // The per-series cursor values are recomputed from the current pixel positions on every draw.
    // The minimum, maximum and difference need both cursors, so they are computed only when two
    // are shown.
    if (m_cursorCount >= 1)
        m_series.Cursor1Values(m_cursorX[0]);
    if (m_cursorCount == 2) {
        m_series.Cursor2Values(m_cursorX[1]);
        m_series.CalcCursorsValues();
    }
    LegendRefresh();
}

void CCharterGraph::OnAfterDraw()
{
    // After each draw, m_positioning steps from 3 to 2 to 1 to 0. Each of the first two steps
    // changes the layout and returns after Repaint, so the next draw sees the new layout. While at
    // 0, labels that outgrew their room restart positioning, and the cursors are not drawn in that
    // pass.
    if (m_positioning == 0 && AxisLabelsOutgrown()) {
        Positionning();
        return;
    }
    if (m_positioning == 3) {
        PlaceTopMargin();
        m_positioning = 2;
        Repaint();
        return;
    }
    if (m_positioning == 2) {
        PlaceAxes();
        m_positioning = 1;
        Repaint();
        return;
    }
    if (m_positioning == 1) {
        CRect plot = GetPlotRect();
        for (int k = 0; k < m_cursorCount; ++k)
            m_cursorX[k] =
                std::clamp(m_cursorX[k], int(plot.left), std::max(int(plot.left), int(plot.right)));
        m_positioning = 0;
    }
    // DrawCursors refreshes the legend itself, so the other branch only needs the refresh.
    if (m_cursorCount)
        DrawCursors();
    else
        LegendRefresh();
}

void CCharterGraph::OnDblClick()
{
    OnLegendRequest();
}

void CCharterGraph::OnResize()
{
    Positionning();
}

void CCharterGraph::OnMouseDown(int button, int, int x, int y)
{
    m_pressY = y;
    CRect plot = GetPlotRect();
    // The inside test leaves out a 3-pixel strip on the left and a 4-pixel strip on the right and
    // bottom edges.
    bool inside = x >= plot.left + 3 && x <= plot.right - 4 && y >= plot.top && y <= plot.bottom - 4;
    // m_hoverSerie comes from the last OnMouseMove. A press away from any point hides the mark
    // that is shown.
    if (m_hoverSerie < 0 && m_markShown) {
        if (CCharterSerie* s = m_series.GetSerie(m_markSerie))
            s->SetMarksVisibility(0);
        m_markShown = false;
    }
    if (m_hoverSerie >= 0 && m_series.GetSerie(m_hoverSerie)) {
        // Only one mark is shown at a time, so the previous serie's marks are hidden before the
        // hovered one is marked.
        if (m_markShown)
            if (CCharterSerie* s = m_series.GetSerie(m_markSerie))
                s->SetMarksVisibility(0);
        m_markShown = true;
        m_markSerie = m_hoverSerie;
        m_markPoint = m_hoverPoint;
        m_series.GetSerie(m_markSerie)->SetMarksVisibility(1);
        // Zooming is turned off so this press cannot start a zoom. OnMouseUp turns it back on when
        // m_autoZoom is 1.
        SetZoomAllowed(false);
        return;
    }
    if (button == kChartButtonRight) {
        m_rightPressed = true;
        if (inside && m_autoScroll == 1)
            m_scrollDrag = true;
    } else if (button == kChartButtonLeft) {
        // When both cursors are within reach, cursor 1 wins because it is tested first.
        if (m_cursorCount >= 1 && OverCursor(x, m_cursorX[0]))
            m_dragCursor[0] = true;
        else if (m_cursorCount == 2 && OverCursor(x, m_cursorX[1]))
            m_dragCursor[1] = true;
        if (m_dragCursor[0] || m_dragCursor[1])
            SetZoomAllowed(false);
        else if (inside && m_autoZoom == 1) {
            m_zoomDrag = true;
            m_zoomStart = CPoint(x, y);
        }
    }
}

void CCharterGraph::OnMouseMove(int, int x, int y)
{
    // The direction of motion decides which neighbouring point a dragged cursor snaps to.
    m_movingLeft = x <= m_lastMouse.x;
    m_lastMouse = CPoint(x, y);
    CRect plot = GetPlotRect();
    if (m_zoomDrag) {
        HCURSOR cursor = nullptr;
        // Only the pointer shape changes during a zoom drag. When the motion is mixed, the second
        // test wins, so moving right and up gives m_zoomCursors[1]. The start point itself sets no
        // cursor.
        if (x > m_zoomStart.x || y > m_zoomStart.y)
            cursor = m_zoomCursors[0];
        if (x < m_zoomStart.x || y < m_zoomStart.y)
            cursor = m_zoomCursors[1];
        if (cursor)
            ::SetCursor(cursor);
        return;
    }
    if (m_scrollDrag) {
        // Leaving the plot ends the scroll drag.
        if (x < plot.left || x > plot.right || y < plot.top || y > plot.bottom) {
            m_scrollDrag = false;
            SetCursorCode(kChartCursorArrow);
        } else if (m_verticalScroll) {
            ::SetCursor(::LoadCursorA(nullptr, IDC_SIZEALL));
        } else {
            SetCursorCode(kChartCursorHorizontalSize);
        }
        return;
    }
    // Only the first dragged cursor moves, because the loop returns after it. Past an edge the
    // cursor is pinned to that edge. Inside the plot it snaps to the tracked serie's nearest
    // point, and it falls back to the raw x when there is no such point or the point lies outside
    // the plot.
    for (int k = 0; k < 2; ++k) {
        if (!m_dragCursor[k])
            continue;
        if (x <= plot.left) {
            m_cursorX[k] = plot.left;
        } else if (x >= plot.right) {
            m_cursorX[k] = plot.right;
        } else {
            long snapped = x;
            CCharterSerie* tracked = m_series.GetSerie(m_trackedSerie);
            if (tracked && tracked->GetNearestPoint(&snapped, m_movingLeft) && snapped >= plot.left &&
                snapped <= plot.right)
                m_cursorX[k] = int(snapped);
            else
                m_cursorX[k] = x;
        }
        Repaint();
        return;
    }
    // Over a cursor, the point search is skipped, so m_hoverSerie keeps its earlier value.
    if ((m_cursorCount >= 1 && OverCursor(x, m_cursorX[0])) ||
        (m_cursorCount == 2 && OverCursor(x, m_cursorX[1]))) {
        SetCursorCode(kChartCursorSplit);
        return;
    }
    long point = -1;
    // GetMousePoint returns the first serie with a point within 4 pixels, and the hand pointer
    // shows that a press will mark that point.
    m_hoverSerie = m_series.GetMousePoint(x, y, &point);
    m_hoverPoint = m_hoverSerie >= 0 ? point : -1;
    SetCursorCode(m_hoverSerie >= 0 ? kChartCursorHand : kChartCursorArrow);
}

void CCharterGraph::OnMouseUp(int button, int, int x, int y)
{
    m_releaseY = y;
    if (button == kChartButtonLeft) {
        m_dragCursor[0] = m_dragCursor[1] = false;
        m_zoomDrag = false;
    } else if (button == kChartButtonRight) {
        // The menu opens only if the right press was not followed by a scroll, because OnScroll
        // clears m_rightPressed.
        if (m_rightPressed) {
            m_rightPressed = false;
            RequestContextMenu(CPoint(x, y));
        }
        m_scrollDrag = false;
    }
    if (m_autoZoom == 1)
        SetZoomAllowed(true);
    SetCursorCode(kChartCursorArrow);
}

void CCharterGraph::OnScroll()
{
    m_rightPressed = false;
    RequestDataStream();
}

void CCharterGraph::OnZoom()
{
    // The zoom gets the vertical span from the press to the last mouse position.
    m_axes.OnZoomEvent(m_pressY, m_lastMouse.y);
    RequestDataStream();
    Positionning();
}

void CCharterGraph::OnUndoZoom()
{
    m_axes.OnUndoZoomEvent();
    Positionning();
}

void CCharterGraph::OnGetSeriesMark(int series, int index, std::string& text)
{
    text.clear();
    // Only the one marked point gets text; every other point gets an empty text. The text reads as
    // value, time, name and description, separated by carriage returns.
    if (!m_markShown || series != m_markSerie || index != m_markPoint)
        return;
    CCharterSerie* s = m_series.GetSerie(series);
    if (!s)
        return;
    CString time, value;
    s->GetXValueText(index, &time);
    s->GetYValueText(index, &value);
    text = std::string(value.GetString()) + " - " + time.GetString() + "\r" + s->GetName().GetString() +
           "\r" + s->GetDescription().GetString();
}

// ---- manual steps

void CCharterGraph::ManualHorizontalScrollLeft()
{
    // The first argument is 0 for left and 1 for right. The long variants pass 0.75 instead of
    // 0.05, and each one asks for data for the new range.
    m_axes.ManualHorizontalScroll(0, 0.05);
    RequestDataStream();
}

void CCharterGraph::ManualHorizontalScrollRight()
{
    m_axes.ManualHorizontalScroll(1, 0.05);
    RequestDataStream();
}

void CCharterGraph::ManualHorizontalLongScrollLeft()
{
    m_axes.ManualHorizontalScroll(0, 0.75);
    RequestDataStream();
}

void CCharterGraph::ManualHorizontalLongScrollRight()
{
    m_axes.ManualHorizontalScroll(1, 0.75);
    RequestDataStream();
}

void CCharterGraph::ManualZoomPlus()
{
    // The argument 1 zooms in and 0 zooms out. Only the zoom-out paths ask for new data.
    m_axes.ManualHorizontalZoom(1);
    m_axes.ManualVerticalZoom(1);
    AutomaticBottomAxisFormat();
    Positionning();
}

void CCharterGraph::ManualZoomMoins()
{
    m_axes.ManualHorizontalZoom(0);
    m_axes.ManualVerticalZoom(0);
    RequestDataStream();
    AutomaticBottomAxisFormat();
    Positionning();
}

void CCharterGraph::ManualHorizontalZoomPlus()
{
    m_axes.ManualHorizontalZoom(1);
}

void CCharterGraph::ManualHorizontalZoomMoins()
{
    m_axes.ManualHorizontalZoom(0);
    RequestDataStream();
    AutomaticBottomAxisFormat();
}

void CCharterGraph::ManualVerticalZoomPlus()
{
    m_axes.ManualVerticalZoom(1);
    AutomaticBottomAxisFormat();
    Positionning();
}

void CCharterGraph::ManualVerticalZoomMoins()
{
    m_axes.ManualVerticalZoom(0);
    Positionning();
}

void CCharterGraph::ManualVerticalScrollUp()
{
    m_axes.ManualVerticalScroll(1);
}

void CCharterGraph::ManualVerticalScrollDown()
{
    m_axes.ManualVerticalScroll(0);
}

void CCharterGraph::ManualUndo()
{
    UndoZoom();
    AutomaticBottomAxisFormat();
}

void CCharterGraph::ManualCursorRightDeplacement(int cursor, int repeat)
{
    if (m_cursorCount == 0 || cursor < 0 || cursor >= m_cursorCount)
        return;
    CRect plot = GetPlotRect();
    int& x = m_cursorX[cursor];
    if (x >= plot.right)
        return;
    // The search starts one pixel to the right, so a cursor that already sits on a point moves on
    // to the next point. Without snapping, it steps by repeat pixels when repeat is 1 or less
    // (never below 0), and by 10 pixels otherwise. With x at 495, right edge 500 and repeat 3, the
    // step is 10 and the cursor stops at 500.
    long snapped = x + 1;
    CCharterSerie* tracked = m_series.GetSerie(m_trackedSerie);
    if (tracked && tracked->GetNearestPoint(&snapped, false) && snapped <= plot.right)
        x = int(snapped);
    else
        x = std::min(int(plot.right), x + (repeat <= 1 ? std::max(0, repeat) : 10));
    Repaint();
}

void CCharterGraph::ManualCursorLeftDeplacement(int cursor, int repeat)
{
    if (m_cursorCount == 0 || cursor < 0 || cursor >= m_cursorCount)
        return;
    CRect plot = GetPlotRect();
    int& x = m_cursorX[cursor];
    if (x <= plot.left)
        return;
    // This mirrors the right move: the search starts one pixel to the left, snaps leftward, and
    // the fallback step stops at the left edge.
    long snapped = x - 1;
    CCharterSerie* tracked = m_series.GetSerie(m_trackedSerie);
    if (tracked && tracked->GetNearestPoint(&snapped, true) && snapped >= plot.left)
        x = int(snapped);
    else
        x = std::max(int(plot.left), x - (repeat <= 1 ? std::max(0, repeat) : 10));
    Repaint();
}
