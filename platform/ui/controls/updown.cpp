// The up-down control: two arrows that step a position within a range (which may run either
// way; the default is 100 down to 0), asking the parent first (UDN_DELTAPOS, which may cancel
// or change the step), wrapping or stopping at the ends, writing the position into a buddy
// window and telling the parent with WM_VSCROLL (WM_HSCROLL for UDS_HORZ).
#include "ui/controls/controlstate.h"

#include "base/timebase.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

using namespace qxui;

namespace {

// Timer id of the auto-repeat while an arrow is held down; EndSteps kills it by this id.
constexpr UINT_PTR kUpDownRepeatTimer = 1;
// Delay from the press to the first repeated step, so a single click gives exactly one step.
constexpr UINT kFirstRepeatMs = 400;
// Interval between repeated steps once repeating has begun; each WM_TIMER re-arms the timer with
// it.
constexpr UINT kRepeatMs = 80;

// Per-window state of an up-down. The range may run either way: with the defaults lower is 100 and
// upper is 0, so the up arrow moves the position toward 0. base is only ever 10 or 16 (UDM_SETBASE
// refuses others), and accel starts as one entry that steps by 1 from the first second on.
class CUpDownState : public CControlState
{
public:
    int lower = 100;
    int upper = 0;
    int pos = 0;
    int base = 10;
    std::vector<UDACCEL> accel{{0, 1}};
    HWND buddy = nullptr;
    int pressed = 0; // +1 the up (or right) arrow, -1 the down (or left) arrow, 0 none
    // Tick count when the current press or key began; Increment measures the time held against the
    // accel table from here.
    uint64_t pressedAt = 0;
};

bool Horizontal(HWND updown)
{
    return StyleOf(updown) & UDS_HORZ;
}

// Hex shows the low 16 bits as four digits, so -1 gives "0xFFFF". Decimal widens to int64_t before
// negating, so INT_MIN has a magnitude. Commas go in from the right every three digits: for
// 1234567, at is 4 and then 1, giving "1,234,567". Working leftward keeps the earlier indexes
// valid. UDS_NOTHOUSANDS leaves the digits bare.
std::string FormatPos(const CUpDownState& state, DWORD style)
{
    char text[32];
    if (state.base == 16) {
        std::snprintf(text, sizeof text, "0x%04X", unsigned(state.pos) & 0xFFFF);
        return text;
    }
    std::string digits = std::to_string(state.pos < 0 ? -int64_t(state.pos) : int64_t(state.pos));
    if (!(style & UDS_NOTHOUSANDS)) {
        for (int at = int(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(size_t(at), ",");
    }
    return state.pos < 0 ? "-" + digits : digits;
}

// The buddy's number, when it holds one.
bool ReadBuddy(const CUpDownState& state, int& value)
{
    // Returns false for an empty or non-numeric text, and the caller keeps its stored position.
    if (!state.buddy || !IsWindow(state.buddy))
        return false;
    char text[64];
    GetWindowTextA(state.buddy, text, sizeof text);
    // Commas are dropped so that text written by FormatPos, such as "1,234", reads back as 1234.
    std::string digits;
    for (const char* p = text; *p; ++p) {
        if (*p != ',')
            digits += *p;
    }
    if (digits.empty())
        return false;
    char* end = nullptr;
    // With base 16, strtol also takes the "0x" prefix that FormatPos writes. Any trailing
    // character that is not part of the number makes the text unreadable.
    long parsed = std::strtol(digits.c_str(), &end, state.base == 16 ? 16 : 10);
    if (*end)
        return false;
    value = int(parsed);
    return true;
}

void WriteBuddy(HWND updown, const CUpDownState& state)
{
    // The buddy is written only with UDS_SETBUDDYINT and only while it is still a window.
    if ((StyleOf(updown) & UDS_SETBUDDYINT) && state.buddy && IsWindow(state.buddy))
        SetWindowTextA(state.buddy, FormatPos(state, StyleOf(updown)).c_str());
}

int Clamp(const CUpDownState& state, int value)
{
    // min and max give the true ends whichever way round lower and upper are stored.
    int low = std::min(state.lower, state.upper);
    int high = std::max(state.lower, state.upper);
    return std::clamp(value, low, high);
}

// The table's increments are unsigned: one beyond an int is still a step that far.
int64_t Increment(const CUpDownState& state)
{
    // held is whole seconds since the press. The last entry in table order whose nSec has passed
    // supplies the step. For example, with {0,1},{2,5},{5,20} and 3 seconds held, the step is 5.
    uint64_t held = (GetTickCount64() - state.pressedAt) / 1000;
    UINT step = state.accel.empty() ? 1 : state.accel.front().nInc;
    for (const UDACCEL& entry : state.accel) {
        if (held >= entry.nSec)
            step = entry.nInc;
    }
    return int64_t(step);
}

// One step toward the upper end (direction +1) or the lower end (-1).
void Step(HWND updown, int direction)
{
    CUpDownState* state = StateOf<CUpDownState>(updown);
    if (!state)
        return;
    // The sign flips when upper is below lower, so +1 always heads toward upper. With the default
    // range (100 to 0), the up arrow gives a delta of -1. The product is clamped to int because
    // nInc is unsigned and can reach UINT_MAX.
    const int64_t delta = std::clamp<int64_t>(
        Increment(*state) * direction * (state->upper >= state->lower ? 1 : -1), INT_MIN, INT_MAX);
    // With UDS_SETBUDDYINT, the text the user typed into the buddy becomes the base of the step.
    if (StyleOf(updown) & UDS_SETBUDDYINT) {
        int value;
        if (ReadBuddy(*state, value))
            state->pos = Clamp(*state, value);
    }
    NMUPDOWN notify{};
    notify.iPos = state->pos;
    notify.iDelta = int(delta);
    // The parent sees the current position and the proposed delta. It may change notify.iDelta,
    // and that changed delta is the one applied below.
    if (NotifyParent(updown, notify.hdr, UDN_DELTAPOS))
        return; // the parent refused the change
    // The state is looked up again after the parent has run, and the step is dropped if it is no
    // longer there.
    state = StateOf<CUpDownState>(updown);
    if (!state)
        return;
    int low = std::min(state->lower, state->upper);
    int high = std::max(state->lower, state->upper);
    // The sum is done in 64 bits, so a large delta cannot overflow before it is tested against the
    // range.
    int64_t next = int64_t(state->pos) + notify.iDelta;
    // A wrap jumps to the opposite end rather than carrying the remainder. In a range of 0 to 10,
    // position 9 plus 5 becomes 0 with UDS_WRAP and 10 without it.
    if (next > high || next < low) {
        if (StyleOf(updown) & UDS_WRAP)
            next = next > high ? low : high;
        else
            next = std::clamp<int64_t>(next, low, high);
    }
    state->pos = int(next);
    WriteBuddy(updown, *state);
    // MAKEWPARAM keeps only the low 16 bits of the position; 32-bit positions must be read back
    // with UDM_GETPOS32.
    SendToParent(updown, Horizontal(updown) ? WM_HSCROLL : WM_VSCROLL,
                 MAKEWPARAM(SB_THUMBPOSITION, state->pos), LPARAM(updown));
}

// Ends a mouse press: stops the repeat timer, gives up the capture, repaints the arrow as released
// and sends SB_ENDSCROLL.
void EndSteps(HWND updown)
{
    CUpDownState* state = StateOf<CUpDownState>(updown);
    if (!state || !state->pressed)
        return;
    // pressed is cleared before ReleaseCapture. The WM_CAPTURECHANGED that ReleaseCapture sends
    // then finds nothing pressed and does not enter EndSteps again.
    state->pressed = 0;
    KillTimer(updown, kUpDownRepeatTimer);
    if (GetCapture() == updown)
        ReleaseCapture();
    InvalidateRect(updown, nullptr, FALSE);
    SendToParent(updown, Horizontal(updown) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, state->pos),
                 LPARAM(updown));
}

// Arrow keys in the buddy step the control (UDS_ARROWKEYS).
bool BuddyKeys(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, void* owner)
{
    // owner is the up-down window passed to InstallFrontProc in SetBuddy.
    HWND updown = static_cast<HWND>(owner);
    if (!IsWindow(updown))
        return false;
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        // Each key press restarts the acceleration clock, so Increment counts from this key.
        if (CUpDownState* state = StateOf<CUpDownState>(updown))
            state->pressedAt = GetTickCount64();
        Step(updown, wParam == VK_UP ? 1 : -1);
        // Returning true keeps the arrow key from reaching the buddy itself.
        result = 0;
        return true;
    }
    if (message == WM_KEYUP && (wParam == VK_UP || wParam == VK_DOWN)) {
        // The release reports SB_ENDSCROLL with a position of 0, not the current one.
        SendToParent(updown, Horizontal(updown) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
                     LPARAM(updown));
        result = 0;
        return true;
    }
    return false;
}

HWND SetBuddy(HWND updown, HWND buddy)
{
    CUpDownState* state = StateOf<CUpDownState>(updown);
    if (!state)
        return nullptr;
    HWND old = state->buddy;
    // The hook is removed only under the same style that installed it.
    if (old && (StyleOf(updown) & UDS_ARROWKEYS))
        RemoveFrontProc(old, updown);
    // A handle that is not a window clears the buddy; the previous buddy is still returned.
    state->buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
    if (!state->buddy)
        return old;
    if (StyleOf(updown) & UDS_ARROWKEYS)
        InstallFrontProc(state->buddy, BuddyKeys, updown);
    DWORD style = StyleOf(updown);
    if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        // The control takes the buddy's height and stands at its side, narrowing it.
        RECT buddyRect, own;
        GetWindowRect(state->buddy, &buddyRect);
        GetWindowRect(updown, &own);
        HWND parent = GetParent(updown);
        // Both corners of the buddy are mapped into the parent's client coordinates, where
        // MoveWindow places children.
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&buddyRect), 2);
        int width = own.right - own.left;
        int height = buddyRect.bottom - buddyRect.top;
        // The buddy and the control overlap by 2 pixels. For a buddy spanning 10 to 110 and a
        // 16-pixel control: with UDS_ALIGNRIGHT the buddy becomes 86 wide (10 to 96) and the
        // control sits at 94 to 110; with UDS_ALIGNLEFT the buddy starts at 24.
        if (style & UDS_ALIGNRIGHT) {
            MoveWindow(state->buddy, buddyRect.left, buddyRect.top,
                       buddyRect.right - buddyRect.left - width + 2, height, TRUE);
            MoveWindow(updown, buddyRect.right - width, buddyRect.top, width, height, TRUE);
        } else {
            MoveWindow(state->buddy, buddyRect.left + width - 2, buddyRect.top,
                       buddyRect.right - buddyRect.left - width + 2, height, TRUE);
            MoveWindow(updown, buddyRect.left, buddyRect.top, width, height, TRUE);
        }
    }
    // The new buddy shows the current position at once when UDS_SETBUDDYINT is set.
    WriteBuddy(updown, *state);
    return old;
}

