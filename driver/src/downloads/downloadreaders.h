// The readers of one table of a database download. Each reads the table through the channel,
// reports events 6 and 5 through the job's sink and leaves the table's records and where the
// table now stands; each throws the failure kinds with their codes.
#pragma once

#include "downloadchannel.h"
#include "downloadrecords.h"

namespace download {

// Digital (index 1) and analog (index 2) chronologies of family 0 and type 0x101 units.
CTableResult ReadChronology(IUnitChannel& channel, const CTableJob& job);
// Sampling tables (index 3 and up) of family 0 and type 0x101 units.
CTableResult ReadSampling(IUnitChannel& channel, const CTableJob& job);
// Any table of a history unit, and table 0: a history session on the table's type and address.
CTableResult ReadHistoryTable(IUnitChannel& channel, const CTableJob& job, CHistoryTable table);

} // namespace download
