// History sessions: the three requests as exports, the whole-table download and its two fixed
// uses, the alarm and log tables.
#include "history.h"

#include "base/lasterror.h"
#include "commerror.h"
#include "diaglog.h"
#include "historyframes.h"
#include "pellin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace history {

namespace {

using download::CDbValue;
using download::CRecordBlock;
using download::IUnitChannel;

// Once this many distinct variable ids have been seen, new ones are neither remembered nor
// reported as events.
constexpr size_t kMaxHistoryVariableEvents = 256;

const char* ErrorText(DWORD code)
{
    return PellinGetErrorStringA(code);
}

// A close that fails is only logged, so closing after an earlier failure does not replace that
// failure, and a finished download still returns its records. Only CCommError is caught here.
void CloseSession(IUnitChannel& channel, uint8_t station, uint16_t session)
{
    try {
        tags::CRequestFrame frame = BuildClose(station, session);
        channel.Exchange(frame);
    } catch (const CCommError& e) {
        WriteDiagnosticLog(1, "CloseSession Request failed : %s (%X)\n", ErrorText(e.Code()),
                           unsigned(e.Code()));
        WriteDiagnosticLog(1, "HistCloseSession failed (%X - %s)\n", unsigned(e.Code()), ErrorText(e.Code()));
    }
}

// Turns the blocks of one session into records.
class CBlockDecoder
{
public:
    // At most `limit` records are kept: the unit's count, or fewer of a table too large.
    CBlockDecoder(const CTableRequest& request, const COpenReply& open, uint32_t limit, CRecordBlock& records)
        : m_request(request), m_open(open), m_limit(limit), m_records(records),
          m_keepNewest(IsTextTable() && limit < open.available)
    {
    }

    // Of an alarm or log table too large, every record is read and the newest kept: no unit says
    // in what order it sends them.
    bool ReadsWholeSession() const { return m_keepNewest; }

    // Stores the block's records; false once the unit sent more than it announced.
    bool Store(const CBlock& block)
    {
        // Alarm and log tables go through StoreSlots whether or not the session is compressed.
        if (IsTextTable())
            return StoreSlots(block);
        if (!m_open.compressed) {
            // A compressed block in a session opened uncompressed contradicts the open reply.
            if (block.compressed)
                download::Fail(PELLIN_ERR_MEMORY_CORRUPTED);
            // The slot size is checked only when the block carries records, so an empty block
            // passes.
            if (block.count && block.bytesPerRecord < PlainRecordSize(m_open.milliseconds))
                download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
            for (size_t i = 0; i < block.count; ++i) {
                CPlainRecord plain = DecodePlain(Slot(block, i), m_open.milliseconds);
                if (!Keep(plain.id, plain.status, plain.value, plain.time, plain.milliseconds))
                    return false;
            }
            return true;
        }
        if (!block.compressed) {
            // A header record: the values of the next compressed blocks belong to it.
            if (block.count == 0)
                return true;
            if (block.bytesPerRecord < kHeaderRecordSize)
                download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
            // Only the first slot is read; later compressed values take its id, status, time and
            // period. Clearing m_beforeStart lets the new series be read.
            m_header = DecodeHeader(Slot(block, 0), m_open.milliseconds);
            m_headerSeen = true;
            m_beforeStart = false;
            return true;
        }
        if (block.count == 0)
            return true;
        // Compressed values with no header before them have no id or time to go with.
        if (!m_headerSeen)
            download::Fail(PELLIN_ERR_MEMORY_CORRUPTED);
        if (block.bytesPerRecord < 4)
            download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        // Each value is four bytes, low first, and takes the header's current time; StepBack then
        // moves that time back one period, so each later value is one period older. Once StepBack
        // returns false, the rest of this block and any later compressed block are skipped until
        // the next header.
        for (size_t i = 0; i < block.count && !m_beforeStart; ++i) {
            std::span<const uint8_t> slot = Slot(block, i);
            uint32_t raw = uint32_t(slot[0]) | uint32_t(slot[1]) << 8 | uint32_t(slot[2]) << 16 |
                           uint32_t(slot[3]) << 24;
            if (!Keep(m_header.id, m_header.status, raw, m_header.time, m_header.milliseconds))
                return false;
            m_beforeStart = !download::StepBack(m_header.time, m_header.milliseconds, m_header.periodMs);
        }
        return true;
    }

