// What downloads from the simulated unit give for the records its generators wrote, and
// records ordered for comparison.
#pragma once

#include "download_support.h"

#include "unitsim.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace dltest {

inline auto Key(const CRecord& r)
{
    return std::make_tuple(r.time, r.ms, r.id, r.value, r.status);
}

inline std::vector<CRecord> Sorted(std::vector<CRecord> records)
{
    std::sort(records.begin(), records.end(),
              [](const CRecord& a, const CRecord& b) { return Key(a) < Key(b); });
    return records;
}

// What a download gives for a record of a family 0 (or 0x0101) table.
inline CRecord Family0Record(const unitsim::CLoggedRecord& r, bool sampling, uint8_t valueType,
                             bool family0 = true)
{
    CRecord out{uint32_t(r.time), r.id, 3, r.value, r.ms};
    if (sampling) {
        out.id |= 0x8000;
        out.status = valueType;
        if (r.dataType == 2)
            out.status |= PELLIN_DB_STATUS_SIGNED;
        if (family0 && r.dataType == 3 && (r.id >> 8) == 0x5A)
            out.status |= PELLIN_DB_STATUS_REAL;
    } else if (r.analog) {
        out.id |= 0x8000;
        // A family-0 analog entry holds a signed word.
        if (family0)
            out.status |= PELLIN_DB_STATUS_SIGNED;
    }
    return out;
}

// What a download gives for a record of a history table.
inline CRecord HistoryRecord(const unitsim::CLoggedRecord& r)
{
    static const std::map<uint8_t, uint16_t> quality{{0, 0}, {1, 1}, {2, 2}, {4, 0x80}};
    CRecord out{uint32_t(r.time), r.id, 3, r.value, r.ms};
    auto q = quality.find(r.quality);
    out.status = q == quality.end() ? 3 : q->second;
    if (r.dataType >= 1 && r.dataType <= 3)
        out.status |= PELLIN_DB_STATUS_SIGNED;
    if (r.dataType == 4)
        out.status |= PELLIN_DB_STATUS_REAL;
    if (r.dataType != 0)
        out.id |= 0x8000;
    return out;
}

} // namespace dltest
