/*
 * Implements the click actions a form object can carry, and their saving and loading. A CGMAction
 * keeps one properties object per action type in m_slots, created on demand by SetType or Assign,
 * and m_selected points at the one for the current type; Run hands a click to that object's
 * Execute. Properties reach the view through an IActionSite, taken from an explicit m_site, else
 * an installed site finder, else a per-view default adapter; host pages come from a second finder.
 * Both finders sit behind one mutex and are copied out before being called, so a callback never
 * runs under the lock.
 */
#include "control/action.h"

#include "control/glimmardoc.h"
#include "control/glimmarview.h"
#include "control/setpointaction.h"
#include "control/stationcall.h"

#include "model/object/hyperob.h"
#include "model/versioninfo.h"

#include "resstring.h"

#include "archive/exceptions.h"
#include "base/trace.h"
#include "com/dispatch.h"
#include "http/urlcanon.h"
#include "ui/winthread.h"
#include "ui/winuser.h"

#include <map>
#include <mutex>

IMPLEMENT_DYNAMIC(CGMActionProperties, CObject)
IMPLEMENT_SERIAL(CGMHyperlinkProperties, CGMActionProperties, 1)
IMPLEMENT_SERIAL(CGMActivexProperties, CGMActionProperties, 1)
IMPLEMENT_SERIAL(CGMRecipeProperties, CGMActivexProperties, 1)
IMPLEMENT_SERIAL(CGMStationCallProperties, CGMActionProperties, 1)
IMPLEMENT_SERIAL(CGMStationDisconnectProperties, CGMStationCallProperties, 1)
IMPLEMENT_SERIAL(CDBDownloadProperties, CGMStationCallProperties, 1)
IMPLEMENT_DYNAMIC(CGMAction, CObject)

namespace {

// The outside recipe control's class.
// {367CC7C8-B9DB-11D3-89D8-0040056E0EB0}
const GUID kRecipeControlClsid = {
    0x367CC7C8, 0xB9DB, 0x11D3, {0x89, 0xD8, 0x00, 0x40, 0x05, 0x6E, 0x0E, 0xB0}};

constexpr int kActionVersion = 1;
constexpr int kHyperlinkVersion = 0;
// A control's saved state is a few kilobytes; a form cannot make the viewer hold more.
constexpr DWORD kMaxControlState = 16u << 20;

// The viewer's view as an action's site.
class CViewActionSite : public IActionSite
{
public:
    explicit CViewActionSite(CGlimmarView* view) : m_view(view) {}

