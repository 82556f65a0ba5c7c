// CDataLoggingSelectCtl: the station's logged tags in a chronology folder and a sampling folder,
// and the type buttons that pick among logged tags of one name.
#include "tagbrowser/dataloggingselectctl.h"

#include "tagbrowse/tagbrowser.h"

#include "com/quorixdata.h"
#include "resstring.h"
#include "textutil.h"
#include "ui/windowhelpers.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "ui/dialog.h"
#include "ui/dlgitems.h"

#include <algorithm>

namespace {

// Gives the node's data as a logged tag. It is null for a null node and for any node whose data is
// of another kind, such as the station node's record or a folder's null data.
QMCDataLoggingTag* LoggedOf(const QMCTreeItem* node)
{
    return node ? dynamic_cast<QMCDataLoggingTag*>(node->m_data) : nullptr;
}

// Walks depth-first, each node before its children and siblings in list order. Non-logged nodes
// such as the station node and the folders are not collected, but their children are searched.
void CollectNamed(const QMCTreeItemList& list, const CString& name, std::vector<QMCTreeItem*>& out)
{
    for (QMCTreeItem* node : list.m_items) {
        if (LoggedOf(node) && node->m_text.CompareNoCase(name) == 0)
            out.push_back(node);
        CollectNamed(node->m_children, name, out);
    }
}

} // namespace

// With the _EX reflection the handler's FALSE lets the parent still receive CBN_EDITCHANGE after
// the control has handled it.
BEGIN_MESSAGE_MAP(CDataLoggingSelectCtl, QMCStationComboBase)
ON_CONTROL_REFLECT_EX(CBN_EDITCHANGE, &CDataLoggingSelectCtl::OnEditChangeReflect)
END_MESSAGE_MAP()

CDataLoggingSelectCtl::CDataLoggingSelectCtl()
{
    // Each button holds a pointer back to this control.
    for (QMCDataLoggingSelectButton& button : m_typeButtons)
        button.m_control = this;
}

CDataLoggingSelectCtl::~CDataLoggingSelectCtl()
{
    // The tree is cleared here because the nodes own their logged-tag records. Only buttons that
    // Initialize subclassed have a window, and these are detached before the member objects go.
    ClearTree();
    for (QMCDataLoggingSelectButton& button : m_typeButtons)
        if (button.m_hWnd)
            button.UnsubclassWindow();
}

// Buttons whose id is missing from the parent stay without a window, and their state is then kept
// only in m_buttons. The update is forced, since the empty edit text would otherwise equal the
// empty m_lastText and be skipped.
BOOL CDataLoggingSelectCtl::Initialize(UINT comboId, const UINT buttonIds[5], CWnd* parent, BOOL strict)
{
    m_strict = strict;
    m_root.m_images = MakeTagImageList();
    for (int i = 0; i < 5; ++i)
        if (parent && buttonIds && ::GetDlgItem(parent->m_hWnd, int(buttonIds[i])))
            m_typeButtons[i].SubclassDlgItem(buttonIds[i], parent);
    const BOOL attached = Setup(comboId, parent);
    UpdateTypeButtons(TRUE);
    return attached;
}

// Takes the button ids from the windows that NextSiblings returns after the combo. If fewer than
// five come back, the remaining ids stay 0.
BOOL CDataLoggingSelectCtl::InitializeByOrder(UINT comboId, CWnd* parent, BOOL strict)
{
    if (!parent || !parent->m_hWnd)
        return FALSE;
    std::vector<HWND> next = NextSiblings(::GetDlgItem(parent->m_hWnd, int(comboId)), 5);
    UINT ids[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < next.size(); ++i)
        ids[i] = UINT(::GetDlgCtrlID(next[i]));
    return Initialize(comboId, ids, parent, strict);
}

// Gives the logged-tag dialog, which expands the folders and refuses ambiguous nodes.
QMCDialogTreeSel* CDataLoggingSelectCtl::CreateTreeDialog(CWnd* parent)
{
    return new QMCDialogDataLoggingSelection(this, parent);
}

