// A unit made of the fuzzer's bytes, behind the alternate I/O table: every frame the driver
// writes makes the next scripted reply readable, so the driver's reply readers and decoders
// meet whatever the input holds, without a real line.
//
// Script layout: one flags byte, then replies, each a length byte and that many bytes. With
// kRawReplies clear a reply gets its correct CRC appended, so that the decoders behind the
// framing are reached; set, the bytes go out as they are (CRC faults, cut frames). A length
// byte of 0 is a silent unit for that request; past the end of the script the unit is silent.
#pragma once

#include "pellin.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace pellinfuzz {

constexpr uint8_t kRawReplies = 0x01;
// A handle value that is no socket handle: the serial transport, here through the table.
inline PellinHandle LineHandle()
{
    return reinterpret_cast<PellinHandle>(static_cast<intptr_t>(0x5150));
}

// Reads the input front to back; past its end every read gives zeros.
class CInput
{
public:
    CInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Byte() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    uint16_t Word()
    {
        uint16_t high = Byte();
        return uint16_t(high << 8 | Byte());
    }
    uint32_t Long()
    {
        uint32_t high = Word();
        return high << 16 | Word();
    }
    const uint8_t* Rest() const { return m_data + m_offset; }
    size_t RestSize() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

class CFuzzLine
{
public:
    // Installs the table; the script is taken from what remains of the input.
    explicit CFuzzLine(CInput& input);
    ~CFuzzLine();
    CFuzzLine(const CFuzzLine&) = delete;
    CFuzzLine& operator=(const CFuzzLine&) = delete;

    // The driver's settings a fuzzer needs once per process: one attempt per request, no gap,
    // and a timestamps file of its own.
    static void SetUpProcess();

private:
    static int ReadHook(void* file, void* buffer, uint32_t toRead, uint32_t* read, void* overlapped);
    static int WriteHook(void* file, const void* buffer, uint32_t toWrite, uint32_t* written, void* overlapped);
    static int PurgeHook(void* file, uint32_t flags);
    static int ModemHook(void* file, uint32_t* status);

    std::deque<std::vector<uint8_t>> m_replies;
    std::deque<uint8_t> m_readable;
};

} // namespace pellinfuzz
