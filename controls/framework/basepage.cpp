// The base of the module's property pages and the timer's page (basepage.h).
#include "framework/basepage.h"

#include "framework/modulehelpers.h"
#include "framework/timerctrl.h"

#include "bundleresources.h"
#include "language.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "ui/help.h"

#include <algorithm>

namespace {

// Only the user-interface thread opens and closes pages.
std::vector<HWND> g_openPages;

// The help information takes only the file name: the text after the last backslash or slash of the
// module's help path, or the whole path when it has neither; e.g. "dir\x.hlp" gives "x.hlp".
CString HelpFileName()
{
    const std::string path = GetHelpFilePath().Str();
    const size_t slash = path.find_last_of("\\/");
    return CString((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

// A named value of an object's IProperty as a VARIANT; FALSE when there is none.
BOOL ReadNamedValue(IUnknown* object, const char* name, VARIANT& value)
{
    // The object must answer IProperty; a null object, a failed query or a null result all give
    // FALSE and leave value untouched.
    CComPtr<IProperty> property;
    if (!object || FAILED(ComQuery(object, &property)) || !property)
        return FALSE;
    // The UTF-8 name is passed as a BSTR and freed right after the call, whether or not it
    // succeeded.
    BSTR text = BstrFromUtf8(name);
    const HRESULT hr = property->GetProperty(text, &value);
    SysFreeString(text);
    return SUCCEEDED(hr);
}

} // namespace

BEGIN_MESSAGE_MAP(CBaseOlePropertyPage, COlePropertyPage)
ON_WM_DESTROY()
ON_MESSAGE(WM_PAGE_OBJECT_CHANGED, &CBaseOlePropertyPage::OnObjectChangedMessage)
END_MESSAGE_MAP()

CBaseOlePropertyPage::CBaseOlePropertyPage(UINT templateId, UINT captionId)
    : COlePropertyPage(templateId, captionId)
{
    SetResourceModule(GetModuleResources());
    // The caption string is the help title, and the help context is the dialog template id plus
    // 0x20000.
    SetHelpInfo(LoadResString(captionId), HelpFileName(), templateId + 0x20000);
}

BOOL CBaseOlePropertyPage::OnHelp(LPCSTR)
{
    // Unlike the help information, the whole path is passed; an empty path goes as null, and a
    // failure is only traced.
    const CString path = GetHelpFilePath();
    if (!::WinHelpA(m_hWnd, path.IsEmpty() ? nullptr : path.GetString(), HELP_CONTEXT, GetHelpContext()))
        Trace("pellinx", "page %u: the help was not shown", unsigned(GetHelpContext()));
    return TRUE;
}

const std::vector<HWND>& CBaseOlePropertyPage::OpenPages()
{
    return g_openPages;
}

BOOL CBaseOlePropertyPage::OnInitDialog()
{
    const BOOL result = COlePropertyPage::OnInitDialog();
    // The check stops a reload, which runs OnInitDialog again, from listing the window twice.
    if (std::find(g_openPages.begin(), g_openPages.end(), m_hWnd) == g_openPages.end())
        g_openPages.push_back(m_hWnd);
    return result;
}

void CBaseOlePropertyPage::OnDestroy()
{
    // Every entry for this window goes before the base teardown, so NotifyOtherPages never sends
    // to a destroyed page.
    g_openPages.erase(std::remove(g_openPages.begin(), g_openPages.end(), m_hWnd), g_openPages.end());
    COlePropertyPage::OnDestroy();
}

void CBaseOlePropertyPage::NotifyOtherPages()
{
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    // A copy, so that a handler which opens or closes a page cannot change the list being walked.
    const std::vector<HWND> pages = g_openPages;
    // With two edited objects and three other open pages, six messages are sent, each waiting for
    // its page's handler.
    for (ULONG i = 0; i < count; ++i) {
        for (HWND page : pages) {
            if (page != m_hWnd)
                ::SendMessageA(page, WM_PAGE_OBJECT_CHANGED, WPARAM(objects[i]), 0);
        }
    }
}

LRESULT CBaseOlePropertyPage::OnObjectChangedMessage(WPARAM wParam, LPARAM lParam)
{
    OnEditedObjectChanged(wParam, lParam);
    return 0;
}

LRESULT CBaseOlePropertyPage::OnEditedObjectChanged(WPARAM dispatch, LPARAM)
{
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    for (ULONG i = 0; i < count; ++i) {
        // Objects are compared by IDispatch pointer; the page reloads once, at the first match.
        if (WPARAM(objects[i]) == dispatch) {
            OnInitDialog();
            break;
        }
    }
    return 0;
}

CPellinxCtrl* CBaseOlePropertyPage::GetEditedControl()
{
    ULONG count = 0;
    LPDISPATCH* objects = GetObjectArray(&count);
    if (count == 0)
        return nullptr;
    // Only the first edited object counts; dynamic_cast gives null when its command target is not
    // a CPellinxCtrl.
    return dynamic_cast<CPellinxCtrl*>(CCmdTarget::FromIDispatch(objects[0]));
}

IGlimmarViewDoc* CBaseOlePropertyPage::GetContainerDoc()
{
    CPellinxCtrl* control = GetEditedControl();
    return control ? control->GetContainerDoc() : nullptr;
}

BOOL CBaseOlePropertyPage::IsInViewer()
{
    try {
        CComPtr<IGlimmarViewDoc> document;
        // Attach takes over the reference GetContainerDoc returns, so it is released when the
        // pointer leaves scope.
        document.Attach(GetContainerDoc());
        VARIANT value;
        VariantInit(&value);
        BOOL viewer = FALSE;
        // "CreatedBy" is converted in place to a 4-byte integer, and only 1 means the viewer; a
        // missing value or failed conversion gives FALSE.
        if (ReadNamedValue(document.Get(), "CreatedBy", value) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
            viewer = value.lVal == 1;
        VariantClear(&value);
        return viewer;
    } catch (CException&) {
        return FALSE;
    }
}

int CBaseOlePropertyPage::GetDeviceType()
{
    if (IsInViewer())
        return -1;
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        CComPtr<IUnknown> station;
        // No document, a failed call or no default station all give -1.
        if (!document || FAILED(document->GetDefaultStation(&station)) || !station)
            return -1;
        VARIANT value;
        VariantInit(&value);
        int type = -1;
        if (ReadNamedValue(station.Get(), "DeviceType", value) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
            type = value.lVal;
        VariantClear(&value);
        return type;
    } catch (CException&) {
        return -1;
    }
}

BOOL CBaseOlePropertyPage::HasStationSource()
{
    // True in the viewer or for any device type but 0, including -1 when the type could not be
    // read.
    return IsInViewer() || GetDeviceType() != 0;
}

CString CBaseOlePropertyPage::GetDefaultStationName()
{
    CString name;
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        VARIANT value;
        VariantInit(&value);
        // Only a BSTR value is taken, as UTF-8 text; any other type leaves the name empty.
        if (ReadNamedValue(document.Get(), "DefaultSorvikStationName", value) && value.vt == VT_BSTR)
            name = Utf8FromBstr(value.bstrVal).c_str();
        VariantClear(&value);
    } catch (CException&) {
        name.Empty();
    }
    return name;
}

// ---- The timer's page

CTimerPropPage::CTimerPropPage() : COlePropertyPage(IDD_PROPPAGE_TIMER, IDS_TIMER_PAGE_CAPTION)
{
    SetResourceModule(GetModuleResources());
}

void CTimerPropPage::DoDataExchange(CDataExchange* dx)
{
    // Each control pairs a DDP_ call, linking it to the named property of the edited objects, with
    // a DDX_ call moving the value between control and member; DDP_PostProcessing comes last.
    DDP_Check(dx, IDC_TIMER_ENABLED, m_enabled, "Enabled");
    DDX_Check(dx, IDC_TIMER_ENABLED, m_enabled);
    DDP_Text(dx, IDC_TIMER_PERIOD, m_period, "Period");
    DDX_Text(dx, IDC_TIMER_PERIOD, m_period);
    DDP_PostProcessing(dx);
}

HRESULT TimerPropPageFactory(REFIID iid, void** object)
{
    return COleControlFactory<CTimerPropPage>::Create(iid, object);
}
