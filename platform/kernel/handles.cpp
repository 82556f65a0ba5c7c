#include "kernel/handles.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uintptr_t kFirstValue = 0x1000;
constexpr size_t kMaxEntries = size_t(1) << 20;
constexpr size_t kInitialEntries = 256;

struct CHandleTable
{
    std::mutex m_lock;
    std::vector<std::shared_ptr<KernelObject>> m_slots;
    size_t m_used = 0;
    // Where the next search for a free slot starts: a slot just freed lies behind it, so its
    // value is handed out again only after the search has gone round the whole table.
    size_t m_cursor = 0;
};

// Never destroyed: handles may still be closed by static destructors of other libraries.
CHandleTable& Table()
{
    static CHandleTable* table = new CHandleTable;
    return *table;
}

bool SlotOf(HANDLE handle, size_t& slot)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value < kFirstValue || (value - kFirstValue) % 4 != 0)
        return false;
    slot = (value - kFirstValue) / 4;
    return slot < kMaxEntries;
}

} // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.m_lock);
    if (table.m_used >= kMaxEntries) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t size = table.m_slots.size();
    // Grow while the table is half full, so that the search finds a free slot quickly and a
    // freed value rests a while before it is reused.
    if (table.m_used >= size / 2 && size < kMaxEntries) {
        size_t newSize = std::min(std::max(size * 2, kInitialEntries), kMaxEntries);
        try {
            table.m_slots.resize(newSize);
        } catch (const std::bad_alloc&) {
            if (table.m_used == size) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
        }
        size = table.m_slots.size();
    }
    for (size_t step = 0; step < size; ++step) {
        size_t slot = (table.m_cursor + step) % size;
        if (!table.m_slots[slot]) {
            table.m_slots[slot] = std::move(object);
            ++table.m_used;
            table.m_cursor = (slot + 1) % size;
            return reinterpret_cast<HANDLE>(kFirstValue + 4 * slot);
        }
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    size_t slot = 0;
    if (!SlotOf(handle, slot))
        return nullptr;
    CHandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.m_lock);
    if (slot >= table.m_slots.size())
        return nullptr;
    return table.m_slots[slot];
}

BOOL CloseHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> object;
    size_t slot = 0;
    if (SlotOf(handle, slot)) {
        CHandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.m_lock);
        if (slot < table.m_slots.size() && table.m_slots[slot]) {
            object = std::move(table.m_slots[slot]);
            table.m_slots[slot].reset();
            --table.m_used;
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object's destructor may take other locks (named objects): run it outside the table's.
    object.reset();
    return TRUE;
}
