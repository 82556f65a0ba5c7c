// The resizable dialog: controls anchored to its edges follow a new size, the others stay, and
// the template's size is the smallest.
#include "uitest.h"

#include "ui/modal.h"
#include "ui/resizedlg.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

// CAnchoredDialog builds its own template in the constructor and anchors three controls in
// OnInitDialog. The test swaps the modal loop for a hook that runs on the live window. The hook
// records each control's place, grows the frame by 50 x 30 and checks which controls stretched or
// moved. It then shrinks the frame back and reads the minimum tracking size. The hook's IDCANCEL
// becomes DoModal's result.
enum : int { IDC_STRETCH = 1201, IDC_FIXED = 1202, IDC_LIST = 1203 };

class CAnchoredDialog : public CResizableDialog
{
public:
    CAnchoredDialog()
    {
        m_template.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
        m_template.caption = "Sized";
        m_template.fontName = "MS Sans Serif";
        m_template.cx = 160;
        m_template.cy = 100;
        m_template.items = {
            {"Edit", "", IDC_STRETCH, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 7, 7, 100, 12},
            {"Static", "fixed", IDC_FIXED, WS_VISIBLE, 0, 7, 24, 40, 8},
            {"ListBox", "", IDC_LIST, WS_VISIBLE | WS_BORDER, 0, 7, 36, 100, 40},
            {"Button", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 110, 80, 44, 14},
        };
        SetTemplate(&m_template);
    }
    BOOL OnInitDialog() override
    {
        CResizableDialog::OnInitDialog();
        // IDC_FIXED gets no anchor, so the test expects it to keep its place through every resize.
        AddAnchor(IDC_STRETCH, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT);
        AddAnchor(IDC_LIST, ANCHOR_ALL);
        AddAnchor(IDOK, ANCHOR_BOTTOMRIGHT);
        // No control has id 4242, so anchoring it must report failure.
        EXPECT_FALSE(AddAnchor(4242, ANCHOR_ALL));
        return TRUE;
    }
    SDialogTemplate m_template;
};

RECT PlaceOf(HWND dialog, int id)
{
    RECT rect;
    GetWindowRect(GetDlgItem(dialog, id), &rect);
    // The RECT is passed as its two corner POINTs, which turns screen coordinates into the
    // dialog's client coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ResizableDialog, AnchoredControlsFollowTheEdges)
{
    CAnchoredDialog dialog;
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND window = loop.window;
        EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_THICKFRAME);
        RECT edit = PlaceOf(window, IDC_STRETCH), fixed = PlaceOf(window, IDC_FIXED),
             list = PlaceOf(window, IDC_LIST), ok = PlaceOf(window, IDOK);
        RECT frame;
        GetWindowRect(window, &frame);
        // Example: the OK button, anchored bottom-right, shifts by the full 50 and 30, while the
        // top-anchored edit only widens by 50.
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 50, frame.bottom - frame.top + 30,
                     SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_TRUE(PlaceOf(window, IDC_STRETCH) ==
                    (RECT{edit.left, edit.top, edit.right + 50, edit.bottom}));
        EXPECT_TRUE(PlaceOf(window, IDC_FIXED) == fixed);
        EXPECT_TRUE(PlaceOf(window, IDC_LIST) ==
                    (RECT{list.left, list.top, list.right + 50, list.bottom + 30}));
        EXPECT_TRUE(PlaceOf(window, IDOK) ==
                    (RECT{ok.left + 50, ok.top + 30, ok.right + 50, ok.bottom + 30}));
        // Back to the first size, everything is where the template put it.
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_TRUE(PlaceOf(window, IDOK) == ok);
        // The minimum tracking size equals the starting frame, so the template's 160 x 100 units
        // are the smallest the user can size it to.
        MINMAXINFO info{};
        SendMessageA(window, WM_GETMINMAXINFO, 0, LPARAM(&info));
        EXPECT_EQ(info.ptMinTrackSize.x, frame.right - frame.left);
        EXPECT_EQ(info.ptMinTrackSize.y, frame.bottom - frame.top);
        return IDCANCEL;
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Cleared so that later dialogs run the real modal loop.
    SetModalLoopHook(nullptr);
}

} // namespace