    HWND GetViewWindow() override { return m_view->GetSafeHwnd(); }
    // Either way the message is taken over: it goes to the document's queue, or it is deleted when
    // the view has no document, so the caller never frees it.
    void PostMsg(CThreadMsg* message) override
    {
        if (CGlimmarDoc* document = m_view->GetGlimmarDoc())
            document->PostMsg(message);
        else
            delete message;
    }
    CBaseGlimmarDoc* GetDocument() override { return m_view->GetGlimmarDoc(); }
    ULONG GetAskedConnection() override
    {
        CGlimmarDoc* document = m_view->GetGlimmarDoc();
        return document != nullptr && document->GetThread() != nullptr ? document->GetThread()->GetAskedConnection()
                                                                      : 0;
    }
    IHostPage* GetHostPage() override { return FindHostPage(GetViewWindow()); }
    BOOL IsFormGone() override { return m_view->IsWindowGone(); }
    // The saved state argument is ignored here. The window gets a fresh id from the view and is
    // handed to the caller; when the control cannot be created the result is null, and the
    // unique_ptr frees the empty window.
    CWnd* CreateControl(const GUID& clsid, const RECT& rect, const std::vector<BYTE>&) override
    {
        auto window = std::make_unique<CWnd>();
        const UINT id = m_view->AllocCtrlId(nullptr);
        if (!window->CreateControl(clsid, nullptr, WS_VISIBLE, rect, m_view, id))
            return nullptr;
        return window.release();
    }

private:
    CGlimmarView* m_view;
};

// One lock serves both finders; it guards only the swap and the copy, never the call of a finder.
std::mutex g_findersLock;

ActionSiteFinder& SiteFinder()
{
    static ActionSiteFinder finder;
    return finder;
}

HostPageFinder& PageFinder()
{
    static HostPageFinder finder;
    return finder;
}

IActionSite* DefaultSite(CHyperOb* owner)
{
    auto* view = owner != nullptr ? dynamic_cast<CGlimmarView*>(owner->GetOwner()) : nullptr;
    if (view == nullptr)
        return nullptr;
    // One adapter per view, kept as long as the process: views are few and an adapter is two
    // pointers.
    static std::map<CGlimmarView*, std::unique_ptr<CViewActionSite>> sites;
    // operator[] inserts an empty pointer for a view seen for the first time, and the next lines
    // fill it.
    auto& site = sites[view];
    if (!site)
        site = std::make_unique<CViewActionSite>(view);
    return site.get();
}

bool StartsWithNoCase(const CString& text, const char* prefix)
{
    const int n = int(strlen(prefix));
    return text.GetLength() >= n && text.Left(n).CompareNoCase(prefix) == 0;
}

// The scheme of a canonical URL, lower-case; empty for a relative one.
CString SchemeOf(const CString& url)
{
    for (int i = 0; i < url.GetLength(); ++i) {
        const char ch = url[i];
        if (ch == ':')
            return i == 0 ? CString() : url.Left(i);
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (!letter && (i == 0 || !((ch >= '0' && ch <= '9') || ch == '+' || ch == '-' || ch == '.')))
            return CString();
    }
    return CString();
}

bool IsNumericHost(const CString& host)
{
    if (host.IsEmpty())
        return false;
    for (int i = 0; i < host.GetLength(); ++i) {
        if (!((host[i] >= '0' && host[i] <= '9') || host[i] == '.'))
            return false;
    }
    return true;
}

// Stores a DWORD length followed by the raw bytes. Loading reads into a temporary first, so a
// short or oversized archive throws and leaves the caller's state untouched.
void SerializeState(CArchive& ar, std::vector<BYTE>& state)
{
    if (ar.IsStoring()) {
        ar << DWORD(state.size());
        if (!state.empty())
            ar.Write(state.data(), UINT(state.size()));
        return;
    }
    DWORD length = 0;
    ar >> length;
    // Rejects a length above 16u << 20 = 16,777,216 bytes before anything is allocated.
    if (length > kMaxControlState)
        AfxThrowArchiveException(CArchiveException::genericException);
    std::vector<BYTE> bytes(length);
    if (length != 0 && ar.Read(bytes.data(), length) != length)
        AfxThrowArchiveException(CArchiveException::endOfFile);
    state = std::move(bytes);
}

} // namespace

// Returns the previous finder so that a caller can put it back; the swap happens under the lock,
// so FindHostPage and GetSite never copy a half-replaced std::function.
ActionSiteFinder SetActionSiteFinder(ActionSiteFinder finder)
{
    std::lock_guard<std::mutex> guard(g_findersLock);
    std::swap(SiteFinder(), finder);
    return finder;
}

HostPageFinder SetHostPageFinder(HostPageFinder finder)
{
    std::lock_guard<std::mutex> guard(g_findersLock);
    std::swap(PageFinder(), finder);
    return finder;
}

// The copy is called outside the lock, so a finder may itself call a Set function without
// deadlocking on the non-recursive mutex.
IHostPage* FindHostPage(HWND view)
{
    HostPageFinder finder;
    {
        std::lock_guard<std::mutex> guard(g_findersLock);
        finder = PageFinder();
    }
    return finder ? finder(view) : nullptr;
}

IActionSite* CGMActionProperties::GetSite() const
{
    return m_action != nullptr ? m_action->GetSite() : nullptr;
}

// ---- Hyperlinks

void CGMHyperlinkProperties::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, kHyperlinkVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_destination;
    } else {
        version.ReadTag();
        ar >> m_destination;
    }
}

void CGMHyperlinkProperties::CopyFrom(const CGMActionProperties& other)
{
    // Also copies the other's m_action back pointer; an argument of another class changes nothing.
    if (const auto* link = dynamic_cast<const CGMHyperlinkProperties*>(&other)) {
        m_destination = link->m_destination;
        m_action = link->m_action;
    }
}

