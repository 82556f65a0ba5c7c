/* The unit's logged tables and the generators that fill them.
 *
 * Family-0 and type-0x0101 units keep their chronologies and sampling tables as rings in their
 * memory (the bytes live in the model's memory areas, read by function 99), with pointers and
 * descriptors that their own requests hand out; units of families 5 to 8 keep history tables
 * that sessions of function 0x49 read. Every table is written by a generator, deterministic
 * from a seed and its parameters, which keeps the list of records it wrote: the records a
 * download must give back, with their exact times.
 *
 * Tables are named as downloads number them: history type and address (4/0xFFFF the digital
 * chronology, 5/0xFFFF the analog one, 6/N sampling table N, 7/0xFFFF alarms, 9/K logs). */
#ifndef QX_UNITSIM_LOGGEDTABLES_H
#define QX_UNITSIM_LOGGEDTABLES_H

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unitsim {

struct CUnitModel;
class CHandlerTable;
class CUnitLine;

namespace tabletype {
constexpr uint8_t Digital = 4;
constexpr uint8_t Analog = 5;
constexpr uint8_t Sampling = 6;
constexpr uint8_t Alarm = 7;
constexpr uint8_t Log = 9;
} // namespace tabletype

constexpr uint16_t NoAddress = 0xFFFF;

struct CTableKey
{
    uint8_t type = 0;
    uint16_t address = NoAddress;
    auto operator<=>(const CTableKey&) const = default;
};

constexpr CTableKey DigitalChrono{tabletype::Digital, NoAddress};
constexpr CTableKey AnalogChrono{tabletype::Analog, NoAddress};
constexpr CTableKey AlarmTable{tabletype::Alarm, NoAddress};
constexpr CTableKey SamplingTable(uint16_t number)
{
    return {tabletype::Sampling, number};
}
constexpr CTableKey LogTable(uint8_t kind, uint8_t subKind)
{
    return {tabletype::Log, static_cast<uint16_t>(subKind << 8 | kind)};
}

// One record as the unit logged it.
struct CLoggedRecord
{
    int64_t time = 0; // seconds since 1970, UTC
    uint16_t ms = 0;  // 0-999; 0 where the table keeps none
    uint16_t id = 0;  // the variable; a sampling table's variable address
    bool analog = false;
    // History: the status byte's high nibble. Sampling tables: the value format (0-3).
    uint8_t dataType = 0;
    uint8_t quality = 0; // history: the status byte's low nibble
    // As a download gives it: widened to 32 bits (signed types sign-extended), real bits kept.
    uint32_t value = 0;
    uint8_t terminal = 0; // family-0 chronologies from OS 5000: entry byte 0
    // Alarm records: flags, byte, words, longs (longs[0] is the time), text, text2.
    // Log records: flags and byte are the two bytes, longs[0] the time, words[0] the 16-bit
    // field, text the text. Texts are in the unit's code page, without NUL.
    uint8_t flags = 0;
    uint8_t byte = 0;
    std::array<uint16_t, 3> words{};
    std::array<uint32_t, 3> longs{};
    std::string text;
    std::string text2;
    // Alarm records: the table's change number when the alarm came, was acknowledged or ended.
    uint32_t change = 0;
    // An entry written as raw bytes (AppendLoggedEntry): not a record a download gives.
    bool raw = false;

    bool operator==(const CLoggedRecord&) const = default;
};

enum class Compression : uint8_t { Never, Offer, Force };

// A memory sampling table's values as a plant's: a sine about the middle of [low, high], one
// rise and fall a cycle from the table's start, each sample off it by a seeded deviation of at
// most `noise`, and never outside the range.
struct CSampleWave
{
    int64_t low = 0;
    int64_t high = 0;
    uint32_t cycleMs = 0;
    int64_t noise = 0;
};

// How a table is set up: what a unit-description line or a test gives. Unset fields take the
// defaults of the unit's family (docs/unitsim.md).
struct CTableSpec
{
    CTableKey key;
    uint32_t count = 0;             // records written at setup
    int64_t start = 1704067200;     // 2024-01-01 00:00:00 UTC: the first record
    std::optional<uint32_t> stepMs; // between records; a sampling table's period
    uint64_t seed = 1;
    std::optional<uint16_t> variable;  // first identifier
    std::optional<uint16_t> variables; // identifiers drawn from variable on

    // Sampling tables.
    uint8_t format = 2;              // 0 byte, 1 unsigned 16, 2 signed 16, 3 32 bits
    uint8_t valueType = 1;           // 0-3
    std::optional<CSampleWave> wave; // none: values drawn whole from the seed

    // Memory tables (family 0, type 0x0101).
    std::optional<uint32_t> capacity; // entries
    std::optional<uint16_t> bottom;
    uint8_t bank = 0;
    bool extended = false;
    std::optional<uint16_t> top; // extended: the end in bank + 1
    uint16_t base = 0xC000;      // family 0: the operating system's base
    uint8_t terminal = 0;
    uint8_t terminals = 1;

    // History tables (families 5 to 8).
    bool ms = true;
    std::optional<Compression> compression;
    bool refuseMs = false;
    std::optional<int> dataType; // -1: one drawn per variable
    int quality = 0;             // -1: drawn per record
    uint8_t blockLimit = 0;      // 0: as many as fit
};

// A ring in the unit's memory: from bottom up to top in one bank, or, extended, from bottom
// up to the bank limit and on from address 0 up to top in the next bank.
struct CMemoryRing
{
    uint8_t bank = 0; // memory area (255 for bank -1)
    uint16_t bottom = 0;
    uint16_t top = 0;
    bool extended = false;
    uint32_t limit = 0;
    uint32_t entrySize = 1;
    uint32_t pointer = 0; // where the next entry goes, counted from bottom
    bool wrapped = false;

    uint32_t Size() const { return extended ? (limit - bottom) + top : static_cast<uint32_t>(top - bottom); }
    uint32_t Capacity() const { return Size() / entrySize; }
    // Bank and address of the byte at an offset from bottom.
    std::pair<uint8_t, uint16_t> Place(uint32_t offset) const;
    // The write pointer as the unit reports it, and whether it lies in the next bank.
    uint16_t PointerAddress() const { return Place(pointer).second; }
    bool PointerInNextBank() const { return extended && pointer >= limit - bottom; }
};

enum class TableStore : uint8_t { MemoryFamily0, Memory0101, History };

struct CLoggedTable
{
    CTableSpec spec; // with every default resolved
    TableStore store = TableStore::History;
    uint16_t osVersion = 0; // family 0: what the entries and descriptor look like
    CMemoryRing ring;       // memory tables
    uint32_t stepMs = 0;
    uint16_t variable = 0;
    uint16_t variables = 1;
    int64_t nextMs = 0; // when the generator writes its next record (sampling: next sample)
    uint64_t rng = 0;
    std::vector<CLoggedRecord> written; // oldest first
    // Alarm tables: the last change number given, and the index of the next new alarm.
    uint32_t lastChange = 0;
    uint16_t nextAlarmIndex = 1;

    bool IsMemory() const { return store != TableStore::History; }
    // Records the unit holds now, oldest first (raw entries left out).
    std::vector<CLoggedRecord> Held() const;
    // Sampling tables: the newest sample's time (ms since 1970); one period before the first
    // while none is written.
    int64_t NewestSampleMs() const { return nextMs - stepMs; }
};

// One open history session: its blocks are cut when it opens, so records written later do
// not change it.
struct CHistorySession
{
    CTableKey key;
    uint64_t opened = 0; // order of opening
    struct CBlock
    {
        bool compressed = false;
        uint8_t count = 0;
        uint8_t bytesPerRecord = 0;
        std::vector<uint8_t> records;
    };
    std::vector<CBlock> blocks;
    size_t next = 0;                // next block to send
    std::optional<uint8_t> lastSeq; // sequence bit of the block sent last
    std::optional<size_t> lastSent; // its index (blocks.size(): the empty block past the end)
};

struct CLoggedTables
{
    std::map<CTableKey, CLoggedTable> tables;
    std::map<uint16_t, CHistorySession> sessions;
    uint16_t nextHandle = 1;
    uint64_t opened = 0;

    const CLoggedTable* Find(CTableKey key) const
    {
        auto it = tables.find(key);
        return it == tables.end() ? nullptr : &it->second;
    }
    CLoggedTable* Find(CTableKey key)
    {
        auto it = tables.find(key);
        return it == tables.end() ? nullptr : &it->second;
    }
};

// At most this many history sessions are open; one more closes the oldest.
constexpr size_t MaxHistorySessions = 16;
// Where units keep the number of their sampling tables: family 0 a byte of bank -1, families
// 5 to 8 a word.
constexpr uint16_t SamplingCountOffset = 0xD0;
constexpr uint16_t HistorySamplingCountWord = 0xFF0B;
// Family 0 before OS 5300: where bank 0's limit lies (two bytes, high first).
constexpr uint16_t OsBaseAddress = 0xFFFC;
// Records one setup writes at most.
constexpr uint32_t MaxSetupRecords = 1000000;

// Which store a unit's tables take; none for a unit without logged tables.
std::optional<TableStore> StoreOf(const CUnitModel& model);

// Sets up a table (replacing one of the same key) and writes its `count` records. False with
// the reason when the unit has no such table or the layout does not fit.
bool AddLoggedTable(CUnitModel& model, const CTableSpec& spec, std::string* error);
// Writes `count` records as the unit logs them: the k-th at atMs + k * spacingMs (ms since
// 1970; none: the unit's clock now). Sampling tables go on at their period instead, a
// millisecond table in whole seconds of samples.
bool AppendLogged(CUnitModel& model, CTableKey key, size_t count, std::optional<int64_t> atMs,
                  uint32_t spacingMs, std::string* error);
// What AppendLogged writes: `count` records, the k-th at atMs + k * spacingMs (ms since 1970;
// none: the unit's clock now), each of variable `variable` when one is given.
struct CAppendSpec
{
    size_t count = 0;
    std::optional<int64_t> atMs;
    uint32_t spacingMs = 0;
    std::optional<uint16_t> variable;
};
bool AppendLogged(CUnitModel& model, CTableKey key, const CAppendSpec& asked, std::string* error);
// Writes one record as given (identifier, value, time...).
bool AppendLoggedRecord(CUnitModel& model, CTableKey key, const CLoggedRecord& record, std::string* error);
// Memory chronologies: writes one entry's bytes as they are (an entry no reader accepts).
bool AppendLoggedEntry(CUnitModel& model, CTableKey key, const std::vector<uint8_t>& bytes,
                       std::string* error);

// Alarm records' flag bits.
namespace alarmflag {
constexpr uint8_t Acknowledged = 0x01;
constexpr uint8_t EndAcknowledged = 0x04;
} // namespace alarmflag

// The alarm table's alarm of that index: acknowledges it, or the end of an ended alarm already
// acknowledged, with a new change number. False with the reason when there is nothing to
// acknowledge (no such alarm, or acknowledged as far as it goes).
bool AcknowledgeTableAlarm(CUnitModel& model, uint16_t index, std::string* error);

// The sampling period codes of family 0 from OS 5000: the period in milliseconds by code.
uint32_t PeriodCodeMs(uint8_t code);

// The unit-description lines of logged tables: chrono, sampling, alarmtable, logtable, history.
bool ParseLoggedLine(const CUnitLine& line, CUnitModel& model);
// 0x18, 0x19, 0x1A and 0x49.
void RegisterLoggedTables(CHandlerTable& table);
void RegisterChronology(CHandlerTable& table);
void RegisterSampling(CHandlerTable& table);
void RegisterHistory(CHandlerTable& table);

} // namespace unitsim

#endif
