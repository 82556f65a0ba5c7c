// What a data-bound control learns from its container (containerservices.h), and the members
// of CPellinxCtrl that ask it.
#include "framework/containerservices.h"

#include "framework/engine.h"
#include "framework/modulehelpers.h"
#include "framework/tagbrowserlookup.h"

#include "com/quorixdata.h"
#include "exceptions.h"
#include "format.h"
#include "resstring.h"

#include "base/timebase.h"
#include "com/bstr.h"
#include "com/objbase.h"
#include "com/variant.h"

#include <cctype>
#include <memory>
#include <string>
#include <utility>

IMPLEMENT_DYNAMIC(CPellinxDispatchException, CException)

void ThrowPellinxDispatchException(WORD code, const CString& description)
{
    // The exception is thrown by value, so handlers that catch CException& also catch it.
    throw CPellinxDispatchException(code, description);
}

namespace {

void ThrowIfFailed(HRESULT hr)
{
    // Every failing HRESULT becomes a thrown COM error; S_FALSE and other success codes pass.
    if (FAILED(hr))
        ThrowComError(hr);
}

CString TextOf(BSTR text)
{
    return CString(Utf8FromBstr(text).c_str());
}

// A BSTR out parameter read into a string; the call's HRESULT.
template <class Call> HRESULT ReadText(CString& text, Call call)
{
    // value starts null, so SysFreeString gets a pointer it accepts even when the call wrote
    // nothing. The BSTR is freed whatever the result, and text is left untouched on failure.
    BSTR value = nullptr;
    const HRESULT hr = call(&value);
    if (SUCCEEDED(hr))
        text = TextOf(value);
    SysFreeString(value);
    return hr;
}

// The engine's present connection type: 2 the web server, 1 a socket (baud rate 0), 0 serial.
LONG EngineConnectionType(CCommEngine& engine)
{
    // HTTP mode is checked first, so an engine in HTTP mode reports 2 whatever its baud rate. A
    // baud rate of 0 is how a socket is told apart from serial.
    if (engine.IsHttpMode())
        return 2;
    return engine.GetBaudRate() == 0 ? 1 : 0;
}

// The file name's extension after its last '.', or empty.
CString ExtensionOf(const CString& path)
{
    // The last separator of either kind bounds the search. For "a.b\\c" the dot lies before the
    // slash, so the result is empty. For "c:\\x.gmk" the result is "gmk", and a trailing dot gives
    // an empty extension.
    const std::string& text = path.Str();
    const size_t slash = text.find_last_of("\\/");
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return CString();
    return CString(text.substr(dot + 1).c_str());
}

} // namespace

// ---- The connection

bool SamePortName(const CString& a, const CString& b)
{
    // When either name starts with '/', the two compare exactly, so "/dev/ttyS0" does not match
    // "/dev/TTYS0". Other names compare byte by byte without case, so "com3" matches "COM3".
    const std::string& left = a.Str();
    const std::string& right = b.Str();
    const bool leftPath = !left.empty() && left[0] == '/';
    const bool rightPath = !right.empty() && right[0] == '/';
    if (leftPath || rightPath)
        return left == right;
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(left[i])) !=
            std::toupper(static_cast<unsigned char>(right[i])))
            return false;
    }
    return true;
}

// True only when the asked link is the one the engine has: the same on/off state and the same
// connection type. Then, for serial, the same rate, port and parity must match, and for a socket
// the same address. A container asking for serial at 9600 while the engine runs serial at 19200
// gives false.
bool CommParamsUnchanged(const SCommParams& params, CCommEngine& engine)
{
    // Open is the thread's connection, a port or the HTTP cycle: HTTP mode alone is a setting,
    // and an engine stopped in it is closed.
    const bool open = engine.IsConnectionOpen();
    // Any nonzero mode means "communicate": the first design compared the mode with 1, and a
    // mode of 2 restarted the link at every start of every control.
    if ((params.commMode != 0) != open)
        return false;
    if (params.type != EngineConnectionType(engine))
        return false;
    switch (params.type) {
    case 0:
        return DWORD(params.baudRate) == engine.GetBaudRate() &&
               SamePortName(params.portName, engine.GetPortName()) &&
               (params.evenParity != 0) == (engine.GetEvenParity() != 0);
    case 1:
        return SamePortName(params.address, engine.GetPortName());
    default:
        // The web server's host is not compared: a host alone does not reopen the link.
        return true;
    }
}

