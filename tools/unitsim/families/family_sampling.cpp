// The sampling-table descriptor of family-0 and type-0x0101 units, function 0x18: where the
// table's ring lies, where the unit writes next, when it took the newest sample and how the
// samples look. The samples themselves are read as memory (function 99).
#include "handlers.h"
#include "loggedentries.h"

namespace unitsim {

namespace {

constexpr uint8_t DescriptorFunction = 0x18;
// Reply lengths ahead of the CRC: family 0 (with the OS base from OS 5300), type 0x0101.
constexpr size_t Family0Reply = 39;
constexpr size_t Family0ReplyWithBase = 41;
constexpr size_t Reply0101 = 33;

void Be16At(std::vector<uint8_t>& r, size_t at, uint16_t v)
{
    r[at] = static_cast<uint8_t>(v >> 8);
    r[at + 1] = static_cast<uint8_t>(v);
}

void Le16At(std::vector<uint8_t>& r, size_t at, uint16_t v)
{
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

int64_t NewestSeconds(const CLoggedTable& t)
{
    int64_t ms = t.NewestSampleMs();
    return ms / 1000 - (ms % 1000 < 0);
}

// Offsets as in the reply, from its station byte.
std::vector<uint8_t> Family0Descriptor(const CLoggedTable& t)
{
    const CMemoryRing& ring = t.ring;
    std::vector<uint8_t> r(t.osVersion >= 5300 ? Family0ReplyWithBase : Family0Reply, 0);
    Be16At(r, 9, ring.PointerAddress());
    CClockFields f = LocalFields(NewestSeconds(t));
    r[14] = static_cast<uint8_t>((f.year - 1900) % 100); // two digits: below 70 counts from 2000
    r[15] = static_cast<uint8_t>(f.month);
    r[16] = static_cast<uint8_t>(f.day);
    r[17] = static_cast<uint8_t>(f.hour);
    r[18] = static_cast<uint8_t>(f.minute);
    r[19] = static_cast<uint8_t>(f.second);
    r[20] = static_cast<uint8_t>((ring.wrapped ? 0x80 : 0) | (ring.PointerInNextBank() ? 0x01 : 0));
    Be16At(r, 24, ring.bottom);
    Be16At(r, 26, ring.top);
    if (t.osVersion >= 5000) {
        Le16At(r, 28, t.variable);
        r[30] = PeriodCode(t.stepMs).value_or(0);
        r[31] = t.spec.terminal;
    } else {
        Be16At(r, 28, t.variable);
        auto period = LegacyPeriod(t.stepMs).value_or(std::make_pair<uint8_t, uint8_t>(0, 0));
        r[30] = period.first;
        r[31] = period.second;
    }
    static const uint8_t kinds[] = {1, 0, 2, 3}; // record kind by format
    r[32] = static_cast<uint8_t>(kinds[t.spec.format & 3] << 6 | (t.spec.valueType & 3));
    if (t.osVersion >= 5130)
        r[38] = static_cast<uint8_t>((ring.bank & 0x7F) | (ring.extended ? 0x80 : 0));
    if (t.osVersion >= 5300)
        Be16At(r, 39, t.spec.base);
    return r;
}

std::vector<uint8_t> Descriptor0101(const CLoggedTable& t)
{
    const CMemoryRing& ring = t.ring;
    std::vector<uint8_t> r(Reply0101, 0);
    Le16At(r, 4, t.variable);
    Le16At(r, 6, static_cast<uint16_t>(t.stepMs / 60000));
    r[8] = t.spec.valueType & 3;
    r[9] = static_cast<uint8_t>(SampleSize(t));
    Le16At(r, 12, ring.bottom);
    Le16At(r, 14, ring.top);
    Le16At(r, 18, ring.PointerAddress());
    auto newest = static_cast<uint32_t>(NewestSeconds(t));
    for (int i = 0; i < 4; ++i)
        r[28 + i] = static_cast<uint8_t>(newest >> (8 * i));
    r[32] = ring.wrapped ? 2 : 0;
    return r;
}

Claim Describe(const CRequest& request, CUnitModel& model, CAnswer& answer)
{
    auto store = StoreOf(model);
    if (!store || *store == TableStore::History)
        return Claim::NotMine;
    if (request.size != 2) {
        answer.Fail(exception::IllegalValue);
        return Claim::Answered;
    }
    const CLoggedTable* table = model.logged.Find(SamplingTable(request.data[0]));
    if (!table) {
        answer.Fail(exception::IllegalAddress);
        return Claim::Answered;
    }
    std::vector<uint8_t> reply =
        *store == TableStore::MemoryFamily0 ? Family0Descriptor(*table) : Descriptor0101(*table);
    reply[2] = static_cast<uint8_t>(reply.size() - 3);
    answer.data.assign(reply.begin() + 2, reply.end());
    return Claim::Answered;
}

CRequestLength DescriptorLength(const uint8_t*, size_t, const CUnitModel&)
{
    return KnownLength(6);
}

} // namespace

void RegisterSampling(CHandlerTable& table)
{
    table.Register(DescriptorFunction, DescriptorLength, Describe);
}

} // namespace unitsim
