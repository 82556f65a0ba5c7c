// The non-template collections: their run-time classes and stored forms.
#include "archive/collections.h"

// The serial classes carry schema 0 and none is VERSIONABLE_SCHEMA, so a file's class record must
// give schema 0 as well. The others are registered with IMPLEMENT_DYNAMIC only.
IMPLEMENT_SERIAL(CByteArray, CObject, 0)
IMPLEMENT_SERIAL(CWordArray, CObject, 0)
IMPLEMENT_SERIAL(CDWordArray, CObject, 0)
IMPLEMENT_DYNAMIC(CUIntArray, CObject)
IMPLEMENT_DYNAMIC(CPtrArray, CObject)
IMPLEMENT_SERIAL(CStringArray, CObject, 0)
IMPLEMENT_SERIAL(CObArray, CObject, 0)
IMPLEMENT_DYNAMIC(CPtrList, CObject)
IMPLEMENT_SERIAL(CStringList, CObject, 0)
IMPLEMENT_SERIAL(CObList, CObject, 0)
IMPLEMENT_DYNAMIC(CMapStringToPtr, CObject)
IMPLEMENT_SERIAL(CMapStringToString, CObject, 0)
IMPLEMENT_SERIAL(CMapStringToOb, CObject, 0)
IMPLEMENT_DYNAMIC(CMapPtrToPtr, CObject)
IMPLEMENT_DYNAMIC(CMapWordToPtr, CObject)

// Every element takes at least its WORD tag.
constexpr ULONGLONG kMinObjectBytes = 2;

namespace {

// A refused element throws inside the Write call before any of its bytes go out.
void StoreElement(CArchive& ar, const CObject* object, ElementOwnership ownership)
{
    switch (ownership) {
    case ElementOwnership::owned:
        ar.WriteOwnedObject(object);
        break;
    case ElementOwnership::references:
        ar.WriteObjectReference(object);
        break;
    default:
        ar.WriteObject(object);
        break;
    }
}

// Requesting CObject accepts any class derived from it. The ownership picks which of the three
// read forms applies.
CObject* LoadElement(CArchive& ar, ElementOwnership ownership)
{
    switch (ownership) {
    case ElementOwnership::owned:
        return ar.ReadOwnedObject(RUNTIME_CLASS(CObject));
    case ElementOwnership::references:
        return ar.ReadObjectReference(RUNTIME_CLASS(CObject));
    default:
        return ar.ReadObject(RUNTIME_CLASS(CObject));
    }
}

} // namespace

void CObArray::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_data.size()));
        for (CObject* object : m_data)
            StoreElement(ar, object, m_ownership);
        return;
    }
    DWORD_PTR count = ar.ReadCount();
    // A count the data cannot hold fails here, before any element is read. For example, 1000
    // elements need at least 2000 bytes left.
    ar.CheckAvailable(count * kMinObjectBytes);
    // Added one by one: when a record fails, the elements read so far stay in the array
    // for its owner to free.
    m_data.clear();
    for (DWORD_PTR i = 0; i < count; ++i)
        m_data.push_back(LoadElement(ar, m_ownership));
}

// Loading appends to what the list already holds; nothing is cleared first.
void CObList::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_count));
        POSITION pos = GetHeadPosition();
        while (pos != nullptr)
            StoreElement(ar, GetNext(pos), m_ownership);
        return;
    }
    DWORD_PTR count = ar.ReadCount();
    ar.CheckAvailable(count * kMinObjectBytes);
    for (DWORD_PTR i = 0; i < count; ++i)
        AddTail(LoadElement(ar, m_ownership));
}

// Storing follows the map's sorted key order: each key, then its value.
void CMapStringToString::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_map.size()));
        for (const auto& [key, value] : m_map)
            ar << key << value;
        return;
    }
    DWORD_PTR count = ar.ReadCount();
    ar.CheckAvailable(count * 2); // two length bytes at least
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString key;
        CString value;
        ar >> key >> value;
        // A key repeated in the file keeps its last value.
        m_map[key] = value;
    }
}

void CMapStringToOb::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(m_map.size()));
        for (const auto& [key, object] : m_map) {
            ar << key;
            StoreElement(ar, object, m_ownership);
        }
        return;
    }
    DWORD_PTR count = ar.ReadCount();
    // Each entry takes at least a key length byte plus a two-byte tag. For example, count 10 needs
    // 30 bytes left.
    ar.CheckAvailable(count * (1 + kMinObjectBytes));
    for (DWORD_PTR i = 0; i < count; ++i) {
        CString key;
        ar >> key;
        CObject* object = LoadElement(ar, m_ownership);
        // With owned elements a repeated key would orphan the first object, so the new one is
        // deleted and loading stops. Other forms simply replace the pointer.
        if (m_ownership == ElementOwnership::owned && m_map.count(key) != 0) {
            delete object;
            AfxThrowArchiveException(CArchiveException::genericException, ar.m_strFileName);
        }
        m_map[key] = object;
    }
}
