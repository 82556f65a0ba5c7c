// The timestamps file: its layout, and reading and rewriting it under the file mutex.
#include "timestamps.h"

#include "attach.h"
#include "base/lasterror.h"
#include "base/textconv.h"
#include "base/winerror.h"
#include "commerror.h"
#include "diaglog.h"
#include "kernel/sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stamps {

namespace {

// Our part of the file: counts only (an earlier form), or counts, slots, prints and history
// positions.
constexpr uint8_t kCountsMagic[4] = {'Q', 'X', 'S', 'C'};
// Marks the full form, which is the only form Serialize writes.
constexpr uint8_t kPositionsMagic[4] = {'Q', 'X', 'S', '2'};
// The trailer is a 4-byte magic followed by a 4-byte FNV-1a check.
constexpr size_t kTrailerSize = 8;
// A history entry holds key (2 bytes), type (1), a pad byte, address (2), two pad bytes, time (4)
// and delivered count (4).
constexpr size_t kHistoryEntrySize = 16;
// Bounds g_path including its terminator; SetTimestampsPath rejects paths of 260 characters or
// more.
constexpr size_t kMaxPath = 260;

// The file of this process, set at load to the current directory's default name. Plain storage:
// it is set by the library's constructor, which may run before other initialisers.
char g_path[kMaxPath] = {};
// Guards g_path between TimestampsPath and SetTimestampsPath; the load-time constructor writes
// without it.
std::mutex g_pathLock;

// The buffer is twice kMaxPath so the joined text is not cut short before its length is checked.
// When getcwd fails or the join is too long, the bare default name is used, relative to the
// current directory. A current directory of "/" gives "/name" rather than "//name".
__attribute__((constructor)) void SetDefaultPath()
{
    char directory[kMaxPath];
    char path[2 * kMaxPath];
    path[0] = '\0';
    if (getcwd(directory, sizeof directory))
        snprintf(path, sizeof path, "%s/%s", strcmp(directory, "/") ? directory : "", kDefaultName);
    if (!path[0] || strlen(path) >= kMaxPath)
        snprintf(path, sizeof path, "%s", kDefaultName);
    memcpy(g_path, path, strlen(path) + 1);
}

// Little-endian. Callers check the offset first, because span indexing does no bounds check.
uint32_t StampGet32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void StampPut32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// Byte offset where the times rows end: the header up to kListOffset, a 2-byte key for every
// capacity slot, then 4 bytes per table for each used station. For example, capacity 10, 8 tables
// and 3 stations give kListOffset + 20 + 96.
uint64_t TimesEnd(uint64_t capacity, uint64_t tables, uint64_t used)
{
    return kListOffset + 2 * capacity + 4 * tables * used;
}

// The list at full capacity, then 16 bytes per cell for the four rows (times, counts, slots,
// prints), the history count, the most history entries and the trailer.
uint64_t LargestFile()
{
    return TimesEnd(kMaxCapacity, 1, 0) + 16 * kMaxCells + 4 + kHistoryEntrySize * kMaxHistoryPositions +
           kTrailerSize;
}

bool MagicAt(std::span<const uint8_t> bytes, size_t at, const uint8_t (&magic)[4])
{
    return at + 4 <= bytes.size() && std::equal(std::begin(magic), std::end(magic), bytes.begin() + at);
}

// Keeps the four rows the same length. New cells get the same missing values Serialize writes for
// short rows.
void ResizeRows(CStation& station, uint32_t tables)
{
    station.times.resize(tables, 0);
    station.counts.resize(tables, kUnknownCount);
    station.slots.resize(tables, download::CResumePoint::kNoSlot);
    station.prints.resize(tables, 0);
}

// Maps an errno value to a driver error code by offset.
DWORD RuntimeError(int error)
{
    return PELLIN_ERR_RUNTIME_BASE + DWORD(error);
}

// Holds "TDriverFileMutex" for one operation.
class CFileMutex
{
public:
    // Waits up to kMutexWaitMs. On failure Held() is false and Error() holds the reason, which
    // WriteTimestamps passes to SetLastError.
    CFileMutex()
    {
        HANDLE mutex = TimestampsFileMutex();
        if (!mutex) {
            WriteDiagnosticLog(1, "WaitForFileMutex failed, GetLastError()=%d", int(ERROR_INVALID_HANDLE));
            m_error = ERROR_INVALID_HANDLE;
            return;
        }
        DWORD wait = WaitForSingleObject(mutex, kMutexWaitMs);
        // WAIT_ABANDONED still gives this thread ownership, so the mutex is kept and released
        // later.
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
            // A holder that died left the old file or the new one whole (never a half-written
            // file), so going on is safe.
            if (wait == WAIT_ABANDONED)
                WriteDiagnosticLog(1,
                                   "WaitForFileMutex : a holder of the file mutex died; the file is whole");
            m_mutex = mutex;
            return;
        }
        if (wait == WAIT_TIMEOUT) {
            WriteDiagnosticLog(1, "WaitForFileMutex failed - timeout");
            m_error = ERROR_TIMEOUT;
        } else {
            m_error = GetLastError();
            WriteDiagnosticLog(1, "WaitForFileMutex failed, GetLastError()=%d", int(m_error));
        }
    }
    ~CFileMutex()
    {
        if (m_mutex)
            ReleaseMutex(m_mutex);
    }
    // Not copyable, so the mutex is released exactly once.
    CFileMutex(const CFileMutex&) = delete;
    CFileMutex& operator=(const CFileMutex&) = delete;

