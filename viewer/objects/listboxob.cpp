/*
 * A form's list box: the items are one text of CR-separated lines (m_items) plus the selected
 * line's text, with style and colour fields that Serialize and CopyFrom carry. In a run view
 * RegisterName creates the LISTBOX window and fills it from the items; selection changes arrive
 * through Execute and are read back into m_selectedText; in edit mode DrawImitation paints a
 * likeness without a window. Scripts reach the window through the automation methods, which change
 * only the window's list, not m_items. CListBoxRt ties the list to two variables by id:
 * BindScripts pulls the items and selection from them, and RefreshState writes a user's selection
 * back, optionally taking that line out of the list variable.
 */
#include "objects/listboxob.h"

#include "objects/valuebinding.h"

#include "model/versioninfo.h"
#include "model/viewob.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "model/draw/drawroutines.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CListBoxOb, CHyperCtrl, 0)
IMPLEMENT_SERIAL(CListBoxRt, CListBoxOb, 0)

namespace {

// The bits a form's style words may put into the list's window: a list of one selection that
// keeps its texts (owner drawing, data items and several selections would change what the
// object's messages mean).
constexpr DWORD kExtraListStyles = (0xFFFF & ~DWORD(LBS_MULTIPLESEL | LBS_OWNERDRAWFIXED |
                                                    LBS_OWNERDRAWVARIABLE | LBS_EXTENDEDSEL | LBS_NODATA)) |
                                   WS_BORDER | WS_HSCROLL | WS_VSCROLL;

// Lines break at CR; an LF straight after a CR belongs to the break, while a lone LF stays part of
// the line's text.
constexpr int kLineBreakCR = '\r';

// An index outside the window's count gives empty text, so a script's index is never handed to
// GetText unchecked.
CString TextOfItem(CListBox& list, int index)
{
    CString text;
    if (index >= 0 && index < list.GetCount())
        list.GetText(index, text);
    return text;
}

// A null BSTR from the conversion is reported as E_OUTOFMEMORY.
HRESULT ReturnListText(const CString& text, BSTR* result)
{
    *result = BstrFromUtf8(text.Str());
    return *result ? S_OK : E_OUTOFMEMORY;
}

} // namespace

// ---- Lines of an items text

std::vector<CListLine> SplitListLines(const CString& items, size_t maxLines)
{
    // Each entry holds the line's start, its length without the break, and the offset after the
    // break. For "ab\r\ncd": the first scan stops at the CR (offset 2) and skips the LF, giving
    // {0,2,4}; the second reaches the end, giving {4,2,6}. A trailing break adds no empty line, an
    // inner "\r\r" gives an empty one, and lines past maxLines are not returned.
    std::vector<CListLine> lines;
    const std::string& text = items.Str();
    const int length = int(text.size());
    int start = 0;
    while (start < length && lines.size() < maxLines) {
        int end = start;
        while (end < length && text[size_t(end)] != kLineBreakCR)
            ++end;
        int next = end;
        if (end < length) {
            next = end + 1;
            if (next < length && text[size_t(next)] == '\n')
                ++next;
        }
        lines.push_back(CListLine{start, end - start, next});
        start = next;
    }
    return lines;
}

// Removes the first line within maxLines that matches byte for byte, together with its break;
// FALSE when none matches. Removing "cd" from "ab\r\ncd\r\nef" deletes offsets 4 to 8 and leaves
// "ab\r\nef".
BOOL RemoveListLine(CString& items, const CString& line, size_t maxLines)
{
    for (const CListLine& each : SplitListLines(items, maxLines)) {
        if (each.length == line.GetLength() &&
            items.Str().compare(size_t(each.start), size_t(each.length), line.Str()) == 0) {
            items.Delete(each.start, each.next - each.start);
            return TRUE;
        }
    }
    return FALSE;
}

// ---- CListBoxOb

CListBoxOb::CListBoxOb()
{
    EnableAutomation();
}

