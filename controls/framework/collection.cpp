/*
 * Two automation collections over MFC command targets. COleCollection is a read-only snapshot:
 * CreateDispatch copies an array's elements and holds a reference to each until the collection
 * ends. COleArray is a CObArray that takes one reference per non-null element it adds, gives each
 * back when the element leaves, and calls the OnAccept, OnAdd and OnRemove hooks around these
 * changes; COleArrayCmdTarget is its scripting face, which owns the array and deletes it with
 * itself. Both faces share the index conversion, item lookup and enumeration helpers and hold a
 * module lock while they live; CEnumVariant wraps an enumerator over the elements' IDispatch
 * pointers.
 */
#include "framework/collection.h"

#include "com/hresult.h"
#include "exceptions.h"

#include <algorithm>
#include <array>
#include <new>

IMPLEMENT_DYNCREATE(COleCollection, CCmdTarget)
IMPLEMENT_DYNCREATE(COleArrayCmdTarget, CCmdTarget)

namespace {

[[noreturn]] void ThrowInvalidArgument()
{
    // Every bad scripting argument below ends here, so a method that reaches its return has
    // succeeded.
    ThrowStringException(QX_COLLECTION_INVALID_ARGUMENT);
}

// The VARIANT a caller passed, read through a by-reference one (script variables come so).
class CPlainArg
{
public:
    explicit CPlainArg(const VARIANT& arg)
    {
        VariantInit(&m_value);
        // VariantCopyInd follows a VT_BYREF argument to its value; a failed copy counts as an
        // invalid argument.
        if (FAILED(VariantCopyInd(&m_value, &arg)))
            ThrowInvalidArgument();
    }
    ~CPlainArg() { VariantClear(&m_value); }
    CPlainArg(const CPlainArg&) = delete;
    CPlainArg& operator=(const CPlainArg&) = delete;

    const VARIANT& Get() const { return m_value; }
    // An optional argument that was left out arrives as VT_ERROR.
    bool Given() const { return m_value.vt != VT_ERROR; }

private:
    VARIANT m_value;
};

// The index a script gave, as the standard conversion to a long makes it.
LONG IndexOf(const VARIANT& index)
{
    VARIANT converted;
    VariantInit(&converted);
    // E.g. the string "2" and the double 2.0 both give 2; a value that cannot convert is an
    // invalid argument.
    if (FAILED(VariantChangeType(&converted, &index, 0, VT_I4)))
        ThrowInvalidArgument();
    return converted.lVal;
}

IDispatch* DispatchOf(CCmdTarget* element)
{
    // GetIDispatch(FALSE) adds no reference; an empty slot stays null.
    return element ? element->GetIDispatch(FALSE) : nullptr;
}

HRESULT ItemOf(std::span<CCmdTarget* const> elements, const VARIANT& index, IDispatch** item)
{
    *item = nullptr;
    const LONG at = IndexOf(index);
    // A negative index, one at or past the end, or an empty slot all throw; with three elements, 0
    // to 2 are valid and 3 throws.
    if (at < 0 || size_t(at) >= elements.size() || !DispatchOf(elements[size_t(at)]))
        ThrowInvalidArgument();
    *item = elements[size_t(at)]->GetIDispatch(TRUE);
    return S_OK;
}

HRESULT NewEnumOf(std::span<CCmdTarget* const> elements, IUnknown** enumerator)
{
    *enumerator = nullptr;
    std::vector<VARIANT> items(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        items[i].vt = VT_DISPATCH;
        // An empty slot gives a VT_DISPATCH item with a null pointer.
        items[i].pdispVal = DispatchOf(elements[i]);
    }
    IEnumVARIANT* made = nullptr;
    const HRESULT hr = CEnumVariant::Create(items, &made);
    if (FAILED(hr))
        return hr;
    *enumerator = made;
    return S_OK;
}

// The elements of an array as command targets; a slot holding anything else reads as empty.
std::vector<CCmdTarget*> TargetsOf(const CObArray& array)
{
    std::vector<CCmdTarget*> targets(size_t(array.GetSize()));
    for (INT_PTR i = 0; i < array.GetSize(); ++i)
        targets[size_t(i)] = dynamic_cast<CCmdTarget*>(array.GetAt(i));
    return targets;
}

class COleArrayFactory : public CComObjectRoot<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Aggregation is refused.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        COleArrayCmdTarget* face = new (std::nothrow) COleArrayCmdTarget();
        if (!face)
            return E_OUTOFMEMORY;
        // The query adds the caller's reference; dropping the creation reference afterwards leaves
        // the object alive only when the query succeeded.
        const HRESULT hr = face->ExternalQueryInterface(iid, object);
        face->ExternalRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override
    {
        // Lock and Unlock must balance.
        if (lock)
            g_comModule.Lock();
        else
            g_comModule.Unlock();
        return S_OK;
    }
};

} // namespace

