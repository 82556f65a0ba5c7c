// The run view's automation object: one property per named part of the form, so that scripts
// reach the page, the frame, every object and every group as properties of the view. The page
// comes first, then the frame, the objects in list order and the group of each grouped object.
// A part is looked up by its own name at the time of the call (a renamed object is found under
// its new name); the first part of a name answers it. There is no fixed limit on the parts.
#ifndef QX_VIEWER_PROGRAM_VIEWDISPATCH_H
#define QX_VIEWER_PROGRAM_VIEWDISPATCH_H

#include "archive/cstring.h"
#include "com/dispatch.h"

#include <atomic>
#include <vector>

class CGroupInfo;
class CHyperBaseOb;
class IHyperRunView;

class CRunViewAutomation : public IDispatch
{
public:
    // One part: an object (page, frame, form object) or a group, and the interface it shows.
    struct Part
    {
        CHyperBaseOb* object = nullptr;
        CGroupInfo* group = nullptr;
        IDispatch* dispatch = nullptr; // not counted: the part lives while it is listed
    };

    // Counted from 1, owned by whoever made it.
    CRunViewAutomation();

    // With withParts, the view's page, frame, objects and groups; without, none (only the
    // terminator of a map, as before a form runs).
    void Build(IHyperRunView& view, BOOL withParts);
    const std::vector<Part>& GetParts() const { return m_parts; }
    // The part's name: an object's name, a group's code.
    static CString GetPartName(const Part& part);

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    // A part's dispid is its place in the list plus 1.
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    // A property get of a part answers its interface (VT_DISPATCH, with a reference).
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, UINT* argErr) override;

private:
    virtual ~CRunViewAutomation();

    std::atomic<ULONG> m_refs{1};
    std::vector<Part> m_parts;
};

#endif
