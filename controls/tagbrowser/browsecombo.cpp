// The browse combo, its button, the tree combo's list rules and the tree dialog.
#include "tagbrowser/browsecombo.h"

#include "bundleresources.h"
#include "tagbrowser/tagrecords.h"

#include "base/trace.h"

#include "ui/dlgitems.h"
#include "ui/modal.h"
#include "ui/resources.h"

#include "gdi/wingdi.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>

// The list kept in memory while the combo has no window.
class QMCTreeComboBase::CMemoryList : public IBrowseList
{
public:
    // Empties the entries and the selection. The edit text set before stays as it was.
    void Reset() override
    {
        m_entries.clear();
        m_selection = -1;
    }
    // Appends the entry and returns its index, e.g. the third entry added gets 2, which FillList
    // stores in the node's m_listIndex.
    int Add(const CString& text, int image, QMCTreeItem* node) override
    {
        m_entries.push_back(SEntry{text, image, node});
        return int(m_entries.size()) - 1;
    }
    int Count() const override { return int(m_entries.size()); }
    // Every reader answers an index outside the entries with an empty value: empty text, image -1
    // or a null node.
    CString Text(int index) const override
    {
        return Valid(index) ? m_entries[size_t(index)].text : CString();
    }
    int Image(int index) const override { return Valid(index) ? m_entries[size_t(index)].image : -1; }
    QMCTreeItem* Node(int index) const override
    {
        return Valid(index) ? m_entries[size_t(index)].node : nullptr;
    }
    void SetNode(int index, QMCTreeItem* node) override
    {
        if (Valid(index))
            m_entries[size_t(index)].node = node;
    }
    int Selection() const override { return m_selection; }
    // An invalid index, -1 included, clears both the selection and the edit text. A valid one
    // copies the entry's text into the edit, as a combo shows its chosen item.
    void SetSelection(int index) override
    {
        m_selection = Valid(index) ? index : -1;
        m_edit = m_selection >= 0 ? m_entries[size_t(m_selection)].text : CString();
    }
    CString EditText() const override { return m_edit; }
    void SetEditText(const CString& text) override { m_edit = text; }

private:
    struct SEntry
    {
        CString text;
        int image;
        QMCTreeItem* node;
    };
    bool Valid(int index) const { return index >= 0 && size_t(index) < m_entries.size(); }
    std::vector<SEntry> m_entries;
    int m_selection = -1;
    CString m_edit;
};

// The list of the combo's window.
class QMCTreeComboBase::CComboList : public IBrowseList
{
public:
    // Refers to the combo without owning it; the combo owns this object through m_combo.
    explicit CComboList(QMCTreeComboBase* combo) : m_combo(combo) {}
    void Reset() override { m_combo->ResetItems(); }
    int Add(const CString& text, int image, QMCTreeItem* node) override
    {
        // The node pointer is stored as the item's data, which Node reads back.
        return m_combo->InsertItem(-1, text, image, DWORD_PTR(node));
    }
    int Count() const override { return m_combo->GetCount(); }
    // GetLBText is called only for an index inside the list, so an out-of-range index yields an
    // empty string.
    CString Text(int index) const override
    {
        CString text;
        if (index >= 0 && index < Count())
            m_combo->GetLBText(index, text);
        return text;
    }
    int Image(int index) const override { return m_combo->GetItemImage(index); }
    QMCTreeItem* Node(int index) const override
    {
        if (index < 0 || index >= Count())
            return nullptr;
        return reinterpret_cast<QMCTreeItem*>(m_combo->GetItemData(index));
    }
    void SetNode(int index, QMCTreeItem* node) override
    {
        if (index >= 0 && index < Count())
            m_combo->SetItemData(index, DWORD_PTR(node));
    }
    int Selection() const override { return m_combo->GetCurSel(); }
    void SetSelection(int index) override { m_combo->SetCurSel(index); }
    CString EditText() const override { return m_combo->GetEditText(); }
    void SetEditText(const CString& text) override { m_combo->SetEditText(text); }

private:
    QMCTreeComboBase* m_combo;
};

