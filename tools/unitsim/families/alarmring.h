/* The alert ring of a family-0 unit: 256 entries, the index of the newest and the number
 * stored, which the unit reports in two words. */
#ifndef QX_UNITSIM_ALARMRING_H
#define QX_UNITSIM_ALARMRING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace unitsim {

constexpr size_t AlarmRingSize = 256;
// The text follows 4 bytes within one byte count.
constexpr size_t MaxAlarmText = 255 - 4;
// Where the unit reports the ring: the number stored, then the index of the newest.
constexpr uint16_t AlarmStateAddress = 0x5610;

// The acknowledge registers: a word written there is the alert's ring number (family 0) or the
// index of an alarm of the alarm table (families 5 to 8, 0xFF09 for older versions).
constexpr uint16_t AlertAckRegister = 0x5617;
constexpr uint16_t OldTableAckRegister = 0xFF09;
constexpr uint16_t TableAckRegister = 0xFF31;
// The status bit of an acknowledged alert.
constexpr uint8_t AlertAcknowledged = 0x80;

// One acknowledge write the unit carried out, in order.
struct CAckWrite
{
    uint16_t address = 0;
    uint16_t index = 0;
    bool operator==(const CAckWrite&) const = default;
};

struct CAlarmEntry
{
    bool newForm = false;
    uint8_t alarmClass = 0; // older form: 0 to 15
    uint8_t code = 0;       // older form only
    uint8_t flags = 0;      // bits 6 and 7
    std::string text;       // the unit's code page
};

struct CAlarmRing
{
    uint8_t newest = 0;
    // Up to 256 in a sound unit; more only as a test's misbehaving unit.
    uint16_t stored = 0;
    std::array<std::optional<CAlarmEntry>, AlarmRingSize> entries;

    // Stores an alert after the newest one; the oldest goes once the ring is full.
    void Push(const CAlarmEntry& entry);
};

// The text as the unit lays it out: the fixed field in characters 0-7 (NUL-padded, cut at 8),
// two spaces, the date and time ("dd/mm/yy hh:mm:ss") from character 10, a space, the message
// from character 28.
std::string AlarmText(const std::string& field, const std::string& time, const std::string& message);

} // namespace unitsim

#endif