void ApplyCommParams(const SCommParams& params, CCommEngine& engine)
{
    // This only sets the engine's settings; it neither compares nor restarts. A socket is applied
    // as a comm state of rate 0 with its address as the port name, which is how
    // EngineConnectionType later recognises it. An unknown type changes nothing.
    switch (params.type) {
    case 0:
        engine.ApplyCommState(DWORD(params.baudRate));
        engine.SetParity(params.evenParity);
        engine.SetCommPort(params.portName);
        break;
    case 1:
        engine.ApplyCommState(0);
        engine.SetCommPort(params.address);
        break;
    case 2:
        engine.SetHttpMode(params.address, params.defaultStation);
        break;
    default:
        break;
    }
}

CCommRequestChangeCommParams::CCommRequestChangeCommParams(CPellinxCtrl& control)
    : CCommRequest(control.GetSafeHwnd())
{
}

void CCommRequestChangeCommParams::Execute()
{
    // An engine not set on the request falls back to the module's engine. Unchanged settings cost
    // nothing. Changed ones are applied and a restart is asked of the engine rather than done
    // here.
    CCommEngine& engine = m_engine ? *m_engine : GetCommEngine();
    if (CommParamsUnchanged(*this, engine))
        return;
    ApplyCommParams(*this, engine);
    engine.RequestRestart();
}

// ---- CPellinxCtrl's container services

namespace {

// A raising getter's IUnknown asked for I; null when the getter gave none or it lacks I.
template <class I, class Call> CComPtr<I> FetchAs(Call call)
{
    // A failing getter throws. A getter that succeeds with null, or with an object lacking I,
    // gives a null result, so callers test the pointer instead of an HRESULT.
    CComPtr<IUnknown> found;
    ThrowIfFailed(call(&found));
    CComPtr<I> result;
    if (found)
        ComQuery(found.Get(), &result);
    return result;
}

// Lacking the interface is not an error and gives null; any other failing HRESULT throws. The
// returned pointer carries a reference the caller must take over, which is why the callers Attach
// it.
template <class I> I* QuerySite(IOleClientSite* site)
{
    if (!site)
        return nullptr;
    I* result = nullptr;
    const HRESULT hr = site->QueryInterface(I::QxIid(), reinterpret_cast<void**>(&result));
    if (hr == E_NOINTERFACE)
        return nullptr;
    ThrowIfFailed(hr);
    return result;
}

} // namespace

// Passes the connection to the site's document as a named property. For a socket or web server the
// value is the port alone; for serial it is the port and rate after a comma, so COM1 at 9600 sends
// "COM1,9600". A site without a document or without the property interface gives S_OK, and a site
// whose query throws gives E_ACCESSDENIED.
HRESULT AskContainerConnection(IOleClientSite* site, const CString& port, DWORD baudRate, bool webServer)
{
    CComPtr<IGlimmarViewDoc> document;
    try {
        document.Attach(QuerySite<IGlimmarViewDoc>(site));
    } catch (CException&) {
        return E_ACCESSDENIED; // a form's site that cannot answer does not vouch for anything
    }
    CComPtr<IProperty> property;
    if (document)
        ComQuery(document.Get(), &property);
    if (!property)
        return S_OK;
    const bool socket = webServer || baudRate == 0;
    CString value = port;
    if (!socket)
        value.AppendFormat(",%lu", static_cast<unsigned long>(baudRate));
    BSTR name = BstrFromUtf8(socket ? kSiteEngineSocket : kSiteEngineSerial);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = BstrFromUtf8(value.Str());
    // The VARIANT owns its BSTR, so VariantClear frees it, while the name is freed separately.
    const HRESULT hr = property->SetProperty(name, text);
    VariantClear(&text);
    SysFreeString(name);
    // A container of an older viewer knows no such name: it has no rule to apply.
    return hr == E_INVALIDARG ? S_OK : hr;
}