// Gives every logged node of the tree with that name, case ignored, in depth-first order.
std::vector<QMCTreeItem*> CDataLoggingSelectCtl::NodesNamed(const CString& name) const
{
    std::vector<QMCTreeItem*> nodes;
    CollectNamed(m_root, name, nodes);
    return nodes;
}

// Only Type is compared, not Chronology. For example, two "Flow" tags of Type 1, one in each
// folder, are both ambiguous.
BOOL CDataLoggingSelectCtl::IsAmbiguous(const QMCTreeItem* node) const
{
    const QMCDataLoggingTag* logged = LoggedOf(node);
    if (!logged)
        return FALSE;
    for (QMCTreeItem* other : NodesNamed(node->m_text))
        if (other != node && LoggedOf(other)->Type == logged->Type)
            return TRUE;
    return FALSE;
}

// Ambiguous nodes and nodes of kind 0 stay out of the flat list. m_current can still point to a
// node that is not in the list, and when several nodes match, the last one wins.
void CDataLoggingSelectCtl::CollectItems(const QMCTreeItemList& list)
{
    for (QMCTreeItem* node : list.m_items) {
        if (node->GetKind() != 0 && !IsAmbiguous(node))
            m_flat.push_back(node);
        if (IsCurrentItem(node))
            m_current = node;
        CollectItems(node->m_children);
    }
}

// Clearing first deletes the old nodes and their records before the new file is read.
void CDataLoggingSelectCtl::SetSource(const CString& stationFile)
{
    ClearTree();
    m_stationFile = stationFile;
    LoadTree(m_stationFile, m_loadError, [&] { LoadLoggedTags(m_root); });
}

void CDataLoggingSelectCtl::LoadLoggedTags(QMCTreeItemList& root)
{
    // Any early return leaves the tree as read so far. The type column is added before the station
    // is read, so it is present even when that read fails.
    CComPtr<IUnknown> object = OpenStationFile(m_stationFile, IID_ILoggedTagBrowser, m_loadError);
    if (!object)
        return;
    auto* browser = static_cast<ILoggedTagBrowser*>(object.Get());
    root.AddColumn(MakeResourceString(IDS_LOGGED_COLUMN_TYPE), 100);
    auto record = std::make_unique<QMCStation>();
    if (!ReadStationOf(browser, m_stationFile, *record, m_loadError))
        return;
    // m_station does not own the record; after release() the station node owns it.
    m_station = record.get();
    const CString name = record->Name;
    auto* stationNode = new QMCTreeItem(name, 2, 0, CString(), record.release());
    root.AddHead(stationNode);

    QMCTreeItem* chronologies = nullptr;
    QMCTreeItem* tables = nullptr;
    browser->SetFilter(CCallText(""), kTagBrowseLoggedTags);
    constexpr size_t kMostItems = 65536;
    size_t listed = 0;
    // Attach takes over the reference that GetNextItem returned, without adding another.
    while (IUnknown* raw = browser->GetNextItem(0)) {
        CComPtr<IUnknown> item;
        item.Attach(raw);
        // Items without the logged-tag interface also count toward the limit. Passing 65536 items
        // throws, and this stops the loading.
        if (++listed > kMostItems)
            throw CTagBrowseError{E_FAIL, "too many logged tags"};
        CComPtr<IDataLoggingTag> logged;
        const HRESULT hr = ComQuery(item.Get(), &logged);
        if (hr == E_NOINTERFACE)
            continue;
        if (FAILED(hr))
            throw CTagBrowseError{hr, "logged tag"};
        auto tag = std::make_unique<QMCDataLoggingTag>();
        ReadLoggedTag(logged, m_station, *tag);
        // Each folder is created when the first tag of its kind arrives, so a kind with no tags
        // gets no folder.
        QMCTreeItem*& folder = tag->Chronology ? chronologies : tables;
        if (!folder) {
            folder = new QMCTreeItem(
                MakeResourceString(tag->Chronology ? IDS_LOGGED_CHRONOLOGIES : IDS_LOGGED_TABLES), 0, 0,
                CString(), nullptr);
            stationNode->m_children.AddTail(folder);
        }
        const SLoggedTagKind kind = LoggedTagKindOf(tag->Flags);
        auto* node = new QMCTreeItem(tag->Name, kind.image, 1, CString(), nullptr);
        // Type 4 has its own string, and the other types index from the base. For example, Type 2
        // gives IDS_LOGGED_TYPE_BASE + 2.
        node->m_columns.push_back(
            MakeResourceString(tag->Type == 4 ? IDS_LOGGED_TYPE_4 : IDS_LOGGED_TYPE_BASE + UINT(tag->Type)));
        node->m_data = tag.release();
        folder->m_children.AddTail(node);
    }
}