BOOL CGMHyperlinkProperties::IsEqual(const CGMActionProperties& other) const
{
    const auto* link = dynamic_cast<const CGMHyperlinkProperties*>(&other);
    return link != nullptr && link->m_destination == m_destination;
}

CString CGMHyperlinkProperties::ResolveUrl(const CString& destination, IHostPage* page)
{
    CString target = destination;
    target.Trim();
    const CString protocol = page != nullptr ? page->GetProtocol() : CString();
    const bool httpPage = StartsWithNoCase(protocol, "http");
    CString url;
    // Only a non-empty target with no "://" and no "javascript" in any case, on a page whose
    // protocol starts with "http", is joined, and then only when the host is all digits and dots;
    // every other target is used as written.
    if (!target.IsEmpty() && target.Find("://") < 0 && CString(target).MakeLower().Find("javascript") < 0 &&
        httpPage) {
        const CString host = page->GetHost();
        if (IsNumericHost(host)) {
            CString path = page->GetPathname();
            const int slash = path.ReverseFind('/');
            path = slash >= 0 ? path.Left(slash) : CString();
            url.Format("%s//%s%s", protocol.GetString(), host.GetString(), path.GetString());
            if (target[0] != '/')
                url += "/";
            url += target;
        }
    }
    if (url.IsEmpty())
        url = target;
    if (httpPage)
        url.Replace('\\', '/');
    std::string canonical;
    // An empty result, or one CanonicalizeUrl rejects, comes back as an empty string, which
    // Execute reports as a refused link.
    if (url.IsEmpty() || !CanonicalizeUrl(std::string_view(url, size_t(url.GetLength())), canonical))
        return CString();
    // Only pages and files: any other scheme (javascript:, vbscript:, data: ...) would run in
    // or replace the page that hosts the viewer.
    const CString scheme = SchemeOf(canonical.c_str()).MakeLower();
    if (!scheme.IsEmpty() && scheme != "http" && scheme != "https" && scheme != "file")
        return CString();
    return CString(canonical.c_str());
}

BOOL CGMHyperlinkProperties::Execute(int, int, UINT message)
{
    // Other messages are declined with FALSE; button-down and command return TRUE even when the
    // link is refused.
    if (message != WM_LBUTTONDOWN && message != WM_COMMAND)
        return FALSE;
    IActionSite* site = GetSite();
    IHostPage* page = site != nullptr ? site->GetHostPage() : nullptr;
    const CString url = ResolveUrl(m_destination, page);
    if (url.IsEmpty()) {
        AfxMessageBox(FormatResourceString(IDS_LINK_REFUSED, m_destination), MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
    }
    if (page != nullptr)
        page->Navigate(url, "_self");
    else
        Trace("viewer", "a link without a hosting page: %s", url.GetString());
    return TRUE;
}

// ---- Hosted controls

void CGMActivexProperties::Serialize(CArchive& ar)
{
    SerializeState(ar, m_state);
}

void CGMActivexProperties::CopyFrom(const CGMActionProperties& other)
{
    if (const auto* activex = dynamic_cast<const CGMActivexProperties*>(&other))
        m_state = activex->m_state;
}

BOOL CGMActivexProperties::IsEqual(const CGMActionProperties& other) const
{
    const auto* activex = dynamic_cast<const CGMActivexProperties*>(&other);
    return activex != nullptr && activex->m_state == m_state;
}

GUID CGMActivexProperties::GetControlClsid() const
{
    return GUID_NULL;
}

void CGMActivexProperties::Activate()
{
    // Creates the control only once: not again while one exists, and not before the action is
    // active and has an owner whose device rectangle places it.
    if (m_control != nullptr || m_action == nullptr || !m_action->IsActive() || m_action->m_owner == nullptr)
        return;
    IActionSite* site = GetSite();
    CRect rect;
    m_action->m_owner->GetDeviceRect(rect, nullptr);
    m_control = site != nullptr ? site->CreateControl(GetControlClsid(), rect, m_state) : nullptr;
    // On failure the user is told, and the action drops to typeNone, which leaves nothing
    // selected.
    if (m_control == nullptr) {
        AfxMessageBox(FormatResourceString(IDS_CONTROL_FAILED), MB_OK);
        m_action->SetType(CGMAction::typeNone);
    }
}

GUID CGMRecipeProperties::GetControlClsid() const
{
    return kRecipeControlClsid;
}

BOOL CGMRecipeProperties::Execute(int, int, UINT)
{
    // Calls dispatch member 2 without arguments when the control exists and exposes IDispatch; the
    // result is ignored and the click always counts as taken.
    IUnknown* unknown = m_control != nullptr ? m_control->GetControlUnknown() : nullptr;
    IDispatch* dispatch = nullptr;
    if (unknown != nullptr &&
        SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
        dispatch != nullptr) {
        DISPPARAMS none{};
        dispatch->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        dispatch->Release();
    }
    return TRUE;
}

// ---- Station call, disconnect and database download

void CGMStationCallProperties::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_stationName;
    else
        ar >> m_stationName;
}

