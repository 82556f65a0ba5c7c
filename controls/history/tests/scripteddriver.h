// A driver for the history tests: its database download plays a script per table (descriptions,
// blocks of records, a final result), notes what was asked and how many downloads ran at once;
// its logon names the unit's family; its presentation and terminal reads answer from tables.
#ifndef QX_CONTROLS_HISTORY_TESTS_SCRIPTEDDRIVER_H
#define QX_CONTROLS_HISTORY_TESTS_SCRIPTEDDRIVER_H

#include "framework/driverbinding.h"

#include "base/lasterror.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace scripteddriver {

// One 14-byte record, written out field by field.
struct SRecord
{
    uint32_t seconds;
    uint16_t address;
    uint16_t flags;
    uint32_t value;
    uint16_t milliseconds;
};

inline std::vector<unsigned char> Bytes(const std::vector<SRecord>& records)
{
    std::vector<unsigned char> bytes;
    for (const SRecord& r : records) {
        const unsigned char one[14] = {
            uint8_t(r.seconds),       uint8_t(r.seconds >> 8), uint8_t(r.seconds >> 16), uint8_t(r.seconds >> 24),
            uint8_t(r.address),       uint8_t(r.address >> 8), uint8_t(r.flags),         uint8_t(r.flags >> 8),
            uint8_t(r.value),         uint8_t(r.value >> 8),   uint8_t(r.value >> 16),   uint8_t(r.value >> 24),
            uint8_t(r.milliseconds), uint8_t(r.milliseconds >> 8)};
        bytes.insert(bytes.end(), one, one + 14);
    }
    return bytes;
}

// What the download of one table does.
struct STable
{
    std::vector<int32_t> descriptors; // event 6 before the records (c values)
    std::vector<SRecord> records;     // delivered by event 5, blockSize at a time
    int blockSize = 2;
    int announced = -2;               // the total event 5 announces; -2: the records' count
    bool useFinal = false;            // the result holds `final` in place of `records`
    std::vector<SRecord> final;
    DWORD error = 0;                  // non-zero: the download fails with it after the blocks
    int failAtBlock = -1;             // the failure comes before this block (event 5 with b = 0)
};

struct SDriver
{
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, STable> tables;      // by table type
    std::vector<std::string> calls;    // "download 3", "presentation 17", ...
    WORD deviceType = 0x0701;
    WORD versionNumber = 0x0105;
    DWORD logonError = 0; // non-zero: the logon fails with it
    int logons = 0;
    // The unit as the last download was told of it: device type and OS version.
    int32_t downloadDeviceType = -2;
    int32_t downloadOsVersion = -2;
    int running = 0;
    int mostRunning = 0;
    int finished = 0;
    // Downloads wait before their first block while held.
    bool hold = false;
    // Called on the download thread before each block (table, block number).
    std::function<void(int, int)> beforeBlock;
    // Presentation texts by address: name, units, on, off.
    std::map<int, std::vector<std::string>> presentations;
    // Registers of terminal reads (class 1 words, class 2 longs) by address.
    std::map<int, int32_t> registers;
    std::map<int, std::string> texts;

    void Note(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            hold = false;
        }
        changed.notify_all();
    }
};

inline SDriver& Driver()
{
    static SDriver driver;
    return driver;
}

inline int Logon(PellinHandle, uint8_t, const char*, uint16_t, uint32_t, PellinQuorixInfoShort* record, uint32_t)
{
    SDriver& d = Driver();
    std::lock_guard<std::mutex> guard(d.lock);
    ++d.logons;
    if (d.logonError) {
        SetLastError(d.logonError);
        return 0;
    }
    std::memset(record, 0, sizeof *record);
    record->deviceType = d.deviceType;
    record->versionNumber = d.versionNumber;
    record->accessLevel = 2;
    return 1;
}

inline int SetRetries(int)
{
    return 3;
}

inline int Free(void* buffer)
{
    std::free(buffer);
    return 1;
}

inline const char* ErrorText(uint32_t code)
{
    return code == PELLIN_ERR_INVALID_TABLE ? "Invalid Table" : "Scripted error";
}

