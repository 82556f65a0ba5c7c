#include "gdi/gdiobjects.h"

#include "base/lasterror.h"
#include "base/winerror.h"

#include <mutex>
#include <unordered_map>

namespace qxgdi {

GdiObject::~GdiObject()
{
    if (m_temporary) m_temporary->m_hObject = nullptr;
    if (m_permanent) m_permanent->m_hObject = nullptr;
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

std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle)
{
    if (!handle) return nullptr;
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveObject(HGDIOBJ handle)
{
    std::shared_ptr<GdiObject> doomed; // released outside the lock
    Table& t = TheTable();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end() || it->second->m_stock) return false;
    doomed = std::move(it->second);
    t.objects.erase(it);
    return true;
}

} // namespace qxgdi
