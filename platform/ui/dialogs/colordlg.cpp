// The colour dialog: a template of our own, two colour grids drawn by a small class of this
// file, and the red, green and blue of the current colour in edits.
#include "ui/colordlg.h"
#include "ui/commctrl.h"
#include "ui/commdlg.h"
#include "ui/winthread.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace {

// Class of the colour grids and of the preview box; GridClass registers it on first use.
const char kGridClass[] = "QxColorGrid";
// Both grids have 8 columns: the basic grid has 6 rows (48 colours) and the custom grid has 2
// rows, one cell for each of the 16 custom colours.
constexpr int kBasicColumns = 8;
constexpr int kBasicRows = 6;
constexpr int kCustomRows = 2;
constexpr int kCustomCount = 16;
// Dialog units in x where the right half begins; ShowFull shows or hides every child whose left
// edge is at or beyond it.
constexpr int kBasicWidth = 150; // dialog units of the dialog without the custom part
constexpr int kFullWidth = 300;

// The 48 basic colours, row by row, indexed the same way CellRect lays out the cells.
const COLORREF kBasicColors[kBasicColumns * kBasicRows] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255),
};

// What the dialog keeps while it is up (its DWLP_USER).
struct SColorState
{
    // The caller's structure; ShowFull reads its flags, and the result is written into it only
    // after OK.
    CHOOSECOLORA* cc = nullptr;
    COLORREF current = 0;
    // A working copy of the custom colours; it goes back to the caller only when the dialog ends
    // with OK.
    std::array<COLORREF, kCustomCount> custom{};
    // The custom slot the next "Add to Custom Colors" writes; clicking a custom cell moves it to
    // that cell.
    int nextCustom = 0;
    // Set while ShowCurrent writes the edits. Without it, the EN_CHANGE from the first edit would
    // rebuild the colour from the two edits not yet rewritten.
    bool writing = false; // the dialog itself is filling the edits
};

