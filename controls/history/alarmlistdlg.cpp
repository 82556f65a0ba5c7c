// The alarm list's window (alarmlistdlg.h).
#include "history/alarmlistdlg.h"

#include "framework/modulehelpers.h"
#include "framework/waithold.h"
#include "history/alarmlistctrl.h"
#include "history/historylistcommands.h"

#include "bundleresources.h"

#include "base/trace.h"
#include "ui/commctrl.h"

#include "ui/winthread.h"
#include "ui/winuser.h"

namespace {

// Pixel offsets for UpdateToolbar's layout. The first shown button runs from 10 to 34 across and
// down from the dialog's top-left corner.
constexpr int kMargin = 10;
constexpr int kButtonSize = 24;
// The buttons have no WS_VISIBLE, so they start hidden until UpdateToolbar shows the available
// ones. The list is visible from creation.
constexpr DWORD kButtonStyle = WS_TABSTOP | BS_PUSHBUTTON | BS_ICON;
constexpr DWORD kListStyle = WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS;

// The template is built once, on the first call, as a function-local static. It holds the list and
// all three buttons with the classes ChooseAlarmListTemplate checks for, so this fallback passes
// those checks itself.
const SDialogTemplate& BuiltInTemplate()
{
    static const SDialogTemplate dialog = [] {
        SDialogTemplate made;
        made.id = IDD_ALARMLIST;
        made.style = WS_CHILD | DS_SETFONT;
        made.cx = 250;
        made.cy = 150;
        made.fontName = "MS Sans Serif";
        made.items = {
            {"Button", "Acknowledge", int(ID_ALARM_ACK_SELECTED), kButtonStyle, 0, 7, 7, 16, 16},
            {"Button", "Acknowledge all", int(ID_ALARM_ACK_ALL), kButtonStyle, 0, 23, 7, 16, 16},
            {"Button", "Print", int(ID_ALARM_PRINT), kButtonStyle, 0, 39, 7, 16, 16},
            {WC_LISTVIEWA, "", int(kAlarmListId), kListStyle, 0, 7, 30, 236, 113},
        };
        return made;
    }();
    return dialog;
}

// Only the first item with the id is looked at. Its class must match case-insensitively; a later
// item with the same id is never considered. An absent id answers false.
bool HoldsItem(const SDialogTemplate& dialog, int id, const char* className)
{
    for (const SDialogItemTemplate& item : dialog.items) {
        if (item.id == id)
            return CString(item.className.c_str()).CompareNoCase(className) == 0;
    }
    return false;
}

} // namespace

// The bundle's template is taken only when the list and each of the three buttons are present with
// the expected classes. Otherwise the reason is traced and the built-in template is used, so the
// window never lacks a control that OnInitDialog and UpdateToolbar rely on.
const SDialogTemplate& ChooseAlarmListTemplate(const SDialogTemplate* bundle)
{
    if (bundle && HoldsItem(*bundle, int(kAlarmListId), WC_LISTVIEWA) &&
        HoldsItem(*bundle, int(ID_ALARM_ACK_SELECTED), "Button") &&
        HoldsItem(*bundle, int(ID_ALARM_ACK_ALL), "Button") &&
        HoldsItem(*bundle, int(ID_ALARM_PRINT), "Button"))
        return *bundle;
    Trace("pellinx", "alarm list: template %u %s; the built-in one is used", IDD_ALARMLIST,
          bundle ? "lacks the list or a button" : "is not in the bundle");
    return BuiltInTemplate();
}

// The tip text is loaded now. If the module's texts are not readable yet it stays empty, and
// UpdateToolbar loads it again before the button is subclassed.
CDialogAlarmList::CButtonInfo::CButtonInfo(int commandId, int iconId, int textId)
    : m_commandId(commandId), m_iconId(iconId), m_textId(textId)
{
    m_button.m_tipText = LoadResString(UINT(textId));
}

BEGIN_MESSAGE_MAP(CDialogAlarmList, CDialog)
ON_WM_SIZE()
ON_NOTIFY(LVN_ITEMCHANGED, kAlarmListId, &CDialogAlarmList::OnListItemChanged)
ON_NOTIFY(NM_RCLICK, kAlarmListId, &CDialogAlarmList::OnListRightClick)
ON_COMMAND(ID_ALARM_ACK_SELECTED, &CDialogAlarmList::OnAcknowledgeSelectedCommand)
ON_COMMAND(ID_ALARM_MENU_ACK_SELECTED, &CDialogAlarmList::OnAcknowledgeSelectedCommand)
ON_COMMAND(ID_ALARM_ACK_ALL, &CDialogAlarmList::OnAcknowledgeAllCommand)
ON_COMMAND(ID_ALARM_MENU_ACK_ALL, &CDialogAlarmList::OnAcknowledgeAllCommand)
ON_COMMAND(ID_ALARM_PRINT, &CDialogAlarmList::OnPrintCommand)
ON_COMMAND(ID_ALARM_MENU_PRINT, &CDialogAlarmList::OnPrintCommand)
END_MESSAGE_MAP()

