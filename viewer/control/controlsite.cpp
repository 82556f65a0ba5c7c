// The control site's document services and the viewer's manager of hosted controls.
#include "control/controlsite.h"

#include "control/basedoc.h"
#include "control/glimmardoc.h"
#include "control/glimmarview.h"

#include "comm/commautomation.h"

#include "base/trace.h"
#include "com/variant.h"
#include "registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Raised only for the duration of the view's SetAccessLevel call made from SetProperty below; it
// is false at any other time this file sets it.
bool CGMControlSite::s_passingAccessLevel = false;

namespace {

CString NarrowName(BSTR name)
{
    // Converts the BSTR through UTF-8, so names with non-ASCII characters reach the tables as
    // multibyte text.
    return CString(Utf8FromBstr(name).c_str());
}

// The object's IUnknown (or iid) with one reference for the caller.
template <class I> HRESULT HandOut(CCmdTarget* object, REFIID iid, I** out)
{
    // The HRESULT of the query is what GetStation, GetStationByName, FindTagOfKind and
    // FindLoggedTag return on a hit; the getters that answer S_OK with a null result discard it.
    return object->ExternalQueryInterface(iid, reinterpret_cast<void**>(out));
}

// The scripts' and controls' view of the process's communication settings: made once, kept for
// the life of the process.
CComManagerAutomation& ManagerAutomation()
{
    // A function-local static is initialized once, even with several threads; the object is never
    // deleted, so no shutdown order can leave a caller holding a destroyed manager.
    static CComManagerAutomation* automation = new CComManagerAutomation();
    return *automation;
}

} // namespace

// A null parent gives a null container handle, and every document service then finds no view or
// document.
CGMControlSite::CGMControlSite(CWnd* parent)
    : COleControlSite(parent), m_hWndContainer(parent ? parent->GetSafeHwnd() : nullptr)
{
    // Each nested interface object reaches this site through its outer pointer, so it must be set
    // before any of them is handed out.
    m_xGMEDoc.m_outer = this;
    m_xGMEDoc2.m_outer = this;
    m_xProperty.m_outer = this;
}

void* CGMControlSite::GetInterfaceOf(REFIID iid)
{
    // Only the site's three interfaces are answered here; every other IID goes to the base site.
    if (IsEqualIID(iid, IID_IGlimmarViewDoc))
        return static_cast<IGlimmarViewDoc*>(&m_xGMEDoc);
    if (IsEqualIID(iid, IID_IGlimmarViewDoc2))
        return static_cast<IGlimmarViewDoc2*>(&m_xGMEDoc2);
    if (IsEqualIID(iid, IID_IProperty))
        return static_cast<IProperty*>(&m_xProperty);
    return COleControlSite::GetInterfaceOf(iid);
}

CGlimmarView* CGMControlSite::GetView() const
{
    // A handle whose window is gone is rejected before the lookup, so a destroyed container yields
    // null rather than a stale object.
    if (m_hWndContainer == nullptr || !::IsWindow(m_hWndContainer))
        return nullptr;
    return dynamic_cast<CGlimmarView*>(CWnd::FromHandlePermanent(m_hWndContainer));
}

CBaseGlimmarDoc* CGMControlSite::GetDocument() const
{
    if (m_hWndContainer == nullptr || !::IsWindow(m_hWndContainer))
        return nullptr;
    // A container that is not a view, or a document of another class, gives null, and callers
    // treat that as "no document".
    auto* view = dynamic_cast<CView*>(CWnd::FromHandlePermanent(m_hWndContainer));
    return view ? dynamic_cast<CBaseGlimmarDoc*>(view->GetDocument()) : nullptr;
}

HRESULT CGMControlSite::NotServed(LONG station) const
{
    CBaseGlimmarDoc* document = GetDocument();
    // E_FAIL for a known station says the request is not served here; E_INVALIDARG for an unknown
    // station or no document. With stations 1 and 2 loaded, station 2 gives E_FAIL and station 7
    // gives E_INVALIDARG.
    return document && document->m_stations.GetStation(DWORD(station)) ? E_FAIL : E_INVALIDARG;
}

// ---- IGlimmarViewDoc