// This and GetContainerDoc2 return a new reference or null, and throw on any failing query other
// than a missing interface. Callers attach the result to a smart pointer.
IGlimmarViewDoc* CPellinxCtrl::GetContainerDoc() const
{
    return QuerySite<IGlimmarViewDoc>(GetClientSite());
}

IGlimmarViewDoc2* CPellinxCtrl::GetContainerDoc2() const
{
    return QuerySite<IGlimmarViewDoc2>(GetClientSite());
}

// The connection counts as closed only when the manager plainly reports mode 0. No document, no
// manager, a failed read or a throw all count as open. mode starts at 1, so a get that succeeds
// without writing does not read as closed.
bool CPellinxCtrl::ContainerConnectionClosed() const
{
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        if (!document)
            return false;
        CComPtr<IDualComManager> manager =
            FetchAs<IDualComManager>([&](IUnknown** out) { return document->GetCommunicationManager(out); });
        SHORT mode = 1;
        return manager && SUCCEEDED(manager->get_CommMode(&mode)) && mode == 0;
    } catch (CException&) {
        // A container that cannot say closed nothing.
        return false;
    }
}

bool CPellinxCtrl::AwaitsContainerStart(ULONGLONG& until) const
{
    // until is set even when the answer is false: it is the control's creation tick plus the
    // engine's write bound.
    until = m_madeTick + GetCommEngine().GetWriteBoundMs();
    // The control waits only while no start has been told, the bound has not passed and the form
    // runs. The document must also name a default station with a non-empty station file, and the
    // container's connection must not be closed.
    if (m_startTold || GetTickCount64() >= until || !AmbientUserMode())
        return false;
    try {
        CComPtr<IGlimmarViewDoc> document;
        document.Attach(GetContainerDoc());
        if (!document)
            return false;
        CComPtr<IStation> station =
            FetchAs<IStation>([&](IUnknown** out) { return document->GetDefaultStation(out); });
        CString path;
        if (!station || FAILED(ReadText(path, [&](BSTR* out) { return station->GetStationFile(out); })) ||
            path.IsEmpty())
            return false;
    } catch (CException&) {
        // A container that cannot say which station starts nothing.
        return false;
    }
    return !ContainerConnectionClosed();
}

// Any failure after a station is found throws. The station file is stored before the slave address
// is read, so a failing address read leaves the new file beside the engine's old address.
void CPellinxCtrl::ReadStationFromContainer()
{
    CComPtr<IGlimmarViewDoc> document;
    document.Attach(GetContainerDoc());
    if (!document)
        return;
    CComPtr<IStation> station =
        FetchAs<IStation>([&](IUnknown** out) { return document->GetDefaultStation(out); });
    if (!station)
        return;
    CString path;
    ThrowIfFailed(ReadText(path, [&](BSTR* out) { return station->GetStationFile(out); }));
    m_stationText = path;
    LONG slave = 0;
    ThrowIfFailed(station->GetSlaveAddress(&slave));
    GetCommEngine().SetSlaveAddress(DWORD(slave));
}

