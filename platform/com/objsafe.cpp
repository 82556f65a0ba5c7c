// IObjectSafety answered from a safety table.
#include "com/objsafe.h"

namespace {

// Scans in order and returns the first entry whose iid matches, so with duplicate entries the
// first wins. Entries with a null iid are skipped.
const CSafetyEntry* Find(const CSafetyTable& table, REFIID iid)
{
    for (const CSafetyEntry& entry : table.entries)
        if (entry.iid && IsEqualIID(*entry.iid, iid))
            return &entry;
    return nullptr;
}

} // namespace

HRESULT SafetyTableGet(const CSafetyTable& table, BOOL answers, REFIID iid, DWORD* supported, DWORD* enabled)
{
    if (!supported || !enabled)
        return E_POINTER;
    *supported = table.supported;
    *enabled = 0;
    // When answers is FALSE, the result is E_NOINTERFACE even if the table has an entry, though
    // supported is still filled in.
    const CSafetyEntry* entry = answers ? Find(table, iid) : nullptr;
    if (!entry)
        return E_NOINTERFACE;
    *enabled = entry->options;
    return S_OK;
}

HRESULT SafetyTableSet(const CSafetyTable& table, BOOL answers, REFIID iid, DWORD mask, DWORD enabled)
{
    // This is accepted before answers is checked, so it holds for any iid.
    if (mask == 0 && enabled == 0)
        return S_OK;
    if (!answers)
        return table.unansweredSet;
    const CSafetyEntry* entry = Find(table, iid);
    // Both values must equal the entry's options exactly. Example: an entry with options 3 given
    // mask 1 and enabled 1 yields E_FAIL.
    return entry && mask == entry->options && enabled == entry->options ? S_OK : E_FAIL;
}
