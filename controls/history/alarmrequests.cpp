// The alarm list's requests (alarmrequests.h). Execute runs on the engine thread and touches
// only the request and the engine; OnResult hands the outcome to the control on the
// user-interface thread.
#include "history/alarmrequests.h"

#include "history/alarmlistctrl.h"

#include "framework/driverbinding.h"
#include "framework/engine.h"
#include "framework/pellinexception.h"

#include "base/lasterror.h"
#include "base/trace.h"

#include <cstring>

namespace {

uint8_t StationOf(const CCommRequest& request)
{
    return request.m_unitStation;
}

// A reply of one alert that cannot be read is the entry's fault, not the line's.
bool IsUndecodableAlert(DWORD error)
{
    return error == PELLIN_ERR_ILLEGAL_REPLY_LENGTH || error == PELLIN_ERR_REQUEST_NOT_COMPLETED ||
           error == PELLIN_ERR_UNKNOWN_ANSWER_VERSION;
}

CAlarmListCtrl* ControlOf(const CCommRequest& request)
{
    return dynamic_cast<CAlarmListCtrl*>(request.m_ownerControl);
}

// Notes the alarms a table holds when the driver hands out only the newest of them; breaks a
// download off once the engine stops, since reading a table of 100,000 alarms and more would
// hold its thread, and the process, past the stop.
int32_t OnAlarmDownloadEvent(uintptr_t context, uint32_t, uint32_t, uint32_t event, int32_t, int32_t,
                             int32_t code, const void*, int32_t, int32_t)
{
    if (event == PELLIN_DB_EVENT_TABLE_CUT && code > 0 && context)
        *reinterpret_cast<uint32_t*>(context) = uint32_t(code);
    return GetCommEngine().IsClosing() ? 0 : 1;
}

} // namespace

bool ReportsAlarmChangesContinuously(LONG deviceType)
{
    const int family = AlarmUnitFamily(deviceType);
    const int kind = int(DWORD(deviceType) & 0xFF);
    return family == 0x05 || (family == 0x06 && (kind == 4 || kind == 5));
}

uint16_t AcknowledgeRegisterFor(uint16_t deviceType, uint16_t version)
{
    const int family = deviceType >> 8;
    const int major = version >> 8;
    const int minor = version & 0xFF;
    // Versions before (m, n) know only the old register; major and minor read together.
    auto byVersion = [&](int m, int n) {
        return (major < m || (major == m && minor < n)) ? kOldAcknowledgeRegister : kAcknowledgeRegister;
    };
    if (family == 0)
        return kAlertAcknowledgeRegister;
    if (family == 0x05 || family == 0x06)
        return byVersion(3, 17);
    if (family == 0x07)
        return byVersion(1, 8);
    return kAcknowledgeRegister;
}

EAlarmPoll ChooseAlarmPoll(LONG deviceType, bool fullReadDone, int64_t elapsedSeconds)
{
    // Until a full read has filled the list (at the start, after a failure cleared it), every
    // unit is read in full: a unit reporting its changes would otherwise stay empty until its
    // next change.
    if (!fullReadDone)
        return EAlarmPoll::FullRead;
    if (!ReportsAlarmChangesContinuously(deviceType) && elapsedSeconds > kFullReadPeriodSeconds)
        return EAlarmPoll::FullRead;
    return IsAlertUnit(deviceType) ? EAlarmPoll::LastAlert : EAlarmPoll::Changes;
}