    bool Held() const { return m_mutex != nullptr; }
    DWORD Error() const { return m_error; }

private:
    HANDLE m_mutex = nullptr;
    DWORD m_error = 0;
};

// Missing means the file does not exist; Unreadable means open failed otherwise; Bad means it was
// read but could not be parsed or was too large.
enum class Loaded { Missing, Unreadable, Bad, Good };

// Reads the whole file, bounded by the largest file the layout allows.
Loaded LoadFile(const std::string& path, CFileModel& model, int& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        // Only ENOENT counts as missing. For example, EACCES is Unreadable, which WriteTimestamps
        // refuses to overwrite.
        return error == ENOENT ? Loaded::Missing : Loaded::Unreadable;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    bool tooBig = false;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes means end of file; a read error keeps its errno for the log.
        if (n <= 0) {
            if (n < 0)
                error = errno;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Stops as soon as the file passes the largest valid size, so an oversized file is never
        // held in memory whole.
        if (bytes.size() > LargestFile()) {
            tooBig = true;
            break;
        }
    }
    close(fd);
    // For a file that is not too large, Parse fills in the reason.
    std::string why = tooBig ? "larger than any timestamps file" : "";
    std::optional<CFileModel> parsed;
    if (!tooBig)
        parsed = Parse(bytes, why);
    if (!parsed) {
        WriteDiagnosticLog(
            1, "Couldn't read timestamps file %s header, errno %d. File will be reinitialized. (%s)",
            path.c_str(), error, why.c_str());
        return Loaded::Bad;
    }
    model = std::move(*parsed);
    return Loaded::Good;
}

// Writes the model to a temporary file beside the path and renames it over the path.
DWORD StoreFile(const std::string& path, const CFileModel& model)
{
    std::vector<uint8_t> bytes = Serialize(model);
    // The temporary file sits beside the target so the rename replaces it within one directory.
    // Readers then see either the old file or the new one.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        WriteDiagnosticLog(1, "Cannot create timestamps file %s, error %s (%d)", path.c_str(),
                           strerror(error), error);
        return RuntimeError(error);
    }
    int error = 0;
    size_t done = 0;
    while (done < bytes.size() && !error) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as EIO so the loop cannot spin forever.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    // mkostemp creates the file as 0600, so the mode is widened.
    if (!error && fchmod(fd, 0644) != 0)
        error = errno;
    // The contents reach the disk before the rename makes them the file.
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error) {
        error = errno;
        WriteDiagnosticLog(1, "Potentialy fatal error: failed to close timestamps file, _doserrno: %d",
                           error);
    }
    if (!error && rename(name.data(), path.c_str()) != 0)
        error = errno;
    if (error) {
        // On any failure the temporary file is removed and the target is left as it was.
        unlink(name.data());
        WriteDiagnosticLog(1, "Cannot create timestamps file %s, error %s (%d)", path.c_str(),
                           strerror(error), error);
        return RuntimeError(error);
    }
    // The rename itself reaches the disk with its directory.
    std::string directory =
        path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    // Uses the text before the last '/', or "." when that text is empty. Errors here are ignored,
    // since the new file is already in place.
    int dirFd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
}

