// The hyperlink control.
#include "staticlink.h"

#include "bundleresources.h"

#include "gdi/wingdi.h"

IMPLEMENT_DYNAMIC(CStaticLink, CStatic)

BEGIN_MESSAGE_MAP(CStaticLink, CStatic)
ON_WM_CTLCOLOR_REFLECT()
ON_CONTROL_REFLECT(STN_CLICKED, &CStaticLink::OnClicked)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CStaticLink::CStaticLink()
{
    // The module's own link cursor, the system's hand when the module has none.
    m_cursor = ::LoadCursorA(GetModuleResources(), MAKEINTRESOURCEA(IDC_LINK_CURSOR));
    if (!m_cursor)
        m_cursor = ::LoadCursorA(nullptr, IDC_HAND);
}

CStaticLink::~CStaticLink()
{
    if (m_font)
        DeleteObject(m_font);
}

HBRUSH CStaticLink::CtlColor(CDC* dc, UINT)
{
    // Clicks are reported only with SS_NOTIFY.
    if (!(GetStyle() & SS_NOTIFY))
        ModifyStyle(0, SS_NOTIFY);
    // An icon or a frame keeps its parent's colours.
    if ((GetStyle() & 0xFF) > SS_RIGHT)
        return nullptr;
    if (!m_font) {
        LOGFONTA font{};
        HFONT current = GetFontHandle();
        if (!current || !GetObjectA(current, sizeof font, &font))
            GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfUnderline = TRUE;
        m_font = CreateFontIndirectA(&font);
    }
    if (m_font)
        ::SelectObject(dc->m_hDC, m_font);
    dc->SetTextColor(m_visited ? m_colorVisited : m_colorUnvisited);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
}

void CStaticLink::OnClicked()
{
    CString target = m_link;
    if (!m_alternate.IsEmpty() && GetKeyState(VK_LSHIFT) < 0 && GetKeyState(VK_RSHIFT) < 0)
        target = m_alternate;
    if (target.IsEmpty())
        GetWindowText(target);
    // The shell opens only web and mail addresses, as one argument of the desktop's opener.
    HINSTANCE result = ::ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<uintptr_t>(result) <= 32) {
        MessageBeep(0);
        return;
    }
    m_visited = TRUE;
    Invalidate(TRUE);
}

BOOL CStaticLink::OnSetCursor(CWnd* window, UINT hitTest, UINT message)
{
    if (window && window->m_hWnd == m_hWnd && m_cursor) {
        ::SetCursor(m_cursor);
        return TRUE;
    }
    return CStatic::OnSetCursor(window, hitTest, message);
}