    // New variables met, for the events of a mixed table.
    std::vector<uint16_t> TakeNewVariables() { return std::exchange(m_newVariables, {}); }
    uint32_t Oldest() const { return m_oldest; }
    uint32_t Newest() const { return m_newest; }

    // The newest records kept of a table too large go out in the order the unit sent them.
    void Finish()
    {
        if (!m_keepNewest)
            return;
        // KeepNewest never calls Saw, so the oldest and newest times are worked out here from the
        // kept records alone, after sorting them by arrival.
        std::sort(m_kept.begin(), m_kept.end(),
                  [](const CKept& a, const CKept& b) { return a.arrival < b.arrival; });
        std::vector<size_t> order;
        order.reserve(m_kept.size());
        m_oldest = 0xFFFFFFFF;
        m_newest = 0;
        for (const CKept& kept : m_kept) {
            order.push_back(kept.slot);
            Saw(kept.time);
        }
        // The slot indices go to Reorder in the order the unit sent their records.
        m_records.Reorder(order);
    }

private:
    // A record kept of a table too large: its time, its place in the unit's order and its slot.
    struct CKept
    {
        uint32_t time;
        // Counts every record received in this session, including ones not kept, and orders ties
        // of time.
        uint64_t arrival;
        size_t slot;
    };
    // The heap's order puts the oldest kept on top: the earliest time, and of one time the one
    // that came last (a unit sending newest first sends the newer of a time first).
    static bool Newer(const CKept& a, const CKept& b)
    {
        // As a heap comparator this puts on top the record no other is older than: of times 10 and
        // 20, Newer(20, 10) holds, so 10 is on top.
        return a.time > b.time || (a.time == b.time && a.arrival < b.arrival);
    }

    bool IsTextTable() const
    {
        return m_request.type == PELLIN_HIST_TYPE_ALARMS || m_request.type == PELLIN_HIST_TYPE_LOGS;
    }

    // Keeps the record when fewer than the limit are kept or it is newer than the oldest kept,
    // which it then replaces: memory stays bounded by the limit whatever the unit announces.
    bool KeepNewest(const void* record, uint32_t time)
    {
        // More arrivals than the open reply announced means the unit is sending extra; reading
        // stops.
        if (m_arrivals >= m_open.available) {
            WriteDiagnosticLog(1,
                               "Download : Device returned more records than expected. Extra data ignored (%u "
                               "records expected)\n",
                               unsigned(m_open.available));
            return false;
        }
        // The slot is the next free index, used only if the record is appended.
        const CKept kept{time, m_arrivals++, m_records.Count()};
        if (m_records.Count() < m_limit) {
            m_records.AppendRaw(record);
            m_kept.push_back(kept);
            std::push_heap(m_kept.begin(), m_kept.end(), &Newer);
            return true;
        }
        // A record no newer than the oldest kept is dropped, but reading goes on. One with the
        // same time that arrives later is not newer, so it is dropped too.
        if (!Newer(kept, m_kept.front()))
            return true;
        // The oldest kept moves to the back of the heap; its slot is overwritten in place, so the
        // count stays at the limit. With a limit of 2 and times 5 and 9 kept, a record at time 7
        // takes the slot of 5, and 7 becomes the top.
        std::pop_heap(m_kept.begin(), m_kept.end(), &Newer);
        const size_t slot = m_kept.back().slot;
        m_records.ReplaceRaw(slot, record);
        m_kept.back() = CKept{kept.time, kept.arrival, slot};
        std::push_heap(m_kept.begin(), m_kept.end(), &Newer);
        return true;
    }

