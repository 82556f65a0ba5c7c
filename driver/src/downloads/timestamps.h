// The timestamps file of partial downloads: per station key and table, where the previous
// partial download ended. Shared by every process of the user under "TDriverFileMutex".
//
// Layout (little-endian):
//   0 version 1 | 4 offset of the station list, 68 | 8 stations in use | 12 capacity |
//   16 tables per station | 20 48 reserved zero bytes |
//   68 capacity x 2: station keys, the used ones first |
//   then per used station, tables per station x 4: the time of the last record of each table |
//   then (ours) per used station, tables per station x 4: how many records of that second
//   were delivered (0xFFFFFFFF unknown) | per used station, tables per station x 4: the slot
//   of the newest entry delivered of a table in a ring of the unit's memory (0xFFFFFFFF none)
//   | the same again: the print of that entry | 4: count of history positions | per history
//   position 16 bytes: station key (2), history type (1), 0, address (2), 0 (2), time (4),
//   count (4) | "QXS2" | FNV-1a 32 of every byte before it.
// History positions keep where table 0 stands when it is a history table without a place
// among the numbered tables. An earlier file of ours ends after the counts with "QXSC" and the
// check. A file without our part (as other writers leave it) is read with all counts unknown;
// a file whose part is there but whose check fails, or whose header does not add up, is
// rebuilt.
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
constexpr uint32_t kMaxHistoryPositions = 4096;
constexpr char kDefaultName[] = "TimeStmp.dat";
constexpr uint32_t kMutexWaitMs = 60000;

struct CStation
{
    uint16_t key = 0;
    // Tables per station each.
    std::vector<uint32_t> times;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> slots;
    std::vector<uint32_t> prints;
};

// Where a history table named by its type and address stands, for one station.
struct CHistoryPosition
{
    uint16_t key = 0;
    uint8_t type = 0;
    uint16_t address = 0;
    download::CResumePoint point;
};

struct CFileModel
{
    uint32_t capacity = kNewCapacity;
    uint32_t tables = kNewTables;
    std::vector<CStation> stations;
    std::vector<CHistoryPosition> history;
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
// Where a history table of a station stands; at 0 when the file has no position for it.
download::CResumePoint ReadHistoryPosition(uint16_t key, uint8_t type, uint16_t address);
// Keeps where tables of a station now stand: (table, point) pairs, tables 1 and up, and the
// positions of history tables named by type and address. FALSE with the last error set.
BOOL WriteTimestamps(uint16_t key, const std::vector<std::pair<uint32_t, download::CResumePoint>>& points,
                     const std::vector<CHistoryPosition>& history = {});

// The file of this process.
std::string TimestampsPath();
bool SetTimestampsPath(std::string_view path);

} // namespace stamps
