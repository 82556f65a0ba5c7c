/*
 * Implements a form's check box and its run-time form. CCheckOb keeps the state in m_value and
 * steps it modulo GetStateCount on a click, on IncrValue or on a Check or Value write; ShowCheck
 * then copies it into the button window's check state, as CreateWnd and CreateCtrlWindow also do
 * right after making the window. Where no window draws the box, as in the design view or when
 * printing, DrawImitation paints the glyph and caption itself. CCheckRt binds m_value to the
 * variable named by ValueID: BindScripts reads the variable in, and RefreshState writes a changed
 * value back when the view saves.
 */
#include "objects/checkob.h"

#include "objects/radioob.h"
#include "objects/valuebinding.h"

#include "model/draw/drawroutines.h"

#include "com/bstr.h"
#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "ui/dialog.h"

#include <array>

IMPLEMENT_SERIAL(CCheckOb, CBmpBtnOb, 0)
IMPLEMENT_SERIAL(CCheckRt, CCheckOb, 0)

namespace {

// Both a single and a double click count, so each of the two notifications moves the box one state
// on.
BOOL IsClickNotification(LPARAM notification)
{
    return notification == BN_CLICKED || notification == BN_DOUBLECLICKED;
}

} // namespace

// ---- CCheckOb

CCheckOb::CCheckOb()
{
    // The caption starts as the type name's resource text, the same text GetTypeName returns.
    m_text = GetResourceText(IDS_TYPE_CHECKRT);
}

CCheckOb::~CCheckOb() = default;

void CCheckOb::Serialize(CArchive& ar)
{
    // The record has no version tag: the three fields follow the base share in this fixed order,
    // and reading takes them back in the same order.
    CBmpBtnOb::Serialize(ar);
    if (ar.IsStoring())
        ar << m_checkStyle << m_alignTextLeft << m_text;
    else
        ar >> m_checkStyle >> m_alignTextLeft >> m_text;
}

void CCheckOb::CopyFrom(const CHyperBaseOb* base)
{
    CBmpBtnOb::CopyFrom(base);
    // The base share is copied for any source; the check fields are copied only from another
    // CCheckOb, and a copy from itself changes nothing here.
    const auto* other = dynamic_cast<const CCheckOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_checkStyle = other->m_checkStyle;
    m_alignTextLeft = other->m_alignTextLeft;
    m_text = other->m_text;
}

CString CCheckOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_CHECKRT);
}

DWORD CCheckOb::GetWndStyle()
{
    // The button's type is the face's owner or the check style, never the two ORed (3 | 6
    // would be a group box).
    const DWORD type = IsOwnerDrawn() ? DWORD(kOwnerDrawn) : (m_checkStyle & BS_TYPEMASK);
    // Whatever type bits the base style carries are cleared first; m_alignTextLeft is ORed in as
    // stored, so its bits go into the window style unchanged.
    return (CBmpBtnOb::GetWndStyle() & ~DWORD(BS_TYPEMASK)) | m_alignTextLeft | type;
}

DWORD CCheckOb::GetStateCount() const
{
    // An owner-drawn face always has two states, even with kThreeState; only a system-drawn
    // three-state box gets the third.
    return m_checkStyle == kThreeState && !IsOwnerDrawn() ? 3 : 2;
}

int CCheckOb::WindowCheckOf(LONG value) const
{
    // Example: value 2 on a three-state box shows BST_INDETERMINATE; value 2 on a two-state box,
    // or any other nonzero value, shows BST_CHECKED.
    if (value == 0)
        return BST_UNCHECKED;
    return value == 2 && GetStateCount() == 3 ? BST_INDETERMINATE : BST_CHECKED;
}

void CCheckOb::ShowCheck()
{
    if (!HasWindow())
        return;
    // The cast relies on the window having been made as a button by MakeButtonWindow. An
    // owner-drawn window is left alone, and SetCheck runs only when the shown state differs from
    // the value.
    auto* button = static_cast<CButton*>(m_wnd.get());
    if (!IsOwnerDrawn() && button->GetCheck() != WindowCheckOf(m_value))
        button->SetCheck(WindowCheckOf(m_value));
}

void CCheckOb::Invalidate(int recalculate, CDC* dc)
{
    // In the design view the live window is destroyed at each invalidation, so the view shows what
    // DrawImitation paints there.
    IHyperRunView* view = GetOwner();
    if (view != nullptr && view->IsEditMode())
        DestroyCtrlWindow();
    CBmpBtnOb::Invalidate(recalculate, dc);
}

