// Helpers of the download tests: replies of a unit's logged tables built field by field, the
// records of a download read back, and a callback that keeps every event.
#pragma once

#include "framing_support.h"
#include "tags_support.h"

#include "pellin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dltest {

using Bytes = std::vector<uint8_t>;
using framingtest::WithCrc;

inline void Le16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Le32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void Be16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// ---- History sessions ----

// Open reply: station, 0x49, 1, response, kind, session, available, address, newest.
inline Bytes OpenReply(uint8_t station, uint8_t response, uint8_t kind, uint16_t session, uint32_t available,
                       uint16_t address, uint32_t newest)
{
    Bytes r{station, 0x49, 0x01, response, kind};
    Le16(r, session);
    Le32(r, available);
    Le16(r, address);
    Le32(r, newest);
    return WithCrc(r);
}

// Get-next reply: station, 0x49, 2, flags, count, bytes per record, records.
inline Bytes BlockReply(uint8_t station, uint8_t flags, uint8_t count, uint8_t bytesPerRecord,
                        const Bytes& data)
{
    Bytes r{station, 0x49, 0x02, flags, count, bytesPerRecord};
    r.insert(r.end(), data.begin(), data.end());
    return WithCrc(r);
}

inline Bytes CloseReply(uint8_t station)
{
    return WithCrc({station, 0x49, 0x03, 0x00});
}

// A plain record: id, status byte, value, time, and milliseconds in a millisecond session.
inline Bytes PlainRecord(uint16_t id, uint8_t status, uint32_t value, uint32_t time, int milliseconds = -1)
{
    Bytes r;
    Le16(r, id);
    r.push_back(status);
    Le32(r, value);
    Le32(r, time);
    if (milliseconds >= 0)
        Le16(r, uint32_t(milliseconds));
    return r;
}

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// ---- Chronologies and sampling tables ----

constexpr uint32_t kJan2024 = 1704067200; // 2024-01-01 00:00:00 UTC

// A family 0 digital entry at 2024-01-01 00:00:00 + seconds (below an hour), local time.
inline Bytes DigitalEntry(int seconds, uint16_t id, int bit)
{
    return {124,
            1,
            1,
            0,
            uint8_t(seconds / 60),
            uint8_t(seconds % 60),
            uint8_t((id >> 8) | (bit ? 0x80 : 0)),
            uint8_t(id)};
}

// The pointers of a chronology: bottom, top, write pointer, wrap flag.
inline Bytes PointersReply(uint8_t station, uint8_t function, uint16_t bottom, uint16_t top, uint16_t write,
                           bool wrapped, bool bigEndian = true)
{
    Bytes data;
    for (uint16_t v : {bottom, top, write}) {
        if (bigEndian)
            Be16(data, v);
        else
            Le16(data, v);
    }
    data.push_back(wrapped ? 0x80 : 0x00);
    return tagtest::CountedReply(station, function, data);
}

inline Bytes MemoryReply(uint8_t station, const Bytes& bytes)
{
    return tagtest::CountedReply(station, 0x63, bytes);
}

// A word read (function 4), e.g. the family 0 clock's two-digit year.
inline Bytes WordReply(uint8_t station, uint16_t value)
{
    return tagtest::CountedReply(station, 0x04, {uint8_t(value >> 8), uint8_t(value)});
}

// A family 0 sampling descriptor, big-endian; offsets count from the station byte.
struct CF0Descriptor
{
    uint8_t station = 5;
    uint16_t write = 0x1010;
    uint8_t time[6] = {124, 1, 1, 0, 10, 0}; // 2024-01-01 00:10:00
    bool wrapped = false;
    bool bankEc = false;
    uint16_t bottom = 0x1000;
    uint16_t top = 0x1100;
    uint16_t address = 0x1234;
    bool addressLittleEndian = true;
    uint8_t period = 8; // code 8: 60 s
    uint8_t unitOrTerminal = 0;
    uint8_t kind = 2; // 2-byte signed
    uint8_t valueType = 1;
    uint8_t bankOrg = 0;
    bool extended = false;
    std::optional<uint16_t> base;
};

inline Bytes F0Descriptor(const CF0Descriptor& d)
{
    Bytes r(d.base ? 41 : 39, 0);
    r[0] = d.station;
    r[1] = 0x18;
    r[2] = uint8_t(r.size() - 3);
    r[9] = uint8_t(d.write >> 8);
    r[10] = uint8_t(d.write);
    for (int i = 0; i < 6; ++i)
        r[14 + size_t(i)] = d.time[i];
    r[20] = uint8_t((d.wrapped ? 0x80 : 0) | (d.bankEc ? 0x01 : 0));
    r[24] = uint8_t(d.bottom >> 8);
    r[25] = uint8_t(d.bottom);
    r[26] = uint8_t(d.top >> 8);
    r[27] = uint8_t(d.top);
    r[28] = uint8_t(d.addressLittleEndian ? d.address : d.address >> 8);
    r[29] = uint8_t(d.addressLittleEndian ? d.address >> 8 : d.address);
    r[30] = d.period;
    r[31] = d.unitOrTerminal;
    r[32] = uint8_t(d.kind << 6 | d.valueType);
    r[38] = uint8_t(d.bankOrg | (d.extended ? 0x80 : 0));
    if (d.base) {
        r[39] = uint8_t(*d.base >> 8);
        r[40] = uint8_t(*d.base);
    }
    return WithCrc(r);
}

