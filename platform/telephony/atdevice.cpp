// An AT modem on a serial line: set-up, dialling, answering, the carrier watch and hanging up.
#include "telephonycore.h"

#include "telephony/devconfig.h"

#include "base/lasterror.h"
#include "base/trace.h"
#include "base/winerror.h"
#include "io/fileio.h"
#include "io/serialline.h"
#include "kernel/handles.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qxtapi {

namespace {

// Drives one AT modem on a serial line from a detached worker thread. Public calls such as
// MakeCall, Answer, Drop, SetLines, OpenNow and UpdateConfig take m_lock, change state or queue a
// request, and notify m_wake. Run takes queued requests in order and otherwise calls Idle, which
// watches the carrier of a connected call, reads rings while monitoring, or closes an unused line.
// m_call and m_phase, guarded by m_lock, track the single call through None, Dialing or Answering,
// Offering, Connected and Ended, and outcomes reach CTelephonyCore as call states and replies.
// Responses read from the line are parsed into m_heard without the lock, and a failed read or
// write sets m_lineFailed, which leads to DeviceStillThere and, if the line cannot be reopened, to
// Gone.
constexpr auto kPoll = std::chrono::milliseconds(100);
// Rings come every few seconds; a longer silence means the caller gave up.
constexpr auto kRingGap = std::chrono::seconds(8);
// How long HangUp holds DTR low before raising it again.
constexpr DWORD kDtrDropMs = 300;

// Maps an open error to a line error. Denied or shared access means the line is allocated, a
// missing file or path means there is no device, and anything else means the resource is
// unavailable. For example, ERROR_SHARING_VIOLATION gives LINEERR_ALLOCATED.
LONG OpenErrorToLine(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return LINEERR_ALLOCATED;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return LINEERR_NODEVICE;
    default:
        return LINEERR_RESOURCEUNAVAIL;
    }
}

// An empty result means the name could not be resolved. OpenDevice and Present both treat that as
// no device.
std::string DevicePath(const std::string& device)
{
    return ResolveSerialPortName(device);
}

