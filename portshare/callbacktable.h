// The process's table of event sinks that modems were advised of, by cookie: where the old
// design kept them in the component platform's global interface table. With no apartments here
// an interface works on any thread, so the table only keeps one reference per cookie.
#ifndef QX_PORTSHARE_CALLBACKTABLE_H
#define QX_PORTSHARE_CALLBACKTABLE_H

#include "com/unknwn.h"

namespace portshare {

/* Keeps the interface iid of the object under a new cookie (never 0). */
HRESULT RegisterCallback(IUnknown* object, REFIID iid, DWORD* cookie);
/* The interface kept under a cookie, with a reference; E_INVALIDARG for an unknown cookie. */
HRESULT GetCallback(DWORD cookie, REFIID iid, void** object);
HRESULT RevokeCallback(DWORD cookie);

} // namespace portshare

#endif