    static std::span<const uint8_t> Slot(const CBlock& block, size_t i)
    {
        // The i-th record is the bytesPerRecord bytes starting at i times bytesPerRecord.
        return block.data.subspan(i * block.bytesPerRecord, block.bytesPerRecord);
    }

    bool Room()
    {
        // Below the limit there is always room. At the limit, a cut table stops without a log,
        // while a table that was not cut means the unit sent more than it announced.
        if (m_records.Count() < m_limit)
            return true;
        // The newest records of a table too large are all here: the rest stays in the unit.
        if (m_limit < m_open.available)
            return false;
        WriteDiagnosticLog(1,
                           "Download : Device returned more records than expected. Extra data ignored (%d "
                           "records expected)\n",
                           int(m_open.available));
        return false;
    }

    void Saw(uint32_t time)
    {
        m_oldest = std::min(m_oldest, time);
        m_newest = std::max(m_newest, time);
    }

    bool StoreSlots(const CBlock& block)
    {
        bool alarms = m_request.type == PELLIN_HIST_TYPE_ALARMS;
        // Alarm and log slots have their own minimum sizes; as elsewhere, an empty block skips the
        // check.
        if (block.count && block.bytesPerRecord < (alarms ? kMinAlarmSlot : kMinLogSlot))
            download::Fail(PELLIN_ERR_ILLEGAL_REPLY_LENGTH);
        for (size_t i = 0; i < block.count; ++i) {
            // When keeping the newest, KeepNewest bounds the count, so Room is not asked. Unlike
            // Keep, no from or to time is checked here.
            if (!m_keepNewest && !Room())
                return false;
            if (alarms) {
                PellinHistAlarmRecord record = DecodeAlarm(Slot(block, i));
                if (m_keepNewest) {
                    if (!KeepNewest(&record, AlarmTime(record)))
                        return false;
                    continue;
                }
                Saw(AlarmTime(record));
                m_records.AppendRaw(&record);
            } else {
                PellinLogTableRecord record = DecodeLog(Slot(block, i));
                if (m_keepNewest) {
                    if (!KeepNewest(&record, LogTime(record)))
                        return false;
                    continue;
                }
                Saw(LogTime(record));
                m_records.AppendRaw(&record);
            }
        }
        return true;
    }

    bool Keep(uint16_t id, uint8_t status, uint32_t raw, uint32_t time, uint16_t milliseconds)
    {
        // A from or to of 0 sets no bound; a record outside the range is dropped, but true keeps
        // the reading going.
        if (m_request.from && time < m_request.from) {
            WriteDiagnosticLog(
                2, "Device returned data out of time range. Record ignored (timestamp = %X From=%X)\n",
                unsigned(time), unsigned(m_request.from));
            return true;
        }
        if (m_request.to && time > m_request.to) {
            WriteDiagnosticLog(
                2, "Device returned data out of time range. Record ignored (timestamp = %X To=%X)\n",
                unsigned(time), unsigned(m_request.to));
            return true;
        }
        // Room is asked only after the time filter, so dropped records take up no room.
        if (!Room())
            return false;
        CConverted converted = ConvertValue(id, status, raw, m_request.flags);
        CDbValue value;
        value.time = time;
        value.id = converted.id;
        value.status = converted.status;
        value.value = converted.value;
        // Milliseconds above 999 are clamped to 999.
        value.milliseconds = std::min<uint16_t>(milliseconds, 999);
        m_records.Append(value);
        Saw(time);
        // Ids are reported only for a table opened at address 0xFFFF with PELLIN_DB_VARCODES. The
        // insert succeeds only for an id seen for the first time, so each id is reported once.
        if (m_open.address == 0xFFFF && (m_request.flags & PELLIN_DB_VARCODES) &&
            m_variables.size() < kMaxHistoryVariableEvents && m_variables.insert(id).second)
            m_newVariables.push_back(id);
        return true;
    }

