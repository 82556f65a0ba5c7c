/*
 * Drives one modem data call through the telephony line API and reports its course to a client
 * sink registered in the callback table. Create finds the device, checks that it can make data
 * calls and, when its flags ask for it, opens the line to wait for calls. Dial opens its own line
 * and places a call. The line layer's messages come in through OnLineMessage and move m_nStatus
 * from Idle through Owned, Dialing or Offering, Connected, DroppingLine and ClosingCall back to
 * Idle. The caller's thread and the telephony thread share the fields under the recursive m_lock.
 * An asynchronous request is remembered by id and kind, so only its own LINE_REPLY acts on it.
 */
#include "modem.h"

#include "module.h"
#include "serialport.h"
#include "trace.h"

#include "callbacktable.h"

#include "kernel/handles.h"
#include "kernel/sync.h"
#include "telephony/devconfig.h"
#include "telephony/dialstring.h"

#include <cstring>
#include <utility>

namespace portshare {

namespace {

// The line and address status messages that Dial asks the layer for through lineSetStatusMessages.
constexpr DWORD kLineStates = 0x00041FCF;
constexpr DWORD kAddressStates = 0x00000120;

// Only writes a trace line and returns; the caller decides what happens next, so the state change
// that follows still takes place.
void TraceAssert(int line)
{
    PsTrace("ASSERT FAILED IN %s, LINE %d\n", "Modem", line);
}

// A VARSTRING of the given size, grown once to what the layer says it needs.
template <class Call> LONG ReadVarString(std::vector<BYTE>& buffer, size_t first, Call call)
{
    // dwTotalSize tells the layer how much room it has, and the layer answers with dwNeededSize.
    buffer.assign(first, 0);
    reinterpret_cast<VARSTRING*>(buffer.data())->dwTotalSize = DWORD(first);
    LONG rc = call(reinterpret_cast<VARSTRING*>(buffer.data()));
    const DWORD needed = reinterpret_cast<VARSTRING*>(buffer.data())->dwNeededSize;
    // Example: the first call with 12 bytes reports that 300 are needed, so the buffer is
    // reassigned to 300 bytes and the call is made once more. A failed first call, a buffer
    // already big enough, or a need over 65536 bytes returns the first result unchanged.
    if (rc != 0 || needed <= buffer.size() || needed > 65536)
        return rc;
    buffer.assign(needed, 0);
    reinterpret_cast<VARSTRING*>(buffer.data())->dwTotalSize = needed;
    return call(reinterpret_cast<VARSTRING*>(buffer.data()));
}

// The string part of a VARSTRING, checked to lie inside the buffer.
bool StringOf(const std::vector<BYTE>& buffer, const BYTE*& data, size_t& size)
{
    const auto* v = reinterpret_cast<const VARSTRING*>(buffer.data());
    // The offset is checked first so that buffer.size() minus the offset cannot wrap. Example:
    // with a 100-byte buffer, offset 90 and size 20, the size is over the 10 bytes left and the
    // string is rejected. An empty string is rejected too.
    if (v->dwStringSize == 0 || v->dwStringOffset > buffer.size() ||
        v->dwStringSize > buffer.size() - v->dwStringOffset)
        return false;
    data = buffer.data() + v->dwStringOffset;
    size = v->dwStringSize;
    return true;
}

} // namespace

const char* ModemStatusName(LONG status)
{
    static const char* const kNames[] = {"Idle",        "Dialing", "Connected", "DroppingLine",
                                         "ClosingCall", "Owned",   "Offering"};
    // A status from 0 to 6 names its table entry; any other value, such as -1 or 7, gets the
    // placeholder.
    return status >= 0 && status < LONG(std::size(kNames)) ? kNames[status] : "___UNDEFINED___";
}

CModem::CModem()
{
    PsTrace("MultiPellin: CModem c'tor, this = 0x%p\n", static_cast<void*>(this));
}

// AddUse may throw an HRESULT, which is returned as the construction error. m_hasUse records that
// the use was taken, so the destructor releases only a use it holds.
HRESULT CModem::FinalConstruct()
{
    try {
        ModemManager().AddUse();
    } catch (HRESULT hr) {
        return hr;
    }
    m_hasUse = true;
    return S_OK;
}

CModem::~CModem()
{
    PsTrace("MultiPellin: CModem d'tor, this = 0x%p\n", static_cast<void*>(this));
    {
        // The object leaves the module's modem set first, under the module's own lock, before its
        // call and line handles are released.
        CModuleState& m = Module();
        std::lock_guard<std::mutex> guard(m.modemLock);
        m.modems.erase(this);
    }
    if (m_hCall) {
        const LONG rc = lineDeallocateCall(m_hCall);
        if (rc < 0)
            PsTrace("MultiPellin: ~CModem, lineDeallocateCall, error %X\n", unsigned(rc));
    }
    if (m_hLine) {
        const LONG rc = lineClose(m_hLine);
        if (rc < 0)
            PsTrace("MultiPellin: ~CModem, lineClose, error %X\n", unsigned(rc));
        m_hLine = 0;
    }
    // Revokes the sink's cookie, which drops the callback table's reference to the client's sink.
    Unadvise();
    if (m_pSerialPort)
        m_pSerialPort->Release();
    // Last: it may stop the telephony thread (at once when this runs on it).
    if (m_hasUse)
        ModemManager().ReleaseUse();
}

LONG CModem::PermanentId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_dwPermanentId;
}

DWORD CModem::LinePermanentId()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_linePermanentId;
}

LONG CModem::Status()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nStatus;
}

// Dial and MonitorIncomingCalls call this before they pass this object to lineOpen, so it is in
// the module's set by the time the line can report anything. The destructor takes it out again.
void CModem::Register()
{
    CModuleState& m = Module();
    std::lock_guard<std::mutex> guard(m.modemLock);
    m.modems.insert(this);
}