// Only the first list entry with that name is rebound. Among the same-named nodes the search runs
// from the back, so the last one in depth-first order with that Type wins. When there is no entry
// or no such node, it returns null and the list is left unchanged.
QMCTreeItem* CDataLoggingSelectCtl::DesignateByType(const CString& name, int type)
{
    IBrowseList& list = List();
    int index = -1;
    for (int i = 0; i < list.Count() && index < 0; ++i)
        if (list.Text(i).CompareNoCase(name) == 0)
            index = i;
    if (index < 0)
        return nullptr;
    std::vector<QMCTreeItem*> nodes = NodesNamed(name);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (LoggedOf(*it)->Type == type) {
            (*it)->m_listIndex = index;
            list.SetNode(index, *it);
            return *it;
        }
    }
    return nullptr;
}

// While m_inSelect is set, a selection notification sent during these steps does not rebuild the
// buttons. They are rebuilt once, forced, after the edit text is set.
void CDataLoggingSelectCtl::SelectItem(QMCTreeItem* node)
{
    if (!node)
        return;
    m_inSelect = true;
    const QMCDataLoggingTag* logged = LoggedOf(node);
    const int index = SelectByText(node->m_text);
    if (logged)
        DesignateByType(node->m_text, logged->Type);
    // The list entry's spelling goes into the edit field when the text matched an entry. Otherwise
    // the node's own text is used.
    if (index >= 0)
        List().SetEditText(List().Text(index));
    else
        List().SetEditText(node->m_text);
    UpdateTypeButtons(TRUE);
    m_inSelect = false;
    NotifyParent(QMC_NOTIFY_KIND_BUTTONS);
}

QMCTreeItem* CDataLoggingSelectCtl::GetSelectedItem()
{
    QMCTreeItem* node = QMCTreeComboBase::GetSelectedItem();
    const QMCDataLoggingTag* logged = LoggedOf(node);
    const int checked = GetCheckedType();
    // A checked button of another type names the logged tag of that type (a chronology among
    // them: a chronology and a table entry of one name are told apart by the buttons alone).
    if (logged && checked >= 0 && checked != logged->Type)
        return DesignateByType(node->m_text, checked);
    // When no button is checked, or the checked one matches the node's Type, the base selection is
    // returned unchanged. DesignateByType can also return null.
    return node;
}

void CDataLoggingSelectCtl::NotifyParent(UINT code)
{
    QMCTreeComboBase::NotifyParent(code);
    // The control hears its own selection notification back.
    if (code == QMC_NOTIFY_SELECTION && !m_inSelect)
        UpdateTypeButtons(FALSE);
}

// Disabling clears only the enabled flags and keeps the checks. Enabling recomputes both from the
// edit text.
void CDataLoggingSelectCtl::EnableControls(BOOL enable)
{
    QMCTreeComboBase::EnableControls(enable);
    if (enable) {
        UpdateTypeButtons(TRUE);
        return;
    }
    for (BOOL& enabled : m_buttons.enabled)
        enabled = FALSE;
    ShowButtons();
}