// ---- CEnumVariant ----

HRESULT CEnumVariant::Create(std::span<const VARIANT> items, IEnumVARIANT** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IEnumVARIANT* inner = nullptr;
    const HRESULT hr = CreateEnumVariant(items, &inner);
    if (FAILED(hr))
        return hr;
    // The inner enumerator is built first; the wrapper takes over its reference and releases it in
    // its destructor.
    return CreateComObject<CEnumVariant>(IID_IEnumVARIANT, reinterpret_cast<void**>(out), inner);
}

CEnumVariant::CEnumVariant(IEnumVARIANT* inner) : m_inner(inner) {}

CEnumVariant::~CEnumVariant()
{
    m_inner->Release();
}

HRESULT CEnumVariant::Next(ULONG count, VARIANT* values, ULONG* fetched)
{
    return m_inner->Next(count, values, fetched);
}

HRESULT CEnumVariant::Skip(ULONG count)
{
    return m_inner->Skip(count);
}

HRESULT CEnumVariant::Reset()
{
    return m_inner->Reset();
}

HRESULT CEnumVariant::Clone(IEnumVARIANT** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    IEnumVARIANT* inner = nullptr;
    // The copy wraps a clone of the inner enumerator, so it gets its own position.
    const HRESULT hr = m_inner->Clone(&inner);
    if (FAILED(hr))
        return hr;
    return CreateComObject<CEnumVariant>(IID_IEnumVARIANT, reinterpret_cast<void**>(copy), inner);
}

// ---- COleCollection ----

COleCollection::COleCollection()
{
    EnableAutomation();
    // A live collection holds a module lock, which the destructor gives back.
    g_comModule.Lock();
}

COleCollection::~COleCollection()
{
    // Gives back the reference CreateDispatch took for each non-null element.
    for (CCmdTarget* element : m_elements)
        if (element)
            element->ExternalRelease();
    g_comModule.Unlock();
}

LPDISPATCH COleCollection::CreateDispatch(const CObArray* array)
{
    auto* view = new COleCollection;
    if (array) {
        // The elements are copied now, so later changes to the array do not show in this
        // collection.
        view->m_elements = TargetsOf(*array);
        for (CCmdTarget* element : view->m_elements)
            if (element)
                element->ExternalAddRef();
    }
    // No reference is added: the one the collection holds from construction goes to the caller. A
    // null array gives an empty collection.
    return view->GetIDispatch(FALSE);
}

HRESULT COleCollection::GetCount(LONG* count)
{
    *count = LONG(m_elements.size());
    return S_OK;
}

HRESULT COleCollection::GetItem(VARIANT index, IDispatch** item)
{
    // The temporary CPlainArg lives to the end of the full expression, so the dereferenced index
    // stays valid through ItemOf.
    return ItemOf(m_elements, CPlainArg(index).Get(), item);
}

HRESULT COleCollection::GetNewEnum(IUnknown** enumerator)
{
    return NewEnumOf(m_elements, enumerator);
}

void* COleCollection::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IOleCollection))
        return GetIDispatch(FALSE);
    return CCmdTarget::GetInterfaceOf(iid);
}

void COleCollection::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // "Item" and "_Item" both map to GetItem; DISPID_VALUE makes it the default member, and
    // DISPID_NEWENUM lets a script walk the collection with For Each.
    static const std::array<CDispatchMember, 4> members = {
        DispGet<COleCollection, &COleCollection::GetCount>("Count", DISPID_COLLECTION_COUNT),
        DispGet<COleCollection, &COleCollection::GetItem>("Item", DISPID_COLLECTION_ITEM),
        DispGet<COleCollection, &COleCollection::GetItem>("_Item", DISPID_VALUE),
        DispGet<COleCollection, &COleCollection::GetNewEnum>("_NewEnum", DISPID_NEWENUM),
    };
    // This class's members go ahead of the base's.
    parts.push_back(DispatchMapPart<COleCollection>(members));
    CCmdTarget::GetDispatchMap(parts);
}