// ---- Records read back ----

struct CRecord
{
    uint32_t time = 0;
    uint16_t id = 0;
    uint16_t status = 0;
    uint32_t value = 0;
    uint16_t ms = 0;
    bool operator==(const CRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CRecord& r)
{
    return out << "{" << r.time << "." << r.ms << " id=" << std::hex << r.id << " st=" << r.status
               << " v=" << r.value << std::dec << "}";
}

inline std::vector<CRecord> Records(const void* array, int32_t count, size_t recordSize)
{
    std::vector<CRecord> out;
    const uint8_t* p = static_cast<const uint8_t*>(array);
    for (int32_t i = 0; i < count; ++i, p += recordSize) {
        CRecord r;
        memcpy(&r.time, p, 4);
        memcpy(&r.id, p + 4, 2);
        memcpy(&r.status, p + 6, 2);
        memcpy(&r.value, p + 8, 4);
        if (recordSize >= 14)
            memcpy(&r.ms, p + 12, 2);
        out.push_back(r);
    }
    return out;
}

// ---- Events ----

struct CEvent
{
    uint32_t event = 0;
    int32_t table = 0;
    int32_t ok = 0;
    int32_t code = 0;
    int32_t count = 0;
    int32_t total = 0;
    bool records = false;
};

// A version-2 callback that keeps every event; answers from a rule; thread-safe, so that an
// asynchronous download can be waited for.
class CEventLog
{
public:
    // Return 0 at the n-th event of this kind (counting from 1) to stop the download.
    void StopAt(uint32_t event, int nth)
    {
        m_stopEvent = event;
        m_stopNth = nth;
    }
    void AnswerKey(int32_t key) { m_key = key; }

    static int32_t Callback(uintptr_t user, uint32_t, uint32_t, uint32_t event, int32_t table, int32_t ok,
                            int32_t code, const void* records, int32_t count, int32_t total)
    {
        return reinterpret_cast<CEventLog*>(user)->On(event, table, ok, code, records, count, total);
    }
    uintptr_t User() { return reinterpret_cast<uintptr_t>(this); }

    std::vector<CEvent> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<uint32_t> Kinds()
    {
        std::vector<uint32_t> kinds;
        for (const CEvent& e : Events())
            kinds.push_back(e.event);
        return kinds;
    }
    // Waits for event 2; false after the time-out.
    bool WaitDone(int ms = 20000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_finished; });
    }
    // The records event 2 handed over (the log owns them once the download has ended).
    std::vector<CRecord> DoneRecords(size_t recordSize)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Records(m_doneRecords, m_doneCount, recordSize);
    }
    bool DoneOk()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_doneOk;
    }
    // Keep the array of event 2 (the asynchronous download's results) and free it at the end.
    void TakeDoneRecords() { m_takeRecords = true; }
    ~CEventLog()
    {
        if (m_takeRecords)
            PellinFree(m_doneRecords);
    }

private:
    int32_t On(uint32_t event, int32_t table, int32_t ok, int32_t code, const void* records, int32_t count,
               int32_t total)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({event, table, ok, code, count, total, records != nullptr});
        if (event == PELLIN_DB_EVENT_STATION_KEY)
            return m_key;
        int32_t answer = 1;
        if (event == m_stopEvent && ++m_seen == m_stopNth)
            answer = 0;
        if (event == PELLIN_DB_EVENT_DONE) {
            m_finished = true;
            m_doneOk = ok != 0;
            m_doneRecords = m_takeRecords ? const_cast<void*>(records) : nullptr;
            m_doneCount = m_takeRecords ? count : 0;
            m_done.notify_all();
        }
        return answer;
    }

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<CEvent> m_events;
    uint32_t m_stopEvent = 0;
    int m_stopNth = 0;
    int m_seen = 0;
    int32_t m_key = 1;
    bool m_finished = false;
    bool m_doneOk = false;
    bool m_takeRecords = false;
    void* m_doneRecords = nullptr;
    int32_t m_doneCount = 0;
};

// Frees a driver array at the end of a test.
class CDriverArray
{
public:
    ~CDriverArray() { PellinFree(m_pointer); }
    void** Out() { return &m_pointer; }
    void* Get() const { return m_pointer; }

private:
    void* m_pointer = nullptr;
};

inline std::string Hexes(const std::vector<Bytes>& frames)
{
    std::string text;
    for (const Bytes& frame : frames)
        text += framingtest::ToHex(frame) + "\n";
    return text;
}

} // namespace dltest