SColorState* ColorStateOf(HWND dialog)
{
    // Null until WM_INITDIALOG stores the state, so messages before it find none.
    return reinterpret_cast<SColorState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

int GridRows(HWND grid)
{
    // A grid knows which grid it is only by its control id; the preview also answers kCustomRows,
    // but it never draws cells.
    return GetDlgCtrlID(grid) == COLOR_BOX1 ? kBasicRows : kCustomRows;
}

COLORREF GridColor(HWND grid, const SColorState& state, int index)
{
    return GetDlgCtrlID(grid) == COLOR_BOX1 ? kBasicColors[index] : state.custom[size_t(index)];
}

RECT CellRect(HWND grid, int index)
{
    RECT client;
    GetClientRect(grid, &client);
    int rows = GridRows(grid);
    // Each cell is an equal share of the client area, with leftover pixels unused at the right and
    // bottom. The 2-pixel inset leaves gaps: with 35 by 28 cells, index 9 (column 1, row 1) is
    // {37, 30, 68, 54}.
    int w = client.right / kBasicColumns, h = client.bottom / rows;
    int x = (index % kBasicColumns) * w, y = (index / kBasicColumns) * h;
    return RECT{x + 2, y + 2, x + w - 2, y + h - 2};
}

void ShowCurrent(HWND dialog, SColorState& state)
{
    // The three edits are written, and then all three colour windows are repainted, so the frame
    // around the matching cells and the preview follow the new colour.
    state.writing = true;
    SetDlgItemInt(dialog, COLOR_RED, GetRValue(state.current), FALSE);
    SetDlgItemInt(dialog, COLOR_GREEN, GetGValue(state.current), FALSE);
    SetDlgItemInt(dialog, COLOR_BLUE, GetBValue(state.current), FALSE);
    state.writing = false;
    for (int id : {COLOR_BOX1, COLOR_CUSTOM1, COLOR_CURRENT})
        InvalidateRect(GetDlgItem(dialog, id), nullptr, TRUE);
}

int ReadComponent(HWND dialog, int id)
{
    BOOL translated = FALSE;
    UINT value = GetDlgItemInt(dialog, id, &translated, FALSE);
    // An empty or unreadable edit counts as 0, and values above 255 count as 255.
    return translated ? int(std::min<UINT>(value, 255)) : 0;
}

LRESULT GridProc(HWND grid, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND dialog = GetParent(grid);
    SColorState* state = dialog ? ColorStateOf(dialog) : nullptr;
    bool preview = GetDlgCtrlID(grid) == COLOR_CURRENT;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(grid, &ps);
        if (dc && state) {
            RECT client;
            GetClientRect(grid, &client);
            // The face colour is painted here because WM_ERASEBKGND is swallowed below.
            FillRect(dc, &client, GetSysColorBrush(COLOR_3DFACE));
            if (preview) {
                HBRUSH brush = CreateSolidBrush(state->current);
                FillRect(dc, &client, brush);
                DeleteObject(brush);
            } else {
                for (int i = 0; i < kBasicColumns * GridRows(grid); ++i) {
                    RECT cell = CellRect(grid, i);
                    COLORREF color = GridColor(grid, *state, i);
                    // Every cell equal to the current colour gets a black frame, so duplicate
                    // colours are all marked. The fill is then inset by 1 pixel so the frame stays
                    // visible.
                    if (color == state->current)
                        FrameRect(dc, &cell, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                    InflateRect(&cell, -1, -1);
                    HBRUSH brush = CreateSolidBrush(color);
                    FillRect(dc, &cell, brush);
                    DeleteObject(brush);
                }
            }
        }
        EndPaint(grid, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        if (!state || preview)
            return 0;
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        for (int i = 0; i < kBasicColumns * GridRows(grid); ++i) {
            RECT cell = CellRect(grid, i);
            // The cell is grown back by the 2-pixel inset, so a click in a gap still picks the
            // nearest cell; the first cell hit wins.
            InflateRect(&cell, 2, 2);
            if (PtInRect(&cell, point)) {
                state->current = GridColor(grid, *state, i);
                // Picking a custom cell makes it the slot that Add overwrites next.
                if (GetDlgCtrlID(grid) == COLOR_CUSTOM1)
                    state->nextCustom = i;
                ShowCurrent(dialog, *state);
                break;
            }
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    default:
        return DefWindowProcA(grid, message, wParam, lParam);
    }
}

const char* GridClass()
{
    // The class is registered once, on the first call, by this function-local static.
    static const char* name = [] {
        WNDCLASSA cls{};
        cls.lpfnWndProc = GridProc;
        cls.lpszClassName = kGridClass;
        cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        RegisterClassA(&cls);
        return kGridClass;
    }();
    return name;
}

SDialogTemplate ColorTemplate()
{
    SDialogTemplate dialog;
    // Positions and sizes are in dialog units. The left column ends at x 144, before kBasicWidth,
    // and the right column starts at 152, so ShowFull can split them at 150.
    dialog.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER;
    dialog.caption = "Color";
    dialog.fontName = "MS Sans Serif";
    dialog.cx = kFullWidth;
    dialog.cy = 186;
    const DWORD child = WS_VISIBLE;
    dialog.items = {
        {"Static", "&Basic colors:", -1, child, 0, 4, 4, 140, 8},
        {GridClass(), "", COLOR_BOX1, child | WS_TABSTOP | WS_GROUP, 0, 4, 14, 140, 86},
        {"Static", "&Custom colors:", -1, child, 0, 4, 106, 140, 8},
        {GridClass(), "", COLOR_CUSTOM1, child | WS_TABSTOP | WS_GROUP, 0, 4, 116, 140, 28},
        {"Button", "&Define Custom Colors >>", COLOR_MIX, child | WS_TABSTOP | WS_GROUP, 0, 4, 150, 140, 14},
        {"Button", "OK", IDOK, child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 4, 168, 44, 14},
        {"Button", "Cancel", IDCANCEL, child | WS_TABSTOP, 0, 52, 168, 44, 14},
        {GridClass(), "", COLOR_CURRENT, child, 0, 152, 14, 140, 40},
        {"Static", "&Red:", -1, child, 0, 152, 62, 40, 8},
        {"Edit", "", COLOR_RED, child | WS_BORDER | WS_TABSTOP | WS_GROUP | ES_NUMBER, 0, 200, 60, 30, 12},
        {"Static", "&Green:", -1, child, 0, 152, 78, 40, 8},
        {"Edit", "", COLOR_GREEN, child | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 200, 76, 30, 12},
        {"Static", "Bl&ue:", -1, child, 0, 152, 94, 40, 8},
        {"Edit", "", COLOR_BLUE, child | WS_BORDER | WS_TABSTOP | ES_NUMBER, 0, 200, 92, 30, 12},
        {"Button", "&Add to Custom Colors", COLOR_ADD, child | WS_TABSTOP | WS_GROUP, 0, 152, 168, 140, 14},
    };
    return dialog;
}

// The right half (the current colour's values) shown or not, the dialog as wide as it needs.
void ShowFull(HWND dialog, bool full)
{
    // Every child whose left edge lies in the right half is shown or hidden with it.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        GetWindowRect(child, &rect);
        // Only the rectangle's first point, its left and top, is converted to client coordinates,
        // and only its left is used.
        ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect));
        RECT half{kBasicWidth, 0, 0, 0};
        MapDialogRect(dialog, &half);
        if (rect.left >= half.left)
            ShowWindow(child, full ? SW_SHOW : SW_HIDE);
    }
    // The client size comes from dialog units; AdjustWindowRectEx adds the frame and caption to
    // get the window size that SetWindowPos needs.
    RECT size{0, 0, full ? kFullWidth : kBasicWidth, 186};
    MapDialogRect(dialog, &size);
    AdjustWindowRectEx(&size, DWORD(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongA(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The state must already be stored in DWLP_USER, because it is read here. "Define Custom
    // Colors" stays enabled only while collapsed and without CC_PREVENTFULLOPEN.
    EnableWindow(GetDlgItem(dialog, COLOR_MIX), !full && !(ColorStateOf(dialog)->cc->Flags & CC_PREVENTFULLOPEN));
}

INT_PTR ColorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        // lParam is the SColorState on ChooseColorA's stack; it stays alive for the whole modal
        // loop.
        auto* state = reinterpret_cast<SColorState*>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, LONG_PTR(state));
        // ShowFull runs only after DWLP_USER is set, because it reads the state's flags.
        ShowFull(dialog, (state->cc->Flags & CC_FULLOPEN) != 0);
        ShowCurrent(dialog, *state);
        // Returning TRUE lets the dialog manager give the default control the focus.
        return TRUE;
    }
    case WM_COMMAND: {
        SColorState* state = ColorStateOf(dialog);
        if (!state)
            return FALSE;
        int id = LOWORD(wParam);
        switch (id) {
        case COLOR_RED:
        case COLOR_GREEN:
        case COLOR_BLUE:
            if (HIWORD(wParam) == EN_CHANGE && !state->writing) {
                // The colour is rebuilt from all three edits. The edits themselves are not
                // rewritten, so the text being typed stays as it is.
                state->current = RGB(ReadComponent(dialog, COLOR_RED), ReadComponent(dialog, COLOR_GREEN),
                                     ReadComponent(dialog, COLOR_BLUE));
                for (int grid : {COLOR_BOX1, COLOR_CUSTOM1, COLOR_CURRENT})
                    InvalidateRect(GetDlgItem(dialog, grid), nullptr, TRUE);
            }
            return TRUE;
        case COLOR_MIX:
            ShowFull(dialog, true);
            return TRUE;
        case COLOR_ADD:
            state->custom[size_t(state->nextCustom)] = state->current;
            // The custom slots are used as a ring: after slot 15, the next Add writes slot 0.
            state->nextCustom = (state->nextCustom + 1) % kCustomCount;
            InvalidateRect(GetDlgItem(dialog, COLOR_CUSTOM1), nullptr, TRUE);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(dialog, id);
            return TRUE;
        default:
            return FALSE;
        }
    }
    default:
        return FALSE;
    }
}

