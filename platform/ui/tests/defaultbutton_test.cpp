// The default button of a dialog follows the focus: a push button with the focus looks like the
// default (and Enter presses it); on any other control the look returns to the dialog's
// default, which only DM_SETDEFID changes.
#include "uitest.h"

#include "ui/commctrl.h"
#include "ui/qtwidget.h"
#include "ui/resources.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <vector>

using namespace uitest;

namespace {

constexpr int IDC_FIELD = 201, IDC_APPLY = 202, IDC_OPTION = 203, IDC_LIST = 204;

std::vector<int> g_commands;

INT_PTR RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        g_commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

class DefaultButton : public testing::Test
{
protected:
    void SetUp() override
    {
        g_commands.clear();
        SDialogTemplate dialog;
        dialog.style = WS_POPUP | WS_CAPTION;
        dialog.cx = 200;
        dialog.cy = 100;
        dialog.items = {
            {"Edit", "", IDC_FIELD, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12},
            {"Button", "&Option", IDC_OPTION, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 5, 20, 80, 10},
            {"ListBox", "", IDC_LIST, WS_VISIBLE | WS_TABSTOP, 0, 5, 35, 80, 40},
            {"Button", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 140, 5, 50, 14},
            {"Button", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 140, 22, 50, 14},
            {"Button", "&Apply", IDC_APPLY, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 140, 39, 50, 14},
        };
        m_dialog = CreateDialogIndirectParamA(nullptr, &dialog, nullptr, RecordingProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
    }
    void TearDown() override { DestroyWindow(m_dialog); }

    // The push buttons that look like the default, by the style and by the widget.
    std::vector<int> LookingDefault() const
    {
        std::vector<int> ids;
        for (int id : {IDOK, IDCANCEL, IDC_APPLY}) {
            HWND button = GetDlgItem(m_dialog, id);
            bool styled = (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            auto* widget = dynamic_cast<QPushButton*>(WidgetFromHandle(button));
            EXPECT_TRUE(widget && widget->isDefault() == styled) << id;
            if (styled)
                ids.push_back(id);
        }
        return ids;
    }
    int DefId() const
    {
        LRESULT answer = SendMessageA(m_dialog, DM_GETDEFID, 0, 0);
        return HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
    }
    void Focus(int id) { SetFocus(GetDlgItem(m_dialog, id)); }
    // Enter where the focus is, through the dialog manager.
    int Enter()
    {
        g_commands.clear();
        MSG msg{GetFocus(), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
        IsDialogMessageA(m_dialog, &msg);
        return g_commands.empty() ? 0 : g_commands.back();
    }

    HWND m_dialog = nullptr;
};

TEST_F(DefaultButton, FollowsTheFocusAndReturns)
{
    struct SStep
    {
        int focus;
        std::vector<int> looking;
        int pressedByEnter;
    };
    const SStep steps[] = {
        {IDC_FIELD, {IDOK}, IDOK},  {IDCANCEL, {IDCANCEL}, IDCANCEL}, {IDC_APPLY, {IDC_APPLY}, IDC_APPLY},
        {IDC_OPTION, {IDOK}, IDOK}, // a check box is no push button
        {IDOK, {IDOK}, IDOK},       {IDCANCEL, {IDCANCEL}, IDCANCEL}, {IDC_LIST, {IDOK}, IDOK},
    };
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDOK});
    EXPECT_EQ(DefId(), IDOK);
    for (const SStep& step : steps) {
        Focus(step.focus);
        EXPECT_EQ(LookingDefault(), step.looking) << "focus on " << step.focus;
        EXPECT_EQ(DefId(), IDOK) << "focus on " << step.focus;
        EXPECT_EQ(Enter(), step.pressedByEnter) << "focus on " << step.focus;
    }
    // The check box stayed one.
    EXPECT_EQ(GetWindowLongA(GetDlgItem(m_dialog, IDC_OPTION), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
}

TEST_F(DefaultButton, SetDefIdChangesTheDialogsDefault)
{
    Focus(IDC_FIELD);
    EXPECT_TRUE(SendMessageA(m_dialog, DM_SETDEFID, IDC_APPLY, 0));
    EXPECT_EQ(DefId(), IDC_APPLY);
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDC_APPLY});
    EXPECT_EQ(Enter(), IDC_APPLY);

    // A focused push button keeps the look; the new default has it once the focus leaves.
    Focus(IDCANCEL);
    EXPECT_TRUE(SendMessageA(m_dialog, DM_SETDEFID, IDOK, 0));
    EXPECT_EQ(DefId(), IDOK);
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDCANCEL});
    EXPECT_EQ(Enter(), IDCANCEL);
    Focus(IDC_FIELD);
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDOK});
    EXPECT_EQ(Enter(), IDOK);

    // A control that is no push button may be named, but never takes a push button's style.
    EXPECT_TRUE(SendMessageA(m_dialog, DM_SETDEFID, IDC_OPTION, 0));
    EXPECT_EQ(DefId(), IDC_OPTION);
    EXPECT_EQ(LookingDefault(), std::vector<int>{});
    EXPECT_EQ(GetWindowLongA(GetDlgItem(m_dialog, IDC_OPTION), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    // An id of no control: Enter still sends it, as Win32 does.
    EXPECT_TRUE(SendMessageA(m_dialog, DM_SETDEFID, 999, 0));
    EXPECT_EQ(DefId(), 999);
    EXPECT_EQ(LookingDefault(), std::vector<int>{});
}

TEST_F(DefaultButton, AMnemonicOrClickMovesTheLookToo)
{
    Focus(IDC_FIELD);
    // Alt+A presses Apply and gives it the focus.
    g_commands.clear();
    MSG msg{GetFocus(), WM_SYSCHAR, 'a', 1, 0, {}};
    IsDialogMessageA(m_dialog, &msg);
    EXPECT_EQ(g_commands, std::vector<int>{IDC_APPLY});
    EXPECT_EQ(GetFocus(), GetDlgItem(m_dialog, IDC_APPLY));
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDC_APPLY});
    // Tab to the edit (the next tab stop after Apply wraps to the first).
    MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
    IsDialogMessageA(m_dialog, &tab);
    EXPECT_EQ(GetFocus(), GetDlgItem(m_dialog, IDC_FIELD));
    EXPECT_EQ(LookingDefault(), std::vector<int>{IDOK});
}

} // namespace