    // The decoder holds references to the request, the open reply and the records, so it must not
    // outlive them; DownloadTable keeps it local to its try block.
    const CTableRequest& m_request;
    const COpenReply& m_open;
    const uint32_t m_limit;
    CRecordBlock& m_records;
    CCompressionHeader m_header;
    bool m_headerSeen = false;
    // True once StepBack fails; compressed values are skipped until the next header clears it.
    bool m_beforeStart = false;
    std::set<uint16_t> m_variables;
    std::vector<uint16_t> m_newVariables;
    // With no record seen, these stay at 0xFFFFFFFF and 0, and DownloadTable passes them out as
    // they are.
    uint32_t m_oldest = 0xFFFFFFFF;
    uint32_t m_newest = 0;
    const bool m_keepNewest;
    std::vector<CKept> m_kept; // a heap, the oldest kept on top
    uint64_t m_arrivals = 0;
};

// Alarm and log records have fixed layouts; the size of any other record depends on the flags.
size_t OutputRecordSize(uint8_t type, uint32_t flags)
{
    if (type == PELLIN_HIST_TYPE_ALARMS)
        return sizeof(PellinHistAlarmRecord);
    if (type == PELLIN_HIST_TYPE_LOGS)
        return sizeof(PellinLogTableRecord);
    return download::DbRecordSize(flags);
}

bool Report(const CTableRequest& request, uint32_t event, int32_t code, const CRecordBlock& records,
            int32_t total)
{
    // With no progress callback the download always goes on; false means the caller asked to stop,
    // which callers turn into UserBreak.
    return !request.progress || request.progress(event, code, records, total);
}

} // namespace