HRESULT CModem::CheckCallbackError()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // m_hrCallback is set only by GetCallback, when the table lookup fails for the current cookie.
    // Nothing in this file clears it, so every entry point that checks it keeps returning that
    // error.
    if (FAILED(m_hrCallback)) {
        PsTrace("MultiPellin: CModem has a callback error: 0x%X\n", unsigned(m_hrCallback));
        return m_hrCallback;
    }
    return S_OK;
}

// ---- Events: fired on the caller's thread or the telephony thread, never under the lock ----

CComPtr<IModemEvents> CModem::GetCallback()
{
    // The cookie is copied under the lock, and the table is asked without the lock held, because
    // the lookup calls into the client's object.
    DWORD cookie;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        cookie = m_dwCallbackCookie;
    }
    if (!cookie)
        return {};
    CComPtr<IModemEvents> callback;
    const HRESULT hr = portshare::GetCallback(cookie, IID_IModemEvents, reinterpret_cast<void**>(&callback));
    if (FAILED(hr)) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A sink withdrawn meanwhile is no error: there is just nobody to tell.
        if (m_dwCallbackCookie == cookie) {
            m_hrCallback = hr;
            PsTrace("MultiPellin: CModem::GetCallback failed on GetInterfaceFromGlobal, hr=0x%X\n",
                    unsigned(hr));
        }
        return {};
    }
    return callback;
}

// Each Fire method gets a new reference through GetCallback and drops it when the smart pointer
// goes. With no sink advised, or a failed lookup, nothing is called.
void CModem::FireStatusChange(LONG status)
{
    PsTrace("MultiPellin: CModem::OnStatusChange: %s\n", ModemStatusName(status));
    if (CComPtr<IModemEvents> callback = GetCallback()) {
        callback->OnStatusChange(status);
        PsTrace("MultiPellin : pCallback->OnStatusChange, thread 0x%X\n", unsigned(GetCurrentThreadId()));
    }
}

void CModem::FireConnected(ISerialPort* port, LONG incoming)
{
    if (CComPtr<IModemEvents> callback = GetCallback()) {
        callback->OnConnected(port, incoming);
        PsTrace("MultiPellin : pCallback->OnConnected, thread 0x%X\n", unsigned(GetCurrentThreadId()));
    }
}

void CModem::FireDisconnected(LONG success, ULONG code)
{
    if (CComPtr<IModemEvents> callback = GetCallback()) {
        callback->OnDisconnected(success, code);
        PsTrace("MultiPellin : pCallback->OnDisconnected, thread 0x%X\n", unsigned(GetCurrentThreadId()));
    }
}

void CModem::FireConnectionFailed(ULONG code)
{
    if (CComPtr<IModemEvents> callback = GetCallback()) {
        callback->OnConnectionFailed(code);
        PsTrace("MultiPellin : pCallback->OnConnectionFailed, thread 0x%X\n", unsigned(GetCurrentThreadId()));
    }
}

void CModem::SetStatus(LONG status)
{
    {
        // Setting the status the modem already has is only traced; the new value is stored and the
        // event fires anyway.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        PsTrace("MultiPellin: CModem::SetStatus(%s) - Current Status = %s\n", ModemStatusName(status),
                ModemStatusName(m_nStatus));
        if (m_nStatus == status)
            TraceAssert(__LINE__);
        m_nStatus = status;
    }
    FireStatusChange(status);
}

// Compare-and-set. Dial uses it so that only one caller can leave Idle, and CloseCall uses it to
// learn whether a drop was under way. Example: when the status is Connected, ChangeStatusIf(Idle,
// Owned) returns false and fires nothing.
bool CModem::ChangeStatusIf(LONG from, LONG to)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_nStatus != from)
            return false;
        PsTrace("MultiPellin: CModem::SetStatus(%s) - Current Status = %s\n", ModemStatusName(to),
                ModemStatusName(m_nStatus));
        m_nStatus = to;
    }
    // The change is made under the lock; the client hears of it after, so it may call back in.
    FireStatusChange(to);
    return true;
}

void CModem::SetPendingRequest(LONG id, RequestKind kind)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Request ids from the line layer are positive. A second request while one is pending is only
    // traced and then replaces it, so LineReply ignores the reply to the first.
    if (id <= 0 || m_nRequestId != 0)
        TraceAssert(__LINE__);
    m_nRequestId = id;
    m_nRequestKind = kind;
}

void CModem::ClearPendingRequest()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_nRequestId = 0;
    m_nRequestKind = NoRequest;
}

void CModem::GoIdle()
{
    // Ends a hang-up or a failed dial: the Idle event fires first, then the hang-up flag is
    // cleared so that a later AsyncHangup can run.
    SetStatus(Idle);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bHangingUp = 0;
}

// ---- Create and the device ----

HRESULT CModem::Create(LONG dwPermanentId, BSTR bsName, LONG dwFlags)
{
    HRESULT hr = CheckCallbackError();
    if (FAILED(hr))
        return hr;
    // By name, a name is needed: an empty one would match the last modem of any name.
    if (dwPermanentId == 0 && SysStringLen(bsName) == 0)
        return E_INVALIDARG;
    try {
        DWORD version = 0;
        LONG device;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            // A modem that is not Idle keeps its device: Create returns E_BADDIAL while a dial or
            // call holds it.
            if (m_nStatus != Idle)
                return E_BADDIAL;
            m_dwPermanentId = dwPermanentId;
            version = m_dwApiVersion;
        }
        // FindDevice runs without the lock and may update the version. Both results are stored
        // afterwards, and a device of -1 means that nothing matched.
        device = ModemManager().FindDevice(dwPermanentId, bsName, version);
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_dwDeviceId = device;
            m_dwApiVersion = version;
        }
        if (device == -1)
            return E_MODEMNOTFOUND;
        if (!CheckCapabilities())
            return E_MODEMNOTCAPABLE;
        CloseLineHandle(); // a line a former Create opened to wait for calls
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_dwFlags = dwFlags;
        }
        MonitorIncomingCalls();
        return S_OK;
    } catch (HRESULT error) {
        return error;
    }
}

