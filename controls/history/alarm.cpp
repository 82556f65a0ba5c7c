// The alarm object and the list's array of alarms (alarm.h).
#include "history/alarm.h"

#include "timetext.h"

#include "com/bstr.h"
#include "com/dispatch.h"
#include "ui/datetime.h"

#include <array>
#include <cstring>

IMPLEMENT_DYNCREATE(CAlarm, CCmdTarget)

namespace {

// A text field of a driver record: up to its first zero, never past the field.
template <size_t N> CString FieldText(const char (&field)[N])
{
    return CString(field, int(strnlen(field, N)));
}

} // namespace

CAlarm::CAlarm()
{
    EnableAutomation();
}

CAlarm::CAlarm(const PellinAlertRecord& record) : CAlarm()
{
    // The index is the ring number the caller placed in the record's code. Two records with the
    // same code therefore share one index, and CAlarmArray::Add keeps only the first of them.
    m_index = record.code;
    m_addresseeNumber = record.alertClass;
    m_acknowledged = record.statusBit7 != 0;
    m_autoAcknowledged = record.statusBit6 != 0;
    m_timeStamp = record.time;
    m_message = FieldText(record.message);
    m_fullMessage = FieldText(record.text);
    // An alert record carries only the addressee's number, so the text starts as that number in
    // decimal (for example 12 becomes "12"). The list control may later replace it with a name it
    // has read.
    m_addresseeText.Format("%d", int(m_addresseeNumber));
}

CAlarm::CAlarm(const PellinHistAlarmRecord& record) : CAlarm()
{
    // A table record keeps the index in its first word. Its first two values are the start and end
    // times.
    m_index = LONG(record.words[0]);
    m_timeStamp = record.values[0];
    m_endTimeStamp = record.values[1];
    m_addresseeText = FieldText(record.text2);
    m_message = FieldText(record.text1);
    m_fullMessage = m_message;
    // Flag bits: 0x01 acknowledged, 0x02 auto-acknowledged, 0x04 end acknowledged, 0x08 end
    // auto-acknowledged. For example, flags 0x05 set m_acknowledged and m_endAcknowledged and
    // leave the other two false.
    m_acknowledged = (record.flags & 0x01) != 0;
    m_autoAcknowledged = (record.flags & 0x02) != 0;
    m_endAcknowledged = (record.flags & 0x04) != 0;
    m_endAutoAcknowledged = (record.flags & 0x08) != 0;
}

CAlarm::CAlarm(const CAlarm& other) : CAlarm()
{
    // Delegating to the default constructor gives the copy its own automation state before only
    // the data members are copied over.
    CopyFrom(other);
}

void CAlarm::CopyFrom(const CAlarm& other)
{
    m_addresseeNumber = other.m_addresseeNumber;
    m_timeStamp = other.m_timeStamp;
    m_endTimeStamp = other.m_endTimeStamp;
    m_addresseeText = other.m_addresseeText;
    m_message = other.m_message;
    m_fullMessage = other.m_fullMessage;
    m_acknowledged = other.m_acknowledged;
    m_autoAcknowledged = other.m_autoAcknowledged;
    m_endAcknowledged = other.m_endAcknowledged;
    m_endAutoAcknowledged = other.m_endAutoAcknowledged;
    m_cleared = other.m_cleared;
    m_index = other.m_index;
}

bool CAlarm::operator==(const CAlarm& other) const
{
    // m_cleared and m_index count too. RefreshList uses this comparison to decide whether a
    // displayed copy differs from the alarm just read and so needs UpdateRow.
    return m_addresseeNumber == other.m_addresseeNumber && m_timeStamp == other.m_timeStamp &&
           m_endTimeStamp == other.m_endTimeStamp && m_addresseeText == other.m_addresseeText &&
           m_message == other.m_message && m_fullMessage == other.m_fullMessage &&
           m_acknowledged == other.m_acknowledged && m_autoAcknowledged == other.m_autoAcknowledged &&
           m_endAcknowledged == other.m_endAcknowledged &&
           m_endAutoAcknowledged == other.m_endAutoAcknowledged && m_cleared == other.m_cleared &&
           m_index == other.m_index;
}

DATE AlarmTimeToDate(ULONG time)
{
    SYSTEMTIME local{};
    try {
        LocalSystemTimeFromTime64(__time64_t(time), 0, local);
    } catch (CException&) {
        // If the local time cannot be formed, the result is 0.0 rather than an error.
        return 0.0;
    }
    DATE date = 0.0;
    // A failed conversion also gives 0.0, so callers see a single "no date" value.
    if (!SystemTimeToOleDate(local, date))
        return 0.0;
    return date;
}

HRESULT CAlarm::GetAddressee(BSTR* value)
{
    CString text;
    // The text comes from the number, never from m_addresseeText. A name the list set for this
    // alarm therefore does not show through Addressee.
    text.Format("%d", int(m_addresseeNumber));
    *value = BstrFromUtf8(text.Str());
    return S_OK;
}

HRESULT CAlarm::GetTimeStamp(DATE* value)
{
    *value = AlarmTimeToDate(m_timeStamp);
    return S_OK;
}

HRESULT CAlarm::GetEndTimeStamp(DATE* value)
{
    *value = AlarmTimeToDate(m_endTimeStamp);
    return S_OK;
}

void* CAlarm::GetInterfaceOf(REFIID iid)
{
    // IAlarm is answered with the object's dispatch interface. Every other IID goes to the base
    // class.
    if (IsEqualIID(iid, IID_IAlarm))
        return GetIDispatch(FALSE);
    return CCmdTarget::GetInterfaceOf(iid);
}

