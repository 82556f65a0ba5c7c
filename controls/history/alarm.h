// One alarm of the unit as the alarm list and its scripts see it (CAlarm, the `Alarm` object),
// and the list's own array of them (CAlarmArray), keyed by the alarm's index.
#ifndef QX_PELLINX_ALARM_H
#define QX_PELLINX_ALARM_H

#include "pellin.h"

#include "archive/collections.h"
#include "archive/cstring.h"
#include "com/cmdtarget.h"
#include "com/guid.h"

#include <unordered_map>

DEFINE_GUID(CLSID_Alarm, 0xF21A560A, 0x3EF5, 0x455A, 0x90, 0xBD, 0x06, 0xE5, 0xAF, 0x0E, 0x84, 0xAE);
DEFINE_GUID(IID_IAlarm, 0x1AAFE232, 0x9724, 0x46E6, 0x90, 0xD4, 0x58, 0x1C, 0x7C, 0x09, 0x27, 0x74);

// Dispatch identifiers of IAlarm.
enum : DISPID {
    kAlarmMessage = 1,
    kAlarmFullMessage = 2,
    kAlarmAcknowledged = 3,
    kAlarmAutoAcknowledge = 4,
    kAlarmCleared = 5,
    kAlarmIndex = 6,
    kAlarmAddressee = 7,
    kAlarmTimeStamp = 8,
    kAlarmEndTimeStamp = 9,
    kAlarmEndAcknowledged = 10,
    kAlarmEndAutoAcknowledge = 11,
};

class CAlarm : public CCmdTarget
{
    DECLARE_DYNCREATE(CAlarm)

public:
    CAlarm();
    // An alert of the unit's ring; its index is the ring number the caller put in the record's
    // code, which the unit's older reply form does not give (it holds an alert code that several
    // alerts share).
    explicit CAlarm(const PellinAlertRecord& record);
    // An alarm of the unit's alarm table.
    explicit CAlarm(const PellinHistAlarmRecord& record);
    // A copy of every member of the alarm (a new object with its own reference).
    explicit CAlarm(const CAlarm& other);
    CAlarm& operator=(const CAlarm&) = delete;

    // Every member of the alarm, none of the object's.
    void CopyFrom(const CAlarm& other);
    // Every member equal, texts compared exactly.
    bool operator==(const CAlarm& other) const;
    bool IsAcknowledged() const { return m_acknowledged || m_autoAcknowledged; }

    // IAlarm's reads that are not plain members.
    HRESULT GetAddressee(BSTR* value);
    HRESULT GetTimeStamp(DATE* value);
    HRESULT GetEndTimeStamp(DATE* value);

    LONG m_addresseeNumber = 0;
    ULONG m_timeStamp = 0;
    ULONG m_endTimeStamp = 0;
    CString m_addresseeText;
    CString m_message;
    CString m_fullMessage;
    BOOL m_acknowledged = FALSE;
    BOOL m_autoAcknowledged = FALSE;
    BOOL m_endAcknowledged = FALSE;
    BOOL m_endAutoAcknowledged = FALSE;
    BOOL m_cleared = FALSE;
    LONG m_index = 0;

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;
};

// A 32-bit time of the unit (seconds since 1970 UTC) as a local OLE date; 0.0 when the local
// time cannot be had.
DATE AlarmTimeToDate(ULONG time);

// The alarms behind a list, in the order they came, found by index through a map. The array
// holds one reference on each alarm; a script may hold more, and sees Cleared once the alarm
// has left.
class CAlarmArray
{
public:
    CAlarmArray() = default;
    CAlarmArray(const CAlarmArray&) = delete;
    CAlarmArray& operator=(const CAlarmArray&) = delete;
    ~CAlarmArray() { RemoveAll(); }

    INT_PTR GetSize() const { return m_alarms.GetSize(); }
    CAlarm* GetAt(INT_PTR position) const { return static_cast<CAlarm*>(m_alarms.GetAt(position)); }
    // The alarm of that index, or null.
    CAlarm* Find(LONG index) const;
    // Each returns the alarm already held under the record's index (the copy form: the alarm
    // passed in), else the new alarm it appended.
    CAlarm* Add(const PellinAlertRecord& record);
    CAlarm* Add(const PellinHistAlarmRecord& record);
    CAlarm* AddCopy(CAlarm* alarm);
    // The alarm of that index is marked cleared, leaves and is released; nothing without one.
    void Remove(LONG index);
    // Every alarm marked cleared and released.
    void RemoveAll();
    // The array the collection object views.
    const CObArray* GetObArray() const { return &m_alarms; }

private:
    CAlarm* Append(CAlarm* alarm);

    CObArray m_alarms;
    std::unordered_map<LONG, CAlarm*> m_byIndex;
};

#endif