// The modem's serial line with the settings of its device configuration.
HANDLE OpenDevice(const CModemConfig& config, DWORD& error)
{
    // ERROR_FILE_NOT_FOUND makes OpenErrorToLine report LINEERR_NODEVICE for a name that cannot be
    // resolved.
    const std::string path = DevicePath(config.device);
    if (path.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // Share mode 0 asks for exclusive use of the line.
    HANDLE line =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (line == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    // The device configuration is applied only if it parses and the current state can be read.
    // Otherwise the line keeps the settings it already has.
    auto settings = ParseModemDevConfig(config.devConfig.data(), config.devConfig.size());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (settings && GetCommState(line, &dcb)) {
        const PACKEDDCB& packed = settings->comm.dcb;
        dcb.BaudRate = packed.BaudRate;
        dcb.ByteSize = packed.ByteSize;
        dcb.Parity = packed.Parity;
        dcb.StopBits = packed.StopBits;
        SetPlainLineFlags(dcb, packed.Parity != NOPARITY);
        // Hardware flow control means CTS gates output and RTS does handshaking. Without it RTS is
        // simply held on.
        const bool hard = settings->settings.dwPreferredModemOptions & MDM_FLOWCONTROL_HARD;
        dcb.fOutxCtsFlow = hard;
        dcb.fRtsControl = hard ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        if (!SetCommState(line, &dcb)) {
            // A line that cannot do hardware flow control still carries the call.
            dcb.fOutxCtsFlow = FALSE;
            dcb.fRtsControl = RTS_CONTROL_ENABLE;
            if (!SetCommState(line, &dcb))
                Trace("telephony", "modem %u: line settings refused (error %u)", unsigned(config.permanentId),
                      unsigned(GetLastError()));
        }
    }
    // The line is returned even when its settings were refused. That case is only traced.
    return line;
}

// A null handle or a handle without a descriptor counts as hung up. poll asks for no events with a
// zero timeout, so only HUP, ERR or NVAL, which poll always reports, or a failing poll give true.
bool HungUp(HANDLE line)
{
    const int fd = line ? FileDescriptorOf(line) : -1;
    if (fd < 0)
        return true;
    pollfd p{fd, 0, 0};
    return poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// A final result becomes a disconnect mode. ERROR counts as a bad address while dialling and as
// unavailable while answering, and any result not listed gives unknown.
DWORD DisconnectModeOf(AtResult result, bool dialling)
{
    switch (result) {
    case AtResult::NoCarrier:
    case AtResult::NoAnswer:
        return LINEDISCONNECTMODE_NOANSWER;
    case AtResult::NoDialtone:
        return LINEDISCONNECTMODE_NODIALTONE;
    case AtResult::Error:
        return dialling ? LINEDISCONNECTMODE_BADADDRESS : LINEDISCONNECTMODE_UNAVAIL;
    case AtResult::Delayed:
    case AtResult::Blacklisted:
        return LINEDISCONNECTMODE_UNAVAIL;
    default:
        return LINEDISCONNECTMODE_UNKNOWN;
    }
}

} // namespace

// Run loops for ever and uses this, so a CAtDevice must outlive the process's work and is never
// destroyed.
CAtDevice::CAtDevice(const CModemConfig& config) : m_permanentId(config.permanentId), m_config(config)
{
    // One worker for the process's life: it sleeps while nothing uses the modem.
    m_thread = std::thread([this] { Run(); });
    m_thread.detach();
}

// Returns a copy taken under the lock, so the worker uses a consistent snapshot even if
// UpdateConfig replaces m_config meanwhile.
CModemConfig CAtDevice::Config()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_config;
}

// Ignored while any line is open or a call exists. Otherwise it clears m_gone and forces Setup
// before the modem is used again.
void CAtDevice::UpdateConfig(const CModemConfig& config)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_lineCount != 0 || m_call != 0)
        return;
    // A serial line kept open by nobody may be another device's now: it goes with the old
    // configuration (a worker still holding it finds it closed).
    if (m_line && config.device != m_config.device)
        CloseHandle(std::exchange(m_line, nullptr));
    m_config = config;
    m_gone = false;
    m_needsSetup = true;
}

// Takes effect at the next Setup, and for the line settings at the next OpenDevice. m_needsSetup
// makes ReadIncoming run Setup again.
void CAtDevice::SetDevConfig(const std::vector<BYTE>& config)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_config.devConfig = config;
    m_needsSetup = true;
}

// rings is the number of RING results ConsiderOffer waits for before offering a call. monitor
// makes Idle read the line while no call is up.
void CAtDevice::SetLines(size_t count, bool monitor, DWORD rings)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lineCount = count;
    m_monitor = monitor;
    m_rings = rings;
    m_wake.notify_all();
}

// Opens on the caller's thread so that an open error goes straight back to the caller as a line
// error. The worker is woken to start reading.
LONG CAtDevice::OpenNow()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_line) {
        m_monitor = true; // the line that asked is added right after: the worker keeps the modem open
        return 0;
    }
    DWORD error = 0;
    HANDLE line = OpenDevice(m_config, error);
    if (!line) {
        Trace("telephony", "modem %u: '%s' cannot be opened (error %u)", unsigned(m_permanentId),
              m_config.device.c_str(), unsigned(error));
        return OpenErrorToLine(error);
    }
    m_monitor = true;
    m_line = line;
    m_needsSetup = true;
    m_gone = false;
    m_wake.notify_all();
    return 0;
}

// Only checks that the resolved path exists. The device is not opened.
LONG CAtDevice::Present()
{
    const std::string device = Config().device;
    const std::string path = DevicePath(device);
    struct stat st
    {
    };
    return !path.empty() && stat(path.c_str(), &st) == 0 ? 0 : LINEERR_NODEVICE;
}

