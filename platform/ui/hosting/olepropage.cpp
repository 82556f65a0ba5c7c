// The framework's property page: a child dialog of a property frame that edits its objects'
// properties by name, and the DDP_ bindings of its controls.
#include "ui/olepropage.h"

#include "ui/commctrl.h"
#include "ui/resources.h"
#include "ui/winthread.h"

#include "base/textconv.h"
#include "base/trace.h"
#include "com/bstr.h"
#include "com/variant.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_DYNAMIC(COlePropertyPage, CDialog)

namespace {

// This recovers the page from the nested interface's m_outer, which the constructor sets to the
// page itself.
COlePropertyPage* OuterPage(CCmdTarget* outer)
{
    return static_cast<COlePropertyPage*>(outer);
}

// The UTF-8 text is converted to UTF-16 in CoTaskMemAlloc memory, terminator included, so the
// receiver of PROPPAGEINFO frees it with CoTaskMemFree. Returns null when allocation fails.
LPOLESTR TaskText(const CString& text)
{
    const std::u16string wide = Utf8ToUtf16(text.GetString());
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (copy) {
        std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    }
    return copy;
}

// An in-memory template wins. Otherwise m_nIDTemplate is looked up in the given module, or in the
// application's resource module when no module is given; either lookup can yield null.
const SDialogTemplate* TemplateOf(const COlePropertyPage& page, const SDialogTemplate* given,
                                  HINSTANCE resource)
{
    if (given)
        return given;
    IResourceModule* module = ResourceModuleOf(resource ? resource : AfxGetResourceHandle());
    return module ? module->FindDialog(page.m_nIDTemplate) : nullptr;
}

// Text the framework shows when an object refuses a value and says nothing itself.
constexpr const char* kPropertyRefused = "The property %s could not be set.";

} // namespace

COlePropertyPage::COlePropertyPage(UINT templateId, UINT captionId) : m_captionId(captionId)
{
    m_nIDTemplate = templateId;
    // This lets every XPropertyPage method reach this page through OuterPage.
    m_xPropertyPage.m_outer = this;
}

COlePropertyPage::~COlePropertyPage()
{
    // The window is destroyed while the objects are still held; only then are the object and site
    // references dropped.
    if (m_hWnd)
        DestroyWindow();
    ReleaseObjects();
    if (m_pPageSite)
        m_pPageSite->Release();
}

void* COlePropertyPage::GetInterfaceOf(REFIID iid)
{
    if (InterfaceAnswers<IPropertyPage>(iid))
        return static_cast<IPropertyPage*>(&m_xPropertyPage);
    return CDialog::GetInterfaceOf(iid);
}

LPDISPATCH* COlePropertyPage::GetObjectArray(ULONG* count)
{
    if (count)
        *count = ULONG(m_objects.size());
    // With no objects the result is null rather than a pointer into an empty vector, and count
    // still reports 0.
    return m_objects.empty() ? nullptr : m_objects.data();
}

void COlePropertyPage::SetModifiedFlag(BOOL modified)
{
    // Only transitions reach the site, so two calls with TRUE send one OnStatusChange. Marking the
    // page dirty also asks the site to validate.
    const BOOL was = m_bDirty;
    m_bDirty = modified;
    if (m_pPageSite && was != modified)
        m_pPageSite->OnStatusChange(modified ? PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE
                                             : PROPPAGESTATUS_CLEAN);
}

CString COlePropertyPage::GetCaption() const
{
    std::string text;
    IResourceModule* module = ResourceModuleOf(m_hResource ? m_hResource : AfxGetResourceHandle());
    // A string resource named by the caption id wins. A zero id or missing string falls back to
    // the template's caption, and to empty text without a template.
    if (m_captionId && module && module->FindString(m_captionId, text))
        return CString(text.c_str());
    const SDialogTemplate* dialog = TemplateOf(*this, m_lpDialogTemplate, m_hResource);
    return dialog ? CString(dialog->caption.c_str()) : CString();
}

void COlePropertyPage::SetHelpInfo(LPCSTR docString, LPCSTR helpFile, DWORD helpContext)
{
    // Null texts are stored empty, and GetPageInfo then leaves them out of PROPPAGEINFO.
    m_docString = docString ? docString : "";
    m_helpFile = helpFile ? helpFile : "";
    m_helpContext = helpContext;
}

BOOL COlePropertyPage::OnHelp(LPCSTR)
{
    // The default handles no help, so Help answers S_FALSE.
    return FALSE;
}

// This hook runs after SetObjects takes the new objects and before a live page refills its
// controls.
void COlePropertyPage::OnObjectsChanged() {}

