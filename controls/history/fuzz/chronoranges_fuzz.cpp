// The chronology control's stored ranges block, as a form or a property set hands it back: it
// loads whole or not at all, never reads past the block, and what loads saves and loads again
// to the same ranges.
#include "history/dynchronoctrl.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read past the block is one past the allocation.
    std::vector<unsigned char> block(data, data + size);
    const std::vector<SChronoRange> before{{1, 2}};
    std::vector<SChronoRange> ranges = before;
    if (!LoadRangesBlock(block.data(), block.size(), ranges)) {
        if (ranges != before)
            std::abort();
        return 0;
    }
    if (ranges.size() * 4 > size)
        std::abort();
    const std::vector<unsigned char> saved = SaveRangesBlock(ranges);
    std::vector<SChronoRange> again;
    if (!LoadRangesBlock(saved.data(), saved.size(), again) || again != ranges)
        std::abort();
    return 0;
}
