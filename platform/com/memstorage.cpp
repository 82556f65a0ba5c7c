// The storage in memory: named streams.
#include "com/objidl.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

// NameOf rejects a name longer than this, counted in UTF-16 code units, so a name of exactly 31
// units is accepted.
constexpr size_t kMaxStreamName = 31;

// Each map entry owns one reference to its stream, and the destructor releases it. m_lock guards
// the map, but not the streams, which lock themselves.
class CMemStorage : public CComObjectRoot<IStorage>
{
public:
    ~CMemStorage() override
    {
        for (auto& [name, stream] : m_streams)
            stream->Release();
    }

    HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD, DWORD, IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::u16string key;
        if (HRESULT hr = NameOf(name, key); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_streams.find(key);
        // An existing name without STGM_CREATE fails before any stream is made, so the old stream
        // and the map are left as they were.
        if (it != m_streams.end() && !(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        IStream* created = SHCreateMemStream(nullptr, 0);
        if (!created)
            return E_OUTOFMEMORY;
        // Replacing drops only the map's reference to the old stream. A caller that opened it
        // keeps a working stream, but that stream can no longer be reached by the name.
        if (it != m_streams.end()) {
            it->second->Release();
            it->second = created;
        } else {
            try {
                // If emplace throws, the map is unchanged and the new stream's only reference is
                // released.
                m_streams.emplace(key, created);
            } catch (const std::bad_alloc&) {
                created->Release();
                return E_OUTOFMEMORY;
            }
        }
        // The map keeps the creation reference, and this second one is the caller's.
        created->AddRef();
        *stream = created;
        return S_OK;
    }

    HRESULT OpenStream(LPCOLESTR name, void*, DWORD, DWORD, IStream** stream) override
    {
        if (!stream)
            return STG_E_INVALIDPOINTER;
        *stream = nullptr;
        std::u16string key;
        if (HRESULT hr = NameOf(name, key); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_streams.find(key);
        if (it == m_streams.end())
            return STG_E_FILENOTFOUND;
        // Every opener gets the same stream object, so rewinding it here also moves the position
        // for any caller already holding it. The result of Seek is ignored.
        it->second->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
        it->second->AddRef();
        *stream = it->second;
        return S_OK;
    }

private:
    static HRESULT NameOf(LPCOLESTR name, std::u16string& key)
    {
        if (!name)
            return STG_E_INVALIDPOINTER;
        // The name is copied first and then measured, so an empty name is STG_E_INVALIDNAME, not a
        // null-pointer error.
        key = name;
        return key.empty() || key.size() > kMaxStreamName ? STG_E_INVALIDNAME : S_OK;
    }

    std::mutex m_lock;
    std::map<std::u16string, IStream*> m_streams;
};

} // namespace

// The caller receives the reference that CreateComObject hands out, or nullptr when creation
// fails.
IStorage* CreateMemoryStorage()
{
    IStorage* storage = nullptr;
    if (FAILED(CreateComObject<CMemStorage>(IID_IStorage, reinterpret_cast<void**>(&storage))))
        return nullptr;
    return storage;
}
