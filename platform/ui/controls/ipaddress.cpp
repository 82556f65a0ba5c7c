// The IP address control: four edit fields in one window, and CIPAddressCtrl.
#include "ui/ipaddress.h"

#include "ui/controls/controlstate.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <string>

IMPLEMENT_DYNAMIC(CIPAddressCtrl, CWnd)

int CIPAddressCtrl::GetAddress(BYTE& b1, BYTE& b2, BYTE& b3, BYTE& b4) const
{
    DWORD address = 0;
    const int filled = GetAddress(address);
    b1 = BYTE(FIRST_IPADDRESS(address));
    b2 = BYTE(SECOND_IPADDRESS(address));
    b3 = BYTE(THIRD_IPADDRESS(address));
    b4 = BYTE(FOURTH_IPADDRESS(address));
    return filled;
}

namespace qxui {

namespace {

constexpr int kFields = 4;
// The fields' own ids inside the control.
constexpr int kFirstFieldId = 1;

// Per-field window handles and allowed ranges for one control. By default each field takes 0 to
// 255.
class CIPAddressState : public CControlState
{
public:
    HWND fields[kFields] = {};
    BYTE low[kFields] = {0, 0, 0, 0};
    BYTE high[kFields] = {255, 255, 255, 255};
    bool setting = false; // the control sets a field's text: no user change to tell
};

int FieldOf(const CIPAddressState& state, HWND field)
{
    for (int i = 0; i < kFields; ++i)
        if (state.fields[i] == field)
            return i;
    return -1;
}

// The setting flag makes the field's EN_CHANGE skip the parent notification and the automatic move
// to the next field.
void SetField(CIPAddressState& state, int index, const std::string& text)
{
    state.setting = true;
    SetWindowTextA(state.fields[index], text.c_str());
    state.setting = false;
}

// The field's number, -1 when blank; a number beyond the field's range is set to its nearest end.
int ReadField(CIPAddressState& state, int index)
{
    const std::string text = TextOf(state.fields[index]);
    if (text.empty())
        return -1;
    int value = 0;
    // Reading stops at the first non-digit, and the value is capped at 999 so it cannot overflow.
    // A nonblank field with no leading digit reads as 0, before the clamp to the field's range.
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + (c - '0'), 999);
    }
    const int kept = std::clamp(value, int(state.low[index]), int(state.high[index]));
    // The field is rewritten when the value was clamped or the text is not in plain form. For
    // example, "300" becomes "255" and "007" becomes "7".
    if (kept != value || std::to_string(kept) != text)
        SetField(state, index, std::to_string(kept));
    return kept;
}

void Layout(HWND control, CIPAddressState& state)
{
    RECT client{};
    GetClientRect(control, &client);
    const int width = std::max(0, int(client.right));
    const int height = std::max(0, int(client.bottom));
    // Each field a quarter, less the dot after it.
    const int part = width / kFields;
    const int dot = std::max(2, part / 6);
    for (int i = 0; i < kFields; ++i)
        if (state.fields[i])
            MoveWindow(state.fields[i], i * part, 0, std::max(0, part - dot), height, TRUE);
}