BOOL CGMStationCallProperties::IsEqual(const CGMActionProperties& other) const
{
    const auto* call = dynamic_cast<const CGMStationCallProperties*>(&other);
    return call != nullptr && call->m_stationName == m_stationName;
}

// Accepts any station-call properties, including the disconnect and download subclasses, and
// ignores every other class.
void CGMStationCallProperties::CopyFromSource(const CGMActionProperties& source)
{
    if (const auto* call = dynamic_cast<const CGMStationCallProperties*>(&source))
        m_stationName = call->m_stationName;
}

namespace {

// The message is built for the view's window and handed over to the site; without a site nothing
// is built, and the click counts as taken either way.
BOOL PostStationMessage(IActionSite* site, const std::function<CThreadMsg*(HWND)>& make)
{
    if (site != nullptr)
        site->PostMsg(make(site->GetViewWindow()));
    return TRUE;
}

} // namespace

BOOL CGMStationCallProperties::Execute(int, int, UINT)
{
    return PostStationMessage(GetSite(), [&](HWND w) { return new CMsgCallStation(w, m_stationName, TRUE); });
}

BOOL CGMStationDisconnectProperties::Execute(int, int, UINT)
{
    return PostStationMessage(GetSite(),
                              [&](HWND w) { return new CMsgCallStation(w, m_stationName, FALSE); });
}

BOOL CDBDownloadProperties::Execute(int, int, UINT)
{
    return PostStationMessage(GetSite(), [&](HWND w) { return new CMsgDownloadDB(w, m_stationName); });
}

// ---- The action

CGMAction::~CGMAction() = default;

// Maps each type to the single class that may be created or loaded for it; any other value gives
// null, which Serialize treats as a bad class.
const CRuntimeClass* CGMAction::PropertiesClass(int type)
{
    switch (type) {
    case typeHyperlink:
        return RUNTIME_CLASS(CGMHyperlinkProperties);
    case typeSetPoint:
        return RUNTIME_CLASS(CGMSetPointProperties);
    case typeStationCall:
        return RUNTIME_CLASS(CGMStationCallProperties);
    case typeStationDisconnect:
        return RUNTIME_CLASS(CGMStationDisconnectProperties);
    case typeRecipe:
        return RUNTIME_CLASS(CGMRecipeProperties);
    case typeDbDownload:
        return RUNTIME_CLASS(CDBDownloadProperties);
    default:
        return nullptr;
    }
}

CGMActionProperties* CGMAction::CreateProperties(int type, const CGMActionProperties* source)
{
    const CRuntimeClass* runtimeClass = PropertiesClass(type);
    if (runtimeClass == nullptr)
        return nullptr;
    auto* properties = static_cast<CGMActionProperties*>(runtimeClass->CreateObject());
    if (properties != nullptr && source != nullptr)
        properties->CopyFromSource(*source);
    return properties;
}

CGMActionProperties* CGMAction::GetSlot(int type) const
{
    // Index 0 and anything at or past kSlots give null.
    return type > 0 && type < kSlots ? m_slots[type].get() : nullptr;
}