// QMCBrowseButton

BEGIN_MESSAGE_MAP(QMCBrowseButton, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, &QMCBrowseButton::OnClicked)
END_MESSAGE_MAP()

BOOL QMCBrowseButton::OnClicked()
{
    // Returning TRUE keeps the reflected click from also reaching the parent as a notification.
    if (m_owner)
        m_owner->Browse();
    return TRUE;
}

// Runs after the window is gone. The combo's pointer is cleared first so the combo never reaches
// the freed button; then the object deletes itself, because CreateBrowseButton made it with new.
void QMCBrowseButton::PostNcDestroy()
{
    if (m_owner)
        m_owner->m_button = nullptr;
    delete this;
}

// QMCBrowseComboBase

BEGIN_MESSAGE_MAP(QMCBrowseComboBase, CImageComboBox)
ON_WM_ENABLE()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
END_MESSAGE_MAP()

QMCBrowseComboBase::QMCBrowseComboBase() = default;

// The button is detached before it is destroyed, so its PostNcDestroy does not write into this
// combo while it is torn down. The destroy then frees the button.
QMCBrowseComboBase::~QMCBrowseComboBase()
{
    if (m_button) {
        m_button->m_owner = nullptr;
        m_button->DestroyWindow();
    }
}

// The states are remembered even without windows, so Browse still honours m_browseEnabled.
void QMCBrowseComboBase::EnableControls(BOOL enable)
{
    m_comboEnabled = enable;
    if (m_hWnd)
        EnableWindow(enable);
    EnableBrowseButton(enable);
}

void QMCBrowseComboBase::EnableBrowseButton(BOOL enable)
{
    m_browseEnabled = enable;
    if (m_button && m_button->m_hWnd)
        m_button->EnableWindow(enable);
}

