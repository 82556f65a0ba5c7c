// Edit boxes: automation, and the multi-line edit's lines and caret.
#include "objects/editob.h"

#include "base/textconv.h"
#include "com/bstr.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Converts the UTF-8 text into a new BSTR for an automation caller. A null BSTR from the
// conversion is reported as E_OUTOFMEMORY, so every text getter below can return this code as it
// is.
HRESULT TextResult(const CString& text, BSTR* out)
{
    *out = BstrFromUtf8(text.Str());
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

// ---- CEditCtrlL0

HRESULT CEditCtrlL0::DispGetWindowText(BSTR* text)
{
    // Reads only the live window. With no window the caller gets an empty text, not the stored
    // m_text that GetWindowTextOrText would fall back to.
    CString shown;
    if (HasWindow())
        m_wnd->GetWindowText(shown);
    return TextResult(shown, text);
}

// With no window the call succeeds but does nothing: m_text is not touched, so the text is not
// kept for a window made later.
HRESULT CEditCtrlL0::DispSetWindowText(BSTR text)
{
    if (!HasWindow())
        return S_OK;
    const CString given(Utf8FromBstr(text).c_str());
    CString shown;
    m_wnd->GetWindowText(shown);
    // The same text again changes nothing, and tells nobody: a Change script that writes the
    // text it was called for would otherwise call itself without end.
    if (shown != given) {
        // While m_scriptText is set, Execute reports the change the window raises as a whole text
        // from a script rather than a typed step. The earlier value is put back on both paths,
        // including an exception, so nested script writes keep their own setting.
        const BOOL was = m_scriptText;
        m_scriptText = TRUE;
        try {
            m_wnd->SetWindowText(given);
        } catch (...) {
            m_scriptText = was;
            throw;
        }
        m_scriptText = was;
    }
    return S_OK;
}

// Reports the stored accelerator value as it is, with or without a window.
HRESULT CEditCtrlL0::GetAcceleratorProperty(LONG* value)
{
    *value = m_accelerator;
    return S_OK;
}

HRESULT CEditCtrlL0::SetAcceleratorProperty(LONG value)
{
    // The shared SetAccelerator helper gets both the object and the field, so it can both store
    // the new value and act on the object.
    SetAccelerator(*this, m_accelerator, value);
    return S_OK;
}

HRESULT CEditCtrlL0::GetTextProperty(BSTR* text)
{
    // The Text property and the GetWindowText method read the same window text.
    return DispGetWindowText(text);
}

HRESULT CEditCtrlL0::SetTextProperty(BSTR text)
{
    // Writing Text goes through the same same-text check and script marking as SetWindowText.
    return DispSetWindowText(text);
}

HRESULT CEditCtrlL0::DispRunChange()
{
    // RunChange is served by RunClick and always reports S_OK, whatever that call does.
    RunClick();
    return S_OK;
}

// Read from the window's current style. With no window the answer is FALSE, even when
// m_readOnlyStyle is set.
HRESULT CEditCtrlL0::GetReadOnly(BOOL* value)
{
    *value = HasWindow() && (m_wnd->GetStyle() & ES_READONLY) != 0;
    return S_OK;
}

HRESULT CEditCtrlL0::SetReadOnly(BOOL value)
{
    // m_readOnlyStyle keeps the setting for a window made later, because GetWndStyle ORs it in. An
    // existing window is changed through EM_SETREADONLY instead of through its style bits.
    m_readOnlyStyle = value ? ES_READONLY : 0;
    if (HasWindow())
        m_wnd->SendMessage(EM_SETREADONLY, value ? TRUE : FALSE, 0);
    return S_OK;
}

// Both the window, with its background erased, and the object's own drawing are repainted, because
// the colours show in each.
void CEditCtrlL0::OnUseColorsChanged()
{
    if (HasWindow())
        m_wnd->Invalidate(TRUE);
    Invalidate(0, nullptr);
}

// The dispatch parts are appended with this class first and CHyperCtrl's after it. Derived classes
// call this after pushing their own parts, so the most derived part is always first.
void CEditCtrlL0::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CEditCtrlL0;
    // Built once on the first call and shared by every edit object. Each property's get and put
    // share one DISPID.
    static const std::array members = {
        DispMethod<T, &T::DispGetWindowText>("GetWindowText", DISPID_GETWINDOWTEXT, VT_BSTR),
        DispMethod<T, &T::DispSetWindowText>("SetWindowText", DISPID_SETWINDOWTEXT),
        DispGet<T, &T::GetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR, VT_I4),
        DispPut<T, &T::SetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR),
        DispMemberGet<T, &T::m_useColors>("UseColors", DISPID_USECOLORS),
        DispMemberPut<T, &T::m_useColors, &T::OnUseColorsChanged>("UseColors", DISPID_USECOLORS),
        DispMemberGet<T, &T::m_borderDrawn>("BorderDrawn", DISPID_BORDERDRAWN),
        DispMemberPut<T, &T::m_borderDrawn, &T::OnUpdateStyle>("BorderDrawn", DISPID_BORDERDRAWN),
        DispGet<T, &T::GetTextProperty>("Text", DISPID_TEXTPROPERTY, VT_BSTR),
        DispPut<T, &T::SetTextProperty>("Text", DISPID_TEXTPROPERTY),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispGet<T, &T::GetReadOnly>("ReadOnly", DISPID_READONLY, VT_BOOL),
        DispPut<T, &T::SetReadOnly>("ReadOnly", DISPID_READONLY),
    };
    // CHyperCtrl's members follow this part.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CEditCtrlOb