CDialogAlarmList::CDialogAlarmList(CAlarmListCtrl* owner)
    : CDialog(IDD_ALARMLIST), m_view(IDS_ALARMLIST_WAITING), m_owner(owner)
{
    // The buttons are kept in the order of kAlarmButtons. Position b here lines up with bit b of
    // the AlarmButtonFlags used by GetAvailable, UpdateToolbar and UpdateButtons.
    m_buttons.reserve(kAlarmButtons.size());
    for (const SAlarmButton& button : kAlarmButtons)
        m_buttons.push_back(new CButtonInfo(int(button.command), int(button.icon), int(button.tip)));
}

// The window, and with it the subclassed button windows, is destroyed before the layout is
// detached and the CButtonInfo objects holding those buttons are deleted.
CDialogAlarmList::~CDialogAlarmList()
{
    if (GetSafeHwnd())
        DestroyWindow();
    m_layout.Detach();
    for (CButtonInfo* button : m_buttons)
        delete button;
    m_buttons.clear();
}

// The dialog is created from the chosen template in memory. It is then sized to the parent's whole
// client area without a repaint, and shown.
BOOL CDialogAlarmList::Create(CWnd* parent)
{
    SetResourceModule(GetModuleResources());
    m_nIDTemplate = IDD_ALARMLIST;
    const IResourceModule* module = ResourceModuleOf(GetModuleResources());
    if (!CreateIndirect(&ChooseAlarmListTemplate(module ? module->FindDialog(IDD_ALARMLIST) : nullptr),
                        parent))
        return FALSE;
    CRect client;
    parent->GetClientRect(&client);
    MoveWindow(&client, FALSE);
    ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDialogAlarmList::OnInitDialog()
{
    // The layout is attached before anything else because UpdateToolbar sets constraints on it.
    // UpdateButtons follows the view's Attach because it returns early while the view is not
    // created.
    CDialog::OnInitDialog();
    m_layout.Attach(this);
    if (!m_view.Attach(this))
        return FALSE;
    UpdateToolbar();
    UpdateButtons();
    m_view.SetupColumns(m_view.IsAlertLayout(), true);
    // Newest first; a click on a heading sorts by that column, a second one reverses it.
    CSortListCtrl& list = m_view.GetList();
    // The callback gets this dialog as its LPARAM, which CompareAlarms casts back to reach the
    // owner and the view.
    list.SortItems(&CDialogAlarmList::CompareAlarms, DWORD_PTR(this));
    list.Resort(kAlarmColumnTime, FALSE);
    return TRUE;
}

// A command id matching no button falls back to the first button. nullptr is returned only when
// there are no buttons at all.
CDialogAlarmList::CButtonInfo* CDialogAlarmList::GetButtonInfo(int commandId)
{
    for (CButtonInfo* button : m_buttons) {
        if (button->m_commandId == commandId)
            return button;
    }
    return m_buttons.empty() ? nullptr : m_buttons.front();
}

// The availability as UpdateToolbar last stored it, bounded by both the flag count and the button
// count.
AlarmButtonFlags CDialogAlarmList::GetAvailable() const
{
    AlarmButtonFlags available{};
    for (size_t b = 0; b < available.size() && b < m_buttons.size(); ++b)
        available[b] = m_buttons[b]->m_available != FALSE;
    return available;
}

// Does nothing until the window exists. Each button is subclassed on the first call after that. A
// button whose subclass fails is skipped: it gets no constraints and never becomes `previous`.
void CDialogAlarmList::UpdateToolbar()
{
    if (!GetSafeHwnd())
        return;
    const AlarmButtonFlags available = m_owner->GetButtonsAvailable();
    const bool displayToolbar = m_owner->IsToolbarDisplayed();
    // The constraints are rebuilt from scratch on every call, so a button that is now hidden
    // leaves no gap and holds no stale position.
    m_layout.RemoveAllConstraints();
    UINT previous = 0;
    for (size_t b = 0; b < m_buttons.size(); ++b) {
        CButtonInfo& info = *m_buttons[b];
        info.m_available = available[b];
        if (!info.m_button.GetSafeHwnd()) {
            // A control made before its module's texts were read takes the tip now.
            if (info.m_button.m_tipText.IsEmpty())
                info.m_button.m_tipText = LoadResString(UINT(info.m_textId));
            if (!info.m_button.SubclassDlgItem(UINT(info.m_commandId), this))
                continue;
            if (info.m_iconId != 0) {
                // A shared icon of the module: the button shows it, nobody destroys it.
                if (HICON icon = ::LoadIconA(GetModuleResources(), MAKEINTRESOURCEA(info.m_iconId)))
                    info.m_button.SetIcon(icon);
            }
        }
        const UINT id = UINT(info.m_commandId);
        // A button the operator may not use, or any button while DisplayToolbar is off, is hidden
        // and takes no place in the row.
        if (!info.m_available || !displayToolbar) {
            info.m_button.ShowWindow(SW_HIDE);
            continue;
        }
        // For example, the first shown button gets top 10, bottom 34, left 10 and right 34. Each
        // later one starts at the previous button's right edge and ends 24 past it, so the buttons
        // sit edge to edge.
        m_layout.SetConstraint(id, LM_TOP, LM_TOP, kMargin);
        m_layout.SetConstraint(id, LM_BOTTOM, LM_TOP, kMargin + kButtonSize);
        if (previous == 0) {
            m_layout.SetConstraint(id, LM_LEFT, LM_LEFT, kMargin);
            m_layout.SetConstraint(id, LM_RIGHT, LM_LEFT, kMargin + kButtonSize);
        } else {
            m_layout.SetConstraint(id, LM_LEFT, LM_RIGHT, 0, previous);
            m_layout.SetConstraint(id, LM_RIGHT, LM_RIGHT, kButtonSize, previous);
        }
        info.m_button.ShowWindow(SW_SHOW);
        previous = id;
    }
    // With buttons shown, the list starts 10 below the last one (34 + 10 = 44 for a single row).
    // With none, it starts 10 from the top.
    if (previous == 0)
        m_layout.SetConstraint(kAlarmListId, LM_TOP, LM_TOP, kMargin);
    else
        m_layout.SetConstraint(kAlarmListId, LM_TOP, LM_BOTTOM, kMargin, previous);
    m_layout.SetConstraint(kAlarmListId, LM_LEFT, LM_LEFT, kMargin);
    // Negative offsets keep the list 10 pixels inside the right and bottom edges as the dialog
    // resizes.
    m_layout.SetConstraint(kAlarmListId, LM_RIGHT, LM_RIGHT, -kMargin);
    m_layout.SetConstraint(kAlarmListId, LM_BOTTOM, LM_BOTTOM, -kMargin);
    m_layout.RedrawLayout();
}

void CDialogAlarmList::UpdateButtons()
{
    if (!GetSafeHwnd() || !m_view.IsCreated())
        return;
    // Buttons are enabled from the container's mode and the rows' state; buttons not yet
    // subclassed are skipped. In design mode the list itself is disabled too.
    const bool userMode = m_owner->AmbientUserMode() != FALSE;
    const AlarmButtonFlags enabled = AlarmButtonsEnabled(userMode, m_owner->GetRowsState());
    for (size_t b = 0; b < m_buttons.size() && b < enabled.size(); ++b) {
        if (m_buttons[b]->m_button.GetSafeHwnd())
            m_buttons[b]->m_button.EnableWindow(enabled[b]);
    }
    m_view.GetList().EnableWindow(userMode);
}

void CDialogAlarmList::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    // A resize re-applies the current constraints; they are not rebuilt here.
    m_layout.RedrawLayout();
}