void CPellinxCtrl::StartCommunication()
{
    // A form being designed communicates with nothing: the start comes when it runs.
    if (!AmbientUserMode()) {
        m_startDeferred = true;
        return;
    }
    // m_startTold is set before anything below can throw, so AwaitsContainerStart stops waiting
    // even when this start fails.
    m_startDeferred = false;
    m_startTold = true;
    ReadStationFromContainer();
    CComPtr<IGlimmarViewDoc> document;
    document.Attach(GetContainerDoc());
    if (!document)
        return;
    CComPtr<IDualComManager> manager =
        FetchAs<IDualComManager>([&](IUnknown** out) { return document->GetCommunicationManager(out); });
    if (!m_hWnd)
        return;
    auto request = std::make_unique<CCommRequestChangeCommParams>(*this);
    if (!manager)
        ThrowComError(E_POINTER);

    // The HRESULTs of these getters are not checked. A value the manager does not give leaves that
    // field of the request as it was.
    manager->get_Baudrate(&request->baudRate);
    manager->get_Type(&request->type);
    ReadText(request->address, [&](BSTR* out) { return manager->get_TcpIpAddress(out); });
    try {
        ReadText(request->defaultStation, [&](BSTR* out) { return manager->get_DefaultSorvikStation(out); });
    } catch (CException&) {
        // A manager without a default station still gives the rest of its settings.
    }
    LONG parity = 0;
    manager->get_Parity(&parity);
    request->evenParity = parity != 0;
    ReadText(request->portName, [&](BSTR* out) { return manager->get_PortName(out); });
    request->stationName = m_stationText;
    SHORT mode = 0;
    manager->get_CommMode(&mode);
    request->commMode = mode;

    CCommEngine& engine = GetCommEngine();
    // Mode 0 switches communication off and stops the thread. Nothing is applied or queued, so the
    // engine keeps its last settings.
    engine.SetCommunicationOff(request->commMode == 0);
    if (request->commMode == 0) {
        engine.StopThread();
        return;
    }
    if (engine.OwnsConnection()) {
        // The engine thread owns the connection: it applies the change itself, in either cycle.
        engine.m_requestQueue.Add(request.release());
        return;
    }
    // Otherwise the settings are applied here, on this thread, without comparing them first. The
    // thread starts only when the control has a station file.
    ApplyCommParams(*request, engine);
    if (!request->stationName.IsEmpty()) {
        engine.SetControlStart(TRUE);
        // The container's open may be a script's (a form another form's script loaded): the
        // run's boxes are then that charge's.
        engine.StartThread(TakeModalLoopToken());
    }
}

LRESULT CPellinxCtrl::OnAccessLevelMessage(WPARAM wParam, LPARAM)
{
    // A document query that throws is only traced, and the access level then goes nowhere. The
    // SetProperty result is ignored, and the handler returns 0 in every case.
    CComPtr<IGlimmarViewDoc> document;
    try {
        document.Attach(GetContainerDoc());
    } catch (CException& e) {
        Trace("pellinx", "the access level found no document: %s", e.GetErrorText().GetString());
    }
    CComPtr<IProperty> property;
    if (document)
        ComQuery(document.Get(), &property);
    if (property) {
        VARIANT level;
        VariantInit(&level);
        level.vt = VT_I4;
        level.lVal = LONG(wParam);
        BSTR name = BstrFromUtf8("SorvikAccessLevel");
        property->SetProperty(name, level);
        SysFreeString(name);
    }
    return 0;
}

