// The line and call functions over the layer's state.
#include "telephonycore.h"
#include "threadqueue.h"

#include "telephony/devconfig.h"
#include "telephony/dialstring.h"

#include "base/trace.h"
#include "io/fileio.h"
#include "kernel/handles.h"
#include "kernel/sync.h"

#include <cstring>
#include <strings.h>

namespace qxtapi {

namespace {

// Versions below this are refused by lineInitializeExA and lineNegotiateAPIVersion; calls that
// take a negotiated version also refuse anything above TAPI_CURRENT_VERSION through VersionOk.
constexpr DWORD kLowestVersion = 0x00010004;

bool VersionOk(DWORD version)
{
    return version >= kLowestVersion && version <= TAPI_CURRENT_VERSION;
}

// Fills the variable part of a VARSTRING when it fits; its needed size in any case.
LONG FillVarString(LPVARSTRING out, DWORD format, const void* data, size_t size)
{
    // Checked first, so a missing VARSTRING is reported as a bad pointer rather than as a short
    // structure.
    if (!out)
        return LINEERR_INVALPOINTER;
    if (out->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    const DWORD total = out->dwTotalSize;
    // Clears every header field except dwTotalSize, the first DWORD, so a result that does not fit
    // leaves the string size and offset at zero.
    std::memset(reinterpret_cast<BYTE*>(out) + sizeof(DWORD), 0, sizeof(VARSTRING) - sizeof(DWORD));
    // The needed size counts the header plus the data. For a port name "COM1" passed with its NUL,
    // that is sizeof(VARSTRING) + 5.
    out->dwNeededSize = DWORD(sizeof(VARSTRING) + size);
    out->dwUsedSize = sizeof(VARSTRING);
    out->dwStringFormat = format;
    // Nothing is copied unless the whole result fits. The caller learns the shortfall from
    // dwNeededSize exceeding dwTotalSize, and can retry with a larger buffer.
    if (total >= out->dwNeededSize) {
        std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(VARSTRING), data, size);
        out->dwStringSize = DWORD(size);
        out->dwStringOffset = sizeof(VARSTRING);
        out->dwUsedSize = out->dwNeededSize;
    }
    // Returns 0 whether or not the data fitted; only a null or header-sized-too-small VARSTRING is
    // an error.
    return 0;
}

// Texts after a record's fixed part: each lands at the next offset when the whole set fits.
struct CVarPart
{
    // Each text carries its own terminators, so its size field ends up counting them.
    std::string text; // with its NUL(s)
    // Points into the record's own size field; only written when the whole set fits.
    DWORD* size;
    DWORD* offset;
};

// Works all or nothing. With a fixed part of 100 bytes and texts of 5 and 7 bytes, needed is 112.
// A total of 110 leaves used at 100 and writes no text. A total of 120 places the texts at offsets
// 100 and 105 and sets used to 112.
void FillVarParts(void* record, DWORD total, size_t fixed, std::initializer_list<CVarPart> parts,
                  DWORD& needed, DWORD& used)
{
    size_t need = fixed;
    for (const CVarPart& p : parts)
        need += p.text.size();
    needed = DWORD(need);
    used = DWORD(fixed);
    // The size and offset fields stay as the caller cleared them, so a record that is too small
    // carries no half-written text.
    if (total < need)
        return;
    size_t at = fixed;
    for (const CVarPart& p : parts) {
        std::memcpy(static_cast<BYTE*>(record) + at, p.text.data(), p.text.size());
        *p.size = DWORD(p.text.size());
        *p.offset = DWORD(at);
        at += p.text.size();
    }
    used = DWORD(need);
}

std::string WithNul(const std::string& text)
{
    // Appends exactly one NUL; the variable parts of the output records are NUL-terminated texts.
    return text + '\0';
}

bool IsClass(LPCSTR given, const char* name)
{
    // Compares without regard to case; a null class never matches.
    return given && strcasecmp(given, name) == 0;
}

// An application and a device id of the configuration, under the core's lock.
LONG CheckAppAndDevice(CTelephonyCore& core, HLINEAPP app, DWORD deviceId)
{
    // Device ids are indexes into the configuration list read at the last lineInitializeExA.
    if (!core.apps.count(app))
        return LINEERR_INVALAPPHANDLE;
    return deviceId < core.configs.size() ? 0 : LINEERR_BADDEVICEID;
}

bool CallActive(const CCall& call)
{
    // Every state but idle counts, including UNKNOWN (a dial not yet taken by the modem) and
    // OFFERING.
    return call.state != LINECALLSTATE_IDLE;
}

// A device of this process already has a call that is not idle.
bool DeviceBusy(CTelephonyCore& core, DWORD permanentId)
{
    // Only this process's calls are seen. This keeps each device to one live call, matching
    // dwMaxNumActiveCalls = 1 in the device caps.
    for (const auto& [id, call] : core.calls) {
        if (call.permanentId == permanentId && CallActive(call))
            return true;
    }
    return false;
}

} // namespace

// A single instance is shared by all applications of the process.
CTelephonyCore& CTelephonyCore::Get()
{
    // Never destroyed: device workers may still wait on their lines while the process exits.
    static CTelephonyCore* core = new CTelephonyCore;
    return *core;
}

LONG CTelephonyCore::NewRequestId()
{
    const LONG id = m_nextRequest;
    // After 0x7FFFFFFF the next id is 1, so ids never become zero or negative. That keeps them
    // apart from the 0 success value and the LINEERR codes returned in their place.
    m_nextRequest = m_nextRequest == 0x7FFFFFFF ? 1 : m_nextRequest + 1;
    return id;
}

// Creates the device on first use, keyed by permanent id. Two configurations with the same
// permanent id therefore share one device. DeviceByPermanentId never creates one.
CAtDevice* CTelephonyCore::DeviceOf(DWORD deviceId)
{
    if (deviceId >= configs.size())
        return nullptr;
    const CModemConfig& config = configs[deviceId];
    auto& device = m_devices[config.permanentId];
    if (!device)
        device = std::make_unique<CAtDevice>(config);
    return device.get();
}

CAtDevice* CTelephonyCore::DeviceByPermanentId(DWORD permanentId)
{
    auto it = m_devices.find(permanentId);
    return it == m_devices.end() ? nullptr : it->second.get();
}

// Called with the core's lock held. It tells the device how many lines use it and whether to watch
// for calls. The device watches only if some line owns calls for data modems. The ring count comes
// from the first such line the iteration reaches.
void CTelephonyCore::LinesChanged(DWORD permanentId)
{
    CAtDevice* device = DeviceByPermanentId(permanentId);
    if (!device)
        return;
    size_t count = 0;
    bool monitor = false;
    DWORD rings = 1;
    for (const auto& [id, line] : lines) {
        if (line.permanentId != permanentId)
            continue;
        ++count;
        if (!monitor && (line.privileges & LINECALLPRIVILEGE_OWNER) &&
            (line.mediaModes & LINEMEDIAMODE_DATAMODEM)) {
            monitor = true;
            rings = line.rings;
        }
    }
    device->SetLines(count, monitor, rings);
}

void CTelephonyCore::Post(HLINEAPP app, DWORD hDevice, DWORD message, DWORD_PTR instance, DWORD_PTR p1,
                          DWORD_PTR p2, DWORD_PTR p3)
{
    // Messages for an application already shut down are dropped silently.
    auto it = apps.find(app);
    if (it == apps.end())
        return;
    TAPITHREADMSG msg{};
    msg.hLineApp = app;
    msg.hDevice = hDevice;
    msg.dwMessage = message;
    msg.dwCallbackInstance = instance;
    msg.dwParam1 = p1;
    msg.dwParam2 = p2;
    msg.dwParam3 = p3;
    // Delivered on the thread that called lineInitializeExA for this application, not on the
    // caller's thread.
    PostToThread(it->second.threadId, msg);
}

void CTelephonyCore::CloseLineLocked(HLINE hLine)
{
    auto it = lines.find(hLine);
    if (it == lines.end())
        return;
    const DWORD permanentId = it->second.permanentId;
    CAtDevice* device = DeviceByPermanentId(permanentId);
    for (auto& [id, call] : calls) {
        if (call.line != hLine)
            continue;
        call.line = 0;
        if (CallActive(call) && device)
            device->Drop(id, 0);
    }
    lines.erase(it);
    // Recomputed after the erase, so a device whose last owner line closed stops watching for
    // calls.
    LinesChanged(permanentId);
}

// Takes the core's lock itself, so it must not be called while that lock is held. A repeated state
// with the same mode changes nothing: no new entry time and no second LINE_CALLSTATE.
void CTelephonyCore::SetCallState(HCALL hCall, DWORD state, DWORD mode, bool quiet)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = calls.find(hCall);
    if (it == calls.end())
        return;
    CCall& call = it->second;
    if (call.state == state && call.stateMode == mode)
        return;
    call.state = state;
    call.stateMode = mode;
    call.since = std::chrono::system_clock::now();
    auto line = lines.find(call.line);
    // A quiet change, or one on a detached call, updates the record without telling any
    // application.
    if (quiet || line == lines.end())
        return;
    Post(line->second.app, hCall, LINE_CALLSTATE, line->second.instance, state, mode, 0);
}

