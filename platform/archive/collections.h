/* The framework's collections: CArray and the typed arrays, CList and the typed lists,
 * CMap and the typed maps, and the pointer wrappers CTypedPtrArray/List/Map.
 *
 * Headers of the archive layer: cstring.h, object.h, exceptions.h, collections.h, file.h,
 * archive.h.
 *
 * Every index and position is checked: out of range throws CInvalidArgException and
 * leaves the collection as it was. Pointer collections do not own what they point to.
 * Unlike the framework's, the collections can be copied and moved (elements copied,
 * pointers as pointers).
 * Serialize loads a count from the archive and checks it against the data left before
 * allocating for it. */
#ifndef QX_ARCHIVE_COLLECTIONS_H
#define QX_ARCHIVE_COLLECTIONS_H

#include "archive/archive.h"
#include "archive/cstring.h"
#include "archive/exceptions.h"
#include "archive/object.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

struct QxPositionTag;
typedef QxPositionTag* POSITION;

/* Elements of CArray and CList go through the archive as raw little-endian bytes when
 * trivially copyable; other element types need a specialisation. */
template <class TYPE> void SerializeElements(CArchive& ar, TYPE* elements, INT_PTR count)
{
    static_assert(std::is_trivially_copyable_v<TYPE>,
                  "SerializeElements needs a specialisation for this type");
    if (count <= 0)
        return;
    if (ar.IsStoring())
        ar.Write(elements, static_cast<UINT>(count * sizeof(TYPE)));
    else
        ar.ReadExact(elements, static_cast<UINT>(count * sizeof(TYPE)));
}

template <> inline void SerializeElements<CString>(CArchive& ar, CString* elements, INT_PTR count)
{
    for (INT_PTR i = 0; i < count; ++i) {
        if (ar.IsStoring())
            ar << elements[i];
        else
            ar >> elements[i];
    }
}

/* The smallest number of bytes one stored element takes, for checking a loaded count. */
template <class TYPE> constexpr ULONGLONG StoredElementSize()
{
    if constexpr (std::is_same_v<TYPE, CString>)
        return 1; // the length byte
    else
        return sizeof(TYPE);
}

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray : public CObject
{
public:
    CArray() = default;
    ~CArray() override = default;
    // Copies are ours (the framework's collections cannot be copied): the elements are
    // copied, pointers as pointers.
    CArray(const CArray& other) : CObject(), m_data(other.m_data) {}
    CArray(CArray&& other) noexcept : CObject(), m_data(std::move(other.m_data)) {}
    CArray& operator=(const CArray& other)
    {
        Copy(other);
        return *this;
    }
    CArray& operator=(CArray&& other) noexcept
    {
        m_data = std::move(other.m_data);
        return *this;
    }

    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_data.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    BOOL IsEmpty() const { return m_data.empty(); }
    INT_PTR GetUpperBound() const { return GetSize() - 1; }

    /* New elements are value-initialised. growBy is accepted and has no effect. */
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1)
    {
        (void)growBy;
        if (newSize < 0)
            AfxThrowInvalidArgException();
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() { m_data.clear(); }

    const TYPE& GetAt(INT_PTR index) const { return m_data[Check(index)]; }
    TYPE& GetAt(INT_PTR index) { return m_data[Check(index)]; }
    void SetAt(INT_PTR index, ARG_TYPE element) { m_data[Check(index)] = element; }
    TYPE& ElementAt(INT_PTR index) { return m_data[Check(index)]; }
    const TYPE& ElementAt(INT_PTR index) const { return m_data[Check(index)]; }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE* GetData() const { return m_data.data(); }
    TYPE* GetData() { return m_data.data(); }

    /* Grows the array to take the index. */
    void SetAtGrow(INT_PTR index, ARG_TYPE element)
    {
        if (index < 0)
            AfxThrowInvalidArgException();
        if (index >= GetSize()) {
            TYPE copy(element); // the element may live in this array
            m_data.resize(static_cast<size_t>(index) + 1);
            m_data[static_cast<size_t>(index)] = std::move(copy);
        } else {
            m_data[static_cast<size_t>(index)] = element;
        }
    }
    INT_PTR Add(ARG_TYPE element)
    {
        TYPE copy(element);
        m_data.push_back(std::move(copy));
        return GetSize() - 1;
    }
    /* Returns the index of the first appended element. */
    INT_PTR Append(const CArray& src)
    {
        INT_PTR old = GetSize();
        if (&src == this) {
            std::vector<TYPE> copy(m_data);
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        } else {
            m_data.insert(m_data.end(), src.m_data.begin(), src.m_data.end());
        }
        return old;
    }
    void Copy(const CArray& src)
    {
        if (&src != this)
            m_data = src.m_data;
    }
    /* An index past the end grows the array first, as the framework does. */
    void InsertAt(INT_PTR index, ARG_TYPE element, INT_PTR count = 1)
    {
        if (index < 0 || count < 0)
            AfxThrowInvalidArgException();
        TYPE copy(element);
        if (index > GetSize())
            m_data.resize(static_cast<size_t>(index));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void InsertAt(INT_PTR startIndex, const CArray* newArray)
    {
        if (newArray == nullptr || startIndex < 0)
            AfxThrowInvalidArgException();
        std::vector<TYPE> copy(newArray->m_data);
        if (startIndex > GetSize())
            m_data.resize(static_cast<size_t>(startIndex));
        m_data.insert(m_data.begin() + startIndex, copy.begin(), copy.end());
    }
    void RemoveAt(INT_PTR index, INT_PTR count = 1)
    {
        if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index)
            AfxThrowInvalidArgException();
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(m_data.size()));
            SerializeElements<TYPE>(ar, m_data.data(), GetSize());
            return;
        }
        DWORD_PTR count = ar.ReadCount();
        ar.CheckAvailable(static_cast<ULONGLONG>(count) * StoredElementSize<TYPE>());
        // Grown in steps, so a count the file cannot tell about costs no more than the data.
        std::vector<TYPE> loaded;
        const DWORD_PTR step = std::max<DWORD_PTR>(1, 65536 / sizeof(TYPE));
        while (loaded.size() < count) {
            size_t first = loaded.size();
            size_t n = static_cast<size_t>(std::min<DWORD_PTR>(step, count - first));
            loaded.resize(first + n);
            SerializeElements<TYPE>(ar, loaded.data() + first, static_cast<INT_PTR>(n));
        }
        m_data = std::move(loaded);
    }

