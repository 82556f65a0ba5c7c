// The fake driver: a unit made of a map of values, with logons and reads that fail on request.
#include "enginetest.h"

#include <cstring>

namespace enginetest {

// Stands in for the driver with functions backed by one process-wide unit: reads and writes go to
// a map keyed by (driver type, address), and each driver call is noted in the unit's call list.
// Logons and reads fail while the test's counters ask. CFakeDriver's constructor resets the unit
// and installs the table, and its destructor removes the table. Because the constructor clears the
// unit's fields, a test sets them after constructing CFakeDriver.
SFakeUnit& FakeUnit()
{
    static SFakeUnit unit;
    return unit;
}

namespace {

void Note(const std::string& call)
{
    // The note is taken under the unit's lock, as the values and onRead are, so notes from
    // concurrent calls don't interleave in the list.
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    FakeUnit().calls.push_back(call);
}

int FakeLogonA(PellinHandle, uint8_t, const char*, uint16_t, uint32_t, PellinQuorixInfoShort* record,
               uint32_t)
{
    SFakeUnit& unit = FakeUnit();
    ++unit.logons;
    Note("logon");
    // Each refused logon uses up one failure: with logonFailures at 2, the first two logons fail
    // and the third returns deviceType and access level 2.
    if (unit.logonFailures > 0) {
        --unit.logonFailures;
        SetLastError(PELLIN_ERR_COMMUNICATION);
        return 0;
    }
    record->deviceType = unit.deviceType;
    record->accessLevel = 2;
    return 1;
}

int FakeReadAbsolute(PellinHandle, uint8_t, int32_t type, uint16_t address, int32_t count, int32_t* values,
                     uint32_t)
{
    SFakeUnit& unit = FakeUnit();
    Note("read " + std::to_string(type) + " " + std::to_string(address) + " " + std::to_string(count));
    // onRead is copied under the lock and called after the lock is released, so a hook that itself
    // takes the non-recursive unit lock doesn't deadlock.
    std::function<void()> onRead;
    {
        std::lock_guard<std::mutex> guard(unit.lock);
        onRead = unit.onRead;
    }
    if (onRead)
        onRead();
    // A nonzero readFailuresError fails every read, with that number as the last error, until it
    // is reset; the hook has already run by then.
    if (unit.readFailuresError) {
        SetLastError(DWORD(unit.readFailuresError.load()));
        return 0;
    }
    std::lock_guard<std::mutex> guard(unit.lock);
    // For type 2 the values are two addresses apart: address 0x10 with count 3 looks up 0x10, 0x12
    // and 0x14. Other types step by one, and an address not in the map reads as 0.
    const int step = type == 2 ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto found = unit.values.find({type, address + step * i});
        values[i] = found == unit.values.end() ? 0 : found->second;
    }
    return 1;
}

int FakeWriteAbsolute(PellinHandle, uint8_t, int32_t type, uint16_t address, int32_t count,
                      const int32_t* values, uint32_t)
{
    Note("write " + std::to_string(type) + " " + std::to_string(address) + " " + std::to_string(count));
    // Counts outside 1..125 are refused before anything is stored. Stored values land at address+i
    // for every type.
    if (count <= 0 || count > 125) {
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        return 0;
    }
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    for (int i = 0; i < count; ++i)
        FakeUnit().values[{type, address + i}] = values[i];
    return 1;
}

int FakeSetNumberOfRetries(int count)
{
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    FakeUnit().retries.push_back(count);
    // Returns the count in force before the call, which is 3 after a reset, and keeps each request
    // in retries.
    const int previous = FakeUnit().retriesNow;
    FakeUnit().retriesNow = count;
    return previous;
}

const char* FakeErrorString(uint32_t code)
{
    if (code == ERROR_FILE_NOT_FOUND)
        return "The file or device was not found.";
    return code == PELLIN_ERR_ILLEGAL_DATA_ADDRESS ? "Illegal data address" : "Communication error";
}

} // namespace

CFakeDriver::CFakeDriver()
{
    SFakeUnit& unit = FakeUnit();
    {
        std::lock_guard<std::mutex> guard(unit.lock);
        unit.values.clear();
        unit.calls.clear();
        unit.retries.clear();
        unit.retriesNow = 3;
        unit.deviceType = 0x0101;
        unit.onRead = nullptr;
    }
    unit.logonFailures = 0;
    unit.logons = 0;
    unit.readFailuresError = 0;
    SPellinDriver table{};
    table.PellinLogonA = &FakeLogonA;
    table.PellinReadAbsolute = &FakeReadAbsolute;
    table.PellinWriteAbsolute = &FakeWriteAbsolute;
    table.PellinSetNumberOfRetries = &FakeSetNumberOfRetries;
    table.PellinGetErrorStringA = &FakeErrorString;
    SetPellinDriverForTest(&table);
}

CFakeDriver::~CFakeDriver()
{
    // Only the hook is cleared here; values, calls and counters stay as the test left them until
    // the next constructor resets them.
    SetPellinDriverForTest(nullptr);
    std::lock_guard<std::mutex> guard(FakeUnit().lock);
    FakeUnit().onRead = nullptr;
}

} // namespace enginetest
