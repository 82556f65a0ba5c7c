// The database download engine.
#include "database.h"

#include "base/lasterror.h"
#include "clocktime.h"
#include "commerror.h"
#include "diaglog.h"
#include "downloadreaders.h"
#include "logon.h"
#include "timestamps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace download {

namespace {

constexpr uint16_t kSamplingCountAddress = 0xD0;
constexpr uint16_t kHistoryTablesAddress = 0xFF0B;
constexpr uint32_t kNoTablesLast = 18;
// Sampling tables are numbered in one byte on the wire: index 3 to 258.
constexpr uint32_t kLastSamplingIndex = 3 + 255;
constexpr uint32_t kHistoryTableBit = 0x80000000u;
// A record's place rides below its time in one sort key while the places fit 22 bits (the
// time in ms takes 42).
constexpr unsigned kSortPlaceBits = 22;
constexpr size_t kSortPlaces = size_t(1) << kSortPlaceBits;

// The caller's callback, whatever its version.
class CEvents
{
public:
    explicit CEvents(const CDownloadCall& call) : m_call(call) {}
    void SetStation(uint8_t station, uint8_t high)
    {
        m_station = station;
        m_high = high;
    }

    // False when a version-2 callback asks to stop.
    bool Notify(uint32_t event, int32_t table, int32_t ok, int32_t code, const void* records, int32_t count,
                int32_t total)
    {
        if (m_call.apiVersion == 2) {
            return !m_call.callback2 || m_call.callback2(m_call.userData, m_station, m_high, event, table, ok,
                                                         code, records, count, total) != 0;
        }
        if (!m_call.callback1)
            return true;
        intptr_t x = table, y = 0, z = 0;
        switch (event) {
        case PELLIN_DB_EVENT_SORTING:
            x = -1;
            break;
        case PELLIN_DB_EVENT_DONE:
            x = ok ? -2 : -1;
            y = reinterpret_cast<intptr_t>(records);
            z = count;
            break;
        case PELLIN_DB_EVENT_TABLE_END:
            y = ok;
            z = count;
            break;
        case PELLIN_DB_EVENT_PROGRESS:
            y = count;
            z = total;
            break;
        case PELLIN_DB_EVENT_DATA:
        case PELLIN_DB_EVENT_CLOCK_BACK:
        case PELLIN_DB_EVENT_TABLE_CUT:
            y = code;
            z = total;
            break;
        default:
            break;
        }
        m_call.callback1(m_station, m_high, event, x, y, z);
        return true;
    }

    // Version 2 answers the key; version 1 cannot, so its downloads keep the station's own key
    // (a shared key would make every station overwrite the others' positions).
    std::optional<uint16_t> AskStationKey()
    {
        if (m_call.apiVersion != 2 || !m_call.callback2)
            return std::nullopt;
        int32_t key = m_call.callback2(m_call.userData, m_station, m_high, PELLIN_DB_EVENT_STATION_KEY, -1, 1,
                                       -1, nullptr, 0, 0);
        return uint16_t(key);
    }

private:
    const CDownloadCall& m_call;
    uint8_t m_station = 0;
    uint8_t m_high = 0;
};

struct CTableRead
{
    uint32_t index = 0;
    CRecordBlock records;
    CResumePoint last;
};

// One download's state from start to end.
class CDatabaseDownload
{
public:
    explicit CDatabaseDownload(const CDownloadCall& call) : m_call(call), m_events(call)
    {
        m_flags = call.flags & ~kExtractFlag;
        if (call.extraction)
            m_flags |= kExtractFlag;
        m_recordSize = DbRecordSize(m_flags);
        m_station = call.station;
        m_high = call.stationHigh;
        m_events.SetStation(m_station, m_high);
    }