void CDialogAlarmList::OnListItemChanged(NMHDR*, LRESULT* result)
{
    // A change of selection can change which acknowledge buttons apply, so their enabled state is
    // recomputed.
    UpdateButtons();
    *result = 0;
}

void CDialogAlarmList::OnListRightClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    CPoint point = click->ptAction;
    m_view.GetList().ClientToScreen(&point);
    // The menu serves messages: its commands acknowledge the alarms the operator saw as it opened.
    const SAlarmAck selected = m_owner->AskAcknowledge(m_view.GetSelectedIndexes());
    // Both sets of alarms are fixed before the menu opens, so a read arriving while the menu is up
    // does not change what the operator's choice acknowledges.
    const SAlarmAck all = m_owner->AskAcknowledge(ShownIndexes());
    CWaitHold hold(*this);
    const UINT command = ShowAlarmContextMenu(this, point, !selected.indexes.empty(), GetAvailable(),
                                              m_owner->GetRowsState());
    // The hold reports whether the dialog was destroyed while the menu served messages. If it was,
    // the chosen command is dropped.
    if (hold.WindowGone())
        return;
    // A dismissed menu returns 0 and lands in default. "Acknowledge all" from the menu still
    // passes through the confirmation box.
    switch (command) {
    case ID_ALARM_MENU_ACK_SELECTED:
        m_owner->AcknowledgeAsked(selected, false);
        break;
    case ID_ALARM_MENU_ACK_ALL:
        ConfirmAcknowledgeAll(all, false);
        break;
    case ID_ALARM_MENU_PRINT:
        OnPrintCommand();
        break;
    default:
        break;
    }
}

