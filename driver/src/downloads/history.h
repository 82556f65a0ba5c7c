// A whole history session: open, the blocks one by one, close, and the table's records.
#pragma once

#include "downloadchannel.h"
#include "downloadrecords.h"

#include <cstdint>

namespace history {

struct CTableRequest
{
    uint8_t station = 0;
    uint8_t type = 0;
    uint16_t address = 0xFFFF;
    uint32_t flags = 0;
    uint32_t from = 0; // 0: from the start
    uint32_t to = 0;   // 0: no end
    // Events 6 and 5; false stops the download (PELLIN_ERR_USER_BREAK).
    download::CProgressSink progress;
};

struct CTableOutcome
{
    download::CRecordBlock records;
    bool nothing = false;         // the unit had nothing to retrieve (no session)
    uint32_t oldest = 0xFFFFFFFF; // of the records kept
    uint32_t newest = 0;
    uint32_t cut = 0; // the records of a table too large (only the newest came), else 0
};

// Runs the session; throws the failure kinds with their codes. proposition is set when the
// unit refused the session as asked (PELLIN_ERR_NEGOTIATION_FAILED), else left at -1.
CTableOutcome DownloadTable(download::IUnitChannel& channel, const CTableRequest& request,
                            int32_t& proposition);

} // namespace history