bool CModem::CheckCapabilities()
{
    std::vector<BYTE> caps;
    DWORD device;
    DWORD version;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        device = DWORD(m_dwDeviceId);
        version = m_dwApiVersion;
    }
    // A failure to read the capabilities throws, and Create returns it as E_FAIL. A device that is
    // not a data modem only returns false, which becomes E_MODEMNOTCAPABLE.
    if (!ModemManager().ReadDevCaps(device, version, true, caps))
        throw HRESULT(E_FAIL);
    const auto* c = reinterpret_cast<const LINEDEVCAPS*>(caps.data());
    if (!CModemManager::IsDataModem(*c))
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_linePermanentId = c->dwPermanentLineID;
    }
    HLINE line = 0;
    // A probe open with no privilege and no callback instance. It only tests whether the device
    // can give a comm/datamodem id, and is closed right after.
    if (lineOpenA(ModemManager().LineApp(), device, &line, version, 0, 0, LINECALLPRIVILEGE_NONE,
                  LINEMEDIAMODE_DATAMODEM, nullptr) != 0)
        return false;
    std::vector<BYTE> id(sizeof(VARSTRING));
    reinterpret_cast<VARSTRING*>(id.data())->dwTotalSize = DWORD(id.size());
    // Only the return code is used; the identifier the layer writes into the bare VARSTRING is
    // never read.
    const bool ok = lineGetIDA(line, 0, 0, LINECALLSELECT_LINE, reinterpret_cast<VARSTRING*>(id.data()),
                               "comm/datamodem") == 0;
    lineClose(line);
    return ok;
}

bool CModem::MonitorIncomingCalls()
{
    HLINE line = 0;
    DWORD device;
    DWORD version;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Not asked to wait for calls, or waiting already.
        if (!(m_dwFlags & 2) || m_hLine)
            return true;
        device = DWORD(m_dwDeviceId);
        version = m_dwApiVersion;
    }
    Register();
    // Opened with owner privilege for data-modem calls, with this object as the callback instance.
    // Create and the recovery paths ignore a false return.
    const LONG rc =
        lineOpenA(ModemManager().LineApp(), device, &line, version, 0, reinterpret_cast<DWORD_PTR>(this),
                  LINECALLPRIVILEGE_OWNER, LINEMEDIAMODE_DATAMODEM, nullptr);
    if (rc < 0) {
        PsTrace("MultiPellin: MonitorIncomingCalls : lineOpen failed (%X)\n", unsigned(rc));
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_hLine = line;
    }
    // Address 0 is set to answer after one ring; a failure here is traced and the line stays open.
    if (lineSetNumRings(line, 0, 1) != 0)
        PsTrace("MultiPellin: MonitorIncomingCalls : lineSetNumRings failed\n");
    // May throw an HRESULT. Create returns it, and the recovery paths in Dial, CloseCall and
    // LineClosed catch it.
    ApplyDevConfig();
    return true;
}

void CModem::ApplyDevConfig()
{
    DWORD device;
    bool errorControl;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        device = DWORD(m_dwDeviceId);
        // m_bErrorControl is only ever 0 or 1 in this file, because SetErrorControl stores nothing
        // else.
        errorControl = m_bErrorControl == 1;
    }
    std::vector<BYTE> buffer;
    if (ReadVarString(buffer, sizeof(VARSTRING),
                      [&](VARSTRING* v) { return lineGetDevConfigA(device, v, "comm/datamodem"); }) != 0)
        throw HRESULT(E_TAPIFAILED);
    const BYTE* data = nullptr;
    size_t size = 0;
    if (!StringOf(buffer, data, size))
        throw HRESULT(E_TAPIFAILED);
    std::vector<BYTE> config(data, data + size);
    // The parse checks the blob. The copy in config is what gets edited and written back: the
    // header at offset 0 and the settings at settingsOffset.
    const auto parsed = ParseModemDevConfig(config.data(), config.size());
    if (!parsed)
        throw HRESULT(E_NOTMODEM);
    if (parsed->header.dwVersion != MODEMDEVCFG_VERSION)
        PsTrace("MultiPellin: device configuration version %X\n", unsigned(parsed->header.dwVersion));
    // No terminal window before or after dialling.
    MODEMDEVCFGHDR header = parsed->header;
    header.fwOptions &= WORD(~3u);
    std::memcpy(config.data(), &header, sizeof header);
    MODEMSETTINGS settings = parsed->settings;
    DWORD& options = settings.dwPreferredModemOptions;
    // Compression and software flow control are turned off and hardware flow control is turned on
    // every time. Only error control follows the client's choice.
    options &= ~(MDM_COMPRESSION | MDM_FLOWCONTROL_SOFT);
    options |= MDM_FLOWCONTROL_HARD;
    if (errorControl)
        options |= MDM_ERROR_CONTROL;
    else
        options &= ~MDM_ERROR_CONTROL;
    std::memcpy(config.data() + parsed->settingsOffset, &settings, sizeof settings);
    // The whole block, with both the edited header and the edited settings, is written back to the
    // device, and a refusal throws E_TAPIFAILED.
    if (lineSetDevConfigA(device, config.data(), DWORD(config.size()), "comm/datamodem") != 0)
        throw HRESULT(E_TAPIFAILED);
}