// The shared custom colours, all white at first. Dialogs given no custom array start from them,
// and CColorDialog points its structure at them so that colours added after OK carry over to later
// dialogs.
COLORREF g_savedCustom[kCustomCount] = {
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
};

} // namespace

extern "C" BOOL ChooseColorA(LPCHOOSECOLORA cc)
{
    // An absent structure or a wrong lStructSize fails with CDERR_STRUCTSIZE before anything is
    // shown.
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORA)) {
        SetCommDlgExtendedError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    // A caller's hook or template would need the desktop's dialog; this one has neither.
    if (cc->Flags & (CC_ENABLEHOOK | CC_ENABLETEMPLATE)) {
        // When both flags are set, the hook's error is the one reported.
        SetCommDlgExtendedError((cc->Flags & CC_ENABLEHOOK) ? CDERR_NOHOOK : CDERR_NOTEMPLATE);
        return FALSE;
    }
    SColorState state;
    state.cc = cc;
    // Without CC_RGBINIT the dialog starts at black; the high byte of rgbResult is dropped.
    state.current = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0xFFFFFF) : 0;
    // A caller's custom array must hold 16 colours; all 16 are read here and written back after
    // OK.
    if (cc->lpCustColors)
        std::copy(cc->lpCustColors, cc->lpCustColors + kCustomCount, state.custom.begin());
    else
        std::copy(std::begin(g_savedCustom), std::end(g_savedCustom), state.custom.begin());
    // The template is built once, on the first call, and reused by later dialogs.
    static const SDialogTemplate dialog = ColorTemplate();
    HWND owner = cc->hwndOwner && IsWindow(cc->hwndOwner) ? cc->hwndOwner : nullptr;
    INT_PTR result = DialogBoxIndirectParamA(nullptr, &dialog, owner, ColorDialogProc, LPARAM(&state));
    // -1 means the dialog could not be made; any other outcome clears the extended error,
    // including Cancel, which returns FALSE with an error of 0.
    if (result == -1) {
        SetCommDlgExtendedError(CDERR_INITIALIZATION);
        return FALSE;
    }
    SetCommDlgExtendedError(0);
    if (result != IDOK)
        return FALSE;
    cc->rgbResult = state.current;
    if (cc->lpCustColors)
        std::copy(state.custom.begin(), state.custom.end(), cc->lpCustColors);
    return TRUE;
}

