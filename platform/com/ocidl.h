/* Connection points: how an object fires events to the sinks its clients connect, and how a
 * client finds the object's default event interface. CConnectionPoint is the ready-made
 * connection point that an object keeps per event interface.
 *
 * Enumeration of connection points and connections is not offered: clients ask for the one
 * they want (FindConnectionPoint) and the object knows its sinks. */
#ifndef QX_COM_OCIDL_H
#define QX_COM_OCIDL_H

#include "com/dispatch.h"
#include "com/unknwn.h"

#include <mutex>
#include <utility>
#include <vector>

DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34,
            0x1D, 0x07);
DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IProvideClassInfo, 0xB196B283, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D,
            0x07);
DEFINE_GUID(IID_IProvideClassInfo2, 0xA6BC3AC0, 0xDBAA, 0x11CE, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8,
            0x51);

/* What IProvideClassInfo2::GetGUID is asked for. */
#define GUIDKIND_DEFAULT_SOURCE_DISP_IID 1

struct IConnectionPointContainer;

struct IConnectionPoint : public IUnknown
{
    QX_INTERFACE(IConnectionPoint, IUnknown, IID_IConnectionPoint)

    /* The event interface this point fires. */
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    /* Connects a sink, which must answer the event interface; its cookie (never 0) in *cookie.
     * CONNECT_E_CANNOTCONNECT when it does not. */
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    /* CONNECT_E_NOCONNECTION for a cookie not given out or already taken back. */
    virtual HRESULT Unadvise(DWORD cookie) = 0;
};

struct IConnectionPointContainer : public IUnknown
{
    QX_INTERFACE(IConnectionPointContainer, IUnknown, IID_IConnectionPointContainer)

    /* The connection point of an event interface, CONNECT_E_NOCONNECTION when there is none. */
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

struct IProvideClassInfo : public IUnknown
{
    QX_INTERFACE(IProvideClassInfo, IUnknown, IID_IProvideClassInfo)

    /* No type information exists here: E_NOTIMPL is the usual answer. */
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

struct IProvideClassInfo2 : public IProvideClassInfo
{
    QX_INTERFACE(IProvideClassInfo2, IProvideClassInfo, IID_IProvideClassInfo2)

    /* With GUIDKIND_DEFAULT_SOURCE_DISP_IID: the IID of the object's default event interface. */
    virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};

/* The connection point of one event interface, kept as a member of the object that fires it:
 * its counting goes to that object (the container), sinks are held with a reference, and
 * firing works on a copy of the sink list, so a sink may connect or disconnect others (or
 * itself) while it is called. Safe to use from several threads. */
class QX_EXPORT CConnectionPoint : public IConnectionPoint
{
public:
    CConnectionPoint(IConnectionPointContainer* container, REFIID iid);
    virtual ~CConnectionPoint();
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    REFIID GetIID() const { return m_iid; }
    size_t GetConnectionCount() const;
    /* Drops every sink (the object going away, or closed by its container). */
    void UnadviseAll();
    /* Calls IDispatch::Invoke(dispid, DISPATCH_METHOD, params) of every sink, in the order they
     * connected; a sink's failure does not stop the others. S_OK, or the first failure. */
    HRESULT FireEvent(DISPID dispid, DISPPARAMS* params);

private:
    // The connected sinks with a reference each (cookie, the sink as the event interface).
    std::vector<std::pair<DWORD, IUnknown*>> Snapshot() const;

    IConnectionPointContainer* m_container;
    IID m_iid;
    mutable std::mutex m_lock;
    std::vector<std::pair<DWORD, IUnknown*>> m_sinks;
    DWORD m_nextCookie = 1;
};

#endif