protected:
    size_t Check(INT_PTR index) const
    {
        if (index < 0 || index >= GetSize())
            AfxThrowInvalidArgException();
        return static_cast<size_t>(index);
    }

    std::vector<TYPE> m_data;
};

class QX_EXPORT CByteArray : public CArray<BYTE, BYTE>
{
    DECLARE_SERIAL(CByteArray)
};

class QX_EXPORT CWordArray : public CArray<WORD, WORD>
{
    DECLARE_SERIAL(CWordArray)
};

class QX_EXPORT CDWordArray : public CArray<DWORD, DWORD>
{
    DECLARE_SERIAL(CDWordArray)
};

/* UINT has no stored form of its own in the framework: not serialisable. */
class QX_EXPORT CUIntArray : public CArray<UINT, UINT>
{
    DECLARE_DYNAMIC(CUIntArray)
public:
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};

class QX_EXPORT CPtrArray : public CArray<void*, void*>
{
    DECLARE_DYNAMIC(CPtrArray)
public:
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};

class QX_EXPORT CStringArray : public CArray<CString, LPCTSTR>
{
    DECLARE_SERIAL(CStringArray)
public:
    INT_PTR Add(LPCTSTR element) { return CArray::Add(element); }
    INT_PTR Add(const CString& element) { return CArray::Add(element); }
};

/* What the stored form of an object collection may hold. The framework's collections take
 * any object record; a collection that deletes its elements must not be handed one object
 * twice, and one that only points at objects owned elsewhere must not be handed a new one
 * (nobody would delete it). */
enum class ElementOwnership : BYTE {
    any,        // new objects and references alike (the framework's form)
    owned,      // only new objects (or null): a reference to an object met before is refused
    references, // only references to objects met before (or null): a new object is refused
};

/* Count, then each object by pointer (the archive's object form). Loading replaces the
 * elements; with owned elements, load into an empty array. An element the ownership refuses
 * throws badIndex (loading: before it is created; storing: before anything of it is written);
 * the elements loaded before it stay in the array for its owner. */
class QX_EXPORT CObArray : public CArray<CObject*, CObject*>
{
    DECLARE_SERIAL(CObArray)
public:
    void Serialize(CArchive& ar) override;
    void SetOwnership(ElementOwnership ownership) { m_ownership = ownership; }
    ElementOwnership GetOwnership() const { return m_ownership; }

private:
    ElementOwnership m_ownership = ElementOwnership::any;
};