HRESULT CModem::GetDeviceId(LONG* pnDeviceId)
{
    if (!pnDeviceId)
        return E_POINTER;
    HRESULT hr = CheckCallbackError();
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pnDeviceId = m_dwDeviceId;
    return S_OK;
}

HRESULT CModem::SetErrorControl(LONG nErrorControl)
{
    HRESULT hr = CheckCallbackError();
    if (FAILED(hr))
        return hr;
    // Any non-zero value is stored as 1, so SetErrorControl(1) followed by SetErrorControl(5)
    // applies the configuration only once. If ApplyDevConfig throws, the flag keeps its new value
    // and the error is returned.
    const BYTE flag = nErrorControl != 0 ? 1 : 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (flag == m_bErrorControl)
            return S_OK;
        m_bErrorControl = flag;
    }
    try {
        ApplyDevConfig();
    } catch (HRESULT error) {
        return error;
    }
    return S_OK;
}

// ---- Dial ----

std::string CModem::TranslateNumber(const std::string& number)
{
    DWORD device;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        device = DWORD(m_dwDeviceId);
    }
    std::vector<BYTE> buffer(sizeof(LINETRANSLATEOUTPUT), 0);
    // Called at most twice: first with a bare LINETRANSLATEOUTPUT, then, if the layer needs more
    // room and no more than 4096 bytes, with a buffer of exactly that size.
    auto call = [&] {
        return lineTranslateAddressA(ModemManager().LineApp(), device, 0x00020000, number.c_str(), 0,
                                     LINETRANSLATEOPTION_CANCELCALLWAITING,
                                     reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data()));
    };
    reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data())->dwTotalSize = DWORD(buffer.size());
    if (call() < 0)
        throw HRESULT(E_FAIL);
    const DWORD needed = reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data())->dwNeededSize;
    if (needed > buffer.size() && needed <= 4096) {
        buffer.assign(needed, 0);
        reinterpret_cast<LINETRANSLATEOUTPUT*>(buffer.data())->dwTotalSize = needed;
        if (call() < 0)
            throw HRESULT(E_FAIL);
    }
    const auto* out = reinterpret_cast<const LINETRANSLATEOUTPUT*>(buffer.data());
    // Same bounds rule as StringOf. strnlen then stops at the terminator inside the counted size,
    // so the string never runs past the buffer.
    if (out->dwDialableStringSize == 0 || out->dwDialableStringOffset > buffer.size() ||
        out->dwDialableStringSize > buffer.size() - out->dwDialableStringOffset)
        throw HRESULT(E_FAIL);
    const char* text = reinterpret_cast<const char*>(buffer.data() + out->dwDialableStringOffset);
    return std::string(text, strnlen(text, out->dwDialableStringSize));
}

bool CModem::IsDialable(HLINE line)
{
    // Grows at most once, to no more than 4096 bytes, like TranslateNumber. The answer is true
    // only when address 0 offers the make-call feature.
    std::vector<BYTE> buffer(sizeof(LINEADDRESSSTATUS), 0);
    reinterpret_cast<LINEADDRESSSTATUS*>(buffer.data())->dwTotalSize = DWORD(buffer.size());
    if (lineGetAddressStatusA(line, 0, reinterpret_cast<LINEADDRESSSTATUS*>(buffer.data())) != 0)
        throw HRESULT(E_FAIL);
    const DWORD needed = reinterpret_cast<LINEADDRESSSTATUS*>(buffer.data())->dwNeededSize;
    if (needed > buffer.size() && needed <= 4096) {
        buffer.assign(needed, 0);
        reinterpret_cast<LINEADDRESSSTATUS*>(buffer.data())->dwTotalSize = needed;
        if (lineGetAddressStatusA(line, 0, reinterpret_cast<LINEADDRESSSTATUS*>(buffer.data())) != 0)
            throw HRESULT(E_FAIL);
    }
    if (reinterpret_cast<const LINEADDRESSSTATUS*>(buffer.data())->dwAddressFeatures &
        LINEADDRFEATURE_MAKECALL)
        return true;
    PsTrace("MultiPellin : IsDialable() -> lineGetAddressStatus says Can't dial\n");
    return false;
}

std::vector<BYTE> CModem::BuildLineCallParams(const std::string& displayable)
{
    // One block holds the fixed LINECALLPARAMS with the displayable address and its terminator
    // right after it. Example: Dial passes "", which gives sizeof(LINECALLPARAMS) + 1 bytes and an
    // address of size 1 at offset sizeof(LINECALLPARAMS).
    std::vector<BYTE> buffer(sizeof(LINECALLPARAMS) + displayable.size() + 1, 0);
    LINECALLPARAMS params{};
    params.dwTotalSize = DWORD(buffer.size());
    params.dwBearerMode = LINEBEARERMODE_VOICE;
    params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
    params.dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
    params.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    params.dwAddressID = 0;
    params.dwDisplayableAddressSize = DWORD(displayable.size() + 1);
    params.dwDisplayableAddressOffset = sizeof(LINECALLPARAMS);
    std::memcpy(buffer.data(), &params, sizeof params);
    std::memcpy(buffer.data() + sizeof params, displayable.c_str(), displayable.size() + 1);
    return buffer;
}

