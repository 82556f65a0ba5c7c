#include "objects/comboob.h"

#include "objects/valuebinding.h"

#include "model/draw/drawroutines.h"
#include "model/versioninfo.h"
#include "model/viewob.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

IMPLEMENT_SERIAL(CComboOb, CHyperCtrl, 0)
IMPLEMENT_SERIAL(CComboRt, CComboOb, 0)

namespace {

// The combo's notifications that the object takes as the user's change.
constexpr LPARAM kSelectionChange = CBN_SELCHANGE; // 1
constexpr LPARAM kEditChange = CBN_EDITCHANGE;     // 5

// The bits a form's style words may put into the window: never its kind (the combo type gives
// it) nor owner drawing, which would make the items data instead of texts.
constexpr DWORD kComboStyleWordBits = 0xFFFF & ~DWORD(0x3 | CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE);

// Width of the imitation's button.
constexpr int kImitationButton = 16;

// Gives an empty text for an index outside the list, so the CB_ERR (-1) of GetCurSel can be passed
// straight in.
CString TextOfItem(CComboBox& combo, int index)
{
    CString text;
    if (index >= 0 && index < combo.GetCount())
        combo.GetLBText(index, text);
    return text;
}

// A null BSTR from the conversion is reported as E_OUTOFMEMORY, with *result left null.
HRESULT ReturnText(const CString& text, BSTR* result)
{
    *result = BstrFromUtf8(text.Str());
    return *result ? S_OK : E_OUTOFMEMORY;
}

} // namespace

// Reads a key the way a variable's text holds it: leading blanks, one optional sign, then decimal
// digits up to the first other character. No digits gives 0. " 42abc" gives 42, "-1" gives
// 0xFFFFFFFF, and any magnitude above 0xFFFFFFFF gives 0xFFFFFFFF whatever its sign.
DWORD ParseComboKey(const CString& text)
{
    const std::string& s = text.Str();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    unsigned long long value = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        // Capping at 2^32 keeps value * 10 + 9 far inside 64 bits, however many digits follow.
        value = std::min<unsigned long long>(value * 10 + unsigned(s[i] - '0'), 0x100000000ull);
    }
    if (!digits)
        return 0;
    if (value > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    // A negative value wraps modulo 2^32: "-2" gives 0xFFFFFFFE.
    return negative ? DWORD(0u - DWORD(value)) : DWORD(value);
}

// ---- CComboOb

CComboOb::CComboOb()
{
    EnableAutomation();
}

CComboOb::~CComboOb()
{
    // The window goes before the font it shows.
    m_wnd.reset();
}

// Stores the newest layout in one fixed order. Loading reads the same order, but takes the
// accelerator only from tagged or marked records, the colours only from version 1 on, and the
// second style word and combo type only from version 2. Fields a record lacks keep the values they
// had.
void CComboOb::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_accelerator) << DWORD(m_useColors) << DWORD(m_backColor) << DWORD(m_foreColor);
        m_font.Serialize(ar);
        ar << m_style;
        m_choices.Serialize(ar);
        // The visible line count goes out as a WORD and comes back through a WORD.
        ar << WORD(m_visibleLines) << m_style2 << m_comboType;
        return;
    }
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    DWORD value = 0;
    if (tagged || CSchemaTest(ar, kLegacyMarker2).IsPresent()) {
        ar >> value;
        m_accelerator = LONG(value);
    }
    if (v > 0) {
        DWORD back = 0, fore = 0;
        ar >> value >> back >> fore;
        m_useColors = LONG(value);
        m_backColor = back;
        m_foreColor = fore;
    }
    m_font.Serialize(ar);
    ar >> m_style;
    m_choices.Serialize(ar);
    WORD lines = 0;
    ar >> lines;
    m_visibleLines = lines;
    if (v > 1)
        ar >> m_style2 >> m_comboType;
}

// The base share is copied first. A source of another type copies only that share, and a copy onto
// itself does nothing more.
void CComboOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CComboOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_accelerator = other->m_accelerator;
    m_useColors = other->m_useColors;
    m_style = other->m_style;
    m_choices.CopyFrom(other->m_choices);
    m_visibleLines = other->m_visibleLines;
    m_style2 = other->m_style2;
    m_comboType = other->m_comboType;
    m_selectedText = other->m_selectedText;
}

