// Frame sizes by style, and the desktop's rectangle.
#include "ui/ncmetrics.h"
#include "ui/uicore.h"

#include <QGuiApplication>
#include <QScreen>

namespace qxui {

int CaptionHeight()
{
    return 19;
}

int MenuBarHeight()
{
    return 19;
}

int VScrollWidth()
{
    return 16;
}

int HScrollHeight()
{
    return 16;
}

// The first style that matches wins, so WS_THICKFRAME | WS_BORDER gives 4, not 5, and WS_DLGFRAME
// | WS_BORDER gives 3.
int FrameWidth(DWORD style, DWORD exStyle)
{
    if (style & WS_THICKFRAME)
        return 4;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        return 3;
    if (style & WS_BORDER)
        return 1;
    return 0;
}

// The client edge is checked first, so WS_EX_CLIENTEDGE | WS_EX_STATICEDGE gives 2.
int InnerEdgeWidth(DWORD exStyle)
{
    if (exStyle & WS_EX_CLIENTEDGE)
        return 2;
    if (exStyle & WS_EX_STATICEDGE)
        return 1;
    return 0;
}

// The primary screen's geometry is used only in a GUI application that has one. Otherwise, as in a
// console or test process, the answer is a fixed 1024 by 768 rectangle at the origin. right and
// bottom lie one past the last pixel.
RECT DesktopRect()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect r = screen->geometry();
            return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        }
    }
    return RECT{0, 0, 1024, 768};
}

} // namespace qxui
