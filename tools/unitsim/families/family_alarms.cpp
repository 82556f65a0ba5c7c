// The alert ring of family-0 units: function 0x21 reads one entry by its index, and two words
// report how many are stored and which is the newest.
#include "handlers.h"

#include <functional>

namespace unitsim {

namespace {

constexpr uint8_t AlertFunction = 0x21;
constexpr uint8_t NewFormMark = 0xFE;
constexpr uint8_t NewFormNumber = 1;

bool HasRing(const CUnitModel& model)
{
    return model.device && model.device->family == 0;
}

Claim ReadAlert(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (!HasRing(model))
        return Claim::NotMine;
    if (request.size != 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    const auto& entry = model.alarms.entries[request.data[0]];
    if (!entry) {
        answer.data = {0};
        return Claim::Answered;
    }
    size_t text = std::min(entry->text.size(), MaxAlarmText);
    answer.data.push_back(static_cast<uint8_t>(4 + text));
    if (entry->newForm) {
        answer.data.push_back(static_cast<uint8_t>(entry->flags & 0xC0));
        answer.data.push_back(entry->alarmClass);
        answer.data.push_back(NewFormMark);
        answer.data.push_back(NewFormNumber);
    } else {
        answer.data.push_back(static_cast<uint8_t>((entry->flags & 0xC0) | (entry->alarmClass & 0x0F)));
        answer.data.push_back(0);
        answer.data.push_back(0);
        answer.data.push_back(entry->code);
    }
    answer.data.insert(answer.data.end(), entry->text.begin(),
                       entry->text.begin() + static_cast<std::ptrdiff_t>(text));
    return Claim::Answered;
}

// The ring's state words, brought up to date for a read that reaches them.
Claim ReadStateView(const CRequest& request, CUnitModel& model, CAnswer&)
{
    if (HasRing(model) && request.size == 4 &&
        Overlaps(request.Be16(0), request.Be16(2), AlarmStateAddress, AlarmStateAddress + 2)) {
        model.words[AlarmStateAddress] = model.alarms.stored;
        model.words[AlarmStateAddress + 1] = model.alarms.newest;
    }
    return Claim::NotMine;
}

// The acknowledge register the unit takes, and the one it refuses (exception 2): family 0 has
// one; families 5 to 8 take 0xFF31 from a version on, 0xFF09 before it.
struct CAckRegisters
{
    uint16_t taken = 0;
    std::optional<uint16_t> refused;
};

std::optional<CAckRegisters> AckRegistersOf(const CUnitModel& model)
{
    if (!model.device)
        return std::nullopt;
    const CDeviceInfo& d = *model.device;
    const int family = d.type >> 8;
    if (family == 0)
        return CAckRegisters{AlertAckRegister, std::nullopt};
    if (family < 5 || family > 8)
        return std::nullopt;
    // The version word: major in the high byte, minor in the low one.
    int major = d.version >> 8, minor = d.version & 0xFF, m = 0, n = 0;
    if (family == 5 || family == 6) {
        m = 3;
        n = 17;
    } else if (family == 7) {
        m = 1;
        n = 8;
    }
    bool older = major < m || (major == m && minor < n);
    return older ? CAckRegisters{OldTableAckRegister, TableAckRegister}
                 : CAckRegisters{TableAckRegister, OldTableAckRegister};
}

// A word written to the acknowledge register: the alert of that ring number, or the table's
// alarm of that index, is acknowledged (when there is one to acknowledge) and the write kept.
void Acknowledge(CUnitModel& model, uint16_t address, uint16_t index)
{
    if (address == AlertAckRegister) {
        if (index < AlarmRingSize && model.alarms.entries[index])
            model.alarms.entries[index]->flags |= AlertAcknowledged;
    } else {
        AcknowledgeTableAlarm(model, index, nullptr);
    }
    model.acks.push_back({address, index});
}

// Writes that reach an acknowledge register; `value(i)` is the i-th word written. The plain
// write answers the rest.
Claim WriteAck(CUnitModel& model, uint32_t address, uint32_t count,
               const std::function<uint16_t(uint32_t)>& value, CAnswer& answer,
               const std::function<void()>& write)
{
    auto registers = AckRegistersOf(model);
    if (!registers)
        return Claim::NotMine;
    if (registers->refused && Overlaps(address, count, *registers->refused, *registers->refused + 1)) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    if (!Overlaps(address, count, registers->taken, registers->taken + 1))
        return Claim::NotMine;
    write();
    if (answer.exception == 0)
        Acknowledge(model, registers->taken, value(registers->taken - address));
    return Claim::Answered;
}

Claim WriteAckWord(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4)
        return Claim::NotMine;
    return WriteAck(
        model, request.Be16(0), 1, [&](uint32_t) { return request.Be16(2); }, answer,
        [&] {
            model.words[request.Be16(0)] = request.Be16(2);
            answer.data.assign(request.data, request.data + 4);
        });
}

Claim WriteAckWords(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // A write that is not whole or runs past the table: the plain write refuses it.
    if (!WriteFormWhole(request, false) || request.Be16(0) + uint32_t(request.Be16(2)) > 65536)
        return Claim::NotMine;
    return WriteAck(
        model, request.Be16(0), request.Be16(2), [&](uint32_t i) { return request.Be16(5 + 2 * i); }, answer,
        [&] { WriteWords(model, request.Be16(0), request, answer); });
}

CRequestLength AlertLength(const uint8_t*, size_t, const CUnitModel&)
{
    return KnownLength(5);
}

} // namespace

void RegisterAlarms(CHandlerTable& table)
{
    table.Register(AlertFunction, AlertLength, ReadAlert);
    table.Register(3, nullptr, ReadStateView);
    table.Register(4, nullptr, ReadStateView);
    table.Register(6, nullptr, WriteAckWord);
    table.Register(16, nullptr, WriteAckWords);
}

} // namespace unitsim
