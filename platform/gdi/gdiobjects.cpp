#include "gdi/gdiobjects.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qxgdi {

std::mutex& WrapperLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void GdiObject::Unlink()
{
    std::unique_ptr<CGdiObject> temporary;
    {
        std::lock_guard<std::mutex> hold(WrapperLock());
        if (m_temporary) m_temporary->m_hObject = nullptr; // a temporary wrapper never deletes
        temporary = std::move(m_temporary);
        if (m_permanent) m_permanent->m_hObject = nullptr;
        m_permanent = nullptr;
    }
}

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    // Handles look like addresses in a range of their own, far from small integers.
    uintptr_t next = 0x6D000010;
};

Table& TheTable()
{
    static Table* table = new Table; // never destroyed: DCs may be deleted at exit
    return *table;
}

} // namespace

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    uintptr_t id = t.next;
    t.next += 4;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}

namespace {

// Removals so far: a thread's cached lookups hold only while no handle has gone since.
std::atomic<uint64_t> g_generation{0};

/* The last few handles this thread looked up. Weak references: the cache never keeps a
 * deleted object alive, and a removal on any thread makes it ask the table again. */
struct LookupCache {
    struct Entry {
        uintptr_t id = 0;
        uint64_t generation = ~uint64_t(0);
        std::weak_ptr<GdiObject> object;
        GdiObject* raw = nullptr; // alive while the generation holds: the table keeps it
        DWORD type = 0;           // raw's, which never changes
    };
    Entry entries[4];
    unsigned next = 0;
};
thread_local LookupCache t_cache;

} // namespace

std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle)
{
    if (!handle) return nullptr;
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    uint64_t generation = g_generation.load(std::memory_order_acquire);
    for (auto& e : t_cache.entries) {
        if (e.id == id && e.generation == generation) {
            if (auto found = e.object.lock()) return found;
        }
    }
    std::shared_ptr<GdiObject> found;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.objects.find(id);
        if (it == t.objects.end()) return nullptr;
        found = it->second;
    }
    auto& e = t_cache.entries[t_cache.next++ % 4];
    e = LookupCache::Entry{id, generation, found, found.get(), found->Type()};
    return found;
}

namespace {

[[gnu::always_inline]] inline GdiObject* Peek(LookupCache& cache, uint64_t generation, HGDIOBJ handle,
                                              DWORD& type)
{
    type = 0;
    if (!handle)
        return nullptr;
    uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    for (auto& e : cache.entries) {
        // No removal since the entry was made: the table still holds the object.
        if (e.id == id && e.generation == generation) {
            type = e.type;
            return e.raw;
        }
    }
    GdiObject* raw;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.objects.find(id);
        if (it == t.objects.end())
            return nullptr;
        raw = it->second.get();
        type = raw->Type();
        auto& e = cache.entries[cache.next++ % 4];
        e = LookupCache::Entry{id, generation, it->second, raw, type};
    }
    return raw;
}

} // namespace

GdiObject* PeekObject(HGDIOBJ handle, DWORD& type)
{
    return Peek(t_cache, g_generation.load(std::memory_order_acquire), handle, type);
}

void PeekObjects(HGDIOBJ a, HGDIOBJ b, Peeked& pa, Peeked& pb)
{
    LookupCache& cache = t_cache; // one look-up of the thread's storage for both
    const uint64_t generation = g_generation.load(std::memory_order_acquire);
    pa.object = Peek(cache, generation, a, pa.type);
    pb.object = Peek(cache, generation, b, pb.type);
}

bool RemoveObject(HGDIOBJ handle)
{
    std::shared_ptr<GdiObject> doomed; // released outside the lock
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end() || it->second->m_stock) return false;
        doomed = std::move(it->second);
        t.objects.erase(it);
        g_generation.fetch_add(1, std::memory_order_release);
    }
    doomed->Unlink();
    return true;
}

} // namespace qxgdi
