// The keyed tables of a form's communication model: stations, tags and logged tags by a 32-bit
// id. A table holds one reference on each entry; removing an entry releases that reference, so
// an entry that a hosted control still holds lives on until the control lets go of it. The
// table walks its entries in the order they were added (a loaded table in file order), so a
// form stores its records in the order it read them.
#ifndef QX_COMM_IDTABLE_H
#define QX_COMM_IDTABLE_H

#include "archive/archive.h"
#include "archive/exceptions.h"

#include <map>
#include <vector>

// Ids 0 and 1 are never handed out: 1 is the default station, and the counter wraps to 2.
constexpr DWORD kFirstFreeId = 2;
constexpr DWORD kLastFreeId = 0xFFFFFFFE;

// Entries read from a file and not yet in a table: released when the load fails.
template <class T> struct CLoadedEntries
{
    CLoadedEntries() = default;
    ~CLoadedEntries()
    {
        for (T* entry : entries)
            entry->ExternalRelease();
    }
    CLoadedEntries(const CLoadedEntries&) = delete;
    CLoadedEntries& operator=(const CLoadedEntries&) = delete;

    std::vector<T*> entries;
};

// The next record of a table: a new object of class T. Null, or a reference to an object read
// before, is refused: each record is one entry of its own.
template <class T> T* ReadTableEntry(CArchive& ar)
{
    CObject* object = ar.ReadOwnedObject(T::GetThisClass());
    if (object == nullptr)
        AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
    return static_cast<T*>(object);
}

template <class T> class CIdTable
{
public:
    CIdTable() = default;
    // A derived table empties itself in its own destructor, where Disown still reaches it.
    virtual ~CIdTable() { RemoveAll(); }
    CIdTable(const CIdTable&) = delete;
    CIdTable& operator=(const CIdTable&) = delete;

    // The entry stored under id, or null.
    T* Lookup(DWORD id) const
    {
        auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }
    INT_PTR GetCount() const { return INT_PTR(m_entries.size()); }
    // Entries in table order.
    const std::vector<T*>& Entries() const { return m_entries; }

    // Advances the counter to the next id that no entry uses.
    DWORD NextFreeId()
    {
        do
            m_nextId = m_nextId < kLastFreeId ? m_nextId + 1 : kFirstFreeId;
        while (Lookup(m_nextId) != nullptr);
        return m_nextId;
    }
    DWORD GetNextId() const { return m_nextId; }
    void SetNextId(DWORD id) { m_nextId = id; }

    // Takes over the creator's reference. FALSE (nothing taken) when the id is in use.
    BOOL Add(T* entry)
    {
        if (!m_byId.emplace(entry->m_id, entry).second)
            return FALSE;
        m_entries.push_back(entry);
        Adopt(entry);
        return TRUE;
    }

    // Releases every entry and empties the table.
    void RemoveAll()
    {
        std::vector<T*> entries;
        entries.swap(m_entries);
        m_byId.clear();
        for (T* entry : entries)
            ReleaseEntry(entry);
    }

protected:
    // An entry joins or leaves this table (tags and logged tags keep a way back to it).
    virtual void Adopt(T*) {}
    virtual void Disown(T*) {}

    // Replaces the entries with those loaded, which are released if the id of one is met twice:
    // the second would orphan the first, and a write meant for one would reach the other.
    void ReplaceWithLoaded(CLoadedEntries<T>& loaded, CArchive& ar)
    {
        std::map<DWORD, T*> byId;
        for (T* entry : loaded.entries) {
            if (!byId.emplace(entry->m_id, entry).second)
                AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        }
        RemoveAll();
        m_entries.swap(loaded.entries);
        m_byId.swap(byId);
        for (T* entry : m_entries)
            Adopt(entry);
    }

private:
    void ReleaseEntry(T* entry)
    {
        Disown(entry);
        entry->ExternalRelease();
    }

    std::vector<T*> m_entries;
    std::map<DWORD, T*> m_byId;
    DWORD m_nextId = kFirstFreeId;
};

#endif
