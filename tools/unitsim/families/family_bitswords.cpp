// Bits and words by absolute address: functions 1, 3, 4 (reads), 5, 6 (one value) and 15, 16
// (several values). Function 3 reads the same words as 4: the unit has one word table.
#include "handlers.h"

namespace unitsim {

namespace {

// A reply's byte count is one byte: the most one reply can carry.
constexpr uint32_t MaxBits = 255 * 8;
// Serves reads and writes of the model's 65536-entry bit and word tables. The registered handlers
// check the request's size and pass address and count to ReadBits, ReadWords, WriteBits or
// WriteWords. Those check the count against what one reply can carry, then the range against the
// table's end, and then fill the answer. WriteFormWhole checks the byte-count form of functions 15
// and 16, and the clock and acknowledge handlers also call it and WriteWords. MaxWords is 127,
// since 128 words would need 256 bytes.
constexpr uint32_t MaxWords = 255 / 2;
constexpr uint32_t TableSize = 65536;

// A wrong size is answered with IllegalValue, not passed on as NotMine; every handler in this file
// always claims its request.
Claim ReadBitsAbsolute(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4)
        answer.Fail(exception::IllegalValue);
    else
        ReadBits(model, request.Be16(0), request.Be16(2), answer);
    return Claim::Answered;
}

Claim ReadWordsAbsolute(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4)
        answer.Fail(exception::IllegalValue);
    else
        ReadWords(model, request.Be16(0), request.Be16(2), answer);
    return Claim::Answered;
}

Claim WriteOneBit(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    uint16_t value = request.Be16(2);
    // Only 0xFF00 (on) and 0x0000 (off) are taken; a value such as 0x0001 is refused and the bit
    // stays as it was.
    if (value != 0xFF00 && value != 0x0000) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    model.bits[request.Be16(0)] = value ? 1 : 0;
    answer.data.assign(request.data, request.data + 4);
    return Claim::Answered;
}

Claim WriteOneWord(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    model.words[request.Be16(0)] = request.Be16(2);
    answer.data.assign(request.data, request.data + 4);
    return Claim::Answered;
}

Claim WriteBitsAbsolute(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    // A request shorter than 2 bytes gets address 0 here, and WriteFormWhole then refuses it
    // because it needs at least 5 bytes.
    WriteBits(model, request.size >= 2 ? request.Be16(0) : 0, request, answer);
    return Claim::Answered;
}

Claim WriteWordsAbsolute(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    WriteWords(model, request.size >= 2 ? request.Be16(0) : 0, request, answer);
    return Claim::Answered;
}

} // namespace

// For example, 10 bits need (10+7)/8 = 2 value bytes, so data[4] must be 2 and the size 7; 3 words
// need 6 bytes and a size of 11.
bool WriteFormWhole(const CRequest& request, bool bits)
{
    if (request.size < 5)
        return false;
    uint32_t count = request.Be16(2);
    uint32_t byteCount = bits ? (count + 7) / 8 : 2 * count;
    return count >= 1 && count <= (bits ? MaxBits : MaxWords) && request.data[4] == byteCount &&
           request.size == 5 + byteCount;
}

void ReadBits(const CUnitModel& model, uint32_t address, uint32_t count, CAnswer& answer)
{
    // The count is checked first, so a count of 0 at any address gives IllegalValue, never
    // IllegalAddress.
    if (count < 1 || count > MaxBits)
        return answer.Fail(exception::IllegalValue);
    // The sum is taken in uint32_t and cannot wrap: address 65530 with count 10 gives 65540, which
    // is over 65536, so IllegalAddress.
    if (address + count > TableSize)
        return answer.Fail(exception::IllegalAddress);
    uint32_t byteCount = (count + 7) / 8;
    answer.data.assign(1 + byteCount, 0);
    answer.data[0] = static_cast<uint8_t>(byteCount);
    // Bits are packed low bit first: bit i goes to byte i/8 at position i%8, so with 10 bits, bit
    // 9 is bit 1 of the second byte.
    for (uint32_t i = 0; i < count; ++i) {
        if (model.bits[address + i])
            answer.data[1 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
}

void ReadWords(const CUnitModel& model, uint32_t address, uint32_t count, CAnswer& answer)
{
    if (count < 1 || count > MaxWords)
        return answer.Fail(exception::IllegalValue);
    if (address + count > TableSize)
        return answer.Fail(exception::IllegalAddress);
    // At most 2 * 127 = 254, so the byte count fits in its one byte.
    answer.data.push_back(static_cast<uint8_t>(2 * count));
    for (uint32_t i = 0; i < count; ++i)
        answer.Be16(model.words[address + i]);
}

void WriteBits(CUnitModel& model, uint32_t address, const CRequest& request, CAnswer& answer)
{
    if (!WriteFormWhole(request, true))
        return answer.Fail(exception::IllegalValue);
    uint32_t count = request.Be16(2);
    if (address + count > TableSize)
        return answer.Fail(exception::IllegalAddress);
    const uint8_t* values = request.data + 5;
    // This unpacks the same low-bit-first layout that ReadBits packs.
    for (uint32_t i = 0; i < count; ++i)
        model.bits[address + i] = (values[i / 8] >> (i % 8)) & 1;
    // The reply echoes the address and the count.
    answer.data.assign(request.data, request.data + 4);
}

void WriteWords(CUnitModel& model, uint32_t address, const CRequest& request, CAnswer& answer)
{
    if (!WriteFormWhole(request, false))
        return answer.Fail(exception::IllegalValue);
    uint32_t count = request.Be16(2);
    if (address + count > TableSize)
        return answer.Fail(exception::IllegalAddress);
    for (uint32_t i = 0; i < count; ++i)
        model.words[address + i] = request.Be16(5 + 2 * i);
    answer.data.assign(request.data, request.data + 4);
}

// Each function is registered with a framing length rule and with one of the handlers above.
void RegisterBitsAndWords(CHandlerTable& table)
{
    table.Register(1, FixedEight, ReadBitsAbsolute);
    table.Register(3, FixedEight, ReadWordsAbsolute);
    table.Register(4, FixedEight, ReadWordsAbsolute);
    table.Register(5, FixedEight, WriteOneBit);
    table.Register(6, FixedEight, WriteOneWord);
    table.Register(15, WithByteCount, WriteBitsAbsolute);
    table.Register(16, WithByteCount, WriteWordsAbsolute);
}

} // namespace unitsim