HRESULT CEditCtrlOb::GetValueId(LONG* value)
{
    *value = m_valueId;
    return S_OK;
}

// SetValueId gets the object and the field, in the same way as SetAccelerator above.
HRESULT CEditCtrlOb::SetValueIdProperty(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

// Adds only ValueID, ahead of every CEditCtrlL0 entry.
void CEditCtrlOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CEditCtrlOb;
    static const std::array members = {
        DispGet<T, &T::GetValueId>("ValueID", DISPID_VALUEID, VT_I4),
        DispPut<T, &T::SetValueIdProperty>("ValueID", DISPID_VALUEID),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CEditCtrlL0::GetDispatchMap(parts);
}

// ---- CEditLongOb

HRESULT CEditLongOb::GetMinimumEq(LONG* value)
{
    *value = EvaluateLong(m_minimumEq);
    return S_OK;
}

// The number is stored as the formula's value. The getter evaluates the formula, so a limit set by
// a script and one written as an expression are read back the same way.
HRESULT CEditLongOb::SetMinimumEq(LONG value)
{
    SetFormulaNumber(m_minimumEq, value);
    return S_OK;
}

HRESULT CEditLongOb::GetMaximumEq(LONG* value)
{
    *value = EvaluateLong(m_maximumEq);
    return S_OK;
}

HRESULT CEditLongOb::SetMaximumEq(LONG value)
{
    SetFormulaNumber(m_maximumEq, value);
    return S_OK;
}

// Limits are exposed as VT_I4 here; CEditDblOb's are VT_R8. Both use the same names and DISPIDs.
void CEditLongOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CEditLongOb;
    static const std::array members = {
        DispGet<T, &T::GetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ, VT_I4),
        DispPut<T, &T::SetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispGet<T, &T::GetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ, VT_I4),
        DispPut<T, &T::SetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CEditCtrlOb::GetDispatchMap(parts);
}

// ---- CEditDblOb

HRESULT CEditDblOb::GetMinimumEq(double* value)
{
    *value = EvaluateDouble(m_minimumEq);
    return S_OK;
}

// Same as the integer setter, with the value kept as a double.
HRESULT CEditDblOb::SetMinimumEq(double value)
{
    SetFormulaNumber(m_minimumEq, value);
    return S_OK;
}

