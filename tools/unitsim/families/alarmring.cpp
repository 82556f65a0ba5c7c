/*
 * Keeps the alert ring, whose uint8_t newest index wraps from 255 to 0 on its own, and lays out an
 * alert's text in fixed columns.
 */
#include "alarmring.h"

namespace unitsim {

void CAlarmRing::Push(const CAlarmEntry& entry)
{
    // The first push fills the current newest slot (0 at the start); each later one moves to the
    // next slot.
    newest = stored == 0 ? newest : static_cast<uint8_t>(newest + 1);
    entries[newest] = entry;
    if (stored < AlarmRingSize)
        ++stored;
}

std::string AlarmText(const std::string& field, const std::string& time, const std::string& message)
{
    std::string text = field.substr(0, 8);
    text.resize(8, '\0');
    text += "  ";
    text += time;
    text += ' ';
    text += message;
    return text;
}

} // namespace unitsim