// ---- COleArray ----

COleArray::COleArray(CRuntimeClass* elementClass)
    : m_face(new COleArrayCmdTarget(this)), m_elementClass(elementClass)
{
}

COleArray::~COleArray() = default;

LPDISPATCH COleArray::GetIDispatch(BOOL addRef)
{
    return m_face->GetIDispatch(addRef);
}

void COleArray::Release()
{
    // After the last face reference goes, the face empties the array and deletes itself, and its
    // destructor deletes this array too.
    m_face->ExternalRelease();
}

CCmdTarget* COleArray::GetElement(INT_PTR index) const
{
    // Unlike TargetsOf, this cast makes no check of what the slot holds.
    return static_cast<CCmdTarget*>(CObArray::GetAt(index));
}

void COleArray::Enter(INT_PTR first, INT_PTR count)
{
    // Every new element is counted before any OnAdd runs; the second loop also stops at the
    // current size, in case a hook shrank the array.
    for (INT_PTR i = first; i < first + count; ++i)
        if (CCmdTarget* element = GetElement(i))
            element->ExternalAddRef();
    for (INT_PTR i = first; i < first + count && i < GetSize(); ++i)
        if (CCmdTarget* element = GetElement(i))
            OnAdd(element);
}

void COleArray::Leave(INT_PTR first, INT_PTR count, bool lastFirst)
{
    // Every hook runs while the elements still stand where they were; the references go after
    // they are out, so that an element ending here never sees itself in the array.
    for (INT_PTR n = 0; n < count; ++n) {
        // E.g. first 2 and count 3 visit 4, 3, 2 when lastFirst is set, and 2, 3, 4 otherwise.
        const INT_PTR i = lastFirst ? first + count - 1 - n : first + n;
        if (CCmdTarget* element = GetElement(i))
            OnRemove(element);
    }
}

INT_PTR COleArray::Add(CCmdTarget* element)
{
    const INT_PTR index = CObArray::Add(element);
    // Enter runs after the element is stored, so OnAdd sees it in place.
    Enter(index, 1);
    return index;
}

void COleArray::InsertAt(INT_PTR index, CCmdTarget* element, INT_PTR count)
{
    CObArray::InsertAt(index, element, count);
    // count copies of the same element each get a reference; count 3 adds three.
    Enter(index, count);
}

void COleArray::InsertAt(INT_PTR index, const COleArray* other)
{
    if (!other)
        AfxThrowInvalidArgException();
    // The count is read before inserting, so inserting an array into itself enters exactly the
    // copied slots.
    const INT_PTR count = other->GetSize();
    CObArray::InsertAt(index, other);
    Enter(index, count);
}

void COleArray::SetAt(INT_PTR index, CCmdTarget* element)
{
    if (index < 0 || index >= GetSize())
        AfxThrowInvalidArgException();
    CCmdTarget* old = GetElement(index);
    // Storing the same element again runs no hook and leaves its count alone.
    if (old == element)
        return;
    // OnRemove runs while the old element stands, then it is replaced and released, then the new
    // one is counted and gets OnAdd.
    Leave(index, 1, false);
    CObArray::SetAt(index, element);
    if (old)
        old->ExternalRelease();
    Enter(index, 1);
}

void COleArray::SetAtGrow(INT_PTR index, CCmdTarget* element)
{
    if (index < 0)
        AfxThrowInvalidArgException();
    // Inside the array this is SetAt with its hooks; past the end the array grows with empty slots
    // and only the new last slot is entered.
    if (index < GetSize()) {
        SetAt(index, element);
        return;
    }
    CObArray::SetAtGrow(index, element);
    Enter(index, 1);
}

void COleArray::RemoveAt(INT_PTR index, INT_PTR count)
{
    // Written as count > size - index so the check cannot overflow; index equal to the size with
    // count 0 does nothing.
    if (index < 0 || count < 0 || index > GetSize() || count > GetSize() - index)
        AfxThrowInvalidArgException();
    Leave(index, count, false);
    // The leaving pointers are saved before the base removal shifts later slots down; they are
    // released only once out of the array.
    std::vector<CObject*> leaving(m_data.begin() + index, m_data.begin() + index + count);
    CObArray::RemoveAt(index, count);
    for (CObject* element : leaving)
        if (element)
            static_cast<CCmdTarget*>(element)->ExternalRelease();
}