HRESULT CEditDblOb::GetMaximumEq(double* value)
{
    *value = EvaluateDouble(m_maximumEq);
    return S_OK;
}

HRESULT CEditDblOb::SetMaximumEq(double value)
{
    SetFormulaNumber(m_maximumEq, value);
    return S_OK;
}

// Same layout as CEditLongOb's map, with VT_R8 results.
void CEditDblOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CEditDblOb;
    static const std::array members = {
        DispGet<T, &T::GetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ, VT_R8),
        DispPut<T, &T::SetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispGet<T, &T::GetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ, VT_R8),
        DispPut<T, &T::SetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CEditCtrlOb::GetDispatchMap(parts);
}

// ---- CMLEditOb: lines and caret

CEdit* CMLEditOb::Edit()
{
    // Null without a window. Every line and caret method below returns a neutral value in that
    // case instead of sending messages.
    return HasWindow() ? static_cast<CEdit*>(m_wnd.get()) : nullptr;
}

LONG CMLEditOb::GetLineCount()
{
    CEdit* edit = Edit();
    // -1 with no window cannot be confused with a real count, because an edit window always
    // reports at least one line.
    return edit ? edit->GetLineCount() : -1;
}

CString CMLEditOb::GetLineOfText(LONG line)
{
    CEdit* edit = Edit();
    if (edit == nullptr)
        return CString();
    // The size goes in the buffer's first WORD; the line comes back unterminated.
    char buffer[kEditLineBuffer + 1] = {};
    // EM_GETLINE reads the buffer's capacity from its first WORD and overwrites it with the text.
    const WORD size = kEditLineBuffer;
    std::memcpy(buffer, &size, sizeof size);
    // The returned count is the number of characters copied. The extra zeroed element leaves room
    // after a full buffer.
    const LRESULT copied = edit->SendMessage(EM_GETLINE, WPARAM(line), LPARAM(buffer));
    // The count is clamped to the buffer, so a longer line comes back cut at kEditLineBuffer, and
    // a bad line number or a failure yields an empty text.
    const int length = int(std::clamp<LRESULT>(copied, 0, kEditLineBuffer));
    return CString(std::string(buffer, size_t(length)).c_str());
}

CString CMLEditOb::GetSelectedText()
{
    CEdit* edit = Edit();
    if (edit == nullptr)
        return CString();
    // GetSel fills start and end, and end can lie before start. The clamps below cope with both
    // orders and with positions past the text.
    int start = 0;
    int end = 0;
    edit->GetSel(start, end);
    CString text;
    edit->GetWindowText(text);
    // Positions count UTF-16 units.
    const std::u16string wide = Utf8ToUtf16(text.Str());
    // Example: with a 4-unit text and a selection of 5 to 2, from becomes 4 and to is raised to 4,
    // giving an empty text rather than an out-of-range substring.
    const size_t from = std::min(size_t(std::max(start, 0)), wide.size());
    const size_t to = std::clamp(size_t(std::max(end, 0)), from, wide.size());
    return CString(Utf16ToUtf8(std::u16string_view(wide).substr(from, to - from)).c_str());
}

LONG CMLEditOb::GetCurrLine()
{
    CEdit* edit = Edit();
    // Passing -1 to LineFromChar asks for the caret's line. Without a window the result is 0, not
    // -1 as in GetLineCount.
    return edit ? edit->LineFromChar(-1) : 0;
}

void CMLEditOb::SetCurrLine(LONG line)
{
    CEdit* edit = Edit();
    if (edit == nullptr)
        return;
    // LineIndex gives -1 for a line past the end, and that request is ignored.
    const int start = edit->LineIndex(int(line));
    if (start < 0)
        return;
    // The selection collapses to a caret at the first character of that line.
    edit->SetSel(start, start);
}

