// The base of the value controls' pages: a save refused with a message on its control, lists
// filled from the shared tables, the other pages told after a save, and a page that keeps what
// the user changed when another page saves.
#ifndef QX_PELLINX_VALUE_VALUEPROPAGE_H
#define QX_PELLINX_VALUE_VALUEPROPAGE_H

#include "framework/basepage.h"
#include "value/formatlists.h"

#include "ui/controls.h"

#include <vector>

class CValuePropPage : public CBaseOlePropertyPage
{
public:
    CValuePropPage(UINT templateId, UINT captionId) : CBaseOlePropertyPage(templateId, captionId) {}

    // Another page saved: reload, unless this page holds changes of its own not yet applied
    // (reloading would drop them before the frame applies them).
    LRESULT OnEditedObjectChanged(WPARAM dispatch, LPARAM value) override;

protected:
    // Shows the message with the stop icon, puts the focus on the control and fails the save.
    [[noreturn]] void FailOn(CDataExchange* dx, int id, UINT messageId);
    // The list's entries (texts by string id, values as item data); the entry of `value`
    // selected, else the first.
    static void FillList(CComboBox& list, const std::vector<SListEntry>& entries, int value);
    // The selected entry's value; `fallback` with none selected.
    static int SelectedValue(const CComboBox& list, int fallback);
    // A named property of the first edited object; FALSE when it has none.
    BOOL ReadProperty(LPCSTR name, VARTYPE vt, VARIANT& value);
    long ReadLong(LPCSTR name, long fallback);
    CString ReadString(LPCSTR name);
    // Counts the item as changed by the user, so that the save writes its property.
    void MarkChanged(int id, UINT code);
    // Ends a save: the properties set, then the other open pages reload.
    void FinishExchange(CDataExchange* dx);
};

#endif
