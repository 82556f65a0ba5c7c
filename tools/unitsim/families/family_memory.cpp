// Raw memory: function 99 reads bytes of a memory area, function 98 writes them (RAM). The
// requests carry the offset low byte first, then the area number plus 4 in one byte, so the
// areas -4 to -1 arrive as 0 to 3; area 254 (-2) is the flash bank of the file directory.
#include "handlers.h"

namespace unitsim {

namespace {

constexpr uint8_t WriteMemoryFunction = 0x62;
constexpr uint8_t ReadMemoryFunction = 0x63;
constexpr uint8_t AreaBias = 4;
constexpr size_t MaxWriteCount = 128;
constexpr size_t AreaLimit = 0x10000;
// The directory bank: flash bank 2.
constexpr uint32_t DirectoryFlash = 2 * 0x10000;

uint8_t AreaOf(uint8_t areaByte)
{
    return static_cast<uint8_t>(areaByte - AreaBias);
}

Claim ReadMemory(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    size_t offset = request.Le16(0);
    uint8_t area = AreaOf(request.data[2]);
    size_t size = request.data[3];
    if (size == 0) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (area == FlashDirectoryArea) {
        if (offset + size > BankSize) {
            answer.Fail(exception::IllegalAddress);
            return Claim::Answered;
        }
        auto bytes = model.flash.Read(DirectoryFlash + static_cast<uint32_t>(offset), size);
        answer.data.push_back(static_cast<uint8_t>(size));
        answer.data.insert(answer.data.end(), bytes.begin(), bytes.end());
        return Claim::Answered;
    }
    auto it = model.areas.find(area);
    if (it == model.areas.end() || offset + size > it->second.size()) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    answer.data.push_back(static_cast<uint8_t>(size));
    answer.data.insert(answer.data.end(), it->second.begin() + static_cast<std::ptrdiff_t>(offset),
                       it->second.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return Claim::Answered;
}

Claim WriteMemory(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size < 4 || request.data[3] < 1 || request.data[3] > MaxWriteCount ||
        request.size != 4u + request.data[3]) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (auto step = model.loader.script.Take(WriteMemoryFunction << 8)) {
        if (step->exception)
            answer.Fail(step->exception);
        else
            answer.data = {1, step->status};
        return Claim::Answered;
    }
    size_t offset = request.Le16(0);
    uint8_t area = AreaOf(request.data[2]);
    size_t count = request.data[3];
    auto it = model.areas.find(area);
    // RAM areas grow as they are written; the system area has the bytes it has.
    bool growable = area <= MaxAreaNumber;
    bool fits = offset + count <= (growable ? AreaLimit : (it == model.areas.end() ? 0 : it->second.size()));
    if (!fits || (!growable && area != SystemArea)) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    auto& bytes = model.areas[area];
    if (bytes.size() < offset + count)
        bytes.resize(offset + count, 0);
    std::copy(request.data + 4, request.data + 4 + count,
              bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    model.loader.Record(WriteMemoryFunction << 8);
    answer.data = {1, 0};
    return Claim::Answered;
}

CRequestLength WriteMemoryLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    // Station, function, offset (2), area, count; the data and the CRC.
    if (size < 6)
        return NeedMore();
    return KnownLength(6 + frame[5] + 2);
}

} // namespace

void RegisterMemory(CHandlerTable& table)
{
    table.Register(ReadMemoryFunction, FixedEight, ReadMemory);
    table.Register(WriteMemoryFunction, WriteMemoryLength, WriteMemory);
}

} // namespace unitsim