// MakeCall, Answer and Drop only queue a request. The worker replies later through
// CTelephonyCore::Reply.
void CAtDevice::MakeCall(HCALL call, LONG requestId, const std::string& dialable)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back({CRequest::MakeCall, call, requestId, dialable});
    m_wake.notify_all();
}

void CAtDevice::Answer(HCALL call, LONG requestId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back({CRequest::Answer, call, requestId, {}});
    m_wake.notify_all();
}

void CAtDevice::Drop(HCALL call, LONG requestId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back({CRequest::Drop, call, requestId, {}});
    m_wake.notify_all();
}

// Only the current, connected call with a live line gets a handle. The duplicate has its own
// descriptor with close-on-exec set, and on failure that descriptor is closed again.
HANDLE CAtDevice::DuplicateLine(HCALL call, LONG& error)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (call != m_call || m_phase != Phase::Connected || !m_line) {
        error = LINEERR_INVALCALLSTATE;
        return nullptr;
    }
    if (HungUp(m_line)) {
        error = LINEERR_OPERATIONFAILED;
        return nullptr;
    }
    const int fd = fcntl(FileDescriptorOf(m_line), F_DUPFD_CLOEXEC, 0);
    HANDLE handle = fd >= 0 ? HandleFromDescriptor(fd, true) : nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        if (fd >= 0)
            close(fd);
        error = LINEERR_NOMEM;
        return nullptr;
    }
    return handle;
}

// The wait ends at the first queued request or after kPoll. Requests run outside the lock, so
// public calls never wait through a long AT exchange.
void CAtDevice::Run()
{
    for (;;) {
        std::optional<CRequest> request;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_wake.wait_for(guard, kPoll, [&] { return !m_requests.empty(); });
            if (!m_requests.empty()) {
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
        }
        if (request)
            Handle(*request);
        else
            Idle();
    }
}

void CAtDevice::Handle(const CRequest& request)
{
    switch (request.kind) {
    case CRequest::MakeCall:
        DoMakeCall(request);
        break;
    case CRequest::Answer:
        DoAnswer(request);
        break;
    case CRequest::Drop:
        DoDrop(request.call, request.id);
        break;
    }
}

// Reads the state under the lock and then acts without it. A call in Dialing, Answering or Ended
// gets no idle work until its drop resets the phase.
void CAtDevice::Idle()
{
    Phase phase;
    bool monitor;
    bool open;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        phase = m_phase;
        monitor = m_monitor;
        open = m_line != nullptr;
    }
    if (phase == Phase::Connected) {
        WatchCarrier();
    } else if (phase == Phase::Offering || (monitor && phase == Phase::None)) {
        if (open) {
            ReadIncoming();
        } else if (Clock::now() - m_reopenTried > std::chrono::seconds(2)) {
            // Watching without a line (it failed): try again now and then, or give the lines up.
            m_reopenTried = Clock::now();
            DWORD error = 0;
            // A failed reopen reports the device gone. A successful one leaves m_needsSetup set,
            // so ReadIncoming runs Setup next.
            if (!OpenLine(error))
                Gone();
        }
    } else if (phase == Phase::None) {
        CloseIfUnused();
    }
}

// Closes only when nothing monitors, no call is up and no request is queued. Parser and ring state
// are cleared, so a later open starts fresh.
void CAtDevice::CloseIfUnused()
{
    HANDLE line = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_monitor || m_phase != Phase::None || !m_requests.empty())
            return;
        line = std::exchange(m_line, nullptr);
        m_needsSetup = true;
    }
    if (line) {
        CloseHandle(line);
        m_reader.Clear();
        m_heard.clear();
        EndRinging();
    }
}

// The device is opened outside the lock. If another thread stored a line meanwhile, for example
// through OpenNow, the new handle is closed and the stored one kept.
bool CAtDevice::OpenLine(DWORD& error)
{
    const CModemConfig config = Config();
    HANDLE line = OpenDevice(config, error);
    if (!line)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_line)
        CloseHandle(line);
    else
        m_line = line;
    m_needsSetup = true;
    m_lineFailed = false;
    return true;
}