// Makes room for the button by narrowing the combo; without a parent, nothing is made.
void QMCBrowseComboBase::CreateBrowseButton(BOOL enabled)
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    RECT rect{};
    GetWindowRect(&rect);
    ::MapWindowPoints(nullptr, parent->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    const int width = rect.right - rect.left;
    // The combo gives up 21 pixels; the button takes the right 20 of its former place.
    SetWindowPos(nullptr, 0, 0, std::max(0, width - 21), int(rect.bottom - rect.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT field{};
    GetWindowRect(&field);
    // A free id keeps the button from sharing an id with the parent's other controls.
    const UINT id = FindFreeControlId(parent->m_hWnd);
    auto* button = new QMCBrowseButton(static_cast<QMCTreeComboBase*>(this), id);
    // The button spans the right 20 pixels of the combo's former rectangle at the combo's current
    // height. For example, a combo from 10 to 160 becomes 129 wide (10 to 139), and the button
    // runs from 140 to 160, one pixel apart.
    RECT place{rect.right - 20, rect.top, rect.right, rect.top + (field.bottom - field.top)};
    // If the button window cannot be made, the object is freed, and the combo keeps its narrower
    // width with no button.
    if (!button->Create("...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, place, parent, id)) {
        delete button;
        return;
    }
    m_button = button;
    // Tab moves from the combo straight to its button.
    PlaceAfterInTabOrder(button->m_hWnd, m_hWnd);
    // The button takes the combo's font when the combo has one.
    if (HFONT font = HFONT(SendMessage(WM_GETFONT, 0, 0)))
        button->SendMessage(WM_SETFONT, WPARAM(font), TRUE);
    EnableBrowseButton(enabled);
}

// When the combo is enabled or disabled by a message, its button follows, and m_comboEnabled
// records the state.
void QMCBrowseComboBase::OnEnable(BOOL enable)
{
    m_comboEnabled = enable;
    EnableBrowseButton(enable);
}

void QMCBrowseComboBase::OnShowWindow(BOOL show, UINT)
{
    // The button is shown and hidden together with the combo.
    if (m_button && m_button->m_hWnd)
        m_button->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Destroying the combo window also destroys the button before the default handling. m_button is
// cleared so the destructor finds no button left.
void QMCBrowseComboBase::OnDestroy()
{
    if (m_button) {
        m_button->m_owner = nullptr;
        m_button->DestroyWindow();
        m_button = nullptr;
    }
    Default();
}

// QMCTreeComboBase

BEGIN_MESSAGE_MAP(QMCTreeComboBase, QMCBrowseComboBase)
ON_CONTROL_REFLECT_EX(CBN_SELCHANGE, &QMCTreeComboBase::OnSelChangeReflect)
END_MESSAGE_MAP()

QMCTreeComboBase::QMCTreeComboBase()
    : m_memory(std::make_unique<CMemoryList>()), m_combo(std::make_unique<CComboList>(this))
{
}

QMCTreeComboBase::~QMCTreeComboBase()
{
    // The derived classes have cleared their records; what is left are the nodes.
    std::vector<QMCTreeItem*> nodes = std::move(m_root.m_items);
    m_root.m_items.clear();
    // The tree is freed depth first, each node after its children. Unlike DeleteNodes, no
    // OnDeleteItem is called here.
    std::function<void(std::vector<QMCTreeItem*>&)> drop = [&](std::vector<QMCTreeItem*>& list) {
        for (QMCTreeItem* node : list) {
            drop(node->m_children.m_items);
            delete node;
        }
    };
    drop(nodes);
}

// Returns the window's list once the combo has a window and the memory list before that. Entries
// are not copied between them; Setup rebuilds the window's list from the tree with FillList.
IBrowseList& QMCTreeComboBase::List()
{
    return m_hWnd ? static_cast<IBrowseList&>(*m_combo) : *m_memory;
}

const IBrowseList& QMCTreeComboBase::List() const
{
    return m_hWnd ? static_cast<const IBrowseList&>(*m_combo) : *m_memory;
}

// Sends WM_NOTIFY synchronously with this control's id, so the parent handles the code before the
// call returns. Without a window or a parent, nothing is sent.
void QMCTreeComboBase::NotifyParent(UINT code)
{
    if (!m_hWnd)
        return;
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    NMHDR header{};
    header.hwndFrom = m_hWnd;
    header.idFrom = UINT_PTR(GetDlgCtrlID());
    header.code = code;
    ::SendMessageA(parent, WM_NOTIFY, WPARAM(header.idFrom), LPARAM(&header));
}

// A null node is ignored. The node's m_listIndex, set by FillList, picks the entry; an index
// outside the list leaves the edit showing the node's own text instead.
void QMCTreeComboBase::SelectItem(QMCTreeItem* node)
{
    if (!node)
        return;
    IBrowseList& list = List();
    const int index = node->m_listIndex;
    list.SetSelection(index);
    list.SetEditText(index >= 0 && index < list.Count() ? list.Text(index) : node->m_text);
    NotifyParent(QMC_NOTIFY_SELECTION);
}

// Selects the first entry equal to text when case is ignored, e.g. "tank2" selects "TANK2". With
// no match, a strict combo drops its selection, while a free one shows the text as typed; both
// return -1.
int QMCTreeComboBase::SelectByText(const CString& text)
{
    IBrowseList& list = List();
    for (int i = 0; i < list.Count(); ++i) {
        if (list.Text(i).CompareNoCase(text) == 0) {
            list.SetSelection(i);
            return i;
        }
    }
    if (m_strict)
        list.SetSelection(-1);
    else
        list.SetEditText(text);
    return -1;
}

// A selection wins. Without one, the edit text is matched against the entries with case ignored,
// so typed text naming an entry counts as chosen. Returns -1 when neither applies.
int QMCTreeComboBase::CurrentIndex() const
{
    const IBrowseList& list = List();
    if (list.Selection() >= 0)
        return list.Selection();
    const CString edit = list.EditText();
    for (int i = 0; i < list.Count(); ++i)
        if (list.Text(i).CompareNoCase(edit) == 0)
            return i;
    return -1;
}

QMCTreeItem* QMCTreeComboBase::GetSelectedItem()
{
    const int index = CurrentIndex();
    return index >= 0 ? List().Node(index) : nullptr;
}

// Each node's children are deleted before the node, so OnDeleteItem sees every node, leaves first,
// while its parent still exists. The vector ends empty, holding no freed pointers.
void QMCTreeComboBase::DeleteNodes(std::vector<QMCTreeItem*>& nodes)
{
    for (QMCTreeItem* node : nodes) {
        DeleteNodes(node->m_children.m_items);
        OnDeleteItem(node);
        delete node;
    }
    nodes.clear();
}

void QMCTreeComboBase::LoadTree(const CString& stationFile, CString& loadError,
                                const std::function<void()>& load)
{
    loadError.Empty();
    // An empty station file disables the controls and loads nothing, and the list is left
    // untouched.
    if (stationFile.IsEmpty()) {
        EnableControls(FALSE);
        return;
    }
    try {
        // A CTagBrowseError ends the load where it happened: its text goes to loadError, and
        // whatever was loaded before it is still listed. Other exceptions pass through.
        load();
    } catch (const CTagBrowseError& error) {
        loadError = error.what;
        Trace("tagbrowser", "loading %s stopped at %s (0x%08X)", stationFile.GetString(),
              error.what.GetString(), unsigned(error.hr));
    }
    FillList();
    EnableControls(TRUE);
    // The button is enabled only when the tree has nodes.
    EnableBrowseButton(!m_root.IsEmpty());
}

void QMCTreeComboBase::ClearTree()
{
    // The list is emptied before the nodes are freed, so no entry keeps a pointer into freed
    // nodes.
    List().Reset();
    EnableBrowseButton(FALSE);
    DeleteNodes(m_root.m_items);
    m_root.m_columnTitles.clear();
    m_root.m_columnWidths.clear();
    m_flat.clear();
    m_current = nullptr;
}

void QMCTreeComboBase::OnDeleteItem(QMCTreeItem*) {}

// Can be overridden. The caller owns the returned dialog, which Browse frees through a unique_ptr,
// and the icon id passed is 0.
QMCDialogTreeSel* QMCTreeComboBase::CreateTreeDialog(CWnd* parent)
{
    return new QMCDialogTreeSel(this, 0, parent);
}

void QMCTreeComboBase::ApplyImageList()
{
    SetImageList(m_root.m_images.get());
}

// Walks depth first in tree order. Nodes of kind 0 are not listed, but their children are still
// visited; when several nodes are current, the last one found wins.
void QMCTreeComboBase::CollectItems(const QMCTreeItemList& list)
{
    for (QMCTreeItem* node : list.m_items) {
        if (node->GetKind() != 0)
            m_flat.push_back(node);
        if (IsCurrentItem(node))
            m_current = node;
        CollectItems(node->m_children);
    }
}

BOOL QMCTreeComboBase::IsCurrentItem(QMCTreeItem*)
{
    // With this base version no node is current, so m_current stays null.
    return FALSE;
}

void QMCTreeComboBase::FillList()
{
    m_flat.clear();
    m_current = nullptr;
    CollectItems(m_root);
    // One entry per name, case ignored, in the order of the names; the first node of a name in
    // tree order stands for it.
    std::vector<QMCTreeItem*> ordered;
    for (QMCTreeItem* node : m_flat) {
        // ordered stays sorted by name with case ignored, so lower_bound finds where a name goes,
        // and any equal name sits exactly there. E.g. with m_flat "b", "A", "a": "b" goes in, "A"
        // goes before it, and "a" meets "A" and is skipped, giving A (0) and b (1).
        auto at = std::lower_bound(ordered.begin(), ordered.end(), node, [](QMCTreeItem* a, QMCTreeItem* b) {
            return strcasecmp(a->m_text.GetString(), b->m_text.GetString()) < 0;
        });
        if (at != ordered.end() && (*at)->m_text.CompareNoCase(node->m_text) == 0)
            continue;
        ordered.insert(at, node);
    }
    IBrowseList& list = List();
    list.Reset();
    // Only the kept nodes get an m_listIndex here.
    for (QMCTreeItem* node : ordered)
        node->m_listIndex = list.Add(node->m_text, node->m_image, node);
}

BOOL QMCTreeComboBase::Setup(UINT id, CWnd* parent)
{
    if (!parent || !parent->m_hWnd)
        return FALSE;
    HWND control = ::GetDlgItem(parent->m_hWnd, int(id));
    if (!control)
        return FALSE;
    // The control's enabled state is read before subclassing, so the combo and button start as the
    // dialog left the control.
    const BOOL enabled = ::IsWindowEnabled(control);
    if (!SubclassDlgItem(id, parent))
        return FALSE;
    m_comboEnabled = enabled;
    CreateBrowseButton(enabled);
    ApplyImageList();
    SetCaseSensitive(FALSE);
    // After subclassing, List() is the window's list, so the entries are rebuilt there.
    FillList();
    EnableBrowseButton(enabled && !m_root.IsEmpty());
    // A single entry is chosen at once.
    if (List().Count() == 1)
        List().SetSelection(0);
    return TRUE;
}

void QMCTreeComboBase::EditEnded(BOOL changed)
{
    // A changed edit notifies the parent when its text names an entry, or when the combo is not
    // strict.
    if (changed && (CurrentIndex() != -1 || !m_strict))
        NotifyParent(QMC_NOTIFY_SELECTION);
    if (CurrentIndex() != -1)
        NotifyParent(QMC_NOTIFY_SELECTION);
}

void QMCTreeComboBase::OnEndEdit(BOOL changed, int why)
{
    // Escape ends the edit without any notification.
    if (why != ICB_ENDEDIT_ESCAPE)
        EditEnded(changed);
}

// Copies the selected entry's text into the edit. The parent is notified even when nothing is
// selected.
void QMCTreeComboBase::ListSelected()
{
    IBrowseList& list = List();
    const int index = list.Selection();
    if (index >= 0)
        list.SetEditText(list.Text(index));
    NotifyParent(QMC_NOTIFY_SELECTION);
}

BOOL QMCTreeComboBase::OnSelChangeReflect()
{
    ListSelected();
    // Returning FALSE lets the parent also receive CBN_SELCHANGE.
    return FALSE;
}

void QMCTreeComboBase::Browse()
{
    // Nothing opens while the button is disabled or the tree is empty.
    if (!m_browseEnabled || m_root.IsEmpty())
        return;
    std::unique_ptr<QMCDialogTreeSel> dialog(CreateTreeDialog(GetParent()));
    if (!dialog)
        return;
    // Only OK with a chosen node changes the selection; Cancel leaves it as it was.
    if (dialog->DoModal() == IDOK && dialog->GetChosenItem())
        SelectItem(dialog->GetChosenItem());
}

// QMCStationComboBase

void QMCStationComboBase::ClearTree()
{
    // The base clear frees the nodes, and through OnDeleteItem each node's data, before the
    // station file and station are forgotten.
    QMCTreeComboBase::ClearTree();
    m_stationFile.Empty();
    m_station = nullptr;
}

void QMCStationComboBase::OnDeleteItem(QMCTreeItem* node)
{
    // Each node owns its m_data, which is nulled after deletion.
    delete node->m_data;
    node->m_data = nullptr;
}

// QMCDialogTreeSel

BEGIN_MESSAGE_MAP(QMCDialogTreeSel, CDialog)
ON_NOTIFY(CTN_SELCHANGED, IDC_SELECTION_TREE, &QMCDialogTreeSel::OnSelChanged)
ON_NOTIFY(NM_DBLCLK, IDC_SELECTION_TREE, &QMCDialogTreeSel::OnDoubleClick)
ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

// The dialog as the module's bundle has it, or else this one.
const SDialogTemplate& BuiltinTreeTemplate()
{
    // Built once, on first use, with sizes in dialog units. The static item holds the place and id
    // of the tree that OnInitDialog creates over it.
    static const SDialogTemplate dialog = [] {
        SDialogTemplate t;
        t.id = IDD_TREE_SELECTION;
        t.style = DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        t.caption = "Select";
        t.fontName = "MS Sans Serif";
        t.cx = 260;
        t.cy = 180;
        t.items = {
            {"Static", "", IDC_SELECTION_TREE, WS_VISIBLE | WS_BORDER | WS_TABSTOP, 0, 7, 7, 246, 144},
            {"Button", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 148, 159, 50, 14},
            {"Button", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 203, 159, 50, 14},
        };
        return t;
    }();
    return dialog;
}

} // namespace

QMCDialogTreeSel::QMCDialogTreeSel(QMCTreeComboBase* owner, UINT iconId, CWnd* parent)
    : CDialog(IDD_TREE_SELECTION, parent), m_owner(owner)
{
    // Templates come from the module's resources; when these hold no IDD_TREE_SELECTION, the
    // built-in one is used.
    SetResourceModule(GetModuleResources());
    IResourceModule* module = ResourceModuleOf(GetModuleResources());
    if (!module || !module->FindDialog(IDD_TREE_SELECTION))
        SetTemplate(&BuiltinTreeTemplate());
    // The window layer's dialogs show no caption icon: the icon's id is kept only.
    m_iconId = iconId;
}

void QMCDialogTreeSel::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    // Binds m_ok so its enabled state can follow the tree's selection.
    DDX_Control(dx, IDOK, m_ok);
}

BOOL QMCDialogTreeSel::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The template's control 1003 becomes the tree.
    if (!m_tree.CreateOver(IDC_SELECTION_TREE, this))
        return TRUE;
    // All margins are 10. OK and Cancel keep to the bottom right, with OK left of Cancel, and the
    // tree fills the space above OK; RedrawLayout applies this now and again in OnSize.
    m_layout.Attach(this);
    m_layout.SetConstraint(IDOK, LM_BOTTOM, LM_BOTTOM, -10);
    m_layout.SetConstraint(IDOK, LM_RIGHT, LM_LEFT, -10, IDCANCEL);
    m_layout.SetConstraint(IDCANCEL, LM_BOTTOM, LM_BOTTOM, -10);
    m_layout.SetConstraint(IDCANCEL, LM_RIGHT, LM_RIGHT, -10);
    m_layout.SetConstraint(IDC_SELECTION_TREE, LM_TOP, LM_TOP, 10);
    m_layout.SetConstraint(IDC_SELECTION_TREE, LM_LEFT, LM_LEFT, 10);
    m_layout.SetConstraint(IDC_SELECTION_TREE, LM_RIGHT, LM_RIGHT, -10);
    m_layout.SetConstraint(IDC_SELECTION_TREE, LM_BOTTOM, LM_TOP, -10, IDOK);
    m_layout.RedrawLayout();

    const QMCTreeItemList& root = m_owner->Root();
    m_tree.SetTreeStyle(CTS_HASBUTTONS | CTS_HASLINES | CTS_LINESATROOT);
    // A header is shown only when the root has column titles.
    m_tree.ModifyExtendedStyle(0x20180000, 0x10200000 | (root.m_columnTitles.empty() ? 0 : 0x100000));
    m_tree.ShowHeader(!root.m_columnTitles.empty());
    if (root.m_images)
        m_tree.SetImageList(root.m_images.get());
    // Data columns start at 1, after the tree's own column 0. A title without a width gets 100.
    for (size_t i = 0; i < root.m_columnTitles.size(); ++i)
        m_tree.InsertColumn(int(i) + 1, root.m_columnTitles[i],
                            i < root.m_columnWidths.size() ? root.m_columnWidths[i] : 100);
    // Every node is inserted before any width is fitted, because the widths depend on the text.
    InsertNodes(root, CTI_ROOT);
    // The widths the controls give are the least: a title in another language, or in the
    // system's font, is not cut.
    for (int column = 1; column < m_tree.GetColumnCount(); ++column)
        m_tree.FitColumnToTitle(column);
    // Column 0 gets 100 pixels more than its widest item where the tree has room for them: the
    // other columns stay inside the tree, whole, as far as its width allows.
    const int widest = m_tree.FitTreeColumn();
    CRect client;
    m_tree.GetClientRect(&client);
    int others = 0;
    for (int column = 1; column < m_tree.GetColumnCount(); ++column)
        others += m_tree.GetColumnWidth(column);
    // For example, with widest 200, a client width of 500 and others 150, min(300, 350) = 300.
    // With a client width of 300, the min is 150 and max gives 200, so column 0 is never narrower
    // than its widest item.
    m_tree.SetColumnWidth(0, std::max(widest, std::min(widest + 100, client.Width() - others)));
    // A single top node is opened.
    if (root.m_items.size() == 1)
        m_tree.Expand(root.m_items.front()->m_treeHandle, TRUE);
    // Shows the combo's current choice, or else its current node.
    QMCTreeItem* shown = m_owner->GetSelectedItem();
    if (!shown)
        shown = m_owner->CurrentNode();
    // OK starts disabled; OnSelChanged enables it for a node that can be chosen.
    m_ok.EnableWindow(FALSE);
    if (shown && shown->m_treeHandle) {
        m_tree.SelectItem(shown->m_treeHandle);
        m_tree.EnsureVisible(shown->m_treeHandle);
    }
    return TRUE;
}

// Walks depth first. Each node keeps its tree handle, which is used to select and show it, and
// each tree item keeps the node pointer, which GetSelectedNode reads.
void QMCDialogTreeSel::InsertNodes(const QMCTreeItemList& list, HCTITEM parent)
{
    for (QMCTreeItem* node : list.m_items) {
        HCTITEM item = m_tree.InsertItem(node->m_text, node->m_image, parent);
        node->m_treeHandle = item;
        m_tree.SetItemImage(item, node->m_image, node->m_image);
        m_tree.SetItemData(item, DWORD_PTR(node));
        for (size_t column = 0; column < node->m_columns.size(); ++column)
            m_tree.SetSubItemText(item, int(column) + 1, node->m_columns[column]);
        InsertNodes(node->m_children, item);
    }
}

QMCTreeItem* QMCDialogTreeSel::GetSelectedNode() const
{
    HCTITEM item = m_tree.GetSelectedItem();
    auto* node = item ? reinterpret_cast<QMCTreeItem*>(m_tree.GetItemData(item)) : nullptr;
    // Nodes of kind 0 cannot be chosen; these are the same nodes CollectItems leaves out of the
    // combo's list.
    return node && node->GetKind() != 0 ? node : nullptr;
}

void QMCDialogTreeSel::OnSelChanged(NMHDR*, LRESULT* result)
{
    if (m_ok.m_hWnd)
        m_ok.EnableWindow(GetSelectedNode() != nullptr);
    *result = 0;
}

void QMCDialogTreeSel::OnDoubleClick(NMHDR*, LRESULT* result)
{
    // A double click closes the dialog only on a node that can be chosen.
    if (GetSelectedNode())
        OnOK();
    *result = 0;
}

void QMCDialogTreeSel::OnOK()
{
    // Enter on a node that cannot be chosen leaves the dialog open. m_chosen is what Browse reads
    // after DoModal.
    QMCTreeItem* node = GetSelectedNode();
    if (!node)
        return;
    m_chosen = node;
    CDialog::OnOK();
}

void QMCDialogTreeSel::OnSize(UINT, int, int)
{
    // WM_SIZE can arrive before OnInitDialog has made the tree, so the layout waits for the tree.
    if (m_tree.m_hWnd)
        m_layout.RedrawLayout();
}

std::unique_ptr<CImageList> MakeTagImageList()
{
    auto images = std::make_unique<CImageList>();
    // Makes 16 by 16 images, and the list grows by 16 at a time.
    images->Create(16, 16, 0, 0, 16);
    if (HBITMAP bitmap = LoadBitmapA(GetModuleResources(), MAKEINTRESOURCEA(IDB_TAG_IMAGES))) {
        // Magenta pixels become transparent, and the bitmap handle is released after it is added.
        // A missing bitmap leaves the list empty.
        images->Add(bitmap, RGB(255, 0, 255));
        DeleteObject(bitmap);
    }
    return images;
}
