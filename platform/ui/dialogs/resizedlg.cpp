// CResizableDialog: anchors kept as the controls' first rectangles, moved by the growth of the
// client area on every WM_SIZE.
#include "ui/resizedlg.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CResizableDialog, CDialog)

BEGIN_MESSAGE_MAP(CResizableDialog, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
END_MESSAGE_MAP()

BOOL CResizableDialog::OnInitDialog()
{
    BOOL result = CDialog::OnInitDialog();
    if (!m_hWnd)
        return result;
    RECT client;
    GetClientRect(&client);
    // Every anchor rectangle is stored relative to this first client size.
    m_baseClient = SIZE{client.right, client.bottom};
    ModifyStyle(DS_MODALFRAME, WS_THICKFRAME, SWP_FRAMECHANGED);
    // The sizing frame is wider than the dialog frame: keep the client area as it was.
    RECT frame = client;
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    // This window size keeps the original client area with the sizing frame, and it also becomes
    // the minimum tracking size.
    m_minTrack = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    SetWindowPos(nullptr, 0, 0, m_minTrack.cx, m_minTrack.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return result;
}

BOOL CResizableDialog::AddAnchor(UINT id, UINT anchors)
{
    // FALSE when no control has the id.
    return AddAnchor(::GetDlgItem(m_hWnd, int(id)), anchors);
}

BOOL CResizableDialog::AddAnchor(HWND control, UINT anchors)
{
    if (!control || !::IsChild(m_hWnd, control))
        return FALSE;
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(&rect), 2);
    // Placed against the first size, whatever size the dialog has by now.
    RECT client;
    GetClientRect(&client);
    // For example, if the dialog has already grown 40 px wider, a right-anchored control at left
    // 300 is stored at 260, and ArrangeLayout's +40 puts it back.
    LONG dx = client.right - m_baseClient.cx, dy = client.bottom - m_baseClient.cy;
    for (SAnchor& anchor : m_anchors) {
        // A control that was added before only has its flags replaced; its stored rectangle stays
        // as it was.
        if (anchor.control == control) {
            anchor.anchors = anchors;
            return TRUE;
        }
    }
    if (anchors & ANCHOR_RIGHT) {
        rect.right -= dx;
        if (!(anchors & ANCHOR_LEFT))
            rect.left -= dx;
    }
    if (anchors & ANCHOR_BOTTOM) {
        rect.bottom -= dy;
        if (!(anchors & ANCHOR_TOP))
            rect.top -= dy;
    }
    m_anchors.push_back(SAnchor{control, anchors, rect});
    return TRUE;
}

void CResizableDialog::ArrangeLayout()
{
    RECT client;
    GetClientRect(&client);
    LONG dx = client.right - m_baseClient.cx, dy = client.bottom - m_baseClient.cy;
    // An edge on a side that is anchored follows the growth on that side, so a control anchored to
    // both sides stretches. Controls destroyed in the meantime are skipped, and sizes below zero
    // become 0.
    for (const SAnchor& anchor : m_anchors) {
        if (!::IsWindow(anchor.control))
            continue;
        RECT rect = anchor.rect;
        if (anchor.anchors & ANCHOR_RIGHT) {
            rect.right += dx;
            if (!(anchor.anchors & ANCHOR_LEFT))
                rect.left += dx;
        }
        if (anchor.anchors & ANCHOR_BOTTOM) {
            rect.bottom += dy;
            if (!(anchor.anchors & ANCHOR_TOP))
                rect.top += dy;
        }
        ::SetWindowPos(anchor.control, nullptr, rect.left, rect.top,
                       std::max<LONG>(0, rect.right - rect.left), std::max<LONG>(0, rect.bottom - rect.top),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CResizableDialog::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // Skipped when the dialog is minimized, because the client area then reports 0×0.
    if (type != SIZE_MINIMIZED)
        ArrangeLayout();
}

void CResizableDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    CDialog::OnGetMinMaxInfo(info);
    // m_minTrack is set only after OnInitDialog has run, so before that the default limits apply.
    if (info && m_minTrack.cx > 0) {
        info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, m_minTrack.cx);
        info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, m_minTrack.cy);
    }
}
