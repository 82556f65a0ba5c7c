// The image of a download (PellinRecordDB2) replayed by PellinExtractDB2, as a program passes
// an image it kept: the download's arguments are the ones the image's header names.
#include "pellin.h"

#include <cstring>

namespace {

uint32_t Little(const uint8_t* data, size_t size, size_t offset)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && offset + i < size; ++i)
        value |= uint32_t(data[offset + i]) << (8 * i);
    return value;
}

int32_t Accept(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, const void*, int32_t, int32_t)
{
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t deviceType = int32_t(Little(data, size, 8));
    int32_t osVersion = int32_t(Little(data, size, 12));
    uint8_t station = size > 16 ? data[16] : 1;
    uint8_t stationHigh = size > 17 ? data[17] : 0;
    uint32_t first = Little(data, size, 20);
    // Never on a thread of its own, and no partial positions: one input, one replay.
    uint32_t flags = Little(data, size, 24) & ~PELLIN_DB_ASYNC;
    if ((flags & PELLIN_DB_PARTIAL_MASK) == PELLIN_DB_PARTIAL)
        flags &= ~PELLIN_DB_PARTIAL_MASK;
    uint32_t start = Little(data, size, 28);
    void* records = nullptr;
    int32_t count = 0;
    if (PellinExtractDB2(data, uint32_t(size), deviceType, station, stationHigh, first, osVersion, flags, start,
                         &Accept, &records, &count) &&
        records) {
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < size_t(count) * 14; ++i)
            sum = uint8_t(sum + static_cast<const uint8_t*>(records)[i]);
    }
    PellinFree(records);
    return 0;
}