void CTelephonyCore::Reply(HCALL hCall, LONG requestId, LONG result)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = calls.find(hCall);
    if (it == calls.end())
        return;
    auto line = lines.find(it->second.line);
    if (line == lines.end())
        return;
    // A LINE_REPLY carries the request id in the first parameter and the result in the second;
    // hDevice stays 0.
    Post(line->second.app, 0, LINE_REPLY, line->second.instance, DWORD_PTR(requestId),
         DWORD_PTR(DWORD(result)), 0);
}

// Offers an incoming call to the first line that owns data modem calls on this device. It returns
// 0, offering nothing, when there is no such line or the device already has a live call.
HCALL CTelephonyCore::OfferCall(DWORD permanentId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [hLine, line] : lines) {
        if (line.permanentId != permanentId || !(line.privileges & LINECALLPRIVILEGE_OWNER) ||
            !(line.mediaModes & LINEMEDIAMODE_DATAMODEM))
            continue;
        if (DeviceBusy(*this, permanentId))
            return 0;
        const HCALL hCall = NewCallId();
        CCall call;
        call.line = hLine;
        call.permanentId = permanentId;
        call.state = LINECALLSTATE_OFFERING;
        calls[hCall] = call;
        // LINE_APPNEWCALL names the line as device and the new call in its second parameter. It
        // goes before the OFFERING state so the application knows the handle when the state
        // arrives.
        Post(line.app, hLine, LINE_APPNEWCALL, line.instance, 0, hCall, LINECALLPRIVILEGE_OWNER);
        Post(line.app, hCall, LINE_CALLSTATE, line.instance, LINECALLSTATE_OFFERING, 0, 0);
        return hCall;
    }
    return 0;
}