// Draws one arrow as three lines growing from 1 to 5 pixels around the box's centre. For a
// vertical box, pointsUp puts the tip at the top; for a horizontal box, it puts the tip at the
// right. The box is filled with the shadow colour while the arrow is pressed.
void DrawArrow(HDC dc, const RECT& box, bool pointsUp, bool horizontal, bool pressed)
{
    FillRect(dc, &box, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    int cx = (box.left + box.right) / 2;
    int cy = (box.top + box.bottom) / 2;
    for (int i = 0; i < 3; ++i) {
        if (horizontal) {
            int x = pointsUp ? cx + 1 - i : cx - 1 + i;
            MoveToEx(dc, x, cy - i, nullptr);
            LineTo(dc, x, cy + i + 1);
        } else {
            int y = pointsUp ? cy - 1 + i : cy + 1 - i;
            MoveToEx(dc, cx - i, y, nullptr);
            LineTo(dc, cx + i + 1, y);
        }
    }
    // The old pen is selected back before the new pen is deleted, because a pen still selected
    // into the DC must not be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

// Which arrow a point is on: +1 up (right), -1 down (left).
int ArrowAt(HWND updown, LPARAM lParam)
{
    // The split matches WM_PAINT: the top half of a vertical control is +1; the right half of a
    // horizontal control is +1.
    RECT client;
    GetClientRect(updown, &client);
    if (Horizontal(updown))
        return GET_X_LPARAM(lParam) >= client.right / 2 ? 1 : -1;
    return GET_Y_LPARAM(lParam) < client.bottom / 2 ? 1 : -1;
}

LRESULT UpDownProc(HWND updown, UINT message, WPARAM wParam, LPARAM lParam)
{
    // No state is looked up during WM_NCDESTROY.
    CUpDownState* state = message == WM_NCDESTROY ? nullptr : StateOf<CUpDownState>(updown);
    switch (message) {
    case WM_CREATE:
        // With UDS_AUTOBUDDY, the window just before this one in z-order becomes the buddy.
        if (StyleOf(updown) & UDS_AUTOBUDDY)
            SetBuddy(updown, GetWindow(updown, GW_HWNDPREV));
        return 0;
    case WM_DESTROY:
        if (state && state->buddy)
            RemoveFrontProc(state->buddy, updown);
        return 0;
    case UDM_SETRANGE:
        if (state) {
            // The 16-bit form packs upper in the low word and lower in the high word, each
            // sign-extended. The position is not clamped to the new range here.
            state->upper = SHORT(LOWORD(lParam));
            state->lower = SHORT(HIWORD(lParam));
        }
        return 0;
    case UDM_GETRANGE:
        return state ? MAKELRESULT(WORD(state->upper), WORD(state->lower)) : 0;
    // Unlike UDM_SETRANGE, wParam carries the lower end and lParam the upper end. Either out
    // pointer of UDM_GETRANGE32 may be null.
    case UDM_SETRANGE32:
        if (state) {
            state->lower = int(wParam);
            state->upper = int(lParam);
        }
        return 0;
    case UDM_GETRANGE32:
        if (state) {
            if (wParam)
                *reinterpret_cast<int*>(wParam) = state->lower;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = state->upper;
        }
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        if (!state)
            return 0;
        int old = state->pos;
        // UDM_SETPOS takes a sign-extended 16-bit value from lParam; both forms clamp to the range
        // and return the previous position.
        state->pos = Clamp(*state, message == UDM_SETPOS ? int(SHORT(LOWORD(lParam))) : int(lParam));
        WriteBuddy(updown, *state);
        return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
        if (!state)
            return 0;
        bool error = false;
        // With UDS_SETBUDDYINT the buddy's text is re-read first; an unreadable text keeps the
        // stored position and reports an error.
        if (StyleOf(updown) & UDS_SETBUDDYINT) {
            int value;
            if (ReadBuddy(*state, value))
                state->pos = Clamp(*state, value);
            else
                error = true;
        }
        if (message == UDM_GETPOS32) {
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = error;
            return state->pos;
        }
        // The 16-bit reply puts the position in the low word and 1 in the high word on error.
        return MAKELRESULT(WORD(state->pos), error ? 1 : 0);
    }
    case UDM_SETBUDDY:
        return LRESULT(SetBuddy(updown, reinterpret_cast<HWND>(wParam)));
    case UDM_GETBUDDY:
        return state ? LRESULT(state->buddy) : 0;
    case UDM_SETACCEL: {
        auto* table = reinterpret_cast<const UDACCEL*>(lParam);
        if (!state || !table || wParam == 0)
            return FALSE;
        // wParam is the number of entries; at most 64 are copied. A zero count or a null table is
        // refused and keeps the old table.
        state->accel.assign(table, table + std::min<WPARAM>(wParam, 64));
        return TRUE;
    }
    case UDM_GETACCEL: {
        if (!state)
            return 0;
        auto* table = reinterpret_cast<UDACCEL*>(lParam);
        // Copies at most wParam entries, or none when lParam is null, and always returns the
        // table's full size.
        size_t count = std::min<size_t>(size_t(wParam), state->accel.size());
        for (size_t i = 0; table && i < count; ++i)
            table[i] = state->accel[i];
        return LRESULT(state->accel.size());
    }
    case UDM_SETBASE: {
        // Returns the previous base, or 0 when the base is not 10 or 16; the buddy is rewritten in
        // the new base.
        if (!state || (wParam != 10 && wParam != 16))
            return 0;
        int old = state->base;
        state->base = int(wParam);
        WriteBuddy(updown, *state);
        return old;
    }
    case UDM_GETBASE:
        return state ? state->base : 10;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!state || !IsWindowEnabled(updown))
            return 0;
        // A double click is handled like a press, so fast clicking still steps on every click.
        state->pressed = ArrowAt(updown, lParam);
        state->pressedAt = GetTickCount64();
        SetCapture(updown);
        InvalidateRect(updown, nullptr, FALSE);
        // The first step happens at once; the timer adds repeats only while the button stays down.
        Step(updown, state->pressed);
        SetTimer(updown, kUpDownRepeatTimer, kFirstRepeatMs, nullptr);
        return 0;
    case WM_TIMER:
        if (state && wParam == kUpDownRepeatTimer && state->pressed) {
            // SetTimer with the same id replaces the 400 ms interval with the faster one.
            SetTimer(updown, kUpDownRepeatTimer, kRepeatMs, nullptr);
            Step(updown, state->pressed);
        }
        return 0;
    case WM_LBUTTONUP:
        EndSteps(updown);
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window taking the capture; losing it to another window ends the press as
        // if the button had gone up.
        if (state && state->pressed && reinterpret_cast<HWND>(lParam) != updown)
            EndSteps(updown);
        return 0;
    case WM_KEYDOWN:
        if ((StyleOf(updown) & UDS_ARROWKEYS) && (wParam == VK_UP || wParam == VK_DOWN)) {
            if (state)
                state->pressedAt = GetTickCount64();
            Step(updown, wParam == VK_UP ? 1 : -1);
        }
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog manager to pass the arrow keys to the control instead of using them to
        // move the focus.
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        // Painting fills both halves completely, so skipping the erase avoids a flash.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(updown, &ps);
        if (dc && state) {
            RECT client;
            GetClientRect(updown, &client);
            bool horizontal = Horizontal(updown);
            RECT first = client, second = client;
            if (horizontal) {
                first.right = second.left = client.right / 2;
            } else {
                first.bottom = second.top = client.bottom / 2;
            }
            // The first half steps down (left) when horizontal, up when vertical.
            DrawArrow(dc, first, !horizontal, horizontal, state->pressed == (horizontal ? -1 : 1));
            DrawArrow(dc, second, horizontal, horizontal, state->pressed == (horizontal ? 1 : -1));
        }
        EndPaint(updown, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(updown, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterUpDownClass()
{
    // CS_HREDRAW and CS_VREDRAW repaint the whole control on resize, because the arrows are placed
    // by the halves of the client area.
    RegisterSystemClass(UPDOWN_CLASSA, UpDownProc, EWindowKind::UpDown, CS_HREDRAW | CS_VREDRAW,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