CFileModel NewModel()
{
    return CFileModel{};
}

void LogTime(uint32_t table, uint32_t time)
{
    // Skips the time formatting below level 2. The text stays "?" when localtime_r fails.
    if (DiagnosticLevel() < 2)
        return;
    time_t t = time_t(time);
    char text[32] = "?";
    struct tm local;
    if (localtime_r(&t, &local))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    WriteDiagnosticLog(2, "  Timestamp (local time) for table %d: %s", int(table), text);
}

} // namespace

// Checks the header, the counts, the sizes and the trailer. A file that ends at the times rows or
// later with no valid trailer still parses in the plain form: counts, slots and prints keep their
// missing values and anything past timesEnd is ignored.
std::optional<CFileModel> Parse(std::span<const uint8_t> bytes, std::string& why)
{
    if (bytes.size() < kListOffset) {
        why = "shorter than its header";
        return std::nullopt;
    }
    if (StampGet32(bytes, 0) != kVersion || StampGet32(bytes, 4) != kListOffset) {
        why = "unknown version or station list offset";
        return std::nullopt;
    }
    uint32_t used = StampGet32(bytes, 8);
    uint32_t capacity = StampGet32(bytes, 12);
    uint32_t tables = StampGet32(bytes, 16);
    // The cell count is multiplied in 64 bits so it cannot overflow.
    if (capacity == 0 || capacity > kMaxCapacity || tables == 0 || tables > kMaxTables || used > capacity ||
        uint64_t(used) * tables > kMaxCells) {
        why = "station or table counts out of range";
        return std::nullopt;
    }
    uint64_t timesEnd = TimesEnd(capacity, tables, used);
    if (bytes.size() < timesEnd) {
        why = "shorter than its stations need";
        return std::nullopt;
    }
    CFileModel model;
    model.capacity = capacity;
    model.tables = tables;
    // Bytes in one block of rows, covering all listed stations and all tables.
    const uint64_t row = 4ull * tables * used;
    const uint64_t countsEnd = timesEnd + row;
    // Our part: the counts alone, or the counts, slots, prints and history positions.
    const bool counts = bytes.size() == countsEnd + kTrailerSize && MagicAt(bytes, countsEnd, kCountsMagic);
    bool positions = false;
    uint32_t historyCount = 0;
    // History follows the counts, slots and prints blocks and a 4-byte history count.
    const uint64_t historyAt = countsEnd + 2 * row + 4;
    if (!counts && bytes.size() >= historyAt + kTrailerSize &&
        MagicAt(bytes, bytes.size() - kTrailerSize, kPositionsMagic)) {
        historyCount = StampGet32(bytes, historyAt - 4);
        // The size must match exactly. For example, 2 entries need historyAt + 32 + 8 bytes.
        positions = historyCount <= kMaxHistoryPositions &&
                    bytes.size() == historyAt + kHistoryEntrySize * historyCount + kTrailerSize;
        // A positions trailer that does not fit rejects the file rather than falling back to the
        // plain form.
        if (!positions) {
            why = "history positions do not fill the file";
            return std::nullopt;
        }
    }
    // The check covers every byte but its own four, including the magic; the plain form has no
    // check.
    if ((counts || positions) &&
        StampGet32(bytes, bytes.size() - 4) != download::Fnv1a32(bytes.first(bytes.size() - 4))) {
        why = "check of the file fails";
        return std::nullopt;
    }
    // Only the first `used` keys of the capacity-sized list are stations.
    for (uint32_t i = 0; i < used; ++i) {
        CStation station;
        station.key = uint16_t(bytes[kListOffset + 2 * i] | bytes[kListOffset + 2 * i + 1] << 8);
        for (const CStation& other : model.stations) {
            if (other.key == station.key) {
                why = "a station listed twice";
                return std::nullopt;
            }
        }
        ResizeRows(station, tables);
        // Station i's times start after the whole key list: kListOffset + 2 * capacity + 4 * i *
        // tables.
        const size_t times = kListOffset + 2 * size_t(capacity) + 4 * size_t(i) * tables;
        // Station i's counts; its slots and prints sit one and two blocks further on.
        const size_t ours = timesEnd + 4 * size_t(i) * tables;
        for (uint32_t t = 0; t < tables; ++t) {
            station.times[t] = StampGet32(bytes, times + 4 * t);
            if (counts || positions)
                station.counts[t] = StampGet32(bytes, ours + 4 * t);
            if (positions) {
                station.slots[t] = StampGet32(bytes, ours + row + 4 * t);
                station.prints[t] = StampGet32(bytes, ours + 2 * row + 4 * t);
            }
        }
        model.stations.push_back(std::move(station));
    }
    for (uint32_t i = 0; i < historyCount; ++i) {
        const size_t at = historyAt + kHistoryEntrySize * i;
        CHistoryPosition position;
        position.key = uint16_t(bytes[at] | bytes[at + 1] << 8);
        position.type = bytes[at + 2];
        position.address = uint16_t(bytes[at + 4] | bytes[at + 5] << 8);
        position.point.time = StampGet32(bytes, at + 8);
        position.point.deliveredAtTime = StampGet32(bytes, at + 12);
        model.history.push_back(position);
    }
    return model;
}

