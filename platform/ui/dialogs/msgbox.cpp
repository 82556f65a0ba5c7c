// Message boxes: a dialog made for the text, with the buttons and icon the MB_ flags ask for,
// run through the modal hook as a message box.
#include "ui/commctrl.h"
#include "ui/modal.h"
#include "ui/resources.h"
#include "ui/uicore.h"

#include "base/trace.h"
#include "gdi/wingdi.h"

#include <string>
#include <vector>

using namespace qxui;

namespace {

constexpr int kIconId = 20;
constexpr int kTextId = 0xFFFF;
// Pixel sizes that Layout uses to place the icon, text and buttons.
constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 420;

// id is both the button's control id and what EndDialog returns when it is pressed.
struct SButton
{
    int id;
    const char* text;
};

// MB_OK and any unlisted type give a single OK; MB_HELP adds Help after the others, so there is
// always at least one button.
std::vector<SButton> ButtonsOf(UINT type)
{
    std::vector<SButton> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
        break;
    case MB_YESNO:
        buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
        break;
    default:
        buttons = {{IDOK, "OK"}};
        break;
    }
    if (type & MB_HELP)
        buttons.push_back({IDHELP, "Help"});
    return buttons;
}

// Handed to MessageBoxProc as the WM_INITDIALOG lParam and kept in DWLP_USER.
struct SBox
{
    UINT type;
    std::string text;
    std::vector<SButton> buttons;
    bool made = false; // the box's window was made: its loop was not refused
};

bool HasButton(const SBox& box, int id);

// The answer of a box whose loop was refused: the one Escape gives, where Escape closes the box;
// else the answer that lets nothing go ahead (a box no one saw never agrees).
int RefusedAnswer(const SBox& box)
{
    // MB_YESNO gives IDNO and MB_ABORTRETRYIGNORE gives IDABORT.
    if (HasButton(box, IDCANCEL))
        return IDCANCEL;
    if (HasButton(box, IDNO))
        return IDNO;
    if (HasButton(box, IDABORT))
        return IDABORT;
    return IDOK;
}

void Beep(UINT type)
{
    // The four listed icon kinds play their own sound; no icon or any other value plays MB_OK.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
    case MB_ICONQUESTION:
    case MB_ICONEXCLAMATION:
    case MB_ICONASTERISK:
        MessageBeep(type & MB_ICONMASK);
        break;
    default:
        MessageBeep(MB_OK);
        break;
    }
}

// The size the text takes, wrapped at the widest line a box allows.
SIZE MeasureText(HDC dc, const std::string& text)
{
    // Each '\n' starts a paragraph, and each paragraph is wrapped on spaces.
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SIZE total{0, 0};
    size_t start = 0;
    // The "<=" counts an empty text, or a text ending in '\n', as one more empty line: "a\n"
    // measures two lines tall.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        auto flush = [&] {
            SIZE size{};
            GetTextExtentPoint32A(dc, line.c_str(), int(line.size()), &size);
            total.cx = std::max(total.cx, size.cx);
            total.cy += metrics.tmHeight;
            line.clear();
        };
        size_t word = 0;
        do {
            size_t next = paragraph.find(' ', word);
            std::string piece =
                paragraph.substr(word, next == std::string::npos ? std::string::npos : next - word);
            std::string candidate = line.empty() ? piece : line + " " + piece;
            SIZE size{};
            GetTextExtentPoint32A(dc, candidate.c_str(), int(candidate.size()), &size);
            // A word joins the line unless the line already has words and the joined width would
            // pass kMaxTextWidth, so a single wider word stays on its own line and is cut only by
            // the final clamp.
            if (!line.empty() && size.cx > kMaxTextWidth) {
                flush();
                line = piece;
            } else {
                line = candidate;
            }
            word = next == std::string::npos ? paragraph.size() : next + 1;
        } while (word < paragraph.size());
        flush();
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    total.cx = std::min<LONG>(total.cx, kMaxTextWidth);
    return total;
}

void Layout(HWND box, const SBox& info)
{
    HDC dc = GetDC(box);
    // The box's own font is measured with, or DEFAULT_GUI_FONT when it has none.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE text = MeasureText(dc, info.text);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    bool icon = (info.type & MB_ICONMASK) != 0;
    // Example: a text 300 pixels wide with an icon starts at 12 + 32 + 12 = 56, making the client
    // 368 wide against 2 * 75 + 6 + 24 = 180 for two buttons.
    int textLeft = kMargin + (icon ? kIconSize + kMargin : 0);
    // The text area is at least as tall as the icon; a 16-pixel line beside it is centred at top
    // 12 + (32 - 16) / 2 = 20.
    int textHeight = std::max<int>(text.cy, icon ? kIconSize : 0);
    int buttonsWidth = int(info.buttons.size()) * kButtonWidth + int(info.buttons.size() - 1) * kButtonGap;
    int width = std::max(textLeft + int(text.cx) + kMargin, buttonsWidth + 2 * kMargin);
    int buttonsTop = kMargin + textHeight + kMargin;
    int height = buttonsTop + kButtonHeight + kMargin;
    if (HWND iconWindow = GetDlgItem(box, kIconId))
        MoveWindow(iconWindow, kMargin, kMargin, kIconSize, kIconSize, TRUE);
    if (HWND textWindow = GetDlgItem(box, kTextId)) {
        int top = kMargin + (textHeight - int(text.cy)) / 2;
        MoveWindow(textWindow, textLeft, top, text.cx + 4, text.cy, TRUE);
    }
    // The button row is centred in the client width.
    int x = (width - buttonsWidth) / 2;
    for (const SButton& button : info.buttons) {
        if (HWND window = GetDlgItem(box, button.id))
            MoveWindow(window, x, buttonsTop, kButtonWidth, kButtonHeight, TRUE);
        x += kButtonWidth + kButtonGap;
    }
    // The client size becomes the outer window size for the box's styles, which is then centred
    // over a visible owner, else over the desktop.
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, DWORD(GetWindowLongA(box, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(box, GWL_EXSTYLE)));
    int outerWidth = rect.right - rect.left;
    int outerHeight = rect.bottom - rect.top;
    RECT area;
    HWND owner = GetWindow(box, GW_OWNER);
    GetWindowRect(owner && IsWindowVisible(owner) ? owner : GetDesktopWindow(), &area);
    SetWindowPos(box, nullptr, (area.left + area.right - outerWidth) / 2,
                 (area.top + area.bottom - outerHeight) / 2, outerWidth, outerHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void DrawIcon(const DRAWITEMSTRUCT& item, UINT type)
{
    COLORREF color;
    const char* symbol;
    // MB_ICONASTERISK and any other value get the blue "i"; the icon is a filled square with a
    // white letter centred on it.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        color = RGB(200, 0, 0);
        symbol = "X";
        break;
    case MB_ICONQUESTION:
        color = RGB(0, 80, 200);
        symbol = "?";
        break;
    case MB_ICONEXCLAMATION:
        color = RGB(230, 180, 0);
        symbol = "!";
        break;
    default:
        color = RGB(0, 80, 200);
        symbol = "i";
        break;
    }
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, RGB(255, 255, 255));
    SIZE size{};
    GetTextExtentPoint32A(item.hDC, symbol, 1, &size);
    TextOutA(item.hDC, (item.rcItem.left + item.rcItem.right - size.cx) / 2,
             (item.rcItem.top + item.rcItem.bottom - size.cy) / 2, symbol, 1);
}