// For a device that went away: each of its lines gets LINE_CLOSE and is erased. Their calls become
// idle and detached without a state message.
void CTelephonyCore::DeviceGone(DWORD permanentId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = lines.begin(); it != lines.end();) {
        if (it->second.permanentId != permanentId) {
            ++it;
            continue;
        }
        const HLINE hLine = it->first;
        Post(it->second.app, hLine, LINE_CLOSE, it->second.instance, 0, 0, 0);
        for (auto& [id, call] : calls) {
            if (call.line == hLine) {
                call.line = 0;
                call.state = LINECALLSTATE_IDLE;
            }
        }
        it = lines.erase(it);
    }
    LinesChanged(permanentId);
}

bool CTelephonyCore::CallWanted(HCALL hCall)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = calls.find(hCall);
    // True only while the call exists and its line is still open; a detached call is no longer
    // wanted.
    return it != calls.end() && lines.count(it->second.line) != 0;
}

bool ApplicationAlive(HLINEAPP app, LINECALLBACK& callback)
{
    CTelephonyCore& core = CTelephonyCore::Get();
    std::lock_guard<std::mutex> guard(core.Lock());
    auto it = core.apps.find(app);
    if (it == core.apps.end())
        return false;
    // The callback is copied out under the lock, so the caller can invoke it after the lock is
    // released.
    callback = it->second.callback;
    return true;
}

} // namespace qxtapi

using namespace qxtapi;

namespace {

CTelephonyCore& Core()
{
    return CTelephonyCore::Get();
}

// The line of a handle, or nullptr.
CLine* FindLine(HLINE hLine)
{
    // Callers hold the core's lock. The pointer stays valid only while it is held and the map is
    // not changed.
    auto it = Core().lines.find(hLine);
    return it == Core().lines.end() ? nullptr : &it->second;
}

CCall* FindCall(HCALL hCall)
{
    auto it = Core().calls.find(hCall);
    return it == Core().calls.end() ? nullptr : &it->second;
}

// A request on the modem of a call, under the core's lock: its id, whose LINE_REPLY comes later,
// or the error for which nothing was started.
template <class Start> LONG StartCallRequest(const CCall& call, Start start)
{
    CAtDevice* device = Core().DeviceByPermanentId(call.permanentId);
    if (!device)
        return LINEERR_OPERATIONFAILED;
    // The request id is taken only once a device exists, so a failure consumes no id. The start
    // function runs under the caller's lock.
    const LONG request = Core().NewRequestId();
    start(*device, request);
    return request;
}

} // namespace

