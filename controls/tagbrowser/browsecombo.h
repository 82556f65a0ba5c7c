// The browse combo of the selection controls: an image combo whose drop-down list holds the
// selectable leaves of a tree, a "..." button glued to its right end that opens the tree in a
// dialog with extra columns, and WM_NOTIFY codes 1000 (the designated entry changed) and 1001
// (the logged-tag kind buttons changed) to the parent.
//
// The tree, the flat list, the current index and the list's rules live here apart from the
// window: without a window (before Setup) the list is kept in memory, so the rules run and are
// tested without one.
#ifndef QX_PELLINX_BROWSECOMBO_H
#define QX_PELLINX_BROWSECOMBO_H

#include "tagbrowser/treeitem.h"

#include "ui/columntree.h"
#include "ui/dialog.h"
#include "ui/imagecombo.h"
#include "ui/layoutmanager.h"

#include <functional>
#include <memory>
#include <vector>

constexpr UINT QMC_NOTIFY_SELECTION = 1000;
constexpr UINT QMC_NOTIFY_KIND_BUTTONS = 1001;

constexpr UINT IDD_TREE_SELECTION = 134;
constexpr UINT IDC_SELECTION_TREE = 1003;
constexpr UINT IDB_TAG_IMAGES = 6500;

// The drop-down list as the tree combo sees it: entries of a text, an image and a node, a
// selection and an edit field.
class IBrowseList
{
public:
    virtual ~IBrowseList() = default;
    virtual void Reset() = 0;
    virtual int Add(const CString& text, int image, QMCTreeItem* node) = 0;
    virtual int Count() const = 0;
    virtual CString Text(int index) const = 0;
    virtual int Image(int index) const = 0;
    virtual QMCTreeItem* Node(int index) const = 0;
    virtual void SetNode(int index, QMCTreeItem* node) = 0;
    virtual int Selection() const = 0;
    // -1 clears the selection, and the edit field with it, as a combo box does.
    virtual void SetSelection(int index) = 0;
    virtual CString EditText() const = 0;
    virtual void SetEditText(const CString& text) = 0;
};

class QMCTreeComboBase;

class QMCBrowseButton : public CButton
{
public:
    QMCBrowseButton(QMCTreeComboBase* owner, UINT id) : m_owner(owner), m_id(id) {}
    QMCTreeComboBase* m_owner;
    UINT m_id;

protected:
    afx_msg BOOL OnClicked();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()
};

class QMCBrowseComboBase : public CImageComboBox
{
public:
    QMCBrowseComboBase();
    ~QMCBrowseComboBase() override;

    // Opens the tree; nothing here.
    virtual void Browse() {}
    // The combo and its browse button together.
    virtual void EnableControls(BOOL enable);
    void EnableBrowseButton(BOOL enable);
    BOOL IsBrowseButtonEnabled() const { return m_browseEnabled; }
    QMCBrowseButton* GetBrowseButton() const { return m_button; }
    BOOL IsComboEnabled() const { return m_comboEnabled; }

    BOOL m_strict = TRUE;
    CString m_text;

protected:
    // Creates the button at the combo's right end and narrows the combo; its id is the highest
    // free one from 32767 down, its tab place right after the combo.
    void CreateBrowseButton(BOOL enabled);

    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

    friend class QMCBrowseButton;
    QMCBrowseButton* m_button = nullptr;
    BOOL m_browseEnabled = FALSE;
    BOOL m_comboEnabled = TRUE;
};

class QMCDialogTreeSel;

class QMCTreeComboBase : public QMCBrowseComboBase
{
public:
    QMCTreeComboBase();
    ~QMCTreeComboBase() override;

    void Browse() override;
    virtual void SelectItem(QMCTreeItem* node);
    virtual int SelectByText(const CString& text);
    virtual QMCTreeItem* GetSelectedItem();
    virtual void ClearTree();
    virtual void OnDeleteItem(QMCTreeItem* node);
    virtual QMCDialogTreeSel* CreateTreeDialog(CWnd* parent);
    virtual void ApplyImageList();
    virtual void FillList();
    virtual void CollectItems(const QMCTreeItemList& list);
    virtual BOOL IsCurrentItem(QMCTreeItem* node);

    // Attaches the combo to a dialog's control (the control's place, the button beside it).
    BOOL Setup(UINT id, CWnd* parent);

    // The list selection when there is one; else the first entry whose whole text equals the
    // edit's, case ignored; else -1.
    int CurrentIndex() const;
    // The end of an edit: the parent hears of a designated entry (or, in free mode, of any
    // changed text).
    void EditEnded(BOOL changed);
    // A list entry chosen by the user: its text into the edit field, and the parent told.
    void ListSelected();

    IBrowseList& List();
    const IBrowseList& List() const;
    QMCTreeItemList& Root() { return m_root; }
    const std::vector<QMCTreeItem*>& FlatList() const { return m_flat; }
    QMCTreeItem* CurrentNode() const { return m_current; }

    // WM_NOTIFY with the code to the parent (nothing without a window).
    virtual void NotifyParent(UINT code);

protected:
    void OnEndEdit(BOOL changed, int why) override;
    afx_msg BOOL OnSelChangeReflect();
    DECLARE_MESSAGE_MAP()

    // Loads the tree of a station file with `load` (empty file: the combo disabled), keeping what
    // was read when the loading stops early, then fills the list and enables the controls.
    void LoadTree(const CString& stationFile, CString& loadError, const std::function<void()>& load);
    // Deletes a list of nodes, children first, each through OnDeleteItem.
    void DeleteNodes(std::vector<QMCTreeItem*>& nodes);

    QMCTreeItemList m_root;
    std::vector<QMCTreeItem*> m_flat;
    QMCTreeItem* m_current = nullptr;

private:
    class CMemoryList;
    class CComboList;
    std::unique_ptr<CMemoryList> m_memory;
    std::unique_ptr<CComboList> m_combo;
};

class QMCStation;

// What both selection controls keep of a station file: the file, the station's record (owned by
// the station node) and why the last loading stopped early (empty when it did not). Their nodes
// own their records.
class QMCStationComboBase : public QMCTreeComboBase
{
public:
    void ClearTree() override;
    void OnDeleteItem(QMCTreeItem* node) override;

    QMCStation* GetCurrentStation() const { return m_station; }
    const CString& GetStationFile() const { return m_stationFile; }
    const CString& GetLoadError() const { return m_loadError; }

protected:
    QMCStation* m_station = nullptr;
    CString m_stationFile;
    CString m_loadError;
};

// The tree of a combo in a dialog with its extra columns; OK only for a selectable node.
class QMCDialogTreeSel : public CDialog
{
public:
    QMCDialogTreeSel(QMCTreeComboBase* owner, UINT iconId, CWnd* parent);

    QMCTreeItem* GetChosenItem() const { return m_chosen; }
    // The selected node when it is selectable, else null.
    QMCTreeItem* GetSelectedNode() const;
    CColumnTreeCtrl& Tree() { return m_tree; }

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    void InsertNodes(const QMCTreeItemList& list, HCTITEM parent);
    afx_msg void OnSelChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

    CButton m_ok;
    QMCTreeComboBase* m_owner;
    QMCTreeItem* m_chosen = nullptr;
    UINT m_iconId = 0;
    CLayoutManager m_layout;
    CColumnTreeCtrl m_tree;
};

// The image list of the selection controls: bitmap 6500 of the module, 16 pixels a picture,
// magenta transparent.
std::unique_ptr<CImageList> MakeTagImageList();

#endif