// The handle is taken out under the lock and closed outside it. Partial input is dropped with it.
void CAtDevice::CloseLine()
{
    HANDLE line;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        line = std::exchange(m_line, nullptr);
        m_needsSetup = true;
    }
    if (line)
        CloseHandle(line);
    m_reader.Clear();
    m_heard.clear();
}

HANDLE CAtDevice::Line()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_line;
}

void CAtDevice::SetPhase(HCALL call, Phase phase)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_call = call;
    m_phase = phase;
}

// The call set-up time is dwCallSetupFailTimer seconds, with 60 if it is 0 or cannot be parsed,
// clamped to 1 to 255. For example, 300 gives 255000 ms.
DWORD CAtDevice::CallSetupMs()
{
    const CModemConfig config = Config();
    auto parsed = ParseModemDevConfig(config.devConfig.data(), config.devConfig.size());
    DWORD seconds = parsed ? parsed->settings.dwCallSetupFailTimer : 60;
    seconds = std::clamp<DWORD>(seconds ? seconds : 60, 1, 255);
    return seconds * 1000;
}

// Removes only the first queued drop for this call. AwaitConnect then answers it through DoDrop
// instead of the worker.
bool CAtDevice::TakeDrop(HCALL call, LONG& requestId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->kind == CRequest::Drop && it->call == call) {
            requestId = it->id;
            m_requests.erase(it);
            return true;
        }
    }
    return false;
}

// Discards both serial buffers and any partial response held by the reader.
void CAtDevice::Purge()
{
    if (HANDLE line = Line())
        PurgeComm(line, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_reader.Clear();
    m_heard.clear();
}

// A short write counts as a failure. It sets m_lineFailed, which Setup, ReadIncoming and DoDrop
// check.
bool CAtDevice::WriteText(const std::string& text)
{
    HANDLE line = Line();
    DWORD written = 0;
    if (!line || !WriteFile(line, text.data(), DWORD(text.size()), &written, nullptr) ||
        written != text.size()) {
        m_lineFailed = true;
        return false;
    }
    return true;
}

// Returns true even when nothing arrived. Only complete responses are parsed into m_heard, and a
// partial line waits in m_reader for later reads.
bool CAtDevice::ReadSome(DWORD ms)
{
    HANDLE line = Line();
    if (!line) {
        m_lineFailed = true;
        return false;
    }
    // With both interval and multiplier at MAXDWORD, a read returns at once if bytes are waiting
    // and otherwise waits up to the constant for the first byte. The minimum of 1 keeps that
    // behaviour when ms is 0.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, std::max<DWORD>(ms, 1), 0, 2000};
    SetCommTimeouts(line, &timeouts);
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(line, buffer, sizeof buffer, &got, nullptr)) {
        m_lineFailed = true;
        return false;
    }
    m_reader.Append(buffer, got);
    std::string text;
    while (m_reader.Next(text))
        m_heard.push_back(ParseAtResponse(text));
    return true;
}

// m_heard is cleared first so that older responses cannot answer this command. Intermediate
// responses are skipped. Other means a write failure, a read failure or the deadline, which is
// checked in slices of at most 100 ms.
AtResult CAtDevice::Command(const std::string& command, DWORD timeoutMs, std::string* connectText)
{
    m_heard.clear();
    if (!WriteText(command + "\r"))
        return AtResult::Other;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (!m_heard.empty()) {
            CAtResponse response = std::move(m_heard.front());
            m_heard.pop_front();
            if (IsFinalResult(response.kind)) {
                if (connectText)
                    *connectText = response.text;
                return response.kind;
            }
        }
        const auto now = Clock::now();
        if (now >= deadline)
            return AtResult::Other;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (!ReadSome(DWORD(std::min<long long>(left, 100))))
            return AtResult::Other;
    }
}

