// Small value classes shared by the form objects: an integer handed to a script by reference,
// an owned array of texts with a value each, and the Tag property of objects and the page.
#ifndef QX_MODEL_SMALLVALUES_H
#define QX_MODEL_SMALLVALUES_H

#include "archive/collections.h"
#include "com/cmdtarget.h"

// Hands a 32-bit integer that its creator owns to a script (the drop-accept flag of the drag
// events). Automation property `Value` (dispid 1282, VT_I4), also the default member.
class CLongObject : public CCmdTarget
{
    DECLARE_DYNCREATE(CLongObject)
public:
    enum { DISPID_LONGVALUE = 1282 };

    CLongObject();
    ~CLongObject() override;

    // The integer the property reads and writes; none at construction.
    void SetValuePointer(LONG* value) { m_value = value; }
    LONG* GetValuePointer() const { return m_value; }

    // 0 without a pointer.
    HRESULT GetValue(LONG* value);
    // Ignored without a pointer.
    HRESULT SetValue(LONG value);

protected:
    void GetDispatchMap(std::vector<CDispatchMapPart>& parts) override;

private:
    LONG* m_value = nullptr;
};

// One entry of a CComboArray.
class CComboEntry : public CObject
{
    DECLARE_DYNAMIC(CComboEntry)
public:
    CComboEntry(LPCTSTR text, LONG value) : m_text(text), m_value(value) {}
    CString m_text;
    LONG m_value;
};

// Owned entries {text, value}; destroying the array deletes them.
class CComboArray : public CObArray
{
    DECLARE_DYNAMIC(CComboArray)
public:
    CComboArray();
    ~CComboArray() override;
    CComboArray(const CComboArray&) = delete;
    CComboArray& operator=(const CComboArray&) = delete;

    // Adds the string resource with the value when the string exists.
    virtual void AddString(UINT id, LONG value);
    // Appends a new entry holding a copy of the text and the value.
    virtual void Add(const CComboEntry& entry);

    CComboEntry* GetEntry(INT_PTR index) const { return static_cast<CComboEntry*>(GetAt(index)); }
    // Deletes every entry and empties the array.
    void DeleteAll();
};

// The Tag of objects and the page: a text (kept in the form file) and a value that a script set.
// Reading gives the value when there is one, else the text. Setting keeps a plain copy (a
// reference is copied as what it refers to; an array, not kept yet, leaves the value empty); a
// string also becomes the text.
HRESULT GetTagProperty(const VARIANT& value, const CString& text, VARIANT* tag);
HRESULT SetTagProperty(VARIANT& value, CString& text, const VARIANT& tag);

#endif
