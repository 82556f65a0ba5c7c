// CView and CScrollView.
#include "ui/docview.h"
#include "ui/frame.h"
#include "ui/print.h"

#include "base/trace.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <climits>

// ---- CView --------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_MOUSEACTIVATE()
ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
ON_COMMAND(ID_FILE_PRINT, &CView::OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, &CView::OnFilePrint)
END_MESSAGE_MAP()

CView::CView() = default;

// Removes the view from its document, so the document keeps no pointer to a deleted view.
CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

// Walks up the parent chain to the nearest ancestor with a permanent CFrameWnd object; null while
// the view has no window.
CFrameWnd* CView::GetParentFrame() const
{
    if (!m_hWnd)
        return nullptr;
    for (HWND window = ::GetParent(m_hWnd); window; window = ::GetParent(window)) {
        CWnd* wnd = CWnd::FromHandlePermanent(window);
        if (wnd && wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(wnd);
    }
    return nullptr;
}

BOOL CView::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   void* createParam)
{
    return CWnd::Create(className, windowName, style, rect, parent, id, createParam);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& create)
{
    return CWnd::PreCreateWindow(create);
}

// The create context passed in lpCreateParams names the document, which then lists this view.
int CView::OnCreate(LPCREATESTRUCT create)
{
    if (CWnd::OnCreate(create) == -1)
        return -1;
    auto* context = static_cast<CCreateContext*>(create ? create->lpCreateParams : nullptr);
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnDestroy()
{
    // The frame's active view is cleared before the window goes, so the frame never points at a
    // dead view.
    CFrameWnd* frame = GetParentFrame();
    if (frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

void CView::PostNcDestroy()
{
    // The view deletes itself once its window is gone, so views must be created with new.
    delete this;
}

void CView::OnPaint()
{
    CPaintDC dc(this);
    // The device context is prepared first, so CScrollView's scroll origin applies to what OnDraw
    // draws.
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message)
{
    int result = CWnd::OnMouseActivate(desktop, hitTest, message);
    // 4 is passed through unchanged, just like MA_NOACTIVATE: neither kind of answer makes this
    // view the frame's active view.
    if (result == MA_NOACTIVATE || result == 4 /* MA_NOACTIVATEANDEAT */)
        return result;
    if (CFrameWnd* frame = GetParentFrame())
        frame->SetActiveView(this);
    return result;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM)
{
    OnInitialUpdate();
    return 0;
}

void CView::OnPrepareDC(CDC*, CPrintInfo* info)
{
    // A document that did not say how many pages it has prints one.
    if (info)
        info->m_bContinuePrinting = info->GetMaxPage() != 0xFFFF || info->m_nCurPage == 1;
}

void CView::OnInitialUpdate()
{
    // The first update is a full repaint through OnUpdate.
    OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView*, LPARAM, CObject*)
{
    Invalidate(TRUE);
}

void CView::OnActivateView(BOOL activate, CView* activateView, CView*)
{
    if (!activate || activateView != this || !m_hWnd)
        return;
    // The view takes the focus only while its frame is the active window.
    CWnd* top = GetTopLevelParent();
    if (top && ::GetActiveWindow() == top->m_hWnd)
        SetFocus();
}

void CView::OnActivateFrame(UINT, CFrameWnd*) {}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo)
{
    // Commands go to the view's window first and then to its document.
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

// ---- CScrollView --------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
ON_WM_SIZE()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

const SIZE CScrollView::sizeDefault = {0, 0};

namespace {

LONG NotNegative(LONG value)
{
    return value < 0 ? 0 : value;
}

bool SamePoint(POINT a, POINT b)
{
    return a.x == b.x && a.y == b.y;
}

// OnScroll's code: the horizontal bar's in the low byte, the vertical's in the high one (0xFF:
// that bar did not move).
UINT ScrollCodes(UINT horizontal, UINT vertical)
{
    // For example a horizontal SB_LINEDOWN (1) gives 0xFF01.
    return (horizontal & 0xFF) | ((vertical & 0xFF) << 8);
}

// Positions and sizes are summed and negated: keep them where that cannot overflow.
LONG Bounded(LONG value)
{
    // Negative values become 0 and large ones stop at INT_MAX / 2.
    return std::clamp<LONG>(value, 0, INT_MAX / 2);
}

} // namespace

CScrollView::CScrollView() = default;

// Only MM_TEXT is accepted, so logical and device sizes are equal. A zero page is a tenth of the
// total and a zero line a tenth of the page, and every step is at least 1: total 1000×500 gives
// pages of 100×50 and lines of 10×5, while a total of 5 gives 1 for both.
void CScrollView::SetScrollSizes(int mapMode, SIZE total, const SIZE& page, const SIZE& line)
{
    if (mapMode != MM_TEXT) {
        Trace("ui", "SetScrollSizes: mapping mode %d refused (MM_TEXT only)", mapMode);
        return;
    }
    m_nMapMode = mapMode;
    m_totalLog = CSize(Bounded(total.cx), Bounded(total.cy));
    m_totalDev = m_totalLog;
    m_pageDev = CSize(Bounded(page.cx), Bounded(page.cy));
    m_lineDev = CSize(Bounded(line.cx), Bounded(line.cy));
    if (m_pageDev.cx == 0)
        m_pageDev.cx = m_totalDev.cx / 10;
    if (m_pageDev.cy == 0)
        m_pageDev.cy = m_totalDev.cy / 10;
    if (m_lineDev.cx == 0)
        m_lineDev.cx = m_pageDev.cx / 10;
    if (m_lineDev.cy == 0)
        m_lineDev.cy = m_pageDev.cy / 10;
    // A step of 0 would never move.
    m_pageDev.cx = std::max<LONG>(m_pageDev.cx, 1);
    m_pageDev.cy = std::max<LONG>(m_pageDev.cy, 1);
    m_lineDev.cx = std::max<LONG>(m_lineDev.cx, 1);
    m_lineDev.cy = std::max<LONG>(m_lineDev.cy, 1);
    if (m_hWnd)
        UpdateBars();
}

void CScrollView::GetDeviceScrollSizes(int& mapMode, SIZE& total, SIZE& page, SIZE& line) const
{
    mapMode = m_nMapMode;
    total = m_totalDev;
    page = m_pageDev;
    line = m_lineDev;
}

// The largest scroll position is the content size minus the client size, never below 0; without a
// window the client is empty, so the limits are the whole totals.
CSize CScrollView::GetScrollLimits() const
{
    CRect client;
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &client);
    return CSize(NotNegative(m_totalDev.cx - client.Width()), NotNegative(m_totalDev.cy - client.Height()));
}

void CScrollView::ScrollToPosition(POINT position)
{
    ScrollToDevicePosition(position);
}

void CScrollView::ScrollToDevicePosition(POINT position)
{
    CSize limits = GetScrollLimits();
    // Positions outside 0..limit are clamped.
    CPoint target(std::clamp<LONG>(position.x, 0, limits.cx), std::clamp<LONG>(position.y, 0, limits.cy));
    if (SamePoint(target, m_scrollPos))
        return;
    CPoint old = m_scrollPos;
    m_scrollPos = target;
    if (!m_hWnd)
        return;
    SCROLLINFO info{sizeof info, SIF_POS, 0, 0, 0, 0, 0};
    info.nPos = target.x;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
    info.nPos = target.y;
    ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
    ::ScrollWindow(m_hWnd, old.x - target.x, old.y - target.y, nullptr, nullptr);
}

void CScrollView::UpdateBars()
{
    if (!m_hWnd)
        return;
    // Nested calls from the WM_SIZE sent by ShowScrollBar only mark a pending update.
    if (m_bInsideUpdate) {
        // Showing a bar sends WM_SIZE, whose handler may change the sizes: lay out again after.
        m_bUpdatePending = TRUE;
        return;
    }
    // Sizes that keep changing with the bars settle within a few passes.
    for (int pass = 0; pass < 3; ++pass) {
        m_bUpdatePending = FALSE;
        LayOutBars();
        if (!m_bUpdatePending)
            break;
    }
    m_bUpdatePending = FALSE;
}

void CScrollView::LayOutBars()
{
    m_bInsideUpdate = TRUE;
    // The client size without the bars the window has now.
    CRect client;
    ::GetClientRect(m_hWnd, &client);
    DWORD style = GetStyle();
    int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    int barHeight = GetSystemMetrics(SM_CYHSCROLL);
    CSize full(client.Width() + ((style & WS_VSCROLL) ? barWidth : 0),
               client.Height() + ((style & WS_HSCROLL) ? barHeight : 0));
    m_barClient = full;

    // Each bar eats into the other direction, e.g. with a full area of 400×300, 16-pixel bars and
    // 390×310 content, the vertical bar is needed (310 > 300), which leaves 384 pixels across, so
    // the horizontal bar is needed too (390 > 384); the visible area is then 384×284.
    bool needH = m_totalDev.cx > full.cx;
    bool needV = m_totalDev.cy > full.cy;
    // One bar takes room from the other direction, which may then need its bar too.
    if (needH && !needV)
        needV = m_totalDev.cy > full.cy - barHeight;
    if (needV && !needH)
        needH = m_totalDev.cx > full.cx - barWidth;
    CSize visible(NotNegative(full.cx - (needV ? barWidth : 0)),
                  NotNegative(full.cy - (needH ? barHeight : 0)));

    // The position stays within the new range.
    CPoint target(std::clamp<LONG>(m_scrollPos.x, 0, NotNegative(m_totalDev.cx - visible.cx)),
                  std::clamp<LONG>(m_scrollPos.y, 0, NotNegative(m_totalDev.cy - visible.cy)));

    ::ShowScrollBar(m_hWnd, SB_HORZ, needH);
    ::ShowScrollBar(m_hWnd, SB_VERT, needV);

    SCROLLINFO info{sizeof info, SIF_ALL & ~SIF_TRACKPOS, 0, 0, 0, 0, 0};
    // The range is inclusive, hence total − 1; a hidden bar gets all zeros.
    info.nMax = needH ? m_totalDev.cx - 1 : 0;
    info.nPage = needH ? UINT(visible.cx) : 0;
    info.nPos = needH ? target.x : 0;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
    info.nMax = needV ? m_totalDev.cy - 1 : 0;
    info.nPage = needV ? UINT(visible.cy) : 0;
    info.nPos = needV ? target.y : 0;
    ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);

    // When the new range cuts the position, the contents move to match.
    if (!SamePoint(target, m_scrollPos)) {
        CPoint old = m_scrollPos;
        m_scrollPos = target;
        ::ScrollWindow(m_hWnd, old.x - target.x, old.y - target.y, nullptr, nullptr);
    }
    m_bInsideUpdate = FALSE;
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info)
{
    if (dc) {
        dc->SetMapMode(MM_TEXT);
        CPoint origin(0, 0);
        // Printing starts at the top of the content, whatever the screen's scroll position is.
        if (!dc->IsPrinting())
            origin = CPoint(-m_scrollPos.x, -m_scrollPos.y);
        dc->SetViewportOrg(origin);
    }
    CView::OnPrepareDC(dc, info);
}

void CScrollView::OnSize(UINT type, int cx, int cy)
{
    CView::OnSize(type, cx, cy);
    UpdateBars();
}

void CScrollView::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (bar) {
        // Messages from scroll-bar controls go to CView; only the window's own bars scroll the
        // view.
        CView::OnHScroll(code, pos, bar);
        return;
    }
    OnScroll(ScrollCodes(code, 0xFF), pos);
}

