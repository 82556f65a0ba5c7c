// The button control: push buttons (default and owner-drawn among them, with an icon or a
// bitmap), check boxes with two or three states, radio buttons with automatic groups, and
// group boxes.
#include "ui/controls/controlstate.h"
#include "ui/cursor.h"
#include "ui/qtbridge.h"

#include "gdi/wingdi.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>

using namespace qxui;

namespace {

// The per-window state that StateOf keeps for each button. The message handlers below read and
// change it, and ShowState carries it onto the Qt widget.
class CButtonState : public CControlState
{
public:
    // One of BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE. SetCheck masks it to the two low
    // bits.
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focus = false;
    // True from a left press until its release, a capture loss or a focus loss. While it is set,
    // mouse moves decide whether the button shows pressed.
    bool tracking = false;
    // Only the handle is kept. imageType tells BM_GETIMAGE whether it is an icon or a bitmap.
    HANDLE image = nullptr;
    WPARAM imageType = IMAGE_BITMAP;
};

DWORD TypeOf(HWND button)
{
    // Only the type bits. For example, BS_AUTORADIOBUTTON | BS_NOTIFY | WS_GROUP gives
    // BS_AUTORADIOBUTTON.
    return StyleOf(button) & BS_TYPEMASK;
}

bool IsCheckType(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

bool IsRadioType(DWORD type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// A QCheckBox shows all three check states. Other buttons are checkable only as radio buttons, and
// a push button takes the default look from BS_DEFPUSHBUTTON. Owner-drawn buttons and group boxes
// are painted by ButtonProc, so they are invalidated instead.
void ShowState(HWND button, const CButtonState& state)
{
    DWORD type = TypeOf(button);
    if (auto* check = WidgetAs<QCheckBox>(button)) {
        check->setCheckState(state.check == BST_CHECKED         ? Qt::Checked
                             : state.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                : Qt::Unchecked);
    } else if (auto* widget = WidgetAs<QAbstractButton>(button)) {
        widget->setCheckable(IsRadioType(type));
        widget->setChecked(state.check == BST_CHECKED);
        if (auto* push = dynamic_cast<QPushButton*>(widget))
            push->setDefault(type == BS_DEFPUSHBUTTON);
    }
    if (auto* widget = WidgetAs<QAbstractButton>(button))
        widget->setDown(state.pushed);
    if (type == BS_OWNERDRAW || type == BS_GROUPBOX)
        InvalidateRect(button, nullptr, FALSE);
}

// The picture of BM_SETIMAGE on the widget: beside the text, or alone with BS_ICON or
// BS_BITMAP. The button keeps the handle only; its owner destroys it.
void ShowImage(HWND button, const CButtonState& state)
{
    auto* widget = WidgetAs<QAbstractButton>(button);
    if (!widget)
        return;
    // A null handle, or an image that converts to nothing, gives a null picture.
    const QImage picture = !state.image ? QImage()
                           : state.imageType == IMAGE_ICON
                               ? PictureOfIcon(static_cast<HICON>(state.image))
                               : PictureOfBitmap(static_cast<HBITMAP>(state.image));
    if (picture.isNull()) {
        // The window text is put back, undoing an earlier clear made for BS_ICON or BS_BITMAP.
        widget->setIcon(QIcon());
        widget->setText(QString::fromStdString(TextOf(button)));
        return;
    }
    widget->setIconSize(picture.size());
    widget->setIcon(QIcon(QPixmap::fromImage(picture)));
    // With BS_ICON or BS_BITMAP the picture stands alone. Otherwise it sits beside the text.
    if (StyleOf(button) & (BS_ICON | BS_BITMAP))
        widget->setText(QString());
}

// The other automatic radio buttons of the group this one is in.
std::vector<HWND> RadioGroup(HWND button)
{
    std::vector<HWND> group;
    HWND parent = GetParent(button);
    if (!parent)
        return group;
    std::vector<HWND> siblings;
    // Siblings are collected in the parent's child order. A group starts at the nearest sibling
    // with WS_GROUP at or before the button, and ends just before the next sibling with WS_GROUP.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        siblings.push_back(child);
    size_t at = 0;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == button)
            at = i;
    }
    size_t first = at;
    // For example, with children A(WS_GROUP), B, C, D(WS_GROUP) and this button at C, the walk
    // goes back to A. The scan then checks A, B and C and stops at D, so A and B are answered if
    // they are automatic radio buttons.
    while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP))
        --first;
    for (size_t i = first; i < siblings.size(); ++i) {
        if (i > first && (StyleOf(siblings[i]) & WS_GROUP))
            break;
        if (siblings[i] != button && TypeOf(siblings[i]) == BS_AUTORADIOBUTTON)
            group.push_back(siblings[i]);
    }
    return group;
}