CListBoxOb::~CListBoxOb()
{
    // The window goes before the font it shows.
    m_wnd.reset();
}

// Storing writes every field. Loading reads the items only from version 3, the selected text from
// 4, the colour fields from 1 and the border from 2; fields an older record lacks keep the values
// they had.
void CListBoxOb::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_items << m_selectedText << DWORD(m_accelerator) << DWORD(m_useColors) << DWORD(m_backColor)
           << DWORD(m_foreColor);
        m_font.Serialize(ar);
        ar << m_unusedWord << m_extraStyle << m_sort << m_horizontalScroll << m_verticalScroll
           << m_useTabstops << m_wantKeyInput << m_borderDrawn;
        return;
    }
    version.ReadTag();
    const int v = version.GetVersion();
    if (v > 2)
        ar >> m_items;
    if (v > 3)
        ar >> m_selectedText;
    DWORD value = 0;
    ar >> value;
    m_accelerator = LONG(value);
    if (v > 0) {
        DWORD back = 0, fore = 0;
        ar >> value >> back >> fore;
        m_useColors = LONG(value);
        m_backColor = back;
        m_foreColor = fore;
    }
    m_font.Serialize(ar);
    ar >> m_unusedWord >> m_extraStyle >> m_sort >> m_horizontalScroll >> m_verticalScroll >> m_useTabstops >>
        m_wantKeyInput;
    if (v > 1)
        ar >> m_borderDrawn;
}

// The items and style fields are copied; the selected text and the user-selected flag stay the
// target's own.
void CListBoxOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CListBoxOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_items = other->m_items;
    m_accelerator = other->m_accelerator;
    m_useColors = other->m_useColors;
    m_unusedWord = other->m_unusedWord;
    m_sort = other->m_sort;
    m_extraStyle = other->m_extraStyle;
    m_horizontalScroll = other->m_horizontalScroll;
    m_verticalScroll = other->m_verticalScroll;
    m_useTabstops = other->m_useTabstops;
    m_wantKeyInput = other->m_wantKeyInput;
    m_borderDrawn = other->m_borderDrawn;
}

CString CListBoxOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_LISTBOXOB);
}

void CListBoxOb::SetText(LPCTSTR text)
{
    // A null text counts as empty.
    const CString given(text ? text : "");
    // A new object is named after its text; that is no items text.
    if (m_items.IsEmpty() && given == GetName())
        return;
    m_items = given;
}

// The own background only while UseColors is set and the colour is not -1; otherwise the system
// window colour. Always TRUE.
BOOL CListBoxOb::GetBackColor(COLORREF& color)
{
    color = (m_useColors != 0 && m_backColor != COLORREF(-1)) ? m_backColor : GetSysColor(COLOR_WINDOW);
    return TRUE;
}

UINT CListBoxOb::GetAccelerator()
{
    return AcceleratorKey(m_accelerator);
}

// Each stored field adds only its own bit, and the extra style only bits in kExtraListStyles, so a
// form's value cannot turn the list into another kind. LBS_NOTIFY makes the window send
// LBN_SELCHANGE, which Execute handles.
DWORD CListBoxOb::GetWndStyle()
{
    return CHyperCtrl::GetWndStyle() | LBS_NOTIFY | (m_borderDrawn & WS_BORDER) |
           (m_extraStyle & kExtraListStyles) | (m_sort & LBS_SORT) | (m_useTabstops & LBS_USETABSTOPS) |
           (m_horizontalScroll & WS_HSCROLL) | (m_verticalScroll & WS_VSCROLL) | WantKeyStyle();
}

BOOL CListBoxOb::PaintsItself()
{
    IHyperRunView* view = GetOwner();
    // FALSE only in edit mode.
    return view == nullptr || !view->IsEditMode();
}

CWnd* CListBoxOb::MakeWindow()
{
    return new CHyperListBox(this);
}