void CScrollView::OnVScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (bar) {
        CView::OnVScroll(code, pos, bar);
        return;
    }
    OnScroll(ScrollCodes(0xFF, code), pos);
}

BOOL CScrollView::OnMouseWheel(UINT, short delta, CPoint)
{
    // The wheel does nothing when the content fits in the client area and there is no vertical
    // bar.
    if (m_totalDev.cy <= m_barClient.cy && !(GetStyle() & WS_VSCROLL))
        return FALSE;
    // Three lines a notch, as the system's default.
    LONG lines = LONG(delta) * 3 / WHEEL_DELTA;
    // One notch (120) gives 3 lines; a partial 40 gives 1; a negative delta scrolls down.
    return OnScrollBy(CSize(0, -lines * m_lineDev.cy), TRUE);
}

BOOL CScrollView::OnScroll(UINT scrollCode, UINT, BOOL doScroll)
{
    CPoint position = m_scrollPos;
    // Code 0xFF falls to the default case and leaves that direction unchanged; the position is not
    // clamped here, because OnScrollBy clamps it.
    auto step = [&](BYTE code, LONG& value, int bar, LONG page, LONG line, LONG limit) {
        switch (code) {
        case SB_TOP:
            value = 0;
            break;
        case SB_BOTTOM:
            value = limit;
            break;
        case SB_LINEUP:
            value -= line;
            break;
        case SB_LINEDOWN:
            value += line;
            break;
        case SB_PAGEUP:
            value -= page;
            break;
        case SB_PAGEDOWN:
            value += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            // The 32-bit track position, not the message's 16-bit one.
            SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            if (::GetScrollInfo(m_hWnd, bar, &info))
                value = info.nTrackPos;
            break;
        }
        default:
            break;
        }
    };
    CSize limits = GetScrollLimits();
    step(BYTE(scrollCode & 0xFF), position.x, SB_HORZ, m_pageDev.cx, m_lineDev.cx, limits.cx);
    step(BYTE((scrollCode >> 8) & 0xFF), position.y, SB_VERT, m_pageDev.cy, m_lineDev.cy, limits.cy);
    // The position argument is ignored: the thumb cases read the track position themselves.
    return OnScrollBy(CSize(position.x - m_scrollPos.x, position.y - m_scrollPos.y), doScroll);
}

// Returns TRUE whenever the clamped target differs from the current position, even when doScroll
// is FALSE and nothing moves.
BOOL CScrollView::OnScrollBy(CSize sizeScroll, BOOL doScroll)
{
    CSize limits = GetScrollLimits();
    CPoint target(std::clamp<LONG>(m_scrollPos.x + sizeScroll.cx, 0, limits.cx),
                  std::clamp<LONG>(m_scrollPos.y + sizeScroll.cy, 0, limits.cy));
    if (SamePoint(target, m_scrollPos))
        return FALSE;
    if (doScroll)
        ScrollToDevicePosition(target);
    return TRUE;
}