void COleArray::RemoveAll()
{
    // Through SetSize, so each element gets OnRemove and its release, last first.
    SetSize(0);
}

void COleArray::SetSize(INT_PTR newSize, INT_PTR growBy)
{
    if (newSize < 0)
        AfxThrowInvalidArgException();
    // Growing adds only empty slots, which need no reference or hook.
    if (newSize >= GetSize()) {
        CObArray::SetSize(newSize, growBy);
        return;
    }
    Leave(newSize, GetSize() - newSize, true);
    std::vector<CObject*> leaving(m_data.begin() + newSize, m_data.end());
    CObArray::SetSize(newSize, growBy);
    // Released last to first, the order OnRemove ran in.
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it)
        if (*it)
            static_cast<CCmdTarget*>(*it)->ExternalRelease();
}

LONG COleArray::AddRefAt(INT_PTR index)
{
    if (index < 0)
        AfxThrowInvalidArgException();
    // An index past the end or an empty slot gives -1 instead of throwing; otherwise the element's
    // new count.
    CCmdTarget* element = index < GetSize() ? GetElement(index) : nullptr;
    return element ? LONG(element->ExternalAddRef()) : -1;
}

LONG COleArray::ReleaseAt(INT_PTR index)
{
    if (index < 0)
        AfxThrowInvalidArgException();
    CCmdTarget* element = index < GetSize() ? GetElement(index) : nullptr;
    return element ? LONG(element->ExternalRelease()) : -1;
}

// The hooks do nothing by default.
void COleArray::OnAdd(CCmdTarget*) {}

void COleArray::OnRemove(CCmdTarget*) {}

void COleArray::OnAccept(CCmdTarget*) {}

// ---- COleArrayCmdTarget ----

COleArrayCmdTarget::COleArrayCmdTarget() : COleArrayCmdTarget(nullptr) {}

COleArrayCmdTarget::COleArrayCmdTarget(COleArray* array) : m_array(array)
{
    EnableAutomation();
    // The destructor deletes the owned array and gives the module lock back.
    g_comModule.Lock();
}

COleArrayCmdTarget::~COleArrayCmdTarget()
{
    delete m_array;
    g_comModule.Unlock();
}

void COleArrayCmdTarget::OnFinalRelease()
{
    // The hooks and the elements' own ends run with the face still counted, so that a reference
    // taken and given back meanwhile cannot end it twice; one kept meanwhile keeps it.
    InternalAddRef();
    if (m_array) {
        try {
            // RemoveAll runs OnRemove for each element and releases them, last first.
            m_array->RemoveAll();
        } catch (...) {
            // A hook that fails must not keep the face and its elements alive for ever.
        }
    }
    // If nobody took a reference during the removal, only the temporary one is left and the face
    // deletes itself; otherwise dropping it leaves the face to its holders.
    if (RefCount() == 1)
        delete this;
    else
        InternalRelease();
}

HRESULT COleArrayCmdTarget::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_OleArray;
    return S_OK;
}

HRESULT COleArrayCmdTarget::CreateClassFactory(REFIID iid, void** object)
{
    return CreateComObject<COleArrayFactory>(iid, object);
}

HRESULT COleArrayCmdTarget::GetCount(LONG* count)
{
    *count = m_array ? LONG(m_array->GetSize()) : 0;
    return S_OK;
}

HRESULT COleArrayCmdTarget::GetItem(VARIANT index, IDispatch** item)
{
    CPlainArg plain(index);
    return ItemOf(m_array ? TargetsOf(*m_array) : std::vector<CCmdTarget*>{}, plain.Get(), item);
}

