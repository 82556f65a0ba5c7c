// The chronology pointers of family-0 and type-0x0101 units: functions 0x19 (digital) and
// 0x1A (analog) hand out where the ring lies and where the unit writes next; the entries
// themselves are read as memory (function 99).
#include "handlers.h"
#include "loggedentries.h"

namespace unitsim {

namespace {

constexpr uint8_t DigitalFunction = 0x19;
constexpr uint8_t AnalogFunction = 0x1A;
constexpr uint8_t WrappedFlag = 0x80;

void Put16(CAnswer& answer, uint16_t value, bool bigEndian)
{
    if (bigEndian)
        answer.Be16(value);
    else
        answer.Le16(value);
}

Claim Pointers(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    auto store = StoreOf(model);
    if (!store || *store == TableStore::History)
        return Claim::NotMine;
    if (request.size != 1) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    bool bigEndian = *store == TableStore::MemoryFamily0;
    CTableKey key = request.function == DigitalFunction ? DigitalChrono : AnalogChrono;
    // A unit without the table answers an empty ring at 0.
    CMemoryRing ring;
    if (const CLoggedTable* table = model.logged.Find(key))
        ring = table->ring;
    answer.data.push_back(7);
    Put16(answer, ring.bottom, bigEndian);
    Put16(answer, ring.top, bigEndian);
    Put16(answer, static_cast<uint16_t>(ring.bottom + ring.pointer), bigEndian);
    answer.data.push_back(ring.wrapped ? WrappedFlag : 0);
    return Claim::Answered;
}

CRequestLength PointersLength(const uint8_t*, size_t, const CUnitModel&)
{
    return KnownLength(5);
}

} // namespace

void RegisterChronology(CHandlerTable& table)
{
    table.Register(DigitalFunction, PointersLength, Pointers);
    table.Register(AnalogFunction, PointersLength, Pointers);
}

void RegisterLoggedTables(CHandlerTable& table)
{
    RegisterChronology(table);
    RegisterSampling(table);
    RegisterHistory(table);
}

} // namespace unitsim
