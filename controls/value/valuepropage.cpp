// The value controls' page base (valuepropage.h).
#include "value/valuepropage.h"

#include "framework/modulehelpers.h"

#include "windowhelpers.h"

#include "com/bstr.h"
#include "com/variant.h"

LRESULT CValuePropPage::OnEditedObjectChanged(WPARAM dispatch, LPARAM value)
{
    // Returns 0 without reloading while the page is modified.
    if (IsModified())
        return 0;
    return CBaseOlePropertyPage::OnEditedObjectChanged(dispatch, value);
}

void CValuePropPage::FailOn(CDataExchange* dx, int id, UINT messageId)
{
    DDX_FailId(dx, id, messageId, MB_OK | MB_ICONSTOP);
}

void CValuePropPage::FillList(CComboBox& list, const std::vector<SListEntry>& entries, int value)
{
    list.ResetContent();
    for (const SListEntry& entry : entries)
        list.SetItemData(list.AddString(LoadResString(entry.m_stringId).GetString()), DWORD_PTR(entry.m_value));
    list.SetCurSel(FormatListIndex(entries, value));
}

int CValuePropPage::SelectedValue(const CComboBox& list, int fallback)
{
    const int selected = list.GetCurSel();
    // GetCurSel is negative (CB_ERR) when nothing is selected.
    return selected >= 0 ? int(list.GetItemData(selected)) : fallback;
}

BOOL CValuePropPage::ReadProperty(LPCSTR name, VARTYPE vt, VARIANT& value)
{
    return GetPropertyValue(name, vt, &value);
}

long CValuePropPage::ReadLong(LPCSTR name, long fallback)
{
    VARIANT value;
    // The property is asked for as VT_I4, so lVal holds the value when it exists.
    const long result = ReadProperty(name, VT_I4, value) ? value.lVal : fallback;
    VariantClear(&value);
    return result;
}

CString CValuePropPage::ReadString(LPCSTR name)
{
    VARIANT value;
    CString text;
    // The BSTR passes through UTF-8 into the CString; a missing property leaves the text empty.
    if (ReadProperty(name, VT_BSTR, value))
        text = CString(Utf8FromBstr(value.bstrVal).c_str());
    VariantClear(&value);
    return text;
}

void CValuePropPage::MarkChanged(int id, UINT code)
{
    // Sends the control's own notification to the page, so its handlers count the change; an id
    // with no control sends nothing.
    if (HWND item = ::GetDlgItem(m_hWnd, id))
        SendMessage(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(item));
}

void CValuePropPage::FinishExchange(CDataExchange* dx)
{
    DDP_PostProcessing(dx);
    // Only a save tells the other pages, after the properties are written, so they reload the new
    // values.
    if (dx->m_bSaveAndValidate)
        NotifyOtherPages();
}