// The old window and font go first in every case; each exit reports the change against the window
// handle that existed before.
BOOL CListBoxOb::CreateWnd(DWORD clearBits, DWORD setBits)
{
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    IHyperRunView* view = GetOwner();
    if (view != nullptr && HasWindow()) {
        // The old window's id leaves the view's map with it.
        void* entry = nullptr;
        // The map entry is removed only while it names this object, so an id already given to
        // another control keeps that control's entry.
        const WORD id = WORD(m_wnd->GetDlgCtrlID());
        if (view->GetControlIdMap().Lookup(id, entry) && entry == static_cast<CHyperOb*>(this))
            view->GetControlIdMap().RemoveKey(id);
    }
    m_wnd.reset();
    // Deleted after the window that used it.
    m_ctrlFont.DeleteObject();
    CWnd* parent = GetParentWnd();
    if (view == nullptr || parent == nullptr || parent->m_hWnd == nullptr) {
        ReportWindowChange(before);
        return FALSE;
    }
    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    m_ctrlFont.CreateFontIndirect(&logFont);
    {
        CDC measure;
        measure.CreateCompatibleDC(nullptr);
        CFont* old = measure.SelectObject(&m_ctrlFont);
        TEXTMETRIC metrics{};
        measure.GetTextMetrics(&metrics);
        measure.SelectObject(old);
        // One more than the font's height: a font 16 units high gives lines of 17.
        m_lineHeight = metrics.tmHeight + 1;
    }

    m_wnd.reset(MakeWindow());
    DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    DWORD exStyle = 0;
    // WS_BORDER becomes WS_EX_CLIENTEDGE, so the window has the sunken edge and not a plain line.
    if (style & WS_BORDER) {
        // The sunken client edge is the list's border.
        exStyle = WS_EX_CLIENTEDGE;
        style &= ~WS_BORDER;
    }
    const CRect place = GetWindowPlace();
    const UINT id = view->AllocateControlId(this);
    if (!m_wnd->CreateEx(exStyle, "LISTBOX", nullptr, style, place, parent, id)) {
        m_wnd.reset();
        ReportWindowChange(before);
        return FALSE;
    }
    // FALSE: the font is set without a redraw at this moment.
    m_wnd->SetFont(static_cast<HFONT>(m_ctrlFont.m_hObject), FALSE);
    ReportWindowChange(before);
    return TRUE;
}

void CListBoxOb::RegisterName(BOOL remove)
{
    // Only on registration in a run view that has a window handle: the window is made and filled
    // from the stored items unless ItemsFromVariable reports that the variables supply them. The
    // base's registration follows in every case.
    if (!remove) {
        IHyperRunView* view = GetOwner();
        if (view != nullptr && !view->IsEditMode() && view->GetSafeHwnd() != nullptr) {
            CreateCtrlWindow();
            if (!ItemsFromVariable())
                FillItems();
        }
    }
    CHyperCtrl::RegisterName(remove);
}

// Returns the index chosen, or -1 after clearing the selection when no item matches or there is no
// window. With duplicates the first wins: selecting "apple" among "Apple" and "apple" picks index
// 1.
int CListBoxOb::SelectExactly(const CString& text)
{
    CListBox* list = GetListBox();
    if (list == nullptr || !HasWindow())
        return -1;
    // Exactly the text: the list's own search takes a prefix and ignores case.
    const int count = list->GetCount();
    for (int i = 0; i < count; ++i) {
        if (TextOfItem(*list, i) == text) {
            list->SetCurSel(i);
            return i;
        }
    }
    list->SetCurSel(-1);
    return -1;
}

