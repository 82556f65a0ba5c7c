/* CCmdTarget: the framework object that is also a component object. Windows, documents,
 * form objects, script hosts and automation objects derive from it; it gives them
 *  - one reference count for the object and every interface it exposes (its COM identity);
 *  - an interface map: nested interface implementations (X… classes) answered by
 *    GetInterfaceOf, each forwarding its counting to the object;
 *  - automation: an IDispatch built from the dispatch tables of the class and its bases,
 *    the derived class's entries first, so a derived member replaces a base member of the
 *    same id or name. By name, each name reaches the member of the level that declares it
 *    (the most derived one first), also when two levels publish different names under one
 *    id; by id, the most derived level that answers the call has it;
 *  - command routing (OnCmdMsg), which the window layer extends with message maps.
 *
 * A framework object starts with a count of 1, owned by whoever made it with new: it is
 * destroyed by delete (the framework's way) or by the release that brings the count to 0
 * (OnFinalRelease), never both. */
#ifndef QX_COM_CMDTARGET_H
#define QX_COM_CMDTARGET_H

#include "archive/object.h"
#include "com/dispatch.h"
#include "com/unknwn.h"

#include <atomic>
#include <span>
#include <vector>

class CCmdTarget;

/* One class's share of an object's dispatch table: its members, and how to turn the object
 * into the `self` pointer those members' call functions expect. */
struct CDispatchMapPart
{
    std::span<const CDispatchMember> members;
    void* (*self)(CCmdTarget* target);
};

template <class T> CDispatchMapPart DispatchMapPart(std::span<const CDispatchMember> members)
{
    return {members, [](CCmdTarget* target) -> void* { return static_cast<T*>(target); }};
}

/* Base of the nested interface implementations of a CCmdTarget (the framework's X classes):
 * counting and queries go to the outer object.
 *   struct XSite : CInterfacePart<IActiveScriptSite> { ...methods... } m_xSite;
 * and in the outer constructor: m_xSite.m_outer = this. */
template <class I> struct CInterfacePart : public I
{
    CCmdTarget* m_outer = nullptr;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
};

/* The dispids GetIDsOfNames gives a name whose published id a more derived class level also
 * publishes under another name: 0x7F000000 | level << 16 | the member's place in the level's
 * table. Dispatch tables never publish ids in this range. */
constexpr DISPID kLevelDispidFirst = 0x7F000000;
constexpr DISPID kLevelDispidLast = 0x7FFFFFFF;

class QX_EXPORT CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)

public:
    CCmdTarget();
    ~CCmdTarget() override;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    /* Counting of the object's identity. Internal* are the object's own; External* are what
     * its interfaces call (the same here: no aggregation). */
    ULONG InternalAddRef();
    ULONG InternalRelease();
    ULONG ExternalAddRef() { return InternalAddRef(); }
    ULONG ExternalRelease() { return InternalRelease(); }
    /* IUnknown and IDispatch (when automation is enabled) and what GetInterfaceOf answers. */
    HRESULT InternalQueryInterface(REFIID iid, void** object);
    HRESULT ExternalQueryInterface(REFIID iid, void** object) { return InternalQueryInterface(iid, object); }
    /* Called when the count reaches 0; deletes the object. */
    virtual void OnFinalRelease();
    LONG RefCount() const { return m_dwRef.load(); }

    /* The object's IDispatch; null until EnableAutomation. */
    void EnableAutomation();
    BOOL IsAutomationEnabled() const { return m_automation; }
    LPDISPATCH GetIDispatch(BOOL addRef);
    /* The object behind an IDispatch that GetIDispatch gave; null for any other. */
    static CCmdTarget* FromIDispatch(LPDISPATCH dispatch);
    /* The object's IUnknown (its IDispatch part when automation is on, else its own). */
    LPUNKNOWN GetInterface(REFIID iid);

    /* Command routing; FALSE: not handled here. */
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);

protected:
    /* The nested interface for iid (without a reference added), or null. A derived class
     * answers its own and then asks its base. */
    virtual void* GetInterfaceOf(REFIID iid);
    /* Appends the dispatch table parts of this class and its bases, derived first. */
    virtual void GetDispatchMap(std::vector<CDispatchMapPart>& parts);
    /* The description a caller's EXCEPINFO gets for a member that failed with scode and gave
     * none of its own (a member that answers an HRESULT rather than throwing); empty: none. */
    virtual CString GetErrorDescription(HRESULT scode);

private:
    struct XDispatch : public IDispatch
    {
        CCmdTarget* m_outer = nullptr;
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetTypeInfoCount(UINT* count) override;
        HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
        HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
        HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* excepInfo, UINT* argErr) override;
    };
    struct XUnknown : public IUnknown
    {
        CCmdTarget* m_outer = nullptr;
        HRESULT QueryInterface(REFIID iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;
    };

    std::atomic<LONG> m_dwRef{1};
    bool m_automation = false;
    XDispatch m_xDispatch;
    XUnknown m_xUnknown;
};

template <class I> HRESULT CInterfacePart<I>::QueryInterface(REFIID iid, void** object)
{
    return m_outer->ExternalQueryInterface(iid, object);
}
template <class I> ULONG CInterfacePart<I>::AddRef()
{
    return m_outer->ExternalAddRef();
}
template <class I> ULONG CInterfacePart<I>::Release()
{
    return m_outer->ExternalRelease();
}

#endif
