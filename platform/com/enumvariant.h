/* IEnumVARIANT: how a collection hands its elements out one after another (a script's For
 * Each gets one from the collection's DISPID_NEWENUM member), and a ready-made enumerator over
 * a fixed list of values. */
#ifndef QX_COM_ENUMVARIANT_H
#define QX_COM_ENUMVARIANT_H

#include "com/dispatch.h"
#include "com/unknwn.h"

#include <span>

DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IEnumVARIANT : public IUnknown
{
    QX_INTERFACE(IEnumVARIANT, IUnknown, IID_IEnumVARIANT)

    /* Copies the next count elements into values (uninitialised on entry; the caller clears
     * them) and moves on. S_OK when all count were there, S_FALSE when fewer were (fetched
     * says how many; it may be null only for a count of 1). */
    virtual HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) = 0;
    /* Moves on by count elements: S_FALSE when fewer were left (then at the end). */
    virtual HRESULT Skip(ULONG count) = 0;
    /* Back to the first element. */
    virtual HRESULT Reset() = 0;
    /* A new enumerator over the same elements at the same place, moving on its own. */
    virtual HRESULT Clone(IEnumVARIANT** copy) = 0;
};

/* An enumerator over copies of items (objects held with a reference until the last enumerator
 * sharing them is released). E_POINTER for a null out, E_OUTOFMEMORY, or a copy's failure. */
QX_EXPORT HRESULT CreateEnumVariant(std::span<const VARIANT> items, IEnumVARIANT** out);

#endif
