/*
 * Keeps one tooltip window per thread and shows in it the tool under the mouse in any window that
 * turned tool tips on. EnableToolTips installs TipFront in front of a window's messages. TipFront
 * sends each mouse move to RelayToolTipMove, pops the tip on a click, and forgets the window when
 * it is destroyed. RelayToolTipMove asks the window's OnToolHitTest which tool is under the point,
 * swaps the one registered tool when that changes, and relays the move. All of this state lives in
 * the thread-local t_tips, and GetThreadToolTip creates the tooltip window the first time it is
 * needed.
 */
#include "ui/tooltips.h"

#include "ui/controls/controlstate.h"

#include <set>

namespace {

struct SThreadTips
{
    HWND tip = nullptr;
    std::set<HWND> enabled;
    // The tool last shown: none while `hit` is -1.
    INT_PTR hit = -1;
    HWND window = nullptr;
    UINT_PTR id = 0;
};

thread_local SThreadTips t_tips;

// Returns false for every message it sees.
bool TipFront(HWND window, UINT message, WPARAM, LPARAM lParam, LRESULT&, void*)
{
    if (message == WM_MOUSEMOVE) {
        if (CWnd* wnd = CWnd::FromHandlePermanent(window))
            RelayToolTipMove(wnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    } else if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) {
        CWnd::CancelToolTips(FALSE);
    } else if (message == WM_NCDESTROY) {
        // A destroyed window leaves the enabled set, and the tool recorded for it is forgotten.
        t_tips.enabled.erase(window);
        if (t_tips.window == window)
            t_tips.hit = -1;
    }
    return false;
}

void DropShownTool()
{
    // A tool is registered under the window and id recorded when it was added, so those same two
    // identify it here for removal.
    if (t_tips.hit == -1 || t_tips.tip == nullptr)
        return;
    TOOLINFOA old{};
    old.cbSize = sizeof old;
    old.hwnd = t_tips.window;
    old.uId = t_tips.id;
    ::SendMessageA(t_tips.tip, TTM_DELTOOLA, 0, LPARAM(&old));
    t_tips.hit = -1;
}

} // namespace

HWND GetThreadToolTip()
{
    // A new tooltip window holds no tools, so the recorded tool is reset along with it.
    if (t_tips.tip != nullptr && ::IsWindow(t_tips.tip))
        return t_tips.tip;
    t_tips.tip = ::CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                                   0, 0, nullptr, nullptr, nullptr, nullptr);
    t_tips.hit = -1;
    return t_tips.tip;
}

void RelayToolTipMove(CWnd* window, POINT point)
{
    if (window == nullptr || window->m_hWnd == nullptr)
        return;
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    const INT_PTR hit = window->OnToolHitTest(CPoint(point), &info);
    // The tool counts as the same only when the hit code, window and id all match.
    const bool same = hit == t_tips.hit && info.hwnd == t_tips.window && info.uId == t_tips.id;
    // No tooltip window is created while nothing is under the mouse and nothing was shown.
    HWND tip = hit == -1 && t_tips.hit == -1 ? nullptr : GetThreadToolTip();
    if (tip == nullptr)
        return;
    if (!same) {
        DropShownTool();
        if (hit != -1) {
            // A tool of the whole window unless it gave a rectangle.
            if (!(info.uFlags & TTF_IDISHWND) && ::IsRectEmpty(&info.rect))
                ::GetClientRect(window->m_hWnd, &info.rect);
            if (info.hwnd == nullptr)
                info.hwnd = window->m_hWnd;
            ::SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&info));
            t_tips.hit = hit;
            t_tips.window = info.hwnd;
            t_tips.id = info.uId;
        }
    }
    if (hit != -1) {
        MSG msg{window->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y), 0, {}};
        ::SendMessageA(tip, TTM_RELAYEVENT, 0, LPARAM(&msg));
    }
}

BOOL CWnd::EnableToolTips(BOOL enable)
{
    if (m_hWnd == nullptr)
        return FALSE;
    const bool was = t_tips.enabled.count(m_hWnd) != 0;
    if (enable && !was) {
        qxui::InstallFrontProc(m_hWnd, TipFront, &t_tips);
        t_tips.enabled.insert(m_hWnd);
    } else if (!enable && was) {
        qxui::RemoveFrontProc(m_hWnd, &t_tips);
        t_tips.enabled.erase(m_hWnd);
        if (t_tips.window == m_hWnd)
            DropShownTool();
    }
    // Returns whether tips were on before the call.
    return was;
}

INT_PTR CWnd::OnToolHitTest(CPoint, tagTOOLINFOA*) const
{
    return -1;
}

void CWnd::CancelToolTips(BOOL)
{
    if (t_tips.tip != nullptr && ::IsWindow(t_tips.tip))
        ::SendMessageA(t_tips.tip, TTM_POP, 0, 0);
}