HRESULT CGMControlSite::XGMEDoc::GetCommunicationManager(IUnknown** manager)
{
    // A form document gets a fresh manager object built from its settings on each call; any other
    // document shares the process-wide one.
    if (manager == nullptr)
        return E_POINTER;
    IDualComManager* dual = nullptr;
    if (auto* form = dynamic_cast<CGlimmarDoc*>(Site()->GetDocument())) {
        // The form's own connection, as its scripts last set it (closed included); a form whose
        // communication never began has none.
        auto own = std::make_unique<CComManager>();
        own->m_settings = form->m_commSettings;
        if (form->GetThread() == nullptr)
            own->m_settings.m_mode = 0;
        // The active settings start equal to the configured ones, after the mode may have been
        // cleared.
        own->m_active = own->m_settings;
        // The default station still comes from the process-wide manager, not from the form.
        own->SetDefaultSorvikStation(ComManagerInstance().GetDefaultSorvikStation());
        auto* automation = new CComManagerAutomation(std::move(own));
        dual = automation->GetDualInterface();
        automation->InternalRelease();
    } else {
        dual = ManagerAutomation().GetDualInterface();
    }
    if (dual == nullptr)
        return E_NOINTERFACE;
    // The caller receives its own IUnknown reference; the dual pointer's reference is given up on
    // the next line whether or not the query succeeded.
    const HRESULT hr = dual->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(manager));
    dual->Release();
    return hr;
}

HRESULT CGMControlSite::XGMEDoc::GetDefaultStation(IUnknown** station)
{
    // A missing default station is not an error: the caller gets S_OK with a null pointer.
    if (station == nullptr)
        return E_POINTER;
    *station = nullptr;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    if (CStation* found = document ? document->m_stations.GetDefaultStation() : nullptr)
        HandOut(found, IID_IUnknown, station);
    return S_OK;
}