CString CComboOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_COMBOOB);
}

// COLORREF(-1) stands for no colour of its own, so the system window colour is used, as it is when
// m_useColors is 0. Always TRUE.
BOOL CComboOb::GetBackColor(COLORREF& color)
{
    color = (m_useColors != 0 && m_backColor != COLORREF(-1)) ? m_backColor : GetSysColor(COLOR_WINDOW);
    return TRUE;
}

// Appends to texts without clearing them and returns the number of choices.
int CComboOb::GetTextList(CStringList& texts)
{
    for (INT_PTR i = 0; i < m_choices.GetSize(); ++i)
        texts.AddTail(m_choices.GetEntry(i)->m_text);
    return int(m_choices.GetSize());
}

// Renames choices in order and stops at the shorter list: extra texts are ignored and extra
// choices keep their text.
void CComboOb::SetTextList(const CStringList& texts)
{
    POSITION position = texts.GetHeadPosition();
    for (INT_PTR i = 0; i < m_choices.GetSize() && position != nullptr; ++i)
        m_choices.GetEntry(i)->m_text = texts.GetNext(position);
}

UINT CComboOb::GetAccelerator()
{
    return AcceleratorKey(m_accelerator);
}

DWORD CComboOb::GetWndStyle()
{
    // A type outside the three kinds is the drop-down list the object is made as.
    const DWORD type = (m_comboType & 0x3) != 0 ? (m_comboType & 0x3) : DWORD(CBS_DROPDOWNLIST);
    // Both style words pass only the masked bits. For example, m_comboType 1 gives CBS_SIMPLE, and
    // 0 gives CBS_DROPDOWNLIST.
    return CHyperCtrl::GetWndStyle() | WS_BORDER | WS_VSCROLL | (m_style & kComboStyleWordBits) |
           (m_style2 & kComboStyleWordBits) | type;
}

// TRUE without a view and outside edit mode.
BOOL CComboOb::PaintsItself()
{
    IHyperRunView* view = GetOwner();
    return view == nullptr || !view->IsEditMode();
}

CWnd* CComboOb::MakeWindow()
{
    return new CHyperComboBox(this);
}

CRect CComboOb::GetControlPlace()
{
    return GetWindowPlace();
}

// The window's rectangle includes the open list. With 5 lines and a line height of 16, the bottom
// moves down 5 * 16 + 8 = 88. The count is clamped into [0, kMaxVisibleLines], and m_lineHeight
// comes from the font measured in CreateWnd.
CRect CComboOb::GetDroppedPlace()
{
    CRect place = GetControlPlace();
    const LONG lines = std::clamp<LONG>(m_visibleLines, 0, kMaxVisibleLines);
    place.bottom += lines * m_lineHeight + m_lineHeight / 2;
    return place;
}

