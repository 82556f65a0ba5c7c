// The alarm list's records over anything the driver could hand back: alert and alarm-table
// records with texts that fill their fields, unterminated, and indexes repeated; and the
// addressee names cut to twelve characters. Every text stays within its field, the array keeps
// one alarm per index, and a cut name is a prefix that ends between characters.
#include "history/alarm.h"
#include "history/alarmrequests.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool alerts = (data[0] & 1) != 0;
    const size_t recordSize = alerts ? sizeof(PellinAlertRecord) : sizeof(PellinHistAlarmRecord);
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    CAlarmArray array;
    while (left >= recordSize) {
        CAlarm* alarm = nullptr;
        if (alerts) {
            PellinAlertRecord record;
            std::memcpy(&record, rest, recordSize);
            alarm = array.Add(record);
            if (alarm->m_message.GetLength() > int(sizeof record.message) ||
                alarm->m_fullMessage.GetLength() > int(sizeof record.text))
                std::abort();
        } else {
            PellinHistAlarmRecord record;
            std::memcpy(&record, rest, recordSize);
            alarm = array.Add(record);
            if (alarm->m_message.GetLength() > int(sizeof record.text1) ||
                alarm->m_addresseeText.GetLength() > int(sizeof record.text2))
                std::abort();
        }
        if (array.Find(alarm->m_index) != alarm)
            std::abort();
        rest += recordSize;
        left -= recordSize;
    }
    // What is left is a name as the unit's string read gives it.
    const std::string name(reinterpret_cast<const char*>(rest),
                           strnlen(reinterpret_cast<const char*>(rest), left));
    const CString cut = CutToCharacters(name.c_str(), kAddresseeNameLength);
    const std::string text(cut.GetString(), size_t(cut.GetLength()));
    if (name.compare(0, text.size(), text) != 0)
        std::abort();
    if (text.size() < name.size() && (static_cast<unsigned char>(name[text.size()]) & 0xC0) == 0x80)
        std::abort();
    const INT_PTR count = array.GetSize();
    array.RemoveAll();
    if (count > 0 && array.GetSize() != 0)
        std::abort();
    return 0;
}
