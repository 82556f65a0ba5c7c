// Automation collections of the control module: how scripts see the grid's columns, the charts'
// logged tags and the alarm list's alarms, and walk them with For Each.
//
//  - COleCollection: a read-only view made afresh for each property read (the alarm list's
//    Alarms). It holds a reference on every element it shows, so a script that keeps it after
//    the control is gone still reads live objects.
//  - COleArray: an array of automation objects holding one reference on each, with an
//    automation face of its own (COleArrayCmdTarget: Count, Item, Add, Remove, _NewEnum). The
//    face owns the array: the owner keeps the face's first reference and gives it back with
//    Release(), never deletes the array; a script that keeps the face keeps the array and its
//    elements alive. OnAdd and OnRemove are called once for every element that enters or
//    leaves, while it stands at its position.
//  - CEnumVariant: the enumerator both hand out, a snapshot of the elements taken when asked.
//
// Elements are command targets with automation enabled; an owner that hands them to a
// collection gives its own reference back with ExternalRelease, never with delete.
#ifndef QX_CONTROLS_FRAMEWORK_COLLECTION_H
#define QX_CONTROLS_FRAMEWORK_COLLECTION_H

#include "archive/collections.h"
#include "com/cmdtarget.h"
#include "com/enumvariant.h"

#include <vector>

DEFINE_GUID(IID_IOleCollection, 0xAC8C0983, 0xA72A, 0x11D3, 0x97, 0x8E, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);
DEFINE_GUID(IID_IOleArray, 0xB35F3709, 0x8C93, 0x4ABC, 0xB0, 0xC9, 0x15, 0x11, 0x91, 0xCF, 0x1F, 0x03);
DEFINE_GUID(CLSID_OleArray, 0xCC830071, 0x6DCD, 0x4CF7, 0x9F, 0x68, 0x20, 0x67, 0x31, 0x27, 0xC8, 0x4B);
DEFINE_GUID(CLSID_OleCollection, 0xAC8C0985, 0xA72A, 0x11D3, 0x97, 0x8E, 0x00, 0x60, 0x08, 0x2D, 0x5F, 0x6C);

// The ProgID under which scripts' containers create an empty collection face.
#define QX_OLEARRAY_PROGID "Quillmark.Collection"

// The dispids both collections publish.
enum : DISPID {
    DISPID_COLLECTION_COUNT = 1,
    DISPID_COLLECTION_ITEM = 2,
    DISPID_COLLECTION_ADD = 3,
    DISPID_COLLECTION_REMOVE = 4,
};

// The text of every refused collection call.
#define QX_COLLECTION_INVALID_ARGUMENT "Invalid Argument"

// The module's IEnumVARIANT over a snapshot of VARIANTs (shared with its clones). It counts in
// the module while it lives, so a script that keeps an enumerator keeps the module loaded.
class CEnumVariant : public CComObjectRoot<IEnumVARIANT>
{
public:
    // An enumerator over copies of the items (objects with a reference), at position 0.
    static HRESULT Create(std::span<const VARIANT> items, IEnumVARIANT** out);

    explicit CEnumVariant(IEnumVARIANT* inner);
    ~CEnumVariant() override;

    HRESULT Next(ULONG count, VARIANT* values, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumVARIANT** copy) override;

private:
    IEnumVARIANT* m_inner;
};

class COleCollection : public CCmdTarget
{
    DECLARE_DYNCREATE(COleCollection)

public:
    COleCollection();
    ~COleCollection() override;

    // A view over the elements the array holds now, with a reference on each; its IDispatch
    // carries the view's only reference. Slots that hold no command target read as empty.
    static LPDISPATCH CreateDispatch(const CObArray* array);

    HRESULT GetCount(LONG* count);
    HRESULT GetItem(VARIANT index, IDispatch** item);
    HRESULT GetNewEnum(IUnknown** enumerator);

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    std::vector<CCmdTarget*> m_elements;
};

class COleArrayCmdTarget;