bool CAtDevice::Setup()
{
    const CModemConfig config = Config();
    Purge();
    EndRinging();
    // A modem that has just been powered may miss the first command.
    AtResult result = Command("AT", 1000);
    // The retry is skipped when the line itself failed, since a second command could not get
    // through either.
    if (result != AtResult::Ok && !m_lineFailed)
        result = Command("AT", 2000);
    if (result != AtResult::Ok) {
        Trace("telephony", "modem %u does not answer", unsigned(m_permanentId));
        return false;
    }
    // No echo, results in words, carrier detect follows the carrier, DTR drop hangs up, the
    // layer answers calls itself, and the escape's guard time.
    const std::string fixed = "ATE0V1Q0&C1&D2S0=0S12=" + std::to_string(config.escapeGuardMs / 20);
    if (Command(fixed, 2000) != AtResult::Ok)
        return false;
    if (!config.initString.empty() && Command(config.initString, 5000) != AtResult::Ok) {
        Trace("telephony", "modem %u refuses its init string", unsigned(m_permanentId));
        return false;
    }
    // Flow control, error control and compression follow the option bits of the device
    // configuration.
    if (auto parsed = ParseModemDevConfig(config.devConfig.data(), config.devConfig.size())) {
        const DWORD options = parsed->settings.dwPreferredModemOptions;
        const std::string flow = (options & MDM_FLOWCONTROL_HARD)   ? "2,2"
                                 : (options & MDM_FLOWCONTROL_SOFT) ? "1,1"
                                                                    : "0,0";
        const std::string line = "AT+IFC=" + flow +
                                 ";+ES=" + ((options & MDM_ERROR_CONTROL) ? "3,0,2" : "1,0,1") +
                                 ";+DS=" + ((options & MDM_COMPRESSION) ? "3,0" : "0,0");
        // Not every modem knows these: the call still works with its own defaults.
        if (Command(line, 2000) != AtResult::Ok)
            Trace("telephony", "modem %u refuses '%s'", unsigned(m_permanentId), line.c_str());
    }
    // The flag is cleared only after the whole sequence succeeds. Any failure leaves it set, so
    // ReadIncoming tries again after five seconds.
    std::lock_guard<std::mutex> guard(m_lock);
    m_needsSetup = false;
    return true;
}

// The call stays in m_call with phase Ended. Idle leaves it alone until its drop finds it current
// and resets the phase to None.
void CAtDevice::EndCall(HCALL call, DWORD state, DWORD mode)
{
    SetPhase(call, Phase::Ended);
    CTelephonyCore::Get().SetCallState(call, state, mode);
}

// Any call already in progress makes the dial fail at once. After Setup succeeds, the reply comes
// first, then the dial-tone, dialling and proceeding states.
void CAtDevice::DoMakeCall(const CRequest& request)
{
    CTelephonyCore& core = CTelephonyCore::Get();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_phase != Phase::None) {
            core.SetCallState(request.call, LINECALLSTATE_IDLE, 0, true);
            core.Reply(request.call, request.id, LINEERR_RESOURCEUNAVAIL);
            return;
        }
    }
    SetPhase(request.call, Phase::Dialing);
    EndRinging();
    // No call exists once a dial fails, so the phase goes back to None before idle and the error
    // are reported.
    auto fail = [&](LONG error) {
        SetPhase(0, Phase::None);
        core.SetCallState(request.call, LINECALLSTATE_IDLE, 0, true);
        core.Reply(request.call, request.id, error);
    };
    // A line left from a call that hung up is no line to dial on.
    if (HANDLE line = Line(); line && HungUp(line))
        CloseLine();
    if (!Line()) {
        DWORD error = 0;
        if (!OpenLine(error)) {
            Trace("telephony", "modem %u: cannot open its line to dial (error %u)", unsigned(m_permanentId),
                  unsigned(error));
            fail(OpenErrorToLine(error));
            return;
        }
    }
    if (!Setup()) {
        fail(LINEERR_OPERATIONFAILED);
        return;
    }
    core.Reply(request.call, request.id, 0);
    core.SetCallState(request.call, LINECALLSTATE_DIALTONE, 0);
    m_heard.clear();
    // After a failed write the phase is Ended before DeviceStillThere reopens the line, and the
    // device is reported gone only after the call has ended.
    if (!WriteText("ATD" + request.dialable + "\r")) {
        SetPhase(request.call, Phase::Ended);
        const bool there = DeviceStillThere();
        EndCall(request.call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
        if (!there)
            Gone();
        return;
    }
    core.SetCallState(request.call, LINECALLSTATE_DIALING, 0);
    core.SetCallState(request.call, LINECALLSTATE_PROCEEDING, 0);
    AwaitConnect(request.call, true);
}

