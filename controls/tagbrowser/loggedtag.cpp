/*
 * Implements a logged tag as an automation object: one data series of a chart, named by a tag name
 * and a type, or else by a chronology register or a table index. A name is resolved by opening the
 * owner's station file through its tag-browser component and reading the matching item's flags,
 * table and source address. Outside user mode, the result is then registered with the container
 * document, which may confirm it and give back its own view of the tag. Property puts store the
 * value, pass it to the owner's chart curve when there is one, and tell the owner of the change.
 * The collection numbers its tags, gives each the shared owner, and saves or loads them all under
 * index-suffixed property names; ResolveLoggedTagLine runs the same resolution with an owner that
 * has only a station file.
 */
#include "tagbrowser/loggedtag.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "framework/tagbrowserlookup.h"
#include "value/valueaddress.h"

#include "base/trace.h"
#include "com/bstr.h"
#include "com/dispatcherror.h"
#include "com/objbase.h"
#include "tagbrowse/tagbrowser.h"
#include "ui/olestock.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <utility>

IMPLEMENT_DYNCREATE(CLoggedTag, CCmdTarget)

bool IsLoggedTagColor(OLE_COLOR color)
{
    // OleTranslateColor with no palette and no output only checks the value, so both an RGB colour
    // and a system-colour index pass. Anything it refuses falls back to kLoggedTagDefaultColor in
    // CurveColor and on load.
    return SUCCEEDED(OleTranslateColor(color, nullptr, nullptr));
}

