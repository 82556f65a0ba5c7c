// Raw memory: function 99 reads bytes of a memory area. The request carries the offset low
// byte first, then the area number plus 4 and the size, one byte each.
#include "handlers.h"

namespace unitsim {

namespace {

constexpr uint8_t ReadMemoryFunction = 0x63;
constexpr uint8_t AreaBias = 4;

Claim ReadMemory(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    size_t offset = static_cast<size_t>(request.data[1]) << 8 | request.data[0];
    uint8_t areaByte = request.data[2];
    size_t size = request.data[3];
    if (size == 0) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    auto it = areaByte >= AreaBias ? model.areas.find(static_cast<uint8_t>(areaByte - AreaBias))
                                   : model.areas.end();
    if (it == model.areas.end() || offset + size > it->second.size()) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    answer.data.push_back(static_cast<uint8_t>(size));
    answer.data.insert(answer.data.end(), it->second.begin() + static_cast<std::ptrdiff_t>(offset),
                       it->second.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return Claim::Answered;
}

} // namespace

void RegisterMemory(CHandlerTable& table)
{
    table.Register(ReadMemoryFunction, FixedEight, ReadMemory);
}

} // namespace unitsim
