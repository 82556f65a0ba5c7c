/*
 * Keeps lent id blocks sorted between two fixed one-id entries. AllocateTempIds inserts a block
 * into the first gap wide enough, FreeTempIds deletes an owner's block, and the destructor deletes
 * all entries.
 */
#include "model/tempids.h"

#include "model/listfmt.h"

IMPLEMENT_DYNAMIC(CTempIDOb, CObject)
IMPLEMENT_DYNAMIC(CTempIDObArray, CObArray)

CTempIDObArray::CTempIDObArray()
{
    Add(new CTempIDOb(nullptr, kTempIdsLow, 1));
    Add(new CTempIDOb(nullptr, kTempIdsHigh, 1));
}

CTempIDObArray::~CTempIDObArray()
{
    DeleteElements<CTempIDOb>(*this);
}

WORD AllocateTempIds(CTempIDObArray& array, const void* owner, int count)
{
    if (count < 0 || count > 0xFFFF)
        return 0;
    for (INT_PTR i = 1; i < array.GetSize(); ++i) {
        const CTempIDOb* before = array.GetEntry(i - 1);
        const DWORD begin = DWORD(before->m_first) + before->m_count;
        // For example, with only the fixed entries, begin is 0x8001, and any count up to 0x7FFE
        // fits, since 0xFFFF >= 0x8001 + 0x7FFE.
        if (DWORD(array.GetEntry(i)->m_first) >= begin + DWORD(count)) {
            array.InsertAt(i, new CTempIDOb(owner, WORD(begin), WORD(count)));
            return WORD(begin);
        }
    }
    return 0;
}

BOOL FreeTempIds(CTempIDObArray& array, const void* owner)
{
    // Index 0 and the last index are skipped, so the fixed entries never match, not even for a
    // null owner.
    for (INT_PTR i = 1; i + 1 < array.GetSize(); ++i) {
        if (array.GetEntry(i)->m_owner == owner) {
            delete array.GetAt(i);
            array.RemoveAt(i);
            return TRUE;
        }
    }
    return FALSE;
}
