/*
 * Keeps parsed station models per path behind one mutex, which guards the recency list, the path
 * map and the byte total together. Read stats the path and, under the lock, answers a settled
 * entry whose stamp still matches; otherwise it reads the file outside the lock, answers an entry
 * whose stamp matches and that is settled or holds the same text, and only then parses. Keep puts
 * the new entry at the front of the list and evicts from the back until the estimated bytes fit
 * the bound. Find must be called with the lock held, since it reorders the list.
 */
#include "stationcache.h"

#include <ctime>
#include <iterator>
#include <utility>

namespace tagbrowse {

namespace {

using Nanoseconds = std::chrono::nanoseconds;

Nanoseconds Since(const timespec& time)
{
    // Time since the epoch, so file times and the clock compare on one scale.
    return std::chrono::seconds(time.tv_sec) + Nanoseconds(time.tv_nsec);
}

timespec Now()
{
    timespec now{};
    // The real-time clock, because the file times it is compared with are wall-clock times.
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

template <class T> size_t VectorBytes(const std::vector<T>& items)
{
    // Capacity, not size: the allocation is what takes memory.
    return items.capacity() * sizeof(T);
}

size_t TextBytes(const std::string& text)
{
    // One more for the terminating null.
    return text.capacity() + 1;
}

size_t TextBytes(const std::optional<std::string>& text)
{
    return text ? TextBytes(*text) : 0;
}

// A map node, its list node and the bookkeeping of one entry, beside its texts.
constexpr size_t kEntryOverhead = 256;

} // namespace

size_t StationModelBytes(const CStationData& data)
{
    // The strings' capacities count also what they keep in place: over by a little for short
    // names, never under.
    size_t bytes = sizeof data + TextBytes(data.station.name) + TextBytes(data.station.text1) +
                   TextBytes(data.station.text2) + VectorBytes(data.groups) + VectorBytes(data.tags) +
                   VectorBytes(data.logged) + VectorBytes(data.tagsByName) + VectorBytes(data.loggedBySource);
    for (const CGroupEntry& group : data.groups)
        bytes += TextBytes(group.name) + VectorBytes(group.members);
    for (const CTagEntry& tag : data.tags)
        bytes += TextBytes(tag.name) + TextBytes(tag.description);
    for (const CLoggedEntry& logged : data.logged)
        bytes += TextBytes(logged.text);
    return bytes;
}

CStationFileCache::CStamp CStationFileCache::CStamp::Of(const struct stat& info)
{
    CStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

bool CStationFileCache::CStamp::operator==(const CStamp& other) const
{
    auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           same(modified, other.modified) && same(changed, other.changed);
}

CStationFileCache::CStationFileCache(size_t maxBytes, std::chrono::nanoseconds settle)
    : m_maxBytes(maxBytes), m_settle(settle)
{
}

CStationFileCache& CStationFileCache::Process()
{
    // Built on first call with the default bound and settle time; the language makes that first
    // construction thread-safe.
    static CStationFileCache cache;
    return cache;
}

size_t CStationFileCache::KeptBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

bool CStationFileCache::Settled(const CStamp& stamp) const
{
    // The later of the two file times. With a settle of 2 s, a file changed at 100.5 s is not
    // settled at 102.4 s (1.9 s behind) but is at 102.5 s; a file time ahead of the clock gives a
    // negative difference and stays unsettled.
    const Nanoseconds last = std::max(Since(stamp.modified), Since(stamp.changed));
    return Since(Now()) - last >= m_settle;
}

CStationFileCache::CEntry* CStationFileCache::Find(const std::string& path, const CStamp& stamp)
{
    const auto found = m_byPath.find(path);
    // A different stamp means the file changed or was replaced; the old entry stays until Keep
    // replaces it under this path.
    if (found == m_byPath.end() || !(found->second->stamp == stamp))
        return nullptr;
    // Splicing moves the entry to the front without invalidating iterators, so the map's iterator
    // to it stays right.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &*found->second;
}

std::shared_ptr<const CStationData> CStationFileCache::Read(const std::string& path, std::string& error)
{
    struct stat info
    {
    };
    // What is not a regular file now is the reader's to refuse, with its reason.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unsettled entry is not answered from its stamp alone; it needs the text comparison
        // below.
        if (const CEntry* entry = Find(path, CStamp::Of(info)); entry && entry->settled) {
            if (!entry->model)
                error = entry->error;
            return entry->model;
        }
    }

    std::string text;
    // Reading and parsing run outside the lock so that other paths are not held up; info is
    // refilled from the opened file.
    if (!ReadStationText(path, text, info, error))
        return nullptr;
    // The stamp of the file the text came from, whatever the path names by now.
    const CStamp stamp = CStamp::Of(info);
    const bool settled = Settled(stamp);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another thread may have settled the entry meanwhile, in which case it is answered
        // without comparing texts.
        if (CEntry* entry = Find(path, stamp); entry && (entry->settled || entry->text == text)) {
            // Once settled, the kept text is no longer compared, so its bytes leave both the
            // entry's and the cache's total.
            if (settled && !entry->settled) {
                m_bytes -= TextBytes(entry->text);
                entry->bytes -= TextBytes(entry->text);
                entry->text = std::string();
                entry->settled = true;
            }
            if (!entry->model)
                error = entry->error;
            return entry->model;
        }
    }

    CEntry entry;
    entry.path = path;
    entry.stamp = stamp;
    entry.settled = settled;
    auto model = std::make_shared<CStationData>();
    // An entry that failed to parse is kept too, with its error and no model, so that the same
    // file answers the same reason.
    if (ParseStationFile(text, *model, entry.error)) {
        entry.model = std::move(model);
        entry.bytes = StationModelBytes(*entry.model);
    } else {
        error = entry.error;
    }
    if (!settled)
        entry.text = std::move(text);
    entry.bytes += kEntryOverhead + TextBytes(entry.path) + TextBytes(entry.error) + TextBytes(entry.text);
    std::shared_ptr<const CStationData> result = entry.model;
    // Between the lock above and Keep, another thread may have kept this path; Keep drops that
    // entry first.
    Keep(std::move(entry));
    return result;
}

void CStationFileCache::Keep(CEntry entry)
{
    // The models let go are freed after the lock: a big one takes a while.
    CEntries dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto drop = [&](CEntries::iterator it) {
        m_bytes -= it->bytes;
        m_byPath.erase(it->path);
        dropped.splice(dropped.end(), m_entries, it);
    };
    if (const auto found = m_byPath.find(entry.path); found != m_byPath.end())
        drop(found->second);
    // A model bigger than the whole bound is answered, not kept.
    if (entry.bytes > m_maxBytes)
        return;
    // Evicts from the back, the least recently used. With a bound of 100, 90 kept and 30 new,
    // entries go until at most 70 remain.
    while (m_bytes + entry.bytes > m_maxBytes && !m_entries.empty())
        drop(std::prev(m_entries.end()));
    m_bytes += entry.bytes;
    m_entries.push_front(std::move(entry));
    // The key is taken from the entry now in the list, since the parameter was moved from.
    m_byPath[m_entries.front().path] = m_entries.begin();
}

} // namespace tagbrowse