// Uses the view's current order when the list exists, and the rows' order otherwise.
std::vector<LONG> CDialogAlarmList::ShownIndexes() const
{
    // Every row from first to last, as the list shows them.
    return m_view.IsCreated() ? m_view.GetIndexes() : m_owner->GetRows().GetIndexes();
}

// The selected alarms are fixed at the moment of the call and sent with no confirmation.
BOOL CDialogAlarmList::OnAcknowledgeSelected(bool byScript)
{
    return m_owner->AcknowledgeAsked(m_owner->AskAcknowledge(m_view.GetSelectedIndexes()), byScript);
}

BOOL CDialogAlarmList::OnAcknowledgeAll(bool byScript)
{
    // Both the button and the script path go through the confirmation box with the alarms fixed
    // now.
    return ConfirmAcknowledgeAll(m_owner->AskAcknowledge(ShownIndexes()), byScript);
}

BOOL CDialogAlarmList::ConfirmAcknowledgeAll(const SAlarmAck& asked, bool byScript)
{
    // Refused before the operator is asked to confirm what would go nowhere.
    if (m_owner->AcknowledgeRefused(asked, byScript))
        return FALSE;
    // The box serves messages: the list may read the alarms again meanwhile, the engine move to
    // another unit, or its page close. The yes is for the rows shown as it opened, over the
    // connection they were read over.
    CWaitHold hold(*m_owner);
    // A cancelled box answers TRUE and sends nothing. A window gone while the box was up answers
    // FALSE.
    if (AfxMessageBox(LoadResString(IDS_ALARMLIST_CONFIRM_ALL).GetString(), MB_OKCANCEL | MB_ICONQUESTION) !=
        IDOK)
        return TRUE;
    if (hold.WindowGone())
        return FALSE;
    return m_owner->AcknowledgeAsked(asked, byScript);
}

// Answers FALSE while the list is not created, and otherwise answers whatever PrintListControl
// returns.
BOOL CDialogAlarmList::PrintList(LPCSTR documentName, BOOL useDefaults)
{
    if (!m_view.IsCreated())
        return FALSE;
    // The print's dialog and its pages serve messages: the control stays until it has ended.
    CWaitHold hold(*this);
    return PrintListControl(m_view.GetList(), this, documentName, useDefaults);
}

void CDialogAlarmList::OnAcknowledgeSelectedCommand()
{
    OnAcknowledgeSelected();
}

void CDialogAlarmList::OnAcknowledgeAllCommand()
{
    OnAcknowledgeAll();
}

void CDialogAlarmList::OnPrintCommand()
{
    // The button and the menu print under the bundle's title, with useDefaults FALSE.
    PrintList(LoadResString(IDS_ALARMLIST_PRINT_TITLE).GetString(), FALSE);
}

// The LPARAMs are alarm indexes, each looked up among the displayed alarms. If either is not
// found, the pair compares equal. Status texts are formatted only when sorting by the status
// column. In a descending sort the result is negated, so an ascending 1 becomes -1.
int CALLBACK CDialogAlarmList::CompareAlarms(LPARAM index1, LPARAM index2, LPARAM window)
{
    auto* dialog = reinterpret_cast<CDialogAlarmList*>(window);
    if (!dialog)
        return 0;
    const CAlarmListCtrl& owner = *dialog->m_owner;
    const CAlarm* first = owner.GetDisplayedAlarms().Find(LONG(index1));
    const CAlarm* second = owner.GetDisplayedAlarms().Find(LONG(index2));
    if (!first || !second)
        return 0;
    const CSortListCtrl& list = dialog->m_view.GetList();
    const int column = list.GetSortColumn();
    CString statusA;
    CString statusB;
    if (column == kAlarmColumnStatus) {
        statusA = owner.GetAlarmStatusText(*first);
        statusB = owner.GetAlarmStatusText(*second);
    }
    const int order = CompareAlarmsByColumn(*first, *second, column, statusA, statusB);
    return list.IsSortAscending() ? order : -order;
}