IMPLEMENT_DYNAMIC(CColorDialog, CDialog)

CColorDialog::CColorDialog(COLORREF color, DWORD flags, CWnd* parent)
{
    m_pParentWnd = parent;
    std::memset(&m_cc, 0, sizeof m_cc);
    m_cc.lStructSize = sizeof m_cc;
    // Points at the shared custom colours, so this dialog reads and updates them.
    m_cc.lpCustColors = GetSavedCustomColors();
    // CC_RGBINIT is set only for a non-zero colour; black needs no flag because the dialog starts
    // at black anyway.
    m_cc.Flags = flags | (color != 0 ? CC_RGBINIT : 0);
    m_cc.rgbResult = color;
}

COLORREF* CColorDialog::GetSavedCustomColors()
{
    return g_savedCustom;
}

INT_PTR CColorDialog::DoModal()
{
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // A parent is used as owner only when it belongs to the calling thread, and then its top-level
    // window is the one used.
    if (!m_cc.hwndOwner && parent && parent->m_hWnd &&
        ::GetWindowThreadProcessId(parent->m_hWnd, nullptr) == GetCurrentThreadId())
        m_cc.hwndOwner = ::GetAncestor(parent->m_hWnd, GA_ROOT);
    // A failure to show the dialog also comes back as IDCANCEL; the common dialog extended error
    // tells it apart.
    return ChooseColorA(&m_cc) ? IDOK : IDCANCEL;
}
