// A scripted unit behind the driver's table, for the alarm list's tests: its logon, alert ring,
// alarm table, addressee names and acknowledge register, with a log of every call and write.
#ifndef QX_PELLINX_TESTS_ALARMUNIT_H
#define QX_PELLINX_TESTS_ALARMUNIT_H

#include "framework/driverbinding.h"

#include "base/lasterror.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SAlarmUnit
{
    uint16_t deviceType = 0x0600;
    uint16_t version = 0x0311;
    // The alert ring: stored count, newest number; entries by number (absent: empty).
    int32_t stored = 0;
    int32_t newest = 255;
    std::map<int32_t, PellinAlertRecord> alerts;
    std::map<int32_t, DWORD> alertErrors;
    int32_t lastAlert = 0;
    // The alarm table and the unit's last change number; the records the changes read returns.
    std::vector<PellinHistAlarmRecord> table;
    // The alarms the table holds when they are more than one download takes: `table` is then
    // the newest the driver hands out with event 9 (asked for with PELLIN_DB_CUTEVENTS, else the
    // download fails as the driver's does). 0: the table is whole.
    uint32_t held = 0;
    uint32_t lastChange = 0;
    int32_t changedRecords = 0;
    // Addressee names by number.
    std::map<int32_t, std::string> names;
    // The write of this number (from 1) fails with the error; 0: none fails.
    int failWrite = 0;
    DWORD writeError = PELLIN_ERR_COMMUNICATION;
    DWORD readError = 0; // every read fails with it when not 0
    std::vector<std::pair<uint16_t, int32_t>> writes;
    std::vector<uint32_t> writeFlags;
    std::vector<std::string> calls;
    int writeAttempts = 0;
};

inline SAlarmUnit& AlarmUnit()
{
    static SAlarmUnit unit;
    return unit;
}

inline PellinAlertRecord MakeAlert(int32_t code, int32_t addressee, uint32_t time, const char* message,
                                   bool acknowledged = false, bool automatic = false)
{
    PellinAlertRecord record{};
    record.code = code;
    record.alertClass = addressee;
    record.statusBit7 = acknowledged;
    record.statusBit6 = automatic;
    record.time = time;
    std::strncpy(record.message, message, sizeof record.message - 1);
    std::snprintf(record.text, sizeof record.text, "ALERT %03d %s", int(code), message);
    return record;
}

inline PellinHistAlarmRecord MakeTableAlarm(uint16_t index, uint32_t start, uint32_t end, const char* message,
                                            const char* addressee, uint8_t flags = 0)
{
    PellinHistAlarmRecord record{};
    record.flags = flags;
    record.words[0] = index;
    record.values[0] = start;
    record.values[1] = end;
    std::strncpy(record.text1, message, sizeof record.text1 - 1);
    std::strncpy(record.text2, addressee, sizeof record.text2 - 1);
    return record;
}

