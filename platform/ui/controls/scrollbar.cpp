// Scroll bars: the scroll bar control (a QScrollBar that tells its parent WM_HSCROLL or
// WM_VSCROLL with the SB_ codes), and the scroll bar state of any window with WS_HSCROLL or
// WS_VSCROLL (SetScrollInfo and its family).
#include "ui/controls/controlstate.h"
#include "ui/qtbridge.h"
#include "ui/wnd.h"

#include "kernel/sync.h"

#include <QScrollBar>

using namespace qxui;

namespace {

// Per-control state. bar holds the range, page, position and track position. connected makes sure
// the Qt signals are hooked up only once, on the first ShowControl.
class CScrollBarState : public CControlState
{
public:
    SScrollBarState bar;
    bool connected = false;
};

bool IsVertical(HWND control)
{
    return StyleOf(control) & SBS_VERT;
}

void ShowControl(HWND control)
{
    CScrollBarState* state = StateOf<CScrollBarState>(control);
    auto* widget = WidgetAs<QScrollBar>(control);
    if (!state || !widget)
        return;
    // The blocker keeps setRange and setValue here from firing actionTriggered. Otherwise they
    // would send scroll messages to the parent and call ShowControl again.
    QSignalBlocker block(widget);
    widget->setOrientation(IsVertical(control) ? Qt::Vertical : Qt::Horizontal);
    int page = int(state->bar.page);
    // The Qt maximum is max - (page - 1), so the thumb ends at the last page rather than past it.
    // For example, min 0, max 99 and page 10 give a Qt range of 0..90 with page step 10. The same
    // top is used in ClampPos.
    widget->setRange(state->bar.min, std::max(state->bar.min, state->bar.max - std::max(0, page - 1)));
    widget->setPageStep(std::max(1, page));
    widget->setValue(state->bar.pos);
    if (!state->connected) {
        state->connected = true;
        // The lambda captures the handle and the widget, not the state. It maps each Qt slider
        // action to its SB_ code, and any action it does not map sends nothing.
        QObject::connect(widget, &QAbstractSlider::actionTriggered, widget, [control, widget](int action) {
            UINT code;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                code = SB_LINEDOWN;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                code = SB_LINEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = SB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = SB_PAGEUP;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = SB_TOP;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = SB_BOTTOM;
                break;
            case QAbstractSlider::SliderMove:
                code = SB_THUMBTRACK;
                break;
            default:
                return;
            }
            // Only SB_THUMBTRACK carries the slider position in the high word of wParam; every
            // other code sends 0 there.
            int pos = code == SB_THUMBTRACK ? widget->sliderPosition() : 0;
            // The state is fetched again on each action because it may be gone by then. trackPos
            // is what SIF_TRACKPOS reports while the thumb is being dragged.
            if (CScrollBarState* current = StateOf<CScrollBarState>(control))
                current->bar.trackPos = widget->sliderPosition();
            SendToParent(control, IsVertical(control) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                         LPARAM(control));
            // The position is the parent's to set; the widget shows what it decides.
            ShowControl(control);
        });
        // On release the parent gets SB_THUMBPOSITION with the final slider position, then
        // SB_ENDSCROLL. The widget is then reset to whatever position the parent chose.
        QObject::connect(widget, &QAbstractSlider::sliderReleased, widget, [control, widget] {
            SendToParent(control, IsVertical(control) ? WM_VSCROLL : WM_HSCROLL,
                         MAKEWPARAM(SB_THUMBPOSITION, widget->sliderPosition()), LPARAM(control));
            SendToParent(control, IsVertical(control) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                         LPARAM(control));
            ShowControl(control);
        });
    }
}

int ClampPos(const SScrollBarState& bar, int pos)
{
    // The top position is max - (page - 1), matching the widget's maximum. The upper clamp bound
    // never drops below min, so a page larger than the range pins pos to min.
    int top = bar.max - std::max(0, int(bar.page) - 1);
    return std::clamp(pos, bar.min, std::max(bar.min, top));
}