template <class TYPE, class ARG_TYPE = const TYPE&> class CList : public CObject
{
    struct CNode
    {
        CNode* next;
        CNode* prev;
        TYPE data;
    };

public:
    CList() = default;
    ~CList() override { RemoveAll(); }
    CList(const CList& other) : CObject() { AddTail(&other); }
    CList(CList&& other) noexcept : CObject() { Swap(other); }
    CList& operator=(const CList& other)
    {
        if (&other != this) {
            CList copy(other);
            Swap(copy);
        }
        return *this;
    }
    CList& operator=(CList&& other) noexcept
    {
        if (&other != this) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return NonEmpty(m_head)->data; }
    const TYPE& GetHead() const { return NonEmpty(m_head)->data; }
    TYPE& GetTail() { return NonEmpty(m_tail)->data; }
    const TYPE& GetTail() const { return NonEmpty(m_tail)->data; }

    TYPE RemoveHead()
    {
        CNode* node = NonEmpty(m_head);
        TYPE value = std::move(node->data);
        Unlink(node);
        return value;
    }
    TYPE RemoveTail()
    {
        CNode* node = NonEmpty(m_tail);
        TYPE value = std::move(node->data);
        Unlink(node);
        return value;
    }
    POSITION AddHead(ARG_TYPE element)
    {
        return Link(new CNode{nullptr, nullptr, TYPE(element)}, nullptr, m_head);
    }
    POSITION AddTail(ARG_TYPE element)
    {
        return Link(new CNode{nullptr, nullptr, TYPE(element)}, m_tail, nullptr);
    }
    void AddHead(const CList* list)
    {
        if (list == nullptr)
            AfxThrowInvalidArgException();
        std::vector<TYPE> items;
        for (CNode* n = list->m_head; n != nullptr; n = n->next)
            items.push_back(n->data);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            AddHead(*it);
    }
    void AddTail(const CList* list)
    {
        if (list == nullptr)
            AfxThrowInvalidArgException();
        std::vector<TYPE> items;
        for (CNode* n = list->m_head; n != nullptr; n = n->next)
            items.push_back(n->data);
        for (auto& item : items)
            AddTail(item);
    }
    void RemoveAll()
    {
        while (m_head != nullptr) {
            CNode* next = m_head->next;
            delete m_head;
            m_head = next;
        }
        m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return ToPos(m_head); }
    POSITION GetTailPosition() const { return ToPos(m_tail); }
    TYPE& GetNext(POSITION& pos)
    {
        CNode* node = FromPos(pos);
        pos = ToPos(node->next);
        return node->data;
    }
    const TYPE& GetNext(POSITION& pos) const
    {
        CNode* node = FromPos(pos);
        pos = ToPos(node->next);
        return node->data;
    }
    TYPE& GetPrev(POSITION& pos)
    {
        CNode* node = FromPos(pos);
        pos = ToPos(node->prev);
        return node->data;
    }
    const TYPE& GetPrev(POSITION& pos) const
    {
        CNode* node = FromPos(pos);
        pos = ToPos(node->prev);
        return node->data;
    }
    TYPE& GetAt(POSITION pos) { return FromPos(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return FromPos(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE element) { FromPos(pos)->data = element; }
    void RemoveAt(POSITION pos) { Unlink(FromPos(pos)); }
    POSITION InsertBefore(POSITION pos, ARG_TYPE element)
    {
        if (pos == nullptr)
            return AddHead(element);
        CNode* at = FromPos(pos);
        return Link(new CNode{nullptr, nullptr, TYPE(element)}, at->prev, at);
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE element)
    {
        if (pos == nullptr)
            return AddTail(element);
        CNode* at = FromPos(pos);
        return Link(new CNode{nullptr, nullptr, TYPE(element)}, at, at->next);
    }
    /* The first element equal to the value after startAfter (from the head when null). */
    POSITION Find(ARG_TYPE value, POSITION startAfter = nullptr) const
    {
        CNode* node = startAfter == nullptr ? m_head : FromPos(startAfter)->next;
        for (; node != nullptr; node = node->next)
            if (node->data == value)
                return ToPos(node);
        return nullptr;
    }
    /* Null when the index is out of range. */
    POSITION FindIndex(INT_PTR index) const
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        CNode* node = m_head;
        while (index-- > 0)
            node = node->next;
        return ToPos(node);
    }

    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar.WriteCount(static_cast<DWORD_PTR>(m_count));
            for (CNode* n = m_head; n != nullptr; n = n->next)
                SerializeElements<TYPE>(ar, &n->data, 1);
            return;
        }
        DWORD_PTR count = ar.ReadCount();
        ar.CheckAvailable(static_cast<ULONGLONG>(count) * StoredElementSize<TYPE>());
        for (DWORD_PTR i = 0; i < count; ++i) {
            TYPE value{};
            SerializeElements<TYPE>(ar, &value, 1);
            AddTail(value);
        }
    }

