// Frame sizes by style (from the drawing layer's system metrics), and the desktop's rectangle.
#include "ui/ncmetrics.h"
#include "ui/uicore.h"

#include "gdi/wingdi.h"

namespace qxui {

// Each function reads one drawing-layer system metric, picked by the first style bit that matches;
// a window with none of the frame or edge bits gets 0. A captioned window carries WS_DLGFRAME
// within WS_CAPTION, so without WS_THICKFRAME its frame is SM_CXDLGFRAME.
int CaptionHeight(DWORD exStyle)
{
    return GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
}

int CloseButtonWidth(DWORD exStyle)
{
    return CaptionHeight(exStyle);
}

int MenuBarHeight()
{
    return GetSystemMetrics(SM_CYMENU);
}

int VScrollWidth()
{
    return GetSystemMetrics(SM_CXVSCROLL);
}

int HScrollHeight()
{
    return GetSystemMetrics(SM_CYHSCROLL);
}

int FrameWidth(DWORD style, DWORD exStyle)
{
    if (style & WS_THICKFRAME)
        return GetSystemMetrics(SM_CXFRAME);
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        return GetSystemMetrics(SM_CXDLGFRAME);
    if (style & WS_BORDER)
        return GetSystemMetrics(SM_CXBORDER);
    return 0;
}

int InnerEdgeWidth(DWORD exStyle)
{
    if (exStyle & WS_EX_CLIENTEDGE)
        return GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE)
        return GetSystemMetrics(SM_CXBORDER);
    return 0;
}

RECT DesktopRect()
{
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

} // namespace qxui
