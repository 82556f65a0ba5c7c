// Variables by reference: functions 93 and 94 read, 95 and 96 write, bits and words (longs
// as two words) as the absolute functions do. The address field carries a reference number;
// the unit's reference table maps it to the first element of a bit or word variable, and a
// count reaches the elements that follow it. A reference the table lacks, or one of the other
// kind, is an illegal address.
#include "handlers.h"

namespace unitsim {

namespace {

constexpr uint8_t ReadBitsByReference = 0x5D;
constexpr uint8_t ReadWordsByReference = 0x5E;
constexpr uint8_t WriteBitsByReference = 0x5F;
constexpr uint8_t WriteWordsByReference = 0x60;

// The address the reference stands for; none (and the answer failed) when it is unknown.
std::optional<uint16_t> Resolve(const CUnitModel& model, uint16_t reference, VariableKind kind,
                                CAnswer& answer)
{
    auto it = model.references.find(reference);
    if (it == model.references.end() || it->second.kind != kind) {
        answer.Fail(exception::IllegalAddress);
        return std::nullopt;
    }
    return it->second.address;
}

Claim Read(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    if (request.size != 4) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    bool bits = request.function == ReadBitsByReference;
    // The count is checked before the reference, as for the absolute reads.
    uint16_t count = request.Be16(2);
    CAnswer probe;
    if (bits)
        ReadBits(model, 0, count, probe);
    else
        ReadWords(model, 0, count, probe);
    if (probe.exception == exception::IllegalValue) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    auto address = Resolve(model, request.Be16(0), bits ? VariableKind::Bit : VariableKind::Word, answer);
    if (!address)
        return Claim::Answered;
    if (bits)
        ReadBits(model, *address, count, answer);
    else
        ReadWords(model, *address, count, answer);
    return Claim::Answered;
}

Claim Write(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    bool bits = request.function == WriteBitsByReference;
    if (!WriteFormWhole(request, bits)) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    auto address = Resolve(model, request.Be16(0), bits ? VariableKind::Bit : VariableKind::Word, answer);
    if (!address)
        return Claim::Answered;
    if (bits)
        WriteBits(model, *address, request, answer);
    else
        WriteWords(model, *address, request, answer);
    return Claim::Answered;
}

} // namespace

void RegisterReferences(CHandlerTable& table)
{
    table.Register(ReadBitsByReference, FixedEight, Read);
    table.Register(ReadWordsByReference, FixedEight, Read);
    table.Register(WriteBitsByReference, WithByteCount, Write);
    table.Register(WriteWordsByReference, WithByteCount, Write);
}

} // namespace unitsim