HRESULT CModem::Dial(BSTR bsCanonicalNumber)
{
    PsTrace("MultiPellin: CModem::Dial()\n");
    if (!bsCanonicalNumber)
        return E_FAIL;
    const std::string number = Utf8FromBstr(bsCanonicalNumber);
    // A number comes from the caller: nothing outside the dial alphabet goes near the modem
    // (a ';' or a line break would end the dial command and start another).
    if (!IsDialString(number))
        return E_INVALIDARG;
    HRESULT hr = CheckCallbackError();
    if (FAILED(hr))
        return hr;
    // Owned claims the modem, so a second Dial or a Create fails with E_BADDIAL until the status
    // returns to Idle.
    if (!ChangeStatusIf(Idle, Owned))
        return E_BADDIAL;
    // A line that was waiting for calls is closed, because Dial opens its own line with no
    // privilege.
    CloseLineHandle();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_hCall = 0;
        m_bIncomingCall = 0;
    }
    LONG lastResult = 0;
    try {
        const std::string dialable = TranslateNumber(number);
        DWORD device;
        DWORD version;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            device = DWORD(m_dwDeviceId);
            version = m_dwApiVersion;
        }
        PsTrace("MultiPellin: CModem::Dial: lineOpen\n");
        Register();
        HLINE line = 0;
        // This object is the callback instance, and Register ran first. A non-zero result is kept
        // in lastResult so that the client's failure event can carry it.
        LONG rc = lineOpenA(ModemManager().LineApp(), device, &line, version, 0,
                            reinterpret_cast<DWORD_PTR>(this), LINECALLPRIVILEGE_NONE, 0, nullptr);
        if (rc != 0) {
            lastResult = rc;
            throw HRESULT(E_TAPIFAILED);
        }
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_hLine = line;
        }
        if (!IsDialable(line))
            throw HRESULT(E_CANTDIAL);
        const std::vector<BYTE> params = BuildLineCallParams("");
        PsTrace("MultiPellin: CModem::Dial: lineSetStatusMessages\n");
        rc = lineSetStatusMessages(line, kLineStates, kAddressStates);
        if (rc != 0) {
            lastResult = rc;
            throw HRESULT(E_TAPIFAILED);
        }
        ApplyDevConfig();
        // Told before the call is made, so that no event of the call can come before it.
        SetStatus(Dialing);
        {
            // Held across the request, so that its LINE_REPLY finds the request id stored.
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            PsTrace("MultiPellin: CModem::Dial: lineMakeCall\n");
            HCALL call = 0;
            rc = lineMakeCallA(line, &call, dialable.c_str(), 0,
                               reinterpret_cast<const LINECALLPARAMS*>(params.data()));
            // lineMakeCall returns a positive request id when it will finish later. Zero or a
            // negative error falls through to the throw and to recovery.
            if (rc > 0) {
                m_hCall = call;
                SetPendingRequest(rc, MakeCallRequest);
                return S_OK;
            }
        }
        lastResult = rc;
        throw HRESULT(E_TAPIFAILED);
    } catch (HRESULT error) {
        hr = error;
    }
    // Recovery: back to Idle, with the line waiting for calls again when it should.
    Hangup();
    FireConnectionFailed(ULONG(lastResult));
    bool lineOpen;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        lineOpen = m_hLine != 0;
    }
    // A line left open at this point is closed and reopened as a waiting line. GoIdle then leaves
    // the status at Idle and the hang-up flag clear, whichever path came before.
    if (lineOpen) {
        CloseLineHandle();
        try {
            MonitorIncomingCalls();
        } catch (HRESULT) {
        }
    }
    GoIdle();
    return hr;
}

void CModem::CloseLineHandle()
{
    HLINE line;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The handle is taken out under the lock and closed outside it, so a second caller finds 0
        // and closes nothing.
        line = std::exchange(m_hLine, 0);
    }
    if (line)
        lineClose(line);
}

// ---- Hanging up ----

HRESULT CModem::Hangup()
{
    PsTrace("MultiPellin: CModem::Hangup()\n");
    // A call on the modem manager's own thread is traced as unexpected, but the hang-up still
    // runs.
    if (GetCurrentThreadId() == ModemManager().ThreadId())
        TraceAssert(__LINE__);
    AsyncHangup();
    return S_OK;
}

void CModem::ReleasePort()
{
    ISerialPort* port;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Taking the pointer under the lock lets only one caller close the port. ForceClose and
        // then Close each only trace a failure, and the modem's reference is released last.
        port = std::exchange(m_pSerialPort, nullptr);
    }
    if (!port)
        return;
    if (FAILED(port->ForceClose()))
        PsTrace("MultiPellin: CModem: ForceClose of the call's port failed\n");
    if (FAILED(port->Close()))
        PsTrace("MultiPellin: CModem: Close of the call's port failed\n");
    port->Release();
}

HRESULT CModem::AsyncHangup()
{
    PsTrace("MultiPellin: entered CModem::AsyncHangup() - Thread 0x%X\n", unsigned(GetCurrentThreadId()));
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // S_FALSE means there is nothing to do: the modem is already Idle, or a hang-up is under
        // way. GoIdle, CloseCall and LineClosed clear m_bHangingUp again.
        if (m_nStatus == Idle) {
            PsTrace("MultiPellin: exiting CModem::AsyncHangup() on nStatus==Idle\n");
            return S_FALSE;
        }
        if (m_bHangingUp) {
            PsTrace("MultiPellin: exiting CModem::AsyncHangup() on m_bHangingUp\n");
            return S_FALSE;
        }
        m_bHangingUp = 1;
    }
    ReleasePort();
    // If the drop finished at once, CloseCall completes the hang-up now and S_OK is returned.
    // Otherwise the drop's LINE_REPLY reaches LineReply, which calls CloseCall.
    if (DropLine()) {
        CloseCall();
        PsTrace("MultiPellin: exiting CModem::AsyncHangup() - synchronous, Thread 0x%X\n",
                unsigned(GetCurrentThreadId()));
        return S_OK;
    }
    PsTrace("MultiPellin: exiting CModem::AsyncHangup() - asynchronous, Thread 0x%X\n",
            unsigned(GetCurrentThreadId()));
    return S_FALSE;
}

