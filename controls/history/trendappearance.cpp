// The chart control's trend appearance over the chart library.
#include "history/trendappearance.h"

#include "history/dynchartctrl.h"

#include "archive/exceptions.h"
#include "ui/menu.h"

#include <chrono>

CPellinXCharter::~CPellinXCharter() = default;

// Returns 0 when the chart window was made and -1 otherwise, the values a WM_CREATE handler gives.
// Without a create structure, the window gets no class or window name and the style WS_CHILD |
// WS_VISIBLE.
int CPellinXCharter::Create(LPCREATESTRUCT create, CWnd* parent)
{
    LPCSTR className = create ? create->lpszClass : nullptr;
    LPCSTR windowName = create ? create->lpszName : nullptr;
    DWORD style = create ? DWORD(create->style) : DWORD(WS_CHILD | WS_VISIBLE);
    // The window starts with an empty rectangle, and Resize gives it its place later. Its id is
    // kWindowId, which the chart's handling of the component's events is bound to.
    return CCharter::Create(className, windowName, style, CRect(0, 0, 0, 0), parent, kWindowId) ? 0 : -1;
}

// The device context and both rectangles are ignored: the whole window is invalidated and erased,
// and the chart repaints itself. Before the window exists, nothing happens.
void CPellinXCharter::Redraw(CDC*, const RECT&, const RECT&)
{
    if (m_hWnd)
        Invalidate(TRUE);
}

// Turns the rectangle's corners into position and size, e.g. {10, 20, 110, 70} becomes left 10,
// top 20, width 100, height 50. A null rectangle leaves the chart where it is.
void CPellinXCharter::Resize(UINT, const RECT* area)
{
    if (area)
        SetSizeAndPosition(area->left, area->top, area->right - area->left, area->bottom - area->top);
}

void CPellinXCharter::Initialize()
{
    // The chart's start gives the time axis its own colour again; a colour the control set
    // before (its loaded TimeScaleColor) would be lost.
    COLORREF timeAxis = GetTimeScaleColor();
    CCharter::Initialize();
    SetTimeScaleColor(timeAxis);
}

void CPellinXCharter::SetPanelColor(COLORREF color)
{
    // The COLORREF is passed as a long, the type the library's colour setters take; the cursor and
    // curve line colours go the same way.
    CCharterGraph::SetPanelColor(long(color));
}

void CPellinXCharter::SetPanelTitle(const char* title)
{
    // A null title becomes an empty string, as with every text setter here, so no null pointer
    // reaches CString.
    CCharterGraph::SetPanelTitle(CString(title ? title : ""));
}

CString CPellinXCharter::GetPanelTitle()
{
    // The library fills the string through its pointer.
    CString title;
    CCharterGraph::GetPanelTitle(&title);
    return title;
}

void CPellinXCharter::SetAutomaticZoomState(BOOL state)
{
    CCharterGraph::SetAutomaticZoomState(state);
}

BOOL CPellinXCharter::GetAutomaticZoomState()
{
    return CCharterGraph::GetAutomaticZoomState();
}

void CPellinXCharter::SetAutomaticScrollState(BOOL state)
{
    CCharterGraph::SetAutomaticScrollState(state);
}

BOOL CPellinXCharter::GetAutomaticScrollState()
{
    return CCharterGraph::GetAutomaticScrollState();
}

void CPellinXCharter::SetAutomaticVerticalScrollState(BOOL state)
{
    CCharterGraph::SetAutomaticVerticalScrollState(state);
}

BOOL CPellinXCharter::GetAutomaticVerticalScrollState()
{
    return CCharterGraph::GetAutomaticVerticalScrollState();
}

void CPellinXCharter::SetCursorsColor(COLORREF color)
{
    CCharterGraph::SetCursorsColor(long(color));
}

void CPellinXCharter::SetCursorsState(int visibleCursors)
{
    CCharter::SetCursorsState(visibleCursors);
}

int CPellinXCharter::GetCursorsState()
{
    return CCharterGraph::GetCursorsState();
}

void CPellinXCharter::SetTimeScaleSize(double days)
{
    using namespace std::chrono;
    // The milliseconds since 1970 are split into whole seconds, which TimeLongToDouble turns into
    // the chart's date value, and leftover milliseconds, which are added as a fraction of a day
    // (86400000 ms per day).
    const auto since1970 = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // For example, a remainder of 250 ms adds 250 / 86400000, about 0.0000029 day, so the right
    // end of the axis keeps sub-second precision.
    const double now = TimeLongToDouble(since1970 / 1000) + double(since1970 % 1000) / 86400000.0;
    // Days are the axis unit, so days = 0.5 shows the twelve hours up to the moment of the call.
    SetBottomAxisMinMax(now - days, now);
}

void CPellinXCharter::SetBottomAxisAutoScale(BOOL automatic)
{
    CCharterGraph::SetBottomAxisAutoScale(automatic);
}

void CPellinXCharter::Legend(BOOL show)
{
    CCharter::Legend(show);
}

BOOL CPellinXCharter::Print()
{
    return CCharter::Print();
}

void CPellinXCharter::Copy()
{
    CCharter::Copy();
}