void SetCheck(HWND button, UINT check)
{
    CButtonState* state = StateOf<CButtonState>(button);
    if (!state)
        return;
    DWORD type = TypeOf(button);
    // Push buttons, owner-drawn buttons and group boxes have no check to set.
    if (!IsCheckType(type) && !IsRadioType(type))
        return;
    // For example, BM_SETCHECK with BST_INDETERMINATE on a BS_AUTOCHECKBOX stores BST_CHECKED.
    if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
        check = BST_CHECKED;
    // Only the two low bits are kept, so a wParam of 5 is stored as BST_CHECKED.
    state->check = check & 3;
    // The checked button of an automatic group is the one the Tab key reaches.
    if (type == BS_AUTORADIOBUTTON) {
        DWORD style = StyleOf(button);
        SetWindowLongA(button, GWL_STYLE,
                       LONG(state->check ? (style | WS_TABSTOP) : (style & ~DWORD(WS_TABSTOP))));
    }
    ShowState(button, *state);
}

void DrawOwnerDrawn(HWND button, HDC dc, UINT action)
{
    CButtonState* state = StateOf<CButtonState>(button);
    if (!state || !dc)
        return;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = IdOf(button);
    item.itemAction = action;
    // itemState is rebuilt from the state on every call, so the parent always draws the current
    // pressed, focus and enabled look.
    item.itemState = (state->pushed ? ODS_SELECTED : 0) | (state->focus ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(button) ? 0 : ODS_DISABLED);
    item.hwndItem = button;
    item.hDC = dc;
    GetClientRect(button, &item.rcItem);
    // The parent receives WM_DRAWITEM with the control id. CButton::DrawItem sees it only where
    // the parent reflects it.
    SendToParent(button, WM_DRAWITEM, item.CtlID, LPARAM(&item));
}

void RedrawOwnerDrawn(HWND button, UINT action)
{
    // Redraws outside WM_PAINT through the button's own DC. Hidden or non-owner-drawn buttons are
    // skipped.
    if (TypeOf(button) != BS_OWNERDRAW || !IsWindowVisible(button))
        return;
    HDC dc = GetDC(button);
    DrawOwnerDrawn(button, dc, action);
    ReleaseDC(button, dc);
}

void SetPushed(HWND button, bool pushed)
{
    CButtonState* state = StateOf<CButtonState>(button);
    // Nothing happens when the state is unchanged, so repeated mouse moves inside the button send
    // no repeated notifications.
    if (!state || state->pushed == pushed)
        return;
    state->pushed = pushed;
    ShowState(button, *state);
    RedrawOwnerDrawn(button, ODA_SELECT);
    if (StyleOf(button) & BS_NOTIFY)
        NotifyParent(button, pushed ? BN_HILITE : BN_UNHILITE);
}