// Opens a session, checks what the unit granted, reads blocks with GetNext until the unit has no
// more, the records are complete or the caller stops, and then closes the session. proposition
// changes from -1 only when the unit refuses the session.
CTableOutcome DownloadTable(IUnitChannel& channel, const CTableRequest& request, int32_t& proposition)
{
    proposition = -1;
    uint32_t flags = request.flags;
    // Setting either pair of flags together is rejected before anything is sent.
    if ((flags & download::kHistExclusiveA) == download::kHistExclusiveA ||
        (flags & download::kHistExclusiveB) == download::kHistExclusiveB)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);

    COpenRequest ask;
    ask.station = request.station;
    ask.type = request.type;
    ask.option = (flags & PELLIN_HIST_OPTION) != 0;
    ask.milliseconds = (flags & PELLIN_DB_MILLISECS) != 0;
    ask.compressed = (flags & PELLIN_HIST_NO_COMPRESSED) == 0;
    ask.address = request.address;
    ask.from = request.from;
    ask.to = request.to;
    tags::CRequestFrame openFrame = BuildOpen(ask);
    COpenReply open;
    // An open that fails is logged and rethrown; no session exists yet, so there is nothing to
    // close.
    try {
        tags::CReplyFrame reply = channel.Exchange(openFrame);
        open = DecodeOpen(reply);
    } catch (const CCommError& e) {
        WriteDiagnosticLog(1, "OpenSession Request failed : %s (%X)\n", ErrorText(e.Code()),
                           unsigned(e.Code()));
        WriteDiagnosticLog(1, "Failed to open session (%X - %s)\n", unsigned(e.Code()), ErrorText(e.Code()));
        throw;
    }
    if (open.response == kResponseVersionUnknown) {
        WriteDiagnosticLog(1, "Open Retrieval Session : Device doesn't support request version %d !\n",
                           int(kRequestVersion));
        download::Fail(PELLIN_ERR_REQUEST_NOT_COMPLETED);
    }

    CTableOutcome outcome;
    outcome.records = CRecordBlock(OutputRecordSize(request.type, flags));
    // Even with nothing to send, the records carry the right record size, with no records in them.
    if (open.response == kResponseNothing) {
        outcome.nothing = true;
        // The unit's last alarm index comes with "nothing" too: a caller that asks from it next
        // time must not fall back to asking for everything.
        if (request.type == PELLIN_HIST_TYPE_ALARMS)
            outcome.newest = open.newest;
        return outcome;
    }
    // Any other response code is logged and then treated as opened; a code with its top bit set is
    // logged at level 1.
    if (open.response != kResponseOpened)
        WriteDiagnosticLog((open.response & 0x80) ? 1 : 2,
                           "HistOpenSession : Unknown successful response code : 0x%X\n",
                           unsigned(open.response));
    // The proposition packs what the unit offers: type 3 with milliseconds and compression gives 3
    // + 0x1000 + 0x4000 = 0x5003. This fails outside the try below, so no close is sent.
    if (open.session == kRefusedSession) {
        proposition = int32_t(open.type) + (open.milliseconds ? 0x1000 : 0) + (open.compressed ? 0x4000 : 0);
        WriteDiagnosticLog(
            1, "Device refused to open session. Proposition : Type=%d MilliSecs=%d CommpressedData=%d\n",
            int(open.type), int(open.milliseconds), int(open.compressed));
        download::Fail(PELLIN_ERR_NEGOTIATION_FAILED);
    }
    WriteDiagnosticLog(2, "Session Handle=%04X Type=%d MilliSecs=%d CommpressedData=%d Address=%04X\n",
                       unsigned(open.session), int(open.type), int(open.milliseconds), int(open.compressed),
                       unsigned(open.address));

    // From here on the session is closed on every path.
    try {
        // Of a table larger than a download takes, a caller that can say so (event 9) gets the
        // newest records: those history tables send first, and of an alarm or log table, whose
        // order no unit tells, the newest by their times. Any other caller would take a part
        // for the whole table, and gets a failure it can tell by its code.
        const uint32_t limit = std::min(open.available, kMaxAvailable);
        // Only a caller that sets PELLIN_DB_CUTEVENTS accepts a partial table; any other gets
        // PELLIN_ERR_TABLE_TOO_LARGE.
        if (limit < open.available && !(flags & PELLIN_DB_CUTEVENTS)) {
            WriteDiagnosticLog(1,
                               "Max number of records available is abnormally big : %u. Download aborted.\n",
                               unsigned(open.available));
            download::Fail(PELLIN_ERR_TABLE_TOO_LARGE);
        }
        // The unit may grant another format than the one asked; a format the caller's flags refuse
        // fails here, inside the try, so the session is still closed.
        if ((open.compressed && (flags & PELLIN_HIST_NO_COMPRESSED)) ||
            (!open.compressed && (flags & PELLIN_HIST_NO_PLAIN))) {
            WriteDiagnosticLog(1, "Device answered with %s data, which the caller refuses\n",
                               open.compressed ? "compressed" : "uncompressed");
            download::Fail(PELLIN_ERR_NEGOTIATION_FAILED);
        }
        outcome.records.Reserve(limit);
        int32_t total = int32_t(limit);
        if (limit < open.available) {
            outcome.cut = open.available;
            WriteDiagnosticLog(1,
                               "Max number of records available is abnormally big : %u. Only the newest %u "
                               "are downloaded.\n",
                               unsigned(open.available), unsigned(limit));
            // The count reported is clamped to INT32_MAX so it fits the signed code.
            if (!Report(request, PELLIN_DB_EVENT_TABLE_CUT,
                        int32_t(std::min<uint32_t>(open.available, INT32_MAX)), outcome.records, total))
                download::UserBreak();
        }
        // Address 0xFFFF is reported as -1.
        int32_t tableCode = open.address == 0xFFFF ? -1 : int32_t(open.address);
        if (!Report(request, PELLIN_DB_EVENT_DATA, tableCode, outcome.records, total))
            download::UserBreak();

        CBlockDecoder decoder(request, open, limit, outcome.records);
        // A unit that keeps saying "more" without end is cut off.
        const size_t maxBlocks =
            2 * (size_t(decoder.ReadsWholeSession() ? open.available : limit) + 1) + 16;
        // Each GetNext asks with the opposite of the last block's sequence bit, and the first asks
        // with false.
        bool sequence = false;
        for (size_t blocks = 0;; ++blocks) {
            if (blocks == maxBlocks) {
                WriteDiagnosticLog(1, "Download : Device sent more blocks than its records need\n");
                download::Fail(PELLIN_ERR_MEMORY_CORRUPTED);
            }
            CBlock block;
            tags::CReplyFrame reply;
            try {
                tags::CRequestFrame frame = BuildGetNext(request.station, open.session, sequence);
                reply = channel.Exchange(frame);
                block = DecodeGetNext(reply);
            } catch (const CCommError& e) {
                WriteDiagnosticLog(1, "GetNext Request failed : %s (%X)\n", ErrorText(e.Code()),
                                   unsigned(e.Code()));
                WriteDiagnosticLog(1, "HistGetNext failed (%X - %s)\n", unsigned(e.Code()),
                                   ErrorText(e.Code()));
                // The rethrow reaches the outer catch, which closes the session.
                throw;
            }
            WriteDiagnosticLog(
                2, "Get Next : %d records, %d bytes/record, more = %d, compressed = %d, sequence = %d\n",
                int(block.count), int(block.bytesPerRecord), int(block.more), int(block.compressed),
                int(block.sequence));
            // The block is stored before events are reported, so each callback sees the records of
            // this block. A false result ends the loop below.
            bool room = decoder.Store(block);
            for (uint16_t id : decoder.TakeNewVariables()) {
                if (!Report(request, PELLIN_DB_EVENT_DATA, int32_t(id), outcome.records, total))
                    download::UserBreak();
            }
            if (!Report(request, PELLIN_DB_EVENT_PROGRESS, -1, outcome.records, total))
                download::UserBreak();
            sequence = !block.sequence;
            // Of a table too large, once its newest records are here the rest is not asked for.
            if (!block.more || !room ||
                (outcome.cut && !decoder.ReadsWholeSession() && outcome.records.Count() >= limit))
                break;
        }
        // Finish must follow the loop; it puts the kept newest records of a cut text table into
        // arrival order.
        decoder.Finish();
        outcome.oldest = decoder.Oldest();
        // For alarms the newest is the value from the open reply, not a record time.
        outcome.newest = request.type == PELLIN_HIST_TYPE_ALARMS ? open.newest : decoder.Newest();
    } catch (const CCommError& e) {
        // The code is taken before the close and set as the last error after it, so the download's
        // own failure is what gets recorded.
        DWORD code = e.Code();
        CloseSession(channel, request.station, open.session);
        SetLastError(code);
        throw;
    }
    CloseSession(channel, request.station, open.session);
    return outcome;
}

} // namespace history