CString CutToCharacters(const char* text, int characters)
{
    size_t end = 0;
    int counted = 0;
    const size_t length = std::strlen(text);
    while (end < length && counted < characters) {
        ++end;
        while (end < length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        ++counted;
    }
    return CString(text, int(end));
}

// ---- Full read

CAlarmListCommRequest::CAlarmListCommRequest(HWND owner, LONG deviceType)
    : CCommRequest(owner), m_deviceType(deviceType)
{
    m_info.size = sizeof(PellinQuorixInfo);
}

CAlarmListCommRequest::~CAlarmListCommRequest()
{
    // The engine deletes a request it could not hand back: the buffer goes with it.
    PellinDriver().PellinFree(m_records);
}

void CAlarmListCommRequest::ReadAlertRing(uint8_t station)
{
    const SPellinDriver& driver = PellinDriver();
    int32_t state[2] = {0, 0};
    ThrowPellinErrorIfFailed(
        driver.PellinReadAbsolute(m_handle, station, 1, kAlertRingStateAddress, 2, state, 0));
    const int32_t stored = state[0];
    const int32_t newest = state[1];
    if (stored < 0 || stored > PELLIN_ALERT_RING_SIZE || newest < 0 || newest >= PELLIN_ALERT_RING_SIZE) {
        Trace("pellinx", "alarm list: the alert ring's state %d, %d is not a ring", int(stored), int(newest));
        SetLastError(PELLIN_ERR_MEMORY_CORRUPTED);
        throw CPellinException();
    }
    m_alerts.reserve(size_t(stored));
    for (int32_t k = 0; k < stored; ++k) {
        const int32_t number = (newest - stored + 1 + k + PELLIN_ALERT_RING_SIZE) % PELLIN_ALERT_RING_SIZE;
        PellinAlertRecord record{};
        if (!driver.PellinReadAlertByAbsoluteCode(m_handle, 0, station, number, &record, 0)) {
            const DWORD error = GetLastError();
            if (error == PELLIN_ERR_ILLEGAL_DATA_VALUE)
                continue; // an empty entry
            if (IsUndecodableAlert(error)) {
                Trace("pellinx", "alarm list: alert %d left out (error 0x%08X)", int(number),
                      unsigned(error));
                continue;
            }
            SetLastError(error);
            throw CPellinException();
        }
        record.code = number;
        m_alerts.push_back(record);
    }
}

void CAlarmListCommRequest::Execute()
{
    const SPellinDriver& driver = PellinDriver();
    // The alarms are those of the station asked now: an acknowledgement of one goes there alone.
    if (m_engine)
        m_engine->MarkConnection(m_readOver);
    const uint8_t station = uint8_t(m_readOver.station);
    try {
        if (m_deviceType == -1) {
            ThrowPellinErrorIfFailed(driver.PellinLogon2A(m_handle, station, "", 0, 2, &m_info, 0));
            m_deviceType = LONG(m_info.deviceType);
        }
        if (IsAlertUnit(m_deviceType)) {
            ReadAlertRing(station);
        } else {
            // No upper bound: every alarm the table holds, or of a table larger than one
            // download takes the newest (the driver's memory stays bounded), and how many it holds.
            m_lastIndex = 0;
            m_heldCount = 0;
            int32_t proposition = -1;
            ThrowPellinErrorIfFailed(driver.HistDownloadTable(
                m_handle, station, kAlarmTableType, 0xFFFF, PELLIN_DB_CUTEVENTS, nullptr, &m_lastIndex,
                &OnAlarmDownloadEvent, reinterpret_cast<uintptr_t>(&m_heldCount), &m_records, &m_recordCount,
                &proposition, 0, 0));
            if (m_recordCount < 0)
                m_recordCount = 0;
        }
        m_error = kRequestOk;
    } catch (CPellinException& e) {
        m_error = StatusFromDriverError(e.m_errorCode);
        m_alerts.clear();
    }
}

void CAlarmListCommRequest::OnResult()
{
    if (CAlarmListCtrl* control = ControlOf(*this))
        control->OnFullReadResult(*this);
}

// ---- Last-alert pointer

void CAlarmListLastAlarmComRequest::Execute()
{
    if (PellinDriver().PellinReadAbsolute(m_handle, StationOf(*this), 1, kLastAlertAddress, 1, &m_value, 0))
        m_error = kRequestOk;
    else
        SetStatusFromLastError();
}

void CAlarmListLastAlarmComRequest::OnResult()
{
    if (CAlarmListCtrl* control = ControlOf(*this); control && m_error == kRequestOk)
        control->OnLastAlertResult(m_value);
}

// ---- Changes

CAlarmListReadChangesComRequest::CAlarmListReadChangesComRequest(HWND owner, uint32_t from)
    : CCommRequest(owner), m_fromIndex(from)
{
}

CAlarmListReadChangesComRequest::~CAlarmListReadChangesComRequest()
{
    PellinDriver().PellinFree(m_records);
}

void CAlarmListReadChangesComRequest::Execute()
{
    int32_t proposition = -1;
    // More changes than one download takes are changes all the same: the full read follows.
    if (PellinDriver().HistDownloadTable(m_handle, StationOf(*this), kAlarmTableType, 0xFFFF,
                                         PELLIN_DB_CUTEVENTS, &m_fromIndex, &m_toIndex, &OnAlarmDownloadEvent, 0, &m_records,
                                         &m_recordCount, &proposition, 0, 0))
        m_error = kRequestOk;
    else
        SetStatusFromLastError();
}

void CAlarmListReadChangesComRequest::OnResult()
{
    CAlarmListCtrl* control = ControlOf(*this);
    if (control && m_error == kRequestOk)
        control->OnChangesResult(m_toIndex, m_recordCount);
    PellinDriver().PellinFree(m_records);
    m_records = nullptr;
}

// ---- Acknowledgements

CAlarmListAckCommRequest::CAlarmListAckCommRequest(HWND owner, LONG deviceType)
    : CCommRequest(owner), m_deviceType(deviceType)
{
}

void CAlarmListAckCommRequest::AddIndex(LONG index, ULONG time, const CString& text)
{
    m_indexes.push_back({index, time, text});
}

void CAlarmListAckCommRequest::Execute()
{
    // Asked of the alarms of a station over a connection the engine has left (a script's or the
    // page's SlaveAddress or port put, a close, a reopen since): not even the logon goes out, and
    // no other station's alarm of that number is acknowledged.
    if (const DWORD moved = m_engine->CheckMark(m_askedOver)) {
        m_driverError = moved == kWriteClosedError ? kWriteClosedError : kWriteMovedError;
        m_error = kRequestCommError;
        return;
    }
    PellinQuorixInfoShort info{};
    try {
        info = m_engine->Logon();
    } catch (CPellinException& e) {
        m_driverError = e.m_errorCode;
        m_error = StatusFromDriverError(e.m_errorCode);
        return;
    }
    ExecuteWith(info);
}

void CAlarmListAckCommRequest::ExecuteWith(const PellinQuorixInfoShort& info)
{
    const SPellinDriver& driver = PellinDriver();
    const uint8_t station = uint8_t(m_askedOver.station);
    const uint16_t reg = AcknowledgeRegisterFor(info.deviceType, info.versionNumber);
    const bool alerts = IsAlertUnit(info.deviceType);
    m_error = kRequestOk;
    for (const SShown& shown : m_indexes) {
        if (alerts) {
            // The ring comes round: the number may hold another alert by now.
            PellinAlertRecord now{};
            if (!driver.PellinReadAlertByAbsoluteCode(m_handle, 0, station, shown.index, &now, 0)) {
                m_driverError = GetLastError();
                m_error = StatusFromDriverError(m_driverError);
                return;
            }
            const CString text(now.text, int(strnlen(now.text, sizeof now.text)));
            if (now.time != shown.time || text != shown.text) {
                Trace("pellinx", "alarm list: alert %d is no longer the one shown: not acknowledged",
                      int(shown.index));
                m_driverError = 0;
                m_error = kRequestBadValue;
                return;
            }
        }
        // Sent once: a write whose reply was lost may have reached the unit, and the driver's
        // retry would acknowledge again what the unit shows next.
        int32_t value = int32_t(shown.index);
        if (!driver.PellinWriteAbsolute(m_handle, station, 1, reg, 1, &value, PELLIN_WRITE_ONCE)) {
            m_driverError = GetLastError();
            m_error = StatusFromDriverError(m_driverError);
            return;
        }
        ++m_written;
    }
}

void CAlarmListAckCommRequest::OnResult()
{
    if (CAlarmListCtrl* control = ControlOf(*this))
        control->OnAcknowledgeResult(*this);
}

// ---- Addressee names

void CAlarmListDestCommRequest::Execute()
{
    // Twelve of the unit's characters, each up to three bytes here, and the terminator.
    char buffer[3 * kAddresseeNameLength + 1] = {};
    // A number whose name would lie past the last register names none: no address is made of it.
    if (m_number < 0 || m_number > 0xFFFF - kAddresseeNameAddress) {
        m_error = kRequestBadAddress;
        return;
    }
    const uint16_t address = uint16_t(kAddresseeNameAddress + m_number);
    if (!PellinDriver().PellinReadStringAbsoluteA(m_handle, StationOf(*this), address, buffer, sizeof buffer,
                                                  0)) {
        SetStatusFromLastError();
        return;
    }
    buffer[sizeof buffer - 1] = '\0';
    m_name = CutToCharacters(buffer, kAddresseeNameLength);
    m_error = kRequestOk;
}

void CAlarmListDestCommRequest::OnResult()
{
    if (CAlarmListCtrl* control = ControlOf(*this))
        control->OnAddresseeResult(m_number, m_error == kRequestOk, m_name);
}
