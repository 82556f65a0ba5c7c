/*
 * A base object with a reference count and two COM-facing parts, an IUnknown and an IDispatch,
 * each of which forwards to its outer object's External calls. The count lives in InternalAddRef
 * and InternalRelease, and the last release ends in OnFinalRelease, which deletes the object.
 * Dispatch calls are served from GetDispatchMap, a list of levels with the most derived first;
 * GetIDsOfNames, GetTypeInfo and Invoke search it in that order. IDispatch is handed out and
 * answered only after EnableAutomation.
 */
#include "com/cmdtarget.h"

#include "com/bstr.h"
#include "com/typeinfo.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

CCmdTarget::CCmdTarget()
{
    // Both parts must point back to this object before any call comes in through them.
    m_xDispatch.m_outer = this;
    m_xUnknown.m_outer = this;
}

CCmdTarget::~CCmdTarget() = default;

ULONG CCmdTarget::InternalAddRef()
{
    return ULONG(++m_dwRef);
}

ULONG CCmdTarget::InternalRelease()
{
    const LONG count = --m_dwRef;
    // Only the local count is read after OnFinalRelease, since that call deletes the object.
    if (count == 0)
        OnFinalRelease();
    return ULONG(count);
}

void CCmdTarget::OnFinalRelease()
{
    delete this;
}

HRESULT CCmdTarget::InternalQueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    void* found = nullptr;
    // One identity for IUnknown: the dispatch part when automation is on, otherwise the plain
    // part.
    if (IsEqualIID(iid, IID_IUnknown))
        found = m_automation ? static_cast<IUnknown*>(&m_xDispatch) : static_cast<IUnknown*>(&m_xUnknown);
    else if (IsEqualIID(iid, IID_IDispatch) && m_automation)
        found = static_cast<IDispatch*>(&m_xDispatch);
    else
        found = GetInterfaceOf(iid);
    if (!found)
        return E_NOINTERFACE;
    // The reference is counted on the outer object, whichever part was found.
    InternalAddRef();
    *object = found;
    return S_OK;
}

void* CCmdTarget::GetInterfaceOf(REFIID)
{
    return nullptr;
}

void CCmdTarget::GetDispatchMap(std::vector<CDispatchMapPart>&) {}

void CCmdTarget::EnableAutomation()
{
    m_automation = true;
}

LPDISPATCH CCmdTarget::GetIDispatch(BOOL addRef)
{
    if (!m_automation)
        return nullptr;
    if (addRef)
        InternalAddRef();
    return &m_xDispatch;
}

CCmdTarget* CCmdTarget::FromIDispatch(LPDISPATCH dispatch)
{
    // Only our own dispatch part carries this vtable; any other object is not a framework one.
    static XDispatch s_probe;
    // Compares the object's vtable pointer with that of a static XDispatch.
    if (!dispatch || *reinterpret_cast<void**>(dispatch) != *reinterpret_cast<void**>(&s_probe))
        return nullptr;
    return static_cast<XDispatch*>(dispatch)->m_outer;
}

LPUNKNOWN CCmdTarget::GetInterface(REFIID iid)
{
    void* object = nullptr;
    if (FAILED(InternalQueryInterface(iid, &object)))
        return nullptr;
    // The query's AddRef is undone, so the returned pointer carries no reference.
    InternalRelease();
    return static_cast<LPUNKNOWN>(object);
}

BOOL CCmdTarget::OnCmdMsg(UINT, int, void*, void*)
{
    return FALSE;
}

HRESULT CCmdTarget::XUnknown::QueryInterface(REFIID iid, void** object)
{
    return m_outer->ExternalQueryInterface(iid, object);
}
ULONG CCmdTarget::XUnknown::AddRef()
{
    return m_outer->ExternalAddRef();
}
ULONG CCmdTarget::XUnknown::Release()
{
    return m_outer->ExternalRelease();
}

HRESULT CCmdTarget::XDispatch::QueryInterface(REFIID iid, void** object)
{
    return m_outer->ExternalQueryInterface(iid, object);
}
ULONG CCmdTarget::XDispatch::AddRef()
{
    return m_outer->ExternalAddRef();
}
ULONG CCmdTarget::XDispatch::Release()
{
    return m_outer->ExternalRelease();
}