namespace {

using download::CRecordBlock;

// The copy comes from malloc, so it is released with free; an empty result gives null and a count
// of 0.
void* HandOut(const CRecordBlock& records, int32_t* count)
{
    *count = 0;
    if (records.Empty())
        return nullptr;
    void* block = malloc(records.Bytes().size());
    if (!block) {
        WriteDiagnosticLog(1, "Can't alloc %d bytes for record buffer (%d elements)",
                           int(records.Bytes().size()), int(records.Count()));
        throw COutOfMemoryError();
    }
    memcpy(block, records.Data(), records.Bytes().size());
    *count = int32_t(records.Count());
    return block;
}

// The replies of a memory image come only through PellinExtractDB*, which knows the image's
// size: an image handed in place of a handle would be read without a bound.
void RefuseImageFlag(uint32_t commFlags)
{
    // Any call that sets the extract flag is rejected before the unit is reached.
    if (commFlags & download::kExtractFlag)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
}

// Checks the arguments, builds the request and runs DownloadTable on a link to the unit; on
// failure it still passes the unit's proposition out before rethrowing.
int RunHistDownload(PellinHandle handle, uint8_t station, int32_t tableType, uint16_t address, uint32_t flags,
                    uint32_t* fromTime, uint32_t* toTime, PellinDownloadCallback2 callback, uintptr_t context,
                    void** records, int32_t* count, int32_t* proposition, uint32_t commFlags)
{
    if (proposition)
        *proposition = -1;
    // records and count are required, proposition is optional; both outputs are cleared before any
    // later check can fail.
    if (!records || !count)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
    *records = nullptr;
    *count = 0;
    RefuseImageFlag(commFlags);
    // Table types run from 0 to 0x1F.
    if (tableType < 0 || tableType > 0x1F)
        download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
    history::CTableRequest request;
    request.station = station;
    request.type = uint8_t(tableType);
    request.address = address;
    request.flags = flags;
    request.from = fromTime ? *fromTime : 0;
    request.to = toTime ? *toTime : 0;
    // Type in the high 16 bits, address in the low 16: type 2 at 0x0100 gives 0x00020100.
    int32_t tableCode = int32_t(uint32_t(tableType) << 16 | address);
    // Captures by reference, so it is valid only during this call; a missing callback means go on,
    // and a nonzero return from it means go on.
    request.progress = [&](uint32_t event, int32_t code, const CRecordBlock& block, int32_t total) {
        return !callback || callback(context, station, 0, event, tableCode, 1, code, block.Data(),
                                     int32_t(block.Count()), total) != 0;
    };
    download::CUnitLink link(handle, commFlags);
    int32_t offer = -1;
    history::CTableOutcome outcome;
    try {
        outcome = history::DownloadTable(link, request, offer);
    } catch (...) {
        if (proposition)
            *proposition = offer;
        throw;
    }
    *records = HandOut(outcome.records, count);
    // fromTime and toTime are in and out: the range asked comes in and the oldest and newest times
    // kept go out.
    if (fromTime)
        *fromTime = outcome.oldest;
    if (toTime)
        *toTime = outcome.newest;
    return TRUE;
}

} // namespace

