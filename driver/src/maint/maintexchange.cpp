// Maintenance requests over the request exchange, and the line settings they change.
#include "maintexchange.h"

#include "tagexchange.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "commerror.h"
#include "connections.h"
#include "diaglog.h"

#include <atomic>

namespace maint {

namespace {

// The hook is atomic, so a test can set or clear it while another thread pauses; null means Sleep.
std::atomic<PauseHook> g_pauseHook{nullptr};

// Keeps the thread's last error across clean-up calls.
class CLastErrorKept
{
public:
    // Takes the last error at construction and writes it back when the scope ends, so failed Win32
    // probes inside do not replace the error a caller sees.
    CLastErrorKept() : m_code(GetLastError()) {}
    ~CLastErrorKept() { SetLastError(m_code); }
    CLastErrorKept(const CLastErrorKept&) = delete;
    CLastErrorKept& operator=(const CLastErrorKept&) = delete;

private:
    DWORD m_code;
};

} // namespace

CReplyFrame Exchange(HANDLE handle, CRequestFrame& frame, uint32_t flags, int retries)
{
    // Bit 0 of flags becomes the carrier check; retries pass through unchanged.
    return tags::ExchangeTagFrame(handle, frame, (flags & 1) != 0, retries);
}

void SendOscCommand(HANDLE handle, CRequestFrame& frame, uint32_t flags)
{
    CReplyFrame reply = Exchange(handle, frame, flags);
    const uint8_t command = frame.Function();
    // The command and sub-function are read back only for the log, as one four-hex-digit number
    // with the command in the high byte.
    const uint8_t subFunction = frame.Body()[2];
    const uint8_t status = OscReplyStatus(reply);
    COscOutcome outcome = OscStatusOutcome(command, status);
    // A success with a code, such as status 26 of a device command, sets that code as the last
    // error and returns normally.
    if (outcome.success) {
        if (outcome.code != 0)
            SetLastError(outcome.code);
        return;
    }
    // The error text goes into a 200-byte buffer for the log only; the thrown error carries the
    // code.
    char text[200];
    PellinGetErrorTextA(outcome.code, text, sizeof text);
    WriteDiagnosticLog(1, "SendCommand (JBusRequest %04X) failed. Device returned response code %d (%s)",
                       static_cast<unsigned>(command << 8 | subFunction), status, text);
    throw CNonRecoverableError(outcome.code);
}

CReplyFrame LoaderRequest(HANDLE handle, int32_t deviceType, uint8_t station, int subCode,
                          const LoaderParams& params, uint32_t flags, int retries)
{
    RequireLoaderFamily(deviceType);
    CRequestFrame frame = BuildLoaderRequest(station, subCode, params);
    return Exchange(handle, frame, flags, retries);
}

void Progress(PellinProgressCallback callback, uint32_t event, uintptr_t done, uintptr_t total)
{
    if (callback && !callback(event, done, total))
        throw CError(PELLIN_ERR_USER_BREAK);
}

void SetPauseHook(PauseHook hook)
{
    g_pauseHook.store(hook);
}

void Pause(DWORD milliseconds)
{
    if (PauseHook hook = g_pauseHook.load())
        hook(milliseconds);
    else
        Sleep(milliseconds);
}

bool IsSerialLine(HANDLE handle)
{
    CLastErrorKept kept;
    DCB settings{};
    settings.DCBlength = sizeof settings;
    // GetCommState is tried only on handles that are neither sockets nor carried by the alternate
    // I/O table. Its failure means not serial, and the last error is kept.
    return !IsSocketHandle(handle) && !IsAlternateCommApiInstalled() && GetCommState(handle, &settings);
}

// ---- Time-outs ----

CKeptTimeouts::CKeptTimeouts(HANDLE handle) : m_handle(handle)
{
    // Non-serial handles and a failed read leave nothing saved, so Raise and Restore then do
    // nothing.
    if (!IsSerialLine(handle))
        return;
    CLastErrorKept kept;
    COMMTIMEOUTS timeouts{};
    if (GetCommTimeouts(handle, &timeouts))
        m_saved = timeouts;
}

CKeptTimeouts::~CKeptTimeouts()
{
    Restore();
}

void CKeptTimeouts::Raise(DWORD milliseconds)
{
    if (!m_saved)
        return;
    CLastErrorKept kept;
    COMMTIMEOUTS raised = *m_saved;
    // The raise is always added to the saved values, so two Raise(1000) calls give saved + 1000,
    // not + 2000.
    raised.ReadIntervalTimeout += milliseconds;
    raised.ReadTotalTimeoutConstant += milliseconds;
    m_changed = SetCommTimeouts(m_handle, &raised) != FALSE;
}

void CKeptTimeouts::Restore()
{
    // Writes only after a Raise has changed the line's time-outs; the destructor calls this too.
    if (!m_saved || !m_changed)
        return;
    CLastErrorKept kept;
    COMMTIMEOUTS saved = *m_saved;
    SetCommTimeouts(m_handle, &saved);
    m_changed = false;
}

// ---- Line settings ----

CLineSwitch::CLineSwitch(HANDLE handle, uint32_t line) : m_handle(handle)
{
    // Masking off the parity bit leaves the baud rate, and 0 leaves no other line. For example
    // 9600 with the even-parity bit gives 9600 baud, even parity, with parity checking on.
    const DWORD baudRate = line & ~PELLIN_LINE_EVEN_PARITY;
    if (baudRate == 0 || !IsSerialLine(handle))
        return;
    CLastErrorKept kept;
    m_original.DCBlength = sizeof m_original;
    if (!GetCommState(handle, &m_original))
        return;
    DCB other = m_original;
    other.BaudRate = baudRate;
    const bool even = (line & PELLIN_LINE_EVEN_PARITY) != 0;
    other.Parity = even ? EVENPARITY : NOPARITY;
    other.fParity = even ? TRUE : FALSE;
    m_other = other;
}

void CLineSwitch::Apply(const DCB& settings)
{
    CLastErrorKept kept;
    // SetCommState takes a non-const pointer, so a copy is passed. A failure is only logged, and
    // m_onOther has already changed by then.
    DCB copy = settings;
    if (!SetCommState(m_handle, &copy))
        WriteDiagnosticLog(1, "Cannot set the line to %u baud (hFile=0x%X)",
                           static_cast<unsigned>(copy.BaudRate), LogHandle(m_handle));
}

void CLineSwitch::Toggle()
{
    if (!m_other)
        return;
    // Each call flips between the two settings.
    m_onOther = !m_onOther;
    Apply(m_onOther ? *m_other : m_original);
}

void CLineSwitch::Restore()
{
    if (m_other && m_onOther) {
        m_onOther = false;
        Apply(m_original);
    }
}

} // namespace maint
