// The alarm list window's rules (alarmlistwnd.h).
#include "history/alarmlistwnd.h"

#include "framework/modulehelpers.h"

#include "bundleresources.h"

#include "ui/menu.h"
#include "ui/winuser.h"

namespace {

constexpr int kWindowMargin = 10;
constexpr int kWindowButtonSize = 24;

} // namespace

AlarmButtonFlags AlarmButtonsAvailable(long acknowledgeLevel, unsigned long accessLevel, bool enablePrint)
{
    // A required level of 0 keeps the acknowledge buttons away. The comparison is made in long
    // long, so a negative level, for example -1 against access level 5, counts as not above it.
    const bool acknowledge = acknowledgeLevel != 0 && static_cast<long long>(acknowledgeLevel) <=
                                                          static_cast<long long>(accessLevel);
    // Both acknowledge buttons share one flag; only printing has its own setting.
    return {acknowledge, acknowledge, enablePrint};
}

SAlarmLayout LayoutAlarmWindow(const AlarmButtonFlags& available, bool displayToolbar, const CRect& client)
{
    SAlarmLayout layout;
    int left = client.left + kWindowMargin;
    // -1 stands for no shown button, which decides where the list starts.
    int bottom = -1;
    for (size_t b = 0; b < kAlarmButtons.size(); ++b) {
        layout.shown[b] = available[b] && displayToolbar;
        if (!layout.shown[b])
            continue;
        const int top = client.top + kWindowMargin;
        // Shown buttons abut with no gap. With client (0,0,200,100) and all three shown, they take
        // (10,10,34,34), (34,10,58,34) and (58,10,82,34), and the list gets (10,44,190,90).
        layout.buttons[b] = CRect(left, top, left + kWindowButtonSize, top + kWindowButtonSize);
        left += kWindowButtonSize;
        bottom = top + kWindowButtonSize;
    }
    const int listTop = bottom < 0 ? client.top + kWindowMargin : bottom + kWindowMargin;
    layout.list = CRect(client.left + kWindowMargin, listTop, client.right - kWindowMargin, client.bottom - kWindowMargin);
    return layout;
}

AlarmButtonFlags AlarmButtonsEnabled(bool userMode, const SAlarmRowsState& rows)
{
    // In design mode every button is disabled, whatever the rows allow.
    if (!userMode)
        return {false, false, false};
    return {rows.canAcknowledgeSelected, rows.canAcknowledgeAny, rows.hasRows};
}

SAlarmMenuPlan PlanAlarmContextMenu(bool anySelected, const AlarmButtonFlags& available,
                                    const SAlarmRowsState& rows)
{
    SAlarmMenuPlan plan;
    plan.subMenu = anySelected ? 0 : 1;
    // These are the same flags AlarmButtonsEnabled gives in user mode.
    const AlarmButtonFlags possible = {rows.canAcknowledgeSelected, rows.canAcknowledgeAny, rows.hasRows};
    for (size_t b = 0; b < kAlarmButtons.size(); ++b) {
        // An unavailable command is removed from the menu rather than greyed, like its hidden
        // button.
        if (!available[b])
            plan.commands[b] = EMenuCommand::Deleted;
        else
            plan.commands[b] = possible[b] ? EMenuCommand::Enabled : EMenuCommand::Greyed;
    }
    return plan;
}

UINT ShowAlarmContextMenu(CWnd* owner, CPoint screen, bool anySelected, const AlarmButtonFlags& available,
                          const SAlarmRowsState& rows)
{
    // Without the menu resource nothing is shown and 0 comes back.
    HMENU loaded = ::LoadMenuA(GetModuleResources(), MAKEINTRESOURCEA(IDR_ALARMLIST_MENU));
    if (!loaded)
        return 0;
    CMenu menu;
    menu.Attach(loaded);
    const SAlarmMenuPlan plan = PlanAlarmContextMenu(anySelected, available, rows);
    UINT chosen = 0;
    // A sub-menu index the menu lacks leaves chosen at 0; the loaded menu is still destroyed
    // below.
    if (CMenu* sub = menu.GetSubMenu(plan.subMenu)) {
        for (size_t b = 0; b < kAlarmButtons.size(); ++b) {
            const UINT command = kAlarmButtons[b].menuCommand;
            if (plan.commands[b] == EMenuCommand::Deleted)
                sub->DeleteMenu(command, MF_BYCOMMAND);
            else
                sub->EnableMenuItem(command, MF_BYCOMMAND |
                                                 (plan.commands[b] == EMenuCommand::Enabled ? MF_ENABLED : MF_GRAYED));
        }
        // A separator left alone offers nothing.
        int commands = 0;
        // Separators have ID 0. A pop-up item's ID, -1, counts as a command.
        for (UINT at = 0; at < sub->GetMenuItemCount(); ++at)
            commands += sub->GetMenuItemID(int(at)) != 0 ? 1 : 0;
        // TPM_RETURNCMD makes the call return the chosen command instead of posting it, and 0 when
        // the menu is dismissed.
        if (commands > 0)
            chosen = UINT(sub->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y,
                                              owner));
    }
    // Destroying the loaded menu also frees the sub-menu, after the command has been taken.
    menu.DestroyMenu();
    return chosen;
}
