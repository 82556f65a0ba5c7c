// The static control: text (left, centred, right, wrapped or not), filled rectangles, frames
// and etched lines. It paints itself, with the colours and font its parent (or the control
// itself, by reflection) chooses in WM_CTLCOLORSTATIC.
#include "ui/controls/controlstate.h"

#include "gdi/wingdi.h"

using namespace qxui;

namespace {

// Holds the handles set by STM_SETIMAGE and STM_SETICON, which the matching get messages return.
class CStaticState : public CControlState
{
public:
    HANDLE image = nullptr;
    HICON icon = nullptr;
};

// Outlines the rectangle one pixel inside its right and bottom edges, drawing to right - 1 and
// bottom - 1. The pen is created on each call and deleted only after the old object is selected
// back.
void FrameRectWith(HDC dc, const RECT& rect, COLORREF color)
{
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, rect.left, rect.top, nullptr);
    LineTo(dc, rect.right - 1, rect.top);
    LineTo(dc, rect.right - 1, rect.bottom - 1);
    LineTo(dc, rect.left, rect.bottom - 1);
    LineTo(dc, rect.left, rect.top);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND control)
{
    DWORD style = StyleOf(control);
    // The type is a value under SS_TYPEMASK, not a set of bits, so each case compares the whole
    // masked value.
    DWORD type = style & SS_TYPEMASK;
    PaintWithParentColors(control, WM_CTLCOLORSTATIC, [&](HDC dc, const RECT& client, HBRUSH brush) {
        switch (type) {
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT: {
            // Black maps to COLOR_WINDOWFRAME, gray to COLOR_BTNSHADOW and white to COLOR_WINDOW.
            // The frame styles below use the same mapping.
            int color = type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
                        : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                              : COLOR_WINDOW;
            FillRect(dc, &client, GetSysColorBrush(color));
            return;
        }
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME: {
            int color = type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                        : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                               : COLOR_WINDOW;
            FrameRectWith(dc, client, GetSysColor(color));
            return;
        }
        case SS_ETCHEDHORZ:
        case SS_ETCHEDVERT:
        case SS_ETCHEDFRAME: {
            RECT frame = client;
            // An etched horizontal line is a 2-pixel-tall outline along the top of the client
            // area, and an etched vertical line is 2 pixels wide at the left. SS_ETCHEDFRAME
            // outlines the whole client area.
            if (type == SS_ETCHEDHORZ)
                frame.bottom = frame.top + 2;
            if (type == SS_ETCHEDVERT)
                frame.right = frame.left + 2;
            FrameRectWith(dc, frame, GetSysColor(COLOR_BTNSHADOW));
            return;
        }
        case SS_ICON:
        case SS_BITMAP:
        case SS_OWNERDRAW:
            // These types only fill with the brush the parent returned, if any. Owner-draw then
            // sends WM_DRAWITEM with ODA_DRAWENTIRE so the parent paints into the same DC and
            // rectangle.
            if (brush)
                FillRect(dc, &client, brush);
            if (type == SS_OWNERDRAW) {
                DRAWITEMSTRUCT item{};
                item.CtlType = ODT_STATIC;
                item.CtlID = IdOf(control);
                item.itemAction = ODA_DRAWENTIRE;
                item.hwndItem = control;
                item.hDC = dc;
                item.rcItem = client;
                SendToParent(control, WM_DRAWITEM, item.CtlID, LPARAM(&item));
            }
            return;
        default:
            break;
        }
        // A hollow brush shows what is behind: the parent's pixels under the label.
        if (brush == GetStockObject(NULL_BRUSH))
            PaintParentBackground(control, dc);
        else if (brush)
            FillRect(dc, &client, brush);
        // A disabled control draws its text in COLOR_GRAYTEXT, overriding any colour chosen in
        // WM_CTLCOLORSTATIC.
        if (!IsWindowEnabled(control))
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        // Alignment code 0 is left, 1 centre and 2 right. SS_SIMPLE and SS_LEFTNOWORDWRAP draw on
        // one line, and every other text type wraps. SS_NOPREFIX is passed on so '&' is shown as
        // is.
        int align = type == SS_CENTER ? 1 : type == SS_RIGHT ? 2 : 0;
        bool singleLine = type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
        DrawControlText(dc, client, TextOf(control), align, singleLine, style & SS_NOPREFIX);
    });
}

LRESULT StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        // The returned state is discarded; the call is made at WM_NCCREATE so the lookup happens
        // before any later message.
        StateOf<CStaticState>(control);
        return DefWindowProcA(control, message, wParam, lParam);
    case WM_NCHITTEST:
        // Without SS_NOTIFY a static lets the mouse through to its parent.
        return (StyleOf(control) & SS_NOTIFY) ? DefWindowProcA(control, message, wParam, lParam)
                                              : HTTRANSPARENT;
    case WM_GETDLGCODE:
        // A static reports only DLGC_STATIC to the dialog manager.
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        if (StyleOf(control) & SS_NOTIFY)
            NotifyParent(control, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (StyleOf(control) & SS_NOTIFY)
            NotifyParent(control, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        if (StyleOf(control) & SS_NOTIFY)
            NotifyParent(control, wParam ? STN_ENABLE : STN_DISABLE);
        // The control is repainted on every enable or disable, because Paint picks the text colour
        // from the enabled state.
        InvalidateRect(control, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text first, so the repaint it triggers draws the new
        // text.
        LRESULT result = DefWindowProcA(control, message, wParam, lParam);
        InvalidateRect(control, nullptr, TRUE);
        return result;
    }
    case STM_SETICON:
    case STM_SETIMAGE: {
        CStaticState* state = StateOf<CStaticState>(control);
        if (!state)
            return 0;
        // One slot reference serves both messages. STM_SETICON takes its handle from wParam and
        // STM_SETIMAGE from lParam, and the previous handle in that slot is returned.
        HANDLE& slot = message == STM_SETICON ? reinterpret_cast<HANDLE&>(state->icon) : state->image;
        HANDLE old = slot;
        slot = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : WPARAM(lParam));
        InvalidateRect(control, nullptr, TRUE);
        return LRESULT(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: {
        CStaticState* state = StateOf<CStaticState>(control);
        if (!state)
            return 0;
        return message == STM_GETICON ? LRESULT(state->icon) : LRESULT(state->image);
    }
    case WM_ERASEBKGND:
        // Returning 1 skips the separate erase, because Paint fills or copies the background
        // itself.
        return 1;
    case WM_PAINT:
        Paint(control);
        return 0;
    default:
        return DefControlProc(control, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterStaticClass()
{
    RegisterSystemClass(WC_STATICA, StaticProc, EWindowKind::Static, CS_DBLCLKS | CS_PARENTDC,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