bool CModem::DropLine()
{
    HCALL call;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        call = m_hCall;
        PsTrace("MultiPellin: CModem::DropLine(%X)\n", unsigned(call));
        // A pending request is expected only while dialing or answering. Whatever it is, it is
        // forgotten here, so LineReply ignores its late reply.
        if (m_nRequestId && m_nStatus != Dialing && m_nStatus != Offering)
            TraceAssert(__LINE__);
    }
    ClearPendingRequest();
    SetStatus(DroppingLine);
    if (!call) {
        PsTrace("MultiPellin: CModem::DropLine with NULL m_hCall\n");
        return true;
    }
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    // The call state is read only for the trace; the drop is issued either way.
    if (lineGetCallStatus(call, &status) != 0 || (status.dwCallState & LINECALLSTATE_IDLE))
        PsTrace("MultiPellin: CModem::DropLine: LineCallStatus.dwCallState already LINECALLSTATE_IDLE\n");
    // The lock is held across lineDrop so that its LINE_REPLY, arriving on another thread, cannot
    // be handled before the request id is stored.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const LONG rc = lineDrop(call, nullptr, 0);
    if (rc > 0) {
        SetPendingRequest(rc, DropRequest);
        return false;
    }
    // A result of 0 is treated like an error: either way the drop is over, and the caller closes
    // the call at once.
    if (rc < 0)
        PsTrace("MultiPellin: CModem::DropLine: lineDrop() failed : %X\n", unsigned(rc));
    else
        PsTrace("MultiPellin: CModem::DropLine: lineDrop executed synchronously\n");
    return true;
}

void CModem::CloseCall()
{
    HCALL call;
    HLINE line;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        PsTrace("MultiPellin: CModem::CloseCall(%X)\n", unsigned(m_hCall));
        call = std::exchange(m_hCall, 0);
        line = std::exchange(m_hLine, 0);
    }
    // What was taken is released whatever the status says: nothing else would release it.
    const bool expected = ChangeStatusIf(DroppingLine, ClosingCall);
    if (!expected)
        PsTrace("MultiPellin: Unexpected CloseCall()\n");
    if (call) {
        const LONG rc = lineDeallocateCall(call);
        PsTrace("MultiPellin, CModem::CloseCall, deallocating call 0x%X, success %d\n", unsigned(call),
                rc >= 0);
        if (rc < 0)
            PsTrace("MultiPellin: CModem::CloseCall: lineDeallocateCall, error %X\n", unsigned(rc));
    }
    if (line) {
        const LONG rc = lineClose(line);
        if (rc < 0)
            PsTrace("MultiPellin: CModem::CloseCall: lineClose, error %X\n", unsigned(rc));
    }
    // Only a close that followed a drop moves on to Idle and reopens the waiting line. Otherwise
    // the status is left as it was.
    if (!expected)
        return;
    SetStatus(Idle);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_bHangingUp = 0;
    }
    try {
        // A failed reopen is only traced, because the call is already over.
        MonitorIncomingCalls();
    } catch (HRESULT hr) {
        PsTrace("MultiPellin: CModem::CloseCall: waiting for calls failed, hr=0x%X\n", unsigned(hr));
    }
}

// ---- Events of the client ----

HRESULT CModem::Advise(IModemEvents* pCallback, LONG hWnd)
{
    // Only a sink is accepted: any non-zero window handle is refused. Each modem has one sink, and
    // a second Advise fails until Unadvise.
    if (!pCallback || hWnd != 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_dwCallbackCookie) {
        TraceAssert(__LINE__);
        return E_FAIL;
    }
    // RegisterCallback writes the cookie straight into the field under m_lock. It zeroes the
    // cookie before it can fail, so a failed Advise leaves the field at 0.
    const HRESULT hr = RegisterCallback(pCallback, IID_IModemEvents, &m_dwCallbackCookie);
    if (FAILED(hr))
        return hr;
    PsTrace("MultiPellin: CModem::Advise() OK: pCallback = %p  Thread = %X\n", static_cast<void*>(pCallback),
            unsigned(GetCurrentThreadId()));
    return S_OK;
}

HRESULT CModem::Unadvise()
{
    DWORD cookie;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        cookie = std::exchange(m_dwCallbackCookie, 0);
    }
    // The client's last reference may go here: not under the lock.
    if (cookie) {
        const HRESULT hr = RevokeCallback(cookie);
        if (FAILED(hr))
            PsTrace("MultiPellin: CModem::Unadvise, git->RevokeInterfaceFromGlobal failed with hr = %0X\n",
                    unsigned(hr));
    }
    return S_OK;
}

// ---- Telephony messages ----

void CModem::OnLineMessage(DWORD hDevice, DWORD dwMessage, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                           DWORD_PTR dwParam3)
{
    // For LINE_CALLSTATE, hDevice carries the call handle. For LINE_APPNEWCALL, hDevice is the
    // line and dwParam2 the new call.
    switch (dwMessage) {
    case LINE_CALLSTATE:
        LineCallState(hDevice, DWORD(dwParam1), DWORD(dwParam2), DWORD(dwParam3));
        break;
    case LINE_CLOSE:
        LineClosed();
        break;
    case LINE_REPLY:
        // The result goes through DWORD to LONG, so an error the layer packed as a DWORD becomes a
        // negative LONG again.
        LineReply(LONG(dwParam1), LONG(DWORD(dwParam2)));
        break;
    case LINE_APPNEWCALL:
        OnAppNewCall(HCALL(dwParam2), hDevice, DWORD(dwParam1), DWORD(dwParam3));
        break;
    default:
        PsTrace("MultiPellin: TAPI line Callback ignored : Device=%d Msg=%d p1=%d p2=%d p3=%d\n",
                int(hDevice), int(dwMessage), int(dwParam1), int(dwParam2), int(dwParam3));
    }
}

