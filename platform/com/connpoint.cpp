// The connection point that objects keep per event interface.
#include "com/ocidl.h"

// The container is stored without a reference of its own. The point's count is the container's
// (see AddRef), so the container must outlive every use of the point.
CConnectionPoint::CConnectionPoint(IConnectionPointContainer* container, REFIID iid)
    : m_container(container), m_iid(iid)
{
}

CConnectionPoint::~CConnectionPoint()
{
    // Each sink still advised holds the reference that Advise took from QueryInterface, and that
    // reference is given back here.
    UnadviseAll();
}

HRESULT CConnectionPoint::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint))
        return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

ULONG CConnectionPoint::AddRef()
{
    // A client holding the point keeps its container alive instead, because the point has no count
    // of its own.
    return m_container->AddRef();
}

ULONG CConnectionPoint::Release()
{
    return m_container->Release();
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = m_container;
    m_container->AddRef();
    return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    void* asEvents = nullptr;
    // The reference this QueryInterface returns is the one the point keeps for the sink. A sink
    // without m_iid is refused before the lock is taken and before any cookie is used.
    if (FAILED(sink->QueryInterface(m_iid, &asEvents)) || !asEvents)
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(m_lock);
    // Cookies are never given out twice while the point lives; 0 is no cookie.
    if (m_nextCookie == 0) {
        // After cookie 0xFFFFFFFF the counter wraps to 0, so every later Advise ends here and
        // gives back the reference it took.
        static_cast<IUnknown*>(asEvents)->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    *cookie = m_nextCookie++;
    m_sinks.emplace_back(*cookie, static_cast<IUnknown*>(asEvents));
    return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie)
{
    IUnknown* sink = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->first == cookie) {
                sink = it->second;
                m_sinks.erase(it);
                break;
            }
        }
    }
    if (!sink)
        return CONNECT_E_NOCONNECTION;
    // Released outside the lock: the sink's last release may call back into this point.
    sink->Release();
    return S_OK;
}

size_t CConnectionPoint::GetConnectionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sinks.size();
}

void CConnectionPoint::UnadviseAll()
{
    std::vector<std::pair<DWORD, IUnknown*>> sinks;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The list is swapped out under the lock and released after it, for the same reason as in
        // Unadvise. A sink advised during those releases stays in the emptied list.
        sinks.swap(m_sinks);
    }
    for (auto& [cookie, sink] : sinks)
        sink->Release();
}

std::vector<std::pair<DWORD, IUnknown*>> CConnectionPoint::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Each copy holds its own reference, so FireEvent can call sinks without the lock, and a sink
    // unadvised meanwhile lives until its call ends.
    std::vector<std::pair<DWORD, IUnknown*>> sinks = m_sinks;
    for (auto& [cookie, sink] : sinks)
        sink->AddRef();
    return sinks;
}

HRESULT CConnectionPoint::FireEvent(DISPID dispid, DISPPARAMS* params)
{
    // This is passed when params is null, so each sink gets an empty argument list rather than
    // null.
    DISPPARAMS none{};
    HRESULT first = S_OK;
    for (auto& [cookie, sink] : Snapshot()) {
        IDispatch* dispatch = nullptr;
        HRESULT hr = ComQuery(sink, &dispatch);
        if (SUCCEEDED(hr)) {
            hr = dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, params ? params : &none, nullptr,
                                  nullptr, nullptr);
            dispatch->Release();
        }
        // Every sink is called even after one fails. The result is the first failure, or S_OK when
        // all succeed or none is advised.
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
        sink->Release();
    }
    return first;
}