HRESULT CGMControlSite::XGMEDoc::GetStation(LONG id, IUnknown** station)
{
    if (station == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    // The id is reinterpreted as a DWORD, so -1 looks up station 0xFFFFFFFF.
    CStation* found = document ? document->m_stations.GetStation(DWORD(id)) : nullptr;
    return found ? HandOut(found, IID_IUnknown, station) : E_INVALIDARG;
}

HRESULT CGMControlSite::XGMEDoc::GetStationByName(BSTR name, IUnknown** station)
{
    if (station == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    CStation* found = document ? document->m_stations.FindByName(NarrowName(name)) : nullptr;
    return found ? HandOut(found, IID_IUnknown, station) : E_INVALIDARG;
}

HRESULT CGMControlSite::XGMEDoc::AddStation(BSTR name, BSTR path, LONG slaveAddress, LONG secondAddress,
                                            LONG addressWord, LONG* mask, LONG* id)
{
    // The mask is read as an input only and is never written back; only the id is an output.
    if (mask == nullptr || id == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    if (document == nullptr)
        return E_FAIL;
    try {
        // The numbers are truncated to the table's widths: a slave address of 300 becomes BYTE 44,
        // and an address word of 70000 becomes 4464.
        CStation* station =
            document->m_stations.AddStation(NarrowName(name), NarrowName(path), BYTE(slaveAddress),
                                            BYTE(secondAddress), WORD(addressWord), DWORD(*mask));
        // A table that returns no station gives E_FAIL, while an exception from the table gives
        // E_INVALIDARG.
        if (station == nullptr)
            return E_FAIL;
        *id = LONG(station->m_id);
    } catch (CException& e) {
        Trace("control", "site: AddStation refused: %s", e.GetErrorText().GetString());
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CGMControlSite::XGMEDoc::GetTag(LONG id, IGMETag** tag)
{
    if (tag == nullptr)
        return E_POINTER;
    *tag = nullptr;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    // As with the default station, an unknown id answers S_OK with a null tag.
    if (CTag* found = document ? document->m_tags.GetTag(DWORD(id)) : nullptr)
        HandOut(found, IID_IGMETag, tag);
    return S_OK;
}

HRESULT CGMControlSite::XGMEDoc::FindTagOfKind(LONG station, BSTR name, DWORD kind, IGMETag** tag)
{
    if (tag == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    CTag* found = document ? document->m_tags.FindTag(DWORD(station), NarrowName(name), kind) : nullptr;
    return found ? HandOut(found, IID_IGMETag, tag) : E_INVALIDARG;
}

HRESULT CGMControlSite::XGMEDoc::FindTag(LONG station, BSTR name, IGMETag** tag)
{
    // Numeric and text tags of one name are different entries; the kind picks which one is
    // searched.
    return FindTagOfKind(station, name, kNumericTag, tag);
}

HRESULT CGMControlSite::XGMEDoc::FindTextTag(LONG station, BSTR name, IGMETag** tag)
{
    return FindTagOfKind(station, name, kTextTag, tag);
}

HRESULT CGMControlSite::XGMEDoc::AddTagOfKind(LONG station, BSTR name, LONG address, LONG typeWord,
                                              DWORD kind, LONG* id)
{
    if (id == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    // The station must exist in this document before the tag table is touched, so an unknown
    // station adds nothing.
    CStation* owner = document ? document->m_stations.GetStation(DWORD(station)) : nullptr;
    if (owner == nullptr)
        return E_INVALIDARG;
    try {
        CTag* tag = document->m_tags.AddTag(owner, NarrowName(name), DWORD(address), DWORD(typeWord), kind);
        if (tag == nullptr)
            return E_FAIL;
        *id = LONG(tag->m_id);
    } catch (CException& e) {
        Trace("control", "site: AddTag refused: %s", e.GetErrorText().GetString());
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CGMControlSite::XGMEDoc::AddTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id)
{
    return AddTagOfKind(station, name, address, typeWord, kNumericTag, id);
}

HRESULT CGMControlSite::XGMEDoc::AddTextTag(LONG station, BSTR name, LONG address, LONG typeWord, LONG* id)
{
    return AddTagOfKind(station, name, address, typeWord, kTextTag, id);
}

HRESULT CGMControlSite::XGMEDoc::LookupTag(LONG station, BSTR, LONG*, LONG*)
{
    // The output arguments are left untouched; only the HRESULT carries the answer.
    return Site()->NotServed(station);
}

HRESULT CGMControlSite::XGMEDoc::LookupTextTag(LONG station, BSTR, LONG*, LONG*)
{
    return Site()->NotServed(station);
}

HRESULT CGMControlSite::XGMEDoc::GetDocumentFlag(BYTE* flag)
{
    if (flag == nullptr)
        return E_POINTER;
    auto* document = dynamic_cast<CGlimmarDoc*>(Site()->GetDocument());
    *flag = document && document->m_serializing ? TRUE : FALSE;
    return S_OK;
}

// ---- IGlimmarViewDoc2

HRESULT CGMControlSite::XGMEDoc2::GetLoggedTag(LONG id, IUnknown** tag)
{
    if (tag == nullptr)
        return E_POINTER;
    *tag = nullptr;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    // An unknown logged-tag id gives S_OK with a null pointer, unlike FindLoggedTag, which gives
    // E_INVALIDARG.
    if (CLoggedTag* found = document ? document->m_loggedTags.LookupLoggedTag(DWORD(id)) : nullptr)
        HandOut(found, IID_IUnknown, tag);
    return S_OK;
}

HRESULT CGMControlSite::XGMEDoc2::FindLoggedTag(LONG station, BSTR name, void* argument, IUnknown** tag)
{
    if (tag == nullptr)
        return E_POINTER;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    // The controls pass the kind index in the pointer's place.
    const auto kindIndex = DWORD(reinterpret_cast<uintptr_t>(argument));
    CLoggedTag* found =
        document ? document->m_loggedTags.FindLoggedTag(DWORD(station), NarrowName(name), kindIndex)
                 : nullptr;
    return found ? HandOut(found, IID_IUnknown, tag) : E_INVALIDARG;
}

HRESULT CGMControlSite::XGMEDoc2::RegisterLoggedTag(LONG station, BSTR, LONG, ULONG*, LONG*)
{
    return Site()->NotServed(station);
}

// ---- IProperty

HRESULT CGMControlSite::XProperty::GetProperty(BSTR name, VARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    const CString property = NarrowName(name);
    // Names are matched without regard to case, and an unknown name is refused before the document
    // is looked up.
    const bool known = property.CompareNoCase("DefaultSorvikStationName") == 0 ||
                       property.CompareNoCase("CreatedBy") == 0 ||
                       property.CompareNoCase("DemandSamplingInSorvik") == 0;
    if (!known)
        return E_INVALIDARG;
    CBaseGlimmarDoc* document = Site()->GetDocument();
    if (document == nullptr)
        return E_FAIL;
    // The old contents of the caller's VARIANT are released, so it must arrive initialized.
    VariantClear(value);
    if (property.CompareNoCase("DefaultSorvikStationName") == 0) {
        value->vt = VT_BSTR;
        value->bstrVal = BstrFromUtf8(document->GetDefaultStationName().GetString());
    } else if (property.CompareNoCase("CreatedBy") == 0) {
        value->vt = VT_I4;
        // Reports the form's type word as read or defaulted, 2 in a document that never loaded
        // one.
        value->lVal = LONG(document->m_type);
    } else {
        value->vt = VT_BOOL;
        value->boolVal = document->m_demandSampling ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

HRESULT CGMControlSite::XProperty::SetProperty(BSTR name, VARIANT value)
{
    const CString narrow = NarrowName(name);
    const bool socket = narrow.CompareNoCase(kSiteEngineSocket) == 0;
    // Both engine names go to the connection rule check, and any value there that is not a BSTR is
    // refused.
    if (socket || narrow.CompareNoCase(kSiteEngineSerial) == 0)
        return Site()->MayConnect(socket, value);
    if (narrow.CompareNoCase("SorvikAccessLevel") != 0)
        return E_INVALIDARG;
    // The level comes from the unit's answer through the control: only a level the unit
    // knows (0 to 3) opens or closes layers.
    VARIANT level;
    VariantInit(&level);
    // Accepts any value convertible to a 4-byte integer: a string "2" or a double 2.0 both give
    // level 2.
    if (FAILED(VariantChangeType(&level, &value, 0, VT_I4)))
        return E_INVALIDARG;
    if (level.lVal < 0 || level.lVal > 3)
        return E_INVALIDARG;
    // A level that passes the range check still needs a live view; without one the call fails
    // without changing anything.
    CGlimmarView* view = Site()->GetView();
    if (view == nullptr)
        return E_FAIL;
    try {
        CTempValue<bool> passing(s_passingAccessLevel, true);
        view->SetAccessLevel(int(level.lVal));
    } catch (CException& e) {
        Trace("control", "site: the access level failed: %s", e.GetErrorText().GetString());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CGMControlSite::MayConnect(bool socket, const VARIANT& value) const
{
    if (value.vt != VT_BSTR)
        return E_INVALIDARG;
    auto* form = dynamic_cast<CGlimmarDoc*>(GetDocument());
    // With no form, or a form with no communication manager, every connection is allowed.
    if (form == nullptr || form->GetCommManager() == nullptr)
        return S_OK; // no form, no rule of one: the container's own page
    CString text = NarrowName(value.bstrVal);
    CString refusal;
    HRESULT hr = S_OK;
    if (socket) {
        hr = form->GetCommManager()->MayOpenSocket(text, refusal);
    } else {
        // "PORT,BAUD": the baud rate is only for the operator's question.
        LONG baudrate = 0;
        // The last comma splits the text: "COM3,9600" gives port "COM3" and baud 9600. Text
        // without a comma passes whole with baud 0, and a non-numeric rate also gives 0.
        const int comma = text.ReverseFind(',');
        if (comma >= 0) {
            baudrate = std::atol(text.Mid(comma + 1).GetString());
            text = text.Left(comma);
        }
        hr = form->GetCommManager()->MayOpenSerial(text, baudrate, refusal);
    }
    // The refusal text is only traced; the hosted control sees nothing but the HRESULT.
    if (FAILED(hr))
        Trace("control", "site: a hosted control may not connect: %s", refusal.GetString());
    return hr;
}

// ---- CGMOccManager

COleControlSite* CGMOccManager::CreateSite(CWnd* parent)
{
    // Every control hosted under this manager gets a site of this class, so all of them are
    // offered the document interfaces.
    return new CGMControlSite(parent);
}

BOOL CGMOccManager::IsCreatable(REFCLSID clsid)
{
    return IsRegisteredControl(clsid);
}

BOOL IsRegisteredControl(REFCLSID clsid)
{
    // A class is creatable only when HKEY_CLASSES_ROOT holds CLSID\{guid}\Control; the key is
    // opened just to test that it exists, then closed.
    const std::string path = "CLSID\\" + GuidToString(clsid) + "\\Control";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    RegCloseKey(key);
    return TRUE;
}

void InstallGlimmarOccManager()
{
    // The manager is a static, so the framework keeps a pointer that stays valid for the rest of
    // the process.
    static CGMOccManager manager;
    AfxEnableControlContainer(&manager);
}