void CPellinxCtrl::ReadTagFromContainer(LONG tagId, CString& name, LONG& address, int& type, int& format,
                                        LONG& length)
{
    CComPtr<IGlimmarViewDoc> document;
    document.Attach(GetContainerDoc());
    if (!document)
        return;
    // An id of -1 means no tag: the address becomes -1 and the format 0, while the name and type
    // keep their values.
    if (tagId == -1) {
        address = -1;
        format = 0;
        return;
    }
    // Any id whose low word is 0xFFFF, such as 0x0001FFFF, leaves every output as given.
    if ((tagId & 0xFFFF) == 0xFFFF)
        return;
    CComPtr<IGMETag> tag;
    ThrowIfFailed(document->GetTag(tagId, &tag));
    if (!tag) {
        address = -1;
        type = kAddressWord;
        format = 0;
        return;
    }
    SHORT unavailable = 0;
    tag->GetUnavailable(&unavailable);
    // An unavailable tag clears only the address and name; the type, format and length keep the
    // caller's values.
    if (unavailable) {
        address = -1;
        name.Empty();
        return;
    }
    LONG value = 0;
    tag->GetAddress(&value);
    address = value;
    ReadText(name, [&](BSTR* out) { return tag->GetName(out); });
    LONG typeWord = 0;
    tag->GetTypeWord(&typeWord);
    type = TagTypeFromFlags(typeWord);
    SHORT kind = 0;
    tag->GetKind(&kind);
    // The tag's kind sets or clears the engineer format. A nonzero kind sets it, and a zero kind
    // clears only an engineer format, leaving any other format as the caller had it.
    if (kind != 0)
        format = kEngineerFormat;
    else if (format == kEngineerFormat)
        format = 0;
    ReadTextTagLength(tag.Get(), typeWord, length);
}

void CPellinxCtrl::FindContainerTag(const CString& name, BOOL& fixedType, int& format, LONG& tagId,
                                    LONG& address, int& type, LONG& length)
{
    CComPtr<IGlimmarViewDoc> document;
    document.Attach(GetContainerDoc());
    // Lookups happen only while the form is being designed. In user mode, or with no document,
    // every output stays as given.
    if (!document || AmbientUserMode())
        return;
    // An SVP project name binds to id -1 and address 0 without asking the container.
    if (IsSvpProjectName(m_stationText, name)) {
        tagId = -1;
        address = 0;
        return;
    }
    CComPtr<IStation> station =
        FetchAs<IStation>([&](IUnknown** out) { return document->GetDefaultStation(out); });
    if (!station)
        return;
    // The engineer format looks up a text tag, but a fixed type overrides it, falling back to
    // format 0 and a plain lookup.
    bool terminal = format == kEngineerFormat;
    if (fixedType && terminal) {
        terminal = false;
        format = 0;
    }
    LONG stationId = 0;
    station->GetId(&stationId);
    BSTR text = BstrFromUtf8(name.Str());
    LONG result = -1;
    const HRESULT hr = terminal ? document->LookupTextTag(stationId, text, &tagId, &result)
                                : document->LookupTag(stationId, text, &tagId, &result);
    SysFreeString(text);
    // A container that does not look tags up (the viewer refuses every lookup) leaves the binding
    // as the control resolved it itself, through its station file.
    if (FAILED(hr)) {
        Trace("pellinx", "the container looked no tag up: 0x%08X", unsigned(hr));
        return;
    }
    // On 0 the tag was found, and its address is taken; type and length are taken only when the
    // type is not fixed. On 1 the binding goes to address 0x5600 as a word and the type is
    // unfixed. On 2 and 3 there is no address, and any other result leaves the outputs.
    switch (result) {
    case 0: {
        CComPtr<IGMETag> tag;
        ThrowIfFailed(document->GetTag(tagId, &tag));
        if (!tag)
            break;
        LONG value = 0;
        tag->GetAddress(&value);
        address = value;
        LONG typeWord = 0;
        tag->GetTypeWord(&typeWord);
        if (!fixedType)
            type = TagTypeFromFlags(typeWord);
        SHORT kind = 0;
        tag->GetKind(&kind);
        if (kind == 0 && terminal)
            format = 0;
        if (!fixedType)
            ReadTextTagLength(tag.Get(), typeWord, length);
        break;
    }
    case 1:
        address = 0x5600;
        type = kAddressWord;
        fixedType = FALSE;
        break;
    case 2:
    case 3:
        address = -1;
        break;
    default:
        break;
    }
}

// ---- Tags