class COleArray : public CObArray
{
public:
    // An empty array whose face's first reference is the caller's. elementClass: what Add of
    // the face accepts (null: any command target).
    explicit COleArray(CRuntimeClass* elementClass = nullptr);
    // One face owns one array: a copy would share it.
    COleArray(const COleArray&) = delete;
    COleArray& operator=(const COleArray&) = delete;

    void SetElementClass(CRuntimeClass* elementClass) { m_elementClass = elementClass; }
    CRuntimeClass* GetElementClass() const { return m_elementClass; }
    // The face's IDispatch, with a new reference when asked.
    LPDISPATCH GetIDispatch(BOOL addRef);
    COleArrayCmdTarget* GetFace() const { return m_face; }
    // Gives back the owner's reference on the face; the array may be gone afterwards.
    void Release();

    // The element at a position as the command target it was stored as (null for an empty slot).
    CCmdTarget* GetElement(INT_PTR index) const;

    // Each takes a reference on every element that enters and gives back the reference of every
    // element that leaves, calling OnAdd and OnRemove for each; null slots hold none and call
    // no hook. An index out of range throws CInvalidArgException before anything changes.
    INT_PTR Add(CCmdTarget* element);
    // An index past the end grows the array with empty slots first.
    void InsertAt(INT_PTR index, CCmdTarget* element, INT_PTR count = 1);
    void InsertAt(INT_PTR index, const COleArray* other);
    void SetAt(INT_PTR index, CCmdTarget* element);
    void SetAtGrow(INT_PTR index, CCmdTarget* element);
    void RemoveAt(INT_PTR index, INT_PTR count = 1);
    // From the last element to the first.
    void RemoveAll();
    // Growing adds empty slots; shrinking removes the elements past the new size, last first.
    void SetSize(INT_PTR newSize, INT_PTR growBy = -1);

    // The element's new reference count; -1 at or past the end or for an empty slot; a negative
    // index throws CInvalidArgException.
    LONG AddRefAt(INT_PTR index);
    LONG ReleaseAt(INT_PTR index);

protected:
    // Only the face deletes the array (when its last reference goes). The array gives back no
    // references of its own here: the face has removed every element by then.
    ~COleArray() override;
    friend class COleArrayCmdTarget;

    // The owner's hooks: called with the element at its position, after it entered and before
    // it leaves.
    virtual void OnAdd(CCmdTarget* element);
    virtual void OnRemove(CCmdTarget* element);
    // Before a script's Add puts the element in: a throw refuses it, the array unchanged.
    virtual void OnAccept(CCmdTarget* element);

private:
    void Enter(INT_PTR first, INT_PTR count);
    void Leave(INT_PTR first, INT_PTR count, bool lastFirst);

    COleArrayCmdTarget* m_face;
    CRuntimeClass* m_elementClass;
};

class COleArrayCmdTarget : public CCmdTarget
{
    DECLARE_DYNCREATE(COleArrayCmdTarget)

public:
    // A face without an array (made by its ProgID): an empty collection that accepts nothing.
    COleArrayCmdTarget();
    explicit COleArrayCmdTarget(COleArray* array);
    ~COleArrayCmdTarget() override;

    COleArray* GetArray() const { return m_array; }
    // Removes every element (hooks and references) before the face and its array go.
    void OnFinalRelease() override;

    virtual HRESULT GetClassID(CLSID* clsid);
    // The class factory that the module's class table names for CLSID_OleArray.
    static HRESULT CreateClassFactory(REFIID iid, void** object);

    HRESULT GetCount(LONG* count);
    HRESULT GetItem(VARIANT index, IDispatch** item);
    HRESULT Add(IDispatch* object, VARIANT index, VARIANT before, VARIANT after, IDispatch** added);
    HRESULT Remove(VARIANT index);
    HRESULT GetNewEnum(IUnknown** enumerator);

protected:
    void* GetInterfaceOf(REFIID iid) override;
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    INT_PTR AddPosition(CCmdTarget* target, const VARIANT& index, const VARIANT& before,
                        const VARIANT& after);

    COleArray* m_array;
};

#endif
