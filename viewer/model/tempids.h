// Temporary variable ids of the data server. Objects with a local list borrow a block of
// consecutive ids for their lifetime; the server keeps the borrowed blocks in a sorted array
// between two fixed entries at 0x8000 and 0xFFFF, so that 0x8001 to 0xFFFE can be lent.
#ifndef QX_MODEL_TEMPIDS_H
#define QX_MODEL_TEMPIDS_H

#include "archive/collections.h"

constexpr WORD kTempIdsLow = 0x8000;
constexpr WORD kTempIdsHigh = 0xFFFF;

// One lent block.
class CTempIDOb : public CObject
{
    DECLARE_DYNAMIC(CTempIDOb)
public:
    CTempIDOb(const void* owner, WORD first, WORD count) : m_owner(owner), m_first(first), m_count(count) {}
    const void* m_owner; // the borrower; none for the fixed entries
    WORD m_first;
    WORD m_count;
};

// The blocks in ascending order of first id; owns its entries.
class CTempIDObArray : public CObArray
{
    DECLARE_DYNAMIC(CTempIDObArray)
public:
    // Holds the two fixed entries, as the server's constructor makes them.
    CTempIDObArray();
    ~CTempIDObArray() override;
    CTempIDObArray(const CTempIDObArray&) = delete;
    CTempIDObArray& operator=(const CTempIDObArray&) = delete;

    CTempIDOb* GetEntry(INT_PTR index) const { return static_cast<CTempIDOb*>(GetAt(index)); }
};

// Lends the first gap (lowest ids first) that holds count ids to the owner: the first id of
// the block, or 0 when no gap is large enough (nothing changes then). Sums are taken in 32
// bits, so a large count cannot wrap into a small one; a count above 0xFFFF never fits.
WORD AllocateTempIds(CTempIDObArray& array, const void* owner, int count);
// Returns the owner's first block: TRUE when it had one. The fixed entries are never removed.
BOOL FreeTempIds(CTempIDObArray& array, const void* owner);

#endif
