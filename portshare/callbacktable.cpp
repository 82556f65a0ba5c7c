/*
 * Keeps one interface reference per cookie in a process-wide map guarded by a single mutex.
 * RegisterCallback stores the result of QueryInterface under the next cookie. GetCallback hands
 * out a new interface pointer for that cookie, and RevokeCallback removes the entry and drops the
 * stored reference.
 */
#include "callbacktable.h"

#include <map>
#include <mutex>

namespace portshare {

namespace {

std::mutex g_lock;
// Starts at 1; when the counter wraps, RegisterCallback skips the 0 it reaches, so 0 can keep
// meaning "no sink" to callers.
DWORD g_nextCookie = 1;

std::map<DWORD, IUnknown*>& Table()
{
    static auto* table = new std::map<DWORD, IUnknown*>; // entries left at exit are the clients'
    return *table;
}

} // namespace

HRESULT RegisterCallback(IUnknown* object, REFIID iid, DWORD* cookie)
{
    if (!object || !cookie)
        return E_INVALIDARG;
    *cookie = 0;
    IUnknown* kept = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&kept));
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> guard(g_lock);
    DWORD id = g_nextCookie++;
    if (id == 0)
        id = g_nextCookie++;
    Table()[id] = kept;
    *cookie = id;
    return S_OK;
}

HRESULT GetCallback(DWORD cookie, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    IUnknown* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Table().find(cookie);
        if (it == Table().end())
            return E_INVALIDARG;
        kept = it->second;
        // The extra reference keeps the object alive through the QueryInterface below, which runs
        // outside the lock, even if RevokeCallback releases the table's own reference meanwhile.
        kept->AddRef();
    }
    const HRESULT hr = kept->QueryInterface(iid, object);
    kept->Release();
    return hr;
}

HRESULT RevokeCallback(DWORD cookie)
{
    IUnknown* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Table().find(cookie);
        if (it == Table().end())
            return E_INVALIDARG;
        kept = it->second;
        Table().erase(it);
    }
    kept->Release(); // outside the lock: the sink's last release may run anything
    return S_OK;
}

} // namespace portshare
