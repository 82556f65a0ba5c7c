/* IUnknown and IClassFactory, task memory, and the small helpers that component objects are
 * built from: a module lock count per library, a reference-counted object base with an
 * interface map, a class factory and a smart pointer.
 *
 * Interfaces are C++ structs of pure virtual methods; the order of the methods is kept as the
 * system declares it, but it is not a binary contract here (no marshaling, in-process only).
 * Each interface names its IID and its base with QX_INTERFACE, which is what QueryInterface of
 * the object base answers by. */
#ifndef QX_COM_UNKNWN_H
#define QX_COM_UNKNWN_H

#include "base/wintypes.h"
#include "com/guid.h"
#include "com/hresult.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Memory that crosses a component boundary (strings and arrays handed to a caller). Alloc and
 * Realloc answer nullptr when memory runs out (Realloc then keeps the old block); Free takes
 * nullptr. Realloc of nullptr allocates; Realloc to 0 bytes frees and answers nullptr. */
QX_EXPORT LPVOID CoTaskMemAlloc(size_t size);
QX_EXPORT LPVOID CoTaskMemRealloc(LPVOID block, size_t size);
QX_EXPORT void CoTaskMemFree(LPVOID block);

#ifdef __cplusplus
}

#include <atomic>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method

/* Inside an interface: its own name, the interface it derives from (void for IUnknown) and its IID. */
#define QX_INTERFACE(self, base, iid)                                                                        \
    using QxSelf = self;                                                                                     \
    using QxBaseInterface = base;                                                                            \
    static constexpr const IID& QxIid()                                                                      \
    {                                                                                                        \
        return iid;                                                                                          \
    }

struct IUnknown
{
    QX_INTERFACE(IUnknown, void, IID_IUnknown)