extern "C" {

LONG lineInitializeExA(LPHLINEAPP lphLineApp, HINSTANCE, LINECALLBACK lpfnCallback, LPCSTR,
                       LPDWORD lpdwNumDevs, LPDWORD lpdwAPIVersion, LPLINEINITIALIZEEXPARAMS params)
{
    // A callback is required even though messages are posted to the calling thread.
    if (!lphLineApp || !lpdwNumDevs || !lpdwAPIVersion || !params || !lpfnCallback)
        return LINEERR_INVALPOINTER;
    if (params->dwTotalSize < sizeof(LINEINITIALIZEEXPARAMS))
        return LINEERR_STRUCTURETOOSMALL;
    // Only the hidden-window notification mode is accepted.
    if (params->dwOptions != LINEINITIALIZEEXOPTION_USEHIDDENWINDOW)
        return LINEERR_INVALPARAM;
    if (*lpdwAPIVersion < kLowestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    // The registry is read before taking the lock. The new list then replaces the one every
    // application of the process uses.
    std::vector<CModemConfig> configs = ReadModemConfigs();
    std::lock_guard<std::mutex> guard(Core().Lock());
    Core().configs = std::move(configs);
    for (const CModemConfig& config : Core().configs) {
        // A device no line uses takes its new configuration now.
        if (CAtDevice* device = Core().DeviceByPermanentId(config.permanentId))
            device->UpdateConfig(config);
    }
    const HLINEAPP app = Core().NewAppId();
    Core().apps[app] = CApplication{lpfnCallback, GetCurrentThreadId()};
    *lphLineApp = app;
    *lpdwNumDevs = DWORD(Core().configs.size());
    *lpdwAPIVersion = std::min<DWORD>(*lpdwAPIVersion, TAPI_CURRENT_VERSION);
    // These parameters have no variable part, so needed and used are the fixed size.
    params->dwNeededSize = params->dwUsedSize = sizeof(LINEINITIALIZEEXPARAMS);
    return 0;
}

LONG lineShutdown(HLINEAPP hLineApp)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (!Core().apps.count(hLineApp))
        return LINEERR_INVALAPPHANDLE;
    // Handles are gathered first because CloseLineLocked erases from the same map being walked.
    std::vector<HLINE> owned;
    for (const auto& [id, line] : Core().lines) {
        if (line.app == hLineApp)
            owned.push_back(id);
    }
    for (HLINE line : owned)
        Core().CloseLineLocked(line);
    Core().apps.erase(hLineApp);
    return 0;
}

LONG lineNegotiateAPIVersion(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPILowVersion,
                             DWORD dwAPIHighVersion, LPDWORD lpdwAPIVersion, LPLINEEXTENSIONID lpExtensionID)
{
    if (!lpdwAPIVersion || !lpExtensionID)
        return LINEERR_INVALPOINTER;
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (const LONG rc = CheckAppAndDevice(Core(), hLineApp, dwDeviceID); rc != 0)
        return rc;
    const DWORD version = std::min<DWORD>(dwAPIHighVersion, TAPI_CURRENT_VERSION);
    // Low 0x00010000 and high 0x00010003 give 0x00010003. That is below kLowestVersion, so it is
    // refused. Otherwise the answer is the highest version both sides allow.
    if (dwAPILowVersion > dwAPIHighVersion || version < std::max<DWORD>(dwAPILowVersion, kLowestVersion))
        return LINEERR_INCOMPATIBLEAPIVERSION;
    *lpdwAPIVersion = version;
    // No extensions are offered, so the extension id is all zero.
    std::memset(lpExtensionID, 0, sizeof *lpExtensionID);
    return 0;
}

LONG lineGetDevCapsA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, DWORD, LPLINEDEVCAPS caps)
{
    if (!caps)
        return LINEERR_INVALPOINTER;
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (const LONG rc = CheckAppAndDevice(Core(), hLineApp, dwDeviceID); rc != 0)
        return rc;
    if (!VersionOk(dwAPIVersion))
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (caps->dwTotalSize < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    const CModemConfig& config = Core().configs[dwDeviceID];
    const DWORD total = caps->dwTotalSize;
    // Everything after dwTotalSize is cleared, so fields not set below read as zero.
    std::memset(reinterpret_cast<BYTE*>(caps) + sizeof(DWORD), 0, sizeof(LINEDEVCAPS) - sizeof(DWORD));
    caps->dwPermanentLineID = config.permanentId;
    caps->dwStringFormat = STRINGFORMAT_ASCII;
    caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = LINEBEARERMODE_VOICE;
    auto settings = ParseModemDevConfig(config.devConfig.data(), config.devConfig.size());
    // A device configuration that does not parse reports a rate of 0 rather than failing the call.
    caps->dwMaxRate = settings ? settings->comm.dcb.BaudRate : 0;
    caps->dwMediaModes = LINEMEDIAMODE_DATAMODEM;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwRingModes = 1;
    caps->dwLineStates = LINEDEVSTATE_RINGING;
    caps->dwLineFeatures = LINEFEATURE_MAKECALL;
    // sizeof counts the literal's implicit final NUL, so the class list ends in two NULs.
    static const char kClasses[] = "comm\0comm/datamodem\0comm/datamodem/portname\0";
    FillVarParts(
        caps, total, sizeof(LINEDEVCAPS),
        {{WithNul("AT modem on " + config.device), &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset},
         {WithNul(config.name), &caps->dwLineNameSize, &caps->dwLineNameOffset},
         {std::string(kClasses, sizeof kClasses), &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset}},
        caps->dwNeededSize, caps->dwUsedSize);
    caps->dwTotalSize = total;
    return 0;
}

LONG lineOpenA(HLINEAPP hLineApp, DWORD dwDeviceID, LPHLINE lphLine, DWORD dwAPIVersion, DWORD,
               DWORD_PTR dwCallbackInstance, DWORD dwPrivileges, DWORD dwMediaModes, const LINECALLPARAMS*)
{
    if (!lphLine)
        return LINEERR_INVALPOINTER;
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (const LONG rc = CheckAppAndDevice(Core(), hLineApp, dwDeviceID); rc != 0)
        return rc;
    if (!VersionOk(dwAPIVersion))
        return LINEERR_INCOMPATIBLEAPIVERSION;
    const DWORD known = LINECALLPRIVILEGE_NONE | LINECALLPRIVILEGE_MONITOR | LINECALLPRIVILEGE_OWNER;
    // NONE must stand alone. OWNER|MONITOR passes, NONE|MONITOR and 0 are refused.
    if (dwPrivileges == 0 || (dwPrivileges & ~known) ||
        ((dwPrivileges & LINECALLPRIVILEGE_NONE) && dwPrivileges != LINECALLPRIVILEGE_NONE))
        return LINEERR_INVALCALLPRIVILEGE;
    const bool owner = (dwPrivileges & LINECALLPRIVILEGE_OWNER) != 0;
    // Only data modem and unknown media modes are known. An owner line must include data modem,
    // since that is what OfferCall looks for.
    if ((dwMediaModes & ~(LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_UNKNOWN)) ||
        (owner && !(dwMediaModes & LINEMEDIAMODE_DATAMODEM)))
        return LINEERR_INVALMEDIAMODE;
    CAtDevice* device = Core().DeviceOf(dwDeviceID);
    if (!device)
        return LINEERR_BADDEVICEID;
    // Watching for calls needs the modem now: a line held elsewhere says so here. A line that
    // only dials opens the modem with its first call, but a modem that is gone is told now.
    const LONG rc = owner ? device->OpenNow() : device->Present();
    if (rc != 0)
        return rc;
    const HLINE hLine = Core().NewLineId();
    CLine line;
    line.app = hLineApp;
    line.permanentId = device->PermanentId();
    line.instance = dwCallbackInstance;
    line.privileges = dwPrivileges;
    line.mediaModes = dwMediaModes;
    Core().lines[hLine] = line;
    // The device hears of the new line at once, so an owner line starts call watching before
    // lineOpenA returns.
    Core().LinesChanged(line.permanentId);
    *lphLine = hLine;
    return 0;
}

LONG lineClose(HLINE hLine)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (!FindLine(hLine))
        return LINEERR_INVALLINEHANDLE;
    Core().CloseLineLocked(hLine);
    return 0;
}

