// CObject, CRuntimeClass and the process-wide class registry.
#include "archive/object.h"

#include "archive/archive.h"
#include "archivemaps.h"
#include "base/trace.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Maps each name to its class record under one mutex; std::less<> lets FromName look up a
// string_view without building a std::string.
struct SRegistry
{
    std::mutex lock;
    std::map<std::string, CRuntimeClass*, std::less<>> byName;
};

// Built on first use: registrars in other libraries run in any order at static-init time.
SRegistry& Registry()
{
    static SRegistry* registry = new SRegistry; // never destroyed: unregistration may run late
    return *registry;
}

} // namespace

// CObject's record has no base, which ends every IsDerivedFrom walk. Its schema 0xFFFF marks it as
// not serialisable.
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr,
                                       nullptr};
static const CRuntimeClassRegistrar qxRegistrarCObject(RUNTIME_CLASS(CObject));

void RegisterRuntimeClass(CRuntimeClass* runtimeClass)
{
    if (runtimeClass == nullptr || runtimeClass->m_lpszClassName == nullptr)
        return;
    SRegistry& reg = Registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // emplace keeps an existing entry, so the first record of a name wins. A different record is
    // only traced, and the same record registered again is silent.
    auto [it, inserted] = reg.byName.emplace(runtimeClass->m_lpszClassName, runtimeClass);
    if (!inserted && it->second != runtimeClass)
        Trace("archive", "class %s registered twice; the first registration stays",
              runtimeClass->m_lpszClassName);
}

void UnregisterRuntimeClass(CRuntimeClass* runtimeClass)
{
    if (runtimeClass == nullptr || runtimeClass->m_lpszClassName == nullptr)
        return;
    SRegistry& reg = Registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = reg.byName.find(runtimeClass->m_lpszClassName);
    // Erases only when the entry is this very record, so unloading a duplicate that lost at
    // registration leaves the winner in place.
    if (it != reg.byName.end() && it->second == runtimeClass)
        reg.byName.erase(it);
}

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    if (base == nullptr)
        return FALSE;
    // The walk starts at this class itself, so every class counts as derived from itself.
    for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass)
        if (c == base)
            return TRUE;
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(const char* className)
{
    if (className == nullptr)
        return nullptr;
    SRegistry& reg = Registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    auto it = reg.byName.find(std::string_view(className));
    return it != reg.byName.end() ? it->second : nullptr;
}

CObject* CRuntimeClass::CreateObject(const char* className)
{
    CRuntimeClass* runtimeClass = FromName(className);
    return runtimeClass != nullptr ? runtimeClass->CreateObject() : nullptr;
}

void CRuntimeClass::Store(CArchive& ar) const
{
    size_t len = std::strlen(m_lpszClassName);
    // Names longer than kMaxClassNameLength throw badClass instead of being written, so every
    // record that is stored can be loaded by Load.
    if (len > static_cast<size_t>(kMaxClassNameLength))
        AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
    ar << static_cast<WORD>(m_wSchema) << static_cast<WORD>(len);
    ar.Write(m_lpszClassName, static_cast<UINT>(len));
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* schema)
{
    WORD fileSchema = 0;
    WORD len = 0;
    ar >> fileSchema >> len;
    // An over-long length returns null before the name is read, leaving the archive just past the
    // two WORDs.
    if (len > kMaxClassNameLength)
        return nullptr;
    char name[kMaxClassNameLength + 1];
    ar.ReadExact(name, len);
    name[len] = '\0';
    if (std::strlen(name) != len) // a NUL inside would match a shorter name
        return nullptr;
    // The schema is reported before the lookup, so the caller gets it even when the name is
    // unknown and null is returned.
    if (schema != nullptr)
        *schema = fileSchema;
    return FromName(name);
}

CRuntimeClass* CObject::GetRuntimeClass() const
{
    return RUNTIME_CLASS(CObject);
}

CObject::~CObject()
{
    ForgetStoredObject(this);
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

BOOL CObject::IsSerializable() const
{
    // IMPLEMENT_DYNAMIC and IMPLEMENT_DYNCREATE give 0xFFFF, so classes made with them are never
    // serialisable.
    return GetRuntimeClass()->m_wSchema != 0xFFFF;
}

void CObject::Serialize(CArchive&) {}