// Always writes the full positions form, with the station count taken from model.stations and the
// key list zero-padded to capacity.
std::vector<uint8_t> Serialize(const CFileModel& model)
{
    std::vector<uint8_t> out;
    StampPut32(out, kVersion);
    StampPut32(out, kListOffset);
    StampPut32(out, uint32_t(model.stations.size()));
    StampPut32(out, model.capacity);
    StampPut32(out, model.tables);
    out.resize(kListOffset, 0);
    for (const CStation& station : model.stations) {
        out.push_back(uint8_t(station.key));
        out.push_back(uint8_t(station.key >> 8));
    }
    // Keys beyond capacity would shift the rows. EnsureStation grows capacity before it adds a
    // station, up to kMaxCapacity.
    out.resize(kListOffset + 2 * size_t(model.capacity), 0);
    // Writes one of the four rows for every station, filling cells past a short row with
    // `missing`.
    auto rows = [&](const std::vector<uint32_t> CStation::*field, uint32_t missing) {
        for (const CStation& station : model.stations) {
            const std::vector<uint32_t>& values = station.*field;
            for (uint32_t t = 0; t < model.tables; ++t)
                StampPut32(out, t < values.size() ? values[t] : missing);
        }
    };
    rows(&CStation::times, 0);
    rows(&CStation::counts, kUnknownCount);
    rows(&CStation::slots, download::CResumePoint::kNoSlot);
    rows(&CStation::prints, 0);
    StampPut32(out, uint32_t(model.history.size()));
    for (const CHistoryPosition& position : model.history) {
        out.insert(out.end(), {uint8_t(position.key), uint8_t(position.key >> 8), position.type, 0,
                               uint8_t(position.address), uint8_t(position.address >> 8), 0, 0});
        StampPut32(out, position.point.time);
        StampPut32(out, position.point.deliveredAtTime);
    }
    out.insert(out.end(), std::begin(kPositionsMagic), std::end(kPositionsMagic));
    // The check covers everything written so far, the magic included, which is what Parse
    // recomputes.
    StampPut32(out, download::Fnv1a32(out));
    return out;
}

// Table numbers are 1-based. Growth goes to 1.5 times the needed table, capped at kMaxTables; for
// example, 10 becomes 15. It fails when the table lies past kMaxTables or the cells of the current
// stations would pass kMaxCells.
bool EnsureTables(CFileModel& model, uint32_t lastTable)
{
    if (lastTable <= model.tables)
        return true;
    uint64_t grown = uint64_t(lastTable) * 3 / 2;
    if (lastTable > kMaxTables)
        return false;
    grown = std::min<uint64_t>(grown, kMaxTables);
    if (model.stations.size() * grown > kMaxCells)
        return false;
    WriteDiagnosticLog(2, "Timestamps file: %d tables per station, now %d", int(model.tables), int(grown));
    model.tables = uint32_t(grown);
    for (CStation& station : model.stations)
        ResizeRows(station, model.tables);
    return true;
}