extern "C" {

// A raw open: tableType, milliseconds and compressed come in as asked and go out as granted. A
// refused session is not an error here; the caller reads it from session and responseCode, and
// must close an opened session with HistCloseSession.
PELLIN_API int HistOpenSession(PellinHandle handle, uint8_t station, int32_t* tableType, uint16_t address,
                               uint32_t fromTime, uint32_t toTime, int32_t option, int32_t* milliseconds,
                               int32_t* compressed, int32_t* responseCode, uint16_t* session,
                               int32_t* tableAddress, uint32_t* available, uint32_t* newestTime,
                               uint32_t commFlags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!tableType || !milliseconds || !compressed || !responseCode || !session || !tableAddress ||
            !available || !newestTime || *tableType < 0 || *tableType > 0x1F)
            download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
        RefuseImageFlag(commFlags);
        history::COpenRequest ask;
        ask.station = station;
        ask.type = uint8_t(*tableType);
        ask.option = option != 0;
        ask.milliseconds = *milliseconds != 0;
        ask.compressed = *compressed != 0;
        ask.address = address;
        ask.from = fromTime;
        ask.to = toTime;
        tags::CRequestFrame frame = history::BuildOpen(ask);
        download::CUnitLink link(handle, commFlags);
        history::COpenReply open = history::DecodeOpen(link.Exchange(frame));
        if (open.response == history::kResponseVersionUnknown) {
            WriteDiagnosticLog(1, "Open Retrieval Session : Device doesn't support request version %d !\n",
                               int(history::kRequestVersion));
            download::Fail(PELLIN_ERR_REQUEST_NOT_COMPLETED);
        }
        *tableType = open.type;
        *milliseconds = open.milliseconds ? 1 : 0;
        *compressed = open.compressed ? 1 : 0;
        *responseCode = open.response;
        *session = open.session;
        *tableAddress = open.address == 0xFFFF ? -1 : int32_t(open.address);
        *available = open.available;
        *newestTime = open.newest;
        return TRUE;
    });
}