// Existing slots are updated in place through CopyFrom, and missing ones are created through
// CopyFromSource; slots the other action lacks stay as they were. Each copied slot is then pointed
// back at this action, because CopyFrom also copies the other's m_action.
void CGMAction::Assign(const CGMAction& other)
{
    if (&other == this)
        return;
    m_owner = other.m_owner;
    for (int type = 1; type < kSlots; ++type) {
        const CGMActionProperties* source = other.m_slots[type].get();
        if (source == nullptr)
            continue;
        if (m_slots[type]) {
            m_slots[type]->CopyFrom(*source);
        } else {
            m_slots[type].reset(CreateProperties(type, source));
        }
        if (m_slots[type])
            m_slots[type]->m_action = this;
    }
    SetType(other.m_type);
}

// A slot created here gets OnSelect once, on creation only; selecting an existing slot again skips
// it. A type outside 1..kSlots-1 leaves nothing selected.
void CGMAction::SetType(int type)
{
    m_type = type;
    m_selected = nullptr;
    if (type > 0 && type < kSlots) {
        if (!m_slots[type]) {
            m_slots[type].reset(CreateProperties(type, nullptr));
            if (m_slots[type]) {
                m_slots[type]->m_action = this;
                m_slots[type]->OnSelect();
            }
        }
        m_selected = m_slots[type].get();
    }
    // Runs on every SetType, but hosted-control properties create their control only once the
    // action is active, so until Activate this does nothing for them.
    if (m_selected != nullptr)
        m_selected->Activate();
}

void CGMAction::Activate()
{
    m_active = TRUE;
    if (m_selected != nullptr)
        m_selected->Activate();
}

BOOL CGMAction::Run(int x, int y, UINT message)
{
    // Taken, and nothing written, opened or called: the form it belongs to went meanwhile.
    if (IActionSite* site = GetSite(); site != nullptr && site->IsFormGone())
        return TRUE;
    return m_selected != nullptr ? m_selected->Execute(x, y, message) : FALSE;
}

void CGMAction::ReplaceSelected(CGMActionProperties* properties)
{
    // Ownership is taken at once, so the object is freed even when the current type has no slot;
    // an object already in the slot is destroyed when it is replaced.
    std::unique_ptr<CGMActionProperties> owned(properties);
    if (m_type <= 0 || m_type >= kSlots)
        return;
    owned->m_action = this;
    m_slots[m_type] = std::move(owned);
    m_selected = m_slots[m_type].get();
}

IActionSite* CGMAction::GetSite() const
{
    if (m_site != nullptr)
        return m_site;
    ActionSiteFinder finder;
    {
        std::lock_guard<std::mutex> guard(g_findersLock);
        finder = SiteFinder();
    }
    return finder ? finder(m_owner) : DefaultSite(m_owner);
}

void CGMAction::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, kActionVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_type);
        // A typed action writes its selected object together with its class, then the extras that
        // object stores itself; typeNone writes only the tag and the type.
        if (m_type != typeNone) {
            ar.WriteObject(m_selected);
            if (m_selected != nullptr)
                m_selected->StoreExtras(ar);
        }
        return;
    }
    version.ReadTag();
    DWORD type = 0;
    ar >> type;
    if (type == typeNone) {
        SetType(typeNone);
        return;
    }
    // The form names the class: only the one of its type is taken.
    const CRuntimeClass* expected = PropertiesClass(int(type));
    if (expected == nullptr)
        AfxThrowArchiveException(CArchiveException::badClass);
    // The object stays in a unique_ptr until its class is checked, so a wrong object is freed
    // while the exception unwinds.
    std::unique_ptr<CObject> object(ar.ReadOwnedObject(expected));
    if (object == nullptr || object->GetRuntimeClass() != expected)
        AfxThrowArchiveException(CArchiveException::badClass);
    auto* properties = static_cast<CGMActionProperties*>(object.get());
    properties->m_action = this;
    properties->LoadExtras(ar);
    // SetType must run first because ReplaceSelected files the object under m_type; any slot
    // object that SetType creates or activates is then replaced and destroyed.
    SetType(int(type));
    ReplaceSelected(static_cast<CGMActionProperties*>(object.release()));
}
