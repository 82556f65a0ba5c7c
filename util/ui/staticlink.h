// The hyperlink control: a static text shown underlined in link colours, with a hand cursor,
// that opens its target when clicked (only web and mail addresses, never through a shell).
#ifndef QX_UTIL_UI_STATICLINK_H
#define QX_UTIL_UI_STATICLINK_H

#include "ui/controls.h"

#include "archive/cstring.h"

constexpr UINT IDC_LINK_CURSOR = 102;

class CStaticLink : public CStatic
{
    DECLARE_DYNAMIC(CStaticLink)

public:
    CStaticLink();
    ~CStaticLink() override;

    CString m_link;      // empty: the control's text is the target
    CString m_alternate; // opened instead when both shift keys are held
    HFONT m_font = nullptr;
    COLORREF m_colorUnvisited = RGB(0, 0, 255);
    COLORREF m_colorVisited = RGB(128, 0, 128);
    BOOL m_visited = FALSE;
    HCURSOR m_cursor = nullptr;

protected:
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    afx_msg void OnClicked();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    DECLARE_MESSAGE_MAP()
};

#endif