    /* The interface iid of this object in *object (with a reference added), or E_NOINTERFACE and
     * nullptr. E_POINTER for a null object pointer. */
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    /* The new count; for diagnostics only. */
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed by their last Release, never through an interface pointer.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown
{
    QX_INTERFACE(IClassFactory, IUnknown, IID_IClassFactory)

    /* A new object of the class, interface iid. CLASS_E_NOAGGREGATION when outer is given and
     * the class cannot be aggregated. */
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    /* Keeps the library loaded (TRUE) or lets it go (FALSE), in pairs. */
    virtual HRESULT LockServer(BOOL lock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

/* Whether iid names interface I or one of the interfaces it derives from. */
template <class I> constexpr bool InterfaceAnswers(REFIID iid)
{
    static_assert(std::is_same_v<typename I::QxSelf, I>, "the interface lacks QX_INTERFACE");
    if (IsEqualIID(iid, I::QxIid()))
        return true;
    if constexpr (!std::is_void_v<typename I::QxBaseInterface>)
        return InterfaceAnswers<typename I::QxBaseInterface>(iid);
    else
        return false;
}

/* The interface an entry of an object's interface list stands for: the interface itself, or
 * for an implementation helper (such as CDispatchImpl) the interface it implements. */
template <class I, class = void> struct CMappedInterface
{
    using type = I;
};
template <class I> struct CMappedInterface<I, std::void_t<typename I::QxImplemented>>
{
    using type = typename I::QxImplemented;
};
template <class I> using MappedInterface = typename CMappedInterface<I>::type;

/* QueryInterface by the type of the out pointer: ComQuery(object, &dispatch). */
template <class Q> HRESULT ComQuery(IUnknown* object, Q** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!object)
        return E_POINTER;
    return object->QueryInterface(Q::QxIid(), reinterpret_cast<void**>(out));
}

/* The lock count of one library (or program): every live object and factory and every
 * LockServer(TRUE) counts, and the library may be unloaded only at zero. */
class CComModule
{
public:
    constexpr CComModule() = default;
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    void Lock() { m_locks.fetch_add(1, std::memory_order_relaxed); }
    /* An unlock without its lock is ignored rather than letting the count go below zero. */
    void Unlock()
    {
        LONG count = m_locks.load(std::memory_order_relaxed);
        while (count > 0 && !m_locks.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
        }
    }
    LONG LockCount() const { return m_locks.load(std::memory_order_acquire); }
    /* What DllCanUnloadNow answers: S_OK at zero, else S_FALSE. */
    HRESULT CanUnloadNow() const { return LockCount() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<LONG> m_locks{0};
};

/* This library's module. Hidden, so that each component library (and each program) has its
 * own, whatever its visibility settings: a count shared between libraries would keep one
 * library loaded for another's objects, or unload one under them. */
__attribute__((visibility("hidden"))) inline CComModule g_comModule;

/* The object base: thread-safe reference count, module lock for the object's lifetime, and
 * QueryInterface over the listed interfaces (each answers its own IID and those of its bases;
 * IID_IUnknown gives the first interface, always the same pointer for one object).
 * The count starts at 0; CreateComObject hands out the first reference. */
template <class... Interfaces> class CComObjectRoot : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0, "an object has at least one interface");
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
    CComObjectRoot() { g_comModule.Lock(); }
    CComObjectRoot(const CComObjectRoot&) = delete;
    CComObjectRoot& operator=(const CComObjectRoot&) = delete;
    virtual ~CComObjectRoot() { g_comModule.Unlock(); }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = GetUnknown();
        } else {
            // The first listed interface that answers wins, so list a dual interface before
            // another one that also derives from IDispatch.
            ((*object == nullptr && InterfaceAnswers<MappedInterface<Interfaces>>(iid)
                  ? (void)(*object =
                               static_cast<MappedInterface<Interfaces>*>(static_cast<Interfaces*>(this)))
                  : (void)0),
             ...);
        }
        if (!*object)
            return QueryOtherInterface(iid, object);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            OnFinalRelease();
        return left;
    }

    /* Adds a reference only while the count is above zero, for lists that see the object
     * without owning a reference: an object already on its way out is not brought back. */
    bool AddRefIfAlive()
    {
        ULONG count = m_refs.load(std::memory_order_relaxed);
        while (count > 0) {
            if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }
    ULONG RefCount() const { return m_refs.load(std::memory_order_acquire); }

    IUnknown* GetUnknown() { return static_cast<MappedInterface<First>*>(static_cast<First*>(this)); }

protected:
    /* Runs when the count reaches zero. The default destroys the object; a class whose
     * objects sit in a list overrides it to decide destruction under the list's lock. */
    virtual void OnFinalRelease() { delete this; }
    /* Interfaces outside the list (tear-offs, aggregated parts). *object is null on entry. */
    virtual HRESULT QueryOtherInterface(REFIID iid, void** object)
    {
        (void)iid;
        (void)object;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> m_refs{0};
};

/* Makes an object of class T (constructor arguments args) and answers its interface iid. A
 * class may have `HRESULT FinalConstruct()`: its failure destroys the object and is answered.
 * E_OUTOFMEMORY when memory runs out; exceptions never leave. */
template <class T, class... Args> HRESULT CreateComObject(REFIID iid, void** out, Args&&... args)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    T* object = nullptr;
    try {
        object = new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    object->AddRef();
    HRESULT hr = S_OK;
    if constexpr (requires { object->FinalConstruct(); })
        hr = object->FinalConstruct();
    if (SUCCEEDED(hr))
        hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

/* The class factory of class T: no aggregation; it counts in the module while it lives, so a
 * caller that keeps a factory keeps its library loaded. */
template <class T> class CComClassFactory : public CComObjectRoot<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return CreateComObject<T>(iid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        if (lock)
            g_comModule.Lock();
        else
            g_comModule.Unlock();
        return S_OK;
    }
    /* What a class table entry of a server names (see comserver.h). */
    static HRESULT Create(REFIID iid, void** object)
    {
        return CreateComObject<CComClassFactory<T>>(iid, object);
    }
};

/* An owning interface pointer: Release on destruction, AddRef on copy. */
template <class T> class CComPtr
{
public:
    CComPtr() = default;
    CComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CComPtr(const CComPtr& other) : CComPtr(other.m_p) {}
    CComPtr(CComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CComPtr() { Release(); }
    CComPtr& operator=(const CComPtr& other)
    {
        CComPtr copy(other);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) {
            Release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    /* Drops the reference held. */
    void Release()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    /* Takes over a reference already counted (from an out parameter). */
    void Attach(T* p)
    {
        Release();
        m_p = p;
    }
    /* Gives the reference away without releasing it. */
    T* Detach() { return std::exchange(m_p, nullptr); }
    /* For out parameters: releases what is held first. */
    T** operator&()
    {
        Release();
        return &m_p;
    }
    void** ReleaseAndGetVoidAddress()
    {
        Release();
        return reinterpret_cast<void**>(&m_p);
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    operator T*() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    template <class Q> HRESULT QueryInterface(Q** out) const
    {
        return ComQuery(static_cast<IUnknown*>(m_p), out);
    }

private:
    T* m_p = nullptr;
};
#endif

#endif