CRect CCheckOb::GetCheckWindowPlace()
{
    CRect rect;
    // The device rectangle comes through the virtual GetDeviceRect, so CCheckRt's narrowing for
    // the help hot spot also reaches the window's place.
    GetDeviceRect(rect, nullptr);
    return ToWindowPlace(rect);
}

void CCheckOb::SetRect(const RECT& rect)
{
    CBmpBtnOb::SetRect(rect);
    IHyperRunView* view = GetOwner();
    // The window is moved only once it exists and the view has a page; otherwise the new rectangle
    // takes effect when CreateWnd next asks for the window's place.
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow()) {
        const CRect place = GetCheckWindowPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

BOOL CCheckOb::CreateWnd(DWORD clearBits, DWORD setBits)
{
    IHyperRunView* view = GetOwner();
    // Font and window are dropped before any check, so a failed call leaves the object with
    // neither.
    m_windowFont.DeleteObject();
    DestroyCtrlWindow();
    if (view == nullptr || GetParentWnd() == nullptr)
        return FALSE;
    MakeWindowFont();
    const DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    auto window =
        MakeButtonWindow(m_text, style, GetCheckWindowPlace(), view->AllocateControlId(this), FALSE);
    if (!window)
        return FALSE;
    m_wnd = std::move(window);
    // A freshly made window does not yet show m_value; ShowCheck sets it.
    ShowCheck();
    return TRUE;
}

BOOL CCheckOb::CreateCtrlWindow()
{
    const BOOL created = CBmpBtnOb::CreateCtrlWindow();
    // ShowCheck runs whether or not the window was made; without one it does nothing.
    ShowCheck();
    return created;
}

void CCheckOb::RegisterName(BOOL remove)
{
    IHyperRunView* view = GetOwner();
    if (remove) {
        // On removal the window's current caption is saved into m_text before the base share runs;
        // the window font is deleted only after it.
        if (HasWindow()) {
            CString text;
            m_wnd->GetWindowText(text);
            m_text = text;
        }
    } else if (view != nullptr && !view->IsEditMode()) {
        CreateWndDefault();
    }
    CBmpBtnOb::RegisterName(remove);
    if (remove)
        m_windowFont.DeleteObject();
}

void CCheckOb::Execute(UINT controlId, LPARAM notification)
{
    if (!IsClickNotification(notification) || !HasWindow() || controlId != UINT(m_wnd->GetDlgCtrlID()))
        return;
    // DWORD arithmetic wraps any stored value into range: 2 on a three-state box gives 0, 1 on a
    // two-state box gives 0, and -1 becomes 0xFFFFFFFF + 1 = 0.
    m_value = LONG(DWORD(m_value + 1u) % GetStateCount());
    ShowCheck();
    m_wnd->Invalidate(TRUE);
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

void CCheckOb::SetValue(LONG value)
{
    // The equality test is on the raw value, before the modulo; without a window the value is
    // stored but neither shown nor reported.
    if (value == m_value)
        return;
    const LONG before = m_value;
    // Example: 5 on a two-state box stores 1; -1 becomes 0xFFFFFFFF, which stores 1 on a two-state
    // box and 0 on a three-state one.
    m_value = LONG(DWORD(value) % GetStateCount());
    if (!HasWindow())
        return;
    ShowCheck();
    m_wnd->Invalidate(TRUE);
    // Check 2 on a two-state box at 0 changes nothing: a Change script that sets it must end.
    if (m_value != before)
        if (IHyperRunView* view = GetOwner())
            view->OnObjectChanged(this);
}

void CCheckOb::IncrementValue()
{
    // Unlike SetValue, the step needs a window. It always changes the value, since the result lies
    // in range and differs from the old one, so the view is told every time.
    if (!HasWindow())
        return;
    m_value = LONG(DWORD(m_value + 1u) % GetStateCount());
    ShowCheck();
    m_wnd->Invalidate(TRUE);
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

void CCheckOb::DrawImitation(CDC* dc)
{
    IHyperRunView* view = GetOwner();
    const BOOL design = view != nullptr && view->IsEditMode();
    // When a window exists, is not owner-drawn and PaintsItself holds, the screen is left to it,
    // except in the design view and when printing.
    if (!design && !dc->IsPrinting() && HasWindow() && PaintsItself() && !IsOwnerDrawn())
        return;
    const COLORREF back = GetFaceBackColor();
    CRect r;
    GetDeviceRect(r, nullptr);
    // A back colour of -1 leaves the area unfilled.
    if (back != COLORREF(-1))
        dc->FillSolidRect(&r, back);
    RebuildPictures();
    CFont font;
    CFont* oldFont = SelectFont(dc, font);
    COLORREF fore = 0;
    GetForeColor(fore);
    const BOOL enabled = !(m_itemState & ODS_DISABLED);
    // A disabled box draws its caption in the button shadow colour.
    const COLORREF oldColor = dc->SetTextColor(enabled ? fore : GetSysColor(COLOR_BTNSHADOW));
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // The layout rectangle is shifted one unit up and left; the glyph box it returns is shifted
    // back before DrawGlyph, so the glyph stands at the unshifted place.
    r.OffsetRect(-1, -1);
    CRect caption;
    CRect box =
        DrawCheckLayout(dc, back, r, GetGlyphSize(), m_text, (m_alignTextLeft & kTextLeft) != 0, &caption);
    box.OffsetRect(1, 1);
    DrawGlyph(dc, box, enabled);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    dc->SelectObject(oldFont);
}

void CCheckOb::DrawGlyph(CDC* dc, const CRect& box, BOOL enabled)
{
    // Any nonzero state, the indeterminate 2 included, draws as checked in all three styles: the
    // state pictures, the system's 3-D frame control or the plain glyph.
    const LONG state = GetCheck();
    if (HasPictures()) {
        COLORREF back = 0;
        GetBackColor(back);
        DrawStatePicture(dc, state != 0 ? kCheckedPicture : kUncheckedPicture, box, back, m_itemState);
    } else if (UsesLook3D()) {
        CRect frame = box;
        dc->DrawFrameControl(&frame, DFC_BUTTON,
                             DFCS_BUTTONCHECK | (state != 0 ? DFCS_CHECKED : 0) |
                                 (enabled ? 0 : DFCS_INACTIVE));
    } else {
        DrawCheckGlyph(dc, box, state != 0);
    }
}

INT_PTR CCheckOb::CollectAccelerators(CWordArray& keys)
{
    UINT key = GetMnemonicChar(m_text);
    // Lower-case ASCII letters are raised to upper case; a zero result means no mnemonic and adds
    // nothing. The count returned includes keys already in the array.
    if (key >= 'a' && key <= 'z')
        key -= 'a' - 'A';
    if (key >= 1 && key <= 0xFFFF)
        keys.Add(WORD(key));
    return keys.GetSize();
}

// ---- Automation

HRESULT CCheckOb::GetValueProperty(LONG* value)
{
    *value = m_value;
    return S_OK;
}

HRESULT CCheckOb::SetValueProperty(LONG value)
{
    SetValue(value);
    return S_OK;
}

HRESULT CCheckOb::DispIncrValue()
{
    IncrementValue();
    return S_OK;
}

HRESULT CCheckOb::GetTextProperty(BSTR* text)
{
    *text = BstrFromUtf8(m_text.Str());
    // A null BSTR from the conversion is reported as E_OUTOFMEMORY.
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CCheckOb::SetTextProperty(BSTR text)
{
    m_text = CString(Utf8FromBstr(text).c_str());
    // A live window shows the new caption at once; otherwise RegisterName would copy the window's
    // old text back over m_text at form end.
    if (HasWindow())
        m_wnd->SetWindowText(m_text);
    return S_OK;
}

HRESULT CCheckOb::DispRunChange()
{
    RunClick();
    return S_OK;
}

void CCheckOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CCheckOb;
    // Check and Value are two names for one getter and setter; writes to AlignTextLeft go through
    // OnUpdateStyle. This class's part is pushed before the base's.
    static const std::array members = {
        DispGet<T, &T::GetValueProperty>("Check", DISPID_CHECK),
        DispPut<T, &T::SetValueProperty>("Check", DISPID_CHECK),
        DispGet<T, &T::GetValueProperty>("Value", DISPID_VALUE_CHECK),
        DispPut<T, &T::SetValueProperty>("Value", DISPID_VALUE_CHECK),
        DispMethod<T, &T::DispIncrValue>("IncrValue", DISPID_INCRVALUE),
        DispGet<T, &T::GetTextProperty>("Text", DISPID_TEXTPROPERTY),
        DispPut<T, &T::SetTextProperty>("Text", DISPID_TEXTPROPERTY),
        DispMemberGet<T, &T::m_alignTextLeft>("AlignTextLeft", DISPID_ALIGNTEXTLEFT),
        DispMemberPut<T, &T::m_alignTextLeft, &T::OnUpdateStyle>("AlignTextLeft", DISPID_ALIGNTEXTLEFT),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CBmpBtnOb::GetDispatchMap(parts);
}

// ---- CCheckRt

CCheckRt::CCheckRt()
{
    // A run-time box starts checked; a bound variable replaces this value in BindScripts.
    m_value = 1;
}

CCheckRt::~CCheckRt() = default;

void CCheckRt::Serialize(CArchive& ar)
{
    // Also untagged: the three fields follow the CCheckOb record in this order.
    CCheckOb::Serialize(ar);
    if (ar.IsStoring())
        ar << m_value << m_valueId << m_helpHotButton;
    else
        ar >> m_value >> m_valueId >> m_helpHotButton;
}

void CCheckRt::CopyFrom(const CHyperBaseOb* base)
{
    CCheckOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CCheckRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_value = other->m_value;
    m_valueId = other->m_valueId;
    m_helpHotButton = other->m_helpHotButton;
}

void CCheckRt::GetDeviceRect(CRect& rect, CDC* dc)
{
    CCheckOb::GetDeviceRect(rect, dc);
    // The margin depends on the caption's side. Example: a 20-unit margin at zoom 150 becomes 20 *
    // 150 / 100 = 30 device units; printing, a null DC or an unscaled view keep the logical
    // margin.
    int margin = (m_alignTextLeft & kTextLeft) ? kHelpMarginTextLeft : kHelpMarginTextRight;
    // The margin is in logical units: a device rectangle narrows by it at the view's zoom.
    IHyperRunView* view = GetOwner();
    if (dc != nullptr && !dc->IsPrinting() && view != nullptr && view->IsScaled())
        margin = int(LONGLONG(margin) * view->GetZoom() / 100);
    NarrowForHelpHotSpot(rect, m_helpHotButton, margin);
}

void CCheckRt::BindScripts()
{
    CCheckOb::BindScripts();
    // The variable is looked up afresh from ValueID each time scripts are bound; with a variable
    // found, the value is read in and the window may be enabled only if the variable also allows
    // GUI use.
    m_variable = FindBoundVariable(*this, m_valueId);
    BOOL enabled = IsEnabled();
    if (m_valueId != 0 && m_variable != nullptr) {
        m_value = ReadButtonValue(m_variable);
        ShowCheck();
        enabled = enabled && m_variable->CanUseGUI();
    }
    // EnableWindow is called only when the window's state differs from the one decided.
    if (HasWindow() && bool(m_wnd->IsWindowEnabled()) != bool(enabled))
        m_wnd->EnableWindow(enabled);
}

void CCheckRt::RegisterName(BOOL remove)
{
    CCheckOb::RegisterName(remove);
    // After form end the box is unbound, so RefreshState writes nothing.
    if (remove)
        m_variable = nullptr;
}

LONG CCheckRt::RefreshState(CDataExchange* dx)
{
    CCheckOb::RefreshState(dx);
    // Only a save pass writes, and only for a bound box with an enabled window and a variable that
    // IsButtonValueVariable accepts; an unchanged value writes nothing. The result is the
    // variable's store mask after a write, else 0.
    if (dx == nullptr || !dx->m_bSaveAndValidate || m_variable == nullptr || !HasWindow() ||
        !m_wnd->IsWindowEnabled() || !IsButtonValueVariable(m_variable))
        return 0;
    if (ReadButtonValue(m_variable) == m_value)
        return 0;
    WriteButtonValue(m_variable, m_value);
    return LONG(m_variable->GetStoreMask());
}

void CCheckRt::UpdateHotSpots()
{
    // Hot spots are rebuilt from nothing: the help spot first and only when HelpHotButton is 1,
    // then the base adds its own.
    m_hotSpots.RemoveAll();
    if (m_helpHotButton == 1)
        AddHelpHotSpot(*this);
    CCheckOb::UpdateHotSpots();
}

BOOL CCheckRt::OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message)
{
    // Every hot spot of the box is handled as the help spot, passing ValueID.
    return OnHelpHotSpot(commandId, message, m_valueId);
}

HRESULT CCheckRt::SetValueIdProperty(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

HRESULT CCheckRt::SetHelpHotButtonProperty(LONG value)
{
    SetHelpHotButton(*this, m_helpHotButton, value);
    // Hot spots are rebuilt at once, so the help spot follows the new value.
    UpdateHotSpots();
    return S_OK;
}

void CCheckRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CCheckRt;
    // ValueID and HelpHotButton are read straight from the fields but written through the setters
    // above.
    static const std::array members = {
        DispMemberGet<T, &T::m_valueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::SetValueIdProperty>("ValueID", DISPID_VALUEID),
        DispMemberGet<T, &T::m_helpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
        DispPut<T, &T::SetHelpHotButtonProperty>("HelpHotButton", DISPID_HELPHOTBUTTON),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CCheckOb::GetDispatchMap(parts);
}