void CAlarm::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CAlarm;
    // Each property has a get and a put sharing one DISPID. Addressee's put is refused, and
    // TimeStamp and EndTimeStamp have gets only, because their DATE values are computed from the
    // stored seconds.
    static const std::array<CDispatchMember, 20> members = {
        DispMemberGet<T, &T::m_message>("Message", kAlarmMessage),
        DispMemberPut<T, &T::m_message>("Message", kAlarmMessage),
        DispMemberGet<T, &T::m_fullMessage>("FullMessage", kAlarmFullMessage),
        DispMemberPut<T, &T::m_fullMessage>("FullMessage", kAlarmFullMessage),
        DispMemberGet<T, &T::m_acknowledged, VT_BOOL>("Acknowledged", kAlarmAcknowledged),
        DispMemberPut<T, &T::m_acknowledged, nullptr, VT_BOOL>("Acknowledged", kAlarmAcknowledged),
        DispMemberGet<T, &T::m_autoAcknowledged, VT_BOOL>("AutoAcknowledge", kAlarmAutoAcknowledge),
        DispMemberPut<T, &T::m_autoAcknowledged, nullptr, VT_BOOL>("AutoAcknowledge", kAlarmAutoAcknowledge),
        DispMemberGet<T, &T::m_cleared, VT_BOOL>("Cleared", kAlarmCleared),
        DispMemberPut<T, &T::m_cleared, nullptr, VT_BOOL>("Cleared", kAlarmCleared),
        DispMemberGet<T, &T::m_index>("Index", kAlarmIndex),
        DispMemberPut<T, &T::m_index>("Index", kAlarmIndex),
        DispGet<T, &T::GetAddressee>("Addressee", kAlarmAddressee),
        DispPutNotSupported("Addressee", kAlarmAddressee),
        DispGet<T, &T::GetTimeStamp>("TimeStamp", kAlarmTimeStamp, VT_DATE),
        DispGet<T, &T::GetEndTimeStamp>("EndTimeStamp", kAlarmEndTimeStamp, VT_DATE),
        DispMemberGet<T, &T::m_endAcknowledged, VT_BOOL>("EndAcknowledged", kAlarmEndAcknowledged),
        DispMemberPut<T, &T::m_endAcknowledged, nullptr, VT_BOOL>("EndAcknowledged", kAlarmEndAcknowledged),
        DispMemberGet<T, &T::m_endAutoAcknowledged, VT_BOOL>("EndAutoAcknowledge", kAlarmEndAutoAcknowledge),
        DispMemberPut<T, &T::m_endAutoAcknowledged, nullptr, VT_BOOL>("EndAutoAcknowledge",
                                                                      kAlarmEndAutoAcknowledge),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CCmdTarget::GetDispatchMap(parts);
}

// ---- The array

CAlarm* CAlarmArray::Find(LONG index) const
{
    const auto found = m_byIndex.find(index);
    return found == m_byIndex.end() ? nullptr : found->second;
}

CAlarm* CAlarmArray::Append(CAlarm* alarm)
{
    m_alarms.Add(alarm);
    // emplace never overwrites a key, so Append relies on its callers having checked Find first.
    // Without that check, m_alarms would hold an alarm that the map cannot find.
    m_byIndex.emplace(alarm->m_index, alarm);
    return alarm;
}

CAlarm* CAlarmArray::Add(const PellinAlertRecord& record)
{
    // A second record with an index already held is dropped, and the held alarm is returned
    // unchanged.
    if (CAlarm* held = Find(record.code))
        return held;
    return Append(new CAlarm(record));
}

CAlarm* CAlarmArray::Add(const PellinHistAlarmRecord& record)
{
    if (CAlarm* held = Find(LONG(record.words[0])))
        return held;
    return Append(new CAlarm(record));
}

CAlarm* CAlarmArray::AddCopy(CAlarm* alarm)
{
    // When the index is already held, the alarm passed in comes back, not the held one. UpdateRow
    // passes the held alarm itself, so it gets that same object back.
    if (Find(alarm->m_index))
        return alarm;
    return Append(new CAlarm(*alarm));
}

void CAlarmArray::Remove(LONG index)
{
    const auto found = m_byIndex.find(index);
    if (found == m_byIndex.end())
        return;
    CAlarm* alarm = found->second;
    // The map entry goes first, so Find fails at once even if the alarm were not in the array.
    m_byIndex.erase(found);
    // The newest alarms are the likeliest to go: look from the end.
    for (INT_PTR position = m_alarms.GetSize() - 1; position >= 0; --position) {
        if (m_alarms.GetAt(position) == alarm) {
            m_alarms.RemoveAt(position);
            break;
        }
    }
    // Cleared is set before the release, so a script still holding the alarm reads Cleared as
    // true. After ExternalRelease the object may be gone, so nothing here touches it again.
    alarm->m_cleared = TRUE;
    alarm->ExternalRelease();
}

void CAlarmArray::RemoveAll()
{
    // Every alarm is marked cleared and released before both containers are emptied. The
    // destructor relies on this to drop the array's references.
    const INT_PTR count = m_alarms.GetSize();
    for (INT_PTR position = 0; position < count; ++position) {
        auto* alarm = static_cast<CAlarm*>(m_alarms.GetAt(position));
        alarm->m_cleared = TRUE;
        alarm->ExternalRelease();
    }
    m_alarms.RemoveAll();
    m_byIndex.clear();
}
