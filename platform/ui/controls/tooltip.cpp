// The tooltip control: a list of tools (a window, or a rectangle of one, with a text); mouse
// moves relayed to it (TTM_RELAYEVENT, or seen directly for TTF_SUBCLASS tools) show the tip of
// the tool under the mouse after a delay, in a small pop-up window of its own.
#include "ui/controls/controlstate.h"

#include "gdi/wingdi.h"

#include <cstring>

using namespace qxui;

namespace {

// The only timer id. It is set when the mouse reaches a tool, and killed by Pop or when it fires.
constexpr UINT_PTR kShowTimer = 1;
// The default wait in milliseconds before a tip shows. TTM_SETDELAYTIME replaces it with any
// nonzero value.
constexpr UINT kInitialDelay = 500;

// One tool, found by its window and id pair. With TTF_IDISHWND the id is itself a window handle,
// and rect is not used to find the tool.
struct STool
{
    UINT flags = 0;
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::string text;
    // The text is asked of the tool's window each time the tip shows.
    bool callback = false;
};

// current indexes tools and is -1 when the mouse is over no tool or the tip was popped. While
// active is false, Relay does nothing.
class CTooltipState : public CControlState
{
public:
    std::vector<STool> tools;
    bool active = true;
    int current = -1; // the tool the mouse is over
    UINT delay = kInitialDelay;
};

// A linear search by window and id. If the same pair was added twice, the first match wins, and
// index receives its position for callers that compare it with current.
STool* FindTool(CTooltipState& state, HWND window, UINT_PTR id, int* index = nullptr)
{
    for (size_t i = 0; i < state.tools.size(); ++i) {
        if (state.tools[i].window == window && state.tools[i].id == id) {
            if (index)
                *index = int(i);
            return &state.tools[i];
        }
    }
    return nullptr;
}

// The tool under a point of a window's client area.
int ToolAt(CTooltipState& state, HWND window, POINT point)
{
    // Tools are tried in the order they were added, so an earlier tool wins where rectangles
    // overlap. A TTF_IDISHWND tool covers any point of its window, and rectangles include their
    // left and top edges but not their right and bottom edges.
    for (size_t i = 0; i < state.tools.size(); ++i) {
        const STool& tool = state.tools[i];
        if (tool.flags & TTF_IDISHWND) {
            if (HWND(tool.id) == window)
                return int(i);
        } else if (tool.window == window && point.x >= tool.rect.left && point.x < tool.rect.right &&
                   point.y >= tool.rect.top && point.y < tool.rect.bottom) {
            return int(i);
        }
    }
    return -1;
}

// Hides the tip and forgets the tool, so the next move over that same tool starts the delay again.
void Pop(HWND tip)
{
    CTooltipState* state = StateOf<CTooltipState>(tip);
    KillTimer(tip, kShowTimer);
    if (state)
        state->current = -1;
    ShowWindow(tip, SW_HIDE);
}

void Relay(HWND tip, const MSG& msg)
{
    CTooltipState* state = StateOf<CTooltipState>(tip);
    if (!state || !state->active)
        return;
    if (msg.message != WM_MOUSEMOVE) {
        // A button pressed or released hides the tip until the mouse moves to another tool.
        if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK)
            Pop(tip);
        return;
    }
    // Coordinates are read as client points of msg.hwnd, the window the relayed message was meant
    // for.
    int tool = ToolAt(*state, msg.hwnd, POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)});
    // Moves within the same tool, or within no tool, leave the pending timer or the tip on show as
    // they are.
    if (tool == state->current)
        return;
    Pop(tip);
    // The state is fetched again after Pop, since hiding the window sends messages.
    state = StateOf<CTooltipState>(tip);
    if (state && tool >= 0) {
        state->current = tool;
        // Each new tool restarts the full delay, and WM_TIMER then shows its tip.
        SetTimer(tip, kShowTimer, state->delay, nullptr);
    }
}

// Relays mouse messages of a TTF_SUBCLASS tool's window to the tip passed as owner. It returns
// false for every message and never writes the result.
bool SubclassedTool(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT&, void* owner)
{
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        // The MSG is built with zero time and point, since Relay reads only hwnd, message and
        // lParam.
        MSG msg{window, message, wParam, lParam, 0, {}};
        Relay(static_cast<HWND>(owner), msg);
    }
    return false;
}

