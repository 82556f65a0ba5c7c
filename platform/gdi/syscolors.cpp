/* System colours and metrics of a 96-dpi screen in the classic scheme: fixed values, so that
 * drawings are the same on every machine. */
#include "base/lasterror.h"
#include "base/winerror.h"
#include "gdi/gdiobjects.h"

#include <QGuiApplication>
#include <QScreen>

using namespace qxgdi;

namespace {

// Valid indices run from 0 to 30: GetSysColor and GetSysColorBrush both reject anything outside
// this range. The table below must keep exactly this many entries.
constexpr int kColorCount = 31;

// The entries are stored in the order of the COLOR_ indices, so a colour's index is its position
// here. Entry 25 is unused, but it is still needed to keep the later entries at their indices.
const COLORREF kSysColors[kColorCount] = {
    RGB(212, 208, 200), // COLOR_SCROLLBAR
    RGB(58, 110, 165),  // COLOR_BACKGROUND
    RGB(10, 36, 106),   // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(212, 208, 200), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(212, 208, 200), // COLOR_ACTIVEBORDER
    RGB(212, 208, 200), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(10, 36, 106),   // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(212, 208, 200), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(212, 208, 200), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(64, 64, 64),    // COLOR_3DDKSHADOW
    RGB(212, 208, 200), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
    RGB(181, 181, 181), // 25: unused
    RGB(0, 0, 128),     // COLOR_HOTLIGHT
    RGB(166, 202, 240), // COLOR_GRADIENTACTIVECAPTION
    RGB(192, 192, 192), // COLOR_GRADIENTINACTIVECAPTION
    RGB(10, 36, 106),   // COLOR_MENUHILIGHT
    RGB(212, 208, 200), // COLOR_MENUBAR
};

// Registers one brush per table entry, in table order. As a result, handles[i] is the brush for
// kSysColors[i].
struct SysBrushes {
    HGDIOBJ handles[kColorCount] = {};
    SysBrushes()
    {
        for (int i = 0; i < kColorCount; ++i) {
            // Each brush takes the table colour and is flagged m_stock before AddObject registers
            // it. The handle AddObject returns is what callers receive.
            auto brush = std::make_shared<GdiBrush>();
            brush->m_color = kSysColors[i];
            brush->m_stock = true;
            handles[i] = AddObject(brush);
        }
    }
};

} // namespace

// An index outside the table returns 0. That is the same COLORREF as black, so a caller cannot
// tell a bad index from COLOR_WINDOWFRAME.
DWORD GetSysColor(int index)
{
    if (index < 0 || index >= kColorCount) return 0;
    return kSysColors[index];
}

HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index >= kColorCount) return nullptr;
    // This function-local static is built once, on the first call with a valid index. It is never
    // deleted, so the handles stay registered for the whole process and every caller receives the
    // same handle for a given index.
    static SysBrushes* brushes = new SysBrushes;
    return static_cast<HBRUSH>(brushes->handles[index]);
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXMAXIMIZED:
    case SM_CXMAXTRACK:
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED:
    case SM_CYMAXTRACK: {
        // All ten screen cases share one lookup; this flag picks the width for the CX names and
        // the height for the CY names.
        bool x = index == SM_CXSCREEN || index == SM_CXFULLSCREEN || index == SM_CXVIRTUALSCREEN ||
                 index == SM_CXMAXIMIZED || index == SM_CXMAXTRACK;
        // The 1024x768 size is used when there is no QGuiApplication (for example, a plain
        // QCoreApplication or none at all) or when no primary screen is reported. In those cases
        // the result is 1024 for CX and 768 for CY.
        QSize size(1024, 768);
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) size = screen->size();
        }
        return x ? size.width() : size.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CXHTHUMB:
    case SM_CYVTHUMB:
        return 16;
    case SM_CYCAPTION:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CYMENU:
        return 19;
    case SM_CYSMCAPTION:
        return 15;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 18;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
        return 18;
    case SM_CXMIN:
        return 112;
    case SM_CYMIN:
        return 27;
    case SM_CXMINTRACK:
        return 112;
    case SM_CYMINTRACK:
        return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return 13;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
        return 1;
    // Any metric not listed here, including the indices for booleans and counts that are not
    // handled, returns 0.
    default:
        return 0;
    }
}