LONG lineGetIDA(HLINE hLine, DWORD dwAddressID, HCALL hCall, DWORD dwSelect, LPVARSTRING lpDeviceID,
                LPCSTR lpszDeviceClass)
{
    if (!lpDeviceID || !lpszDeviceClass)
        return LINEERR_INVALPOINTER;
    std::lock_guard<std::mutex> guard(Core().Lock());
    DWORD permanentId = 0;
    // Address selection only knows address 0; any other address falls to the invalid-select error.
    if (dwSelect == LINECALLSELECT_LINE || (dwSelect == LINECALLSELECT_ADDRESS && dwAddressID == 0)) {
        const CLine* line = FindLine(hLine);
        if (!line)
            return LINEERR_INVALLINEHANDLE;
        permanentId = line->permanentId;
    } else if (dwSelect == LINECALLSELECT_CALL) {
        const CCall* call = FindCall(hCall);
        if (!call)
            return LINEERR_INVALCALLHANDLE;
        permanentId = call->permanentId;
    } else {
        return LINEERR_INVALCALLSELECT;
    }
    CAtDevice* device = Core().DeviceByPermanentId(permanentId);
    if (!device)
        return LINEERR_OPERATIONFAILED;
    const std::string port = device->Config().device;
    if (IsClass(lpszDeviceClass, "comm/datamodem/portname"))
        return FillVarString(lpDeviceID, STRINGFORMAT_ASCII, port.c_str(), port.size() + 1);
    if (!IsClass(lpszDeviceClass, "comm/datamodem") && !IsClass(lpszDeviceClass, "comm"))
        return LINEERR_INVALDEVICECLASS;
    // The handle, then the port name; nothing is opened unless it fits.
    std::string bytes(sizeof(HANDLE), '\0');
    bytes += port;
    bytes += '\0';
    // With an 8-byte HANDLE and port "COM1" the data is 8 + 5 = 13 bytes. A buffer too small for
    // it gets only the needed size, and no handle is duplicated for it.
    const bool fits = lpDeviceID->dwTotalSize >= sizeof(VARSTRING) + bytes.size();
    if (fits) {
        // Only a call has a modem connection to hand out, so a line or address request that fits
        // is refused rather than answered with an empty handle.
        if (dwSelect != LINECALLSELECT_CALL)
            return LINEERR_OPERATIONUNAVAIL;
        LONG error = 0;
        HANDLE handle = device->DuplicateLine(hCall, error);
        if (!handle)
            return error;
        // The duplicated handle replaces the zero bytes at the front; the port name follows.
        std::memcpy(bytes.data(), &handle, sizeof handle);
    }
    return FillVarString(lpDeviceID, STRINGFORMAT_BINARY, bytes.data(), bytes.size());
}