void CModem::LineClosed()
{
    // The device closed the line (it went away). Whatever the line carried is released here:
    // the port, the call and its pending request, and the client hears how the call ended.
    HCALL call;
    LONG status;
    bool dropPending;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The handle is forgotten without lineClose, because the device has already closed the
        // line.
        m_hLine = 0;
        call = std::exchange(m_hCall, 0);
        status = m_nStatus;
        dropPending = m_nRequestKind == DropRequest && m_nRequestId != 0;
    }
    if (status == Owned)
        return; // a Dial in progress finds the line gone and recovers itself
    ClearPendingRequest();
    ReleasePort();
    if (call)
        lineDeallocateCall(call);
    if (status != Idle)
        SetStatus(Idle);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_bHangingUp = 0;
    }
    // The client hears the ending that matches where the call was: OnDisconnected for a connected
    // call, OnConnectionFailed for a dial or answer under way, and OnDisconnected with code 0 for
    // a pending drop. Any other state is silent.
    if (status == Connected)
        FireDisconnected(1, LINEDISCONNECTMODE_UNAVAIL);
    else if (status == Dialing || status == Offering)
        FireConnectionFailed(LINEDISCONNECTMODE_UNAVAIL);
    else if (status == DroppingLine && dropPending)
        FireDisconnected(1, 0); // the drop's own end, which will not come now
    try {
        // Reopening the line may fail while the device is gone; the error is swallowed.
        MonitorIncomingCalls();
    } catch (HRESULT) {
    }
}

void CModem::OnAppNewCall(HCALL call, HLINE line, DWORD addressId, DWORD privilege)
{
    PsTrace("MultiPellin: LINE_APPNEWCALL( hCall=0x%X, hLine= 0x%X, dwAddressId= %d, dwCallPrivilege= %d\n",
            unsigned(call), unsigned(line), int(addressId), int(privilege));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A new call offered while one is held is only traced; its handle is not recorded.
    if (m_hCall) {
        PsTrace("MultiPellin: LINE_APPNEWCALL msg not expected. We currently have a call\n");
        return;
    }
    // FireConnected later reports this flag as incoming. Dial clears it before it places a call.
    m_bIncomingCall = 1;
    PsTrace("MultiPellin: Incoming call... (hCall=%X)\n", unsigned(call));
    m_hCall = call;
}

void CModem::LineCallState(HCALL call, DWORD state, DWORD detail, DWORD privilege)
{
    LONG status;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // With no call held, an IDLE state is dropped quietly, and any other state of an
        // unrecorded call goes on to the switch. A call other than the held one is ignored.
        if (!m_hCall) {
            if (state == LINECALLSTATE_IDLE)
                return;
            PsTrace("MultiPellin: LINE_CALLSTATE: Unexpected line call state from unknown call (hCall=%X)\n",
                    unsigned(call));
        } else if (m_hCall != call) {
            PsTrace("MultiPellin: LINE_CALLSTATE: Unknown call\n");
            return;
        }
        status = m_nStatus;
    }
    switch (state) {
    case LINECALLSTATE_IDLE:
    case LINECALLSTATE_BUSY:
    case LINECALLSTATE_SPECIALINFO:
        // A dial that meets a busy number failed; it did not connect and disconnect. The call
        // is dropped and released either way, so the status goes Idle through the hang-up.
        if (status == Dialing || status == Offering)
            FireConnectionFailed(detail);
        else if (status != Idle && status != DroppingLine && status != ClosingCall)
            FireDisconnected(1, detail);
        // AsyncHangup returns at once when the modem is already Idle or hanging up, so a second
        // IDLE after a drop does nothing.
        AsyncHangup();
        break;
    case LINECALLSTATE_OFFERING: {
        // A positive result is the id of the pending answer. Offering is set and fired before that
        // id is stored.
        const LONG rc = lineAnswer(call, nullptr, 0);
        if (rc > 0) {
            SetStatus(Offering);
            SetPendingRequest(rc, AnswerRequest);
        } else {
            PsTrace("MultiPellin: lineAnswer failed (%X)\n", unsigned(rc));
            // Not answered: the offered call is let go, so it is not kept for ever.
            if (status == Idle) {
                {
                    std::lock_guard<std::recursive_mutex> guard(m_lock);
                    if (m_hCall == call)
                        m_hCall = 0;
                }
                lineDeallocateCall(call);
            } else {
                AsyncHangup();
            }
        }
        break;
    }
    case LINECALLSTATE_ACCEPTED:
    case LINECALLSTATE_DIALTONE:
    case LINECALLSTATE_DIALING:
    case LINECALLSTATE_RINGBACK:
    case LINECALLSTATE_PROCEEDING:
    case LINECALLSTATE_ONHOLD:
    case LINECALLSTATE_ONHOLDPENDCONF:
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
    case LINECALLSTATE_CONFERENCED:
    case LINECALLSTATE_UNKNOWN:
        break;
    case LINECALLSTATE_CONNECTED: {
        // A fixed 1000-byte buffer with no regrowth is used. StringOf rejects a string that does
        // not fit, and a string shorter than a handle also leaves the handle null.
        std::vector<BYTE> buffer(1000, 0);
        reinterpret_cast<VARSTRING*>(buffer.data())->dwTotalSize = DWORD(buffer.size());
        LONG rc = lineGetIDA(0, 0, call, LINECALLSELECT_CALL, reinterpret_cast<VARSTRING*>(buffer.data()),
                             "comm/datamodem");
        const BYTE* data = nullptr;
        size_t size = 0;
        HANDLE handle = nullptr;
        if (rc == 0 && StringOf(buffer, data, size) && size >= sizeof(HANDLE))
            std::memcpy(&handle, data, sizeof handle);
        if (!handle) {
            PsTrace("MultiPellin: lineGetID(comm/datamodem) failed (%X)\n", unsigned(rc));
            // The failure code is the layer's error, or LINEERR_OPERATIONFAILED when the call
            // succeeded but gave nothing usable.
            FailConnection(rc ? ULONG(rc) : ULONG(LINEERR_OPERATIONFAILED));
            break;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        reinterpret_cast<VARSTRING*>(buffer.data())->dwTotalSize = DWORD(buffer.size());
        rc = lineGetIDA(0, 0, call, LINECALLSELECT_CALL, reinterpret_cast<VARSTRING*>(buffer.data()),
                        "comm/datamodem/portname");
        if (rc != 0 || !StringOf(buffer, data, size)) {
            PsTrace("MultiPellin: lineGetID(comm/datamodem/portname) failed (%X)\n", unsigned(rc));
            // The handle is closed here because no port has taken it yet.
            CloseHandle(handle);
            FailConnection(rc ? ULONG(rc) : ULONG(LINEERR_OPERATIONFAILED));
            break;
        }
        OnConnected(handle, std::string(reinterpret_cast<const char*>(data),
                                        strnlen(reinterpret_cast<const char*>(data), size)));
        break;
    }
    case LINECALLSTATE_DISCONNECTED:
        // The states of a hang-up, and a Dial still setting up, are silent here. Idle is reported
        // with success 0.
        switch (status) {
        case Idle:
            PsTrace("MultiPellin: LineCallState(Disconnected) : Unexpected status : Idle\n");
            FireDisconnected(0, detail);
            break;
        case Dialing:
        case Offering: // an answer that did not connect failed like a dial
            FireConnectionFailed(detail);
            break;
        case Connected:
            FireDisconnected(1, detail);
            break;
        case DroppingLine:
        case ClosingCall:
        case Owned:
            break;
        default:
            PsTrace("MultiPellin: LineCallState(Disconnected) : Unknown status %d\n", int(status));
            FireDisconnected(1, detail);
        }
        // A hang-up already under way makes this return at once.
        AsyncHangup();
        break;
    default:
        PsTrace(
            "MultiPellin: Unknown LINECALLSTATE_ : dwCallState=%d dwCallStateDetail=%d dwCallPrivilege=%d\n",
            int(state), int(detail), int(privilege));
    }
}

