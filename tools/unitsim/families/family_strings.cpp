// String variables and OS-C strings.
//
// A string variable lives at a word address of its own: function 4 with a count of 1 there
// reads it (the bytes, without padding or NUL), and function 16 with a register count of 63
// there writes it in the string form, 63 text bytes with no byte count. An OS-C string is
// packed into the word table, two characters a word; function 3 with a count of 1 at one of
// its addresses reads it as text, and it is written as plain words. An enumerated variable
// (a list of choices) read either way answers the text of its current value.
#include "handlers.h"

#include <cstring>
#include <string>

namespace unitsim {

namespace {

constexpr uint16_t StringRegisters = 63;
constexpr size_t StringWriteSize = 4 + StringRegisters; // address, count, text

bool IsStringWrite(const CUnitModel& model, uint16_t address, uint16_t count)
{
    return count == StringRegisters && model.strings.count(address) != 0;
}

CRequestLength StringWriteLength(const uint8_t* frame, size_t size, const CUnitModel& model)
{
    if (size < 6)
        return {CRequestLength::Status::NeedMore};
    uint16_t address = static_cast<uint16_t>(frame[2] << 8 | frame[3]);
    uint16_t count = static_cast<uint16_t>(frame[4] << 8 | frame[5]);
    if (!IsStringWrite(model, address, count))
        return {CRequestLength::Status::NotMine};
    return {CRequestLength::Status::Known, 2 + StringWriteSize + 2};
}

Claim WriteString(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size < 4 || !IsStringWrite(model, request.Be16(0), request.Be16(2)))
        return Claim::NotMine;
    if (request.size != StringWriteSize) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    const char* text = reinterpret_cast<const char*>(request.data + 4);
    model.strings[request.Be16(0)] = std::string(text, strnlen(text, StringRegisters));
    answer.data.assign(request.data, request.data + 4);
    return Claim::Answered;
}

void AnswerText(const std::string& text, CAnswer& answer)
{
    answer.data.push_back(static_cast<uint8_t>(text.size()));
    answer.data.insert(answer.data.end(), text.begin(), text.end());
}

// An enumerated variable read as a string answers the text of its current choice: the item its
// word indexes (a choice is written as its index in the list), without its padding; a word past
// the list is refused.
Claim ReadChoiceText(uint16_t address, CUnitModel& model, CAnswer& answer)
{
    auto it = model.lists.find(address);
    if (it == model.lists.end())
        return Claim::NotMine;
    const CChoiceList& list = it->second;
    const uint16_t index = model.words[address];
    if (index >= list.items.size()) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    std::string text = list.items[index];
    text.erase(text.find_last_not_of(' ') + 1);
    AnswerText(text, answer);
    return Claim::Answered;
}

Claim ReadString(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4 || request.Be16(2) != 1)
        return Claim::NotMine;
    auto it = model.strings.find(request.Be16(0));
    if (it == model.strings.end())
        return ReadChoiceText(request.Be16(0), model, answer);
    AnswerText(it->second, answer);
    return Claim::Answered;
}

Claim ReadOscString(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4 || request.Be16(2) != 1)
        return Claim::NotMine;
    if (model.oscStrings.count(request.Be16(0)) == 0)
        return ReadChoiceText(request.Be16(0), model, answer);
    AnswerText(model.OscString(request.Be16(0)), answer);
    return Claim::Answered;
}

} // namespace

void RegisterStrings(CHandlerTable& table)
{
    table.Register(16, StringWriteLength, WriteString);
    table.Register(4, nullptr, ReadString);
    table.Register(3, nullptr, ReadOscString);
}

} // namespace unitsim