bool HasButton(const SBox& info, int id)
{
    for (const SButton& button : info.buttons) {
        if (button.id == id)
            return true;
    }
    return false;
}

INT_PTR MessageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* info = reinterpret_cast<SBox*>(GetWindowLongPtrA(box, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        info = reinterpret_cast<SBox*>(lParam);
        SetWindowLongPtrA(box, DWLP_USER, lParam);
        // Only a box that shows beeps: its loop was let begin.
        info->made = true;
        Beep(info->type);
        Layout(box, *info);
        // The MB_DEFMASK bits shifted by 8 give the default button's index, so MB_DEFBUTTON2 picks
        // the second; an index past the buttons falls back to the first.
        int defIndex = int((info->type & MB_DEFMASK) >> 8);
        if (defIndex >= int(info->buttons.size()))
            defIndex = 0;
        int defId = info->buttons[size_t(defIndex)].id;
        SendMessageA(box, DM_SETDEFID, WPARAM(defId), 0);
        SetFocus(GetDlgItem(box, defId));
        // FALSE keeps the focus just set on the default button.
        return FALSE;
    }
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (!info)
            return FALSE;
        if (id == IDHELP) {
            // Help tells the owner with WM_HELP and leaves the box open.
            if (HWND owner = GetWindow(box, GW_OWNER))
                SendMessageA(owner, WM_HELP, 0, 0);
            return TRUE;
        }
        if (HasButton(*info, id)) {
            EndDialog(box, id);
        } else if (id == IDCANCEL && info->buttons.size() == 1 && info->buttons.front().id == IDOK) {
            // A box with OK alone closes with OK on Escape.
            EndDialog(box, IDOK);
        }
        // Ids of buttons the box lacks are swallowed without closing it.
        return TRUE;
    }
    case WM_DRAWITEM:
        // Only the icon control is owner-drawn.
        if (info && wParam == kIconId) {
            DrawIcon(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), info->type);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

extern "C" {

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // A null text shows as empty, and a null caption as "Error".
    SBox info{type, text ? text : "", ButtonsOf(type)};
    SDialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    box.caption = caption ? caption : "Error";
    box.fontName = "MS Shell Dlg";
    box.pointSize = 8;
    // The first size and the zero item rectangles are replaced by Layout in WM_INITDIALOG.
    box.cx = 100;
    box.cy = 40;
    if (type & MB_ICONMASK)
        box.items.push_back({WC_STATICA, "", kIconId, WS_VISIBLE | SS_OWNERDRAW, 0, 0, 0, 0, 0});
    box.items.push_back({WC_STATICA, info.text, kTextId, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, 0});
    int index = 0;
    int defIndex = int((type & MB_DEFMASK) >> 8);
    for (const SButton& button : info.buttons) {
        // Only a button at the MB_DEFMASK index gets the default style; the first button starts
        // the tab group.
        DWORD style = WS_VISIBLE | WS_TABSTOP | (index == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (index == 0)
            style |= WS_GROUP;
        box.items.push_back({WC_BUTTONA, button.text, button.id, style, 0, 0, 0, 0, 0});
        ++index;
    }
    SModalLoop loop;
    loop.kind = EModalKind::MessageBox;
    loop.caption = box.caption;
    loop.text = info.text;
    loop.type = type;
    INT_PTR result = RunDialogBox(nullptr, &box, owner, MessageBoxProc, LPARAM(&info), loop);
    // A box that never reached WM_INITDIALOG but returned IDCANCEL gets RefusedAnswer instead, for
    // example IDNO for MB_YESNO.
    if (!info.made && result == IDCANCEL)
        return RefusedAnswer(info);
    // A negative result from the dialog run becomes 0.
    return result < 0 ? 0 : int(result);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    std::string narrowText = Utf8FromWide(text);
    std::string narrowCaption = Utf8FromWide(caption);
    // A null caption stays null, so the "Error" default still applies.
    return MessageBoxA(owner, narrowText.c_str(), caption ? narrowCaption.c_str() : nullptr, type);
}

} // extern "C"