PELLIN_API int HistGetNext(PellinHandle handle, uint8_t station, uint16_t session, int32_t* sequence,
                           int32_t* more, int32_t* compressed, int32_t* recordCount, int32_t* bytesPerRecord,
                           uint8_t* data, uint32_t commFlags)
{
    // sequence is in and out: it comes back as the opposite of the block's bit, ready for the next
    // call.
    return PellinGuarded(FALSE, [&]() -> int {
        if (!sequence || !more || !compressed || !recordCount || !bytesPerRecord || !data)
            download::Fail(PELLIN_ERR_INVALID_ARGUMENT);
        RefuseImageFlag(commFlags);
        tags::CRequestFrame frame = history::BuildGetNext(station, session, *sequence != 0);
        download::CUnitLink link(handle, commFlags);
        tags::CReplyFrame reply = link.Exchange(frame);
        history::CBlock block = history::DecodeGetNext(reply);
        // Ties PELLIN_HIST_MAX_BLOCK to PELLIN_MAX_REPLY, so the two change together or the build
        // fails.
        static_assert(PELLIN_HIST_MAX_BLOCK + 6 == PELLIN_MAX_REPLY - 2);
        memcpy(data, block.data.data(), block.data.size());
        *sequence = block.sequence ? 0 : 1;
        *more = block.more ? 1 : 0;
        *compressed = block.compressed ? 1 : 0;
        *recordCount = block.count;
        *bytesPerRecord = block.bytesPerRecord;
        return TRUE;
    });
}

PELLIN_API int HistCloseSession(PellinHandle handle, uint8_t station, uint16_t session, uint32_t commFlags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        RefuseImageFlag(commFlags);
        tags::CRequestFrame frame = history::BuildClose(station, session);
        download::CUnitLink link(handle, commFlags);
        link.Exchange(frame);
        return TRUE;
    });
}

// The last, unnamed argument is ignored.
PELLIN_API int HistDownloadTable(PellinHandle handle, uint8_t station, int32_t tableType, uint16_t address,
                                 uint32_t flags, uint32_t* fromTime, uint32_t* toTime,
                                 PellinDownloadCallback2 callback, uintptr_t context, void** records,
                                 int32_t* count, int32_t* proposition, uint32_t commFlags, uintptr_t)
{
    return PellinGuarded(FALSE, [&]() -> int {
        return RunHistDownload(handle, station, tableType, address, flags, fromTime, toTime, callback,
                               context, records, count, proposition, commFlags);
    });
}

// Alarms are read from table address 0xFFFF, and no proposition is passed out.
PELLIN_API int PellinDownloadAlerts(PellinHandle handle, int32_t, uint8_t station, uintptr_t, uint32_t flags,
                                    uint32_t* fromTime, uint32_t* toTime, PellinDownloadCallback2 callback,
                                    uintptr_t context, void** records, int32_t* count, uint32_t commFlags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        return RunHistDownload(handle, station, PELLIN_HIST_TYPE_ALARMS, 0xFFFF, flags, fromTime, toTime,
                               callback, context, records, count, nullptr, commFlags);
    });
}

PELLIN_API int PellinDownloadLogs(PellinHandle handle, int32_t deviceType, uint8_t station, uint32_t flags,
                                  int32_t kind, int32_t subKind, uint32_t* fromTime, uint32_t* toTime,
                                  PellinDownloadCallback2 callback, uintptr_t context, void** records,
                                  int32_t* count, uint32_t commFlags)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // The outputs are cleared before the device type is checked, so a rejected type still
        // leaves null and 0.
        if (records)
            *records = nullptr;
        if (count)
            *count = 0;
        uint32_t high = (uint32_t(deviceType) >> 8) & 0xFF;
        // Negative device types, and those whose second byte is not 7 or 8, are rejected.
        if (deviceType < 0 || (high != 7 && high != 8))
            download::Fail(PELLIN_ERR_INVALID_DEVICE_TYPE);
        // subKind's low byte goes high and kind's low byte goes low: kind 3 with subKind 1 gives
        // 0x0103.
        uint16_t address = uint16_t((uint32_t(subKind) & 0xFF) << 8 | (uint32_t(kind) & 0xFF));
        return RunHistDownload(handle, station, PELLIN_HIST_TYPE_LOGS, address, flags, fromTime, toTime,
                               callback, context, records, count, nullptr, commFlags);
    });
}

} // extern "C"
