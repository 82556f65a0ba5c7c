/*
 * Holds the unit's 16-bit word memory with helpers for texts and 32-bit values. Texts are packed
 * two bytes per word, high byte first, and end at a NUL. Longs are stored as the high word, then
 * the low word. PresentationValueSize maps a type code to its value's size in bytes.
 */
#include "unitmodel.h"

namespace unitsim {

bool CUnitModel::PackText(uint16_t address, const std::string& bytes)
{
    // "ABC" gives 2 words, 0x4142 and 0x4300; "AB" also gives 2, 0x4142 and 0x0000, keeping the
    // NUL.
    size_t count = bytes.size() / 2 + 1; // the NUL included, rounded up
    // If the text would not fit, nothing is written.
    if (address + count > words.size())
        return false;
    for (size_t i = 0; i < count; ++i) {
        uint8_t high = 2 * i < bytes.size() ? static_cast<uint8_t>(bytes[2 * i]) : 0;
        uint8_t low = 2 * i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[2 * i + 1]) : 0;
        words[address + i] = static_cast<uint16_t>(high << 8 | low);
    }
    return true;
}

std::string CUnitModel::OscString(uint16_t address) const
{
    std::string text;
    // Reading stops at a NUL in either byte, at the end of memory, or at MaxOscStringChars
    // characters.
    for (size_t a = address; a < words.size() && text.size() < MaxOscStringChars; ++a) {
        char high = static_cast<char>(words[a] >> 8);
        char low = static_cast<char>(words[a] & 0xFF);
        if (high == 0)
            break;
        text += high;
        if (low == 0 || text.size() == MaxOscStringChars)
            break;
        text += low;
    }
    return text;
}

uint32_t CUnitModel::Long(uint16_t address) const
{
    // The address itself must be in range, since words[address] is read unchecked; a missing
    // second word reads as 0.
    uint32_t high = words[address];
    uint32_t low = address + 1u < words.size() ? words[address + 1u] : 0;
    return high << 16 | low;
}

bool CUnitModel::SetLong(uint16_t address, uint32_t value)
{
    // Both words must fit, or nothing is written.
    if (address + 1u >= words.size())
        return false;
    words[address] = static_cast<uint16_t>(value >> 16);
    words[address + 1u] = static_cast<uint16_t>(value & 0xFFFF);
    return true;
}

// Two codes map to each size. Text returns -1, as it has no fixed size, and unknown codes return
// 0.
int PresentationValueSize(uint8_t type)
{
    switch (type) {
    case 0:  // a byte, or a bool for a two-state variable
    case 8:  // bool
    case 24: // byte
        return 1;
    case 1:
    case 32: // 16-bit signed
    case 2:
    case 40: // 16-bit unsigned
        return 2;
    case 3:
    case 48: // 32-bit signed
    case 4:
    case 56: // 32-bit unsigned
    case 5:
    case 64: // 32-bit float
        return 4;
    case 6:
    case 80: // 64-bit float
        return 8;
    case 7:
    case 112: // text
        return -1;
    default:
        return 0;
    }
}

} // namespace unitsim
