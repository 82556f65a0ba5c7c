/*
 * Implements the small value classes. CLongObject reads and writes a LONG through a pointer its
 * creator sets, and exposes it to scripts as an automation property. CComboArray owns heap copies
 * of its entries and frees them when it is destroyed. The Tag helpers keep a value set by a script
 * beside the text read from the form file.
 */
#include "model/smallvalues.h"

#include "model/listfmt.h"
#include "resstring.h"

#include "com/bstr.h"

#include <array>

IMPLEMENT_DYNCREATE(CLongObject, CCmdTarget)

CLongObject::CLongObject()
{
    EnableAutomation();
}

CLongObject::~CLongObject() = default;

HRESULT CLongObject::GetValue(LONG* value)
{
    *value = m_value ? *m_value : 0;
    return S_OK;
}

HRESULT CLongObject::SetValue(LONG value)
{
    if (m_value)
        *m_value = value;
    return S_OK;
}

void CLongObject::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    // The same getter and setter are listed under the class's own dispid and under DISPID_VALUE,
    // so a script can read or write the object with or without naming Value.
    static const std::array<CDispatchMember, 4> members = {
        DispGet<CLongObject, &CLongObject::GetValue>("Value", DISPID_LONGVALUE, VT_I4),
        DispPut<CLongObject, &CLongObject::SetValue>("Value", DISPID_LONGVALUE),
        DispGet<CLongObject, &CLongObject::GetValue>("Value", DISPID_VALUE, VT_I4),
        DispPut<CLongObject, &CLongObject::SetValue>("Value", DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<CLongObject>(members));
    // The class's own part goes in before its base's.
    CCmdTarget::GetDispatchMap(parts);
}

IMPLEMENT_DYNAMIC(CComboEntry, CObject)
IMPLEMENT_DYNAMIC(CComboArray, CObArray)

CComboArray::CComboArray() = default;

CComboArray::~CComboArray()
{
    DeleteAll();
}

void CComboArray::DeleteAll()
{
    DeleteElements<CComboEntry>(*this);
}

void CComboArray::AddString(UINT id, LONG value)
{
    CString text;
    // A missing string adds no entry, so entry indices need not match the order of the calls.
    if (LoadResourceString(id, text))
        Add(CComboEntry(text, value));
}

void CComboArray::Add(const CComboEntry& entry)
{
    // Each slot holds its own heap copy, which the array owns until DeleteAll deletes it.
    CObArray::Add(new CComboEntry(entry.m_text, entry.m_value));
}

HRESULT GetTagProperty(const VARIANT& value, const CString& text, VARIANT* tag)
{
    // A value set by a script wins. Only an empty value falls back to the text, returned as a new
    // BSTR that the caller must free.
    if (value.vt != VT_EMPTY)
        return VariantCopy(tag, &value);
    tag->vt = VT_BSTR;
    tag->bstrVal = BstrFromUtf8(text.Str());
    return tag->bstrVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetTagProperty(VARIANT& value, CString& text, const VARIANT& tag)
{
    // A reference would outlive the script's variable.
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = VariantCopyInd(&copy, &tag);
    // The text is what an empty value reads as: Empty or an array put reads back empty rather
    // than as a text put before; another value keeps it, as only a string is the tag's text.
    if (hr == E_NOTIMPL) {
        VariantClear(&value);
        text.Empty();
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    // The old value is cleared only after the copy succeeded, so a failed copy leaves both the
    // value and the text as they were.
    VariantClear(&value);
    // The value takes over the copy's contents, so the copy is not cleared.
    value = copy;
    if (value.vt == VT_BSTR)
        text = Utf8FromBstr(value.bstrVal).c_str();
    else if (value.vt == VT_EMPTY)
        text.Empty();
    return S_OK;
}