protected:
    void Swap(CList& other) noexcept
    {
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_count, other.m_count);
    }
    static POSITION ToPos(CNode* node) { return reinterpret_cast<POSITION>(node); }
    static CNode* FromPos(POSITION pos)
    {
        if (pos == nullptr)
            AfxThrowInvalidArgException();
        return reinterpret_cast<CNode*>(pos);
    }
    static CNode* NonEmpty(CNode* node)
    {
        if (node == nullptr)
            AfxThrowInvalidArgException();
        return node;
    }
    POSITION Link(CNode* node, CNode* prev, CNode* next)
    {
        node->prev = prev;
        node->next = next;
        (prev != nullptr ? prev->next : m_head) = node;
        (next != nullptr ? next->prev : m_tail) = node;
        ++m_count;
        return ToPos(node);
    }
    void Unlink(CNode* node)
    {
        (node->prev != nullptr ? node->prev->next : m_head) = node->next;
        (node->next != nullptr ? node->next->prev : m_tail) = node->prev;
        --m_count;
        delete node;
    }

    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    INT_PTR m_count = 0;
};

class QX_EXPORT CPtrList : public CList<void*, void*>
{
    DECLARE_DYNAMIC(CPtrList)
public:
    void Serialize(CArchive& ar) override { CObject::Serialize(ar); }
};

class QX_EXPORT CStringList : public CList<CString, LPCTSTR>
{
    DECLARE_SERIAL(CStringList)
public:
    POSITION AddHead(LPCTSTR element) { return CList::AddHead(element); }
    POSITION AddTail(LPCTSTR element) { return CList::AddTail(element); }
    void AddHead(const CStringList* list) { CList::AddHead(list); }
    void AddTail(const CStringList* list) { CList::AddTail(list); }
};

/* Count, then each object by pointer; loading appends. Ownership as for CObArray. */
class QX_EXPORT CObList : public CList<CObject*, CObject*>
{
    DECLARE_SERIAL(CObList)
public:
    void Serialize(CArchive& ar) override;
    void SetOwnership(ElementOwnership ownership) { m_ownership = ownership; }
    ElementOwnership GetOwnership() const { return m_ownership; }

private:
    ElementOwnership m_ownership = ElementOwnership::any;
};

/* Keys in their sorted order; a position stays valid while its entry is in the map. */
template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE> class CMap : public CObject
{
    using Map = std::map<KEY, VALUE>;

public:
    typedef KEY BaseKey;
    typedef VALUE BaseValue;

    CMap() = default;
    ~CMap() override = default;
    CMap(const CMap& other) : CObject(), m_map(other.m_map) {}
    CMap(CMap&& other) noexcept : CObject(), m_map(std::move(other.m_map)) {}
    CMap& operator=(const CMap& other)
    {
        m_map = other.m_map;
        return *this;
    }
    CMap& operator=(CMap&& other) noexcept
    {
        m_map = std::move(other.m_map);
        return *this;
    }

    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_map.size()); }
    INT_PTR GetSize() const { return GetCount(); }
    BOOL IsEmpty() const { return m_map.empty(); }

    BOOL Lookup(ARG_KEY key, VALUE& value) const
    {
        auto it = m_map.find(KEY(key));
        if (it == m_map.end())
            return FALSE;
        value = it->second;
        return TRUE;
    }
    VALUE& operator[](ARG_KEY key) { return m_map[KEY(key)]; }
    void SetAt(ARG_KEY key, ARG_VALUE value) { m_map[KEY(key)] = value; }
    BOOL RemoveKey(ARG_KEY key) { return m_map.erase(KEY(key)) != 0; }
    void RemoveAll() { m_map.clear(); }

    POSITION GetStartPosition() const { return m_map.empty() ? nullptr : ToPos(&*m_map.begin()); }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const
    {
        if (pos == nullptr)
            AfxThrowInvalidArgException();
        auto* entry = reinterpret_cast<const typename Map::value_type*>(pos);
        key = entry->first;
        value = entry->second;
        auto next = m_map.upper_bound(entry->first);
        pos = next == m_map.end() ? nullptr : ToPos(&*next);
    }

protected:
    static POSITION ToPos(const typename Map::value_type* entry)
    {
        return reinterpret_cast<POSITION>(const_cast<typename Map::value_type*>(entry));
    }

    Map m_map;
};

