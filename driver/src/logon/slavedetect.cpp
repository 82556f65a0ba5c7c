// Finding the unit on a serial line: the station search at the line's settings, then, when
// asked, over the baud rates units use; once found, a logon for its device information.
#include "base/lasterror.h"
#include "commerror.h"
#include "diaglog.h"
#include "io/fileio.h"
#include "logon.h"

#include <array>

using namespace logon;

namespace {

// The rates in the order units are most often set to; the first is tried with even parity.
constexpr std::array<DWORD, 11> kScanBaudRates = {9600,  9600,  19200, 38400, 2400, 115200,
                                                  57600, 28800, 14400, 4800,  1200};
constexpr int kScanRounds = 2;
constexpr int kSearchTimeout = 400;
constexpr int kLogonTimeout = 2000;
// One attempt per request while detecting: a wrong baud rate gives nothing worth repeating.
constexpr int kSearchRetries = 1;

// What the search changes on the line, put back when no unit answers (and the time-outs in
// any case). A handle that is no serial line (a socket, a host's own I/O) has nothing to scan.
class CLineSettings
{
public:
    explicit CLineSettings(HANDLE line) : m_line(line)
    {
        m_haveState = GetCommState(line, &m_state) != 0;
        m_haveTimeouts = GetCommTimeouts(line, &m_timeouts) != 0;
    }
    bool IsSerialLine() const { return m_haveState; }
    const DCB& State() const { return m_state; }
    void RestoreState()
    {
        if (m_haveState) {
            DCB state = m_state;
            SetCommState(m_line, &state);
        }
    }
    void RestoreTimeouts()
    {
        if (m_haveTimeouts) {
            COMMTIMEOUTS timeouts = m_timeouts;
            SetCommTimeouts(m_line, &timeouts);
        }
    }

private:
    HANDLE m_line;
    DCB m_state{};
    COMMTIMEOUTS m_timeouts{};
    bool m_haveState = false;
    bool m_haveTimeouts = false;
};

void SetLineTimeout(HANDLE line, int milliseconds)
{
    LastErrorKeeper keep;
    PellinSetTimeout(line, milliseconds);
}

bool TryFindStation(HANDLE line, DWORD flags, uint8_t& station)
{
    CLogonCall call = MakeCall(line, 0, CUnitPassword(), 0, PELLIN_LOGON_FIND_STATION, flags);
    call.retries = kSearchRetries;
    try {
        station = RunLogon(call, false).reply.info.station;
        return true;
    } catch (const CCommError&) {
        return false;
    }
}

bool ScanBaudRates(HANDLE line, const DCB& saved, DWORD flags, uint8_t& station)
{
    for (int round = 0; round < kScanRounds; ++round) {
        for (size_t i = 0; i < kScanBaudRates.size(); ++i) {
            DCB state = saved;
            state.BaudRate = kScanBaudRates[i];
            state.Parity = i == 0 ? EVENPARITY : NOPARITY;
            state.fParity = i == 0 ? TRUE : FALSE;
            DWORD errors = 0;
            ClearCommError(line, &errors, nullptr);
            if (!SetCommState(line, &state))
                continue;
            WriteDiagnosticLog(2, "DetectSlave: trying %u baud, parity %d",
                               static_cast<unsigned>(state.BaudRate), state.Parity);
            if (TryFindStation(line, flags, station))
                return true;
        }
    }
    return false;
}

// The unit found and logged on to; throws with the line put back when none answers.
CDeviceInfo DetectSlave(HANDLE line, uint32_t scan, uint32_t* baudRate, uint32_t* parity, uint32_t flags)
{
    CLineSettings saved(line);
    SetLineTimeout(line, kSearchTimeout);
    SetLastError(0);
    uint8_t station = 0;
    bool found = TryFindStation(line, flags, station);
    if (!found && (scan & 1) && saved.IsSerialLine())
        found = ScanBaudRates(line, saved.State(), flags, station);
    if (!found) {
        DWORD code = GetLastError();
        saved.RestoreState();
        saved.RestoreTimeouts();
        throw CNonRecoverableError(code ? code : PELLIN_ERR_COMMUNICATION);
    }

    DCB current{};
    if (GetCommState(line, &current)) {
        if (baudRate)
            *baudRate = current.BaudRate;
        if (parity)
            *parity = current.Parity;
    }
    WriteDiagnosticLog(2, "DetectSlave: station %d found", station);
    SetLineTimeout(line, kLogonTimeout);
    SetLastError(0);
    try {
        // Still one attempt: the search's retry count holds until the detection is over.
        CLogonCall call = MakeCall(line, station, CUnitPassword(), 0, PELLIN_LOGON_INFO, flags);
        call.retries = kSearchRetries;
        CLogonOutcome outcome = RunLogon(call, false);
        saved.RestoreTimeouts();
        return outcome.reply.info;
    } catch (const CCommError& failure) {
        saved.RestoreTimeouts();
        throw CNonRecoverableError(failure.Code() ? failure.Code() : PELLIN_ERR_COMMUNICATION);
    }
}

} // namespace

extern "C" {

PELLIN_API int PellinDetectSlaveA(PellinHandle handle, uint32_t scan, PellinQuorixInfoShort* record,
                                  uint32_t* baudRate, uint32_t* parity, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!record)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        *record = {};
        FillShortRecord(DetectSlave(handle, scan, baudRate, parity, flags), *record);
        return TRUE;
    });
}

PELLIN_API int PellinDetectSlaveW(PellinHandle handle, uint32_t scan, PellinQuorixInfoShortW* record,
                                  uint32_t* baudRate, uint32_t* parity, uint32_t flags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!record)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        *record = {};
        FillWideShortRecord(DetectSlave(handle, scan, baudRate, parity, flags), *record);
        return TRUE;
    });
}

PELLIN_API int PellinDetectSlave(PellinHandle handle, uint32_t scan, PellinQuorixInfoShort* record,
                                 uint32_t* baudRate, uint32_t* parity, uint32_t flags)
{
    return PellinDetectSlaveA(handle, scan, record, baudRate, parity, flags);
}

} // extern "C"