// Only the call currently offered can be answered. The reply goes out before the accepted state.
void CAtDevice::DoAnswer(const CRequest& request)
{
    CTelephonyCore& core = CTelephonyCore::Get();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_call != request.call || m_phase != Phase::Offering) {
            core.Reply(request.call, request.id, LINEERR_INVALCALLSTATE);
            return;
        }
    }
    m_heard.clear();
    if (!WriteText("ATA\r")) {
        core.Reply(request.call, request.id, LINEERR_OPERATIONFAILED);
        return;
    }
    core.Reply(request.call, request.id, 0);
    SetPhase(request.call, Phase::Answering);
    core.SetCallState(request.call, LINECALLSTATE_ACCEPTED, 0);
    AwaitConnect(request.call, false);
}

// The loop ends on a drop request, on the call no longer being wanted, on a final result, at the
// deadline, or on a failed read, and every 100 ms it repeats these checks.
void CAtDevice::AwaitConnect(HCALL call, bool dialling)
{
    CTelephonyCore& core = CTelephonyCore::Get();
    const auto deadline = Clock::now() + std::chrono::milliseconds(CallSetupMs());
    for (;;) {
        LONG dropId = 0;
        const bool dropped = TakeDrop(call, dropId);
        if (dropped || !core.CallWanted(call)) {
            // Any character ends a dial or an answer in progress, unless the modem connected
            // meanwhile and took it as data: then the call is up and is hung up as one, or the
            // next call would find the modem still in this one.
            bool inCall = std::any_of(m_heard.begin(), m_heard.end(),
                                      [](const CAtResponse& r) { return r.kind == AtResult::Connect; });
            if (!inCall) {
                WriteText("\r");
                const AtResult result = Command("ATH", 2000);
                // CONNECT or no clear result to ATH is taken as being in a call, so DoDrop hangs
                // up with DTR or the escape.
                inCall = result == AtResult::Connect || result == AtResult::Other;
            }
            // A call abandoned by the core has no drop request, so dropId 0 means no reply is
            // sent.
            DoDrop(call, dropped ? dropId : 0, inCall);
            return;
        }
        while (!m_heard.empty()) {
            const CAtResponse response = std::move(m_heard.front());
            m_heard.pop_front();
            if (response.kind == AtResult::Connect) {
                SetPhase(call, Phase::Connected);
                core.SetCallState(call, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
                return;
            }
            if (response.kind == AtResult::Busy) {
                EndCall(call, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION);
                return;
            }
            if (IsFinalResult(response.kind) && response.kind != AtResult::Ok) {
                EndCall(call, LINECALLSTATE_DISCONNECTED, DisconnectModeOf(response.kind, dialling));
                return;
            }
        }
        // A character aborts the dial or answer, and the call ends as not answered.
        if (Clock::now() >= deadline) {
            WriteText("\r");
            EndCall(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER);
            return;
        }
        if (!ReadSome(100)) {
            SetPhase(call, Phase::Ended);
            const bool there = DeviceStillThere();
            EndCall(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
            if (!there)
                Gone();
            return;
        }
    }
}

// Returns while carrier detect is on and the line has not hung up. Otherwise it ends the call and
// checks whether the device went away.
void CAtDevice::WatchCarrier()
{
    HANDLE line = Line();
    DWORD status = 0;
    if (line && GetCommModemStatus(line, &status) && (status & MS_RLSD_ON) && !HungUp(line))
        return;
    HCALL call;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        call = m_call;
        // Over before anything else: a line opened again below is never handed out as this call's.
        m_phase = Phase::Ended;
    }
    const bool there = DeviceStillThere();
    Trace("telephony", "modem %u: carrier lost (%s)", unsigned(m_permanentId),
          there ? "remote hang-up" : "device gone");
    EndCall(call, LINECALLSTATE_DISCONNECTED, there ? LINEDISCONNECTMODE_NORMAL : LINEDISCONNECTMODE_UNAVAIL);
    if (!there)
        Gone();
}

// A hung-up line is closed and reopened. Success means the device is back under its name, with the
// new line due for Setup.
bool CAtDevice::DeviceStillThere()
{
    if (!HungUp(Line()))
        return true; // the line itself is fine: only the carrier went
    // The old line hung up: the device may be back under its name, or gone.
    CloseLine();
    DWORD error = 0;
    return OpenLine(error);
}

// With a call still up, only m_gone is set. DoDrop for that call later reports the device gone
// once m_call is 0.
void CAtDevice::Gone()
{
    CloseLine();
    bool callUp;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        callUp = m_call != 0;
        m_gone = callUp;
    }
    EndRinging();
    // A call still up ends first (its drop comes from the line's owner); then the lines close.
    if (!callUp) {
        Trace("telephony", "modem %u is gone: its lines are closed", unsigned(m_permanentId));
        CTelephonyCore::Get().DeviceGone(m_permanentId);
    }
}

