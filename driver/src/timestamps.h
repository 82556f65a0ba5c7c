// The timestamps file of partial downloads: per station key and table, where the previous
// partial download ended. Shared by every process of the user under "TDriverFileMutex".
//
// Layout (little-endian):
//   0 version 1 | 4 offset of the station list, 68 | 8 stations in use | 12 capacity |
//   16 tables per station | 20 48 reserved zero bytes |
//   68 capacity x 2: station keys, the used ones first |
//   then per used station, tables per station x 4: the time of the last record of each table |
//   then (ours) per used station, tables per station x 4: how many records of that second
//   were delivered (0xFFFFFFFF unknown) | "QXSC" | FNV-1a 32 of every byte before it.
// A file without the counts (as other writers leave it) is read with all counts unknown; a file
// whose counts are there but whose check fails, or whose header does not add up, is rebuilt.
// The file is never changed in place: it is rewritten into a temporary file that is renamed
// over it, so a crash leaves the old file or the new one.
#pragma once

#include "downloadrecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stamps {

constexpr uint32_t kVersion = 1;
constexpr uint32_t kListOffset = 68;
constexpr uint32_t kNewCapacity = 256;
constexpr uint32_t kNewTables = 66;
constexpr uint32_t kMaxCapacity = 65536; // every 16-bit key
constexpr uint32_t kMaxTables = 4096;
constexpr uint64_t kMaxCells = 4u << 20; // stations in use x tables per station
constexpr uint32_t kUnknownCount = 0xFFFFFFFFu;
constexpr char kDefaultName[] = "TimeStmp.dat";
constexpr uint32_t kMutexWaitMs = 60000;

struct CStation
{
    uint16_t key = 0;
    std::vector<uint32_t> times;  // tables per station
    std::vector<uint32_t> counts; // tables per station
};

struct CFileModel
{
    uint32_t capacity = kNewCapacity;
    uint32_t tables = kNewTables;
    std::vector<CStation> stations;
    bool countsPresent = true;
};

// The file's bytes as a model; nullopt (with why) when they cannot be trusted.
std::optional<CFileModel> Parse(std::span<const uint8_t> bytes, std::string& why);
std::vector<uint8_t> Serialize(const CFileModel& model);
// Tables per station grow to 1.5 times the table asked for; false beyond kMaxTables.
bool EnsureTables(CFileModel& model, uint32_t lastTable);
// The station's row, appended when missing; the capacity grows to 1.5 times when full.
CStation& EnsureStation(CFileModel& model, uint16_t key);

// Where table first..first + count - 1 of a station stand (count 0: every table from first that
// the file holds). A missing file, station or table stands at 0. A bad file is rebuilt.
std::vector<download::CResumePoint> ReadTimestamps(uint16_t key, uint32_t first, uint32_t count);
// Keeps where tables of a station now stand: (table, point) pairs, tables 1 and up. FALSE with
// the last error set.
BOOL WriteTimestamps(uint16_t key, const std::vector<std::pair<uint32_t, download::CResumePoint>>& points);

// The file of this process.
std::string TimestampsPath();
bool SetTimestampsPath(std::string_view path);

} // namespace stamps
