// The generators of logged tables: they lay a table out in the unit's memory or keep it as a
// history table, draw its records from a seed and write them as the unit would, keeping the
// list of what they wrote.
#include "loggedtables.h"

#include "loggedentries.h"
#include "unitmodel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace unitsim {

namespace {

// Entries of a ring that is not extended when no capacity= is given.
constexpr uint32_t DefaultCapacity = 256;
// The period, in milliseconds, when the spec gives none.
constexpr uint32_t DefaultStepMs = 60000;
// Sampling table n's ring starts at SamplingBottom + n × SamplingSpacing unless bottom= is given:
// table 3 starts at 0x4C00.
constexpr uint16_t SamplingBottom = 0x4000;
constexpr uint16_t SamplingSpacing = 0x400;
// Family 0 from OS 5130: the bank field has seven bits.
constexpr uint8_t MaxBank = 127;

bool Fail(std::string* error, const std::string& why)
{
    // Callers write `return Fail(...)`; the reason is kept only when the caller passed somewhere
    // to keep it.
    if (error)
        *error = why;
    return false;
}

// splitmix64: small, and the same numbers on every platform.
uint64_t Next(uint64_t& state)
{
    // Each call moves the state on, so the order in which Draw calls Next fixes every later value
    // of a table, and the same seed gives the same records.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t FloorDivide(int64_t a, int64_t b)
{
    // Rounds toward minus infinity: FloorDivide(-1500, 1000) is -2 where / gives -1, so Draw still
    // finds 500 ms for a time before the epoch.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

uint32_t SignExtend(uint32_t value, int bits)
{
    // Extends bit bits - 1 through the top: SignExtend(0x8001, 16) gives 0xFFFF8001 and
    // SignExtend(0x7FFF, 16) gives 0x7FFF.
    uint32_t sign = 1u << (bits - 1);
    uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    value &= mask;
    return (value ^ sign) - sign;
}

uint32_t RandomReal(uint64_t& rng)
{
    // A float from -10000.00 to 10000.00 in steps of a hundredth, answered as its bit pattern.
    auto hundredths = static_cast<int64_t>(Next(rng) % 2000001) - 1000000;
    return std::bit_cast<uint32_t>(static_cast<float>(hundredths) / 100.0f);
}

// A sample of a memory sampling table's wave at a time (CSampleWave), in the table's format.
uint32_t WaveSample(const CLoggedTable& t, int64_t atMs, uint64_t& rng)
{
    const CSampleWave& w = *t.spec.wave;
    const double middle = (double(w.low) + double(w.high)) / 2;
    // The deviation keeps within the range without cutting the sine's tops.
    const double amplitude = std::max(0.0, (double(w.high) - double(w.low)) / 2 - double(w.noise));
    // The phase counts from the table's start time, so a sample's value depends on its time and
    // not on how many samples came before it.
    const double phase = 2 * std::numbers::pi * double(atMs - t.spec.start * 1000) / double(w.cycleMs);
    const int64_t deviation = w.noise ? int64_t(Next(rng) % uint64_t(2 * w.noise + 1)) - w.noise : 0;
    const int64_t value =
        std::clamp<int64_t>(std::llround(middle + amplitude * std::sin(phase)) + deviation, w.low, w.high);
    if (SamplingIsReal(t))
        return std::bit_cast<uint32_t>(static_cast<float>(value));
    // Family-0 reals carry the float's bits; format 2 is sign-extended as NormalizeSample keeps
    // it.
    return t.spec.format == 2 ? SignExtend(static_cast<uint32_t>(value), 16) : static_cast<uint32_t>(value);
}

// The types a history variable is drawn from when datatype= is -1.
const uint8_t KnownTypes[] = {0, 1, 2, 3, 4, 9, 10, 11};

uint8_t TypeOfVariable(const CLoggedTable& t, uint16_t id)
{
    if (*t.spec.dataType >= 0)
        return static_cast<uint8_t>(*t.spec.dataType);
    // The seed and the identifier alone choose the type, not the table's generator, so an
    // identifier keeps one type in every record.
    uint64_t s = t.spec.seed ^ (uint64_t{id} << 32);
    return KnownTypes[Next(s) % std::size(KnownTypes)];
}

std::string Number(uint64_t n)
{
    return std::to_string(n);
}

// Texts in the unit's code page: 0x82 is an e with acute accent in 850 and 437.
const char* const AlarmTexts[] = {"Pump stopped", "Level high", "Temp\x82rature basse", "Door open",
                                  "Power fail"};
const char* const LogTexts[] = {"Program started", "Parameter changed", "Connexion \x82tablie", "User logon"};

bool IsSampling(CTableKey key)
{
    return key.type == tabletype::Sampling;
}

// A wave a memory sampling table's format holds; false with the reason otherwise.
bool CheckWave(const CLoggedTable& t, std::string* error)
{
    const CSampleWave& w = *t.spec.wave;
    if (!IsSampling(t.spec.key) || !t.IsMemory())
        return Fail(error, "wave= is for sampling tables in memory (family 0, type 0x0101)");
    if (w.cycleMs == 0)
        return Fail(error, "a wave needs a cycle");
    // Formats 0 to 3 hold an unsigned byte, an unsigned 16-bit, a signed 16-bit and a signed
    // 32-bit value; a format above 3 is checked against format 3's range.
    static const int64_t lows[] = {0, 0, -32768, INT32_MIN};
    static const int64_t highs[] = {255, 65535, 32767, INT32_MAX};
    const uint8_t f = std::min<uint8_t>(t.spec.format, 3);
    if (w.low > w.high || w.low < lows[f] || w.high > highs[f])
        return Fail(error, "a wave's min and max lie in the format's range, " + std::to_string(lows[f]) +
                               " to " + std::to_string(highs[f]) + ", min first");
    // With noise equal to max - min the amplitude is 0 and the wave is noise alone.
    if (w.noise < 0 || w.noise > w.high - w.low)
        return Fail(error, "a wave's noise lies from 0 to max - min");
    return true;
}

// A byte range [from, to) of one memory area.
struct CInterval
{
    uint8_t area;
    uint32_t from, to;
};

std::vector<CInterval> Intervals(const CMemoryRing& r)
{
    // An extended ring runs from bottom to its bank's limit, then goes on from 0 to top in the
    // next bank.
    if (!r.extended)
        return {{r.bank, r.bottom, r.top}};
    return {{r.bank, r.bottom, r.limit}, {static_cast<uint8_t>(r.bank + 1), 0, r.top}};
}

// The limit of a family-0 bank: the operating system's base in bank 0 (in every bank from OS
// 5300, whose descriptor carries it), else 0x8000.
uint32_t BankLimit(uint16_t osVersion, uint8_t bank, uint16_t base)
{
    // OS 5200, bank 2 gives 0x8000; OS 5300, bank 2 gives the descriptor's base.
    return osVersion >= 5300 || bank == 0 ? base : 0x8000;
}

void EnsureArea(CUnitModel& model, uint8_t area, size_t size)
{
    // Grows the area with zeros only; an area already larger is left as it is.
    auto& bytes = model.areas[area];
    if (bytes.size() < size)
        bytes.resize(size, 0);
}

void UpdateSamplingCount(CUnitModel& model, TableStore store)
{
    unsigned count = 0;
    // The count is the highest sampling address plus one, not the number of tables: tables 0 and 5
    // give 6.
    for (const auto& [key, table] : model.logged.tables)
        if (IsSampling(key))
            count = std::max(count, unsigned{key.address} + 1);
    if (store == TableStore::MemoryFamily0) {
        EnsureArea(model, SystemArea, SamplingCountOffset + 1);
        // Family 0 keeps the count in one system-area byte, so it is capped at 255; type 0x0101
        // tables publish none.
        model.areas[SystemArea][SamplingCountOffset] = static_cast<uint8_t>(std::min(count, 255u));
    } else if (store == TableStore::History) {
        model.words[HistorySamplingCountWord] = static_cast<uint16_t>(count);
    }
}

bool KeepsMs(const CLoggedTable& t)
{
    if (t.store == TableStore::History)
        return t.spec.ms && t.spec.key.type != tabletype::Alarm && t.spec.key.type != tabletype::Log;
    // A memory table keeps milliseconds only when it is a sampling table with a period under a
    // second.
    return IsSampling(t.spec.key) && t.stepMs < 1000;
}

// The entry's bytes go into the ring at the write pointer, which moves on (and wraps).
void WriteRing(CUnitModel& model, CLoggedTable& t, const std::vector<uint8_t>& entry)
{
    CMemoryRing& r = t.ring;
    for (size_t i = 0; i < entry.size(); ++i) {
        // Place may put part of an entry into the next bank of an extended ring.
        auto [area, address] = r.Place(r.pointer + static_cast<uint32_t>(i));
        EnsureArea(model, area, size_t{address} + 1);
        model.areas[area][address] = entry[i];
    }
    // ResolveLayout makes the ring hold whole entries, so the pointer lands exactly on Size() and
    // goes back to 0; later entries overwrite the oldest, and `wrapped` records that this has
    // happened.
    r.pointer += r.entrySize;
    if (r.pointer >= r.Size()) {
        r.pointer = 0;
        r.wrapped = true;
    }
}

void Store(CUnitModel& model, CLoggedTable& t, CLoggedRecord record)
{
    if (t.spec.key.type == tabletype::Alarm)
        record.change = ++t.lastChange;
    if (t.IsMemory())
        WriteRing(model, t, EncodeEntry(t, record));
    // `written` keeps every record, even those the ring has since overwritten; Held trims to what
    // the ring still holds.
    t.written.push_back(std::move(record));
}

// The next record of a table at a time, its values drawn from the table's generator.
CLoggedRecord Draw(CLoggedTable& t, int64_t atMs)
{
    CLoggedRecord r;
    // Seconds by floor division, so r.ms stays in 0-999 for any time.
    r.time = FloorDivide(atMs, 1000);
    r.ms = KeepsMs(t) ? static_cast<uint16_t>(atMs - r.time * 1000) : 0;
    uint64_t& rng = t.rng;
    const uint8_t type = t.spec.key.type;
    if (type == tabletype::Alarm) {
        auto state = static_cast<uint8_t>(Next(rng));
        r.byte = static_cast<uint8_t>(Next(rng));
        for (auto& w : r.words)
            w = static_cast<uint16_t>(Next(rng));
        r.longs = {static_cast<uint32_t>(r.time), static_cast<uint32_t>(Next(rng)),
                   static_cast<uint32_t>(Next(rng))};
        // An alarm as a unit keeps it: its own index; acknowledged or not; lasting (end 0) or
        // ended some time after it came, its end acknowledged only once it is.
        r.words[0] = t.nextAlarmIndex;
        // The index goes from 0xFFFF back to 1, never 0.
        t.nextAlarmIndex = static_cast<uint16_t>(t.nextAlarmIndex == 0xFFFF ? 1 : t.nextAlarmIndex + 1);
        // Bit 0x01 of the drawn state acknowledges the alarm, bit 0x10 ends it, and bit 0x04
        // acknowledges the end when both are set.
        const bool acknowledged = state & 0x01, ended = state & 0x10;
        r.flags =
            static_cast<uint8_t>((acknowledged ? alarmflag::Acknowledged : 0) |
                                 (ended && acknowledged && (state & 0x04) ? alarmflag::EndAcknowledged : 0));
        // An ended alarm ends 1 to 3600 seconds after its start.
        r.longs[1] = ended ? static_cast<uint32_t>(r.time + 1 + r.longs[1] % 3600) : 0;
        uint64_t n = Next(rng);
        // One draw picks both the text and its number.
        r.text = std::string(AlarmTexts[n % std::size(AlarmTexts)]) + " #" + Number(n % 1000);
        r.text2 = "Zone " + Number(Next(rng) % 100);
        return r;
    }
    if (type == tabletype::Log) {
        r.flags = static_cast<uint8_t>(Next(rng));
        r.byte = static_cast<uint8_t>(Next(rng));
        r.longs[0] = static_cast<uint32_t>(r.time);
        r.words[0] = static_cast<uint16_t>(Next(rng));
        uint64_t n = Next(rng);
        r.text = std::string(LogTexts[n % std::size(LogTexts)]) + " (" + Number(n % 10000) + ")";
        return r;
    }
    // This draw happens for every table of variables, sampling ones too, so a sampling table's
    // generator moves on by one value before its sample.
    r.id = static_cast<uint16_t>(t.variable + Next(rng) % t.variables);
    if (t.store != TableStore::History) {
        if (IsSampling(t.spec.key)) {
            r.id = t.variable;
            r.dataType = t.spec.format;
            if (t.spec.wave) {
                r.value = WaveSample(t, atMs, rng);
                return r;
            }
            uint64_t n = Next(rng);
            switch (t.spec.format) {
            case 0:
                r.value = static_cast<uint32_t>(n & 0xFF);
                break;
            case 1:
                r.value = static_cast<uint32_t>(n & 0xFFFF);
                break;
            case 2:
                r.value = SignExtend(static_cast<uint32_t>(n), 16);
                break;
            default:
                r.value = SamplingIsReal(t) ? RandomReal(rng) : static_cast<uint32_t>(n);
                break;
            }
            return r;
        }
        r.analog = type == tabletype::Analog;
        if (t.store == TableStore::MemoryFamily0 && t.osVersion >= 5000)
            r.terminal = static_cast<uint8_t>(Next(rng) % t.spec.terminals);
        uint64_t n = Next(rng);
        if (!r.analog)
            r.value = static_cast<uint32_t>(n & 1);
        else
            r.value = t.store == TableStore::MemoryFamily0 ? SignExtend(static_cast<uint32_t>(n), 16)
                                                           : static_cast<uint32_t>(n);
        return r;
    }
    r.dataType = TypeOfVariable(t, r.id);
    r.analog = r.dataType != 0;
    static const uint8_t qualities[] = {0, 1, 2, 4, 5};
    // A quality of -1 draws one of 0, 1, 2, 4 and 5.
    r.quality = t.spec.quality >= 0 ? static_cast<uint8_t>(t.spec.quality)
                                    : qualities[Next(rng) % std::size(qualities)];
    uint64_t n = Next(rng);
    // A real (type 4) takes another draw through RandomReal; type 0 replaces its widened value
    // with n's low bit.
    r.value = r.dataType == 4 ? RandomReal(rng) : WidenHistoryValue(r.dataType, static_cast<uint32_t>(n));
    if (r.dataType == 0)
        r.value = static_cast<uint32_t>(n & 1);
    return r;
}

bool ResolveLayout(CUnitModel& model, CLoggedTable& t, std::string* error)
{
    const CTableSpec& s = t.spec;
    const bool family0 = t.store == TableStore::MemoryFamily0;
    CMemoryRing& r = t.ring;
    // The ring starts empty each time, so the pointer and the wrapped flag begin at zero.
    r = {};
    if (IsSampling(s.key)) {
        r.entrySize = SampleSize(t);
        bool banked = family0 && t.osVersion >= 5130;
        if (s.bank != 0 && !banked)
            return Fail(error, "bank= needs a family-0 unit of OS 5130 or later");
        if (s.extended && !banked)
            return Fail(error, "extended= needs a family-0 unit of OS 5130 or later");
        // An extended ring also takes bank + 1, so it can start no higher than bank 126.
        if (s.bank > (s.extended ? MaxBank - 1 : MaxBank))
            return Fail(error, "bank " + Number(s.bank) + " is beyond the banks the descriptor names");
        r.bank = s.bank;
        r.bottom = s.bottom.value_or(static_cast<uint16_t>(SamplingBottom + s.key.address * SamplingSpacing));
    } else {
        r.entrySize = ChronoEntrySize(t);
        r.bank = family0 ? 0 : SystemArea;
        // Family-0 chronologies live in bank 0, the others in the system area, each with its own
        // bottom when bottom= is absent.
        uint16_t fallback = family0 ? (s.key.type == tabletype::Digital ? 0x2000 : 0x2800)
                                    : (s.key.type == tabletype::Digital ? 0x1000 : 0x2000);
        r.bottom = s.bottom.value_or(fallback);
    }
    if (s.base < 0x0100 || s.base > OsBaseAddress)
        return Fail(error, "base= must lie from 0x0100 to 0xFFFC");
    if (s.extended) {
        if (!s.top)
            return Fail(error, "an extended table needs top= (its end in the next bank)");
        if (s.capacity)
            return Fail(error, "an extended table holds what fits: no capacity=");
        r.extended = true;
        // The ring's first part ends at its bank's limit and the rest goes up to top in the next
        // bank, so top gives its end, not a capacity.
        r.limit = BankLimit(t.osVersion, r.bank, s.base);
        r.top = *s.top;
        if (r.bottom >= r.limit || r.top == 0)
            return Fail(error, "an extended table needs bottom below the bank limit and top above 0");
    } else {
        if (s.top)
            return Fail(error, "top= is for extended tables; give capacity=");
        uint32_t capacity = s.capacity.value_or(DefaultCapacity);
        // Computed in 64 bits so a large capacity cannot wrap: 256 family-0 digital entries of 8
        // bytes from 0x2000 end at 0x2800, where the analog chronology's bottom lies.
        uint64_t end = uint64_t{r.bottom} + uint64_t{capacity} * r.entrySize;
        // In family 0's bank 0 the ring must end below the operating system's base.
        uint32_t ceiling = family0 && r.bank == 0 ? s.base : 0xFFFF;
        if (capacity == 0 || end > ceiling)
            return Fail(error, "the ring (" + Number(capacity) + " entries of " + Number(r.entrySize) +
                                   " bytes from " + Number(r.bottom) + ") runs past " + Number(ceiling));
        r.top = static_cast<uint16_t>(end);
    }
    // An extended ring's size follows from bottom, limit and top, so it may not hold whole
    // entries; WriteRing needs it to.
    if (r.Size() % r.entrySize != 0)
        return Fail(error, "the ring's " + Number(r.Size()) + " bytes do not hold whole entries of " +
                               Number(r.entrySize));
    for (const auto& [key, other] : model.logged.tables) {
        // The table this key names is being replaced and history tables have no ring, so both are
        // skipped.
        if (key == s.key || !other.IsMemory())
            continue;
        for (const CInterval& a : Intervals(r))
            for (const CInterval& b : Intervals(other.ring))
                if (a.area == b.area && a.from < b.to && b.from < a.to)
                    return Fail(error, "the table overlaps another table's ring");
    }
    for (const CInterval& a : Intervals(r))
        EnsureArea(model, a.area, a.to);
    // Before OS 5300 the descriptor carries no base: bank 0's limit is read from memory.
    if (family0 && IsSampling(s.key) && t.osVersion < 5300) {
        // All of bank 0 is sized so that the base fits at OsBaseAddress, high byte first.
        EnsureArea(model, 0, 0x10000);
        model.areas[0][OsBaseAddress] = static_cast<uint8_t>(s.base >> 8);
        model.areas[0][OsBaseAddress + 1] = static_cast<uint8_t>(s.base & 0xFF);
    }
    return true;
}

bool ResolveSampling(CLoggedTable& t, std::string* error)
{
    const CTableSpec& s = t.spec;
    if (s.format > 3 || s.valueType > 3)
        return Fail(error, "format= takes 0-3 and type= 0-3");
    if (t.store == TableStore::Memory0101 && s.format == 1)
        return Fail(error, "a type-0x0101 descriptor gives a record size, not a format: 2-byte tables are "
                           "signed (format 2)");
    uint32_t p = t.stepMs;
    // Each memory store names a period its own way: family 0 from OS 5000 by code, older family 0
    // as a count and a unit, type 0x0101 in whole minutes up to 0xFFFF.
    if (t.store == TableStore::MemoryFamily0 && t.osVersion >= 5000) {
        if (!PeriodCode(p))
            return Fail(error,
                        "period " + Number(p) +
                            " ms has no period code (1, 2, 4, 5, 10, 15, 30 s ... 12 h; 1, 10, 20 ms)");
    } else if (t.store == TableStore::MemoryFamily0) {
        if (!LegacyPeriod(p))
            return Fail(error, "period " + Number(p) + " ms is not 1-255 seconds, minutes or hours");
    } else if (t.store == TableStore::Memory0101) {
        if (p % 60000 != 0 || p / 60000 > 0xFFFF)
            return Fail(error, "a type-0x0101 table's period is whole minutes");
    }
    return true;
}

CLoggedTable* Table(CUnitModel& model, CTableKey key, std::string* error)
{
    // Null with the reason when no table has this key.
    CLoggedTable* t = model.logged.Find(key);
    if (!t)
        Fail(error, "no table of type " + Number(key.type) + " at address " + Number(key.address));
    return t;
}

} // namespace

std::pair<uint8_t, uint16_t> CMemoryRing::Place(uint32_t offset) const
{
    // With bottom 0x7000 and limit 0x8000, offset 0x0FFF is 0x7FFF in the ring's bank and offset
    // 0x1000 is 0 in the next bank.
    if (!extended || offset < limit - bottom)
        return {bank, static_cast<uint16_t>(bottom + offset)};
    return {static_cast<uint8_t>(bank + 1), static_cast<uint16_t>(offset - (limit - bottom))};
}

std::vector<CLoggedRecord> CLoggedTable::Held() const
{
    size_t keep = written.size();
    if (IsMemory())
        keep = std::min<size_t>(keep, ring.Capacity());
    std::vector<CLoggedRecord> out;
    for (auto it = written.end() - static_cast<std::ptrdiff_t>(keep); it != written.end(); ++it)
        if (!it->raw)
            out.push_back(*it);
    return out;
}

std::optional<TableStore> StoreOf(const CUnitModel& model)
{
    if (!model.device)
        return std::nullopt;
    // Family is tested before type, so a family-0 unit of type 0x0101 keeps family-0 tables.
    if (model.device->family == 0)
        return TableStore::MemoryFamily0;
    if (model.device->type == 0x0101)
        return TableStore::Memory0101;
    if (model.device->IsOsc())
        return TableStore::History;
    return std::nullopt;
}

bool AddLoggedTable(CUnitModel& model, const CTableSpec& spec, std::string* error)
{
    auto store = StoreOf(model);
    if (!store)
        return Fail(error, "the unit keeps no logged tables: a device line of family 0, type 0x0101 or "
                           "families 5 to 8 comes first");
    const CTableKey key = spec.key;
    bool memory = *store != TableStore::History;
    if (memory && !(key == DigitalChrono || key == AnalogChrono || (IsSampling(key) && key.address <= 255)))
        return Fail(error, "this unit keeps chronologies and sampling tables 0-255 only");
    if (!memory && key.type > 31)
        return Fail(error, "history table types are 0-31");
    if (spec.count > MaxSetupRecords)
        return Fail(error, "count= takes at most " + Number(MaxSetupRecords));

    CLoggedTable t;
    t.spec = spec;
    t.store = *store;
    t.osVersion = model.device->version;
    CTableSpec& s = t.spec;
    t.stepMs = s.stepMs.value_or(DefaultStepMs);
    if (IsSampling(key) && t.stepMs == 0)
        return Fail(error, "a sampling table needs a period");
    // Sampling tables, and history tables with an address, log one variable; sampling table n
    // defaults to variable 0x0100 + n, and a table of several variables to 8 from 1.
    bool single = IsSampling(key) || (!memory && key.address != NoAddress);
    s.variable = s.variable.value_or(IsSampling(key) ? static_cast<uint16_t>(0x0100 + key.address)
                                                     : (single ? key.address : 1));
    s.variables = s.variables.value_or(single ? 1 : 8);
    t.variable = *s.variable;
    t.variables = *s.variables;
    // Variable 0xFFF9 with 8 variables would end at 0x10000 and is refused.
    if (t.variables == 0 || t.variables > 256 || uint32_t{t.variable} + t.variables - 1 > 0xFFFF)
        return Fail(error, "variables= takes 1-256 identifiers within 0-65535");
    if (memory && !IsSampling(key) && uint32_t{t.variable} + t.variables - 1 > 0x7FFF)
        return Fail(error, "chronology identifiers have 15 bits");
    if (s.terminals == 0)
        return Fail(error, "terminals= is at least 1");
    // Sampling tables offer compression by default; digital tables default to data type 0, the
    // others to 3.
    s.compression = s.compression.value_or(IsSampling(key) ? Compression::Offer : Compression::Never);
    s.dataType = s.dataType.value_or(key.type == tabletype::Digital ? 0 : 3);
    if (*s.dataType < -1 || *s.dataType > 15 || s.quality < -1 || s.quality > 15)
        return Fail(error, "datatype= and quality= take 0-15");
    if (s.blockLimit > 63)
        return Fail(error, "block= takes 1-63");

    // The period and format are checked first; CheckWave then reads the format and ResolveLayout
    // needs it for the entry size, and only the layout touches the model.
    if (IsSampling(key) && memory && !ResolveSampling(t, error))
        return false;
    if (s.wave && !CheckWave(t, error))
        return false;
    if (memory && !ResolveLayout(model, t, error))
        return false;

    // The generator starts from the seed, so the same spec draws the same records.
    t.rng = s.seed;
    int64_t startMs = s.start * 1000;
    if (IsSampling(key) && memory && t.stepMs < 1000 && s.count > 0) {
        // The descriptor times the newest sample in whole seconds.
        int64_t span = int64_t{s.count - 1} * t.stepMs;
        // With 5 samples every 100 ms the span is 400 ms, rounded up to 1000, so the start moves
        // on by 600 ms and the newest sample falls on a whole second.
        startMs += (span + 999) / 1000 * 1000 - span;
    }
    t.nextMs = startMs;
    // Any table of the same key is replaced; the new one is placed first because Draw and Store
    // work on the table in the map.
    model.logged.tables.erase(key);
    CLoggedTable& placed = model.logged.tables.emplace(key, std::move(t)).first->second;
    for (uint32_t i = 0; i < s.count; ++i) {
        Store(model, placed, Draw(placed, placed.nextMs));
        placed.nextMs += placed.stepMs;
    }
    // Counted over every table after this one is in place.
    UpdateSamplingCount(model, *store);
    return true;
}

bool AppendLogged(CUnitModel& model, CTableKey key, size_t count, std::optional<int64_t> atMs,
                  uint32_t spacingMs, std::string* error)
{
    // Appends without a variable of its own.
    return AppendLogged(model, key, CAppendSpec{count, atMs, spacingMs, std::nullopt}, error);
}

bool AppendLogged(CUnitModel& model, CTableKey key, const CAppendSpec& asked, std::string* error)
{
    CLoggedTable* t = Table(model, key, error);
    if (!t)
        return false;
    const size_t count = asked.count;
    const std::optional<int64_t> atMs = asked.atMs;
    const uint32_t spacingMs = asked.spacingMs;
    if (asked.variable) {
        if (key.type == tabletype::Alarm || key.type == tabletype::Log)
            return Fail(error, "alarm and log tables have no variables");
        if (IsSampling(key) && *asked.variable != t->variable)
            return Fail(error, "a sampling table logs its one variable, " + Number(t->variable));
        if (t->IsMemory() && !IsSampling(key) && *asked.variable > 0x7FFF)
            return Fail(error, "chronology identifiers have 15 bits");
    }
    // The generator draws as for a table of that one variable, then goes back to its own.
    const uint16_t variable = t->variable, variables = t->variables;
    // The override holds only for this call; CRestore puts the table's variables back on every
    // return, failures included.
    if (asked.variable) {
        t->variable = *asked.variable;
        t->variables = 1;
    }
    struct CRestore
    {
        CLoggedTable& t;
        uint16_t variable, variables;
        ~CRestore()
        {
            t.variable = variable;
            t.variables = variables;
        }
    } restore{*t, variable, variables};
    if (count > MaxSetupRecords)
        return Fail(error, "at most " + Number(MaxSetupRecords) + " records at once");
    if (IsSampling(key) && t->IsMemory()) {
        // Step 100 ms needs a multiple of 10 samples.
        if (t->stepMs < 1000 && count % (1000 / t->stepMs) != 0)
            return Fail(error, "a millisecond table takes whole seconds of samples: a multiple of " +
                                   Number(1000 / t->stepMs));
        // Memory samples follow the table's own time, whatever atMs and spacingMs say.
        for (size_t i = 0; i < count; ++i) {
            Store(model, *t, Draw(*t, t->nextMs));
            t->nextMs += t->stepMs;
        }
        return true;
    }
    // Without atMs the records start at the unit clock's time, in whole seconds.
    int64_t base = atMs.value_or(model.clock.HostTime(model.LocalClock()) * 1000);
    for (size_t i = 0; i < count; ++i) {
        int64_t at = base + static_cast<int64_t>(i) * spacingMs;
        CLoggedRecord r = Draw(*t, at);
        // An alarm that comes now is neither acknowledged nor over.
        if (key.type == tabletype::Alarm) {
            r.flags = 0;
            r.longs[1] = 0;
        }
        Store(model, *t, std::move(r));
        // nextMs ends one period after the last record appended.
        t->nextMs = at + t->stepMs;
    }
    return true;
}

bool AppendLoggedRecord(CUnitModel& model, CTableKey key, const CLoggedRecord& given, std::string* error)
{
    CLoggedTable* t = Table(model, key, error);
    if (!t)
        return false;
    CLoggedRecord r = given;
    // A given record is never raw, and its milliseconds count only where the table keeps them.
    r.raw = false;
    if (!KeepsMs(*t))
        r.ms = 0;
    if (r.ms > 999)
        return Fail(error, "milliseconds run 0-999");
    if (key.type == tabletype::Alarm) {
        r.time = r.longs[0];
        // An alarm's or log's time comes from longs[0], and its texts must fit in one get-next
        // reply (MaxRecordBytes).
        if (AlarmRecordSize(r) > MaxRecordBytes)
            return Fail(error, "the alarm's texts do not fit in one reply");
    } else if (key.type == tabletype::Log) {
        r.time = r.longs[0];
        if (LogRecordSize(r) > MaxRecordBytes)
            return Fail(error, "the log text does not fit in one reply");
    } else if (!t->IsMemory()) {
        r.analog = r.dataType != 0;
        // A history value is widened as a download would widen it, and a digital one reduced to 0
        // or 1.
        r.value = r.dataType == 0 ? (r.value != 0 ? 1 : 0) : WidenHistoryValue(r.dataType, r.value);
    } else if (IsSampling(key)) {
        // A sample is taken at the table's period whatever the time given.
        int64_t at = t->nextMs;
        if (t->stepMs < 1000)
            return Fail(error, "a millisecond table takes whole seconds of samples: use AppendLogged");
        // The given time is replaced: the sample sits at nextMs, and that returns early since
        // nextMs moves by one period, not from the record's time.
        r.time = FloorDivide(at, 1000);
        r.ms = 0;
        r.id = t->variable;
        r.dataType = t->spec.format;
        r.value = NormalizeSample(*t, r.value);
        Store(model, *t, r);
        t->nextMs += t->stepMs;
        return true;
    } else {
        if (r.id > 0x7FFF)
            return Fail(error, "chronology identifiers have 15 bits");
        r.analog = key.type == tabletype::Analog;
        if (!r.analog)
            r.value = r.value != 0 ? 1 : 0;
        else if (t->store == TableStore::MemoryFamily0)
            r.value = SignExtend(r.value, 16);
        if (t->store == TableStore::MemoryFamily0 && !Family0TimeFits(*t, r))
            return Fail(error, "a family-0 chronology holds years 1900 to 2155 only");
    }
    Store(model, *t, r);
    // The next time follows the record just stored, one period after it.
    t->nextMs = r.time * 1000 + r.ms + t->stepMs;
    return true;
}

bool AppendLoggedEntry(CUnitModel& model, CTableKey key, const std::vector<uint8_t>& bytes,
                       std::string* error)
{
    CLoggedTable* t = Table(model, key, error);
    if (!t)
        return false;
    if (!t->IsMemory() || IsSampling(key))
        return Fail(error, "raw entries go into memory chronologies only");
    if (bytes.size() != t->ring.entrySize)
        return Fail(error, "an entry of this table takes " + Number(t->ring.entrySize) + " bytes");
    // The bytes go in as given; the raw placeholder in `written` keeps Held's window in step with
    // the ring's entries.
    WriteRing(model, *t, bytes);
    CLoggedRecord r;
    r.raw = true;
    t->written.push_back(r);
    return true;
}

bool AcknowledgeTableAlarm(CUnitModel& model, uint16_t index, std::string* error)
{
    CLoggedTable* t = Table(model, AlarmTable, error);
    if (!t)
        return false;
    // Searched from the newest, since indexes come back after 0xFFFF and the latest alarm of an
    // index is meant.
    auto it = std::find_if(t->written.rbegin(), t->written.rend(),
                           [&](const CLoggedRecord& r) { return r.words[0] == index; });
    if (it == t->written.rend())
        return Fail(error, "no alarm of index " + Number(index));
    // The first acknowledgement marks the alarm's coming; a second marks its end, only for an
    // alarm that ended (longs[1] not 0).
    if (!(it->flags & alarmflag::Acknowledged))
        it->flags |= alarmflag::Acknowledged;
    else if (it->longs[1] != 0 && !(it->flags & alarmflag::EndAcknowledged))
        it->flags |= alarmflag::EndAcknowledged;
    else
        return Fail(error, "alarm " + Number(index) + " has nothing left to acknowledge");
    // A new change number lets readers see that the alarm changed.
    it->change = ++t->lastChange;
    return true;
}

} // namespace unitsim