namespace {

// Flag bits of a logged-tag record of the tag-browser component that select each type.
constexpr DWORD kComponentTypeBits[kLoggedTagTypeCount] = {0x1000, 0x2000, 0x4000, 0x8000 | 0x0800 | 0x0400,
                                                           0x0100};
// Any of these bits marks a component item as a chronology, and kComponentAnalogBit marks it
// analog. In the array above, type 3 matches an item carrying any one of three bits, and each
// other type a single bit.
constexpr DWORD kComponentChronologyBits = 0x0C00;
constexpr DWORD kComponentAnalogBit = 0x0001;
// And of the container's record.
constexpr DWORD kContainerChronologyBit = 0x80000000;
// Read only when the container's tag has a source tag. The chronology then comes from
// kContainerChronologyBits instead of the single kContainerChronologyBit, and a set
// kContainerDigitalBit makes the tag digital.
constexpr DWORD kContainerDigitalBit = 0x0200;
constexpr DWORD kContainerChronologyBits = 0x0201;

// The text is converted from UTF-8; a null result is reported as out of memory and leaves *out
// null.
HRESULT OutText(BSTR* out, const CString& text)
{
    *out = BstrFromUtf8(text.Str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A null BSTR reads as empty text, so callers never need to test it.
CString TextOf(BSTR text)
{
    return CString(text ? Utf8FromBstr(text) : std::string());
}

CString DecimalText(LONG value)
{
    return CString(std::to_string(value));
}

// The words of a name the station file does not resolve: the tag, the file, and why.
CString UnresolvedNameText(const CString& name, const CString& stationFile, const CString& why)
{
    // With no station file the reason is dropped, since the missing file is itself the reason.
    if (stationFile.IsEmpty())
        return "The logged tag " + name + " cannot be resolved: the control has no StationFile";
    return "The logged tag " + name + " cannot be resolved through the station file " + stationFile + ": " + why;
}

// Throws rather than returning, so a refused put never reaches the assignment that follows its
// check; a full stop is added to the text here.
[[noreturn]] void RefuseName(const CString& name, const CString& stationFile, const CString& why)
{
    throw CDispatchErrorException(CTL_E_INVALIDPROPERTYVALUE, UnresolvedNameText(name, stationFile, why) + ".");
}

// The type of a container's flag word.
LONG ContainerType(DWORD flags)
{
    // The first set bit in this order wins: flags 0x3000 give type 0, and a word with none of the
    // four bits gives type 3.
    if (flags & 0x1000)
        return 0;
    if (flags & 0x2000)
        return 1;
    if (flags & 0x4000)
        return 2;
    if (flags & 0x0100)
        return 4;
    return 3;
}

// Holds one COM reference and releases it at scope end; copying is forbidden so a reference is
// never released twice. operator& exposes the slot for an out-parameter, and it is used here only
// on empty holders, so nothing held is overwritten.
template <class T> class CHeld
{
public:
    CHeld() = default;
    explicit CHeld(T* p) : m_p(p) {}
    ~CHeld()
    {
        if (m_p)
            m_p->Release();
    }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;
    T** operator&() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace

// ---- Life

CLoggedTag::CLoggedTag()
{
    // Automation is turned on before the dispatch map is used. The nested IUsedDataBase object
    // forwards its reference counting through m_outer, so that pointer is set before any interface
    // is handed out.
    EnableAutomation();
    m_xUsedDataBase.m_outer = this;
    // Resource texts for a new tag; on load, a stored value or the defaults "1" and "0" replace
    // them.
    m_onText = LoadResString(IDS_LOGGEDTAG_ON_TEXT);
    m_offText = LoadResString(IDS_LOGGEDTAG_OFF_TEXT);
    g_comModule.Lock();
}

CLoggedTag::CLoggedTag(const CLoggedTag& other) : CCmdTarget()
{
    // A copy takes no module lock, so m_createdByFactory is cleared to keep the destructor from
    // unlocking for it.
    EnableAutomation();
    m_xUsedDataBase.m_outer = this;
    CopyFields(other);
    m_createdByFactory = FALSE;
}

CLoggedTag& CLoggedTag::operator=(const CLoggedTag& other)
{
    if (this != &other)
        CopyFields(other);
    return *this;
}

CLoggedTag::~CLoggedTag()
{
    // Only a tag with m_createdByFactory set gives a lock back; copies clear the flag.
    if (m_createdByFactory)
        g_comModule.Unlock();
}

void CLoggedTag::CopyFields(const CLoggedTag& other)
{
    // Copies the identity, the resolution state and the curve appearance, m_index included. The
    // owner, the nested interface and the count of received values stay those of this tag.
    m_index = other.m_index;
    m_description = other.m_description;
    m_presentationName = other.m_presentationName;
    m_tagName = other.m_tagName;
    m_type = other.m_type;
    m_isChronology = other.m_isChronology;
    m_isAnalog = other.m_isAnalog;
    m_tagAddress = other.m_tagAddress;
    m_tableIndex = other.m_tableIndex;
    m_scaleAutomatic = other.m_scaleAutomatic;
    m_scaleMinimum = other.m_scaleMinimum;
    m_scaleMaximum = other.m_scaleMaximum;
    m_onText = other.m_onText;
    m_offText = other.m_offText;
    m_units = other.m_units;
    m_valueFormat = other.m_valueFormat;
    m_axisPosition = other.m_axisPosition;
    m_color = other.m_color;
    m_lineWidth = other.m_lineWidth;
    m_showPoints = other.m_showPoints;
    m_displayRawData = other.m_displayRawData;
    m_unresolved = other.m_unresolved;
    m_unresolvedWhy = other.m_unresolvedWhy;
    m_conversionOffset = other.m_conversionOffset;
    m_conversionFactor = other.m_conversionFactor;
    m_presentationKnown = other.m_presentationKnown;
    m_downloadId = other.m_downloadId;
    m_name = other.m_name;
    m_loggedTagId = other.m_loggedTagId;
}

HRESULT CLoggedTag::CreateClassFactory(REFIID iid, void** object)
{
    return COleControlFactory<CLoggedTag>::Create(iid, object);
}

// ---- Equality and keys

BOOL CLoggedTag::IsSameLoggedTag(const CLoggedTag& other) const
{
    // Both flags first, so that the answer is the same whichever of the two asks.
    if (bool(m_isChronology) != bool(other.m_isChronology))
        return FALSE;
    // Two series of one display name may come from different tables: the identity is the name
    // of the tag in the station's configuration.
    if (!m_tagName.IsEmpty() || !other.m_tagName.IsEmpty())
        return m_tagName.CompareNoCase(other.m_tagName) == 0 && m_type == other.m_type;
    // Neither has a name: chronologies match by register and analog flag, so two chronologies at
    // one register, one analog and one not, are different tags. Tables match by index alone.
    if (m_isChronology)
        return m_tagAddress == other.m_tagAddress && bool(m_isAnalog) == bool(other.m_isAnalog);
    return m_tableIndex == other.m_tableIndex;
}

CString CLoggedTag::GetTagKeyText() const
{
    // The key is the name when set; otherwise it is the decimal register of a chronology or the
    // table index, e.g. a table at index 3 gives "3".
    if (!m_tagName.IsEmpty())
        return m_tagName;
    return DecimalText(m_isChronology ? m_tagAddress : m_tableIndex);
}

bool CLoggedTag::AddressRefused() const
{
    // The address rule lives in ClassifyValueAddress; the same test refuses a TagAddress put.
    return ClassifyValueAddress(m_tagAddress) == EValueAddress::Refused;
}

bool CLoggedTag::NamesUnitSeries() const
{
    // A refused address, or a name the station file did not confirm, never names a series.
    if (AddressRefused() || m_unresolved)
        return false;
    // Tables count from 1: 0 is no table (downloaded as the unit's analog chronology, it was shown
    // as the table column's own values). A table is downloaded by its index whatever names it, so
    // a name or identifier brings none the unit cannot have.
    if (!m_isChronology)
        return TableIndexNamesTable(m_tableIndex);
    // A chronology names one when it has a name, a container identifier, or a register of 0 or
    // more; register -1 with neither name nor identifier names none.
    return !m_tagName.IsEmpty() || m_loggedTagId != 0 || m_tagAddress >= 0;
}

OLE_COLOR CLoggedTag::CurveColor() const
{
    return IsLoggedTagColor(m_color) ? m_color : kLoggedTagDefaultColor;
}

void AddUniqueLoggedTag(CLoggedTagList& list, CLoggedTag* tag)
{
    // Duplicates by IsSameLoggedTag are dropped. A new tag goes to the front, so the list ends in
    // reverse order of first appearance.
    for (CLoggedTag* listed : list)
        if (listed->IsSameLoggedTag(*tag))
            return;
    list.insert(list.begin(), tag);
}

BOOL IsSameLoggedTagList(const CLoggedTagList& first, const CLoggedTagList& second)
{
    // Sizes must be equal, and each tag of the first must be matched by some tag of the second, in
    // any order.
    if (first.size() != second.size())
        return FALSE;
    for (CLoggedTag* tag : first) {
        bool found = false;
        for (CLoggedTag* other : second)
            found = found || tag->IsSameLoggedTag(*other);
        if (!found)
            return FALSE;
    }
    return TRUE;
}

// ---- Resolution and the container

namespace {

// The station file's tag browser of logged tags, the file opened; false with why when it cannot.
bool OpenLoggedTagBrowser(const CString& stationFile, CHeld<ILoggedTagBrowser>& browser, CString* why)
{
    // Sets why only when the caller asked for it, and always yields false, so each failure below
    // is one line.
    auto fail = [&](const CString& text) {
        if (why)
            *why = text;
        return false;
    };
    CHeld<IUnknown> component;
    CString reason;
    // Anything but S_OK, S_FALSE included, counts as failure, with the component's reason.
    if (CreateStationFileBrowser(stationFile, &component, &reason) != S_OK)
        return fail(reason);
    // A component without the logged-tag interface gives no browser; a null pointer despite
    // success is treated the same.
    if (FAILED(component->QueryInterface(IID_ILoggedTagBrowser, reinterpret_cast<void**>(&browser))) ||
        !browser)
        return fail("the tag browser of " + stationFile + " lists no logged tags");
    // The path goes in as a BSTR and is freed right after the call, whatever the call returns.
    BSTR path = BstrFromUtf8(stationFile.Str());
    const HRESULT opened = browser->Open(path);
    SysFreeString(path);
    if (FAILED(opened)) {
        // The browser's own error text is used when it gives one; otherwise a generic line names
        // the file.
        const std::string reason = TagBrowserOpenError(browser.Get());
        return fail(reason.empty() ? "the station file " + stationFile + " could not be read"
                                   : CString("the station file could not be used: ") + reason.c_str());
    }
    return true;
}

} // namespace

void RefuseUnreadStationFile(const CString& stationFile)
{
    // No station file is accepted here; resolution reports it later.
    if (stationFile.IsEmpty())
        return;
    // Only that it can be read: a file whose type has no tag browser here is taken, and a name
    // put later says why it does not resolve.
    const std::filesystem::path path(stationFile.GetString());
    // status with an error_code never throws; a failed lookup gives a status for which exists is
    // false.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    CString why;
    // Checks in order for a missing file, a folder, then a file that is not regular or not
    // openable for reading; the first one met becomes the reason.
    if (!std::filesystem::exists(status))
        why = "there is no such file";
    else if (std::filesystem::is_directory(status))
        why = "it is a folder";
    else if (!std::filesystem::is_regular_file(status) || !std::ifstream(path).is_open())
        why = "it cannot be read";
    if (!why.IsEmpty())
        throw CDispatchErrorException(CTL_E_INVALIDPROPERTYVALUE,
                                      "The station file " + stationFile + " cannot be read: " + why + ".");
}

HRESULT CLoggedTag::ResolveThroughComponent(const CString& stationFile, const CString& name, LONG type,
                                            CString* why)
{
    auto fail = [&](HRESULT hr, const CString& text) {
        if (why)
            *why = text;
        return hr;
    };
    // S_FALSE rather than an error code: callers treat any result other than S_OK as unresolved
    // and take the text from why.
    if (stationFile.IsEmpty())
        return fail(S_FALSE, "no station file is chosen");
    CHeld<ILoggedTagBrowser> browser;
    // why has already been filled by OpenLoggedTagBrowser.
    if (!OpenLoggedTagBrowser(stationFile, browser, why))
        return S_FALSE;
    BSTR filter = BstrFromUtf8(name.Str());
    // The filter narrows the browser to logged tags of that name; a count of 0 means no such tag
    // of any type.
    const LONG listed = browser->SetFilter(filter, kTagBrowseLoggedTags);
    SysFreeString(filter);
    const CString missing = "no logged tag " + name + " of type " + DecimalText(type);
    if (listed == 0)
        return fail(CTL_E_INVALIDPROPERTYVALUE, missing);

    // The first item of the requested type; one of another type is never taken in its place.
    CHeld<IDataLoggingTag> taken;
    DWORD flags = 0;
    // Walks the filtered items. An item without the data-logging interface ends the walk just as
    // the end of the list does, while a failed flag read ends the resolution.
    for (;;) {
        CHeld<IUnknown> item(browser->GetNextItem(0));
        if (!item)
            break;
        CHeld<IDataLoggingTag> logged;
        if (FAILED(item->QueryInterface(IID_IDataLoggingTag, reinterpret_cast<void**>(&logged))) || !logged)
            break;
        LONG word = 0;
        const HRESULT hr = logged->GetKindWord(&word);
        if (FAILED(hr))
            return fail(hr, "the tag browser could not give a logged tag's flags");
        // Example: for type 3, an item whose word has 0x0800 set is taken; a word with only 0x1000
        // is type 0 and is passed over.
        if (DWORD(word) & kComponentTypeBits[type]) {
            flags = DWORD(word);
            // operator& yields each holder's slot, so the swap moves the reference into taken and
            // leaves logged empty for its destructor.
            std::swap(*&taken, *&logged);
            break;
        }
    }
    if (!taken)
        return fail(CTL_E_INVALIDPROPERTYVALUE, missing);

    // -1 stays as the address when the item has no source tag or the source lacks ITag.
    LONG table = -1;
    HRESULT hr = taken->GetNumber(&table);
    if (FAILED(hr))
        return fail(hr, "the tag browser could not give a logged tag's table");
    LONG address = -1;
    CHeld<IUnknown> sourceObject;
    hr = taken->GetTag(&sourceObject);
    if (FAILED(hr))
        return fail(hr, "the tag browser could not give a logged tag's source tag");
    if (sourceObject) {
        CHeld<ITag> source;
        if (SUCCEEDED(sourceObject->QueryInterface(IID_ITag, reinterpret_cast<void**>(&source))) && source) {
            hr = source->GetAddress(&address);
            if (FAILED(hr))
                return fail(hr, "the tag browser could not give a source tag's address");
        }
    }
    // Only the flags, table and address are set here. ResolveLoggedTag sets the name and type, and
    // OnAccept uses this method alone to test a name.
    m_isChronology = (flags & kComponentChronologyBits) != 0;
    m_isAnalog = (flags & kComponentAnalogBit) != 0;
    m_tableIndex = table;
    m_tagAddress = address;
    return S_OK;
}

HRESULT CLoggedTag::ResolveLoggedTag(const CString& name, LONG type, CString* why)
{
    // A tag without an owner, or an empty name, counts as resolved with nothing changed.
    if (!m_owner || name.IsEmpty())
        return S_OK;
    // The type is checked here before it indexes kComponentTypeBits.
    if (type < 0 || type >= kLoggedTagTypeCount) {
        if (why)
            *why = "no logged-tag type " + DecimalText(type);
        return CTL_E_INVALIDPROPERTYVALUE;
    }
    const HRESULT hr = ResolveThroughComponent(m_owner->GetStationFile(), name, type, why);
    if (hr != S_OK)
        return hr;
    // The component's answer clears any earlier unresolved mark; registration below may set it
    // again.
    m_unresolved = FALSE;
    m_unresolvedWhy.Empty();
    // The container registers the resolved identity under its name and type; what it confirms
    // stays, and a failure leaves the tag as it was.
    const CString oldName = m_tagName;
    const LONG oldType = m_type;
    m_tagName = name;
    m_type = type;
    // Registration builds its key from m_tagName and m_type, so both are set first.
    const HRESULT registered = RegisterWithContainer();
    if (FAILED(registered)) {
        // Name and type go back to their earlier values, and why tells the caller.
        m_tagName = oldName;
        m_type = oldType;
        if (why)
            *why = "the container could not register the logged tag";
    }
    return registered;
}

HRESULT CLoggedTag::RegisterWithContainer()
{
    // In user mode, or with either container document missing, registration is skipped and counts
    // as success.
    if (!m_owner || m_owner->IsUserMode())
        return S_OK;
    CHeld<IGlimmarViewDoc2> document2(m_owner->GetLoggedTagContainerDoc2());
    if (!document2)
        return S_OK;
    CHeld<IGlimmarViewDoc> document(m_owner->GetLoggedTagContainerDoc());
    if (!document)
        return S_OK;
    CHeld<IUnknown> stationObject;
    // A missing default station also counts as success; a failing call or query is passed back to
    // ResolveLoggedTag.
    HRESULT hr = document->GetDefaultStation(&stationObject);
    if (FAILED(hr))
        return hr;
    if (!stationObject)
        return S_OK;
    CHeld<IStation> station;
    hr = stationObject->QueryInterface(IID_IStation, reinterpret_cast<void**>(&station));
    if (FAILED(hr))
        return hr;
    LONG stationId = 0;
    hr = station->GetId(&stationId);
    if (FAILED(hr))
        return hr;

    // Example: an unnamed chronology at register 80 registers as "|80" with
    // kContainerChronologyBit added to the type word; an unnamed table at index 3 registers as
    // "|3" with the type alone.
    CString key = m_tagName;
    DWORD typeWord = DWORD(m_type);
    if (m_tagName.IsEmpty()) {
        key = "|" + DecimalText(m_isChronology ? m_tagAddress : m_tableIndex);
        if (m_isChronology)
            typeWord |= kContainerChronologyBit;
    }
    BSTR keyText = BstrFromUtf8(key.Str());
    LONG status = -1;
    // The container writes its identifier straight into m_loggedTagId, along with a status that
    // stays -1 if it writes none.
    hr = document2->RegisterLoggedTag(stationId, keyText, LONG(typeWord), &m_loggedTagId, &status);
    SysFreeString(keyText);
    // A container that registers nothing (the viewer refuses every registration) leaves the tag
    // as its station file resolved it.
    if (FAILED(hr)) {
        Trace("tagbrowser", "the container registered no logged tag: 0x%08X", unsigned(hr));
        return S_OK;
    }
    // Status 0 confirms the tag, which then takes the container's view through
    // RefreshFromContainer; that result is returned.
    if (status == 0)
        return RefreshFromContainer();
    // 1 to 3, and what the container may answer besides: the container does not confirm it.
    m_unresolved = TRUE;
    return S_OK;
}

HRESULT CLoggedTag::RefreshFromContainer()
{
    if (!m_owner)
        return S_OK;
    // Without a container document the tag keeps what it has.
    CHeld<IGlimmarViewDoc2> document2(m_owner->GetLoggedTagContainerDoc2());
    if (!document2)
        return S_OK;
    CHeld<IUnknown> object;
    // The identifier is the one the container gave at registration or the one a loaded state
    // holds.
    HRESULT hr = document2->GetLoggedTag(LONG(m_loggedTagId), &object);
    if (FAILED(hr))
        return hr;
    CHeld<IDataLoggingTag> logged;
    // No object, or one without the data-logging interface, marks the tag unresolved but is no
    // error.
    if (!object || FAILED(object->QueryInterface(IID_IDataLoggingTag, reinterpret_cast<void**>(&logged))) ||
        !logged) {
        m_unresolved = TRUE;
        return S_OK;
    }
    SHORT unusable = 0;
    // A nonzero short value marks the tag unresolved.
    hr = logged->GetShortValue(&unusable);
    if (FAILED(hr))
        return hr;
    if (unusable != 0) {
        m_unresolved = TRUE;
        return S_OK;
    }
    LONG word = 0;
    LONG table = -1;
    if (FAILED(hr = logged->GetKindWord(&word)) || FAILED(hr = logged->GetNumber(&table)))
        return hr;
    const DWORD flags = DWORD(word);
    CHeld<IUnknown> sourceObject;
    if (FAILED(hr = logged->GetTag(&sourceObject)))
        return hr;
    CHeld<IGMETag> gmeTag;
    CHeld<ITag> tag;
    // A source needs both interfaces; with either missing, the address and name keep their current
    // values.
    const bool hasSource =
        sourceObject &&
        SUCCEEDED(sourceObject->QueryInterface(IID_IGMETag, reinterpret_cast<void**>(&gmeTag))) &&
        SUCCEEDED(sourceObject->QueryInterface(IID_ITag, reinterpret_cast<void**>(&tag)));
    LONG address = m_tagAddress;
    CString tagName = m_tagName;
    if (hasSource) {
        BSTR name = nullptr;
        if (FAILED(hr = tag->GetAddress(&address)) || FAILED(hr = tag->GetName(&name)))
            return hr;
        tagName = TextOf(name);
        SysFreeString(name);
    }
    // Everything read: the tag changes as a whole or not at all.
    m_type = ContainerType(flags);
    m_isChronology = (flags & kContainerChronologyBit) != 0;
    m_tableIndex = table;
    if (hasSource) {
        m_isAnalog = (flags & kContainerDigitalBit) == 0;
        m_isChronology = (flags & kContainerChronologyBits) != 0;
        m_tagAddress = address;
        m_tagName = tagName;
    }
    m_unresolved = FALSE;
    return S_OK;
}

// ---- Persistence

void CLoggedTag::ExchangeProperties(CPropExchange* px, int index)
{
    // Each property name carries the tag's place, e.g. the third tag's colour is "Color2", so all
    // tags share one property set.
    const std::string suffix = std::to_string(index);
    auto key = [&](const char* name) { return std::string(name) + suffix; };
    PX_String(px, key("Name").c_str(), m_name, CString());
    PX_String(px, key("Description").c_str(), m_description, CString());
    PX_String(px, key("OnText").c_str(), m_onText, CString("1"));
    PX_String(px, key("OffText").c_str(), m_offText, CString("0"));
    PX_Long(px, key("AxisPosition").c_str(), m_axisPosition, 1);
    PX_String(px, key("Units").c_str(), m_units, CString());
    PX_Color(px, key("Color").c_str(), m_color, OLE_COLOR(0xFFFFFF));
    // The width goes through a short; on load it reaches m_lineWidth only after the range check
    // below.
    short lineWidth = short(m_lineWidth);
    PX_Short(px, key("LineWidth").c_str(), lineWidth, 1);
    PX_Bool(px, key("ShowPoints").c_str(), m_showPoints, FALSE);
    PX_Bool(px, key("ScaleAutomatic").c_str(), m_scaleAutomatic, TRUE);
    PX_Double(px, key("ScaleMinimum").c_str(), m_scaleMinimum, -500.0);
    PX_Double(px, key("ScaleMaximum").c_str(), m_scaleMaximum, 500.0);
    PX_Bool(px, key("DisplayRawData").c_str(), m_displayRawData, FALSE);

    // On save, the identifier is written only when the container's document flag is set; otherwise
    // 0 is written.
    ULONG id = m_loggedTagId;
    if (!px->IsLoading()) {
        // The identifier is the document's only while it reads or writes its form file.
        id = 0;
        CHeld<IGlimmarViewDoc2> document2(m_owner ? m_owner->GetLoggedTagContainerDoc2() : nullptr);
        CHeld<IGlimmarViewDoc> document(m_owner ? m_owner->GetLoggedTagContainerDoc() : nullptr);
        BYTE flag = 0;
        if (document2 && document && SUCCEEDED(document->GetDocumentFlag(&flag)) && flag != 0)
            id = m_loggedTagId;
    }
    PX_ULong(px, key("LoggedTagId").c_str(), id);
    // With a nonzero identifier, loaded or saved, the name, type, flags, address and table are not
    // exchanged. With 0 they are, and the defaults are type 3 and a chronology.
    if (id == 0) {
        PX_String(px, key("TagName").c_str(), m_tagName, CString());
        PX_Long(px, key("Type").c_str(), m_type, 3);
        PX_Bool(px, key("IsChronology").c_str(), m_isChronology, TRUE);
        PX_Bool(px, key("IsAnalog").c_str(), m_isAnalog, FALSE);
        // A text that is no number is no register (kept as such), not the default -1.
        ExchangeValueAddress(px, key("TagAddress").c_str(), m_tagAddress, -1);
        PX_Long(px, key("TableIndex").c_str(), m_tableIndex, -1);
    }
    if (!px->IsLoading())
        return;

    // What a state holds is outside input: values out of range fall back to the defaults.
    m_lineWidth = lineWidth >= 0 && lineWidth <= 10 ? lineWidth : 1;
    if (m_axisPosition < 0 || m_axisPosition > 2)
        m_axisPosition = 1;
    if (m_type < 0 || m_type >= kLoggedTagTypeCount)
        m_type = 3;
    if (!IsLoggedTagColor(m_color))
        m_color = kLoggedTagDefaultColor;
    // A loaded identifier takes the container's view. Otherwise a stored name is resolved again
    // through the station file, which needs an owner.
    m_loggedTagId = id;
    if (id != 0)
        RefreshFromContainer();
    else if (!m_tagName.IsEmpty() && m_owner)
        ResolveStoredName();
}

void CLoggedTag::ResolveStoredName()
{
    // Bound as a put binds it; a name the station file does not give binds nothing, rather than
    // the stored address or table downloaded as the name's, and the download names it.
    CString why;
    // Failures are recorded, not thrown, so loading a state never fails on a name.
    const HRESULT hr = ResolveLoggedTag(m_tagName, m_type, &why);
    if (hr == S_OK)
        return;
    m_unresolved = TRUE;
    // m_owner is set here, since the loader calls this only when there is an owner.
    m_unresolvedWhy = UnresolvedNameText(m_tagName, m_owner->GetStationFile(), why);
    Trace("tagbrowser", "%s", m_unresolvedWhy.GetString());
}

// ---- Forwarding to the curve

CBaseChart* CLoggedTag::Appearance(bool needIndex) const
{
    // Text properties need a place among the curves; the other setters reach the chart without
    // needing one.
    if (!m_owner || (needIndex && m_index == -1))
        return nullptr;
    return m_owner->GetAppearance();
}

void CLoggedTag::Modified()
{
    if (m_owner)
        m_owner->OnLoggedTagModified();
}

void CLoggedTag::ApplyDescription(const CString& text)
{
    // The text is kept even when there is no curve to show it.
    m_description = text;
    if (CBaseChart* appearance = Appearance(true))
        appearance->SetCurveDescription(m_index, m_description);
}

void CLoggedTag::ApplyOnText(const CString& text)
{
    m_onText = text;
    if (CBaseChart* appearance = Appearance(true))
        appearance->SetCurveValueOneText(m_index, m_onText);
}

void CLoggedTag::ApplyOffText(const CString& text)
{
    m_offText = text;
    if (CBaseChart* appearance = Appearance(true))
        appearance->SetCurveValueZeroText(m_index, m_offText);
}

void CLoggedTag::ApplyUnits(const CString& text)
{
    m_units = text;
    if (CBaseChart* appearance = Appearance(true))
        appearance->SetCurveUnits(m_index, m_units);
}

void CLoggedTag::ApplyName(const CString& text)
{
    m_name = text;
    if (CBaseChart* appearance = Appearance(true))
        appearance->SetCurveName(m_index, m_name);
}

void CLoggedTag::ApplyValueFormat(int format)
{
    m_valueFormat = format;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveFormat(m_index, format);
}

// ---- ILoggedTag

HRESULT CLoggedTag::SetDescription(BSTR value)
{
    ApplyDescription(TextOf(value));
    Modified();
    return S_OK;
}

void CLoggedTag::ResolvePutName(const CString& name, LONG type)
{
    // Without an owner no check is made, and the put goes through.
    if (!m_owner)
        return;
    const CString stationFile = m_owner->GetStationFile();
    // With no station file the put is refused outright, with a message saying the control has
    // none.
    if (stationFile.IsEmpty())
        RefuseName(name, stationFile, CString());
    // A station file that cannot answer (unread, or its component lists no logged tags) refuses
    // the put as a name it lacks does: it succeeded while the tag kept its name.
    CString why;
    const HRESULT hr = ResolveLoggedTag(name, type, &why);
    // Any result but S_OK throws, so the caller's assignment after this call never runs.
    if (hr != S_OK)
        RefuseName(name, stationFile, why);
}

HRESULT CLoggedTag::SetTagName(BSTR value)
{
    const CString name = TextOf(value);
    // No name binds nothing: the tag is known by its address or table again.
    if (name.IsEmpty() && m_owner) {
        m_unresolved = FALSE;
        m_unresolvedWhy.Empty();
    } else {
        // On success ResolveLoggedTag has already set and registered the name; the assignment
        // below repeats it.
        ResolvePutName(name, m_type);
    }
    m_tagName = name;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetType(LONG value)
{
    if (value < 0 || value >= kLoggedTagTypeCount)
        return CTL_E_INVALIDPROPERTYVALUE;
    // A named tag is resolved with the new type before it is stored, so a type the station file
    // lacks for that name throws and the old type stays.
    if (!m_tagName.IsEmpty())
        ResolvePutName(m_tagName, value);
    m_type = value;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetIsChronology(bool value)
{
    m_isChronology = value;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetOnText(BSTR value)
{
    ApplyOnText(TextOf(value));
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetOffText(BSTR value)
{
    ApplyOffText(TextOf(value));
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::GetAxisPosition(SHORT* value)
{
    *value = SHORT(m_axisPosition);
    return S_OK;
}

HRESULT CLoggedTag::SetAxisPosition(SHORT value)
{
    // 0 hides the axis, 1 shows it, and 2 shows it on the right side; the side is set only when
    // the axis is shown.
    if (value < 0 || value > 2)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_axisPosition = value;
    if (CBaseChart* appearance = Appearance(false)) {
        appearance->SetCurveAxisVisibility(m_index, value != 0);
        if (value != 0)
            appearance->SetCurveAxisRightSide(m_index, value == 2);
    }
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetUnits(BSTR value)
{
    ApplyUnits(TextOf(value));
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetColor(VARIANT value)
{
    // A script's long (a system colour is negative) or an OLE colour: the same 32 bits.
    VARIANT wide;
    VariantInit(&wide);
    // Example: a script's -1 becomes 0xFFFFFFFF, and the colour check then decides. A value above
    // UINT32_MAX or below INT32_MIN, or one that does not convert to a number, is refused.
    if (FAILED(VariantChangeType(&wide, &value, 0, VT_I8)) || wide.llVal < INT32_MIN ||
        wide.llVal > UINT32_MAX)
        return CTL_E_INVALIDPROPERTYVALUE;
    const OLE_COLOR color = OLE_COLOR(ULONGLONG(wide.llVal) & 0xFFFFFFFFu);
    if (!IsLoggedTagColor(color))
        return CTL_E_INVALIDPROPERTYVALUE;
    m_color = color;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveLineColor(m_index, m_owner->TranslateLoggedTagColor(CurveColor()));
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::GetLineWidth(SHORT* value)
{
    *value = SHORT(m_lineWidth);
    return S_OK;
}

HRESULT CLoggedTag::SetLineWidth(SHORT value)
{
    // Widths run from 0 to 10, the same range a loaded state is held to.
    if (value < 0 || value > 10)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_lineWidth = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveLineWidth(m_index, value);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetShowPoints(bool value)
{
    m_showPoints = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurvePointVisibility(m_index, m_showPoints);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetIsAnalog(bool value)
{
    m_isAnalog = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveAnalog(m_index, m_isAnalog);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetTagAddress(LONG value)
{
    // The label's rule: a register, or -1 for none; 65616 would download register 80's.
    if (ClassifyValueAddress(value) == EValueAddress::Refused)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_tagAddress = value;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetTableIndex(LONG value)
{
    // As TagAddress: none (-1), no table (0, the property page's), or one of the unit's tables;
    // anything else names a table the unit cannot have.
    if (value < -1 || value > kLoggedTableIndexMost)
        return CTL_E_INVALIDPROPERTYVALUE;
    m_tableIndex = value;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetScaleAutomatic(bool value)
{
    m_scaleAutomatic = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveAutoScale(m_index, m_scaleAutomatic);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetScaleMinimum(double value)
{
    // A put of either bound sends the pair to the curve.
    m_scaleMinimum = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveMinMax(m_index, m_scaleMinimum, m_scaleMaximum);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetScaleMaximum(double value)
{
    m_scaleMaximum = value;
    if (CBaseChart* appearance = Appearance(false))
        appearance->SetCurveMinMax(m_index, m_scaleMinimum, m_scaleMaximum);
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetDisplayRawData(LONG value)
{
    // Any nonzero value is stored as true.
    m_displayRawData = value != 0;
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::SetName(BSTR value)
{
    ApplyName(TextOf(value));
    Modified();
    return S_OK;
}

HRESULT CLoggedTag::LoadData(BSTR, bool* done)
{
    *done = false;
    return S_OK;
}

HRESULT CLoggedTag::SaveData(BSTR, bool* done)
{
    *done = false;
    return S_OK;
}

void* CLoggedTag::GetInterfaceOf(REFIID iid)
{
    // ILoggedTag is served by the automation IDispatch, and IUsedDataBase by the nested object,
    // whose reference counting is the tag's.
    if (IsEqualIID(iid, IID_ILoggedTag))
        return GetIDispatch(FALSE);
    if (IsEqualIID(iid, IID_IUsedDataBase))
        return static_cast<UsedQuorixData::IUsedDataBase*>(&m_xUsedDataBase);
    return CCmdTarget::GetInterfaceOf(iid);
}

void CLoggedTag::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CLoggedTag;
    // 40 entries: a get and a put for each of 19 properties, plus the two methods; the array size
    // must match this count. Getters read the members directly, except AxisPosition and LineWidth,
    // which narrow to SHORT.
    static const std::array<CDispatchMember, 40> members = {
        DispMemberGet<T, &T::m_description>("Description", kLoggedTagDescription),
        DispPut<T, &T::SetDescription>("Description", kLoggedTagDescription),
        DispMemberGet<T, &T::m_tagName>("TagName", kLoggedTagTagName),
        DispPut<T, &T::SetTagName>("TagName", kLoggedTagTagName),
        DispMemberGet<T, &T::m_type>("Type", kLoggedTagType),
        DispPut<T, &T::SetType>("Type", kLoggedTagType),
        DispMemberGet<T, &T::m_isChronology, VT_BOOL>("IsChronology", kLoggedTagIsChronology),
        DispPut<T, &T::SetIsChronology>("IsChronology", kLoggedTagIsChronology),
        DispMemberGet<T, &T::m_onText>("OnText", kLoggedTagOnText),
        DispPut<T, &T::SetOnText>("OnText", kLoggedTagOnText),
        DispMemberGet<T, &T::m_offText>("OffText", kLoggedTagOffText),
        DispPut<T, &T::SetOffText>("OffText", kLoggedTagOffText),
        DispGet<T, &T::GetAxisPosition>("AxisPosition", kLoggedTagAxisPosition),
        DispPut<T, &T::SetAxisPosition>("AxisPosition", kLoggedTagAxisPosition),
        DispMemberGet<T, &T::m_units>("Units", kLoggedTagUnits),
        DispPut<T, &T::SetUnits>("Units", kLoggedTagUnits),
        DispMemberGet<T, &T::m_color, VT_UI4>("Color", kLoggedTagColor),
        DispPut<T, &T::SetColor>("Color", kLoggedTagColor),
        DispGet<T, &T::GetLineWidth>("LineWidth", kLoggedTagLineWidth),
        DispPut<T, &T::SetLineWidth>("LineWidth", kLoggedTagLineWidth),
        DispMemberGet<T, &T::m_showPoints, VT_BOOL>("ShowPoints", kLoggedTagShowPoints),
        DispPut<T, &T::SetShowPoints>("ShowPoints", kLoggedTagShowPoints),
        DispMemberGet<T, &T::m_isAnalog, VT_BOOL>("IsAnalog", kLoggedTagIsAnalog),
        DispPut<T, &T::SetIsAnalog>("IsAnalog", kLoggedTagIsAnalog),
        DispMemberGet<T, &T::m_tagAddress>("TagAddress", kLoggedTagTagAddress),
        DispPut<T, &T::SetTagAddress>("TagAddress", kLoggedTagTagAddress),
        DispMemberGet<T, &T::m_tableIndex>("TableIndex", kLoggedTagTableIndex),
        DispPut<T, &T::SetTableIndex>("TableIndex", kLoggedTagTableIndex),
        DispMemberGet<T, &T::m_scaleAutomatic, VT_BOOL>("ScaleAutomatic", kLoggedTagScaleAutomatic),
        DispPut<T, &T::SetScaleAutomatic>("ScaleAutomatic", kLoggedTagScaleAutomatic),
        DispMemberGet<T, &T::m_scaleMinimum>("ScaleMinimum", kLoggedTagScaleMinimum),
        DispPut<T, &T::SetScaleMinimum>("ScaleMinimum", kLoggedTagScaleMinimum),
        DispMemberGet<T, &T::m_scaleMaximum>("ScaleMaximum", kLoggedTagScaleMaximum),
        DispPut<T, &T::SetScaleMaximum>("ScaleMaximum", kLoggedTagScaleMaximum),
        DispMemberGet<T, &T::m_displayRawData, VT_I4>("DisplayRawData", kLoggedTagDisplayRawData),
        DispPut<T, &T::SetDisplayRawData>("DisplayRawData", kLoggedTagDisplayRawData),
        DispMemberGet<T, &T::m_name>("Name", kLoggedTagName),
        DispPut<T, &T::SetName>("Name", kLoggedTagName),
        DispMethod<T, &T::LoadData>("LoadData", kLoggedTagLoadData),
        DispMethod<T, &T::SaveData>("SaveData", kLoggedTagSaveData),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // This class's part is added before the base's.
    CCmdTarget::GetDispatchMap(parts);
}

// ---- UsedQuorixData::IUsedDataBase: the database of the unit that the tag reads.

HRESULT CLoggedTag::XUsedDataBase::QueryInterface(REFIID iid, void** object)
{
    // Each call goes to the outer tag, so the nested interface shares its identity and lifetime.
    return m_outer->ExternalQueryInterface(iid, object);
}

ULONG CLoggedTag::XUsedDataBase::AddRef()
{
    return m_outer->ExternalAddRef();
}

ULONG CLoggedTag::XUsedDataBase::Release()
{
    return m_outer->ExternalRelease();
}

HRESULT CLoggedTag::XUsedDataBase::GetText(BSTR* text)
{
    if (!text)
        return E_POINTER;
    return OutText(text, CString());
}

HRESULT CLoggedTag::XUsedDataBase::GetNumber(LONG* number)
{
    if (!number)
        return E_POINTER;
    *number = 0;
    return S_OK;
}

HRESULT CLoggedTag::XUsedDataBase::GetValue2(LONG* kind)
{
    if (!kind)
        return E_POINTER;
    *kind = !m_outer->m_isChronology ? 2 : m_outer->m_isAnalog ? 0 : 1;
    return S_OK;
}

HRESULT CLoggedTag::XUsedDataBase::GetValue3(LONG* tableIndex)
{
    if (!tableIndex)
        return E_POINTER;
    *tableIndex = m_outer->m_isChronology ? -1 : m_outer->m_tableIndex;
    return S_OK;
}

// ---- Resolution outside a control

namespace {

// A control that has only a station file: no curves, no container, in user mode.
class CStationFileOwner : public CLoggedTagOwner
{
public:
    // Gives ResolveLoggedTag the station file alone. User mode and null container documents keep
    // RegisterWithContainer from registering, so only the station file decides.
    explicit CStationFileOwner(const CString& stationFile) : m_stationFile(stationFile) {}
    CBaseChart* GetAppearance() override { return nullptr; }
    CString GetStationFile() override { return m_stationFile; }
    void OnLoggedTagModified() override {}
    COLORREF TranslateLoggedTagColor(OLE_COLOR color) override { return color; }
    BOOL IsUserMode() override { return TRUE; }
    IGlimmarViewDoc* GetLoggedTagContainerDoc() override { return nullptr; }
    IGlimmarViewDoc2* GetLoggedTagContainerDoc2() override { return nullptr; }
    void OnLoggedTagAdded(CLoggedTag*) override {}
    void OnLoggedTagRemoved(CLoggedTag*) override {}
    void OnLoggedTagsChanged() override {}

private:
    CString m_stationFile;
};

} // namespace

CString ResolveLoggedTagLine(const CString& stationFile, const CString& name, LONG type, int& status)
{
    // status stays 1 unless resolution succeeds.
    status = 1;
    if (name.IsEmpty())
        return "error no logged tag name";
    CStationFileOwner owner(stationFile);
    // Created on the heap like any automation object, and let go by ExternalRelease rather than
    // delete.
    CLoggedTag* tag = new CLoggedTag();
    tag->m_owner = &owner;
    CString why;
    const HRESULT hr = tag->ResolveLoggedTag(name, type, &why);
    CString line;
    if (hr == S_OK) {
        status = 0;
        // Example line: "resolved chronology=1 analog=0 table=-1 address=80 type=3".
        line = "resolved chronology=" + DecimalText(tag->m_isChronology ? 1 : 0) +
               " analog=" + DecimalText(tag->m_isAnalog ? 1 : 0) +
               " table=" + DecimalText(tag->m_tableIndex) + " address=" + DecimalText(tag->m_tagAddress) +
               " type=" + DecimalText(tag->m_type);
    } else {
        line = "error " + (why.IsEmpty() ? CString("the logged tag could not be resolved") : why);
    }
    // The owner lives in this stack frame, so the tag is detached before it is released.
    tag->m_owner = nullptr;
    tag->ExternalRelease();
    return line;
}

// ---- The collection

CLoggedTagCollection::CLoggedTagCollection(CLoggedTagOwner* owner)
    : COleArray(RUNTIME_CLASS(CLoggedTag)), m_owner(owner)
{
}

void CLoggedTagCollection::DetachOwner()
{
    // Afterwards no tag points at the departing owner, and later puts skip the chart and the
    // notifications.
    m_owner = nullptr;
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (CLoggedTag* tag = GetTag(i))
            tag->m_owner = nullptr;
}

CLoggedTag* CLoggedTagCollection::GetTag(INT_PTR index) const
{
    return static_cast<CLoggedTag*>(GetElement(index));
}

void CLoggedTagCollection::OnAdd(CCmdTarget* element)
{
    auto* tag = static_cast<CLoggedTag*>(element);
    // Indices are renumbered from array position, so the new tag has its place before it is
    // resolved and announced.
    tag->m_owner = m_owner;
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (CLoggedTag* each = GetTag(i))
            each->m_index = int(i);
    // A name the component does not know leaves the tag as it came: it joins all the same.
    tag->ResolveLoggedTag(tag->m_tagName, tag->m_type);
    if (tag->m_owner)
        tag->m_owner->OnLoggedTagAdded(tag);
}

void CLoggedTagCollection::OnAccept(CCmdTarget* element)
{
    // A script's tag came free, its name unresolved: the chart's station file must give it, as
    // it must for a put on a tag of the chart. A container's identifier is the container's.
    auto* tag = static_cast<CLoggedTag*>(element);
    // Only a named tag without a container identifier is checked. On success the component's
    // flags, table and address are written into the tag, but it is not registered.
    if (!m_owner || tag->m_tagName.IsEmpty() || tag->m_loggedTagId != 0)
        return;
    const CString stationFile = m_owner->GetStationFile();
    CString why;
    if (tag->ResolveThroughComponent(stationFile, tag->m_tagName, tag->m_type, &why) != S_OK)
        RefuseName(tag->m_tagName, stationFile, why);
}

void CLoggedTagCollection::OnRemove(CCmdTarget* element)
{
    auto* tag = static_cast<CLoggedTag*>(element);
    // The place is saved before the owner hears of the removal.
    const int position = tag->m_index;
    if (tag->m_owner)
        tag->m_owner->OnLoggedTagRemoved(tag);
    // The tags behind it move up one place.
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (CLoggedTag* each = GetTag(i); each && each != tag && position >= 0 && each->m_index > position)
            --each->m_index;
    // The removed tag is left with no owner and no place.
    tag->m_owner = nullptr;
    tag->m_index = -1;
    if (m_owner)
        m_owner->OnLoggedTagsChanged();
}

CLoggedTag* CLoggedTagCollection::FindLoggedTag(BOOL chronology, LONG tableIndex, LONG address,
                                                BOOL analog) const
{
    // Returns the first match in array order. A chronology must match both register and analog
    // flag, while a table lookup compares the table index alone.
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CLoggedTag* tag = GetTag(i);
        if (!tag)
            continue;
        if (chronology) {
            if (tag->m_isChronology && tag->m_tagAddress == address && bool(tag->m_isAnalog) == bool(analog))
                return tag;
        } else if (tag->m_tableIndex == tableIndex) {
            return tag;
        }
    }
    return nullptr;
}

INT_PTR CLoggedTagCollection::LoggedTagsAtAddress(LONG address, BOOL analog, CLoggedTagList& list) const
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        CLoggedTag* tag = GetTag(i);
        // Adds to whatever the list already holds, without repeats, and returns its whole size.
        if (tag && tag->m_tagAddress == address && bool(tag->m_isAnalog) == bool(analog))
            AddUniqueLoggedTag(list, tag);
    }
    return INT_PTR(list.size());
}

void CLoggedTagCollection::ResetValueCounts()
{
    // Clears each tag's count of received values.
    for (INT_PTR i = 0; i < GetSize(); ++i)
        if (CLoggedTag* tag = GetTag(i))
            tag->m_valuesReceived = 0;
}

void CLoggedTagCollection::ExchangeProperties(CPropExchange* px)
{
    // A state without the count holds no tags.
    short count = px->IsLoading() ? 0 : short(GetSize() < kMaxLoggedTags ? GetSize() : kMaxLoggedTags);
    PX_Short(px, "NumberLoggedTags", count);
    if (px->IsLoading()) {
        RemoveAll();
        const INT_PTR wanted = count < 0 ? 0 : count > kMaxLoggedTags ? kMaxLoggedTags : count;
        // SetAtGrow bypasses OnAdd, so there is no renumbering, resolution or owner call here;
        // each tag resolves its stored name in its own exchange.
        for (INT_PTR i = 0; i < wanted; ++i) {
            auto* tag = new CLoggedTag();
            tag->m_owner = m_owner;
            tag->m_index = int(i);
            // The array takes over the tag's first reference. The hooks stay out of it: the
            // control adds the curves when its window is made, from the loaded properties.
            CObArray::SetAtGrow(i, tag);
        }
    }
    // The same loop serves save and load, so each tag's suffix is its array place.
    for (INT_PTR i = 0; i < GetSize() && i < kMaxLoggedTags; ++i)
        if (CLoggedTag* tag = GetTag(i))
            tag->ExchangeProperties(px, int(i));
}