void ApplyInfo(SScrollBarState& bar, const SCROLLINFO& info)
{
    if (info.fMask & SIF_RANGE) {
        bar.min = info.nMin;
        bar.max = info.nMax;
    }
    if (info.fMask & SIF_PAGE)
        bar.page = std::min<UINT>(info.nPage, UINT(std::max(0, bar.max - bar.min + 1)));
    if (info.fMask & SIF_POS)
        bar.pos = info.nPos;
    // The position is clamped even when SIF_POS is absent, so a new range or page alone pulls an
    // out-of-range position back inside.
    bar.pos = ClampPos(bar, bar.pos);
}

// Only the fields named in fMask are written. Any others keep whatever the caller put there.
void FillInfo(const SScrollBarState& bar, SCROLLINFO& info)
{
    if (info.fMask & SIF_RANGE) {
        info.nMin = bar.min;
        info.nMax = bar.max;
    }
    if (info.fMask & SIF_PAGE)
        info.nPage = bar.page;
    if (info.fMask & SIF_POS)
        info.nPos = bar.pos;
    if (info.fMask & SIF_TRACKPOS)
        info.nTrackPos = bar.trackPos;
}

LRESULT ScrollBarProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // As in the other controls, WM_NCDESTROY leaves state null so no case touches it.
    CScrollBarState* state = message == WM_NCDESTROY ? nullptr : StateOf<CScrollBarState>(control);
    switch (message) {
    case WM_CREATE:
        ShowControl(control);
        return 0;
    case SBM_SETPOS: {
        if (!state)
            return 0;
        int old = state->bar.pos;
        // The new position is clamped to the current range and page, and the previous position is
        // returned.
        state->bar.pos = ClampPos(state->bar, int(wParam));
        ShowControl(control);
        return old;
    }
    case SBM_GETPOS:
        return state ? state->bar.pos : 0;
    case SBM_SETRANGE:
        if (state) {
            // SBM_SETRANGE leaves the page as it was. The page is not re-capped against the new
            // range; only the position is re-clamped.
            state->bar.min = int(wParam);
            state->bar.max = int(lParam);
            state->bar.pos = ClampPos(state->bar, state->bar.pos);
            ShowControl(control);
        }
        return 0;
    case SBM_GETRANGE:
        if (state) {
            // wParam and lParam are optional out pointers to ints, and a null one is skipped.
            if (wParam)
                *reinterpret_cast<int*>(wParam) = state->bar.min;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = state->bar.max;
        }
        return 0;
    case SBM_SETSCROLLINFO:
        if (state && lParam) {
            ApplyInfo(state->bar, *reinterpret_cast<const SCROLLINFO*>(lParam));
            ShowControl(control);
            // The result is the position after ApplyInfo has clamped it.
            return state->bar.pos;
        }
        return 0;
    case SBM_GETSCROLLINFO:
        if (state && lParam) {
            FillInfo(state->bar, *reinterpret_cast<SCROLLINFO*>(lParam));
            return TRUE;
        }
        return FALSE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
        // Qt tracks the arrows, the channel and the thumb.
        ReplayToWidget(control, message, wParam, lParam);
        return 0;
    default:
        return DefControlProc(control, message, wParam, lParam);
    }
}

// The record goes back through the out parameter so the caller can still reach it after its lock
// is released. Only SB_HORZ and SB_VERT index the window's scroll array; any other bar value gives
// null.
SScrollBarState* WindowBar(HWND window, int bar, WindowPtr& record)
{
    record = CheckWindow(window);
    if (!record || (bar != SB_HORZ && bar != SB_VERT))
        return nullptr;
    return &record->scroll[bar];
}

} // namespace