CStation& EnsureStation(CFileModel& model, uint16_t key)
{
    for (CStation& station : model.stations) {
        if (station.key == key)
            return station;
    }
    if (model.stations.size() >= model.capacity) {
        // Grows by half, at least by one; for example, 1 becomes 2 and 10 becomes 15.
        uint64_t grown = std::max<uint64_t>(uint64_t(model.capacity) * 3 / 2, model.capacity + 1);
        model.capacity = uint32_t(std::min<uint64_t>(grown, kMaxCapacity));
        WriteDiagnosticLog(2, "Timestamps file: room for %d stations", int(model.capacity));
    }
    CStation station;
    station.key = key;
    ResizeRows(station, model.tables);
    model.stations.push_back(std::move(station));
    // The reference points into the vector and is invalidated when another station is added.
    return model.stations.back();
}

std::vector<download::CResumePoint> ReadTimestamps(uint16_t key, uint32_t first, uint32_t count)
{
    std::string path = TimestampsPath();
    // Every point starts with deliveredAtTime 0, and that is what every early return gives back.
    std::vector<download::CResumePoint> points(count);
    for (download::CResumePoint& point : points)
        point.deliveredAtTime = 0;
    CFileMutex lock;
    if (!lock.Held())
        return points;
    WriteDiagnosticLog(2, "About to read timestamps from file %s", path.c_str());
    CFileModel model;
    int error = 0;
    Loaded loaded = LoadFile(path, model, error);
    if (loaded == Loaded::Missing || loaded == Loaded::Unreadable) {
        WriteDiagnosticLog(1, "Couldn't open timestamps file %s, errno %d; will try to create a new one",
                           path.c_str(), error);
        return points;
    }
    if (loaded == Loaded::Bad) {
        WriteDiagnosticLog(1, "Trying to open timestamps file %s", path.c_str());
        // An unparsable file is replaced by an empty one; the caller still gets the default
        // points.
        StoreFile(path, NewModel());
        return points;
    }
    // Table 0 is read as table 1.
    if (first == 0)
        first = 1;
    // A count of 0 asks for every table from first on. For example, with 8 tables and first 3,
    // that is 6 points.
    if (count == 0 && first <= model.tables)
        points.resize(model.tables - first + 1);
    const CStation* station = nullptr;
    for (const CStation& s : model.stations) {
        // Parse rejects duplicate keys, so at most one station matches.
        if (s.key == key)
            station = &s;
    }
    for (uint32_t i = 0; i < points.size(); ++i) {
        uint32_t table = first + i;
        if (!station || table > model.tables) {
            WriteDiagnosticLog(2, "Timestamps file: couldn't find table %d for station %d, errno %d",
                               int(table), int(key), 0);
            continue;
        }
        points[i].time = station->times[table - 1];
        // The count column of the file is returned as deliveredAtTime.
        points[i].deliveredAtTime = station->counts[table - 1];
        points[i].slot = station->slots[table - 1];
        points[i].slotPrint = station->prints[table - 1];
        LogTime(table, points[i].time);
    }
    WriteDiagnosticLog(2, "Timestamps file: read timestamps for %d tables (station %d), starting at table %d",
                       int(points.size()), int(key), int(first));
    return points;
}