// What a click does: automatic buttons change their state first, then the parent hears.
void Click(HWND button)
{
    CButtonState* state = StateOf<CButtonState>(button);
    if (!state)
        return;
    switch (TypeOf(button)) {
    case BS_AUTOCHECKBOX:
        SetCheck(button, state->check ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        // Cycles unchecked, then checked, then indeterminate, then back to unchecked.
        SetCheck(button, state->check == BST_UNCHECKED ? BST_CHECKED
                         : state->check == BST_CHECKED ? BST_INDETERMINATE
                                                       : BST_UNCHECKED);
        break;
    case BS_AUTORADIOBUTTON:
        // The others are cleared before this one is checked. Plain BS_RADIOBUTTON and BS_CHECKBOX
        // buttons keep their state; their parent sets it on BN_CLICKED.
        for (HWND other : RadioGroup(button))
            SetCheck(other, BST_UNCHECKED);
        SetCheck(button, BST_CHECKED);
        break;
    default:
        break;
    }
    // Sent after the state has changed, so a parent that reads BM_GETCHECK while handling
    // BN_CLICKED sees the new check.
    NotifyParent(button, BN_CLICKED);
}

void PaintGroupBox(HWND button)
{
    PaintWithParentColors(button, WM_CTLCOLORSTATIC, [&](HDC dc, const RECT& client, HBRUSH brush) {
        // Its inside is the parent's.
        PaintParentBackground(button, dc);
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        RECT frame = client;
        // The frame starts half a text height down, so its top line runs through the middle of the
        // label. For example, a tmHeight of 16 puts the top at 8.
        frame.top += metrics.tmHeight / 2;
        HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ old = SelectObject(dc, shadow);
        MoveToEx(dc, frame.left, frame.top, nullptr);
        LineTo(dc, frame.right - 1, frame.top);
        LineTo(dc, frame.right - 1, frame.bottom - 1);
        LineTo(dc, frame.left, frame.bottom - 1);
        LineTo(dc, frame.left, frame.top);
        SelectObject(dc, old);
        DeleteObject(shadow);
        std::string text = TextOf(button);
        if (!text.empty()) {
            SIZE size{};
            GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
            // The label box starts 8 pixels in and is 4 wider than the text, which is drawn 2
            // pixels in. Filling it with the parent's static brush hides the frame line behind the
            // text.
            RECT label{client.left + 8, client.top, client.left + 8 + size.cx + 4,
                       client.top + metrics.tmHeight};
            if (brush)
                FillRect(dc, &label, brush);
            RECT textRect{label.left + 2, label.top, label.right, label.bottom};
            DrawControlText(dc, textRect, text, 0, true, false);
        }
    });
}

LRESULT ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // StateOf is called here only to run before WM_CREATE reads the state.
    case WM_NCCREATE:
        StateOf<CButtonState>(button);
        return DefWindowProcA(button, message, wParam, lParam);
    case WM_CREATE:
        if (CButtonState* state = StateOf<CButtonState>(button))
            ShowState(button, *state);
        return 0;
    // Tells dialog navigation what kind of control this is: group boxes as static, radio buttons
    // as radio buttons, and push buttons as default or non-default.
    case WM_GETDLGCODE: {
        DWORD type = TypeOf(button);
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (IsRadioType(type))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        return DLGC_BUTTON;
    }
    case BM_GETCHECK: {
        CButtonState* state = StateOf<CButtonState>(button);
        return state ? state->check : 0;
    }
    case BM_SETCHECK:
        SetCheck(button, UINT(wParam));
        return 0;
    case BM_GETSTATE: {
        CButtonState* state = StateOf<CButtonState>(button);
        if (!state)
            return 0;
        return state->check | (state->pushed ? BST_PUSHED : 0) | (state->focus ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
        SetPushed(button, wParam != 0);
        return 0;
    // For example, BS_PUSHBUTTON | BS_NOTIFY given BS_DEFPUSHBUTTON becomes BS_DEFPUSHBUTTON |
    // BS_NOTIFY.
    case BM_SETSTYLE: {
        DWORD style = StyleOf(button);
        SetWindowLongA(button, GWL_STYLE,
                       LONG((style & ~DWORD(BS_TYPEMASK)) | (DWORD(wParam) & BS_TYPEMASK)));
        if (CButtonState* state = StateOf<CButtonState>(button))
            ShowState(button, *state);
        return 0;
    }
    case BM_CLICK:
        // Win32 presses and releases the mouse on the button, so subclassed buttons see it too.
        if (IsWindowEnabled(button) && TypeOf(button) != BS_GROUPBOX) {
            SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, 0);
            SendMessageA(button, WM_LBUTTONUP, 0, 0);
        }
        return 0;
    case BM_SETIMAGE: {
        // wParam: IMAGE_ICON or IMAGE_BITMAP; the image set before, of either kind, is answered.
        CButtonState* state = StateOf<CButtonState>(button);
        // Any other wParam is refused with 0, and the stored image is left as it was.
        if (!state || (wParam != IMAGE_ICON && wParam != IMAGE_BITMAP))
            return 0;
        HANDLE old = state->image;
        state->image = reinterpret_cast<HANDLE>(lParam);
        state->imageType = wParam;
        ShowImage(button, *state);
        return LRESULT(old);
    }
    case BCM_GETIDEALSIZE: {
        auto* size = reinterpret_cast<SIZE*>(lParam);
        auto* widget = WidgetAs<QAbstractButton>(button);
        if (!size || !widget)
            return FALSE;
        // The style's own measure, in the font the button was given.
        const QSize hint = widget->sizeHint();
        *size = SIZE{hint.width(), hint.height()};
        return TRUE;
    }
    case BM_GETIMAGE: {
        // The image of the kind asked for; null when the button holds the other kind.
        CButtonState* state = StateOf<CButtonState>(button);
        return state && state->imageType == wParam ? LRESULT(state->image) : 0;
    }
    case WM_SETTEXT: {
        LRESULT result = DefControlProc(button, message, wParam, lParam);
        // A button of its picture alone shows no text.
        CButtonState* state = StateOf<CButtonState>(button);
        // DefControlProc has just set the new text on the widget. ShowImage clears it again for a
        // picture-only button.
        if (state && state->image && (StyleOf(button) & (BS_ICON | BS_BITMAP)))
            ShowImage(button, *state);
        return result;
    }
    case WM_LBUTTONDBLCLK:
        // Only radio buttons, owner-drawn buttons and buttons with BS_NOTIFY report a double
        // click. For the rest, the second click falls through as a fresh press, so a fast double
        // click toggles a check box twice.
        if (IsRadioType(TypeOf(button)) || TypeOf(button) == BS_OWNERDRAW || (StyleOf(button) & BS_NOTIFY)) {
            NotifyParent(button, BN_DOUBLECLICKED);
            return 0;
        }
        [[fallthrough]];
    case WM_LBUTTONDOWN: {
        CButtonState* state = StateOf<CButtonState>(button);
        if (!state || TypeOf(button) == BS_GROUPBOX)
            return 0;
        // Focus is taken first, so the press and the capture belong to a focused button.
        if (GetFocus() != button)
            SetFocus(button);
        SetCapture(button);
        state->tracking = true;
        SetPushed(button, true);
        return 0;
    }
    case WM_MOUSEMOVE: {
        CButtonState* state = StateOf<CButtonState>(button);
        if (state && state->tracking) {
            RECT client;
            GetClientRect(button, &client);
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The pressed look follows the pointer. For example, with an 80 by 24 client, x = 80
            // counts as outside, and a release there sends no click.
            SetPushed(button,
                      point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        CButtonState* state = StateOf<CButtonState>(button);
        if (!state || !state->tracking)
            return 0;
        state->tracking = false;
        // Whether the pointer was inside is read from pushed before SetPushed clears it.
        bool inside = state->pushed;
        SetPushed(button, false);
        if (GetCapture() == button)
            ReleaseCapture();
        if (inside)
            Click(button);
        return 0;
    }
    // When another window takes the capture, the press is cancelled without a click.
    case WM_CAPTURECHANGED:
        if (CButtonState* state = StateOf<CButtonState>(button)) {
            if (state->tracking) {
                state->tracking = false;
                SetPushed(button, false);
            }
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            SetPushed(button, true);
            return 0;
        }
        return DefWindowProcA(button, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            CButtonState* state = StateOf<CButtonState>(button);
            // A click happens only if the button is still pressed. A focus loss between key down
            // and key up unpresses it and so cancels the click.
            if (state && state->pushed) {
                SetPushed(button, false);
                Click(button);
            }
            return 0;
        }
        return DefWindowProcA(button, message, wParam, lParam);
    case WM_SETFOCUS:
        if (CButtonState* state = StateOf<CButtonState>(button)) {
            state->focus = true;
            RedrawOwnerDrawn(button, ODA_FOCUS);
        }
        if (StyleOf(button) & BS_NOTIFY)
            NotifyParent(button, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (CButtonState* state = StateOf<CButtonState>(button)) {
            state->focus = false;
            // A focus loss in the middle of a mouse press gives up the capture, so the release
            // that follows finds no tracking and sends no click.
            if (state->tracking && GetCapture() == button)
                ReleaseCapture();
            SetPushed(button, false);
            RedrawOwnerDrawn(button, ODA_FOCUS);
        }
        if (StyleOf(button) & BS_NOTIFY)
            NotifyParent(button, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        InvalidateRect(button, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Every painted type covers its own background: the group box paints the parent's
        // background, and owner-drawn buttons are drawn by their parent.
        return 1;
    case WM_PAINT: {
        DWORD type = TypeOf(button);
        if (type == BS_GROUPBOX) {
            PaintGroupBox(button);
            return 0;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(button, &ps);
        // Other types draw nothing here. BeginPaint and EndPaint still validate the area, so
        // WM_PAINT is not sent again.
        if (type == BS_OWNERDRAW)
            DrawOwnerDrawn(button, dc, ODA_DRAWENTIRE);
        EndPaint(button, &ps);
        return 0;
    }
    default:
        return DefControlProc(button, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterButtonClass()
{
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all. Without it, a second quick click
    // comes as an ordinary WM_LBUTTONDOWN.
    RegisterSystemClass(WC_BUTTONA, ButtonProc, EWindowKind::Button,
                        CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, LoadCursorA(nullptr, IDC_ARROW),
                        nullptr);
}

} // namespace qxui