void CComboOb::SetRect(const RECT& rect)
{
    CHyperCtrl::SetRect(rect);
    IHyperRunView* view = GetOwner();
    // The window is moved only once the view has a page object and the window exists.
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow()) {
        const CRect place = GetDroppedPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

void CComboOb::PlaceControlWindow()
{
    if (GetOwner() == nullptr || !HasWindow())
        return;
    const CRect place = GetDroppedPlace();
    m_wnd->MoveWindow(&place, TRUE);
}

// Appends without clearing. The item data is set at the index AddString returns, so it follows its
// text even when the list sorts. A choice's value is cut to a DWORD.
void CComboOb::FillItems()
{
    CComboBox* combo = GetComboBox();
    if (combo == nullptr || !HasWindow())
        return;
    for (INT_PTR i = 0; i < m_choices.GetSize(); ++i) {
        const CChoiceOb* choice = m_choices.GetEntry(i);
        const int index = combo->AddString(choice->m_text);
        if (index >= 0)
            combo->SetItemData(index, DWORD_PTR(DWORD(choice->m_value)));
    }
}

// Replaces any old window. Its ids leave the view's map, then the window and the control font go,
// and the new ones are built from the current settings. Every exit calls ReportWindowChange with
// the old handle, on failure too.
BOOL CComboOb::CreateWnd(DWORD clearBits, DWORD setBits)
{
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    IHyperRunView* view = GetOwner();
    if (view != nullptr && HasWindow()) {
        // The old window and its edit leave the view's map with it.
        std::vector<WORD> ids{WORD(m_wnd->GetDlgCtrlID())};
        if (CWnd* edit = m_wnd->GetDlgItem(kComboEditId))
            ids.push_back(WORD(edit->GetDlgCtrlID()));
        for (const WORD id : ids) {
            void* entry = nullptr;
            // An id is removed only while it still maps to this object, so an id the view has
            // given to another object stays.
            if (view->GetControlIdMap().Lookup(id, entry) && entry == static_cast<CHyperOb*>(this))
                view->GetControlIdMap().RemoveKey(id);
        }
    }
    m_wnd.reset();
    // The font goes only after the window that showed it.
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
        // A memory DC measures the font's height without the window, which GetDroppedPlace needs
        // before CreateEx.
        measure.CreateCompatibleDC(nullptr);
        CFont* old = measure.SelectObject(&m_ctrlFont);
        TEXTMETRIC metrics{};
        measure.GetTextMetrics(&metrics);
        measure.SelectObject(old);
        m_lineHeight = metrics.tmHeight;
    }

    m_wnd.reset(MakeWindow());
    const DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    const CRect place = GetDroppedPlace();
    const UINT id = view->AllocateControlId(this);
    // On failure m_wnd is empty again, so HasWindow is false afterwards.
    if (!m_wnd->CreateEx(0, "COMBOBOX", nullptr, style, place, parent, id)) {
        m_wnd.reset();
        ReportWindowChange(before);
        return FALSE;
    }
    // The edit's own notifications name it: the view finds the object under its id too.
    if (CWnd* edit = m_wnd->GetDlgItem(kComboEditId))
        view->GetControlIdMap().SetAt(WORD(edit->GetDlgCtrlID()), static_cast<CHyperOb*>(this));
    // FALSE: no redraw here, since items and the selection follow.
    m_wnd->SetFont(static_cast<HFONT>(m_ctrlFont.m_hObject), FALSE);
    FillItems();
    // The stored key: put into the window, no change of the user's.
    SelectByKey(m_selectedKey, FALSE);
    ReportWindowChange(before);
    return TRUE;
}

// m_selectedText is saved first because CreateWnd's SelectByKey runs RefreshSelection, which
// overwrites it with the window's text when no item has the stored key.
BOOL CComboOb::CreateCtrlWindow()
{
    const CString stored = m_selectedText;
    if (!CHyperCtrl::CreateCtrlWindow())
        return FALSE;
    CComboBox* combo = GetComboBox();
    if (HasWindow() && combo->GetCurSel() < 0 && !stored.IsEmpty()) {
        // Only the item of exactly that text: the combo's own search takes a prefix.
        for (int i = 0; i < combo->GetCount(); ++i) {
            if (TextOfItem(*combo, i) == stored) {
                combo->SetCurSel(i);
                RefreshSelection();
                break;
            }
        }
    }
    return TRUE;
}

void CComboOb::RegisterName(BOOL remove)
{
    // Registering in a run-mode view with a window builds the control before the base
    // registration. Removing leaves the window to the base.
    if (!remove) {
        IHyperRunView* view = GetOwner();
        if (view != nullptr && !view->IsEditMode() && view->GetSafeHwnd() != nullptr)
            CreateCtrlWindow();
    }
    CHyperCtrl::RegisterName(remove);
}

// Without a window the stored key is returned unchanged. With no selection, the text is whatever
// the edit shows and the key becomes kNoSelectionKey.
DWORD CComboOb::RefreshSelection()
{
    CComboBox* combo = HasWindow() ? GetComboBox() : nullptr;
    if (combo == nullptr)
        return m_selectedKey;
    const int index = combo->GetCurSel();
    if (index < 0) {
        combo->GetWindowText(m_selectedText);
        m_selectedKey = kNoSelectionKey;
    } else {
        m_selectedText = TextOfItem(*combo, index);
        m_selectedKey = DWORD(combo->GetItemData(index));
    }
    return m_selectedKey;
}