LONG lineSetNumRings(HLINE hLine, DWORD dwAddressID, DWORD dwNumRings)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    CLine* line = FindLine(hLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    if (dwAddressID != 0)
        return LINEERR_INVALPARAM;
    // 0 becomes 1 and large counts stop at 50, so 120 rings becomes 50.
    line->rings = dwNumRings == 0 ? 1 : std::min<DWORD>(dwNumRings, 50);
    Core().LinesChanged(line->permanentId);
    return 0;
}

LONG lineSetStatusMessages(HLINE hLine, DWORD, DWORD)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    // The masks are not examined; only the line handle is checked.
    return FindLine(hLine) ? 0 : LINEERR_INVALLINEHANDLE;
}

LONG lineGetDevConfigA(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig, LPCSTR lpszDeviceClass)
{
    if (!lpDeviceConfig || !lpszDeviceClass)
        return LINEERR_INVALPOINTER;
    // Unlike the other device calls, no application handle is needed here.
    if (!IsClass(lpszDeviceClass, "comm/datamodem"))
        return LINEERR_INVALDEVICECLASS;
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (dwDeviceID >= Core().configs.size())
        return LINEERR_BADDEVICEID;
    const std::vector<BYTE>& config = Core().configs[dwDeviceID].devConfig;
    return FillVarString(lpDeviceConfig, STRINGFORMAT_BINARY, config.data(), config.size());
}

LONG lineSetDevConfigA(DWORD dwDeviceID, LPCVOID lpDeviceConfig, DWORD dwSize, LPCSTR lpszDeviceClass)
{
    if (!lpDeviceConfig || !lpszDeviceClass)
        return LINEERR_INVALPOINTER;
    if (!IsClass(lpszDeviceClass, "comm/datamodem"))
        return LINEERR_INVALDEVICECLASS;
    const BYTE* bytes = static_cast<const BYTE*>(lpDeviceConfig);
    // Checked before taking the lock, so bytes that do not parse never reach the stored
    // configuration.
    if (!ParseModemDevConfig(bytes, dwSize))
        return LINEERR_INVALPARAM;
    std::vector<BYTE> config(bytes, bytes + dwSize);
    std::lock_guard<std::mutex> guard(Core().Lock());
    if (dwDeviceID >= Core().configs.size())
        return LINEERR_BADDEVICEID;
    CModemConfig& stored = Core().configs[dwDeviceID];
    // Identical bytes return early, sparing the device update and the registry write.
    if (stored.devConfig == config)
        return 0;
    stored.devConfig = config;
    if (CAtDevice* device = Core().DeviceByPermanentId(stored.permanentId))
        device->SetDevConfig(config);
    // Kept for the next programs too; a store that refuses leaves it to this process.
    if (!WriteModemDevConfig(stored.permanentId, config))
        Trace("telephony", "modem %u: device configuration not stored", unsigned(stored.permanentId));
    return 0;
}