// The tool window's answer to TTN_NEEDTEXTA: its pointer when it gave one, else its buffer,
// read no further than the buffer's end.
std::string AskToolText(HWND tip, const STool& tool)
{
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = tip;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_NEEDTEXTA;
    info.uFlags = tool.flags;
    // With no window there is no one to ask, so the text is empty and the tip does not show.
    if (tool.window == nullptr)
        return {};
    SendMessageA(tool.window, WM_NOTIFY, WPARAM(tool.id), LPARAM(&info));
    // A callback marker or a resource id in lpszText is not a readable string, so in that case the
    // fixed buffer is read instead.
    if (info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACKA && !IS_INTRESOURCE(info.lpszText))
        return info.lpszText;
    return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

void ShowTip(HWND tip)
{
    CTooltipState* state = StateOf<CTooltipState>(tip);
    if (!state || state->current < 0 || size_t(state->current) >= state->tools.size())
        return;
    const STool& tool = state->tools[size_t(state->current)];
    // Callback tools are asked for their text each time. An empty text returns early and leaves
    // the window as it is.
    const std::string text = tool.callback ? AskToolText(tip, tool) : tool.text;
    if (text.empty())
        return;
    SetWindowTextA(tip, text.c_str());
    HDC dc = GetDC(tip);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    ReleaseDC(tip, dc);
    POINT cursor{};
    GetCursorPos(&cursor);
    // The tip is placed 20 pixels below the cursor and made 8 wider and 6 taller than the text, so
    // a 60 by 13 text gives a 68 by 19 window. SWP_NOACTIVATE keeps it from taking activation.
    SetWindowPos(tip, HWND_TOPMOST, cursor.x, cursor.y + 20, size.cx + 8, size.cy + 6,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT TooltipProc(HWND tip, UINT message, WPARAM wParam, LPARAM lParam)
{
    CTooltipState* state = message == WM_NCDESTROY ? nullptr : StateOf<CTooltipState>(tip);
    switch (message) {
    case TTM_ADDTOOLA: {
        auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        if (!state || !info)
            return FALSE;
        STool tool;
        tool.flags = info->uFlags;
        tool.window = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        // LPSTR_TEXTCALLBACKA marks a tool whose text is asked for through TTN_NEEDTEXTA when it
        // shows. A resource id is not loaded and leaves the text empty.
        tool.callback = info->lpszText == LPSTR_TEXTCALLBACKA;
        if (info->lpszText && !tool.callback && !IS_INTRESOURCE(info->lpszText))
            tool.text = info->lpszText;
        state->tools.push_back(tool);
        if (tool.flags & TTF_SUBCLASS)
            InstallFrontProc((tool.flags & TTF_IDISHWND) ? HWND(tool.id) : tool.window, SubclassedTool, tip);
        return TRUE;
    }
    case TTM_DELTOOLA: {
        auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        int index = -1;
        if (state && info && FindTool(*state, info->hwnd, info->uId, &index)) {
            const STool& tool = state->tools[size_t(index)];
            if (tool.flags & TTF_SUBCLASS)
                RemoveFrontProc((tool.flags & TTF_IDISHWND) ? HWND(tool.id) : tool.window, tip);
            state->tools.erase(state->tools.begin() + index);
            // If the removed tool was the one under the mouse, its pending or shown tip is
            // dropped.
            if (state->current == index)
                Pop(tip);
        }
        return 0;
    }
    case TTM_NEWTOOLRECTA:
    case TTM_UPDATETIPTEXTA: {
        auto* info = reinterpret_cast<const TOOLINFOA*>(lParam);
        int index = -1;
        STool* tool = state && info ? FindTool(*state, info->hwnd, info->uId, &index) : nullptr;
        if (!tool)
            return 0;
        if (message == TTM_NEWTOOLRECTA) {
            tool->rect = info->rect;
        } else {
            // Null and resource ids clear the text, and the tool's callback flag is not changed.
            tool->text = info->lpszText && !IS_INTRESOURCE(info->lpszText) ? info->lpszText : "";
            // A tip on show says the new text at once (a window tool whose text follows the mouse).
            if (index == state->current && IsWindowVisible(tip))
                ShowTip(tip);
        }
        return 0;
    }
    case TTM_GETTEXTA: {
        auto* info = reinterpret_cast<TOOLINFOA*>(lParam);
        STool* tool = state && info ? FindTool(*state, info->hwnd, info->uId) : nullptr;
        // wParam is the buffer length, taken as 80 when it is zero.
        if (tool && info->lpszText)
            CopyTextOut(tool->text, info->lpszText, wParam ? int(wParam) : 80);
        return 0;
    }
    case TTM_GETTOOLCOUNT:
        return state ? LRESULT(state->tools.size()) : 0;
    case TTM_ACTIVATE:
        if (state) {
            // Deactivating hides the tip at once, and Relay ignores all events until the tooltip
            // is activated again.
            state->active = wParam != 0;
            if (!state->active)
                Pop(tip);
        }
        return 0;
    // Only the low word of lParam counts, and zero is ignored, so the old delay stays.
    case TTM_SETDELAYTIME:
        if (state && LOWORD(lParam))
            state->delay = LOWORD(lParam);
        return 0;
    case TTM_RELAYEVENT:
        if (auto* msg = reinterpret_cast<const MSG*>(lParam))
            Relay(tip, *msg);
        return 0;
    case TTM_POP:
        Pop(tip);
        return 0;
    case WM_TIMER:
        if (wParam == kShowTimer) {
            // The timer works as one-shot: it is killed before the tip shows so that it does not
            // fire again.
            KillTimer(tip, kShowTimer);
            ShowTip(tip);
        }
        return 0;
    case WM_DESTROY:
        // Each subclassed tool window is unhooked so that none keeps relaying to this tip after it
        // is destroyed.
        if (state) {
            for (const STool& tool : state->tools) {
                if (tool.flags & TTF_SUBCLASS)
                    RemoveFrontProc((tool.flags & TTF_IDISHWND) ? HWND(tool.id) : tool.window, tip);
            }
        }
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(tip, &ps);
        if (dc) {
            RECT client;
            GetClientRect(tip, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            SetBkMode(dc, TRANSPARENT);
            RECT text{client.left + 4, client.top + 2, client.right - 2, client.bottom};
            // The text is the window text that ShowTip set, inset 4 pixels left and 2 pixels top
            // within the extra size ShowTip added.
            DrawControlText(dc, text, TextOf(tip), 0, true, true);
        }
        EndPaint(tip, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(tip, message, wParam, lParam);
    }
}

} // namespace

namespace qxui {

void RegisterTooltipClass()
{
    // CS_SAVEBITS lets the system restore what the pop-up covered when it hides.
    RegisterSystemClass(TOOLTIPS_CLASSA, TooltipProc, EWindowKind::Tooltip, CS_SAVEBITS,
                        LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

} // namespace qxui