void CModem::FailConnection(ULONG code)
{
    // The client hears of the failure before the hang-up starts, so the failure event comes ahead
    // of the DroppingLine status event.
    FireConnectionFailed(code);
    AsyncHangup();
}

void CModem::OnConnected(HANDLE handle, const std::string& portName)
{
    LONG incoming;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        PsTrace("MultiPellin : CModem::OnConnected(%p , %s) m_hCall=%X\n", handle, portName.c_str(),
                unsigned(m_hCall));
        incoming = m_bIncomingCall;
    }
    CComPtr<ISerialPorts> ports;
    CComPtr<ISerialPort> port;
    // A new port collection attaches the handle under the port's name as a PSTN line. Only on
    // failure does this method close the handle itself.
    HRESULT hr = CreateComObject<CSerialPorts>(IID_ISerialPorts, reinterpret_cast<void**>(&ports));
    if (SUCCEEDED(hr)) {
        BSTR name = BstrFromUtf8(portName);
        hr = ports->Attach(name, handle, PSTNSerial, &port);
        SysFreeString(name);
    }
    if (FAILED(hr) || !port) {
        PsTrace("MultiPellin : CModem::OnConnected : Failed to attach comm port %s. hr= 0x%X\n",
                portName.c_str(), unsigned(hr));
        // Never reported as connected without a port: the line is let go and the call ended.
        CloseHandle(handle);
        FailConnection(ULONG(hr));
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The reference from Attach moves into m_pSerialPort, and ReleasePort gives it up on
        // hang-up.
        m_pSerialPort = port.Detach();
    }
    SetStatus(Connected);
    ISerialPort* handed;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A separate reference is taken under the lock for the event, because a hang-up on another
        // thread may release m_pSerialPort while the client is being told. It may be null if that
        // hang-up came first.
        handed = m_pSerialPort;
        if (handed)
            handed->AddRef();
    }
    FireConnected(handed, incoming);
    if (handed)
        handed->Release();
}

void CModem::LineReply(LONG id, LONG result)
{
    LONG status;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (id != m_nRequestId || id == 0) {
            // The answer to a request given up meanwhile (a dial dropped before it was taken):
            // acting on it would end the request that is pending now.
            PsTrace("MultiPellin: CModem::LineReply Error : Unexpected Request ID\n");
            return;
        }
        // The request is cleared before anything acts on it, so the hang-up below finds no pending
        // request.
        m_nRequestId = 0;
        m_nRequestKind = NoRequest;
        PsTrace("MultiPellin: LINE_REPLY --> m_nRequestId = 0\n");
        status = m_nStatus;
    }
    switch (status) {
    case Dialing:
    case Offering:
        // A failed dial or answer is hung up first and reported after. A successful reply does
        // nothing here, because the CONNECTED state brings the port.
        if (result != 0) {
            PsTrace("MultiPellin: lineMakeCall failed -> come back to offline state\n");
            AsyncHangup();
            FireConnectionFailed(ULONG(result));
        }
        break;
    case DroppingLine:
        if (result != 0)
            PsTrace("MultiPellin: ERROR : Failed to lineDrop\n");
        // The drop has finished: the call is closed and the waiting line reopened. OnDisconnected
        // then reports success 1 for a result of 0, or 0 and the error.
        CloseCall();
        FireDisconnected(result == 0 ? 1 : 0, ULONG(result));
        break;
    default:
        PsTrace("MultiPellin: ERROR : Unexpected LINE_REPLY. Status = %d\n", int(status));
    }
    PsTrace("MultiPellin: End of LINE_REPLY\n");
}

} // namespace portshare
