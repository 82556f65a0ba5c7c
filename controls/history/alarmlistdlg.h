// The alarm list's window: the dialog of template 218 that covers the control, with its tool-bar
// buttons (acknowledge, acknowledge all, print) above the sortable list of the rows, kept in
// place by a layout manager. It sends the operator's commands to the control, which owns the
// alarms and the rows.
#ifndef QX_PELLINX_ALARMLISTDLG_H
#define QX_PELLINX_ALARMLISTDLG_H

#include "framework/pagehelpers.h"
#include "history/alarmlistwnd.h"
#include "history/alarmrows.h"

#include "ui/dialog.h"
#include "ui/layoutmanager.h"

#include <vector>

class CAlarmListCtrl;
struct SAlarmAck;

constexpr UINT IDD_ALARMLIST = 218;

// The template the window is made from: the bundle's when it holds the list 202 and the buttons
// 203, 204 and 206, else one built in, so that an edited or missing bundle leaves the alarms
// shown.
const SDialogTemplate& ChooseAlarmListTemplate(const SDialogTemplate* bundle);

class CDialogAlarmList : public CDialog
{
public:
    // One tool-bar button: its command (the dialog item), whether the operator may have it, its
    // icon (0: none) and tooltip text, and the button window, attached at its first layout.
    class CButtonInfo : public CObject
    {
    public:
        CButtonInfo(int commandId, int iconId, int textId);

        int m_commandId;
        BOOL m_available = TRUE;
        int m_iconId;
        int m_textId;
        CButtonTip m_button;
    };

    explicit CDialogAlarmList(CAlarmListCtrl* owner);
    ~CDialogAlarmList() override;

    // Makes the window as a child covering `parent`'s client area.
    BOOL Create(CWnd* parent);

    // Shows the buttons the operator may have, in a row, and the list below them.
    void UpdateToolbar();
    // Enables the buttons by the rows and the selection, none of them (nor the list) in design
    // mode.
    void UpdateButtons();
    void SetupColumns(bool alertLayout, bool force) { m_view.SetupColumns(alertLayout, force); }
    // The button of the command; the first one when no button has it.
    CButtonInfo* GetButtonInfo(int commandId);
    // Which buttons are available, in the buttons' order.
    AlarmButtonFlags GetAvailable() const;

    // The operator's commands; the control's dispatch methods call them too (`byScript`).
    BOOL OnAcknowledgeSelected(bool byScript = false);
    BOOL OnAcknowledgeAll(bool byScript = false);
    // Asks the operator to confirm the acknowledgement of `asked` (the rows shown when he or the
    // script asked), then acknowledges them where they were read, or refuses.
    BOOL ConfirmAcknowledgeAll(const SAlarmAck& asked, bool byScript);
    BOOL PrintList(LPCSTR documentName, BOOL useDefaults);

    // The list's sort function: the alarms of two rows by the list's sort column and direction.
    static int CALLBACK CompareAlarms(LPARAM index1, LPARAM index2, LPARAM window);

    CAlarmListView& GetView() { return m_view; }
    const CAlarmListView& GetView() const { return m_view; }

protected:
    BOOL OnInitDialog() override;
    // A child window closes on neither Enter nor Escape.
    void OnOK() override {}
    void OnCancel() override {}

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnListItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnListRightClick(NMHDR* header, LRESULT* result);
    afx_msg void OnAcknowledgeSelectedCommand();
    afx_msg void OnAcknowledgeAllCommand();
    afx_msg void OnPrintCommand();
    DECLARE_MESSAGE_MAP()

private:
    // The alarms of the rows, in the order the list shows them.
    std::vector<LONG> ShownIndexes() const;

    CAlarmListView m_view;
    CAlarmListCtrl* m_owner;
    std::vector<CButtonInfo*> m_buttons;
    CLayoutManager m_layout;
};

#endif