    CDownloadOutcome Run();

private:
    void Download(IUnitChannel& channel);
    void LearnUnit(IUnitChannel& channel);
    uint32_t LastTable(IUnitChannel& channel);
    void PrepareTimestamps(uint32_t last, bool openEnded);
    // The table's place in the timestamps file (1 and up), 0 when it has none.
    uint32_t FileSlot(uint32_t index) const;
    CResumePoint StartOf(uint32_t index) const;
    CTableResult ReadTable(IUnitChannel& channel, const CTableJob& job);
    CResumePoint CheckedLast(uint32_t index, CResumePoint last);
    // The records of the tables read, in one malloc'd array; sorted when asked.
    void Join(bool sort, CDownloadOutcome& outcome);
    void KeepTimestamps();
    bool Partial() const { return (m_flags & PELLIN_DB_PARTIAL_MASK) == PELLIN_DB_PARTIAL; }

    const CDownloadCall& m_call;
    CEvents m_events;
    uint32_t m_flags = 0;
    size_t m_recordSize = sizeof(PellinDbRecord);
    uint8_t m_station = 0;
    uint8_t m_high = 0;
    int32_t m_deviceType = 0;
    int32_t m_osVersion = 0;
    std::optional<uint16_t> m_key;
    uint32_t m_first = 0;
    CHistoryTable m_table0;
    std::vector<CTableRead> m_tables;
    CResumePoint m_fixedStart;
    std::vector<CResumePoint> m_kept;
    // Table 0 when it has no place among the numbered tables.
    CResumePoint m_table0Start;
};

CDownloadOutcome CDatabaseDownload::Run()
{
    CDownloadOutcome outcome;
    try {
        if (m_call.extraction) {
            CImageReplay replay(m_call.image);
            Download(replay);
        } else {
            CUnitLink link(m_call.handle, m_call.commFlags, m_call.recorder);
            Download(link);
        }
        Join(!(m_flags & PELLIN_DB_NOSORT), outcome);
        outcome.ok = true;
    } catch (const CCommError& e) {
        outcome.error = e.Code();
    } catch (const std::bad_alloc&) {
        outcome.error = PELLIN_ERR_OUT_OF_MEMORY;
    } catch (...) {
        outcome.error = PELLIN_ERR_COMMUNICATION;
    }

    // A table moves on only once the caller holds its records: through event 2, or through the
    // caller's pointers when the download ran on the caller's thread. Its position is kept after
    // event 2 returned, so that a caller that ends inside it loses nothing.
    if (outcome.ok) {
        m_events.Notify(PELLIN_DB_EVENT_DONE, -1, 1, -1, outcome.records, outcome.count, outcome.count);
        if (Partial())
            KeepTimestamps();
        return outcome;
    }
    const bool async = (m_flags & PELLIN_DB_ASYNC) != 0;
    const bool handOut = (m_flags & PELLIN_DB_PARTIALONFAILURE) != 0;
    if (outcome.records) {
        free(outcome.records);
        outcome.records = nullptr;
        outcome.count = 0;
    }
    if ((m_flags & PELLIN_DB_ALLTABLES) && !(m_flags & PELLIN_DB_NOPARTIALRESULT) && !m_tables.empty()) {
        try {
            Join(false, outcome);
        } catch (...) {
            outcome.records = nullptr;
            outcome.count = 0;
        }
    }
    WriteDiagnosticLog(1, "Database download of station %d failed (%X)", int(m_station),
                       unsigned(outcome.error));
    if (handOut)
        m_events.Notify(PELLIN_DB_EVENT_DONE, -1, 0, -1, outcome.records, outcome.count, outcome.count);
    else
        m_events.Notify(PELLIN_DB_EVENT_DONE, -1, 0, -1, nullptr, 0, 0);
    if (outcome.records && (handOut || !async)) {
        if (Partial())
            KeepTimestamps();
    } else if (outcome.records) {
        // Nobody is to receive them: their tables stay where they were.
        free(outcome.records);
        outcome.records = nullptr;
        outcome.count = 0;
    }
    SetLastError(outcome.error);
    return outcome;
}

void CDatabaseDownload::LearnUnit(IUnitChannel& channel)
{
    if (m_deviceType != -1 && (uint32_t(m_deviceType) & 0xFFFFu) < 0x100)
        m_deviceType = 0;
    if (m_station != 0 && m_deviceType != -1 && m_osVersion != 0)
        return;
    if (channel.IsImage())
        Fail(PELLIN_ERR_INVALID_ARGUMENT);
    PellinQuorixInfoShort info{};
    uint8_t station = m_station;
    if (station == 0) {
        // Station 0 is the broadcast, which no unit answers with its information: find it first.
        if (!LogonWithSharedCredentials(channel.Handle(), 0, PELLIN_LOGON_FIND_STATION, &info,
                                        channel.CommFlags()))
            Fail(GetLastError());
        station = info.station;
    }
    if (!LogonWithSharedCredentials(channel.Handle(), station, PELLIN_LOGON_INFO, &info, channel.CommFlags()))
        Fail(GetLastError());
    // The record's byte after the station is the unit's state, not a station high byte: the
    // caller's high byte stays, so that the station key does not change with the unit's state.
    m_station = info.station ? info.station : station;
    if (m_deviceType == -1)
        m_deviceType = info.deviceType;
    if (m_osVersion == 0)
        m_osVersion = info.versionNumber;
    if (m_deviceType != -1 && (uint32_t(m_deviceType) & 0xFFFFu) < 0x100)
        m_deviceType = 0;
    m_events.SetStation(m_station, m_high);
}

uint32_t CDatabaseDownload::LastTable(IUnitChannel& channel)
{
    if (!(m_flags & PELLIN_DB_ALLTABLES))
        return m_first;
    switch (FamilyOf(m_deviceType)) {
    case Family::Zero:
        return uint32_t(ReadUnitMemory(channel, m_station, kSamplingCountAddress, -1, 1)[0]) + 2;
    case Family::History:
        return uint32_t(ReadUnitWord(channel, m_station, kHistoryTablesAddress)) + 2;
    case Family::NoTables:
        return kNoTablesLast;
    case Family::Type101:
        break;
    }
    return kLastSamplingIndex;
}

void CDatabaseDownload::PrepareTimestamps(uint32_t last, bool openEnded)
{
    uint32_t mode = m_flags & PELLIN_DB_PARTIAL_MASK;
    if (mode == PELLIN_DB_LAST_SECONDS) {
        int64_t now = unitclock::Now();
        m_fixedStart.time = now > int64_t(m_call.startTime) ? uint32_t(now - m_call.startTime) : 0;
    } else if (mode == PELLIN_DB_AFTER_TIME) {
        m_fixedStart.time = m_call.startTime;
    }
    if (mode != PELLIN_DB_PARTIAL)
        return;
    if (last < m_first) {
        WriteDiagnosticLog(
            2, "PrepareTimestamps: 0 sampling tables in the device, will skip reading timestamps file\n");
        return;
    }
    // An open range takes every table the file holds for the station.
    uint32_t highest = openEnded ? 0 : std::max(last, FileSlot(m_first));
    m_kept = stamps::ReadTimestamps(*m_key, 1, highest);
    if (m_first == 0 && FileSlot(0) == 0)
        m_table0Start = stamps::ReadHistoryPosition(*m_key, m_table0.type, m_table0.address);
}

uint32_t CDatabaseDownload::FileSlot(uint32_t index) const
{
    if (index != 0)
        return index;
    // Table 0 keeps its place in the file when it is one of the numbered tables.
    if (m_table0.type == 4 && m_table0.address == 0xFFFF)
        return 1;
    if (m_table0.type == 5 && m_table0.address == 0xFFFF)
        return 2;
    if (m_table0.type == 6 && m_table0.address <= 0xFF)
        return uint32_t(m_table0.address) + 3;
    return 0;
}

CResumePoint CDatabaseDownload::StartOf(uint32_t index) const
{
    if (!Partial())
        return m_fixedStart;
    if (index == 0 && FileSlot(0) == 0)
        return m_table0Start;
    uint32_t slot = FileSlot(index);
    CResumePoint none;
    none.deliveredAtTime = 0;
    return slot && slot <= m_kept.size() ? m_kept[slot - 1] : none;
}

CTableResult CDatabaseDownload::ReadTable(IUnitChannel& channel, const CTableJob& job)
{
    Family family = FamilyOf(m_deviceType);
    if (job.index == 0)
        return ReadHistoryTable(channel, job, m_table0);
    if (family == Family::History)
        return ReadHistoryTable(channel, job, HistoryTableOf(job.index, m_table0));
    if (family == Family::NoTables)
        Fail(PELLIN_ERR_NOT_IMPLEMENTED);
    if (job.index <= 2)
        return ReadChronology(channel, job);
    return ReadSampling(channel, job);
}

CResumePoint CDatabaseDownload::CheckedLast(uint32_t index, CResumePoint last)
{
    int64_t now = unitclock::Now();
    if (int64_t(last.time) > now) {
        WriteDiagnosticLog(
            1, "Station %d, table %d : last timestamp (%d) is ahead PC time, set to current PC time (%d).",
            int(m_station), int(index), int(last.time), int(now));
        last.time = uint32_t(now);
        last.deliveredAtTime = CResumePoint::kAllDelivered;
    }
    return last;
}

void CDatabaseDownload::Download(IUnitChannel& channel)
{
    m_deviceType = m_call.deviceType;
    m_osVersion = m_call.osVersion;
    if (m_flags & PELLIN_DB_STATIONKEY)
        m_key = m_events.AskStationKey();
    LearnUnit(channel);
    FamilyOf(m_deviceType);
    if (!m_key)
        m_key = uint16_t(m_high << 8 | m_station);

    if (m_call.firstTable & kHistoryTableBit) {
        m_first = 0;
        m_table0.type = uint8_t((m_call.firstTable >> 16) & 0x1F);
        m_table0.address = uint16_t(m_call.firstTable);
    } else {
        m_first = m_call.firstTable;
        // Table 0 is named by its history type and address; a bare 0 names nothing.
        if (m_first == 0 || m_first > 0xFFFF)
            Fail(PELLIN_ERR_INVALID_ARGUMENT);
    }
    if (m_call.recorder) {
        CImageHeader header{m_deviceType,      m_osVersion, m_station,       m_high,
                            m_call.firstTable, m_flags,     m_call.startTime};
        m_call.recorder->SetHeader(header);
    }
    uint32_t last = LastTable(channel);
    bool openEnded = (m_flags & PELLIN_DB_ALLTABLES) && FamilyOf(m_deviceType) == Family::Type101;
    PrepareTimestamps(last, openEnded);

    for (uint32_t index = m_first; index <= last; ++index) {
        CTableJob job;
        job.station = m_station;
        job.deviceType = m_deviceType;
        job.osVersion = m_osVersion;
        job.flags = m_flags;
        job.index = index;
        job.start = StartOf(index);
        job.progress = [&, index](uint32_t event, int32_t code, const CRecordBlock& records, int32_t total) {
            return m_events.Notify(event, int32_t(index), 1, code, records.Data(), int32_t(records.Count()),
                                   total);
        };
        if (!m_events.Notify(PELLIN_DB_EVENT_TABLE_START, int32_t(index), 1, 0, nullptr, 0, 0))
            UserBreak();
        CTableResult result;
        try {
            result = ReadTable(channel, job);
        } catch (const CCommError& e) {
            m_events.Notify(PELLIN_DB_EVENT_TABLE_END, int32_t(index), 0, -1, nullptr, 0, 0);
            if (e.Code() == PELLIN_ERR_INVALID_TABLE && openEnded)
                break;
            SetLastError(e.Code());
            throw;
        }
        CTableRead read;
        read.index = index;
        read.last = Partial() ? CheckedLast(index, result.last) : result.last;
        read.records = std::move(result.records);
        m_tables.push_back(std::move(read));
        // The table is read whole: it is among the records of a stop here.
        const CRecordBlock& records = m_tables.back().records;
        int32_t count = int32_t(records.Count());
        if (!m_events.Notify(PELLIN_DB_EVENT_TABLE_END, int32_t(index), 1, -1, records.Data(), count, count))
            UserBreak();
    }
}

void CDatabaseDownload::Join(bool sort, CDownloadOutcome& outcome)
{
    size_t total = 0;
    for (const CTableRead& table : m_tables)
        total += table.records.Count();
    outcome.records = nullptr;
    outcome.count = 0;
    if (total == 0)
        return;
    // Every byte is written below: no need to clear it first.
    uint8_t* array = static_cast<uint8_t*>(malloc(total * m_recordSize));
    if (!array) {
        WriteDiagnosticLog(1, "Can't alloc %d bytes for record buffer (%d elements)",
                           int(total * m_recordSize), int(total));
        throw COutOfMemoryError();
    }
    size_t at = 0;
    for (const CTableRead& table : m_tables) {
        std::span<const uint8_t> bytes = table.records.Bytes();
        if (table.records.RecordSize() == m_recordSize && !bytes.empty())
            memcpy(array + at, bytes.data(), bytes.size());
        else
            memset(array + at, 0, table.records.Count() * m_recordSize);
        at += table.records.Count() * m_recordSize;
    }
    outcome.records = array;
    outcome.count = int32_t(total);
    if (!sort)
        return;
    if (!m_events.Notify(PELLIN_DB_EVENT_SORTING, -1, 1, -1, nullptr, 0, 0)) {
        free(array);
        outcome.records = nullptr;
        outcome.count = 0;
        UserBreak();
    }
    // Records of equal times keep their table order: one 64-bit key per record (its time in ms
    // above its place), sorted, then the records moved along the permutation's cycles in place
    // (a download of many records allocates nothing more of their size).
    const size_t size = m_recordSize;
    auto key = [&](size_t i) {
        const uint8_t* r = array + i * size;
        uint64_t time = uint64_t(r[0]) | uint64_t(r[1]) << 8 | uint64_t(r[2]) << 16 | uint64_t(r[3]) << 24;
        uint64_t ms = size >= sizeof(PellinDbRecordMs) ? uint64_t(r[12] | r[13] << 8) : 0;
        return time * 1000u + std::min<uint64_t>(ms, 999);
    };
    // source[k]: the place of the record that goes to place k.
    std::vector<uint64_t> source;
    source.reserve(total);
    if (total < kSortPlaces) {
        for (size_t i = 0; i < total; ++i)
            source.push_back(key(i) << kSortPlaceBits | i);
        std::sort(source.begin(), source.end());
        for (uint64_t& place : source)
            place &= kSortPlaces - 1;
    } else {
        std::vector<std::pair<uint64_t, size_t>> order;
        order.reserve(total);
        for (size_t i = 0; i < total; ++i)
            order.emplace_back(key(i), i);
        std::sort(order.begin(), order.end());
        for (const auto& entry : order)
            source.push_back(entry.second);
    }
    // Places done are marked in the top bit, which no place uses.
    constexpr uint64_t kPlaced = uint64_t(1) << 63;
    uint8_t held[sizeof(PellinDbRecordMs)];
    for (size_t start = 0; start < total; ++start) {
        if ((source[start] & kPlaced) || source[start] == start)
            continue;
        memcpy(held, array + start * size, size);
        size_t k = start;
        for (;;) {
            size_t from = size_t(source[k]);
            source[k] |= kPlaced;
            if (from == start) {
                memcpy(array + k * size, held, size);
                break;
            }
            memcpy(array + k * size, array + from * size, size);
            k = from;
        }
    }
}

void CDatabaseDownload::KeepTimestamps()
{
    std::vector<std::pair<uint32_t, CResumePoint>> points;
    std::vector<stamps::CHistoryPosition> history;
    for (const CTableRead& table : m_tables) {
        if (uint32_t slot = FileSlot(table.index)) {
            points.emplace_back(slot, table.last);
        } else if (table.index == 0) {
            stamps::CHistoryPosition position;
            position.type = m_table0.type;
            position.address = m_table0.address;
            position.point = table.last;
            history.push_back(position);
        }
    }
    if (points.empty() && history.empty())
        return;
    if (!stamps::WriteTimestamps(*m_key, points, history))
        WriteDiagnosticLog(
            1,
            "Error writing to timestamps file (rc=%X). Next partial download will include data that was "
            "already downloaded",
            unsigned(GetLastError()));
}

} // namespace

CDownloadOutcome RunDatabaseDownload(const CDownloadCall& call)
{
    CDatabaseDownload download(call);
    return download.Run();
}

} // namespace download