class QX_EXPORT CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*>
{
    DECLARE_DYNAMIC(CMapStringToPtr)
};

class QX_EXPORT CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR>
{
    DECLARE_SERIAL(CMapStringToString)
public:
    void Serialize(CArchive& ar) override;
};

/* Count, then each key string and object by pointer; loading adds to the map. Ownership as
 * for CObArray; with owned elements a key met twice (or already in the map) is refused too,
 * with genericException, and the object read under it is deleted: it would replace and lose
 * the first one. */
class QX_EXPORT CMapStringToOb : public CMap<CString, LPCTSTR, CObject*, CObject*>
{
    DECLARE_SERIAL(CMapStringToOb)
public:
    void Serialize(CArchive& ar) override;
    void SetOwnership(ElementOwnership ownership) { m_ownership = ownership; }
    ElementOwnership GetOwnership() const { return m_ownership; }

private:
    ElementOwnership m_ownership = ElementOwnership::any;
};

class QX_EXPORT CMapPtrToPtr : public CMap<void*, void*, void*, void*>
{
    DECLARE_DYNAMIC(CMapPtrToPtr)
};

class QX_EXPORT CMapWordToPtr : public CMap<WORD, WORD, void*, void*>
{
    DECLARE_DYNAMIC(CMapWordToPtr)
};

/* Typed views of the pointer collections: the same storage, elements cast on the way. */
template <class BASE_CLASS, class TYPE> class CTypedPtrArray : public BASE_CLASS
{
public:
    TYPE GetAt(INT_PTR index) const { return static_cast<TYPE>(BASE_CLASS::GetAt(index)); }
    TYPE& ElementAt(INT_PTR index) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(index)); }
    void SetAt(INT_PTR index, TYPE element) { BASE_CLASS::SetAt(index, element); }
    void SetAtGrow(INT_PTR index, TYPE element) { BASE_CLASS::SetAtGrow(index, element); }
    INT_PTR Add(TYPE element) { return BASE_CLASS::Add(element); }
    INT_PTR Append(const CTypedPtrArray& src) { return BASE_CLASS::Append(src); }
    void Copy(const CTypedPtrArray& src) { BASE_CLASS::Copy(src); }
    void InsertAt(INT_PTR index, TYPE element, INT_PTR count = 1)
    {
        BASE_CLASS::InsertAt(index, element, count);
    }
    TYPE operator[](INT_PTR index) const { return GetAt(index); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
};

template <class BASE_CLASS, class TYPE> class CTypedPtrList : public BASE_CLASS
{
public:
    TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    POSITION AddHead(TYPE element) { return BASE_CLASS::AddHead(element); }
    POSITION AddTail(TYPE element) { return BASE_CLASS::AddTail(element); }
    TYPE& GetNext(POSITION& pos) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(pos)); }
    TYPE GetNext(POSITION& pos) const { return static_cast<TYPE>(BASE_CLASS::GetNext(pos)); }
    TYPE& GetPrev(POSITION& pos) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(pos)); }
    TYPE GetPrev(POSITION& pos) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(pos)); }
    TYPE& GetAt(POSITION pos) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(pos)); }
    TYPE GetAt(POSITION pos) const { return static_cast<TYPE>(BASE_CLASS::GetAt(pos)); }
    void SetAt(POSITION pos, TYPE element) { BASE_CLASS::SetAt(pos, element); }
    POSITION InsertBefore(POSITION pos, TYPE element) { return BASE_CLASS::InsertBefore(pos, element); }
    POSITION InsertAfter(POSITION pos, TYPE element) { return BASE_CLASS::InsertAfter(pos, element); }
};

template <class BASE_CLASS, class KEY, class VALUE> class CTypedPtrMap : public BASE_CLASS
{
public:
    BOOL Lookup(KEY key, VALUE& value) const
    {
        typename BASE_CLASS::BaseValue raw{};
        if (!BASE_CLASS::Lookup(key, raw))
            return FALSE;
        value = static_cast<VALUE>(raw);
        return TRUE;
    }
    void SetAt(KEY key, VALUE value) { BASE_CLASS::SetAt(key, value); }
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const
    {
        typename BASE_CLASS::BaseValue raw{};
        typename BASE_CLASS::BaseKey baseKey{};
        BASE_CLASS::GetNextAssoc(pos, baseKey, raw);
        key = static_cast<KEY>(baseKey);
        value = static_cast<VALUE>(raw);
    }
};

#endif
