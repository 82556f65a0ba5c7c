// The alarm list's window around the rows: its tool bar (acknowledge, acknowledge all, print),
// which buttons show and where, when they are enabled, and what the list's context menu offers.
// The rules are plain functions so that the window and its tests share one reading of them.
#ifndef QX_PELLINX_ALARMLISTWND_H
#define QX_PELLINX_ALARMLISTWND_H

#include "gdi/wingdi.h"
#include "ui/wnd.h"

#include <array>

// Tool-bar buttons (dialog items) and the menu commands that do the same.
enum : UINT {
    ID_ALARM_ACK_SELECTED = 203,
    ID_ALARM_ACK_ALL = 204,
    ID_ALARM_PRINT = 206,
    ID_ALARM_MENU_ACK_SELECTED = 32768,
    ID_ALARM_MENU_ACK_ALL = 32769,
    ID_ALARM_MENU_PRINT = 32772,
    IDR_ALARMLIST_MENU = 218,
};

struct SAlarmButton
{
    UINT command;
    UINT icon;
    UINT tip;
    UINT menuCommand;
};
constexpr std::array<SAlarmButton, 3> kAlarmButtons = {{
    {ID_ALARM_ACK_SELECTED, 203, 258, ID_ALARM_MENU_ACK_SELECTED},
    {ID_ALARM_ACK_ALL, 204, 259, ID_ALARM_MENU_ACK_ALL},
    {ID_ALARM_PRINT, 202, 260, ID_ALARM_MENU_PRINT},
}};
using AlarmButtonFlags = std::array<bool, kAlarmButtons.size()>;

// Which buttons the operator may have: the acknowledge buttons when the required level is not 0
// and not above the engine's access level, the print button when printing is enabled.
AlarmButtonFlags AlarmButtonsAvailable(long acknowledgeLevel, unsigned long accessLevel, bool enablePrint);

// Where the buttons and the list go in a client area: the shown buttons 24 by 24 in a row from
// (10, 10), the list 10 pixels inside the rest. A hidden button's rectangle is empty.
struct SAlarmLayout
{
    std::array<CRect, kAlarmButtons.size()> buttons;
    AlarmButtonFlags shown{};
    CRect list;
};
SAlarmLayout LayoutAlarmWindow(const AlarmButtonFlags& available, bool displayToolbar, const CRect& client);

// What the rows allow: a selected alarm that can be acknowledged, any such alarm, any row.
struct SAlarmRowsState
{
    bool canAcknowledgeSelected = false;
    bool canAcknowledgeAny = false;
    bool hasRows = false;
};

// The enabled flag of each button: none in design mode.
AlarmButtonFlags AlarmButtonsEnabled(bool userMode, const SAlarmRowsState& rows);

// The context menu: the sub-menu (0 with rows selected, else 1) and each command's fate.
enum class EMenuCommand { Enabled, Greyed, Deleted };
struct SAlarmMenuPlan
{
    int subMenu = 1;
    std::array<EMenuCommand, kAlarmButtons.size()> commands{};
};
SAlarmMenuPlan PlanAlarmContextMenu(bool anySelected, const AlarmButtonFlags& available,
                                    const SAlarmRowsState& rows);

// Shows the context menu at a screen point, owned by `owner`, and returns the chosen command; 0
// when the menu is left with no item. The caller runs it with what it fixed before the menu.
UINT ShowAlarmContextMenu(CWnd* owner, CPoint screen, bool anySelected, const AlarmButtonFlags& available,
                          const SAlarmRowsState& rows);

#endif
