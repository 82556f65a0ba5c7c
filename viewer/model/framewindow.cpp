// CHyperFrameOb: the frame window that shows the form takes the frame's title, styles and
// client size.
#include "model/frameob.h"

#include "model/mainwindow.h"
#include "model/services/runview.h"

#include "ui/winuser.h"

#include <algorithm>

namespace {

// The style bits a member stands for: set when the member has them.
DWORD InLine(DWORD style, DWORD bits, LONG member)
{
    return (style & ~bits) | (DWORD(member) & bits);
}

// A script may set any long as Width or Height; a window is never asked to be larger than
// window coordinates reach.
LONGLONG ClientExtent(LONG value)
{
    return std::clamp<LONGLONG>(value, 0, 0x7FFF);
}

} // namespace

void CHyperFrameOb::SetOwner(IHyperRunView* view)
{
    CHyperBaseOb::SetOwner(view);
    m_parentFrame = view ? view->GetParentFrame() : nullptr;
    m_name = GetTypeName();
}

void CHyperFrameOb::Invalidate(int recalculate, CDC*)
{
    if (m_parentFrame != nullptr && IsWindow(m_parentFrame)) {
        SetWindowTextA(m_parentFrame, m_title);
        if (recalculate)
            ApplyWindowStyle(kRepaintPositionFlags);
    }
    if (IHyperRunView* view = GetOwner())
        view->PrepareObjectDC(nullptr, 0);
}

void CHyperFrameOb::ApplyWindowStyle(UINT flags)
{
    HWND window = m_parentFrame;
    if (window == nullptr || !IsWindow(window))
        return;
    if (IsZoomed(window))
        flags |= SWP_NOSIZE;
    const DWORD style = DWORD(GetWindowLongA(window, GWL_STYLE));
    DWORD wanted = InLine(style, WS_MINIMIZEBOX, m_minimizeBox);
    wanted = InLine(wanted, WS_MAXIMIZEBOX, m_maximizeBox);
    wanted = InLine(wanted, WS_THICKFRAME, m_borderStyle);
    if (wanted != style) {
        SetWindowLongA(window, GWL_STYLE, LONG(wanted));
        flags |= SWP_FRAMECHANGED;
    }
    const DWORD exStyle = DWORD(GetWindowLongA(window, GWL_EXSTYLE));
    const DWORD wantedEx = InLine(exStyle, WS_EX_CONTEXTHELP, m_contextHelp);
    if (wantedEx != exStyle) {
        SetWindowLongA(window, GWL_EXSTYLE, LONG(wantedEx));
        flags |= SWP_FRAMECHANGED;
    }
    const UINT keep = SWP_NOMOVE | SWP_NOZORDER;
    if ((flags & SWP_NOSIZE) || (wanted & WS_MAXIMIZE) || IsSdiMainWindow()) {
        // The window keeps its size; a changed frame is still drawn anew.
        if (flags & SWP_FRAMECHANGED)
            SetWindowPos(window, nullptr, 0, 0, 0, 0, flags | keep | SWP_NOSIZE);
        return;
    }
    // The frame is measured with the styles it has now, so the client area comes out exactly
    // Width x Height whatever border the styles give.
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    const LONGLONG width = ClientExtent(m_width) + (outer.right - outer.left) - (client.right - client.left);
    const LONGLONG height =
        ClientExtent(m_height) + (outer.bottom - outer.top) - (client.bottom - client.top);
    SetWindowPos(window, nullptr, 0, 0, int(width), int(height), flags | keep);
}