BOOL WriteTimestamps(uint16_t key, const std::vector<std::pair<uint32_t, download::CResumePoint>>& points,
                     const std::vector<CHistoryPosition>& history)
{
    std::string path = TimestampsPath();
    CFileMutex lock;
    if (!lock.Held()) {
        SetLastError(lock.Error());
        return FALSE;
    }
    WriteDiagnosticLog(2, "About to write timestamps to file %s", path.c_str());
    uint32_t highest = 0;
    // All table numbers are checked before the file is loaded, so a bad list leaves the file
    // untouched.
    for (const auto& [table, point] : points) {
        if (table == 0) {
            SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
            return FALSE;
        }
        highest = std::max(highest, table);
    }
    CFileModel model;
    int error = 0;
    Loaded loaded = LoadFile(path, model, error);
    if (loaded == Loaded::Unreadable) {
        // A file this process may not read is left alone rather than replaced.
        WriteDiagnosticLog(1, "Couldn't open timestamps file %s, errno %d", path.c_str(), error);
        SetLastError(RuntimeError(error));
        return FALSE;
    }
    // A missing or unparsable file is replaced by one built from this call's data alone.
    if (loaded != Loaded::Good) {
        WriteDiagnosticLog(2, "Trying to open timestamps file %s", path.c_str());
        model = NewModel();
    }
    if (!EnsureTables(model, highest)) {
        SetLastError(PELLIN_ERR_INVALID_ARGUMENT);
        return FALSE;
    }
    CStation& station = EnsureStation(model, key);
    for (const auto& [table, point] : points) {
        station.times[table - 1] = point.time;
        station.counts[table - 1] = point.deliveredAtTime;
        station.slots[table - 1] = point.slot;
        station.prints[table - 1] = point.slotPrint;
    }
    // History entries are keyed by station, type and address; a match is updated in place and
    // anything else is appended.
    for (const CHistoryPosition& position : history) {
        auto same = [&](const CHistoryPosition& kept) {
            return kept.key == key && kept.type == position.type && kept.address == position.address;
        };
        auto found = std::find_if(model.history.begin(), model.history.end(), same);
        if (found == model.history.end()) {
            if (model.history.size() >= kMaxHistoryPositions) {
                // The oldest entry goes: its table is read whole next time, never lost.
                model.history.erase(model.history.begin());
            }
            model.history.push_back(position);
            found = model.history.end() - 1;
        }
        // Sets the key on an appended entry too, since the entry passed in may carry another key.
        found->key = key;
        found->point = position.point;
    }
    DWORD code = StoreFile(path, model);
    if (code) {
        SetLastError(code);
        return FALSE;
    }
    return TRUE;
}

// Unlike ReadTimestamps, this never rewrites an unparsable file; it just returns the default
// point.
download::CResumePoint ReadHistoryPosition(uint16_t key, uint8_t type, uint16_t address)
{
    download::CResumePoint point;
    point.deliveredAtTime = 0;
    CFileMutex lock;
    if (!lock.Held())
        return point;
    CFileModel model;
    int error = 0;
    if (LoadFile(TimestampsPath(), model, error) != Loaded::Good)
        return point;
    for (const CHistoryPosition& position : model.history) {
        if (position.key == key && position.type == type && position.address == address) {
            WriteDiagnosticLog(2, "Timestamps file: history table %d/%04X of station %d", int(type),
                               unsigned(address), int(key));
            LogTime(0, position.point.time);
            return position.point;
        }
    }
    return point;
}

std::string TimestampsPath()
{
    // The path is copied under the lock, so the caller gets a stable string while
    // SetTimestampsPath may run.
    std::lock_guard<std::mutex> lock(g_pathLock);
    return g_path;
}

bool SetTimestampsPath(std::string_view path)
{
    // An embedded NUL is refused because the stored path is read back as a C string.
    if (path.empty() || path.size() >= kMaxPath || path.find('\0') != std::string_view::npos)
        return false;
    std::lock_guard<std::mutex> lock(g_pathLock);
    memcpy(g_path, path.data(), path.size());
    g_path[path.size()] = '\0';
    return true;
}

} // namespace stamps

extern "C" {

PELLIN_API int PellinSetTimeStampFilenameA(const char* path)
{
    return PellinGuarded(FALSE, [&]() -> int {
        // strnlen stops at 300, so an unterminated buffer is never scanned past that point; any
        // length of 260 or more is rejected anyway. Errors are thrown as CError inside
        // PellinGuarded, which is given FALSE.
        if (!path || !stamps::SetTimestampsPath(std::string_view(path, strnlen(path, 300))))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        return TRUE;
    });
}

PELLIN_API int PellinSetTimeStampFilenameW(const char16_t* path)
{
    return PellinGuarded(FALSE, [&]() -> int {
        if (!path)
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        size_t length = 0;
        // Counts at most 300 UTF-16 units. The length limit then applies to the UTF-8 bytes, so
        // for example 200 two-byte characters (400 bytes) are refused.
        while (length < 300 && path[length])
            ++length;
        std::string utf8 = Utf16ToUtf8(std::u16string_view(path, length));
        if (!stamps::SetTimestampsPath(utf8))
            throw CError(PELLIN_ERR_INVALID_ARGUMENT);
        return TRUE;
    });
}

PELLIN_API int PellinSetTimeStampFilename(const char* path)
{
    // The unsuffixed name takes the narrow-character path.
    return PellinSetTimeStampFilenameA(path);
}

} // extern "C"
