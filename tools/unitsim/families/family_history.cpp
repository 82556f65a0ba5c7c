// History sessions of units of families 5 to 8, function 0x49: open a session on a table (the
// records in a time range, as they are at that moment), hand them out block by block (plain
// records, or a header and bare values when compressed), close it.
#include "handlers.h"
#include "loggedentries.h"

#include <algorithm>

namespace unitsim {

namespace {

// Function code under which the session handler and its length function are registered.
constexpr uint8_t HistoryFunction = 0x49;
constexpr uint8_t OpenSub = 1;
constexpr uint8_t NextSub = 2;
constexpr uint8_t CloseSub = 3;
constexpr uint8_t RequestVersion = 1;
// Open reply codes: 0 for a session opened, 2 for an unknown request version, 10 when no record
// matches.
constexpr uint8_t CodeOpened = 0;
constexpr uint8_t CodeVersion = 2;
constexpr uint8_t CodeNothing = 10;
// Handle value that marks a refused open; NewHandle skips it, and 0 as well, so a real session
// never gets either.
constexpr uint16_t Refused = 0xFFFF;
// The low five bits of the request's type byte name the table; these two upper bits ask for
// milliseconds and for compression.
constexpr uint8_t MsBit = 0x40;
constexpr uint8_t CompressedBit = 0x80;
// Flags of the GetNext reply; SequenceBit is the client's toggle bit, echoed back in the same
// position.
constexpr uint8_t MoreFlag = 0x01;
constexpr uint8_t CompressedFlag = 0x02;
constexpr uint8_t SequenceBit = 0x80;
// How many compressed values fit in one block's record bytes.
constexpr size_t MaxValuesPerBlock = MaxRecordBytes / CompressedValueSize;

using CBlock = CHistorySession::CBlock;

bool IsTextTable(uint8_t type)
{
    return type == tabletype::Alarm || type == tabletype::Log;
}

// Packs the data type into the high nibble and the low four quality bits into the low one: data
// type 2 with quality 0x15 gives 0x25.
uint8_t Status(const CLoggedRecord& r)
{
    return static_cast<uint8_t>(r.dataType << 4 | (r.quality & 0x0F));
}

// Without ms, records in the same second give equal values, so the run test in CompressedBlocks
// ignores their millisecond parts.
int64_t SessionMs(const CLoggedRecord& r, bool ms)
{
    return r.time * 1000 + (ms ? r.ms : 0);
}

size_t Limit(const CLoggedTable& t, size_t fits)
{
    // A block limit of zero in the table spec means no cap; with limit 10 and room for 20 the
    // result is 10.
    return t.spec.blockLimit ? std::min<size_t>(t.spec.blockLimit, fits) : fits;
}

void PlainBlocks(const CLoggedTable& t, const std::vector<CLoggedRecord>& records, bool ms,
                 std::vector<CBlock>& blocks)
{
    // Records of fixed size, cut into blocks of `per`: with per 3, seven records give blocks of 3,
    // 3 and 1.
    uint8_t size = ms ? PlainRecordSizeMs : PlainRecordSize;
    size_t per = Limit(t, MaxRecordBytes / size);
    for (size_t i = 0; i < records.size(); i += per) {
        CBlock b;
        b.bytesPerRecord = size;
        for (size_t k = i; k < std::min(records.size(), i + per); ++k, ++b.count)
            EncodePlainRecord(records[k], ms, b.records);
        blocks.push_back(std::move(b));
    }
}

// Alarm and log records share a block's record size: as many go in as fit beside the longest.
void TextBlocks(const CLoggedTable& t, const std::vector<CLoggedRecord>& records, std::vector<CBlock>& blocks)
{
    // Alarm and log records are sized and encoded by separate functions; one table holds only one
    // of the two kinds.
    bool alarm = t.spec.key.type == tabletype::Alarm;
    auto sizeOf = [&](const CLoggedRecord& r) { return alarm ? AlarmRecordSize(r) : LogRecordSize(r); };
    size_t i = 0;
    while (i < records.size()) {
        // The first record always opens a block, whatever its size, so `i` advances on every pass.
        size_t size = sizeOf(records[i]);
        size_t end = i + 1;
        // The cap of 255 keeps the count within the one byte it takes in the GetNext reply.
        while (end < records.size() && end - i < Limit(t, 255)) {
            size_t wider = std::max(size, sizeOf(records[end]));
            // Widening raises the cost of every record already taken: with sizes 20, 30, 40, two
            // records cost 2 × 30 = 60, and the third goes in only if 3 × 40 = 120 fits in
            // MaxRecordBytes.
            if ((end - i + 1) * wider > MaxRecordBytes)
                break;
            size = wider;
            ++end;
        }
        CBlock b;
        b.bytesPerRecord = static_cast<uint8_t>(size);
        for (size_t k = i; k < end; ++k, ++b.count) {
            if (alarm)
                EncodeAlarmRecord(records[k], size, b.records);
            else
                EncodeLogRecord(records[k], size, b.records);
        }
        blocks.push_back(std::move(b));
        i = end;
    }
}

// Runs of one variable and status spaced by the period: a header block, then bare values.
void CompressedBlocks(const CLoggedTable& t, const std::vector<CLoggedRecord>& records, bool ms,
                      std::vector<CBlock>& blocks)
{
    size_t per = Limit(t, MaxValuesPerBlock);
    size_t i = 0;
    while (i < records.size()) {
        // Records are newest first, so each next record of a run is one step older: with stepMs
        // 60000 and times 120 s, 60 s, 0 s, each difference is 60000 and all three share one run,
        // provided that id and status match.
        size_t end = i + 1;
        while (end < records.size() && records[end].id == records[i].id &&
               Status(records[end]) == Status(records[i]) &&
               SessionMs(records[end - 1], ms) - SessionMs(records[end], ms) == t.stepMs)
            ++end;
        // Each run opens with a one-record header block built from its newest record, the step and
        // the ms choice; its values follow in compressed blocks of at most `per`.
        CBlock header;
        header.count = 1;
        header.bytesPerRecord = HeaderRecordSize;
        EncodeHeaderRecord(records[i], t.stepMs, ms, header.records);
        blocks.push_back(std::move(header));
        for (size_t k = i; k < end; k += per) {
            CBlock b;
            b.compressed = true;
            b.bytesPerRecord = CompressedValueSize;
            for (size_t v = k; v < std::min(end, k + per); ++v, ++b.count)
                PutLe32(b.records, WireHistoryValue(records[v].dataType, records[v].value));
            blocks.push_back(std::move(b));
        }
        i = end;
    }
}

bool StepFits(uint32_t stepMs, bool ms)
{
    // With ms the step must fit 16 bits; without it, whole seconds: 1500 fits only with ms, 70000
    // only without.
    return stepMs > 0 && (ms ? stepMs <= 0xFFFF : stepMs % 1000 == 0);
}

uint16_t NewHandle(CLoggedTables& logged)
{
    // At the session cap the session with the smallest `opened` counter, the one opened longest
    // ago, is dropped to make room.
    if (logged.sessions.size() >= MaxHistorySessions) {
        auto oldest = std::min_element(logged.sessions.begin(), logged.sessions.end(),
                                       [](auto& a, auto& b) { return a.second.opened < b.second.opened; });
        logged.sessions.erase(oldest);
    }
    uint16_t h = logged.nextHandle;
    // The 16-bit counter wraps; 0, Refused and handles in use are skipped.
    while (h == 0 || h == Refused || logged.sessions.count(h))
        ++h;
    logged.nextHandle = static_cast<uint16_t>(h + 1);
    return h;
}

void OpenReply(CAnswer& answer, uint8_t code, uint8_t type, uint16_t handle, uint32_t count, uint16_t address,
               uint32_t newest)
{
    // Sub-function, code and granted type, then handle (LE16), record count (LE32), address (LE16)
    // and newest (LE32): fifteen bytes.
    answer.data = {OpenSub, code, type};
    answer.Le16(handle);
    answer.Le32(count);
    answer.Le16(address);
    answer.Le32(newest);
}

void Open(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // Request data: [0] sub-function, [1] version, [2] type byte, [3..4] address, [5..8] `to`,
    // [9..12] `from`, thirteen bytes as Session checks.
    const uint8_t typeByte = request.data[2];
    const uint8_t type = typeByte & 0x1F;
    const CTableKey key{type, request.Le16(3)};
    const uint32_t to = request.Le32(5);
    const uint32_t from = request.Le32(9);
    if (request.data[1] != RequestVersion) {
        // A wrong version opens nothing; the reply carries the Refused handle and zero counts.
        OpenReply(answer, CodeVersion, type, Refused, 0, key.address, 0);
        return;
    }
    const CLoggedTable* t = model.logged.Find(key);
    // The alarm table is read by change number: the alarms that came, were acknowledged or
    // ended after `from` (excluded) up to `to`; the reply's last field is the last number
    // given, so that a client asks from there next time, whatever the unit's clock does.
    const bool byChange = type == tabletype::Alarm;
    std::vector<CLoggedRecord> records;
    if (t) {
        std::vector<CLoggedRecord> held = t->Held();
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            // Other tables filter by time, inclusive at both ends, with 0 leaving that end open:
            // from 100 and to 0 keeps every record with time 100 or later.
            auto at = byChange ? it->change : static_cast<uint32_t>(it->time);
            if (byChange ? (at > from && (to == 0 || at <= to))
                         : ((from == 0 || at >= from) && (to == 0 || at <= to)))
                records.push_back(*it);
        }
    }
    // Only a found alarm table reports a change number; every other reply carries 0 here.
    const uint32_t lastChange = byChange && t ? t->lastChange : 0;
    // Records are only found in an existing table, so past this check `t` is known to be non-null.
    if (records.empty()) {
        OpenReply(answer, CodeNothing, type, 0, 0, key.address, lastChange);
        return;
    }
    // Newest first; records of one time keep the order they were written in, newest first.
    std::stable_sort(records.begin(), records.end(), [](const CLoggedRecord& a, const CLoggedRecord& b) {
        return a.time * 1000 + a.ms > b.time * 1000 + b.ms;
    });
    const bool text = IsTextTable(type);
    // Text tables never carry milliseconds; ms is granted only when asked for and kept by the
    // table.
    const bool tableMs = t->spec.ms && !text;
    const bool wantMs = typeByte & MsBit;
    const bool ms = wantMs && tableMs;
    const Compression c = *t->spec.compression;
    // Compression needs a request or Force, and a step the chosen time form can express: Force
    // with stepMs 1500 and no ms falls back to plain blocks.
    const bool compressed = !text && c != Compression::Never &&
                            ((typeByte & CompressedBit) || c == Compression::Force) &&
                            StepFits(t->stepMs, ms);
    // The reply's type byte tells the client what was granted, not what it asked for.
    const uint8_t granted = static_cast<uint8_t>(type | (ms ? MsBit : 0) | (compressed ? CompressedBit : 0));
    // Text tables report the requested address, a one-variable table its variable, any other table
    // NoAddress.
    const uint16_t address = text || t->variables != 1 ? (text ? key.address : NoAddress) : t->variable;
    // After the sort the front record is the newest, so its time is the newest the session holds.
    const auto newest = byChange ? lastChange : static_cast<uint32_t>(records.front().time);
    const auto count = static_cast<uint32_t>(records.size());
    // A refused ms request still reports the count and newest value, but no session is made and no
    // handle taken.
    if (wantMs && !tableMs && !text && t->spec.refuseMs) {
        OpenReply(answer, CodeOpened, granted, Refused, count, address, newest);
        return;
    }
    CHistorySession session;
    session.key = key;
    // The counter that NewHandle compares to find the session to drop.
    session.opened = ++model.logged.opened;
    if (text)
        TextBlocks(*t, records, session.blocks);
    else if (compressed)
        CompressedBlocks(*t, records, ms, session.blocks);
    else
        PlainBlocks(*t, records, ms, session.blocks);
    // The handle is taken after the blocks are built; taking it may drop the oldest session.
    uint16_t handle = NewHandle(model.logged);
    model.logged.sessions.emplace(handle, std::move(session));
    OpenReply(answer, CodeOpened, granted, handle, count, address, newest);
}

void GetNext(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // Request data: [1..2] handle, [3] whose top bit is the sequence toggle.
    auto it = model.logged.sessions.find(request.Le16(1));
    if (it == model.logged.sessions.end()) {
        answer.Fail(exception::IllegalAddress);
        return;
    }
    CHistorySession& s = it->second;
    const uint8_t seq = request.data[3] & SequenceBit;
    size_t index;
    // The first request of a session has no lastSeq and always advances.
    if (s.lastSeq && *s.lastSeq == seq && s.lastSent) {
        // The client did not get the last block: the same sequence asks for it again.
        index = *s.lastSent;
    } else {
        // `next` stops at the block count, so requests past the end get the empty block without
        // the More flag. With three blocks: seq 0 gives block 0 with More, 0x80 block 1, 0x80
        // again block 1 once more, 0 block 2 without More.
        index = s.next;
        if (s.next < s.blocks.size())
            ++s.next;
        s.lastSeq = seq;
        s.lastSent = index;
    }
    static const CBlock empty;
    const CBlock& b = index < s.blocks.size() ? s.blocks[index] : empty;
    uint8_t flags = seq;
    if (index + 1 < s.blocks.size())
        flags |= MoreFlag;
    if (b.compressed)
        flags |= CompressedFlag;
    // Sub-function, flags, record count, bytes per record, then the encoded records.
    answer.data = {NextSub, flags, b.count, b.bytesPerRecord};
    answer.data.insert(answer.data.end(), b.records.begin(), b.records.end());
}

void Close(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // Status 0 when a session was closed, 1 for an unknown handle.
    bool closed = model.logged.sessions.erase(request.Le16(1)) != 0;
    answer.data = {CloseSub, static_cast<uint8_t>(closed ? 0 : 1)};
}

Claim Session(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // Models whose table store is not History get NotMine, so this handler leaves function 0x49 to
    // others.
    auto store = StoreOf(model);
    if (!store || *store != TableStore::History)
        return Claim::NotMine;
    if (request.size < 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    // Request data sizes indexed by sub-function; index 0 is never reached.
    const size_t sizes[] = {0, 13, 4, 3};
    uint8_t sub = request.data[0];
    if (sub < OpenSub || sub > CloseSub) {
        answer.Fail(exception::IllegalFunction);
        return Claim::Answered;
    }
    if (request.size != sizes[sub]) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    if (sub == OpenSub)
        Open(request, model, answer);
    else if (sub == NextSub)
        GetNext(request, model, answer);
    else
        Close(request, model, answer);
    return Claim::Answered;
}

CRequestLength SessionLength(const uint8_t* frame, size_t size, const CUnitModel&)
{
    if (size < 3)
        return NeedMore();
    // Frame lengths are the data size plus four: 13, 4 and 3 data bytes give 17, 8 and 7.
    switch (frame[2]) {
    case OpenSub:
        return KnownLength(17);
    case NextSub:
        return KnownLength(8);
    case CloseSub:
        return KnownLength(7);
    default:
        return NotMine();
    }
}

} // namespace

void RegisterHistory(CHandlerTable& table)
{
    // The length function sizes the frame; Session then answers it or passes it on.
    table.Register(HistoryFunction, SessionLength, Session);
}

} // namespace unitsim