BOOL COlePropertyPage::OnInitDialog()
{
    // Filling the controls from the objects is no change of the user's.
    m_bLoading = TRUE;
    const BOOL result = CDialog::OnInitDialog();
    m_bLoading = FALSE;
    // Any change recorded while the controls were filled is dropped, and the page reports clean.
    m_changed.clear();
    SetModifiedFlag(FALSE);
    return result;
}

BOOL COlePropertyPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = int(LOWORD(wParam));
    const UINT code = HIWORD(wParam);
    auto watched = m_watched.find(id);
    // Only notifications from controls (lParam holds the control's window) that a DDP_ call bound
    // are counted, and none while the page is filling them itself.
    if (!m_bLoading && watched != m_watched.end() && lParam) {
        const bool change = code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE ||
                            code == CBN_EDITCHANGE || code == LBN_SELCHANGE;
        if (change) {
            // A radio button is recorded under the id its group was bound with, which is the id
            // SetPendingProperties looks up; every other control is recorded under its own id.
            m_changed.insert(m_groupOf.count(id) ? m_groupOf[id] : id);
            SetModifiedFlag(TRUE);
        }
    }
    // The base class still receives every command, counted or not.
    return CDialog::OnCommand(wParam, lParam);
}

namespace {

// Every object's property reads as the first's (as text); FALSE when one differs or fails.
BOOL AllObjectsAgree(const std::vector<LPDISPATCH>& objects, LPCSTR name, const VARIANT& first)
{
    // Values are compared by their BSTR form rather than their type, so values whose text forms
    // are equal count as equal.
    auto text = [](const VARIANT& value) {
        VARIANT copy;
        VariantInit(&copy);
        std::string result = "\x01";
        if (SUCCEEDED(VariantChangeType(&copy, &value, 0, VT_BSTR)) && copy.vt == VT_BSTR)
            result = Utf8FromBstr(copy.bstrVal);
        VariantClear(&copy);
        return result;
    };
    const std::string expected = text(first);
    // The loop starts at 1 because the caller already read the first object's value.
    for (size_t i = 1; i < objects.size(); ++i) {
        VARIANT other;
        VariantInit(&other);
        const bool same = SUCCEEDED(InvokeByName(objects[i], name, DISPATCH_PROPERTYGET, {}, &other)) &&
                          text(other) == expected;
        VariantClear(&other);
        if (!same)
            return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL COlePropertyPage::GetPropertyValue(LPCSTR name, VARTYPE vt, VARIANT* value)
{
    // The output is initialised before any early return, so a caller may VariantClear it whatever
    // the result.
    VariantInit(value);
    if (m_objects.empty() || !name)
        return FALSE;
    VARIANT result;
    VariantInit(&result);
    // Only the first object is read for the value; the others are consulted just to check
    // agreement.
    if (FAILED(InvokeByName(m_objects.front(), name, DISPATCH_PROPERTYGET, {}, &result))) {
        Trace("ui", "page: property %s not read", name);
        return FALSE;
    }
    const HRESULT hr = VariantChangeType(value, &result, 0, vt);
    VariantClear(&result);
    // A conversion that succeeds but yields another type counts as failure too.
    if (FAILED(hr) || value->vt != vt)
        return FALSE;
    // Several objects that do not agree show none of their values: 0, or an empty text.
    if (m_objects.size() > 1 && !AllObjectsAgree(m_objects, name, *value)) {
        VariantClear(value);
        value->vt = vt;
        // Zeroing the 8-byte llVal clears every numeric member of the union, so any numeric vt
        // reads as 0.
        value->llVal = 0;
        if (vt == VT_BSTR)
            value->bstrVal = SysAllocString(u"");
    }
    return TRUE;
}


// Entries are queued during a saving exchange, and nothing reaches the objects until
// SetPendingProperties runs.
void COlePropertyPage::AddPendingProperty(int id, LPCSTR name, std::function<void(VARIANT*)> makeValue)
{
    m_pending.push_back({id, CString(name), std::move(makeValue)});
}

void COlePropertyPage::SetPendingProperties(CDataExchange* dx)
{
    std::vector<SPending> pending;
    // Swapping empties the queue first, so an exchange that stops part way leaves no entries for
    // the next save.
    pending.swap(m_pending);
    std::set<int> done;
    for (SPending& item : pending) {
        // Controls the user did not touch leave their objects alone, even where those disagreed
        // and showed 0 or empty text.
        if (!m_changed.count(item.id))
            continue;
        VARIANT value;
        VariantInit(&value);
        // The value is built now, from the member's content at this point of the exchange.
        item.makeValue(&value);
        // Every object receives the same value. On a refusal, the object's own description is
        // shown, or kPropertyRefused naming the property; the control is handed to PrepareCtrl and
        // the exchange fails.
        for (LPDISPATCH object : m_objects) {
            EXCEPINFO error{};
            const HRESULT hr = InvokeByName(object, item.name.GetString(), DISPATCH_PROPERTYPUT, {&value, 1},
                                            nullptr, &error);
            if (SUCCEEDED(hr))
                continue;
            std::string text = error.bstrDescription ? Utf8FromBstr(error.bstrDescription) : std::string();
            ClearExcepInfo(&error);
            if (text.empty()) {
                char buffer[512];
                std::snprintf(buffer, sizeof buffer, kPropertyRefused, item.name.GetString());
                text = buffer;
            }
            VariantClear(&value);
            AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION | MB_OK);
            dx->PrepareCtrl(item.id);
            dx->Fail();
        }
        VariantClear(&value);
        done.insert(item.id);
    }
    // A control may carry several properties: it counts as saved once all of them are set.
    for (int id : done)
        m_changed.erase(id);
}

HRESULT COlePropertyPage::ApplyChanges()
{
    // Without a window there are no controls to read: a clean page succeeds, and a dirty one
    // cannot be applied.
    if (!m_hWnd)
        return m_bDirty ? E_UNEXPECTED : S_OK;
    // This drops entries left by an earlier save that stopped before DDP_PostProcessing ran.
    m_pending.clear();
    // The saving exchange runs the DDP_ bindings and, through DDP_PostProcessing, writes changed
    // properties. A refusal fails it, and the page stays dirty.
    if (!UpdateData(TRUE))
        return E_FAIL;
    m_changed.clear();
    SetModifiedFlag(FALSE);
    return S_OK;
}

HRESULT COlePropertyPage::Activate(HWND parent, LPCRECT rect)
{
    // A page window exists only between Activate and Deactivate, which destroys it again.
    if (m_hWnd)
        return E_UNEXPECTED;
    const SDialogTemplate* dialog = TemplateOf(*this, m_lpDialogTemplate, m_hResource);
    if (!dialog)
        return E_FAIL;
    m_childTemplate = *dialog;
    // The template becomes a child: popup frame, caption, centring and visibility bits are
    // removed, and WS_CHILD with DS_CONTROL is added so it sits inside the frame's window.
    m_childTemplate.style = (dialog->style & ~DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                    DS_MODALFRAME | WS_VISIBLE | DS_CENTER)) |
                            WS_CHILD | DS_CONTROL;
    m_childTemplate.exStyle = dialog->exStyle | WS_EX_CONTROLPARENT;
    // Placement comes from rect in SetWindowPos below. A null rect keeps the template's size at
    // the parent's origin.
    m_childTemplate.x = m_childTemplate.y = 0;
    if (!CreateIndirect(&m_childTemplate, CWnd::FromHandle(parent)))
        return E_FAIL;
    // Above its siblings: a frame's tab control covers the page's place, and this layer stacks
    // siblings without clipping them, so a page left at the bottom would be painted over.
    ::SetWindowPos(m_hWnd, HWND_TOP, rect ? rect->left : 0, rect ? rect->top : 0,
                   rect ? rect->right - rect->left : 0, rect ? rect->bottom - rect->top : 0,
                   SWP_NOACTIVATE | (rect ? 0 : SWP_NOMOVE | SWP_NOSIZE));
    return S_OK;
}

void COlePropertyPage::ReleaseObjects()
{
    // Each object gave up one reference here, the one QueryInterface added in SetObjects.
    for (LPDISPATCH object : m_objects)
        object->Release();
    m_objects.clear();
}

HRESULT COlePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    // Zero objects with a null array is allowed and leaves the page holding none.
    if (count && !objects)
        return E_POINTER;
    std::vector<LPDISPATCH> taken;
    for (ULONG i = 0; i < count; ++i) {
        LPDISPATCH dispatch = nullptr;
        // SetObjects is all or nothing: one null object or one without IDispatch releases what was
        // taken and the objects held before, leaving the page empty.
        if (!objects[i] ||
            FAILED(objects[i]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
            !dispatch) {
            for (LPDISPATCH object : taken)
                object->Release();
            ReleaseObjects();
            return E_NOINTERFACE;
        }
        taken.push_back(dispatch);
    }
    ReleaseObjects();
    m_objects = std::move(taken);
    OnObjectsChanged();
    // A live page refills its controls from the new objects while loading, so the refill counts as
    // no user change.
    if (m_hWnd) {
        m_bLoading = TRUE;
        UpdateData(FALSE);
        m_bLoading = FALSE;
        m_changed.clear();
        SetModifiedFlag(FALSE);
    }
    return S_OK;
}

// ---- IPropertyPage -------------------------------------------------------------------------

HRESULT COlePropertyPage::XPropertyPage::SetPageSite(IPropertyPageSite* site)
{
    COlePropertyPage* page = OuterPage(m_outer);
    // The new site is AddRef'd before the old one is released, so passing the held site again
    // cannot free it. A null site just drops the old one.
    if (site)
        site->AddRef();
    if (page->m_pPageSite)
        page->m_pPageSite->Release();
    page->m_pPageSite = site;
    return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL)
{
    return OuterPage(m_outer)->Activate(parent, rect);
}

HRESULT COlePropertyPage::XPropertyPage::Deactivate()
{
    COlePropertyPage* page = OuterPage(m_outer);
    if (page->m_hWnd)
        page->DestroyWindow();
    // Changes not yet applied are discarded along with the window.
    page->m_changed.clear();
    // The flag is set directly rather than through SetModifiedFlag, so the site hears no status
    // change.
    page->m_bDirty = FALSE;
    return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info)
        return E_POINTER;
    COlePropertyPage* page = OuterPage(m_outer);
    const SDialogTemplate* dialog = TemplateOf(*page, page->m_lpDialogTemplate, page->m_hResource);
    // The struct is zeroed so that omitted texts stay null and an unknown size stays 0 by 0.
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
    info->pszTitle = TaskText(page->GetCaption());
    if (!page->m_docString.IsEmpty())
        info->pszDocString = TaskText(page->m_docString);
    if (!page->m_helpFile.IsEmpty())
        info->pszHelpFile = TaskText(page->m_helpFile);
    info->dwHelpContext = page->m_helpContext;
    // A live window reports its real size; otherwise the template's dialog units are converted.
    if (page->m_hWnd) {
        RECT area{};
        ::GetWindowRect(page->m_hWnd, &area);
        info->size = {area.right - area.left, area.bottom - area.top};
    } else if (dialog) {
        // Dialog units of the system's dialog font; a template cannot ask for more than 4096.
        const LONG units = GetDialogBaseUnits();
        // For example, cx 200 with a horizontal base unit of 8 gives 200 * 8 / 4 = 400 pixels.
        // Height uses the vertical unit over 8 the same way.
        info->size.cx = std::clamp(dialog->cx, 0, 4096) * LOWORD(units) / 4;
        info->size.cy = std::clamp(dialog->cy, 0, 4096) * HIWORD(units) / 8;
    }
    return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    return OuterPage(m_outer)->SetObjects(count, objects);
}

