/* CObject and CRuntimeClass: run-time class records, dynamic creation by class name and
 * the serialisation hook.
 *
 * Headers of the archive layer: cstring.h, object.h, exceptions.h, collections.h, file.h,
 * archive.h.
 *
 * The IMPLEMENT_ macros register each class in one process-wide registry at static-init
 * time (and remove it when its library is unloaded). Only registered classes can be found
 * by name; only classes made with IMPLEMENT_DYNCREATE or IMPLEMENT_SERIAL can be created. */
#ifndef QX_ARCHIVE_OBJECT_H
#define QX_ARCHIVE_OBJECT_H

#include "base/wintypes.h"

#include <cstddef>

class CArchive;
class CObject;

/* Or'ed into a class's schema: an archive with another schema number loads, and the
 * class's Serialize asks CArchive::GetObjectSchema which one it reads. */
#define VERSIONABLE_SCHEMA (0x80000000u)

struct QX_EXPORT CRuntimeClass
{
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema; // 0xFFFF for classes that are not serialisable
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass; // unused; kept for the framework's layout of the record

    /* A new object, or null when the class has no factory. */
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;

    /* The registered class of that name, null when none (the name is compared exactly). */
    static CRuntimeClass* FromName(const char* className);
    /* A new object of the registered class of that name; null when the name is unknown or
     * the class cannot be created. */
    static CObject* CreateObject(const char* className);

    /* The class record of an archive: schema WORD, name length WORD, name. */
    void Store(CArchive& ar) const;
    /* Reads a class record; null when the name is not that of a registered class or is
     * too long to be one. Truncated data throws CArchiveException endOfFile. */
    static CRuntimeClass* Load(CArchive& ar, UINT* schema);
};

/* Longest class name a class record may carry (the framework's limit, terminator excluded). */
constexpr int kMaxClassNameLength = 63;

/* Registry maintenance behind the IMPLEMENT_ macros. */
QX_EXPORT void RegisterRuntimeClass(CRuntimeClass* runtimeClass);
QX_EXPORT void UnregisterRuntimeClass(CRuntimeClass* runtimeClass);

struct CRuntimeClassRegistrar
{
    explicit CRuntimeClassRegistrar(CRuntimeClass* runtimeClass) : m_class(runtimeClass)
    {
        RegisterRuntimeClass(runtimeClass);
    }
    ~CRuntimeClassRegistrar() { UnregisterRuntimeClass(m_class); }
    CRuntimeClassRegistrar(const CRuntimeClassRegistrar&) = delete;
    CRuntimeClassRegistrar& operator=(const CRuntimeClassRegistrar&) = delete;
    CRuntimeClass* m_class;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static CRuntimeClass class##class_name;                                                                  \
    static CRuntimeClass* GetThisClass()                                                                     \
    {                                                                                                        \
        return &class##class_name;                                                                           \
    }                                                                                                        \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* CreateObject();

#define DECLARE_SERIAL(class_name)                                                                           \
    DECLARE_DYNCREATE(class_name)                                                                            \
    friend CArchive& operator>>(CArchive& ar, class_name*& object);

#define QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, factory)                              \
    CRuntimeClass class_name::class##class_name = {#class_name,                                              \
                                                   static_cast<int>(sizeof(class class_name)),               \
                                                   static_cast<UINT>(schema),                                \
                                                   factory,                                                  \
                                                   RUNTIME_CLASS(base_class_name),                           \
                                                   nullptr};                                                 \
    CRuntimeClass* class_name::GetRuntimeClass() const                                                       \
    {                                                                                                        \
        return RUNTIME_CLASS(class_name);                                                                    \
    }                                                                                                        \
    static const CRuntimeClassRegistrar qxRegistrar##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* class_name::CreateObject()                                                                      \
    {                                                                                                        \
        return new class_name;                                                                               \
    }                                                                                                        \
    QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_SERIAL(class_name, base_class_name, schema)                                                \
    CObject* class_name::CreateObject()                                                                      \
    {                                                                                                        \
        return new class_name;                                                                               \
    }                                                                                                        \
    QX_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, class_name::CreateObject)                 \
    [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& object)                                 \
    {                                                                                                        \
        object = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));                         \
        return ar;                                                                                           \
    }

class QX_EXPORT CObject
{
public:
    static CRuntimeClass classCObject;
    static CRuntimeClass* GetThisClass() { return &classCObject; }
    virtual CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject();

    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;
    BOOL IsSerializable() const;
    /* Nothing to store for CObject itself. */
    virtual void Serialize(CArchive& ar);

protected:
    CObject() = default;

private:
    // Objects of the framework are not copied unless a class says so (the exceptions do).
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

/* Checked downcast: null when the object is not of that class. */
template <class T> T* DynamicDowncast(CObject* object)
{
    return object != nullptr && object->IsKindOf(T::GetThisClass()) ? static_cast<T*>(object) : nullptr;
}

#define DYNAMIC_DOWNCAST(class_name, object) DynamicDowncast<class_name>(object)
#define STATIC_DOWNCAST(class_name, object) static_cast<class_name*>(object)

#endif
