// The alarm list's requests to the unit, executed by the module's engine: the full read of the
// alert ring or the alarm table, the last-alert pointer, the table's changes, acknowledgements
// and an alert addressee's name; and the rules that choose them.
#ifndef QX_PELLINX_ALARMREQUESTS_H
#define QX_PELLINX_ALARMREQUESTS_H

#include "framework/commrequest.h"
#include "framework/engine.h"

#include "archive/cstring.h"
#include "base/modalobserver.h"

#include <cstdint>
#include <vector>

// Registers of the alert ring and of the acknowledgements.
constexpr uint16_t kAlertRingStateAddress = 0x5610; // stored count, then the newest alert's number
constexpr uint16_t kLastAlertAddress = 0x5611;
constexpr uint16_t kAlertAcknowledgeRegister = 0x5617;
constexpr uint16_t kOldAcknowledgeRegister = 0xFF09;
constexpr uint16_t kAcknowledgeRegister = 0xFF31;
constexpr uint16_t kAddresseeNameAddress = 0x8300;
// An addressee name is at most this many of the unit's characters.
constexpr int kAddresseeNameLength = 12;
constexpr int kFullReadPeriodSeconds = 15;
constexpr int32_t kAlarmTableType = 7;

// The unit family of a device type (-1, unknown, is family 0xFF).
inline int AlarmUnitFamily(LONG deviceType)
{
    return int((DWORD(deviceType) >> 8) & 0xFF);
}
inline bool IsAlertUnit(LONG deviceType)
{
    return AlarmUnitFamily(deviceType) == 0;
}
// Units that report their alarm changes as they come: family 5, and family 6 types 4 and 5.
bool ReportsAlarmChangesContinuously(LONG deviceType);
// The register an acknowledgement is written to, from the logon's device type and version
// word (major in the high byte).
uint16_t AcknowledgeRegisterFor(uint16_t deviceType, uint16_t version);

// What the control asks of the engine in a cycle.
enum class EAlarmPoll {
    FullRead,
    LastAlert,
    Changes,
};
// fullReadDone: a full read filled the list since it was last cleared; elapsedSeconds: since it.
EAlarmPoll ChooseAlarmPoll(LONG deviceType, bool fullReadDone, int64_t elapsedSeconds);

class CAlarmListCtrl;

// The full read: logs on while the device type is unknown, then reads the alert ring entry by
// entry (an alert unit) or downloads the alarm table.
class CAlarmListCommRequest : public CCommRequest
{
public:
    CAlarmListCommRequest(HWND owner, LONG deviceType);
    ~CAlarmListCommRequest() override;
    void Execute() override;
    void OnResult() override;

    LONG m_deviceType;
    PellinQuorixInfo m_info{};
    // Alert units: the ring's alerts, oldest first, each record's code its ring number.
    std::vector<PellinAlertRecord> m_alerts;
    // Table units: the driver's records and their count; the unit's last change number; the
    // alarms the table holds when they are more than one download takes (only the newest
    // came), else 0.
    void* m_records = nullptr;
    int32_t m_recordCount = 0;
    uint32_t m_lastIndex = 0;
    uint32_t m_heldCount = 0;
    // The control's count of acknowledgement results when the request was made.
    uint64_t m_acknowledgementsSeen = 0;
    // The station and connection the alarms were read over: what they say holds for them alone.
    SConnectionMark m_readOver;

private:
    void ReadAlertRing(uint8_t station);
};

// The unit's last-alert register (alert units).
class CAlarmListLastAlarmComRequest : public CCommRequest
{
public:
    using CCommRequest::CCommRequest;
    void Execute() override;
    void OnResult() override;

    int32_t m_value = 0;
};

// The alarm table's changes since the control's last change number (table units).
class CAlarmListReadChangesComRequest : public CCommRequest
{
public:
    CAlarmListReadChangesComRequest(HWND owner, uint32_t from);
    ~CAlarmListReadChangesComRequest() override;
    void Execute() override;
    void OnResult() override;

    uint32_t m_fromIndex;
    int32_t m_recordCount = 0;
    uint32_t m_toIndex = 0x7FFFFFFF;
    void* m_records = nullptr;
};

// Acknowledgements of alarms, each written once, in the order added.
class CAlarmListAckCommRequest : public CCommRequest
{
public:
    // What the operator saw of an alarm: an alert's ring number comes round again, so the entry
    // is read again before its write and must still be this alarm.
    struct SShown
    {
        LONG index;
        ULONG time;
        CString text;
    };

    CAlarmListAckCommRequest(HWND owner, LONG deviceType);
    void AddIndex(LONG index, ULONG time, const CString& text);
    void Execute() override;
    // The writes against a logon's record (Execute after the engine's logon).
    void ExecuteWith(const PellinQuorixInfoShort& info);
    void OnResult() override;

    LONG m_deviceType;
    std::vector<SShown> m_indexes;
    // How many were written; the first that failed, its driver error (0: an alert that was no
    // longer the one shown; kWriteMovedError, kWriteClosedError: the connection asked of went).
    size_t m_written = 0;
    DWORD m_driverError = 0;
    // Who asked: a script's entry is charged the failure's box when it shows; none for the
    // operator. Taken and asked on the user-interface thread, dropped wherever the request ends.
    CModalLoopToken m_asker;
    // The station and connection the operator or the script asked of, fixed when asked: one the
    // engine no longer talks to when the request runs acknowledges nothing (m_driverError
    // kWriteMovedError or kWriteClosedError), at no other station.
    SConnectionMark m_askedOver;
};

// The name of an alert addressee.
class CAlarmListDestCommRequest : public CCommRequest
{
public:
    CAlarmListDestCommRequest(HWND owner, LONG number) : CCommRequest(owner), m_number(number) {}
    void Execute() override;
    void OnResult() override;

    LONG m_number;
    CString m_name;
};

// The unit's name text cut to its first `characters` characters, never inside one.
CString CutToCharacters(const char* text, int characters);

#endif
