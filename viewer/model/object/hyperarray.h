// The arrays in which form objects are collected. They own their objects: emptying one with
// DeleteAll, or destroying it, deletes every element. A caller that only borrows the objects
// (a temporary list of a group's members) empties it with RemoveAll before it is destroyed.
#ifndef QX_MODEL_OBJECT_HYPERARRAY_H
#define QX_MODEL_OBJECT_HYPERARRAY_H

#include "archive/collections.h"

class CHyperVBPSOb;

class CHyperVBPSArray : public CObArray
{
    DECLARE_DYNAMIC(CHyperVBPSArray)
public:
    // Stored, the elements go out as owned objects (each once).
    CHyperVBPSArray();
    ~CHyperVBPSArray() override;
    CHyperVBPSArray(const CHyperVBPSArray&) = delete;
    CHyperVBPSArray& operator=(const CHyperVBPSArray&) = delete;

    CHyperVBPSOb* GetObjectAt(INT_PTR index) const;

    // Deletes every element and empties the array.
    virtual void DeleteAll();
    // OnCommand of every element in order; the number of elements.
    virtual int SendCommand(UINT commandId);
    // Invalidate (2, no DC) of every element in order; the number of elements.
    virtual int InvalidateAll();
};

class CHyperArray : public CHyperVBPSArray
{
    DECLARE_DYNAMIC(CHyperArray)
public:
    CHyperArray();
    ~CHyperArray() override;
};

#endif
