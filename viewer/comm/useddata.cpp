/*
 * Serializes, compares and exposes through COM-style interfaces the used addresses and databases,
 * and stores and loads their lists. Each object embeds an interface part whose getters read the
 * outer object's fields through m_outer, and GetInterfaceOf hands that part out for its own IID.
 * The lists write their class tag, a count and each element as an owned object. Loading reads the
 * same layout back and appends each element as a new object.
 */
#include "comm/useddata.h"

#include "com/bstr.h"

IMPLEMENT_SERIAL(CUsedAddress, CCmdTarget, 1 | VERSIONABLE_SCHEMA)
IMPLEMENT_SERIAL(CUsedDatabase, CCmdTarget, 1 | VERSIONABLE_SCHEMA)
IMPLEMENT_SERIAL(CUsedAddressesList, CObject, 1)
IMPLEMENT_SERIAL(CUsedDatabasesList, CObject, 1)

// ---- CUsedAddress

CUsedAddress::CUsedAddress()
{
    // The part's getters reach the fields only through Outer(), so m_outer must be set before any
    // interface of this object is handed out.
    m_xUsedAddress.m_outer = this;
}

CUsedAddress::~CUsedAddress() = default;

void CUsedAddress::Serialize(CArchive& ar)
{
    // Loading reads exactly the order storing writes, so a field added to the record goes into
    // both lines at the same place; m_value5 is in neither, so a loaded address keeps its default
    // 0.
    if (ar.IsStoring())
        ar << m_stationText << m_address << m_count << m_value2 << m_value4 << m_value6 << m_secondText;
    else
        ar >> m_stationText >> m_address >> m_count >> m_value2 >> m_value4 >> m_value6 >> m_secondText;
}

bool CUsedAddress::IsEqual(const CUsedAddress& other) const
{
    // Texts compare without case, so "Station" equals "STATION"; numbers must match exactly, value
    // 5 included although the record leaves it out.
    return m_value6 == other.m_value6 && m_secondText.CompareNoCase(other.m_secondText) == 0 &&
           m_stationText.CompareNoCase(other.m_stationText) == 0 && m_address == other.m_address &&
           m_value2 == other.m_value2 && m_count == other.m_count && m_value4 == other.m_value4 &&
           m_value5 == other.m_value5;
}

void* CUsedAddress::GetInterfaceOf(REFIID iid)
{
    // Only IID_IUsedAddress maps to the embedded part; any other IID is left to CCmdTarget's own
    // lookup.
    if (IsEqualIID(iid, IID_IUsedAddress))
        return static_cast<UsedQuorixData::IUsedAddress*>(&m_xUsedAddress);
    return CCmdTarget::GetInterfaceOf(iid);
}

// Each getter writes through its out pointer without a null check, so callers must pass a valid
// one; texts go out as BSTRs converted from the UTF-8 CString.
HRESULT CUsedAddress::XUsedAddress::GetSecondText(BSTR* text)
{
    *text = BstrFromUtf8(Outer()->m_secondText.GetString());
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetValue6(LONG* value)
{
    *value = Outer()->m_value6;
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetStationText(BSTR* text)
{
    *text = BstrFromUtf8(Outer()->m_stationText.GetString());
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetAddress(LONG* address)
{
    *address = Outer()->m_address;
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetValue2(LONG* value)
{
    *value = Outer()->m_value2;
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetCount(LONG* count)
{
    *count = Outer()->m_count;
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetValue4(LONG* value)
{
    *value = Outer()->m_value4;
    return S_OK;
}

HRESULT CUsedAddress::XUsedAddress::GetValue5(LONG* value)
{
    *value = Outer()->m_value5;
    return S_OK;
}

// ---- CUsedDatabase

CUsedDatabase::CUsedDatabase()
{
    // As for addresses, Outer() depends on this link being set before the interface is handed out.
    m_xUsedDatabase.m_outer = this;
}

CUsedDatabase::~CUsedDatabase() = default;

void CUsedDatabase::Serialize(CArchive& ar)
{
    // Loading mirrors storing field by field: value 2, value 3, value 1, then the name.
    if (ar.IsStoring())
        ar << m_value2 << m_value3 << m_value1 << m_name;
    else
        ar >> m_value2 >> m_value3 >> m_value1 >> m_name;
}

bool CUsedDatabase::IsEqual(const CUsedDatabase& other) const
{
    // The name compares without case, and all three numbers must be equal.
    return m_value1 == other.m_value1 && m_name.CompareNoCase(other.m_name) == 0 &&
           m_value2 == other.m_value2 && m_value3 == other.m_value3;
}

void* CUsedDatabase::GetInterfaceOf(REFIID iid)
{
    // Only IID_IUsedDataBase maps to the embedded part; other IIDs go to CCmdTarget.
    if (IsEqualIID(iid, IID_IUsedDataBase))
        return static_cast<UsedQuorixData::IUsedDataBase*>(&m_xUsedDatabase);
    return CCmdTarget::GetInterfaceOf(iid);
}

HRESULT CUsedDatabase::XUsedDatabase::GetText(BSTR* text)
{
    *text = BstrFromUtf8("");
    return S_OK;
}

HRESULT CUsedDatabase::XUsedDatabase::GetNumber(LONG* number)
{
    *number = 0;
    return S_OK;
}

HRESULT CUsedDatabase::XUsedDatabase::GetValue2(LONG* value)
{
    *value = Outer()->m_value2;
    return S_OK;
}

HRESULT CUsedDatabase::XUsedDatabase::GetValue3(LONG* value)
{
    *value = Outer()->m_value3;
    return S_OK;
}

// ---- The lists

template <class T> void CUsedList<T>::SerializeList(CArchive& ar, const CRuntimeClass* listClass)
{
    ar.SerializeClass(listClass);
    if (ar.IsStoring()) {
        // The count comes from the vector's size; each element is written as an owned object, so
        // every one is stored as a full record of its own.
        ar.WriteCount(m_elements.size());
        for (T* element : m_elements)
            ar.WriteOwnedObject(element);
        return;
    }
    // The count sizes nothing: each element must be there to be read. An element read twice
    // (a reference back) would be released twice, so each is a new object.
    const DWORD_PTR count = ar.ReadCount();
    for (DWORD_PTR i = 0; i < count; ++i) {
        // Asking for T's runtime class means an element of another class is not taken; a null
        // result throws badIndex, and the elements appended before it stay in the list.
        CObject* object = ar.ReadOwnedObject(T::GetThisClass());
        if (object == nullptr)
            AfxThrowArchiveException(CArchiveException::badIndex, ar.m_strFileName);
        // Unlike Add, loading does not check for equal elements, so a file holding two equal
        // records keeps both.
        m_elements.push_back(static_cast<T*>(object));
    }
}

// Explicit instantiation, because SerializeList's body lives only in this file.
template class CUsedList<CUsedAddress>;
template class CUsedList<CUsedDatabase>;

CUsedAddressesList::CUsedAddressesList() = default;
CUsedAddressesList::~CUsedAddressesList() = default;

void CUsedAddressesList::Serialize(CArchive& ar)
{
    // The list passes its own runtime class as the tag written before its elements.
    SerializeList(ar, RUNTIME_CLASS(CUsedAddressesList));
}

CUsedDatabasesList::CUsedDatabasesList() = default;
CUsedDatabasesList::~CUsedDatabasesList() = default;

void CUsedDatabasesList::Serialize(CArchive& ar)
{
    SerializeList(ar, RUNTIME_CLASS(CUsedDatabasesList));
}