HRESULT CCmdTarget::XDispatch::GetTypeInfoCount(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CCmdTarget::XDispatch::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    std::vector<CDispatchMapPart> parts;
    m_outer->GetDispatchMap(parts);
    // What a call by name reaches: a name and kind once, from the most derived level, with the
    // id GetIDsOfNames gives that name.
    std::vector<CTypeInfoMember> members;
    for (const CDispatchMapPart& part : parts) {
        for (const CDispatchMember& member : part.members) {
            bool given = false;
            for (const CTypeInfoMember& kept : members)
                given = given || (kept.kind == member.kind && DispatchSameName(kept.name, member.name));
            if (given || !member.name)
                continue;
            BSTR name = BstrFromUtf8(member.name);
            DISPID id = DISPID_UNKNOWN;
            // The id comes from GetIDsOfNames, so a call by id through the type info lands where a
            // call by name lands, level ids included.
            GetIDsOfNames(IID_NULL, &name, 1, lcid, &id);
            SysFreeString(name);
            members.push_back({member.name, id, member.kind, member.argCount, member.optionalCount});
        }
    }
    return CreateTableTypeInfo(members, info);
}

namespace {

bool PublishesId(const CDispatchMapPart& part, DISPID id)
{
    for (const CDispatchMember& member : part.members) {
        if (member.id == id)
            return true;
    }
    return false;
}

} // namespace

HRESULT CCmdTarget::XDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    std::vector<CDispatchMapPart> parts;
    m_outer->GetDispatchMap(parts);
    // The call with an empty list sets the result that stands when no level knows the name.
    HRESULT hr = DispatchGetIDsOfNames({}, riid, names, count, ids);
    for (size_t level = 0; level < parts.size(); ++level) {
        hr = DispatchGetIDsOfNames(parts[level].members, riid, names, count, ids);
        // A level that does not know the first name is skipped; the search stops at the first
        // level that does.
        if (hr != S_OK && ids[0] == DISPID_UNKNOWN)
            continue;
        // A more derived level that publishes the same id under another name would take the
        // call by id: this name gets the id of its own level and place instead.
        const DISPID published = ids[0];
        bool shadowed = false;
        for (size_t nearer = 0; nearer < level && !shadowed; ++nearer)
            shadowed = PublishesId(parts[nearer], published);
        const int index = DispatchFindName(parts[level].members, names[0]);
        // The level goes in bits 16 to 23 and the member's index in the low 16 bits, over
        // kLevelDispidFirst: level 1, index 3 gives kLevelDispidFirst | 0x10003. This is done only
        // when both fit.
        if (shadowed && level <= 0xFF && index >= 0 && index <= 0xFFFF)
            ids[0] = kLevelDispidFirst | DISPID(level << 16) | DISPID(index);
        break;
    }
    return hr;
}

HRESULT CCmdTarget::XDispatch::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                      VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    std::vector<CDispatchMapPart> parts;
    m_outer->GetDispatchMap(parts);
    // The object stays alive through a call that releases the caller's last reference to it.
    m_outer->InternalAddRef();
    // The result for an id that no level publishes.
    HRESULT hr = DispatchInvoke({}, nullptr, id, riid, flags, params, result, excepInfo, argErr);
    if (id >= kLevelDispidFirst && id <= kLevelDispidLast) {
        // A name's own level, then the less derived levels' members of the same name only.
        const size_t first = size_t((id >> 16) & 0xFF);
        const size_t index = size_t(id & 0xFFFF);
        if (first < parts.size() && index < parts[first].members.size()) {
            const CDispatchMember& named = parts[first].members[index];
            std::vector<CDispatchMember> same;
            for (size_t level = first; level < parts.size(); ++level) {
                same.clear();
                for (const CDispatchMember& member : parts[level].members) {
                    if (DispatchSameName(member.name, named.name))
                        same.push_back(member);
                }
                hr = DispatchInvoke(same, parts[level].self(m_outer), named.id, riid, flags, params, result,
                                    excepInfo, argErr);
                if (hr != DISP_E_MEMBERNOTFOUND)
                    break;
            }
        }
    } else {
        // For a plain id the first level that has the member answers; DISP_E_MEMBERNOTFOUND moves
        // on to the next level.
        for (const CDispatchMapPart& part : parts) {
            hr = DispatchInvoke(part.members, part.self(m_outer), id, riid, flags, params, result, excepInfo,
                                argErr);
            if (hr != DISP_E_MEMBERNOTFOUND)
                break;
        }
    }
    // When the callee set no description, GetErrorDescription supplies one from the exception's
    // scode; an empty text leaves the field null.
    if (hr == DISP_E_EXCEPTION && excepInfo && !excepInfo->bstrDescription) {
        const CString description = m_outer->GetErrorDescription(excepInfo->scode);
        if (!description.IsEmpty())
            excepInfo->bstrDescription = BstrFromUtf8(description.Str());
    }
    // This balances the AddRef before the call and may delete the object, so it comes last.
    m_outer->InternalRelease();
    return hr;
}

CString CCmdTarget::GetErrorDescription(HRESULT)
{
    return CString();
}
