// CArchive: objects and classes by reference, with one numbering per archive.
#include "archive/archive.h"

#include "archivemaps.h"

namespace {

// The archives storing on this thread. A plain pointer: no constructor or destructor of its own,
// so an object destroyed late at exit still finds it, and one destroyed while nothing stores
// pays a single load.
thread_local SStoringLink* t_storingHead = nullptr;

// Counts how deeply object records are nested in one archive. The destructor undoes the increment,
// so a record that throws still leaves the depth as it found it.
struct SDepthGuard
{
    explicit SDepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~SDepthGuard() { --m_depth; }
    int& m_depth;
};

} // namespace

// Pushes the link onto the front of this thread's list. A link that is already listed (non-null
// head) is left alone, so calling it twice does not list it twice.
void ListStoring(SStoringLink& link, StoredMap& stored)
{
    if (link.head != nullptr)
        return;
    link.stored = &stored;
    link.next = t_storingHead;
    t_storingHead = &link;
    link.head = &t_storingHead;
}

// Walks the list from its head through the next pointers and splices the link out where it is
// found. The head is cleared in every case, so a second call returns at once.
void UnlistStoring(SStoringLink& link) noexcept
{
    if (link.head == nullptr)
        return;
    for (SStoringLink** at = link.head; *at != nullptr; at = &(*at)->next) {
        if (*at == &link) {
            *at = link.next;
            break;
        }
    }
    link.head = nullptr;
}

// Erases the address from the stored map of each archive listed on this thread. With no archive
// storing, the loop ends at once.
void ForgetStoredObject(const CObject* object) noexcept
{
    for (SStoringLink* link = t_storingHead; link != nullptr; link = link->next)
        link->stored->erase(object);
}

// A one-shot read. A second call without a new load in between gives (UINT)-1.
UINT CArchive::GetObjectSchema()
{
    UINT schema = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

// Loading: every call appends an entry and takes a new number, even for an object mapped before.
// Storing: emplace keeps the first number, so a repeat takes none. For example, with mapCount at 5
// the object becomes 5 and the next record becomes 6.
void CArchive::MapObject(const CObject* object)
{
    if (m_file == nullptr)
        Throw(CArchiveException::genericException);
    if (object == nullptr)
        return;
    CMaps& maps = *m_maps;
    if (maps.mapCount >= kMaxMapCount)
        Throw(CArchiveException::badIndex);
    if (m_loading) {
        maps.loaded.push_back({nullptr, const_cast<CObject*>(object), 0, LoadPosition()});
        ++maps.mapCount;
    } else if (maps.stored.emplace(object, maps.mapCount).second) {
        ++maps.mapCount;
    }
}

// A class stored before goes out as 0x8000|index; for example, index 3 gives WORD 0x8003. From
// index 0x7FFF on, it goes out as WORD 0x7FFF and then DWORD 0x80000000|index.
void CArchive::WriteClass(const CRuntimeClass* runtimeClass)
{
    RequireStoring();
    if (runtimeClass == nullptr || runtimeClass->m_wSchema == 0xFFFF)
        Throw(CArchiveException::badClass); // only serialisable classes have a stored form
    CMaps& maps = *m_maps;
    auto it = maps.stored.find(runtimeClass);
    if (it != maps.stored.end()) {
        DWORD index = it->second;
        if (index < kBigObjectTag)
            *this << static_cast<WORD>(kClassTag | index);
        else
            *this << kBigObjectTag << (kBigClassTag | index);
        return;
    }
    if (maps.mapCount >= kMaxMapCount)
        Throw(CArchiveException::badIndex);
    *this << kNewClassTag;
    runtimeClass->Store(*this);
    // Numbered only after its record is written, so a class whose Store throws takes no number.
    maps.stored.emplace(runtimeClass, maps.mapCount++);
}

// An object stored before goes out as its bare index (for example WORD 0x0005). A new one goes out
// as its class record, then its number, then its own data.
void CArchive::WriteObject(const CObject* object)
{
    RequireStoring();
    if (object == nullptr) {
        *this << kNullTag;
        return;
    }
    CMaps& maps = *m_maps;
    auto it = maps.stored.find(object);
    if (it != maps.stored.end()) {
        DWORD index = it->second;
        if (index < kBigObjectTag)
            *this << static_cast<WORD>(index);
        else
            *this << kBigObjectTag << index;
        return;
    }
    WriteClass(object->GetRuntimeClass());
    if (maps.mapCount >= kMaxMapCount)
        Throw(CArchiveException::badIndex);
    // Numbered before its data, so references to it from inside resolve.
    maps.stored.emplace(object, maps.mapCount++);
    // Nesting past kMaxObjectDepth (256) throws instead of recursing further.
    SDepthGuard guard(maps.depth);
    if (maps.depth > kMaxObjectDepth)
        Throw(CArchiveException::genericException);
    const_cast<CObject*>(object)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag)
{
    return ReadClassImpl(requested, schema, objectTag, true);
}

// Records where the tag began; ReadObjectImpl takes it as the new object's position. The WORD's
// class bit moves from bit 15 to bit 31. For example, 0x8003 becomes 0x80000003 and 0x0005 stays
// 5. 0xFFFF becomes 0x80007FFF, which also carries the class bit.
CRuntimeClass* CArchive::ReadClassImpl(const CRuntimeClass* requested, UINT* schema, DWORD* objectTag,
                                       bool classAllowed)
{
    RequireLoading();
    CMaps& maps = *m_maps;
    m_tagPosition = LoadPosition();
    WORD tag = 0;
    *this >> tag;
    DWORD fullTag;
    if (tag == kBigObjectTag)
        *this >> fullTag;
    else
        fullTag = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag);

    // A class tag, new or old, always means a new object follows, so the reference form refuses
    // both.
    if ((fullTag & kBigClassTag) && !classAllowed)
        Throw(CArchiveException::badIndex); // a new object where only a reference may stand
    if (!(fullTag & kBigClassTag)) {
        // An object reference (or null) where a class was expected.
        if (objectTag == nullptr)
            Throw(CArchiveException::badIndex);
        *objectTag = fullTag;
        return nullptr;
    }

    CRuntimeClass* runtimeClass;
    UINT fileSchema;
    // A new class must be serialisable. Its schema must equal the file's, unless the class is
    // marked VERSIONABLE_SCHEMA. It is then numbered with the file's schema and the tag's
    // position.
    if (tag == kNewClassTag) {
        runtimeClass = CRuntimeClass::Load(*this, &fileSchema);
        if (runtimeClass == nullptr || runtimeClass->m_wSchema == 0xFFFF)
            Throw(CArchiveException::badClass);
        bool versionable = (runtimeClass->m_wSchema & VERSIONABLE_SCHEMA) != 0;
        if ((runtimeClass->m_wSchema & 0xFFFFu) != fileSchema && !versionable)
            Throw(CArchiveException::badSchema);
        if (maps.mapCount >= kMaxMapCount)
            Throw(CArchiveException::badIndex);
        maps.loaded.push_back({runtimeClass, nullptr, fileSchema, m_tagPosition});
        ++maps.mapCount;
    } else {
        // Entry 0 is the placeholder for null, and object entries have no runtimeClass, so only a
        // real class entry passes.
        DWORD index = fullTag & ~kBigClassTag;
        if (index == 0 || index >= maps.loaded.size() || maps.loaded[index].runtimeClass == nullptr)
            Throw(CArchiveException::badIndex);
        runtimeClass = maps.loaded[index].runtimeClass;
        fileSchema = maps.loaded[index].schema;
    }

    // The class is checked before any object of it is created.
    if (requested != nullptr && !runtimeClass->IsDerivedFrom(requested))
        Throw(CArchiveException::badClass);
    if (schema != nullptr)
        *schema = fileSchema;
    else
        m_nObjectSchema = fileSchema;
    if (objectTag != nullptr)
        *objectTag = fullTag;
    return runtimeClass;
}