int TagTypeFromFlags(LONG typeWord)
{
    // The low four bits and bit 8 choose the kind, and bit 4 chooses signedness. With bit 8 inside
    // the mask, a word that has it set matches no case and reads as kAddressInt. For example, 0x12
    // gives kAddressWord, 0x02 gives kAddressInt and 0x102 falls to the default.
    const bool unsignedKind = (typeWord & 0x10) != 0;
    switch (typeWord & 0x10F) {
    case 0:
        return kAddressDigital;
    case 1:
        return unsignedKind ? kAddressByte : kAddressSignedByte;
    case 2:
        return unsignedKind ? kAddressWord : kAddressInt;
    case 3:
        return unsignedKind ? kAddressDWord : kAddressLong;
    case 4:
        return kAddressFloat;
    case 5:
        return kAddressTextTag;
    case 8:
        return kAddressString;
    default:
        return kAddressInt;
    }
}

bool IsSvpProjectName(const CString& stationFile, const CString& tagName)
{
    // The station file must end in "gmk" in any case, and the tag name must hold no dot.
    // "plant.GMK" with "Line1" matches, while "Line1.Speed" does not.
    return ExtensionOf(stationFile).CompareNoCase("gmk") == 0 && tagName.Find('.') < 0;
}

void ReadTextTagLength(IUnknown* tag, LONG typeWord, LONG& length)
{
    // length changes only for a text tag whose object offers the text-tag interface and answers
    // the length call. Otherwise it keeps the caller's value.
    if (!tag || TagTypeFromFlags(typeWord) != kAddressTextTag)
        return;
    CComPtr<ITextTagInfo> info;
    if (FAILED(ComQuery(tag, &info)) || !info)
        return;
    LONG value = length;
    if (SUCCEEDED(info->GetStringLength(&value)))
        length = value;
}

void ResolveTagFromBrowser(const CString& stationFile, const CString& tagName, IUnknown** browser,
                           IUnknown** tag)
{
    *browser = nullptr;
    *tag = nullptr;
    // The stricter rules of the selection controls: a plain device type, a ProgID, in-process.
    CComPtr<IUnknown> component;
    CString why;
    const HRESULT created = CreateStationFileBrowser(stationFile, &component, &why);
    // S_FALSE from the browser's creation is not a failure here; it is refused as not supported.
    if (created == S_FALSE)
        AfxThrowNotSupportedException();
    if (FAILED(created) || !component) {
        Trace("pellinx", "%s", why.GetString());
        // The dispatch exceptions carry codes: 2 when there is no browser, 3 when the file does
        // not open and 4 when the tag is not found. Both outputs were nulled first, so any throw
        // leaves them null.
        ThrowPellinxDispatchException(2, LoadResString(IDS_NO_TAG_BROWSER));
    }
    CComPtr<ITagBrowserOptions> options;
    // Selection mode -1 is set only when the component offers the options interface, and a failure
    // to set it then throws.
    if (SUCCEEDED(ComQuery(component.Get(), &options)) && options)
        ThrowIfFailed(options->SetSelectionMode(-1));

    CComPtr<ITagBrowser> file;
    ComQuery(component.Get(), &file);
    BSTR path = BstrFromUtf8(stationFile.Str());
    const HRESULT opened = file ? file->Open(path) : E_NOINTERFACE;
    SysFreeString(path);
    if (FAILED(opened)) {
        // The component's reason after the message: the file missing, not a file, or its bad line.
        CString text = FormatResourceMessage(IDS_STATION_NOT_OPENED, stationFile.GetString());
        if (const std::string reason = TagBrowserOpenError(file.Get()); !reason.empty())
            text += CString(" ") + reason.c_str();
        ThrowPellinxDispatchException(3, text);
    }
    CComPtr<IStation> station = FetchAs<IStation>([&](IUnknown** out) { return file->GetStation(out); });
    if (!station)
        ThrowComError(E_NOINTERFACE);

    BSTR name = BstrFromUtf8(tagName.Str());
    LONG holds = 0;
    const HRESULT selected = station->HasTag(name, 0x17, &holds);
    SysFreeString(name);
    // A failed check and a zero answer both count as not found. The tag is then read as the
    // station's tag 0.
    if (FAILED(selected) || holds == 0)
        ThrowPellinxDispatchException(
            4, FormatResourceMessage(IDS_TAG_NOT_FOUND, tagName.GetString(), stationFile.GetString()));
    CComPtr<IUnknown> selectedTag;
    station->GetTag(0, &selectedTag);
    CComPtr<ITag> found;
    if (selectedTag)
        ComQuery(selectedTag.Get(), &found);
    if (!found)
        ThrowPellinxDispatchException(
            4, FormatResourceMessage(IDS_TAG_NOT_FOUND, tagName.GetString(), stationFile.GetString()));
    *browser = component.Detach();
    *tag = found.Detach();
}

