#include "jbuscrc.h"

#include <array>

namespace {

// One step of eight bits per byte value, so a frame costs one look-up per byte.
constexpr std::array<WORD, 256> MakeTable()
{
    std::array<WORD, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        WORD crc = static_cast<WORD>(value);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0xA001) : static_cast<WORD>(crc >> 1);
        table[value] = crc;
    }
    return table;
}

constexpr std::array<WORD, 256> kTable = MakeTable();

} // namespace

WORD ComputeJBusCrc(const BYTE* data, size_t length)
{
    WORD crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<WORD>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}
