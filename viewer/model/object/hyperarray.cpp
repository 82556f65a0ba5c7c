/*
 * Implements the owning form-object arrays. DeleteAll and the destructor delete every element.
 * SendCommand and InvalidateAll visit the elements in index order and return how many there were.
 * CHyperArray adds no behaviour of its own.
 */
#include "model/object/hyperarray.h"

#include "model/baseob.h"

IMPLEMENT_DYNAMIC(CHyperVBPSArray, CObArray)

CHyperVBPSArray::CHyperVBPSArray()
{
    SetOwnership(ElementOwnership::owned);
}

CHyperVBPSArray::~CHyperVBPSArray()
{
    CHyperVBPSArray::DeleteAll();
}

CHyperVBPSOb* CHyperVBPSArray::GetObjectAt(INT_PTR index) const
{
    return static_cast<CHyperVBPSOb*>(GetAt(index));
}

void CHyperVBPSArray::DeleteAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        delete GetAt(i);
    RemoveAll();
}

int CHyperVBPSArray::SendCommand(UINT commandId)
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        GetObjectAt(i)->OnCommand(commandId);
    return int(GetSize());
}

int CHyperVBPSArray::InvalidateAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        GetObjectAt(i)->Invalidate(2, nullptr);
    return int(GetSize());
}

IMPLEMENT_DYNAMIC(CHyperArray, CHyperVBPSArray)

CHyperArray::CHyperArray() = default;
CHyperArray::~CHyperArray() = default;