// A windowed button is read from its window, and one without a window from m_buttons. The lowest
// checked index wins, and -1 means none is checked.
int CDataLoggingSelectCtl::GetCheckedType() const
{
    for (int i = 0; i < 5; ++i) {
        const BOOL checked =
            m_typeButtons[i].m_hWnd ? m_typeButtons[i].GetCheck() == BST_CHECKED : m_buttons.checked[i];
        if (checked)
            return i;
    }
    return -1;
}

// At most one button is left checked, and a type outside 0–4 leaves none checked. The enabled
// flags are not touched.
void CDataLoggingSelectCtl::CheckTypeButton(int type)
{
    for (int i = 0; i < 5; ++i)
        m_buttons.checked[i] = i == type;
    ShowButtons();
}

void CDataLoggingSelectCtl::ShowButtons()
{
    for (int i = 0; i < 5; ++i) {
        if (!m_typeButtons[i].m_hWnd)
            continue;
        m_typeButtons[i].EnableWindow(m_buttons.enabled[i]);
        m_typeButtons[i].SetCheck(m_buttons.checked[i] ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CDataLoggingSelectCtl::ShowControls(BOOL show)
{
    if (m_hWnd)
        ShowWindow(show ? SW_SHOW : SW_HIDE);
    for (QMCDataLoggingSelectButton& button : m_typeButtons)
        if (button.m_hWnd)
            button.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// Unless forced, the update is skipped when the edit text is unchanged since the last one.
void CDataLoggingSelectCtl::UpdateTypeButtons(BOOL forced)
{
    const CString text = List().EditText();
    if (!forced && text == m_lastText)
        return;
    m_lastText = text;
    int counts[5] = {0, 0, 0, 0, 0};
    for (QMCTreeItem* node : NodesNamed(text)) {
        const QMCDataLoggingTag* logged = LoggedOf(node);
        // Chronology tags count toward button 3 whatever their Type is. Every other tag counts
        // toward the button of its Type.
        const int button = logged->Chronology ? 3 : logged->Type;
        if (button >= 0 && button < 5)
            ++counts[button];
    }
    // In free mode an unknown name enables all five buttons, so any type can be picked for a new
    // tag.
    if (!m_strict && std::all_of(std::begin(counts), std::end(counts), [](int count) { return count <= 0; }))
        std::fill(std::begin(counts), std::end(counts), 1);
    for (int i = 0; i < 5; ++i) {
        // A button is enabled only when exactly one tag maps to it. For example, two table tags
        // named "Flow" of Type 1 give counts[1] = 2, so button 1 is disabled.
        m_buttons.enabled[i] = counts[i] == 1;
        m_buttons.checked[i] = FALSE;
    }
    // The cleared checks must reach the windows before GetSelectedItem runs. That method reads
    // checks from the windows, and a stale check would redirect it to another type.
    ShowButtons();
    const QMCDataLoggingTag* logged = LoggedOf(GetSelectedItem());
    if (logged) {
        const int button = logged->Chronology ? 3 : logged->Type;
        if (button >= 0 && button < 5 && counts[button] != 0)
            m_buttons.checked[button] = TRUE;
    } else if (counts[4] != 0) {
        m_buttons.checked[4] = TRUE;
    }
    ShowButtons();
    NotifyParent(QMC_NOTIFY_KIND_BUTTONS);
}

// It returns 1 with tag filled, or 0. In strict mode only a selected logged node counts. In free
// mode a selected node counts only while the edit text still equals its name; otherwise the text
// becomes a new tag, with the checked type or 4 by default.
int CDataLoggingSelectCtl::FindLoggedTag(QMCDataLoggingTag& tag, CDataExchange* dx)
{
    QMCTreeItem* node = GetSelectedItem();
    // A folder has no data, so selecting one yields 0.
    if (node && !node->m_data)
        return 0;
    if (node) {
        const QMCDataLoggingTag* found = LoggedOf(node);
        if (!found)
            return 0;
        tag = *found;
        tag.Station = m_station;
        if (m_strict)
            return 1;
        if (List().EditText().CompareNoCase(found->Name) == 0)
            return 1;
    } else if (m_strict) {
        return 0;
    }
    const CString text = List().EditText();
    // While dialog data is exchanged, text that fails IsCIdentifier is passed to DDX_FailEdit with
    // the invalid-name message.
    if (dx && !IsCIdentifier(text.GetString()))
        DDX_FailEdit(dx, GetDlgCtrlID(), IDS_LOGGED_NAME_INVALID, MB_ICONHAND);
    if (text.IsEmpty())
        return 0;
    tag.Name = text;
    tag.Station = m_station;
    const int checked = GetCheckedType();
    tag.Type = checked >= 0 ? checked : 4;
    return 1;
}

// The last same-named node of that type is chosen, or else the first same-named node. In free mode
// an unknown name becomes the edit text, the buttons are rebuilt (all enabled), and then the
// requested type is checked.
void CDataLoggingSelectCtl::ChooseLoggedTag(const CString& name, int type)
{
    std::vector<QMCTreeItem*> nodes = NodesNamed(name);
    if (!nodes.empty()) {
        QMCTreeItem* chosen = nodes.front();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (LoggedOf(*it)->Type == type) {
                chosen = *it;
                break;
            }
        }
        SelectItem(chosen);
        return;
    }
    if (m_strict)
        return;
    List().SetEditText(name);
    UpdateTypeButtons(TRUE);
    CheckTypeButton(type);
}

void CDataLoggingSelectCtl::ChooseLoggedTagByName(const CString& name)
{
    std::vector<QMCTreeItem*> nodes = NodesNamed(name);
    if (!nodes.empty()) {
        // The last same-named node in depth-first order is chosen.
        SelectItem(nodes.back());
        return;
    }
    if (m_strict)
        return;
    List().SetEditText(name);
    UpdateTypeButtons(TRUE);
}

// The flag makes an edit change that arises during the update return at once. In strict mode, text
// that names no list entry leaves the buttons as they were.
void CDataLoggingSelectCtl::TextTyped()
{
    if (m_inEditChange)
        return;
    m_inEditChange = true;
    if (CurrentIndex() != -1 || !m_strict)
        UpdateTypeButtons(FALSE);
    m_inEditChange = false;
}

BOOL CDataLoggingSelectCtl::OnEditChangeReflect()
{
    TextTyped();
    return FALSE;
}

// QMCDialogDataLoggingSelection

QMCDialogDataLoggingSelection::QMCDialogDataLoggingSelection(CDataLoggingSelectCtl* owner, CWnd* parent)
    : QMCDialogTreeSel(owner, 0, parent), m_logged(owner)
{
}

BOOL QMCDialogDataLoggingSelection::OnInitDialog()
{
    QMCDialogTreeSel::OnInitDialog();
    const QMCTreeItemList& root = m_logged->Root();
    // The station node is added at the head, so its folders are expanded. Only folders that have a
    // tree handle are expanded.
    if (!root.m_items.empty())
        for (QMCTreeItem* folder : root.m_items.front()->m_children.m_items)
            if (folder->m_treeHandle)
                Tree().Expand(folder->m_treeHandle, TRUE);
    return TRUE;
}

void QMCDialogDataLoggingSelection::OnOK()
{
    QMCTreeItem* node = GetSelectedNode();
    // An ambiguous node keeps the dialog open after the message box, because its name and type
    // together name more than one tag.
    if (node && m_logged->IsAmbiguous(node)) {
        ResourceMessageBox(IDS_LOGGED_AMBIGUOUS, MB_OK | MB_ICONHAND);
        return;
    }
    QMCDialogTreeSel::OnOK();
}