// Returns true when there is no line or it has hung up. It tries a DTR drop first, then an escape
// to command mode with ATH. For example, a 1000 ms guard waits 1250 ms before "+++" and up to 2500
// ms for OK.
bool CAtDevice::HangUp()
{
    HANDLE line = Line();
    if (!line || HungUp(line))
        return true;
    // DTR down makes a modem set up with &D2 hang up.
    EscapeCommFunction(line, CLRDTR);
    std::this_thread::sleep_for(std::chrono::milliseconds(kDtrDropMs));
    EscapeCommFunction(line, SETDTR);
    DWORD status = 0;
    if (GetCommModemStatus(line, &status) && !(status & MS_RLSD_ON)) {
        Purge();
        return true;
    }
    // Else the escape to command mode, with silence on both sides, then the hang-up command.
    const DWORD guard = Config().escapeGuardMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(guard + guard / 4));
    Purge();
    if (!WriteText("+++"))
        return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(guard + 1500);
    bool commandMode = false;
    while (!commandMode && Clock::now() < deadline) {
        if (!ReadSome(100))
            return true;
        for (const CAtResponse& response : m_heard) {
            if (response.kind == AtResult::NoCarrier)
                return true; // the modem went on hook by itself
            commandMode = commandMode || response.kind == AtResult::Ok;
        }
        m_heard.clear();
    }
    const AtResult result = Command("ATH", 3000);
    Purge();
    // A failed line also counts as hung up, since nothing is left to hang up on it.
    return result == AtResult::Ok || result == AtResult::NoCarrier || m_lineFailed;
}

// Hangs up only the current call, and only if it is connected or the modem may be in it. Every
// drop still reports idle and answers its request.
void CAtDevice::DoDrop(HCALL call, LONG requestId, bool inCall)
{
    CTelephonyCore& core = CTelephonyCore::Get();
    Phase phase;
    HCALL current;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        phase = m_phase;
        current = m_call;
    }
    bool ok = true;
    if (call == current && (phase == Phase::Connected || inCall))
        ok = HangUp();
    if (call == current) {
        SetPhase(0, Phase::None);
        EndRinging();
        // A call refused while it rings keeps ringing: its later rings offer nothing.
        m_refused = phase == Phase::Offering;
        std::lock_guard<std::mutex> guard(m_lock);
        m_needsSetup = true;
    }
    core.SetCallState(call, LINECALLSTATE_IDLE, 0);
    if (requestId)
        core.Reply(call, requestId, ok ? 0 : LINEERR_OPERATIONFAILED);
    // Takes a gone state left by Gone while the call was up, and reports it now that m_call is 0.
    bool gone;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gone = m_gone && m_call == 0;
        if (gone)
            m_gone = false;
    }
    const HANDLE line = Line();
    // A line that failed or hung up and cannot be reopened also means the device is gone.
    if (gone || ((m_lineFailed || (line && HungUp(line))) && !DeviceStillThere())) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_gone = false;
        gone = true;
    }
    if (gone) {
        CloseLine();
        Trace("telephony", "modem %u is gone: its lines are closed", unsigned(m_permanentId));
        core.DeviceGone(m_permanentId);
    }
}

