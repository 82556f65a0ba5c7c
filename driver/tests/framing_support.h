// Helpers of the framing tests: frames written out in hex, an independent CRC for building
// replies, and a scripted line behind the alternate I/O table that captures what the
// driver writes and serves the replies a test gives, without any real transport.
#pragma once

#include "pellin.h"

#include "base/lasterror.h"
#include "base/timebase.h"
#include "io/fileio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace framingtest {

using Bytes = std::vector<uint8_t>;

// "01 03 00 0A" -> bytes.
inline Bytes Hex(const char* text)
{
    Bytes bytes;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = text; *p; ++p) {
        int nibble = -1;
        if (*p >= '0' && *p <= '9')
            nibble = *p - '0';
        else if (*p >= 'A' && *p <= 'F')
            nibble = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f')
            nibble = *p - 'a' + 10;
        if (nibble < 0)
            continue;
        value = value << 4 | unsigned(nibble);
        if (++digits == 2) {
            bytes.push_back(uint8_t(value));
            value = 0;
            digits = 0;
        }
    }
    return bytes;
}

inline std::string ToHex(const uint8_t* data, size_t count)
{
    std::string text;
    char digits[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(digits, sizeof digits, i ? " %02X" : "%02X", data[i]);
        text += digits;
    }
    return text;
}

inline std::string ToHex(const Bytes& bytes)
{
    return ToHex(bytes.data(), bytes.size());
}

// The CRC the frames of these tests carry, bit by bit as the line protocol defines it
// (kept apart from the driver's table-driven one).
inline uint16_t BitwiseCrc(const uint8_t* data, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The frame with its CRC appended, low byte first.
inline Bytes WithCrc(Bytes frame)
{
    uint16_t crc = BitwiseCrc(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A request as callers pass it: the frame and two bytes of room for the CRC.
inline Bytes Request(const char* hex)
{
    Bytes request = Hex(hex);
    request.push_back(0);
    request.push_back(0);
    return request;
}

class CStopwatch
{
public:
    CStopwatch() : m_start(std::chrono::steady_clock::now()) {}
    long Elapsed() const
    {
        return long(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count());
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// A line whose bytes the test scripts. Every write the driver makes is recorded and makes
// the next scripted reply readable (an empty one is silence: a read gives 0 bytes, the
// line's time-out at once). A purge drops what is readable. Installed as the alternate
// I/O table for the life of the object; one at a time.
class CScriptedLine
{
public:
    CScriptedLine()
    {
        s_current = this;
        PellinAlternateCommAPI table{};
        table.size = sizeof table;
        table.readFile = &ReadHook;
        table.writeFile = &WriteHook;
        table.purgeComm = &PurgeHook;
        table.getCommModemStatus = &ModemHook;
        m_installed = PellinSetAlternateCommAPISet(&table) != 0;
    }
    ~CScriptedLine()
    {
        PellinSetAlternateCommAPISet(nullptr);
        s_current = nullptr;
    }
    CScriptedLine(const CScriptedLine&) = delete;
    CScriptedLine& operator=(const CScriptedLine&) = delete;

    bool Installed() const { return m_installed; }
    // A handle value that is no socket handle: the serial transport.
    static HANDLE Line() { return reinterpret_cast<HANDLE>(uintptr_t(0x5150)); }

    void Reply(const Bytes& bytes) { m_replies.push_back(bytes); }
    void Silence() { m_replies.push_back({}); }
    void Carrier(bool present) { m_modemStatus = present ? MS_RLSD_ON | MS_CTS_ON : MS_CTS_ON; }

    const std::vector<Bytes>& Writes() const { return m_writes; }
    const std::vector<ULONGLONG>& WriteTicks() const { return m_writeTicks; }
    const std::vector<uint32_t>& ReadSizes() const { return m_readSizes; }
    size_t Readable() const { return m_readable.size(); }

private:
    static int ReadHook(void*, void* buffer, uint32_t toRead, uint32_t* read, void*)
    {
        CScriptedLine& line = *s_current;
        line.m_readSizes.push_back(toRead);
        uint32_t count = std::min<uint32_t>(toRead, uint32_t(line.m_readable.size()));
        for (uint32_t i = 0; i < count; ++i)
            static_cast<uint8_t*>(buffer)[i] = line.m_readable[i];
        line.m_readable.erase(line.m_readable.begin(), line.m_readable.begin() + count);
        *read = count;
        return 1;
    }
    static int WriteHook(void*, const void* buffer, uint32_t toWrite, uint32_t* written, void*)
    {
        CScriptedLine& line = *s_current;
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        line.m_writes.emplace_back(bytes, bytes + toWrite);
        line.m_writeTicks.push_back(GetTickCount64());
        if (!line.m_replies.empty()) {
            const Bytes& next = line.m_replies.front();
            line.m_readable.insert(line.m_readable.end(), next.begin(), next.end());
            line.m_replies.pop_front();
        }
        *written = toWrite;
        return 1;
    }
    static int PurgeHook(void*, uint32_t flags)
    {
        if (flags & PURGE_RXCLEAR)
            s_current->m_readable.clear();
        return 1;
    }
    static int ModemHook(void*, uint32_t* status)
    {
        *status = s_current->m_modemStatus;
        return 1;
    }

    static inline CScriptedLine* s_current = nullptr;
    bool m_installed = false;
    std::deque<Bytes> m_replies;
    std::deque<uint8_t> m_readable;
    std::vector<Bytes> m_writes;
    std::vector<ULONGLONG> m_writeTicks;
    std::vector<uint32_t> m_readSizes;
    uint32_t m_modemStatus = MS_RLSD_ON | MS_CTS_ON;
};

} // namespace framingtest