LONG lineTranslateAddressA(HLINEAPP hLineApp, DWORD dwDeviceID, DWORD dwAPIVersion, LPCSTR lpszAddressIn,
                           DWORD, DWORD dwTranslateOptions, LPLINETRANSLATEOUTPUT out)
{
    if (!lpszAddressIn || !out)
        return LINEERR_INVALPOINTER;
    {
        // The lock is released before the registry read and translation, which use none of the
        // core's state.
        std::lock_guard<std::mutex> guard(Core().Lock());
        if (const LONG rc = CheckAppAndDevice(Core(), hLineApp, dwDeviceID); rc != 0)
            return rc;
    }
    if (!VersionOk(dwAPIVersion))
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (out->dwTotalSize < sizeof(LINETRANSLATEOUTPUT))
        return LINEERR_STRUCTURETOOSMALL;
    const CTelephonyLocation location = ReadTelephonyLocation();
    CTranslation translation;
    const LONG rc =
        TranslateNumber(lpszAddressIn, location,
                        (dwTranslateOptions & LINETRANSLATEOPTION_CANCELCALLWAITING) != 0, translation);
    if (rc != 0)
        return rc;
    const DWORD total = out->dwTotalSize;
    std::memset(reinterpret_cast<BYTE*>(out) + sizeof(DWORD), 0, sizeof(LINETRANSLATEOUTPUT) - sizeof(DWORD));
    // 0 when no country code is known.
    out->dwCurrentCountry = location.countryCode.empty() ? 0 : DWORD(std::stoul(location.countryCode));
    out->dwDestCountry = translation.destCountryCode;
    out->dwTranslateResults = translation.results;
    FillVarParts(
        out, total, sizeof(LINETRANSLATEOUTPUT),
        {{WithNul(translation.dialable), &out->dwDialableStringSize, &out->dwDialableStringOffset},
         {WithNul(translation.displayable), &out->dwDisplayableStringSize, &out->dwDisplayableStringOffset}},
        out->dwNeededSize, out->dwUsedSize);
    return 0;
}

// Dials the address as given, after only removing formatting; no location translation is applied
// here.
LONG lineMakeCallA(HLINE hLine, LPHCALL lphCall, LPCSTR lpszDestAddress, DWORD, const LINECALLPARAMS* params)
{
    if (!lphCall)
        return LINEERR_INVALPOINTER;
    // Checked before anything reaches the modem: a ';' or a line break would start a command.
    if (!lpszDestAddress || !IsDialString(lpszDestAddress))
        return LINEERR_INVALADDRESS;
    if (params) {
        if (params->dwTotalSize < sizeof(LINECALLPARAMS))
            return LINEERR_STRUCTURETOOSMALL;
        if (params->dwMediaMode != 0 && params->dwMediaMode != LINEMEDIAMODE_DATAMODEM)
            return LINEERR_INVALMEDIAMODE;
        if (params->dwBearerMode & ~(LINEBEARERMODE_VOICE | LINEBEARERMODE_DATA))
            return LINEERR_INVALCALLPARAMS;
    }
    // The address and parameters were checked without the lock, since they use none of the shared
    // state.
    std::lock_guard<std::mutex> guard(Core().Lock());
    const CLine* line = FindLine(hLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    CAtDevice* device = Core().DeviceByPermanentId(line->permanentId);
    if (!device)
        return LINEERR_OPERATIONFAILED;
    // UNKNOWN already counts as active, so a second dial while the first is being set up is
    // refused.
    if (DeviceBusy(Core(), line->permanentId))
        return LINEERR_RESOURCEUNAVAIL;
    const HCALL hCall = Core().NewCallId();
    CCall call;
    call.line = hLine;
    call.permanentId = line->permanentId;
    call.state = LINECALLSTATE_UNKNOWN; // until the modem takes it
    Core().calls[hCall] = call;
    const LONG request = Core().NewRequestId();
    // The modem gets the address without formatting characters, so "(01) 23-45" is dialled as
    // "012345".
    device->MakeCall(hCall, request, DialableForm(lpszDestAddress));
    *lphCall = hCall;
    // The positive request id is returned in place of 0; its outcome comes later as LINE_REPLY.
    return request;
}

LONG lineAnswer(HCALL hCall, LPCSTR, DWORD)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    CCall* call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // Only an offered call on a line that is still open can be answered.
    if (call->state != LINECALLSTATE_OFFERING || !FindLine(call->line))
        return LINEERR_INVALCALLSTATE;
    return StartCallRequest(*call, [&](CAtDevice& device, LONG request) { device.Answer(hCall, request); });
}

