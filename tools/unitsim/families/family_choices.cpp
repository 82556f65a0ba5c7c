// Lists of choices of enumerated variables, read with function 4 at the variable's address.
// The count field carries a sequence number instead of a count: 255 for the first page, one
// less for each page after it. A count of 128 or more is never a word read the unit serves
// (a reply carries at most 127 words), so those counts ask for pages.
//
// A page: the first value, flags (bit 7: another page follows; low nibble: the layout
// version, 0), two unused bytes, the item width, then the items of the page.
#include "handlers.h"

#include <algorithm>

namespace unitsim {

namespace {

constexpr uint16_t FirstSequence = 255;
constexpr uint16_t LowestSequence = 128;
constexpr uint8_t MorePages = 0x80;
// A variable without a list answers with dots only, in place of the page header.
constexpr size_t NoListDots = 5;

Claim ReadPage(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4)
        return Claim::NotMine;
    uint16_t sequence = request.Be16(2);
    if (sequence < LowestSequence)
        return Claim::NotMine;
    if (sequence > FirstSequence) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    auto it = model.lists.find(request.Be16(0));
    if (it == model.lists.end()) {
        answer.data.assign(1 + NoListDots, '.');
        answer.data[0] = static_cast<uint8_t>(NoListDots);
        return Claim::Answered;
    }
    const CChoiceList& list = it->second;
    size_t page = FirstSequence - sequence;
    size_t begin = page * list.perPage;
    if (begin >= list.items.size() && !(page == 0 && list.items.empty())) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    size_t end = std::min(begin + list.perPage, list.items.size());
    answer.data = {0, list.first, static_cast<uint8_t>(end < list.items.size() ? MorePages : 0),
                   0, 0,          list.width};
    for (size_t i = begin; i < end; ++i)
        answer.data.insert(answer.data.end(), list.items[i].begin(), list.items[i].end());
    answer.data[0] = static_cast<uint8_t>(answer.data.size() - 1);
    return Claim::Answered;
}

} // namespace

void RegisterChoiceLists(CHandlerTable& table)
{
    table.Register(4, nullptr, ReadPage);
}

} // namespace unitsim
