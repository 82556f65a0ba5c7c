// The mini frame window.
#include "ui/miniframe.h"

IMPLEMENT_DYNCREATE(CMiniFrameWnd, CFrameWnd)

CMiniFrameWnd::CMiniFrameWnd() = default;

BOOL CMiniFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent,
                           UINT id)
{
    return CreateEx(0, className, title, style, rect, parent, id);
}

BOOL CMiniFrameWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, const RECT& rect,
                             CWnd* parent, UINT id)
{
    m_strTitle = title ? title : "";
    // A mini frame floats: it is a popup, never a child, whatever the caller's style says.
    style = (style & ~DWORD(WS_CHILD)) | WS_POPUP;
    if (style & MFS_THICKFRAME)
        style |= WS_THICKFRAME;
    if (style & MFS_BLOCKSYSMENU)
        style &= ~DWORD(WS_SYSMENU);
    // A popup's id would be a menu handle: the frame has neither.
    (void)id;
    return CWnd::CreateEx(exStyle | WS_EX_TOOLWINDOW, className, m_strTitle, style, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                          nullptr);
}

BOOL CMiniFrameWnd::PreCreateWindow(CREATESTRUCT& create)
{
    create.style &=
        ~LONG(MFS_SYNCACTIVE | MFS_4THICKFRAME | MFS_THICKFRAME | MFS_MOVEFRAME | MFS_BLOCKSYSMENU);
    return CFrameWnd::PreCreateWindow(create);
}
