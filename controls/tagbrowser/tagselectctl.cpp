// CTagSelectCtl2: the station's tags read from the tag-browser component into the tree.
#include "tagbrowser/tagselectctl.h"

#include "framework/modulehelpers.h"
#include "framework/pagehelpers.h"
#include "tagbrowse/tagbrowser.h"

#include "com/quorixdata.h"
#include "resstring.h"
#include "textutil.h"
#include "ui/windowhelpers.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "ui/dialog.h"

// Kind 0 tags get image 4 and their address text prefixed with a space, kind 5 tags get image 16,
// and every other kind gets image 3. The node keeps the tag as its data. Description and address
// follow the name as columns, in the order LoadTags adds those two columns.
QMCTreeItem* MakeTagNode(QMCTag* tag)
{
    const int kind = tag->Kind();
    const int image = kind == 0 ? 4 : kind == 5 ? 16 : 3;
    auto* node = new QMCTreeItem(tag->Name, image, 1, CString(), tag);
    node->m_columns.push_back(tag->Description);
    node->m_columns.push_back(kind == 0 ? CString(" ") + tag->AddressText : tag->AddressText);
    return node;
}

CTagSelectCtl2::CTagSelectCtl2() = default;

CTagSelectCtl2::~CTagSelectCtl2()
{
    // Clearing here releases the nodes and the records the tree holds, the same way SetSource does
    // before it reloads.
    ClearTree();
}

// An empty filter keeps every listed tag (see LoadStationTags). The validator checks only typed
// names, in FindTag.
BOOL CTagSelectCtl2::Initialize(UINT id, CWnd* parent, BOOL strict, TagFilter filter, NameValidator validator)
{
    m_root.m_images = MakeTagImageList();
    m_strict = strict;
    m_tagFilter = filter;
    m_nameValidator = validator;
    return Setup(id, parent);
}