void Paint(HWND control, CIPAddressState& state)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(control, &ps);
    RECT client{};
    GetClientRect(control, &client);
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)));
    const int part = int(client.right) / kFields;
    const int dot = std::max(2, part / 6);
    HGDIOBJ old = state.font ? SelectObject(dc, state.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    // Three dots, one in the gap after each field but the last.
    for (int i = 0; i + 1 < kFields; ++i) {
        RECT gap{(i + 1) * part - dot, 0, (i + 1) * part, client.bottom};
        DrawTextA(dc, ".", 1, &gap, DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
    }
    if (old)
        SelectObject(dc, old);
    EndPaint(control, &ps);
}

LRESULT IPAddressProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // On WM_NCDESTROY the state is not looked up, so the whole message goes to DefControlProc.
    CIPAddressState* state = message == WM_NCDESTROY ? nullptr : StateOf<CIPAddressState>(control);
    if (!state)
        return DefControlProc(control, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        for (int i = 0; i < kFields; ++i) {
            state->fields[i] = CreateWindowExA(
                0, "Edit", "", WS_CHILD | WS_VISIBLE | ES_CENTER | ES_NUMBER, 0, 0, 10, 10, control,
                reinterpret_cast<HMENU>(uintptr_t(kFirstFieldId + i)), nullptr, nullptr);
            if (!state->fields[i])
                return -1;
            SendMessageA(state->fields[i], EM_LIMITTEXT, 3, 0);
        }
        Layout(control, *state);
        return 0;
    case WM_SIZE:
        Layout(control, *state);
        return 0;
    case WM_SETFONT:
        for (HWND field : state->fields)
            if (field)
                SendMessageA(field, WM_SETFONT, wParam, lParam);
        return DefControlProc(control, message, wParam, lParam);
    case WM_ENABLE:
        for (HWND field : state->fields)
            if (field)
                EnableWindow(field, BOOL(wParam));
        InvalidateRect(control, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        // The control has no caret of its own, so the focus is handed to the first field.
        if (state->fields[0])
            SetFocus(state->fields[0]);
        return 0;
    case WM_PAINT:
        Paint(control, *state);
        return 0;
    case WM_COMMAND: {
        // lParam is the field that sent the notification. Notifications from any other window are
        // ignored.
        const int index = FieldOf(*state, reinterpret_cast<HWND>(lParam));
        if (index < 0)
            return 0;
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE && !state->setting) {
            NotifyParent(control, EN_CHANGE);
            // Three digits fill a field: the next one takes the typing.
            if (index + 1 < kFields && GetFocus() == state->fields[index] &&
                TextOf(state->fields[index]).size() >= 3)
                SetFocus(state->fields[index + 1]);
        } else if (code == EN_KILLFOCUS) {
            // A field is validated and clamped when the focus leaves it.
            ReadField(*state, index);
        }
        return 0;
    }
    case IPM_CLEARADDRESS:
        for (int i = 0; i < kFields; ++i)
            SetField(*state, i, "");
        return 0;
    case IPM_SETADDRESS: {
        const DWORD address = DWORD(lParam);
        for (int i = 0; i < kFields; ++i)
            SetField(*state, i, std::to_string((address >> (8 * (kFields - 1 - i))) & 0xFF));
        return TRUE;
    }
    case IPM_GETADDRESS: {
        DWORD address = 0;
        int filled = 0;
        for (int i = 0; i < kFields; ++i) {
            // Blank fields read -1. They add 0 to the address and are left out of the filled
            // count.
            const int value = ReadField(*state, i);
            if (value >= 0)
                ++filled;
            address = (address << 8) | DWORD(std::max(value, 0));
        }
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = address;
        return filled;
    }
    case IPM_SETRANGE: {
        const BYTE low = BYTE(lParam & 0xFF);
        const BYTE high = BYTE((lParam >> 8) & 0xFF);
        // The low range byte is the low end and the next byte is the high end. A field index of 4
        // or more, or low above high, is refused.
        if (wParam >= WPARAM(kFields) || low > high)
            return FALSE;
        state->low[wParam] = low;
        state->high[wParam] = high;
        // The field is reread so its current value obeys the new range at once.
        ReadField(*state, int(wParam));
        return TRUE;
    }
    case IPM_SETFOCUS: {
        int index = int(wParam);
        if (wParam >= WPARAM(kFields)) {
            // Beyond the fields: the first blank one, else the first.
            index = 0;
            for (int i = 0; i < kFields; ++i)
                if (TextOf(state->fields[i]).empty()) {
                    index = i;
                    break;
                }
        }
        SetFocus(state->fields[index]);
        // Selecting all of the field's text lets typing replace it.
        SendMessageA(state->fields[index], EM_SETSEL, 0, -1);
        return 0;
    }
    case IPM_ISBLANK:
        // True only when all four fields are empty.
        return std::all_of(std::begin(state->fields), std::end(state->fields),
                           [](HWND field) { return TextOf(field).empty(); });
    default:
        return DefControlProc(control, message, wParam, lParam);
    }
}

} // namespace

void RegisterIPAddressClass()
{
    // CS_HREDRAW and CS_VREDRAW repaint the whole control on resize, so the dots are drawn again
    // at their new places.
    RegisterSystemClass(WC_IPADDRESSA, IPAddressProc, EWindowKind::Plain,
                        CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorA(nullptr, IDC_IBEAM), nullptr);
}

} // namespace qxui
