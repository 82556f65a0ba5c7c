// The logged-tag field of the logged-tag page: a browse combo with one entry per logged-tag name
// and five buttons for the five logged-tag types that say which logged tag of that name is meant.
#ifndef QX_PELLINX_DATALOGGINGSELECTCTL_H
#define QX_PELLINX_DATALOGGINGSELECTCTL_H

#include "tagbrowser/browsecombo.h"
#include "tagbrowser/tagrecords.h"

class CDataExchange;

constexpr UINT IDS_LOGGED_CHRONOLOGIES = 5004;
constexpr UINT IDS_LOGGED_TABLES = 5005;
constexpr UINT IDS_LOGGED_COLUMN_TYPE = 5006;
constexpr UINT IDS_LOGGED_TYPE_BASE = 5007; // 5007 + Type: the name of types 0 to 3
constexpr UINT IDS_LOGGED_TYPE_4 = 5012;
constexpr UINT IDS_LOGGED_AMBIGUOUS = 5011;
constexpr UINT IDS_LOGGED_NAME_INVALID = 5003;

class CDataLoggingSelectCtl;

// A type button of the page, subclassed.
class QMCDataLoggingSelectButton : public CButton
{
public:
    CDataLoggingSelectCtl* m_control = nullptr;
};

class CDataLoggingSelectCtl : public QMCStationComboBase
{
public:
    // The state of the five type buttons (kept also without windows).
    struct SButtons
    {
        BOOL enabled[5] = {FALSE, FALSE, FALSE, FALSE, FALSE};
        BOOL checked[5] = {FALSE, FALSE, FALSE, FALSE, FALSE};
    };

    CDataLoggingSelectCtl();
    ~CDataLoggingSelectCtl() override;

    virtual BOOL Initialize(UINT comboId, const UINT buttonIds[5], CWnd* parent, BOOL strict = TRUE);
    virtual BOOL InitializeByOrder(UINT comboId, CWnd* parent, BOOL strict = TRUE);
    virtual void LoadLoggedTags(QMCTreeItemList& root);

    void SelectItem(QMCTreeItem* node) override;
    QMCTreeItem* GetSelectedItem() override;
    QMCDialogTreeSel* CreateTreeDialog(CWnd* parent) override;
    void CollectItems(const QMCTreeItemList& list) override;
    void NotifyParent(UINT code) override;

    void SetSource(const CString& stationFile);
    void EnableControls(BOOL enable) override;
    int FindLoggedTag(QMCDataLoggingTag& tag, CDataExchange* dx);
    void ChooseLoggedTag(const CString& name, int type);
    void ChooseLoggedTagByName(const CString& name);
    // 0 to 4 for the first checked button, -1 for none.
    int GetCheckedType() const;
    void ShowControls(BOOL show);
    void UpdateTypeButtons(BOOL forced);
    // A type button clicked by the user: it alone is checked.
    void CheckTypeButton(int type);

    const SButtons& Buttons() const { return m_buttons; }
    // The user's typing of the edit field's text: the buttons follow when the text designates an
    // entry or the control is free.
    void TextTyped();
    // The logged tags of that name in tree order (case ignored).
    std::vector<QMCTreeItem*> NodesNamed(const CString& name) const;
    // Whether another logged tag has the node's name and type.
    BOOL IsAmbiguous(const QMCTreeItem* node) const;

protected:
    afx_msg BOOL OnEditChangeReflect();
    DECLARE_MESSAGE_MAP()

    // Selecting by name and type: the list entry of the name made to stand for the node of that
    // type; null when there is none.
    QMCTreeItem* DesignateByType(const CString& name, int type);
    void ShowButtons();

    CString m_lastText;
    QMCDataLoggingSelectButton m_typeButtons[5];
    SButtons m_buttons;
    bool m_inEditChange = false;
    bool m_inSelect = false;
};

// The tree dialog of logged tags: the station's folders open, and no choice of an ambiguous one.
class QMCDialogDataLoggingSelection : public QMCDialogTreeSel
{
public:
    QMCDialogDataLoggingSelection(CDataLoggingSelectCtl* owner, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CDataLoggingSelectCtl* m_logged;
};

#endif