void CArchive::SerializeClass(const CRuntimeClass* runtimeClass)
{
    if (IsStoring())
        WriteClass(runtimeClass);
    else
        ReadClass(runtimeClass);
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    return ReadObjectImpl(requested, EObjectForm::any);
}

CObject* CArchive::ReadOwnedObject(const CRuntimeClass* requested)
{
    return ReadObjectImpl(requested, EObjectForm::owned);
}

CObject* CArchive::ReadObjectReference(const CRuntimeClass* requested)
{
    return ReadObjectImpl(requested, EObjectForm::reference);
}

bool CArchive::IsStored(const CObject* object) const
{
    return m_maps->stored.count(object) != 0;
}

void CArchive::WriteOwnedObject(const CObject* object)
{
    RequireStoring();
    if (object != nullptr && IsStored(object))
        Throw(CArchiveException::badIndex);
    WriteObject(object);
}

void CArchive::WriteObjectReference(const CObject* object)
{
    RequireStoring();
    if (object != nullptr && !IsStored(object))
        Throw(CArchiveException::badIndex);
    WriteObject(object);
}

CObject* CArchive::ReadObjectImpl(const CRuntimeClass* requested, EObjectForm form)
{
    UINT schema = 0;
    DWORD tag = 0;
    // A new object where a reference is wanted is refused on its tag, before its class is
    // even looked up.
    CRuntimeClass* runtimeClass = ReadClassImpl(requested, &schema, &tag, form != EObjectForm::reference);
    // Saved now, because nested reads in Serialize overwrite m_tagPosition.
    ULONGLONG position = m_tagPosition;
    CMaps& maps = *m_maps;

    if (runtimeClass == nullptr) {
        if (tag == 0)
            return nullptr;
        // Owned form refuses every back reference. An index naming a class entry, or an object
        // whose load failed, has a null object and is refused too.
        if (form == EObjectForm::owned || tag >= maps.loaded.size() || maps.loaded[tag].object == nullptr)
            Throw(CArchiveException::badIndex);
        CObject* object = maps.loaded[tag].object;
        if (requested != nullptr && !object->IsKindOf(requested))
            Throw(CArchiveException::badClass);
        return object;
    }

    SDepthGuard guard(maps.depth);
    if (maps.depth > kMaxObjectDepth)
        Throw(CArchiveException::genericException);
    CObject* object = runtimeClass->CreateObject();
    if (object == nullptr)
        Throw(CArchiveException::badClass); // registered, but not creatable by name
    // The index is kept, because Serialize may append entries after this one, so back() would not
    // find it.
    size_t entry = maps.loaded.size();
    if (maps.mapCount >= kMaxMapCount) {
        delete object;
        Throw(CArchiveException::badIndex);
    }
    // Numbered before its data, so references to it from inside resolve.
    maps.loaded.push_back({nullptr, object, 0, position});
    ++maps.mapCount;
    // The outer object's schema is restored afterwards, so nested loads do not disturb it.
    UINT savedSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    try {
        object->Serialize(*this);
    } catch (...) {
        // Nobody else holds the object yet: it goes with its partial data, and a later
        // reference to it is refused.
        m_nObjectSchema = savedSchema;
        m_maps->loaded[entry].object = nullptr;
        delete object;
        throw;
    }
    m_nObjectSchema = savedSchema;
    return object;
}