// Runs Setup only while no call exists, and after a failure waits five seconds before trying
// again.
void CAtDevice::ReadIncoming()
{
    bool setup;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        setup = m_needsSetup && m_phase == Phase::None;
    }
    if (setup && Clock::now() - m_setupFailed > std::chrono::seconds(5)) {
        if (!Setup())
            m_setupFailed = Clock::now();
    }
    // An earlier write failure counts like a failed read. The flag is cleared before the device
    // check.
    if (m_lineFailed || !ReadSome(100)) {
        m_lineFailed = false;
        if (!DeviceStillThere())
            Gone();
        return;
    }
    while (!m_heard.empty()) {
        const CAtResponse response = std::move(m_heard.front());
        m_heard.pop_front();
        // Each RING, and a caller ID, may complete the conditions for an offer.
        if (response.kind == AtResult::Ring) {
            ++m_ringCount;
            m_lastRing = Clock::now();
            ConsiderOffer();
        } else if (response.kind == AtResult::CallerId) {
            m_callerKnown = true;
            m_callerId = response.text;
            ConsiderOffer();
        }
    }
    if (m_ringCount > 0 && Clock::now() - m_lastRing > kRingGap) {
        // The caller gave up before the call was answered.
        HCALL call = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_phase == Phase::Offering)
                call = m_call;
        }
        EndRinging();
        if (call)
            EndCall(call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
    }
}

// Offers a call only when nothing is refused, no call exists and the lines are monitored. For
// example, rings=2 offers at the second RING, and rings=0 may offer on caller ID before any RING.
// If OfferCall returns 0, the phase stays None and the next RING tries again.
void CAtDevice::ConsiderOffer()
{
    CModemConfig config;
    DWORD rings;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_refused || m_phase != Phase::None || !m_monitor)
            return;
        config = m_config;
        rings = m_rings;
    }
    if (config.callersRestricted) {
        // Only the callers of the list get the line: a call is offered once its caller is known.
        if (!m_callerKnown) {
            // Without caller ID by the second RING, the call is refused.
            if (m_ringCount >= 2) {
                Trace("telephony", "modem %u: a call without caller id is not answered",
                      unsigned(m_permanentId));
                m_refused = true;
            }
            return;
        }
        const auto& list = config.acceptedCallers;
        // The caller must match an entry of the list exactly. A withheld number is always refused.
        if (m_callerId.empty() || std::find(list.begin(), list.end(), m_callerId) == list.end()) {
            Trace("telephony", "modem %u: a call from '%s' is not answered", unsigned(m_permanentId),
                  m_callerId.empty() ? "(withheld)" : m_callerId.c_str());
            m_refused = true;
            return;
        }
    }
    if (m_ringCount < int(rings))
        return;
    const HCALL call = CTelephonyCore::Get().OfferCall(m_permanentId);
    if (call)
        SetPhase(call, Phase::Offering);
}

// m_refused is cleared here too. DoDrop sets it again after calling this when it drops a call that
// is still ringing.
void CAtDevice::EndRinging()
{
    m_ringCount = 0;
    m_callerKnown = false;
    m_callerId.clear();
    m_refused = false;
}

} // namespace qxtapi