LONG CMLEditOb::GetCurrCol()
{
    CEdit* edit = Edit();
    if (edit == nullptr)
        return 0;
    // The column is the selection start's distance from the first character of its own line, in
    // the edit's character units.
    int start = 0;
    int end = 0;
    edit->GetSel(start, end);
    return start - edit->LineIndex(edit->LineFromChar(start));
}

void CMLEditOb::SetCurrCol(LONG column)
{
    CEdit* edit = Edit();
    if (edit == nullptr)
        return;
    // The line that holds the caret, as in GetCurrLine.
    const int line = edit->LineFromChar(-1);
    const int start = edit->LineIndex(line);
    if (start < 0)
        return;
    // Within the line: a column beyond its end stops there.
    const int length = edit->LineLength(start);
    // Example: on a line starting at index 10 with 5 characters, column 8 places the caret at 15,
    // the end of the line, and column -3 places it at 10.
    const int at = start + int(std::clamp<LONG>(column, 0, std::max(length, 0)));
    edit->SetSel(at, at);
}

// These automation wrappers always return S_OK. The neutral results for a missing window (-1, 0,
// empty text) pass through unchanged.
HRESULT CMLEditOb::DispGetLineCount(LONG* count)
{
    *count = GetLineCount();
    return S_OK;
}

HRESULT CMLEditOb::DispGetLineOfText(LONG line, BSTR* text)
{
    return TextResult(GetLineOfText(line), text);
}

HRESULT CMLEditOb::DispGetSelectedText(BSTR* text)
{
    return TextResult(GetSelectedText(), text);
}

HRESULT CMLEditOb::DispGetCurrLine(LONG* line)
{
    *line = GetCurrLine();
    return S_OK;
}

HRESULT CMLEditOb::DispSetCurrLine(LONG line)
{
    SetCurrLine(line);
    return S_OK;
}

HRESULT CMLEditOb::DispGetCurrCol(LONG* column)
{
    *column = GetCurrCol();
    return S_OK;
}

HRESULT CMLEditOb::DispSetCurrCol(LONG column)
{
    SetCurrCol(column);
    return S_OK;
}

void CMLEditOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CMLEditOb;
    // Writing a scroll setting runs OnUpdateStyle, so the window's style is rebuilt from the new
    // value.
    static const std::array members = {
        DispMemberGet<T, &T::m_hScrollStyle>("HorizontalScroll", DISPID_HORIZONTALSCROLL),
        DispMemberPut<T, &T::m_hScrollStyle, &T::OnUpdateStyle>("HorizontalScroll", DISPID_HORIZONTALSCROLL),
        DispMemberGet<T, &T::m_vScrollStyle>("VerticalScroll", DISPID_VERTICALSCROLL),
        DispMemberPut<T, &T::m_vScrollStyle, &T::OnUpdateStyle>("VerticalScroll", DISPID_VERTICALSCROLL),
        DispGet<T, &T::DispGetCurrLine>("CurrLine", DISPID_CURRLINE, VT_I4),
        DispPut<T, &T::DispSetCurrLine>("CurrLine", DISPID_CURRLINE),
        DispGet<T, &T::DispGetCurrCol>("CurrCol", DISPID_CURRCOL, VT_I4),
        DispPut<T, &T::DispSetCurrCol>("CurrCol", DISPID_CURRCOL),
        DispMethod<T, &T::DispGetLineCount>("GetLineCount", DISPID_GETLINECOUNT, VT_I4),
        DispMethod<T, &T::DispGetLineOfText>("GetLineOfText", DISPID_GETLINEOFTEXT, VT_BSTR),
        DispMethod<T, &T::DispGetSelectedText>("GetSelectedText", DISPID_GETSELECTEDTEXT, VT_BSTR),
    };
    // The multi-line part goes first, then CEditCtrlOb's and the parts below it.
    parts.push_back(DispatchMapPart<T>(members));
    CEditCtrlOb::GetDispatchMap(parts);
}
