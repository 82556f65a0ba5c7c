/*
 * Serves the run view's parts to scripts as properties of one automation object. Build fills the
 * part list from the view; it is the only state the methods share. GetIDsOfNames turns a name into
 * a part's place plus one, and Invoke turns that dispid back into the part's interface. A dispid
 * is only good for the list it came from, because every Build clears and refills the list.
 */
#include "viewdispatch.h"

#include "model/frameob.h"
#include "model/object/groupinfo.h"
#include "model/object/hyperob.h"
#include "model/viewob.h"

#include "base/textconv.h"

CRunViewAutomation::CRunViewAutomation() = default;

CRunViewAutomation::~CRunViewAutomation() = default;

// The list is cleared first, so each call starts over. With withParts FALSE it stays empty, and
// every lookup then answers DISP_E_UNKNOWNNAME.
void CRunViewAutomation::Build(IHyperRunView& view, BOOL withParts)
{
    m_parts.clear();
    if (!withParts)
        return;
    if (CHyperViewOb* page = view.GetPageObject())
        m_parts.push_back({page, nullptr, page->GetIDispatch(FALSE)});
    if (CHyperFrameOb* frame = view.GetFrameOb())
        m_parts.push_back({frame, nullptr, frame->GetIDispatch(FALSE)});
    CObArray& objects = view.GetObjectList();
    for (INT_PTR i = 0; i < objects.GetSize(); ++i) {
        auto* object = static_cast<CHyperOb*>(objects.GetAt(i));
        // Null entries are skipped, so they take no dispid.
        if (object != nullptr)
            m_parts.push_back({object, nullptr, object->GetObjectDispatch(FALSE)});
    }
    CObArray grouped;
    view.GetGroupedObjects(grouped);
    for (INT_PTR i = 0; i < grouped.GetSize(); ++i) {
        // A group is added once per grouped object. Two objects in the same group add it twice,
        // and the first entry answers its name.
        CGroupInfo* group = static_cast<CHyperOb*>(grouped.GetAt(i))->GetGroupInfo();
        if (group != nullptr)
            m_parts.push_back({nullptr, group, group->GetIDispatch(FALSE)});
    }
}

CString CRunViewAutomation::GetPartName(const Part& part)
{
    // An object part gives its object's name even if a group is set too. A part with neither gives
    // an empty name, which GetIDsOfNames never matches.
    if (part.object != nullptr)
        return part.object->m_name;
    return part.group != nullptr ? part.group->m_code : CString();
}

HRESULT CRunViewAutomation::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // Both interfaces answer with the same pointer, and a reference is added for the caller.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CRunViewAutomation::AddRef()
{
    return ++m_refs;
}

ULONG CRunViewAutomation::Release()
{
    // The count starts at 1 from construction. The value is read before the delete, so nothing
    // touches the object once it reaches 0.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CRunViewAutomation::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CRunViewAutomation::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info != nullptr)
        *info = nullptr;
    // No type information is offered, which matches the count of 0 given above.
    return E_NOTIMPL;
}

HRESULT CRunViewAutomation::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0)
        return E_INVALIDARG;
    // Every id is set to DISPID_UNKNOWN first, so the ids of extra names are defined. Only
    // names[0] is looked up, by the current names, and the first match wins: a match on the third
    // part gives dispid 3.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr)
        return DISP_E_UNKNOWNNAME;
    const std::string wanted = Utf16ToUtf8(names[0]);
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const CString name = GetPartName(m_parts[i]);
        if (!name.IsEmpty() && DispatchSameName(name, wanted.c_str())) {
            ids[0] = DISPID(i + 1);
            // A property takes no named parameters.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT CRunViewAutomation::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT*)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    // Only dispids 1 to the part count are valid. For example, dispid 3 reads m_parts[2].
    if (id < 1 || size_t(id) > m_parts.size())
        return DISP_E_MEMBERNOTFOUND;
    if ((flags & DISPATCH_PROPERTYGET) == 0)
        return DISP_E_MEMBERNOTFOUND;
    if (params != nullptr && params->cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    IDispatch* dispatch = m_parts[size_t(id - 1)].dispatch;
    // The part's interface goes out as VT_DISPATCH with an added reference owned by the caller. A
    // null result writes nothing and still answers S_OK.
    if (result != nullptr) {
        VariantInit(result);
        result->vt = VT_DISPATCH;
        result->pdispVal = dispatch;
        if (dispatch != nullptr)
            dispatch->AddRef();
    }
    return S_OK;
}
