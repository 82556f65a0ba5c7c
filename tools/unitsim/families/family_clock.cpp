// The clock's words: reads give the running clock, writes set it. A family-0 unit shows seven
// words of local wall-clock fields at 0x5600; a unit of type 0x0101 a long of seconds since
// 1970 at 0x4F0B; OS-C units a long at 0xFF0C.
#include "handlers.h"

#include <array>
#include <functional>

namespace unitsim {

namespace {

constexpr uint16_t FieldsAddress = 0x5600;
constexpr uint16_t Family1LongAddress = 0x4F0B;
constexpr uint16_t OscLongAddress = 0xFF0C;
// Seconds, minutes, hours, day, month, year, day of week.
constexpr uint16_t FieldWords = 7;
constexpr uint16_t DayOfWeekWord = 6;

struct CClockWords
{
    uint16_t address;
    uint16_t count;
    bool fields; // family 0's fields, else a long high word first
};

std::optional<CClockWords> ClockWordsOf(const CUnitModel& model)
{
    if (!model.device)
        return std::nullopt;
    const CDeviceInfo& d = *model.device;
    if (d.family == 0)
        return CClockWords{FieldsAddress, FieldWords, true};
    if (d.type == 0x0101)
        return CClockWords{Family1LongAddress, 2, false};
    if (d.IsOsc())
        return CClockWords{OscLongAddress, 2, false};
    return std::nullopt;
}

using CWords = std::array<uint16_t, FieldWords>;

CWords WordsNow(const CUnitModel& model, const CClockWords& where)
{
    CWords w{};
    if (where.fields) {
        CClockFields f = model.clock.Fields(true);
        w = {static_cast<uint16_t>(f.second), static_cast<uint16_t>(f.minute),
             static_cast<uint16_t>(f.hour),   static_cast<uint16_t>(f.day),
             static_cast<uint16_t>(f.month),  static_cast<uint16_t>(f.year % 100),
             static_cast<uint16_t>(f.weekday)};
    } else {
        auto value = static_cast<uint32_t>(model.clock.Reading(false));
        w[0] = static_cast<uint16_t>(value >> 16);
        w[1] = static_cast<uint16_t>(value & 0xFFFF);
    }
    return w;
}

void Refresh(CUnitModel& model, const CClockWords& where)
{
    CWords w = WordsNow(model, where);
    for (uint16_t i = 0; i < where.count; ++i)
        model.words[where.address + i] = w[i];
}

// Brings the clock's words up to date for a read that reaches them; the plain reads answer.
Claim ReadView(const CRequest& request, CUnitModel& model, CAnswer&)
{
    auto where = ClockWordsOf(model);
    if (where && request.size == 4 &&
        Overlaps(request.Be16(0), request.Be16(2), where->address, where->address + where->count))
        Refresh(model, *where);
    return Claim::NotMine;
}

// The clock's words as a write leaves them: false (exception 3) when they are no date and
// time, or a day of week written is not the date's.
bool SetFromWords(CUnitModel& model, const CClockWords& where, const CWords& w, bool dayOfWeekWritten)
{
    if (!where.fields) {
        model.clock.SetReading(static_cast<int64_t>(static_cast<uint32_t>(w[0]) << 16 | w[1]));
        return true;
    }
    if (w[5] > 99)
        return false;
    CClockFields f;
    f.second = w[0];
    f.minute = w[1];
    f.hour = w[2];
    f.day = w[3];
    f.month = w[4];
    f.year = w[5] < 70 ? 2000 + w[5] : 1900 + w[5];
    auto seconds = FieldsToSeconds(f);
    if (!seconds || (dayOfWeekWritten && SecondsToFields(*seconds).weekday != w[DayOfWeekWord]))
        return false;
    model.clock.SetReading(*seconds);
    return true;
}

// A write of `count` words from `address`, values from `values` (high byte first).
Claim WriteClock(CUnitModel& model, uint32_t address, uint32_t count, const uint8_t* values, CAnswer& answer,
                 const std::function<void()>& write)
{
    auto where = ClockWordsOf(model);
    if (!where || !Overlaps(address, count, where->address, where->address + where->count))
        return Claim::NotMine;
    CWords w = WordsNow(model, *where);
    bool dayOfWeekWritten = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t a = address + i;
        if (a < where->address || a >= where->address + where->count)
            continue;
        w[a - where->address] = static_cast<uint16_t>(values[2 * i] << 8 | values[2 * i + 1]);
        dayOfWeekWritten |= where->fields && a - where->address == DayOfWeekWord;
    }
    if (!SetFromWords(model, *where, w, dayOfWeekWritten)) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    write();
    Refresh(model, *where);
    return Claim::Answered;
}

Claim WriteWordsView(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // A write that is not whole or runs past the table: the plain write refuses it.
    if (!WriteFormWhole(request, false) || request.Be16(0) + uint32_t(request.Be16(2)) > 65536)
        return Claim::NotMine;
    return WriteClock(model, request.Be16(0), request.Be16(2), request.data + 5, answer,
                      [&] { WriteWords(model, request.Be16(0), request, answer); });
}

Claim WriteWordView(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4)
        return Claim::NotMine;
    return WriteClock(model, request.Be16(0), 1, request.data + 2, answer, [&] {
        model.words[request.Be16(0)] = request.Be16(2);
        answer.data.assign(request.data, request.data + 4);
    });
}

} // namespace

void RegisterClock(CHandlerTable& table)
{
    table.Register(3, nullptr, ReadView);
    table.Register(4, nullptr, ReadView);
    table.Register(6, nullptr, WriteWordView);
    table.Register(16, nullptr, WriteWordsView);
}

} // namespace unitsim