namespace {

constexpr const char* kViewerTagsFolder = "Tags";

// Searches depth-first, in list order. Kind 1 nodes are tag leaves, and each is compared against
// both the full key and the bare name. For example, with key "North.Temp" and name "Temp", a leaf
// "temp" matches. Any other node is searched through its children, so the first match in tree
// order wins.
const QMCTag* FindTagNode(const QMCTreeItemList& list, const CString& key, const CString& name)
{
    for (const QMCTreeItem* node : list.m_items) {
        if (node->GetKind() == 1) {
            const auto* tag = dynamic_cast<const QMCTag*>(node->m_data);
            if (tag && (node->m_text.CompareNoCase(key) == 0 || node->m_text.CompareNoCase(name) == 0))
                return tag;
        } else if (const QMCTag* found = FindTagNode(node->m_children, key, name)) {
            return found;
        }
    }
    return nullptr;
}

// Looks only inside folders whose text is "Tags", ignoring case. If one Tags folder has no match,
// the search carries on through the sibling nodes that follow it.
const QMCTag* FindUnderTagsFolder(const QMCTreeItemList& list, const CString& key, const CString& name)
{
    for (const QMCTreeItem* node : list.m_items) {
        if (node->GetKind() == 1)
            continue;
        if (node->m_text.CompareNoCase(kViewerTagsFolder) == 0) {
            if (const QMCTag* found = FindTagNode(node->m_children, key, name))
                return found;
        } else if (const QMCTag* found = FindUnderTagsFolder(node->m_children, key, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

const QMCTag* CTagSelectCtl2::FindViewerTag(const CString& defaultStation, const CString& name) const
{
    if (m_root.IsEmpty())
        RaiseStringException(LoadResString(IDS_TAGS_NO_DOCUMENT).GetString());
    if (name.IsEmpty())
        return nullptr;
    // Station "North" with name "Temp" gives the key "North.Temp". An empty station makes the key
    // the bare name.
    const CString key = defaultStation.IsEmpty() ? name : defaultStation + "." + name;
    return FindUnderTagsFolder(m_root, key, name);
}

BOOL CTagSelectCtl2::IsCurrentItem(QMCTreeItem* node)
{
    return node->m_text == m_currentName;
}

void CTagSelectCtl2::SetSource(const CString& stationFile, const CString& currentName)
{
    ClearTree();
    m_stationFile = stationFile;
    m_currentName = currentName;
    // Clearing first means a new source replaces the old tree instead of adding to it.
    LoadTree(m_stationFile, m_loadError, [&] { LoadTags(m_root); });
}

void CTagSelectCtl2::LoadTags(QMCTreeItemList& root)
{
    // On failure the tree stays without columns or nodes, and the reason is left in m_loadError.
    CComPtr<IUnknown> object = OpenStationFile(m_stationFile, IID_ITagBrowser, m_loadError);
    if (!object)
        return;
    auto* browser = static_cast<ITagBrowser*>(object.Get());
    root.AddColumn(MakeResourceString(IDS_TAG_COLUMN_DESCRIPTION), 100);
    root.AddColumn(MakeResourceString(IDS_TAG_COLUMN_ADDRESS), 50);
    auto record = std::make_unique<QMCStation>();
    if (!ReadStationOf(browser, m_stationFile, *record, m_loadError))
        return;
    const CString name = record->Name;
    // m_station is taken before the record passes to the station node, so ReadTag can refer to the
    // station while the tree keeps it.
    m_station = record.get();
    auto* node = new QMCTreeItem(name, 2, 0, CString(), record.release());
    root.AddHead(node);
    LoadStationTags(browser, node->m_children);
}

void CTagSelectCtl2::LoadStationTags(ITagBrowser* browser, QMCTreeItemList& children)
{
    browser->SetFilter(CCallText(""), kTagBrowseTags);
    std::vector<QMCTreeItem*> groups;
    // The component decides how many items it lists; the tree holds at most this many.
    constexpr size_t kMostItems = 65536;
    size_t listed = 0;
    // Attach takes over the returned reference, so each item is released when its iteration ends,
    // including on continue or throw.
    while (IUnknown* raw = browser->GetNextItem(0)) {
        CComPtr<IUnknown> item;
        item.Attach(raw);
        // Every listed item counts, filtered tags and groups included. The 65537th item throws.
        if (++listed > kMostItems)
            throw CTagBrowseError{E_FAIL, "too many items"};
        CComPtr<ITag> tag;
        HRESULT hr = ComQuery(item.Get(), &tag);
        if (SUCCEEDED(hr)) {
            auto record = std::make_unique<QMCTag>();
            ReadTag(tag, m_station, *record);
            if (m_tagFilter && !m_tagFilter(record.get()))
                continue;
            children.AddTail(MakeTagNode(record.release()));
            continue;
        }
        // E_NOINTERFACE only means the item is not a tag, so the group query is tried next. Any
        // other failure aborts the whole load.
        if (hr != E_NOINTERFACE)
            throw CTagBrowseError{hr, "tag"};
        CComPtr<ITagGroup> group;
        hr = ComQuery(item.Get(), &group);
        if (SUCCEEDED(hr)) {
            BSTR name = nullptr;
            const HRESULT named = group->GetName(&name);
            const CString text = SUCCEEDED(named) ? CString(Utf8FromBstr(name).c_str()) : CString();
            SysFreeString(name);
            // A group whose name is E_NOTIMPL is kept, with empty text.
            if (FAILED(named) && named != E_NOTIMPL)
                throw CTagBrowseError{named, "group name"};
            auto* node = new QMCTreeItem(text, 0, 0, CString(), nullptr);
            children.AddTail(node);
            groups.push_back(node);
            continue;
        }
        if (hr != E_NOINTERFACE)
            throw CTagBrowseError{hr, "tag group"};
    }
    // Groups are entered only after the current level is fully listed, because entering one
    // changes what GetNextItem returns. Leaving the group again puts the browser back at this
    // level for the next sibling. A group that cannot be entered stays empty.
    for (QMCTreeItem* group : groups) {
        if (browser->ChangeGroup(kTagBrowseEnterGroup, CCallText(group->m_text))) {
            LoadStationTags(browser, group->m_children);
            browser->ChangeGroup(kTagBrowseLeaveGroup, CCallText(""));
        }
    }
}

int CTagSelectCtl2::FindTag(QMCTag& tag, CDataExchange* dx)
{
    QMCTreeItem* node = GetSelectedItem();
    if (node && !node->m_data)
        return 0;
    if (node) {
        auto* found = dynamic_cast<QMCTag*>(node->m_data);
        if (!found)
            return 0;
        // In free mode, if the typed text differs from the selected tag's name, this copy stays in
        // place and only Name, Address and Type are overwritten below.
        tag = *found;
        if (m_strict)
            return 1;
        if (List().EditText().CompareNoCase(found->Name) == 0)
            return 1;
    } else if (m_strict) {
        return 0;
    }
    const CString text = List().EditText();
    // The validator runs only when a data exchange is given. Fail throws, leaving the focus on the
    // combo.
    if (dx && m_nameValidator && !m_nameValidator(text)) {
        dx->PrepareCtrl(GetDlgCtrlID());
        dx->Fail();
    }
    if (text.IsEmpty())
        return 0;
    tag.Name = text;
    // A typed name has no address, marked by -1.
    tag.Address = -1;
    tag.Type = 0;
    return 1;
}

BOOL CTagSelectCtl2::ValidateName(const CString& name)
{
    if (IsCIdentifier(name.GetString()))
        return TRUE;
    ResourceMessageBox(IDS_TAG_NAME_INVALID, MB_OK | MB_ICONHAND);
    return FALSE;
}
