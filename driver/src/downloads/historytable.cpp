// Tables of history units inside a database download: one session per table, resumed where the
// previous partial download of the table ended.
#include "commerror.h"
#include "downloadreaders.h"
#include "history.h"

namespace download {

CTableResult ReadHistoryTable(IUnitChannel& channel, const CTableJob& job, CHistoryTable table)
{
    // Alarm and log records are not download records: they cannot join the others.
    if (table.type == PELLIN_HIST_TYPE_ALARMS || table.type == PELLIN_HIST_TYPE_LOGS)
        Fail(PELLIN_ERR_INVALID_ARGUMENT);
    history::CTableRequest request;
    request.station = job.station;
    request.type = table.type;
    request.address = table.address;
    request.flags = job.flags & (kExtractFlag | PELLIN_DB_ANALOGFLAG | PELLIN_DB_MILLISECS |
                                 PELLIN_DB_VARCODES | PELLIN_DB_CUTEVENTS);
    // The session's from time is inclusive: with a count of what was delivered at the resume
    // second, that second is asked again and its delivered records dropped below.
    if (job.start.time == 0)
        request.from = 0;
    else if (job.start.CountsKnown() || job.start.time == 0xFFFFFFFFu)
        request.from = job.start.time;
    else
        request.from = job.start.time + 1;
    bool varCodes = (job.flags & PELLIN_DB_VARCODES) != 0;
    request.progress = [&](uint32_t event, int32_t code, const CRecordBlock& records, int32_t total) {
        if (varCodes && event == PELLIN_DB_EVENT_DATA && code != -1)
            code = int32_t(uint32_t(code) | 0x80000000u);
        return !job.progress || job.progress(event, code, records, total);
    };
    int32_t proposition = -1;
    history::CTableOutcome outcome = history::DownloadTable(channel, request, proposition);

    CTableResult result;
    result.records = std::move(outcome.records);
    // Units send a table's records newest first.
    result.records.Filter(KeepAfterResume(result.records, ReadOrder::NewestFirst, job.start, false));
    result.last = ResumeAfter(job.start, result.records);
    return result;
}

} // namespace download
