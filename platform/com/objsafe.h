/* IObjectSafety: how an object created by a page tells its container which uses it is safe
 * for: being called by an untrusted script, being initialised from untrusted data. */
#ifndef QX_COM_OBJSAFE_H
#define QX_COM_OBJSAFE_H

#include "com/unknwn.h"

#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x00000001u
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x00000002u

#ifdef __cplusplus

DEFINE_GUID(IID_IObjectSafety, 0x197BB6C2, 0xFE48, 0x47A2, 0x89, 0xE9, 0x90, 0x7D, 0xE8, 0x7A, 0x1B, 0xDC);

struct IObjectSafety : public IUnknown
{
    QX_INTERFACE(IObjectSafety, IUnknown, IID_IObjectSafety)

    /* The options the object supports and those enabled now for interface iid. E_NOINTERFACE
     * when the object does not answer iid; E_POINTER for a null out pointer. */
    virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) = 0;
    /* Enables the bits of `enabled` that `mask` selects and clears the other bits of mask.
     * E_FAIL when mask asks for an option the object does not support; E_NOINTERFACE when the
     * object does not answer iid. */
    virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) = 0;
};

#endif

#endif
