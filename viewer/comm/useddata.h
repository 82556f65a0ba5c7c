// The unit addresses and databases a form and its hosted controls use, listed in the form file so
// that other programs can learn what a form needs of the unit. The viewer keeps and stores them;
// it does not act on them.
#ifndef QX_COMM_USEDDATA_H
#define QX_COMM_USEDDATA_H

#include "com/quorixdata.h"

#include "archive/archive.h"
#include "com/cmdtarget.h"

#include <vector>

class CUsedAddress : public CCmdTarget
{
    DECLARE_SERIAL(CUsedAddress)
public:
    CUsedAddress();
    ~CUsedAddress() override;

    // Record: station text, address, count, value 2, value 4, value 6, second text (count before
    // value 2, unlike the members). Value 5 is not stored.
    void Serialize(CArchive& ar) override;
    // Equal numbers, texts equal without regard to case.
    bool IsEqual(const CUsedAddress& other) const;

    CString m_stationText;
    LONG m_address = -1;
    LONG m_value2 = 0;
    LONG m_count = 1;
    LONG m_value4 = 0;
    LONG m_value5 = 0;
    CString m_secondText;
    LONG m_value6 = -1;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    struct XUsedAddress : CInterfacePart<UsedQuorixData::IUsedAddress>
    {
        CUsedAddress* Outer() const { return static_cast<CUsedAddress*>(m_outer); }
        HRESULT GetSecondText(BSTR* text) override;
        HRESULT GetValue6(LONG* value) override;
        HRESULT GetStationText(BSTR* text) override;
        HRESULT GetAddress(LONG* address) override;
        HRESULT GetValue2(LONG* value) override;
        HRESULT GetCount(LONG* count) override;
        HRESULT GetValue4(LONG* value) override;
        HRESULT GetValue5(LONG* value) override;
    } m_xUsedAddress;
};

class CUsedDatabase : public CCmdTarget
{
    DECLARE_SERIAL(CUsedDatabase)
public:
    CUsedDatabase();
    ~CUsedDatabase() override;

    // Record: value 2, value 3, value 1, name.
    void Serialize(CArchive& ar) override;
    // Equal numbers, names equal without regard to case.
    bool IsEqual(const CUsedDatabase& other) const;

    CString m_name;
    LONG m_value1 = 0;
    LONG m_value2 = 0;
    LONG m_value3 = 0;

protected:
    void* GetInterfaceOf(REFIID iid) override;

private:
    struct XUsedDatabase : CInterfacePart<UsedQuorixData::IUsedDataBase>
    {
        CUsedDatabase* Outer() const { return static_cast<CUsedDatabase*>(m_outer); }
        HRESULT GetText(BSTR* text) override;
        HRESULT GetNumber(LONG* number) override;
        HRESULT GetValue2(LONG* value) override;
        HRESULT GetValue3(LONG* value) override;
    } m_xUsedDatabase;
};

// A list that holds one reference on each element and refuses an element equal to one it has.
template <class T> class CUsedList
{
public:
    CUsedList() = default;
    ~CUsedList() { RemoveAll(); }
    CUsedList(const CUsedList&) = delete;
    CUsedList& operator=(const CUsedList&) = delete;

    // Adds a reference of the list's own; FALSE (nothing added) for an element equal to one in
    // the list.
    BOOL Add(T* element)
    {
        for (T* own : m_elements) {
            if (own->IsEqual(*element))
                return FALSE;
        }
        element->ExternalAddRef();
        m_elements.push_back(element);
        return TRUE;
    }
    // Releases every element.
    void RemoveAll()
    {
        std::vector<T*> elements;
        elements.swap(m_elements);
        for (T* element : elements)
            element->ExternalRelease();
    }
    INT_PTR GetCount() const { return INT_PTR(m_elements.size()); }
    T* GetAt(INT_PTR index) const { return m_elements.at(size_t(index)); }

protected:
    // The list's class tag, then the framework's object list: a count (WORD, or 0xFFFF and a
    // DWORD) and the element records. Loading appends, as the file has them.
    void SerializeList(CArchive& ar, const CRuntimeClass* listClass);

private:
    std::vector<T*> m_elements;
};

class CUsedAddressesList : public CObject, public CUsedList<CUsedAddress>
{
    DECLARE_SERIAL(CUsedAddressesList)
public:
    CUsedAddressesList();
    ~CUsedAddressesList() override;
    // The list as a form file holds it, class tag first.
    void Serialize(CArchive& ar) override;
};

class CUsedDatabasesList : public CObject, public CUsedList<CUsedDatabase>
{
    DECLARE_SERIAL(CUsedDatabasesList)
public:
    CUsedDatabasesList();
    ~CUsedDatabasesList() override;
    // The list as a form file holds it, class tag first.
    void Serialize(CArchive& ar) override;
};

#endif
