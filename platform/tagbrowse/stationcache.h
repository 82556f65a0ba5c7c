// Station files read once while they stay as they are. Every control bound by a tag's name opens
// its station file through the browser: a page of a thousand names would read one file a
// thousand times. A model is kept under the file's path with what stat says of the file (device,
// inode, size, modification and change times), so that a file changed on disk, or another file
// put in its place, is read again. The models kept are bounded by an estimate of their memory,
// the least recently used going first. Safe to use from any thread.
#ifndef QX_TAGBROWSE_STATIONCACHE_H
#define QX_TAGBROWSE_STATIONCACHE_H

#include "stationfile.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tagbrowse {

// What the process keeps: a few of the largest files the reader takes, many small ones.
constexpr size_t kStationCacheBytes = 64 * 1024 * 1024;
// A file's times come from a clock that may run a tick behind ours, some file systems keep them
// to a second or two, and inode numbers come back: a file changed within the tick of the one read,
// to the same size, can look the same to stat. Until its last change is this far behind, the
// text read is kept and compared with the file's at each read (as the registry store does).
constexpr std::chrono::seconds kStationCacheSettle{2};

class CStationFileCache
{
public:
    explicit CStationFileCache(size_t maxBytes = kStationCacheBytes,
                               std::chrono::nanoseconds settle = kStationCacheSettle);
    CStationFileCache(const CStationFileCache&) = delete;
    CStationFileCache& operator=(const CStationFileCache&) = delete;

    // The model of the station file at path, as ReadStationFile reads it: the one kept when the
    // file is as it was then, else parsed again. A file that did not parse answers its reason
    // again while it stays as it is; a file that could not be read is tried each time. Null with
    // the reason in error.
    std::shared_ptr<const CStationData> Read(const std::string& path, std::string& error);
    // The estimate of what is kept, within the bound given.
    size_t KeptBytes() const;

    // The process's cache, through which the browser's Open reads.
    static CStationFileCache& Process();

private:
    struct CStamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};

        static CStamp Of(const struct stat& info);
        bool operator==(const CStamp& other) const;
    };
    struct CEntry
    {
        std::string path;
        CStamp stamp;
        // Until then the file is read and its text compared with the one kept here.
        bool settled = false;
        std::string text;
        std::shared_ptr<const CStationData> model; // null when the file did not parse
        std::string error;
        size_t bytes = 0;
    };
    using CEntries = std::list<CEntry>;

    bool Settled(const CStamp& stamp) const;
    // The kept entry of path when it holds this file, under the lock; null otherwise.
    CEntry* Find(const std::string& path, const CStamp& stamp);
    void Keep(CEntry entry);

    const size_t m_maxBytes;
    const std::chrono::nanoseconds m_settle;
    mutable std::mutex m_mutex;
    CEntries m_entries; // most recently used first
    std::unordered_map<std::string, CEntries::iterator> m_byPath;
    size_t m_bytes = 0;
};

// An estimate of the memory a model takes, as the cache counts it.
size_t StationModelBytes(const CStationData& data);

} // namespace tagbrowse

#endif