void CPellinXCharter::CurveDeleteAllValues()
{
    CCharterGraph::CurveDeleteAllValues();
}

// The kind argument is ignored. The library writes the new curve's index into index, and that
// index names the curve in every later curve call; analog passes 1, otherwise 0. Name and
// description are then set on that index, with null taken as empty.
int CPellinXCharter::AddCurve(int, const char* name, const char* description, bool analog)
{
    int index = -1;
    CCharterGraph::AddCurve(&index, analog ? 1 : 0, 0, 0, false);
    CCharterGraph::SetCurveName(index, CString(name ? name : ""));
    CCharterGraph::SetCurveDescription(index, CString(description ? description : ""));
    return index;
}

void CPellinXCharter::RemoveCurve(int index)
{
    CCharterGraph::RemoveCurve(index);
}

void CPellinXCharter::SetAutoRepaint(BOOL repaint)
{
    CCharterGraph::SetAutoRepaint(repaint);
}

void CPellinXCharter::SetCurveLineColor(int index, COLORREF color)
{
    CCharterGraph::SetCurveLineColor(index, long(color));
}

void CPellinXCharter::SetCurvePointVisibility(int index, BOOL visible)
{
    CCharterGraph::SetCurvePointVisibility(index, visible);
}

void CPellinXCharter::SetCurveName(int index, const char* name)
{
    CCharterGraph::SetCurveName(index, CString(name ? name : ""));
}

void CPellinXCharter::SetCurveDescription(int index, const char* description)
{
    CCharterGraph::SetCurveDescription(index, CString(description ? description : ""));
}

void CPellinXCharter::SetCurveValueOneText(int index, const char* text)
{
    CCharterGraph::SetCurveValueOneText(index, CString(text ? text : ""));
}

void CPellinXCharter::SetCurveValueZeroText(int index, const char* text)
{
    CCharterGraph::SetCurveValueZeroText(index, CString(text ? text : ""));
}

void CPellinXCharter::SetCurveLineWidth(int index, long width)
{
    CCharterGraph::SetCurveLineWidth(index, width);
}

void CPellinXCharter::SetCurveUnits(int index, const char* units)
{
    CCharterGraph::SetCurveUnits(index, CString(units ? units : ""));
}

void CPellinXCharter::SetCurveAxisVisibility(int index, BOOL visible)
{
    CCharterGraph::SetCurveAxisVisibility(index, visible);
}

void CPellinXCharter::SetCurveAxisRightSide(int index, BOOL right)
{
    CCharterGraph::SetCurveAxisRightSide(index, right);
}

void CPellinXCharter::SetCurveAnalog(int index, BOOL analog)
{
    // The library stores the opposite flag: analog TRUE sets digital FALSE, and analog FALSE sets
    // digital TRUE.
    CCharterGraph::SetCurveDigital(index, analog ? FALSE : TRUE);
}

void CPellinXCharter::SetCurveAutoScale(int index, BOOL automatic)
{
    CCharterGraph::SetCurveAutoScale(index, automatic);
}

void CPellinXCharter::SetCurveMinMax(int index, double minimum, double maximum)
{
    CCharterGraph::SetCurveMinMax(index, minimum, maximum);
}

void CPellinXCharter::CurveAddValue(int index, COleDateTime time, double value)
{
    CCharterGraph::CurveAddValue(index, time, value);
}

void CPellinXCharter::CurveDeleteValue(int index, COleDateTime time, double value)
{
    CCharterGraph::CurveDeleteValue(index, time, value);
}

void CPellinXCharter::SetTimeScaleColor(COLORREF color)
{
    // Only the bottom axis pen holds this colour, so GetTimeScaleColor reads back the same value
    // and Initialize can carry it across the chart's start. Before the window exists, only the pen
    // changes.
    GetBottomAxisPen().SetColor(color);
    if (m_hWnd)
        Invalidate(TRUE);
}

COLORREF CPellinXCharter::GetTimeScaleColor()
{
    return COLORREF(GetBottomAxisPen().GetColor());
}

void CPellinXCharter::SetCurveStyle(int index, int style)
{
    // When GetCurve finds no curve for the index, the exception is thrown before the order or the
    // stairs change.
    CCharterSerie* curve = GetCurve(index);
    if (!curve)
        AfxThrowInvalidArgException();
    curve->SetXOrder(style);
    // Kept for an analog curve too: it draws no steps, but takes the right ones if it turns
    // digital later.
    curve->SetInvertedStairs(style == 2);
}

void CPellinXCharter::SetShowMSec(bool show)
{
    CCharter::SetShowMSec(show);
}

bool CPellinXCharter::GetShowMSec()
{
    return CCharterGraph::GetShowMSec();
}

void CPellinXCharter::OnExtContextMenu(CMenu* menu, CWnd** target)
{
    // The library builds its menu first, so its configuration entry exists to be removed. A null
    // menu stops right after that call. The owner's items, when an owner is set, come after the
    // removal.
    CCharter::OnExtContextMenu(menu, target);
    if (!menu)
        return;
    menu->DeleteMenu(kConfigurationCommand, MF_BYCOMMAND);
    if (CBaseChart::m_owner)
        CBaseChart::m_owner->AddContextMenuItems(menu);
}