void CListBoxOb::FillItems()
{
    CListBox* list = GetListBox();
    if (list == nullptr || !HasWindow())
        return;
    // Redraw stays off while the window is emptied and refilled, so it is painted once afterwards.
    list->SendMessage(WM_SETREDRAW, FALSE, 0);
    list->ResetContent();
    for (const CListLine& line : SplitListLines(m_items, kMaxLines)) {
        const CString text = m_items.Mid(line.start, line.length);
        const int index = list->AddString(text);
        if (index >= 0)
            list->SetItemData(index, DWORD_PTR(line.start));
    }
    list->SendMessage(WM_SETREDRAW, TRUE, 0);
    SelectExactly(m_selectedText);
    // The selection just made is the program's, not the user's, so RefreshState will not write it
    // back.
    m_userSelected = FALSE;
}

CString CListBoxOb::GetSelectedText(BOOL refresh)
{
    // With refresh and a window, the cache takes the window's current selection, empty when none;
    // otherwise the cached text is returned unchanged.
    if (refresh && HasWindow()) {
        CListBox* list = GetListBox();
        const int index = list->GetCurSel();
        m_selectedText = index < 0 ? CString() : TextOfItem(*list, index);
    }
    return m_selectedText;
}

void CListBoxOb::Execute(UINT, LPARAM notification)
{
    // Only selection changes count; other notifications are ignored.
    if (notification != LBN_SELCHANGE)
        return;
    // Noted also when not reported: the next record writes it.
    m_userSelected = TRUE;
    if (!ReportsSelectionChange())
        return;
    GetSelectedText(TRUE);
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

void CListBoxOb::DrawImitation(CDC* dc)
{
    CRect rect;
    GetDeviceRect(rect, nullptr);
    COLORREF back = 0;
    GetBackColor(back);
    dc->FillSolidRect(&rect, back);
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    // Without a page object the sunken 3D edge is drawn.
    const BOOL look3D = page == nullptr || page->m_look3D != 0;
    if (m_borderDrawn & WS_BORDER) {
        // The sunken edge takes two units on each side, the flat frame one; the text then gets one
        // more unit of margin.
        if (look3D) {
            dc->DrawEdge(&rect, EDGE_SUNKEN, BF_RECT);
            rect.DeflateRect(2, 2);
        } else {
            CBrush frame(GetSysColor(COLOR_BTNTEXT));
            dc->FrameRect(&rect, &frame);
            rect.DeflateRect(1, 1);
        }
    }
    COLORREF fore = GetSysColor(COLOR_BTNTEXT);
    if (m_useColors != 0)
        GetForeColor(fore);
    DrawScrollBarFrames(dc, rect, (m_horizontalScroll & WS_HSCROLL) != 0,
                        (m_verticalScroll & WS_VSCROLL) != 0);
    rect.DeflateRect(1, 1);

    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* oldFont = dc->SelectObject(&font);
    const COLORREF oldColor = dc->SetTextColor(fore);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // The clip to the text area is undone by RestoreDC before the other settings are put back.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(&rect);

    // One line at a time, each one "X" high: the same lines the window shows, CR alone too.
    const CSize x = dc->GetTextExtent("X", 1);
    // At least 1, so a font reporting no height still advances and the loop ends.
    const int step = std::max(1, int(x.cy));
    int top = rect.top;
    BOOL focusDrawn = FALSE;
    for (const CListLine& line : SplitListLines(m_items, kMaxLines)) {
        if (top >= rect.bottom)
            break;
        CRect lineRect(rect.left, top, rect.right, top + step);
        const CString text = m_items.Mid(line.start, line.length);
        dc->DrawText(text, &lineRect, DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
        // Only the first line equal to the selected text gets the focus frame.
        if (!focusDrawn && !m_selectedText.IsEmpty() && text == m_selectedText) {
            dc->DrawFocusRect(&lineRect);
            focusDrawn = TRUE;
        }
        top += step;
    }
    dc->RestoreDC(saved);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    dc->SelectObject(oldFont);
}

// ---- Automation

HRESULT CListBoxOb::DispValue(BSTR* text)
{
    return ReturnListText(m_selectedText, text);
}

HRESULT CListBoxOb::DispGetText(LONG index, BSTR* text)
{
    // No window or an index out of range returns empty text with S_OK.
    CListBox* list = HasWindow() ? GetListBox() : nullptr;
    return ReturnListText(list ? TextOfItem(*list, index) : CString(), text);
}

HRESULT CListBoxOb::GetAcceleratorProp(LONG* value)
{
    *value = m_accelerator;
    return S_OK;
}

HRESULT CListBoxOb::PutAcceleratorProp(LONG value)
{
    SetAccelerator(*this, m_accelerator, value);
    return S_OK;
}

HRESULT CListBoxOb::DispAddString(BSTR text, LONG* index)
{
    *index = HasWindow() ? GetListBox()->AddString(CString(Utf8FromBstr(text))) : LB_ERR;
    return S_OK;
}

HRESULT CListBoxOb::DispDeleteString(LONG index, LONG* left)
{
    *left = HasWindow() ? GetListBox()->DeleteString(UINT(index)) : LB_ERR;
    return S_OK;
}

HRESULT CListBoxOb::DispResetContent()
{
    if (HasWindow())
        GetListBox()->ResetContent();
    return S_OK;
}

HRESULT CListBoxOb::GetSelection(LONG* index)
{
    *index = HasWindow() ? GetListBox()->GetCurSel() : LB_ERR;
    return S_OK;
}

HRESULT CListBoxOb::PutSelection(LONG index)
{
    if (HasWindow()) {
        GetListBox()->SetCurSel(index);
        // A script's choice stands for the user's: the next record writes it.
        m_userSelected = TRUE;
    }
    return S_OK;
}

HRESULT CListBoxOb::DispRunChange()
{
    RunClick();
    return S_OK;
}

HRESULT CListBoxOb::DispGetNumItems(LONG* count)
{
    *count = HasWindow() ? GetListBox()->GetCount() : -1;
    return S_OK;
}

HRESULT CListBoxOb::DispInsertString(LONG index, BSTR text, LONG* at)
{
    *at = HasWindow() ? GetListBox()->InsertString(index, CString(Utf8FromBstr(text))) : LB_ERR;
    return S_OK;
}

HRESULT CListBoxOb::DispSetCurSel(LONG index, LONG* result)
{
    *result = HasWindow() ? GetListBox()->SetCurSel(index) : LB_ERR;
    // Marked as the user's even when the window refused the index.
    if (HasWindow())
        m_userSelected = TRUE;
    return S_OK;
}

HRESULT CListBoxOb::DispGetCount(LONG* count)
{
    *count = HasWindow() ? GetListBox()->GetCount() : LB_ERR;
    return S_OK;
}

void CListBoxOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CListBoxOb;
    // Style properties are put through OnUpdateStyle and UseColors through OnRepaint; GetCurSel
    // shares GetSelection with the Selection property.
    static const std::array members = {
        DispMethod<T, &T::DispValue>("Value", DISPID_VALUE_TEXT),
        DispMethod<T, &T::DispGetText>("GetText", DISPID_GETTEXT),
        DispGet<T, &T::GetAcceleratorProp>("Accelerator", DISPID_ACCELERATOR),
        DispPut<T, &T::PutAcceleratorProp>("Accelerator", DISPID_ACCELERATOR),
        DispMemberGet<T, &T::m_useColors>("UseColors", DISPID_USECOLORS),
        DispMemberPut<T, &T::m_useColors, &T::OnRepaint>("UseColors", DISPID_USECOLORS),
        DispMemberGet<T, &T::m_sort>("Sort", DISPID_SORT),
        DispMemberPut<T, &T::m_sort, &T::OnUpdateStyle>("Sort", DISPID_SORT),
        DispMemberGet<T, &T::m_horizontalScroll>("HorizontalScroll", DISPID_HORIZONTALSCROLL),
        DispMemberPut<T, &T::m_horizontalScroll, &T::OnUpdateStyle>("HorizontalScroll",
                                                                    DISPID_HORIZONTALSCROLL),
        DispMemberGet<T, &T::m_verticalScroll>("VerticalScroll", DISPID_VERTICALSCROLL),
        DispMemberPut<T, &T::m_verticalScroll, &T::OnUpdateStyle>("VerticalScroll", DISPID_VERTICALSCROLL),
        DispMemberGet<T, &T::m_useTabstops>("UseTabstops", DISPID_USETABSTOPS),
        DispMemberPut<T, &T::m_useTabstops, &T::OnUpdateStyle>("UseTabstops", DISPID_USETABSTOPS),
        DispMemberGet<T, &T::m_wantKeyInput>("WantKeyInput", DISPID_WANTKEYINPUT),
        DispMemberPut<T, &T::m_wantKeyInput, &T::OnUpdateStyle>("WantKeyInput", DISPID_WANTKEYINPUT),
        DispMethod<T, &T::DispAddString>("AddString", DISPID_ADDSTRING),
        DispMethod<T, &T::DispDeleteString>("DeleteString", DISPID_DELETESTRING),
        DispMethod<T, &T::DispResetContent>("ResetContent", DISPID_RESETCONTENT),
        DispGet<T, &T::GetSelection>("Selection", DISPID_SELECTION),
        DispPut<T, &T::PutSelection>("Selection", DISPID_SELECTION),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispMemberGet<T, &T::m_borderDrawn>("BorderDrawn", DISPID_BORDERDRAWN),
        DispMemberPut<T, &T::m_borderDrawn, &T::OnUpdateStyle>("BorderDrawn", DISPID_BORDERDRAWN),
        DispMethod<T, &T::DispGetNumItems>("GetNumItems", DISPID_GETNUMITEMS),
        DispMethod<T, &T::DispInsertString>("InsertString", DISPID_INSERTSTRING),
        DispMethod<T, &T::GetSelection>("GetCurSel", DISPID_GETCURSEL),
        DispMethod<T, &T::DispSetCurSel>("SetCurSel", DISPID_SETCURSEL),
        DispMethod<T, &T::DispGetCount>("GetCount", DISPID_GETCOUNT),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CListBoxRt

CListBoxRt::CListBoxRt() = default;

CListBoxRt::~CListBoxRt() = default;

void CListBoxRt::Serialize(CArchive& ar)
{
    // The list box's own record comes first, then this tagged record; loading reads all five
    // fields whatever the version.
    CListBoxOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_listId) << DWORD(m_valueId) << m_unusedRtWord << DWORD(m_removeSelection)
           << DWORD(m_doLbnChange);
        return;
    }
    version.ReadTag();
    DWORD list = 0, value = 0, remove = 0, report = 0;
    ar >> list >> value >> m_unusedRtWord >> remove >> report;
    m_listId = LONG(list);
    m_valueId = LONG(value);
    m_removeSelection = LONG(remove);
    m_doLbnChange = LONG(report);
}

void CListBoxRt::CopyFrom(const CHyperBaseOb* base)
{
    CListBoxOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CListBoxRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_unusedRtWord = other->m_unusedRtWord;
    m_removeSelection = other->m_removeSelection;
    m_doLbnChange = other->m_doLbnChange;
    m_listId = other->m_listId;
    m_valueId = other->m_valueId;
}

BOOL CListBoxRt::HasBoundIds() const
{
    // Both ids must be set: neither 0 nor kUnboundId.
    return m_listId != 0 && m_listId != kUnboundId && m_valueId != 0 && m_valueId != kUnboundId;
}

BOOL CListBoxRt::ItemsFromVariable()
{
    // Both variables there: the binding fills the window; else the stored items show.
    return HasBoundIds() && FindBoundVariable(*this, m_listId) != nullptr &&
           FindBoundVariable(*this, m_valueId) != nullptr;
}

void CListBoxRt::RegisterName(BOOL remove)
{
    CListBoxOb::RegisterName(remove);
    if (remove) {
        // The variables are forgotten on removal, so no later binding or refresh uses them.
        m_listVariable = nullptr;
        m_valueVariable = nullptr;
    }
}

void CListBoxRt::BindScripts()
{
    CListBoxOb::BindScripts();
    m_listVariable = FindBoundVariable(*this, m_listId);
    m_valueVariable = FindBoundVariable(*this, m_valueId);
    BOOL enabled = TRUE;
    // Only with both variables found: their texts replace the stored items and selection, the
    // window is refilled, and it stays enabled only while the object is enabled and the value
    // variable allows the GUI.
    if (m_listVariable != nullptr && m_valueVariable != nullptr) {
        m_listVariable->GetString(m_items, FALSE);
        m_valueVariable->GetString(m_selectedText, FALSE);
        FillItems();
        enabled = IsEnabled() && m_valueVariable->CanUseGUI();
    }
    if (HasWindow())
        m_wnd->EnableWindow(enabled);
}

LONG CListBoxRt::RefreshState(CDataExchange* dx)
{
    // Without a save-and-validate exchange the base's refresh runs.
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        return CListBoxOb::RefreshState(dx);
    if (m_listVariable == nullptr || m_valueVariable == nullptr || !HasWindow() || !m_wnd->IsWindowEnabled())
        return 0;
    // What was pulled stands until the user selects: an untouched list writes nothing.
    if (!m_userSelected)
        return 0;
    LONG mask = 0;
    // The window's current selection is read into the cache first.
    const CString selected = GetSelectedText(TRUE);
    CString current;
    m_valueVariable->GetString(current, FALSE);
    // A variable that takes no text (not a string variable) refuses the selection: nothing is
    // written, and the item is not handed out.
    if (current != selected) {
        if (!m_valueVariable->SetString(selected)) {
            RefuseValue();
            return 0;
        }
        // The store masks of the variables written are combined into the result.
        mask |= LONG(m_valueVariable->GetStoreMask());
    }
    if (m_removeSelection != 0 && !selected.IsEmpty()) {
        CString items;
        m_listVariable->GetString(items, FALSE);
        // With RemoveSelection set, the chosen line is taken out of the list variable's text; a
        // text without that line is left as it is.
        if (RemoveListLine(items, selected, kMaxLines)) {
            if (!m_listVariable->SetString(items)) {
                RefuseValue();
                // The value already written stays, so its mask is returned; the user-selected flag
                // stays set.
                return mask;
            }
            mask |= LONG(m_listVariable->GetStoreMask());
        }
    }
    // Cleared only after a full write, so a refused value is tried again on the next refresh.
    m_userSelected = FALSE;
    return mask;
}

HRESULT CListBoxRt::PutListId(LONG value)
{
    SetValueId(*this, m_listId, value);
    return S_OK;
}

HRESULT CListBoxRt::PutValueId(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

void CListBoxRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CListBoxRt;
    // RemoveSelection and DoLBN_CHANGE are stored directly, with no update call; the ids go
    // through PutListId and PutValueId.
    static const std::array members = {
        DispMemberGet<T, &T::m_removeSelection>("RemoveSelection", DISPID_REMOVESELECTION),
        DispMemberPut<T, &T::m_removeSelection>("RemoveSelection", DISPID_REMOVESELECTION),
        DispMemberGet<T, &T::m_doLbnChange>("DoLBN_CHANGE", DISPID_DOLBN_CHANGE),
        DispMemberPut<T, &T::m_doLbnChange>("DoLBN_CHANGE", DISPID_DOLBN_CHANGE),
        DispMemberGet<T, &T::m_listId>("ListID", DISPID_LISTID),
        DispPut<T, &T::PutListId>("ListID", DISPID_LISTID),
        DispMemberGet<T, &T::m_valueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::PutValueId>("ValueID", DISPID_VALUEID),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CListBoxOb::GetDispatchMap(parts);
}
