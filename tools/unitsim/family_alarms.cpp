// The alert ring of family-0 units: function 0x21 reads one entry by its index, and two words
// report how many are stored and which is the newest.
#include "handlers.h"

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
}

} // namespace unitsim
