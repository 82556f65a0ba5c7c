// The colour dialog through the modal hook: the preselected colour, full open or not, a typed
// or clicked colour, custom colours kept, and what a cancel or a bad call answers.
#include "uitest.h"

#include "ui/colordlg.h"
#include "ui/commdlg.h"
#include "ui/modal.h"

#include <gtest/gtest.h>

using namespace uitest;

namespace {

class ColorDialog : public testing::Test
{
protected:
    // The hook is cleared after each test so that no later dialog runs a lambda holding this
    // test's locals.
    void TearDown() override { SetModalLoopHook(nullptr); }
};

void Click(HWND dialog, int id)
{
    // Sent as a button would: the id in the low word, BN_CLICKED in the high word, the button's
    // handle in lParam.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
}

TEST_F(ColorDialog, PreselectedFullOpenTypedAndKept)
{
    // COLOR_ADD in the hook writes the current colour into custom[0], which the test reads after
    // the dialog ends.
    COLORREF custom[16] = {};
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = RGB(10, 20, 30);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_SOLIDCOLOR;
    // The hook gets the built dialog; it returns kModalContinue instead of an answer, so the
    // outcome comes from the IDOK click sent inside.
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        EXPECT_EQ(loop.caption, "Color");
        HWND dialog = loop.window;
        EXPECT_EQ(GetDlgItemInt(dialog, COLOR_RED, nullptr, FALSE), 10u);
        EXPECT_EQ(GetDlgItemInt(dialog, COLOR_GREEN, nullptr, FALSE), 20u);
        EXPECT_EQ(GetDlgItemInt(dialog, COLOR_BLUE, nullptr, FALSE), 30u);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, COLOR_RED)));
        // With CC_FULLOPEN the value fields are visible from the start and the button that opens
        // them is disabled.
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, COLOR_MIX)));
        SetDlgItemTextA(dialog, COLOR_RED, "200");
        SetDlgItemTextA(dialog, COLOR_BLUE, "999"); // held to 255
        Click(dialog, COLOR_ADD);
        Click(dialog, IDOK);
        return kModalContinue;
    });
    EXPECT_TRUE(ChooseColorA(&cc));
    // Red 200 and blue 255 come from the typed fields; green keeps its initial 20.
    EXPECT_EQ(cc.rgbResult, RGB(200, 20, 255));
    EXPECT_EQ(custom[0], RGB(200, 20, 255));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(ColorDialog, ClickedBasicColourAndCancel)
{
    // Constructing with a colour sets CC_RGBINIT, so the dialog starts from RGB(1, 2, 3).
    CColorDialog dialog(RGB(1, 2, 3));
    EXPECT_TRUE(dialog.m_cc.Flags & CC_RGBINIT);
    SetModalLoopHook([&](const SModalLoop& loop) -> INT_PTR {
        HWND window = loop.window;
        // Not full open: the values are hidden until asked for.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, COLOR_RED)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, COLOR_MIX)));
        Click(window, COLOR_MIX);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, COLOR_RED)));
        // The first basic colour is at the grid's top left.
        SendMessageA(GetDlgItem(window, COLOR_BOX1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        EXPECT_EQ(GetDlgItemInt(window, COLOR_RED, nullptr, FALSE), 255u);
        EXPECT_EQ(GetDlgItemInt(window, COLOR_GREEN, nullptr, FALSE), 128u);
        // Returning IDOK from the hook ends the dialog with that answer.
        return IDOK;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetColor(), RGB(255, 128, 128));

    // A hook that cancels at once leaves the colour as constructed and sets no extended error.
    SetModalLoopHook([](const SModalLoop&) -> INT_PTR { return IDCANCEL; });
    CColorDialog cancelled(RGB(1, 2, 3));
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.GetColor(), RGB(1, 2, 3));
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    CHOOSECOLORA bad{};
    // A structure size one short makes ChooseColorA fail with CDERR_STRUCTSIZE.
    bad.lStructSize = sizeof bad - 1;
    EXPECT_FALSE(ChooseColorA(&bad));
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
}

} // namespace