BOOL ResolveTagBinding(const CString& stationFile, const CString& tagName, int& format, LONG& address,
                       int& type, LONG& length, LONG* rangeFlag, float* minimum, float* maximum)
{
    // A missing station file throws code 1, and an SVP project name binds to address 0 with
    // nothing else changed.
    if (stationFile.IsEmpty())
        ThrowPellinxDispatchException(1, LoadResString(IDS_NO_STATION_FILE));
    if (IsSvpProjectName(stationFile, tagName)) {
        address = 0;
        return TRUE;
    }
    CComPtr<IUnknown> browser;
    CComPtr<IUnknown> found;
    {
        IUnknown* browserOut = nullptr;
        IUnknown* tagOut = nullptr;
        ResolveTagFromBrowser(stationFile, tagName, &browserOut, &tagOut);
        // The smart pointers take over both detached references, keeping the browser alive beside
        // the tag until return.
        browser.Attach(browserOut);
        found.Attach(tagOut);
    }
    CComPtr<ITag> tag;
    ComQuery(found.Get(), &tag);
    LONG typeWord = 0;
    // The engineer format binds to the tag's text companion as a string. rangeFlag becomes 1 when
    // the companion's range word is 0, and the limits go to a scratch float when the caller passes
    // null.
    if (format == kEngineerFormat) {
        CComPtr<ITerminalInfo> terminal =
            FetchAs<ITerminalInfo>([&](IUnknown** out) { return tag->GetTextCompanion(out); });
        if (!terminal)
            ThrowPellinxDispatchException(
                5, FormatResourceMessage(IDS_NO_TERMINAL_INFO, tagName.GetString(), stationFile.GetString()));
        LONG value = 0;
        ThrowIfFailed(terminal->GetAddress(&value));
        address = value;
        type = kAddressString;
        LONG rangeWord = 0;
        terminal->Reserved4(&rangeWord);
        if (rangeFlag)
            *rangeFlag = rangeWord == 0 ? 1 : 0;
        float limit = 0;
        terminal->Reserved10(minimum ? minimum : &limit);
        terminal->Reserved11(maximum ? maximum : &limit);
    } else {
        LONG value = 0;
        ThrowIfFailed(tag->GetAddress(&value));
        address = value;
        ThrowIfFailed(tag->GetTypeWord(&typeWord));
        type = TagTypeFromFlags(typeWord);
    }
    // The type word is read again here because the engineer path never read it, so the text length
    // is read on either path.
    tag->GetTypeWord(&typeWord);
    ReadTextTagLength(tag.Get(), typeWord, length);
    return TRUE;
}

// Each flag moves only from 0 to 1: compare_exchange leaves a flag holding any nonzero value
// untouched. The two flags change separately, not as one atomic step.
void TagBinding::MarkWritten(TagBinding& binding)
{
    LONG expected = 0;
    binding.m_written.compare_exchange_strong(expected, 1);
    expected = 0;
    binding.m_accepted.compare_exchange_strong(expected, 1);
}