namespace alarmunit {

inline int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

inline int Logon2(PellinHandle, uint8_t, const char*, uint16_t, uint32_t, PellinQuorixInfo* record, uint32_t)
{
    AlarmUnit().calls.push_back("logon");
    if (AlarmUnit().readError)
        return Fail(AlarmUnit().readError);
    record->deviceType = AlarmUnit().deviceType;
    record->versionNumber = AlarmUnit().version;
    return 1;
}

inline int ReadAbsolute(PellinHandle, uint8_t, int32_t unit, uint16_t address, int32_t count, int32_t* values,
                        uint32_t)
{
    SAlarmUnit& u = AlarmUnit();
    char call[64];
    std::snprintf(call, sizeof call, "read %d 0x%04X %d", int(unit), unsigned(address), int(count));
    u.calls.push_back(call);
    if (u.readError)
        return Fail(u.readError);
    if (address == 0x5610 && count == 2) {
        values[0] = u.stored;
        values[1] = u.newest;
        return 1;
    }
    if (address == 0x5611 && count == 1) {
        values[0] = u.lastAlert;
        return 1;
    }
    return Fail(PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
}

inline int ReadAlert(PellinHandle, int32_t, uint8_t, int32_t number, PellinAlertRecord* record, uint32_t)
{
    SAlarmUnit& u = AlarmUnit();
    u.calls.push_back("alert " + std::to_string(number));
    if (u.readError)
        return Fail(u.readError);
    if (const auto error = u.alertErrors.find(number); error != u.alertErrors.end())
        return Fail(error->second);
    const auto found = u.alerts.find(number);
    if (found == u.alerts.end())
        return Fail(PELLIN_ERR_ILLEGAL_DATA_VALUE);
    *record = found->second;
    return 1;
}

inline int Download(PellinHandle, uint8_t station, int32_t type, uint16_t, uint32_t flags, uint32_t* from,
                    uint32_t* to, PellinDownloadCallback2 callback, uintptr_t context, void** records,
                    int32_t* count, int32_t* proposition, uint32_t, uintptr_t)
{
    SAlarmUnit& u = AlarmUnit();
    *proposition = -1;
    const bool changes = from != nullptr;
    u.calls.push_back(changes ? "changes " + std::to_string(*from) + " " + std::to_string(*to)
                              : "table " + std::to_string(to ? *to : 0u));
    if (u.readError || type != 7)
        return Fail(u.readError ? u.readError : PELLIN_ERR_INVALID_TABLE);
    if (!changes && u.held != 0) {
        if (!(flags & PELLIN_DB_CUTEVENTS))
            return Fail(PELLIN_ERR_TABLE_TOO_LARGE);
        if (callback)
            callback(context, station, 0, PELLIN_DB_EVENT_TABLE_CUT, (7 << 16) | 0xFFFF, 1, int32_t(u.held),
                     nullptr, 0, int32_t(u.table.size()));
    }
    const size_t n = changes ? size_t(u.changedRecords) : u.table.size();
    auto* buffer = static_cast<PellinHistAlarmRecord*>(std::calloc(n + 1, sizeof(PellinHistAlarmRecord)));
    for (size_t i = 0; i < n && i < u.table.size(); ++i)
        buffer[i] = u.table[i];
    *records = buffer;
    *count = int32_t(n);
    if (to)
        *to = u.lastChange;
    if (from)
        *from = 0xFFFFFFFF;
    return 1;
}

inline int WriteAbsolute(PellinHandle, uint8_t, int32_t unit, uint16_t address, int32_t count,
                         const int32_t* values, uint32_t flags)
{
    SAlarmUnit& u = AlarmUnit();
    ++u.writeAttempts;
    u.writeFlags.push_back(flags);
    if (u.failWrite == u.writeAttempts)
        return Fail(u.writeError);
    if (unit != 1 || count != 1)
        return Fail(PELLIN_ERR_INVALID_ARGUMENT);
    u.writes.emplace_back(address, values[0]);
    return 1;
}

inline int ReadString(PellinHandle, uint8_t, uint16_t address, char* buffer, uint32_t length, uint32_t)
{
    SAlarmUnit& u = AlarmUnit();
    u.calls.push_back("name " + std::to_string(int(address) - 0x8300));
    const auto found = u.names.find(int(address) - 0x8300);
    if (u.readError || found == u.names.end())
        return Fail(u.readError ? u.readError : PELLIN_ERR_ILLEGAL_DATA_ADDRESS);
    const size_t n = std::min<size_t>(found->second.size(), length - 1);
    std::memcpy(buffer, found->second.data(), n);
    buffer[n] = '\0';
    return 1;
}

inline int Free(void* buffer)
{
    std::free(buffer);
    return 1;
}

} // namespace alarmunit

// Puts the scripted unit in the driver's place for the life of the object, a fresh unit each time.
class CAlarmUnitScope
{
public:
    CAlarmUnitScope()
    {
        AlarmUnit() = SAlarmUnit{};
        m_table.PellinLogon2A = &alarmunit::Logon2;
        m_table.PellinReadAbsolute = &alarmunit::ReadAbsolute;
        m_table.PellinReadAlertByAbsoluteCode = &alarmunit::ReadAlert;
        m_table.HistDownloadTable = &alarmunit::Download;
        m_table.PellinWriteAbsolute = &alarmunit::WriteAbsolute;
        m_table.PellinReadStringAbsoluteA = &alarmunit::ReadString;
        m_table.PellinFree = &alarmunit::Free;
        SetPellinDriverForTest(&m_table);
    }
    ~CAlarmUnitScope() { SetPellinDriverForTest(nullptr); }
    CAlarmUnitScope(const CAlarmUnitScope&) = delete;
    CAlarmUnitScope& operator=(const CAlarmUnitScope&) = delete;

private:
    SPellinDriver m_table{};
};

#endif