LONG lineDrop(HCALL hCall, LPCSTR, DWORD)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    CCall* call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    if (!FindLine(call->line))
        return LINEERR_INVALLINEHANDLE;
    if (call->state == LINECALLSTATE_IDLE)
        return LINEERR_INVALCALLSTATE;
    // The drop's outcome comes later as LINE_REPLY with the returned request id.
    return StartCallRequest(*call, [&](CAtDevice& device, LONG request) { device.Drop(hCall, request); });
}

LONG lineDeallocateCall(HCALL hCall)
{
    std::lock_guard<std::mutex> guard(Core().Lock());
    CCall* call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    // A call given up while still up is hung up, not left on the line.
    if (call->state != LINECALLSTATE_IDLE) {
        if (CAtDevice* device = Core().DeviceByPermanentId(call->permanentId))
            device->Drop(hCall, 0);
    }
    // Erased at once, so later state changes or replies for this handle find no call and are
    // ignored.
    Core().calls.erase(hCall);
    return 0;
}

LONG lineGetCallStatus(HCALL hCall, LPLINECALLSTATUS status)
{
    if (!status)
        return LINEERR_INVALPOINTER;
    // The size is checked before taking the lock; a short structure is left untouched.
    if (status->dwTotalSize < sizeof(LINECALLSTATUS))
        return LINEERR_STRUCTURETOOSMALL;
    std::lock_guard<std::mutex> guard(Core().Lock());
    const CCall* call = FindCall(hCall);
    if (!call)
        return LINEERR_INVALCALLHANDLE;
    const DWORD total = status->dwTotalSize;
    // The whole fixed part is cleared, then dwTotalSize is put back.
    std::memset(status, 0, sizeof *status);
    status->dwTotalSize = total;
    status->dwNeededSize = status->dwUsedSize = sizeof(LINECALLSTATUS);
    status->dwCallState = call->state;
    status->dwCallStateMode = call->stateMode;
    status->dwCallPrivilege = call->privilege;
    const time_t since = std::chrono::system_clock::to_time_t(call->since);
    struct tm t
    {
    };
    // The entry time is in UTC, not local time.
    gmtime_r(&since, &t);
    // Laid out as a SYSTEMTIME: year, month, day of week, day, hour, minute, second, with
    // milliseconds always 0.
    const WORD fields[8] = {WORD(t.tm_year + 1900), WORD(t.tm_mon + 1), WORD(t.tm_wday), WORD(t.tm_mday),
                            WORD(t.tm_hour),        WORD(t.tm_min),     WORD(t.tm_sec),  0};
    std::memcpy(status->tStateEntryTime, fields, sizeof fields);
    return 0;
}

LONG lineGetAddressStatusA(HLINE hLine, DWORD dwAddressID, LPLINEADDRESSSTATUS status)
{
    if (!status)
        return LINEERR_INVALPOINTER;
    if (status->dwTotalSize < sizeof(LINEADDRESSSTATUS))
        return LINEERR_STRUCTURETOOSMALL;
    std::lock_guard<std::mutex> guard(Core().Lock());
    const CLine* line = FindLine(hLine);
    if (!line)
        return LINEERR_INVALLINEHANDLE;
    if (dwAddressID != 0)
        return LINEERR_INVALPARAM;
    const DWORD total = status->dwTotalSize;
    std::memset(status, 0, sizeof *status);
    status->dwTotalSize = total;
    status->dwNeededSize = status->dwUsedSize = sizeof(LINEADDRESSSTATUS);
    const bool busy = DeviceBusy(Core(), line->permanentId);
    // One address is always reported in use; only the active call count and features depend on the
    // device being busy.
    status->dwNumInUse = 1;
    status->dwNumActiveCalls = busy ? 1 : 0;
    // Making a call is offered only while no call of this process is live on the device.
    status->dwAddressFeatures = busy ? 0 : LINEADDRFEATURE_MAKECALL;
    return 0;
}

LONG tapiGetLocationInfoA(LPSTR lpszCountryCode, LPSTR lpszCityCode)
{
    if (!lpszCountryCode || !lpszCityCode)
        return TAPIERR_REQUESTFAILED;
    const CTelephonyLocation location = ReadTelephonyLocation();
    // Without a country code from the registry or the locale, the request fails and both buffers
    // are left untouched.
    if (location.countryCode.empty())
        return TAPIERR_REQUESTFAILED;
    // Each buffer gets at most 7 characters plus NUL, so callers must pass 8 bytes. Longer codes
    // are cut short, though an area code is at most 7 digits.
    snprintf(lpszCountryCode, 8, "%s", location.countryCode.c_str());
    snprintf(lpszCityCode, 8, "%s", location.areaCode.c_str());
    return 0;
}
}
