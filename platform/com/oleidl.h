/* The container of embedded objects, as its objects see it: what a control's client site
 * answers as its container. A page that hosts controls is such a container and answers for
 * its document too (htmlwindow.h): a control finds its page through it. */
#ifndef QX_COM_OLEIDL_H
#define QX_COM_OLEIDL_H

#include "com/unknwn.h"

#ifdef __cplusplus

DEFINE_GUID(IID_IOleContainer, 0x0000011B, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IOleContainer : public IUnknown
{
    QX_INTERFACE(IOleContainer, IUnknown, IID_IOleContainer)

    /* Keeps the container running while an object needs it (TRUE) or lets it go (FALSE). */
    virtual HRESULT LockContainer(BOOL lock) = 0;
};

#endif

#endif