HRESULT COlePropertyPage::XPropertyPage::Show(UINT command)
{
    COlePropertyPage* page = OuterPage(m_outer);
    if (!page->m_hWnd)
        return E_UNEXPECTED;
    page->ShowWindow(int(command));
    return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Move(LPCRECT rect)
{
    COlePropertyPage* page = OuterPage(m_outer);
    // The pointer is checked before the window, so a null rect is E_POINTER even with no window.
    if (!rect)
        return E_POINTER;
    if (!page->m_hWnd)
        return E_UNEXPECTED;
    ::SetWindowPos(page->m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left,
                   rect->bottom - rect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::IsPageDirty()
{
    // S_FALSE here is not an error; it means the page is clean.
    return OuterPage(m_outer)->m_bDirty ? S_OK : S_FALSE;
}

HRESULT COlePropertyPage::XPropertyPage::Apply()
{
    return OuterPage(m_outer)->ApplyChanges();
}

HRESULT COlePropertyPage::XPropertyPage::Help(LPCOLESTR helpDir)
{
    // A null folder stays null for OnHelp, distinct from an empty one.
    const std::string folder = helpDir ? Utf16ToUtf8(helpDir) : std::string();
    return OuterPage(m_outer)->OnHelp(helpDir ? folder.c_str() : nullptr) ? S_OK : S_FALSE;
}

HRESULT COlePropertyPage::XPropertyPage::TranslateAccelerator(MSG* msg)
{
    COlePropertyPage* page = OuterPage(m_outer);
    if (!msg || !page->m_hWnd)
        return S_FALSE;
    // S_OK tells the frame that the page consumed the message.
    return page->PreTranslateMessage(msg) ? S_OK : S_FALSE;
}

// ---- DDP_ ----------------------------------------------------------------------------------

namespace {

COlePropertyPage* PageOf(CDataExchange* dx)
{
    // The result is null for a null exchange or for a dialog that is not a property page, which
    // makes every DDP_ call a no-op.
    return dx ? dynamic_cast<COlePropertyPage*>(dx->m_pDlgWnd) : nullptr;
}

// One binding: loading reads the property (as vt) into the member through take, saving records
// the property to set from the member through make.
template <class T, class Take, class Make>
void Bind(CDataExchange* dx, int id, T& member, LPCSTR property, VARTYPE vt, Take take, Make make)
{
    COlePropertyPage* page = PageOf(dx);
    if (!page || !property)
        return;
    if (!dx->m_bSaveAndValidate) {
        // The control is registered for OnCommand when loading, so only bound controls can mark
        // the page dirty.
        page->WatchControl(id);
        VARIANT value;
        if (page->GetPropertyValue(property, vt, &value))
            take(value, member);
        // This is valid after a failed read too, because GetPropertyValue initialises value first.
        VariantClear(&value);
        return;
    }
    // The lambda keeps a reference to member, which is read only when SetPendingProperties runs
    // later in the same exchange.
    page->AddPendingProperty(id, property, [&member, vt, make](VARIANT* value) {
        value->vt = vt;
        make(member, *value);
    });
}

template <class T> void BindNumber(CDataExchange* dx, int id, T& member, LPCSTR property)
{
    // The two lambdas copy sizeof(T) bytes between member and the start of the variant's value
    // union, in both directions.
    constexpr VARTYPE vt = qxdisp::NumberType<T>();
    Bind(
        dx, id, member, property, vt,
        [](VARIANT& value, T& out) { std::memcpy(&out, &value.llVal, sizeof out); },
        [](const T& in, VARIANT& value) { std::memcpy(&value.llVal, &in, sizeof in); });
}

} // namespace

void DDP_Text(CDataExchange* dx, int id, CString& member, LPCSTR property)
{
    Bind(
        dx, id, member, property, VT_BSTR,
        [](VARIANT& value, CString& out) { out = CString(Utf8FromBstr(value.bstrVal).c_str()); },
        [](const CString& in, VARIANT& value) { value.bstrVal = BstrFromUtf8(in.GetString()); });
}

void DDP_Text(CDataExchange* dx, int id, int& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, UINT& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, long& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, short& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, BYTE& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, float& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Text(CDataExchange* dx, int id, double& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_Check(CDataExchange* dx, int id, int& member, LPCSTR property)
{
    COlePropertyPage* page = PageOf(dx);
    // An indeterminate box has no value to set.
    if (page && dx->m_bSaveAndValidate && member == BST_INDETERMINATE)
        return;
    // Loading maps any non-false VARIANT_BOOL to checked. Saving writes true only for checked, so
    // unchecked becomes false.
    Bind(
        dx, id, member, property, VT_BOOL,
        [](VARIANT& value, int& out) { out = value.boolVal != VARIANT_FALSE ? BST_CHECKED : BST_UNCHECKED; },
        [](const int& in, VARIANT& value) {
            value.boolVal = in == BST_CHECKED ? VARIANT_TRUE : VARIANT_FALSE;
        });
}

void DDP_Radio(CDataExchange* dx, int id, int& member, LPCSTR property)
{
    COlePropertyPage* page = PageOf(dx);
    if (page && !dx->m_bSaveAndValidate && page->m_hWnd) {
        // Every button of the group changes the one property.
        HWND first = ::GetDlgItem(page->m_hWnd, id);
        // The walk covers sibling windows from the bound button up to, but not including, the next
        // one with WS_GROUP, mapping each button's id to the bound id.
        for (HWND button = first; button; button = ::GetWindow(button, GW_HWNDNEXT)) {
            if (button != first && (::GetWindowLongA(button, GWL_STYLE) & WS_GROUP))
                break;
            page->WatchControl(::GetDlgCtrlID(button), id);
        }
    }
    // The property itself is bound as a number under the first button's id.
    BindNumber(dx, id, member, property);
}

void DDP_CBIndex(CDataExchange* dx, int id, int& member, LPCSTR property)
{
    BindNumber(dx, id, member, property);
}

void DDP_CBString(CDataExchange* dx, int id, CString& member, LPCSTR property)
{
    // A combo box's text is bound exactly like an edit control's.
    DDP_Text(dx, id, member, property);
}

void DDP_PostProcessing(CDataExchange* dx)
{
    COlePropertyPage* page = PageOf(dx);
    // This must follow the page's other DDP_ calls in its exchange, because only here are the
    // queued properties written.
    if (page && dx->m_bSaveAndValidate)
        page->SetPendingProperties(dx);
}