inline int DownloadDB2(PellinHandle, int32_t deviceType, uint8_t station, uint8_t, uint32_t table,
                       int32_t osVersion, uint32_t, uint32_t, PellinDownloadCallback2 callback,
                       uintptr_t user, void** records, int32_t* count, uint32_t, uintptr_t)
{
    SDriver& d = Driver();
    STable script;
    {
        std::unique_lock<std::mutex> guard(d.lock);
        d.calls.push_back("download " + std::to_string(table));
        d.downloadDeviceType = deviceType;
        d.downloadOsVersion = osVersion;
        d.mostRunning = std::max(d.mostRunning, ++d.running);
        d.changed.notify_all();
        d.changed.wait(guard, [&] { return !d.hold; });
        script = d.tables[int(table)];
    }
    auto end = [&](int result, DWORD error) {
        {
            std::lock_guard<std::mutex> guard(d.lock);
            --d.running;
            ++d.finished;
        }
        d.changed.notify_all();
        SetLastError(error);
        return result;
    };
    for (int32_t descriptor : script.descriptors)
        if (!callback(user, station, 0, 6, int32_t(table), 1, descriptor, nullptr, 0, 0))
            return end(0, PELLIN_ERR_USER_BREAK);
    const std::vector<unsigned char> bytes = Bytes(script.records);
    const int total = int(script.records.size());
    const int announced = script.announced == -2 ? total : script.announced;
    int block = 0;
    for (int sent = 0; sent < total; ++block) {
        if (script.failAtBlock == block) {
            callback(user, station, 0, 5, int32_t(table), 0, -1, nullptr, 0, 0);
            return end(0, script.error);
        }
        std::function<void(int, int)> hook;
        {
            std::lock_guard<std::mutex> guard(d.lock);
            hook = d.beforeBlock;
        }
        if (hook)
            hook(int(table), block);
        sent = std::min(total, sent + script.blockSize);
        if (!callback(user, station, 0, 5, int32_t(table), 1, -1, bytes.data(), sent, announced))
            return end(0, PELLIN_ERR_USER_BREAK);
    }
    if (script.error) {
        callback(user, station, 0, 2, -1, 0, -1, nullptr, 0, 0);
        return end(0, script.error);
    }
    const std::vector<unsigned char> result = script.useFinal ? Bytes(script.final) : bytes;
    void* buffer = std::malloc(result.size() + 1);
    if (!result.empty())
        std::memcpy(buffer, result.data(), result.size());
    *records = buffer;
    *count = int32_t(result.size() / 14);
    return end(1, 0);
}

inline int PresentationParams(PellinHandle, uint8_t, uint16_t address, int32_t, uint32_t,
                              PellinPresentationParams* record, uint32_t)
{
    SDriver& d = Driver();
    d.Note("presentation " + std::to_string(address));
    std::lock_guard<std::mutex> guard(d.lock);
    auto found = d.presentations.find(address);
    if (found == d.presentations.end()) {
        SetLastError(PELLIN_ERR_COMMUNICATION);
        return 0;
    }
    const std::vector<std::string>& texts = found->second;
    auto put = [](char* field, size_t size, const std::string& text) {
        std::strncpy(field, text.c_str(), size - 1);
    };
    put(record->text2, sizeof record->text2, texts[0]);
    put(record->text4, sizeof record->text4, texts[1]);
    put(record->trueText, sizeof record->trueText, texts[2]);
    put(record->falseText, sizeof record->falseText, texts[3]);
    return 1;
}

inline int ReadAbsolute(PellinHandle, uint8_t, int32_t, uint16_t address, int32_t count, int32_t* values, uint32_t)
{
    SDriver& d = Driver();
    std::lock_guard<std::mutex> guard(d.lock);
    for (int i = 0; i < count; ++i) {
        auto found = d.registers.find(address + i);
        values[i] = found == d.registers.end() ? 0 : found->second;
    }
    return 1;
}

inline int ReadString(PellinHandle, uint8_t, uint16_t address, char* buffer, uint32_t length, uint32_t)
{
    SDriver& d = Driver();
    std::lock_guard<std::mutex> guard(d.lock);
    auto found = d.texts.find(address);
    const std::string text = found == d.texts.end() ? "" : found->second;
    std::strncpy(buffer, text.c_str(), length ? length - 1 : 0);
    if (length)
        buffer[length - 1] = 0;
    return 1;
}

// The table the driver binding is given while a test runs.
inline const SPellinDriver& Table()
{
    static SPellinDriver table = [] {
        SPellinDriver t{};
        t.PellinLogonA = &Logon;
        t.PellinSetNumberOfRetries = &SetRetries;
        t.PellinFree = &Free;
        t.PellinGetErrorStringA = &ErrorText;
        t.PellinDownloadDB2 = &DownloadDB2;
        t.PellinReadPresentationParams = &PresentationParams;
        t.PellinReadAbsolute = &ReadAbsolute;
        t.PellinReadStringAbsoluteA = &ReadString;
        return t;
    }();
    return table;
}

// Clears the script for the next test.
inline void Reset()
{
    SDriver& d = Driver();
    std::lock_guard<std::mutex> guard(d.lock);
    d.tables.clear();
    d.calls.clear();
    d.deviceType = 0x0701;
    d.versionNumber = 0x0105;
    d.logonError = 0;
    d.logons = 0;
    d.downloadDeviceType = -2;
    d.downloadOsVersion = -2;
    d.running = 0;
    d.mostRunning = 0;
    d.finished = 0;
    d.hold = false;
    d.beforeBlock = nullptr;
    d.presentations.clear();
    d.registers.clear();
    d.texts.clear();
}

} // namespace scripteddriver

#endif