// The first item whose data equals the key, so duplicate keys always find the earliest. Gives -1
// without a window or a match.
int CComboOb::FindItemByKey(DWORD key)
{
    CComboBox* combo = HasWindow() ? GetComboBox() : nullptr;
    if (combo == nullptr)
        return -1;
    const int count = combo->GetCount();
    for (int i = 0; i < count; ++i) {
        if (DWORD(combo->GetItemData(i)) == key)
            return i;
    }
    return -1;
}

// When the current item already has the key, only the stored selection is refreshed and nobody is
// told. A key no item has clears the selection through SetCurSel(-1).
void CComboOb::SelectByKey(DWORD key, BOOL notify)
{
    CComboBox* combo = HasWindow() ? GetComboBox() : nullptr;
    if (combo == nullptr)
        return;
    const int current = combo->GetCurSel();
    if (current >= 0 && DWORD(combo->GetItemData(current)) == key) {
        RefreshSelection();
        return;
    }
    combo->SetCurSel(FindItemByKey(key));
    RefreshSelection();
    if (!notify)
        return;
    // With notify, even a cleared selection counts as the user's change.
    m_userChanged = TRUE;
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

void CComboOb::Execute(UINT, LPARAM notification)
{
    // Only a selection change or typed text counts. Other notifications leave the selection and
    // the flag alone.
    if (notification != kSelectionChange && notification != kEditChange)
        return;
    RefreshSelection();
    m_userChanged = TRUE;
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

// Paints the combo without its window: background, a sunken edge or a flat frame by the page's 3D
// setting (3D when there is no page), the selected text clipped inside, then the button at the
// right.
void CComboOb::DrawImitation(CDC* dc)
{
    CRect rect;
    GetDeviceRect(rect, nullptr);
    if (const auto* bound = dynamic_cast<const CComboRt*>(this))
        NarrowForHelpHotSpot(rect, bound->m_helpHotButton, kHelpSpotMarginSlider);
    COLORREF back = 0;
    GetBackColor(back);
    dc->FillSolidRect(&rect, back);
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    const BOOL look3D = page == nullptr || page->m_look3D != 0;
    if (look3D) {
        dc->DrawEdge(&rect, EDGE_SUNKEN, BF_RECT);
    } else {
        CBrush frame(GetSysColor(COLOR_BTNTEXT));
        dc->FrameRect(&rect, &frame);
    }
    rect.DeflateRect(2, 2);

    COLORREF fore = GetSysColor(COLOR_BTNTEXT);
    if (m_useColors != 0)
        GetForeColor(fore);
    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* oldFont = dc->SelectObject(&font);
    const COLORREF oldColor = dc->SetTextColor(fore);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // The clip rectangle lives only between SaveDC and RestoreDC, so later drawing is not clipped.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(&rect);
    dc->TextOut(rect.left + 2, rect.top + 2, m_selectedText);
    dc->RestoreDC(saved);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    dc->SelectObject(oldFont);

    // The flat frame is one pixel wide against the sunken edge's two, so the button is widened to
    // meet it.
    if (!look3D)
        rect.InflateRect(1, 1);
    // The button: a line in the text colour, the face, a down arrow and the raised box.
    const int lineX = rect.right - kImitationButton;
    CPen line(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
    CPen* oldPen = dc->SelectObject(&line);
    dc->MoveTo(lineX, rect.top);
    dc->LineTo(lineX, rect.bottom);
    dc->SelectObject(oldPen);
    CRect button(lineX + 1, rect.top, rect.right, rect.bottom);
    if (button.IsRectEmpty())
        return;
    dc->FillSolidRect(&button, GetSysColor(COLOR_BTNFACE));
    // Centres the four arrow rows, 7, 5, 3 and 1 pixels wide, each one pixel further right. A
    // 20-pixel button puts the top row 8 pixels down.
    const int arrowTop = button.top + (button.Height() - 4) / 2;
    for (int row = 0; row < 4; ++row) {
        const int width = 7 - 2 * row;
        dc->FillSolidRect(button.left + 3 + row, arrowTop + row, width, 1, GetSysColor(COLOR_BTNTEXT));
    }
    Draw3DBox(dc, button, 0, 1, GetSysColor(COLOR_BTNHIGHLIGHT), 1, GetSysColor(COLOR_BTNSHADOW));
}

// ---- Automation

HRESULT CComboOb::GetValue(LONG* key)
{
    *key = HasWindow() ? LONG(RefreshSelection()) : 0;
    return S_OK;
}

// Selects by key and reports it as the user's change. A key no item has clears the selection.
HRESULT CComboOb::PutValue(LONG key)
{
    SelectByKey(DWORD(key), TRUE);
    return S_OK;
}

HRESULT CComboOb::GetAcceleratorProp(LONG* value)
{
    *value = m_accelerator;
    return S_OK;
}

HRESULT CComboOb::PutAcceleratorProp(LONG value)
{
    SetAccelerator(*this, m_accelerator, value);
    return S_OK;
}

// Only the window gets the text. m_choices is untouched, so the item is gone once CreateWnd
// rebuilds the window.
HRESULT CComboOb::DispAddString(BSTR text, LONG* index)
{
    *index = HasWindow() ? GetComboBox()->AddString(CString(Utf8FromBstr(text))) : CB_ERR;
    return S_OK;
}

// *left gets DeleteString's result, the number of items left, or CB_ERR without a window.
HRESULT CComboOb::DispDeleteString(LONG index, LONG* left)
{
    *left = HasWindow() ? GetComboBox()->DeleteString(UINT(index)) : CB_ERR;
    return S_OK;
}

HRESULT CComboOb::DispResetContent()
{
    if (HasWindow())
        GetComboBox()->ResetContent();
    return S_OK;
}

HRESULT CComboOb::GetSelection(LONG* index)
{
    *index = HasWindow() ? GetComboBox()->GetCurSel() : CB_ERR;
    return S_OK;
}

// Unlike PutValue, the view is not told.
HRESULT CComboOb::PutSelection(LONG index)
{
    if (!HasWindow())
        return S_OK;
    GetComboBox()->SetCurSel(index);
    RefreshSelection();
    // A script's choice stands for the user's: the next record writes it.
    m_userChanged = TRUE;
    return S_OK;
}

HRESULT CComboOb::DispRunChange()
{
    RunClick();
    return S_OK;
}

HRESULT CComboOb::DispGetNumItems(LONG* count)
{
    *count = HasWindow() ? GetComboBox()->GetCount() : -1;
    return S_OK;
}

HRESULT CComboOb::DispTextValue(BSTR* text)
{
    return ReturnText(m_selectedText, text);
}

HRESULT CComboOb::DispGetText(LONG index, BSTR* text)
{
    CString result;
    if (HasWindow()) {
        // Index -1 asks for the edit's text, which stays empty when the combo has no edit.
        if (index == -1) {
            if (CWnd* edit = m_wnd->GetDlgItem(kComboEditId))
                edit->GetWindowText(result);
        } else {
            result = TextOfItem(*GetComboBox(), index);
        }
    }
    return ReturnText(result, text);
}

// Renames the first choice with the key, then swaps the window's item of that key in place so its
// key stays the same. If it was selected, the selection moves to the new item. A key no choice has
// changes nothing.
HRESULT CComboOb::DispEditItem(BSTR text, LONG key)
{
    CChoiceOb* choice = nullptr;
    for (INT_PTR i = 0; i < m_choices.GetSize() && choice == nullptr; ++i) {
        if (m_choices.GetEntry(i)->m_value == key)
            choice = m_choices.GetEntry(i);
    }
    if (choice == nullptr)
        return S_OK;
    const CString renamed(Utf8FromBstr(text));
    choice->m_text = renamed;
    // The window's item of that key, wherever scripts have moved it; none when they deleted it.
    const int index = FindItemByKey(DWORD(key));
    if (index < 0)
        return S_OK;
    CComboBox* combo = GetComboBox();
    // Read before the item is removed, so the replacement can be reselected.
    const int selected = combo->GetCurSel();
    combo->DeleteString(UINT(index));
    const int at = combo->InsertString(index, renamed);
    if (at >= 0)
        combo->SetItemData(at, DWORD_PTR(DWORD(key)));
    if (selected == index && at >= 0) {
        combo->SetCurSel(at);
        RefreshSelection();
    }
    return S_OK;
}

// Adds to both m_choices and the window. A repeated key is allowed, but FindItemByKey only ever
// reaches the first.
HRESULT CComboOb::DispAddItem(BSTR text, LONG key)
{
    auto* choice = new CChoiceOb;
    choice->m_text = CString(Utf8FromBstr(text));
    choice->m_value = key;
    m_choices.Add(choice);
    if (HasWindow()) {
        const int index = GetComboBox()->AddString(choice->m_text);
        if (index >= 0)
            GetComboBox()->SetItemData(index, DWORD_PTR(DWORD(key)));
    }
    return S_OK;
}

HRESULT CComboOb::DispDeleteItem(LONG key)
{
    const int index = FindItemByKey(DWORD(key));
    // The selected item is never deleted, and m_choices keeps the choice. The index test also
    // keeps GetComboBox from being reached without a window.
    if (index >= 0 && index != GetComboBox()->GetCurSel())
        GetComboBox()->DeleteString(UINT(index));
    return S_OK;
}

void CComboOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CComboOb;
    static const std::array members = {
        DispGet<T, &T::GetValue>("Value", DISPID_VALUE_KEY),
        DispPut<T, &T::PutValue>("Value", DISPID_VALUE_KEY),
        DispGet<T, &T::GetAcceleratorProp>("Accelerator", DISPID_ACCELERATOR),
        DispPut<T, &T::PutAcceleratorProp>("Accelerator", DISPID_ACCELERATOR),
        DispMemberGet<T, &T::m_useColors>("UseColors", DISPID_USECOLORS),
        DispMemberPut<T, &T::m_useColors, &T::OnRepaint>("UseColors", DISPID_USECOLORS),
        DispMethod<T, &T::DispAddString>("AddString", DISPID_ADDSTRING),
        DispMethod<T, &T::DispDeleteString>("DeleteString", DISPID_DELETESTRING),
        DispMethod<T, &T::DispResetContent>("ResetContent", DISPID_RESETCONTENT),
        DispGet<T, &T::GetSelection>("Selection", DISPID_SELECTION),
        DispPut<T, &T::PutSelection>("Selection", DISPID_SELECTION),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispMethod<T, &T::DispGetNumItems>("GetNumItems", DISPID_GETNUMITEMS),
        DispMethod<T, &T::DispTextValue>("TextValue", DISPID_TEXTVALUE),
        DispMethod<T, &T::DispGetText>("GetText", DISPID_GETTEXT),
        DispMethod<T, &T::DispEditItem>("EditItem", DISPID_EDITITEM),
        DispMethod<T, &T::DispAddItem>("AddItem", DISPID_ADDITEM),
        DispMethod<T, &T::DispDeleteItem>("DeleteItem", DISPID_DELETEITEM),
    };
    // This class's members go in before the base's.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CComboRt

CComboRt::CComboRt() = default;

CComboRt::~CComboRt() = default;

// Reads and writes after the CComboOb share. The selected text is read only from version 1 on.
void CComboRt::Serialize(CArchive& ar)
{
    CComboOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_selectedKey << m_selectedText << DWORD(m_valueId) << DWORD(m_helpHotButton);
        return;
    }
    version.ReadTag();
    ar >> m_selectedKey;
    if (version.GetVersion() > 0)
        ar >> m_selectedText;
    DWORD id = 0, help = 0;
    ar >> id >> help;
    m_valueId = LONG(id);
    m_helpHotButton = LONG(help);
}

void CComboRt::CopyFrom(const CHyperBaseOb* base)
{
    CComboOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CComboRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_selectedKey = other->m_selectedKey;
    m_helpHotButton = other->m_helpHotButton;
    m_valueId = other->m_valueId;
}

void CComboRt::RegisterName(BOOL remove)
{
    // On removal the variable pointer is dropped after the base has run.
    CComboOb::RegisterName(remove);
    if (remove)
        m_variable = nullptr;
}

CRect CComboRt::GetControlPlace()
{
    CRect place = CComboOb::GetControlPlace();
    NarrowForHelpHotSpot(place, m_helpHotButton, kHelpSpotMarginSlider);
    return place;
}

void CComboRt::UpdateHotSpots()
{
    // Rebuilt from nothing each time: the help spot only when m_helpHotButton is 1, then the
    // base's spots.
    m_hotSpots.RemoveAll();
    if (m_helpHotButton == 1)
        AddHelpHotSpot(*this);
    CComboOb::UpdateHotSpots();
}

BOOL CComboRt::OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message)
{
    return OnHelpHotSpot(commandId, message, m_valueId);
}

// Pulls the bound variable's text in as the selected key. With a window, the matching item is
// selected straight through SetCurSel, so no change is reported. Without one, the text comes from
// the choices. The key is kept even when nothing has it, and the window is disabled when the
// variable cannot use the interface.
void CComboRt::BindScripts()
{
    CComboOb::BindScripts();
    m_variable = FindBoundVariable(*this, m_valueId);
    BOOL enabled = IsEnabled();
    if (m_valueId != 0 && m_variable != nullptr) {
        CString text;
        m_variable->GetText(text, "");
        const DWORD key = ParseComboKey(text);
        CComboBox* combo = HasWindow() ? GetComboBox() : nullptr;
        if (combo != nullptr) {
            const int current = combo->GetCurSel();
            if (current < 0 || DWORD(combo->GetItemData(current)) != key) {
                const int index = FindItemByKey(key);
                combo->SetCurSel(index);
                // No item of the key leaves an empty text.
                m_selectedText = index >= 0 ? TextOfItem(*combo, index) : CString();
            }
        } else {
            // Without a window (a printed form) the choice of that key is what shows.
            m_selectedText.Empty();
            for (INT_PTR i = 0; i < m_choices.GetSize(); ++i) {
                if (DWORD(m_choices.GetEntry(i)->m_value) == key) {
                    m_selectedText = m_choices.GetEntry(i)->m_text;
                    break;
                }
            }
        }
        m_selectedKey = key;
        enabled = enabled && m_variable->CanUseGUI();
    }
    // What was pulled stands until the user chooses.
    m_userChanged = FALSE;
    if (HasWindow())
        m_wnd->EnableWindow(enabled);
}

// Only a save writes. For example, with the variable's text at "3", a chosen key of 3 writes
// nothing, while a chosen key of 7 writes "7" and returns the variable's store mask.
LONG CComboRt::RefreshState(CDataExchange* dx)
{
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        return CComboOb::RefreshState(dx);
    if (m_variable == nullptr || !HasWindow() || !m_wnd->IsWindowEnabled())
        return 0;
    // An untouched combo, or one without a selection (typed text, a key no item has), writes
    // nothing: the no-selection key is no value of the tag.
    const BOOL changed = m_userChanged;
    // Cleared before the write so a stored value is not written twice, and restored on refusal so
    // the next record tries again.
    m_userChanged = FALSE;
    if (!changed || RefreshSelection() == kNoSelectionKey)
        return 0;
    CString text;
    m_variable->GetText(text, "");
    if (ParseComboKey(text) == m_selectedKey)
        return 0;
    text.Format("%lu", static_cast<unsigned long>(m_selectedKey));
    // An item's value the variable refuses (2 into a BOOL) is written nowhere: the record fails.
    if (!m_variable->SetText(text)) {
        m_userChanged = changed;
        RefuseValue();
        return 0;
    }
    return LONG(m_variable->GetStoreMask());
}

HRESULT CComboRt::PutValueId(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

HRESULT CComboRt::PutHelpHotButton(LONG value)
{
    SetHelpHotButton(*this, m_helpHotButton, value);
    return S_OK;
}

void CComboRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CComboRt;
    static const std::array members = {
        DispMemberGet<T, &T::m_valueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::PutValueId>("ValueID", DISPID_VALUEID),
        DispMemberGet<T, &T::m_helpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
        DispPut<T, &T::PutHelpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CComboOb::GetDispatchMap(parts);
}