namespace qxui {

void RegisterScrollBarClass()
{
    RegisterSystemClass(WC_SCROLLBARA, ScrollBarProc, EWindowKind::ScrollBar, CS_DBLCLKS | CS_PARENTDC,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui

extern "C" {

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw)
{
    if (!info)
        return 0;
    // SB_CTL means the window is itself a scroll bar control, so the call becomes
    // SBM_SETSCROLLINFO. redraw travels as wParam, which that handler does not read.
    if (bar == SB_CTL)
        return int(SendMessageA(window, SBM_SETSCROLLINFO, redraw, LPARAM(info)));
    WindowPtr record;
    int pos;
    {
        // The window lock covers only the state update. SyncGeometry runs after the lock is
        // released, and only when called on the window's own thread with a backend present.
        std::lock_guard<std::recursive_mutex> guard(WindowLock());
        SScrollBarState* state = WindowBar(window, bar, record);
        if (!state)
            return 0;
        ApplyInfo(*state, *info);
        pos = state->pos;
    }
    if (record->backend && record->threadId == GetCurrentThreadId())
        record->backend->SyncGeometry();
    return pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info)
{
    if (!info)
        return FALSE;
    if (bar == SB_CTL)
        return BOOL(SendMessageA(window, SBM_GETSCROLLINFO, 0, LPARAM(info)));
    WindowPtr record;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    SScrollBarState* state = WindowBar(window, bar, record);
    if (!state)
        return FALSE;
    FillInfo(*state, *info);
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw)
{
    // The old position is read first. If GetScrollInfo fails, old stays 0, and the set is still
    // attempted.
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(window, bar, &info);
    int old = info.nPos;
    info.fMask = SIF_POS;
    info.nPos = pos;
    SetScrollInfo(window, bar, &info, redraw);
    return old;
}

int GetScrollPos(HWND window, int bar)
{
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw)
{
    SCROLLINFO info{sizeof info, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    // The result is TRUE whether or not SetScrollInfo found the window.
    SetScrollInfo(window, bar, &info, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos)
{
    SCROLLINFO info{sizeof info, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(window, bar, &info))
        return FALSE;
    if (minPos)
        *minPos = info.nMin;
    if (maxPos)
        *maxPos = info.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return FALSE;
    // SB_CTL maps to no style bits and is handled separately as a plain show or hide of the
    // control.
    DWORD bits = bar == SB_HORZ   ? WS_HSCROLL
                 : bar == SB_VERT ? WS_VSCROLL
                 : bar == SB_BOTH ? WS_HSCROLL | WS_VSCROLL
                                  : 0;
    if (bar == SB_CTL)
        return ShowWindow(window, show ? SW_SHOW : SW_HIDE), TRUE;
    DWORD style = DWORD(GetWindowLongA(window, GWL_STYLE));
    DWORD changed = show ? (style | bits) : (style & ~bits);
    // Only an actual style change triggers relayout. SWP_FRAMECHANGED recomputes the frame, and
    // the WM_SIZE sent with the new client size lets the window lay itself out around the added or
    // removed bar.
    if (changed != style) {
        SetWindowLongA(window, GWL_STYLE, LONG(changed));
        RECT rect;
        GetWindowRect(window, &rect);
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        RECT client;
        GetClientRect(window, &client);
        SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows)
{
    WindowPtr record = CheckWindow(window);
    if (!record)
        return FALSE;
    if (bar == SB_CTL)
        return EnableWindow(window, arrows != ESB_DISABLE_BOTH), TRUE;
    std::lock_guard<std::recursive_mutex> guard(WindowLock());
    // disabled is set only for ESB_DISABLE_BOTH. Any other arrows value clears it for the chosen
    // bars.
    for (int each : {SB_HORZ, SB_VERT}) {
        if (bar == UINT(each) || bar == SB_BOTH)
            record->scroll[each].disabled = arrows == ESB_DISABLE_BOTH;
    }
    return TRUE;
}

} // extern "C"

BOOL CWnd::GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask)
{
    if (!info)
        return FALSE;
    // cbSize and fMask are overwritten, so callers choose the fields only through mask.
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, bar, info);
}

BOOL CWnd::SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw)
{
    // The result is TRUE when info is given and the position SetScrollInfo reports is not
    // negative.
    return info && ::SetScrollInfo(m_hWnd, bar, info, redraw) >= 0;
}