INT_PTR COleArrayCmdTarget::AddPosition(CCmdTarget* target, const VARIANT& index, const VARIANT& before,
                                        const VARIANT& after)
{
    CPlainArg plainIndex(index), plainBefore(before), plainAfter(after);
    // At most one of index, before and after may be given; index and after together throw.
    const int given = int(plainIndex.Given()) + int(plainBefore.Given()) + int(plainAfter.Given());
    if (given > 1)
        ThrowInvalidArgument();
    CRuntimeClass* elementClass = m_array->GetElementClass();
    // A set element class limits what may be added, by IsKindOf.
    if (elementClass && !target->IsKindOf(elementClass))
        ThrowInvalidArgument();
    if (plainIndex.Given()) {
        // Every slot must hold an element: past the end would leave empty ones.
        const LONG at = IndexOf(plainIndex.Get());
        // An index equal to the size appends; with three elements 0 to 3 are accepted.
        if (at < 0 || at > m_array->GetSize())
            ThrowInvalidArgument();
        return at;
    }
    const CPlainArg* neighbourArg = plainBefore.Given()  ? &plainBefore
                                    : plainAfter.Given() ? &plainAfter
                                                         : nullptr;
    // With nothing given the element is appended.
    if (!neighbourArg)
        return m_array->GetSize();
    const VARIANT& neighbourValue = neighbourArg->Get();
    CCmdTarget* neighbour =
        neighbourValue.vt == VT_DISPATCH ? CCmdTarget::FromIDispatch(neighbourValue.pdispVal) : nullptr;
    if (!neighbour || (elementClass && !neighbour->IsKindOf(elementClass)))
        ThrowInvalidArgument();
    // A neighbour found at i gives position i for before and i + 1 for after; one not in the array
    // throws.
    for (INT_PTR i = 0; i < m_array->GetSize(); ++i)
        if (m_array->GetElement(i) == neighbour)
            return neighbourArg == &plainAfter ? i + 1 : i;
    AfxThrowInvalidArgException();
}

HRESULT COleArrayCmdTarget::Add(IDispatch* object, VARIANT index, VARIANT before, VARIANT after,
                                IDispatch** added)
{
    *added = nullptr;
    CCmdTarget* target = CCmdTarget::FromIDispatch(object);
    if (!target || !m_array)
        ThrowInvalidArgument();
    const INT_PTR position = AddPosition(target, index, before, after);
    // OnAccept runs before inserting, so a hook that throws leaves the array unchanged.
    m_array->OnAccept(target);
    m_array->InsertAt(position, target, 1);
    *added = target->GetIDispatch(TRUE);
    return S_OK;
}

HRESULT COleArrayCmdTarget::Remove(VARIANT index)
{
    CPlainArg plain(index);
    const LONG at = IndexOf(plain.Get());
    // An empty slot cannot be removed; RemoveAt runs OnRemove and gives back the element's
    // reference.
    if (!m_array || at < 0 || at >= m_array->GetSize() || !m_array->GetElement(at))
        ThrowInvalidArgument();
    m_array->RemoveAt(at, 1);
    return S_OK;
}

HRESULT COleArrayCmdTarget::GetNewEnum(IUnknown** enumerator)
{
    return NewEnumOf(m_array ? TargetsOf(*m_array) : std::vector<CCmdTarget*>{}, enumerator);
}

void* COleArrayCmdTarget::GetInterfaceOf(REFIID iid)
{
    if (IsEqualIID(iid, IID_IOleArray))
        return GetIDispatch(FALSE);
    return CCmdTarget::GetInterfaceOf(iid);
}

void COleArrayCmdTarget::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    static const std::array<CDispatchMember, 6> members = {
        DispGet<COleArrayCmdTarget, &COleArrayCmdTarget::GetCount>("Count", DISPID_COLLECTION_COUNT),
        DispGet<COleArrayCmdTarget, &COleArrayCmdTarget::GetItem>("Item", DISPID_COLLECTION_ITEM),
        DispMethod<COleArrayCmdTarget, &COleArrayCmdTarget::Add>("Add", DISPID_COLLECTION_ADD).Optional(3),
        DispMethod<COleArrayCmdTarget, &COleArrayCmdTarget::Remove>("Remove", DISPID_COLLECTION_REMOVE),
        DispGet<COleArrayCmdTarget, &COleArrayCmdTarget::GetNewEnum>("_NewEnum", DISPID_NEWENUM),
        DispGet<COleArrayCmdTarget, &COleArrayCmdTarget::GetItem>("_Item", DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<COleArrayCmdTarget>(members));
    CCmdTarget::GetDispatchMap(parts);
}
