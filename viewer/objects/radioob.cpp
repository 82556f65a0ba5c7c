/*
 * Runs a radio group as one form object: each item of its choice list gets a row and, at run time,
 * a button window. RegisterName lays out the rows, takes a control id per item from the view and
 * creates the windows. The first window is kept as the object's control window and the rest in
 * m_itemWindows; at form end the extra windows' ids leave the view's map and the windows go.
 * Clicks arrive through Execute and script sets through SetValue or SetIndex; each updates
 * m_value, rechecks the windows with SyncItemChecks, repaints them and tells the view when the
 * value changed. CRadioRt reads a bound variable in BindScripts and writes it back in
 * RefreshState.
 */
#include "objects/radioob.h"

#include "objects/valuebinding.h"

#include "model/draw/drawroutines.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CRadioOb, CBmpBtnOb, 0)
IMPLEMENT_SERIAL(CRadioRt, CRadioOb, 0)

namespace {

// The notifications of a click on a button window; a BS_NOTIFY bit from a form's style word
// adds focus notifications, which are no clicks.
BOOL IsRadioClickNotification(LPARAM notification)
{
    return notification == BN_CLICKED || notification == BN_DOUBLECLICKED;
}

// An accelerator key as the view's map holds it.
WORD KeyOfMnemonic(UINT character)
{
    // Lower-case letters are folded to upper case so both cases give one key, e.g. 'g' minus 0x20
    // gives 'G'.
    if (character >= 'a' && character <= 'z')
        character -= 'a' - 'A';
    // No mnemonic (0) and anything past a WORD give 0, which CollectAccelerators skips.
    return character >= 1 && character <= 0xFFFF ? WORD(character) : 0;
}

} // namespace

// ---- CRadioOb

CRadioOb::CRadioOb() = default;

CRadioOb::~CRadioOb()
{
    // The view may be gone: its map was cleared at form end (RegisterName).
    m_itemWindows.clear();
}

void CRadioOb::Serialize(CArchive& ar)
{
    CVersionInfo version(ar, this, kVersion);
    // Storing always writes the tagged form, so an old record is re-saved in the new layout.
    if (ar.IsStoring()) {
        version.WriteTag();
        CBmpBtnOb::Serialize(ar);
        ar << m_alignTextLeft;
        m_choices.Serialize(ar);
        return;
    }
    // Only version 0 is the group's own tag: any other is the tag of the object share that an
    // old record begins with.
    BOOL tagged = version.ReadTag();
    if (tagged && version.GetVersion() != kVersion) {
        // Rewinds so the object share of the old record reads that tag itself.
        version.StepBack();
        tagged = FALSE;
    }
    if (tagged) {
        CBmpBtnOb::Serialize(ar);
        ar >> m_alignTextLeft;
        m_choices.Serialize(ar);
        return;
    }
    // The old layout has the CHyperCtrl share in place of the CBmpBtnOb share, with the colours
    // stored as DWORDs after AlignTextLeft.
    CHyperCtrl::Serialize(ar);
    DWORD back = 0;
    DWORD fore = 0;
    ar >> m_alignTextLeft >> back >> fore;
    m_backColor = COLORREF(back);
    m_foreColor = COLORREF(fore);
    m_font.Serialize(ar);
    m_choices.Serialize(ar);
    if (CSchemaTest(ar, kLegacyMarker2).IsPresent())
        ar >> m_buttonStyle;
}

void CRadioOb::CopyFrom(const CHyperBaseOb* base)
{
    CBmpBtnOb::CopyFrom(base);
    // A base that is no radio group gets only the CBmpBtnOb share copied; copying from itself
    // stops here too.
    const auto* other = dynamic_cast<const CRadioOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_alignTextLeft = other->m_alignTextLeft;
    m_choices.CopyFrom(other->m_choices);
}

CString CRadioOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_RADIORT);
}

DWORD CRadioOb::GetWndStyle()
{
    // The button's type is the face's owner or the radio button, never the two ORed.
    const DWORD type = IsOwnerDrawn() ? DWORD(kOwnerDrawn) : DWORD(BS_AUTORADIOBUTTON);
    // BS_TYPEMASK is cleared before the type is ORed in, so a base style carrying another button
    // type still yields a radio or owner-drawn button. m_alignTextLeft is ORed in as raw style
    // bits. WS_GROUP is dropped here because RegisterName gives it to the first window only.
    return ((CBmpBtnOb::GetWndStyle() & ~DWORD(BS_TYPEMASK)) | type | m_alignTextLeft) & ~DWORD(WS_GROUP);
}

CFont* CRadioOb::SelectFont(CDC* dc, CFont& font)
{
    CFont* old = CBmpBtnOb::SelectFont(dc, font);
    TEXTMETRIC metrics{};
    // m_textHeight keeps its last value when the metrics cannot be read.
    if (dc->GetTextMetrics(&metrics))
        m_textHeight = metrics.tmHeight;
    return old;
}

int CRadioOb::GetShownItemCount() const
{
    // A list of 300 items gives 256 rows and windows.
    return int(std::min<INT_PTR>(GetItemCount(), kMaxItemWindows));
}

int CRadioOb::GetItemWindowCount() const
{
    // The control window counts as item 0; without it the count is 0 even if extra windows exist.
    return HasWindow() ? 1 + int(m_itemWindows.size()) : 0;
}

CWnd* CRadioOb::GetItemWindow(int index) const
{
    if (index < 0 || index >= GetItemWindowCount())
        return nullptr;
    // Item 0 is m_wnd and item i is m_itemWindows[i - 1].
    return index == 0 ? m_wnd.get() : m_itemWindows[size_t(index - 1)].get();
}

int CRadioOb::FindItemOfId(UINT id) const
{
    const auto at = std::find(m_itemIds.begin(), m_itemIds.end(), id);
    if (at == m_itemIds.end())
        return -1;
    // The id's position in m_itemIds is the item index.
    const int index = int(at - m_itemIds.begin());
    // An id whose item has no window, or whose item has been removed from the list, gives -1.
    return index < GetItemWindowCount() && index < GetItemCount() ? index : -1;
}

void CRadioOb::LayoutRows(const CRect& r)
{
    const int count = GetShownItemCount();
    // Rows share the height by integer division, and the remainder stays unused at the bottom: a
    // height of 100 with 3 items gives rows at 0, 33 and 66, each 33 high. With no items, std::max
    // avoids a division by zero and no row is made.
    const int rowHeight = r.Height() / std::max(count, 1);
    m_itemRects.clear();
    for (int i = 0; i < count; ++i) {
        // The sums are done in 64 bits and clamped to INT_MAX so rows of a rectangle far down the
        // page do not overflow.
        const LONG top = LONG(std::min<LONGLONG>(LONGLONG(r.top) + LONGLONG(i) * rowHeight, INT_MAX));
        m_itemRects.emplace_back(r.left, top, r.right,
                                 LONG(std::min<LONGLONG>(LONGLONG(top) + rowHeight, INT_MAX)));
    }
}

void CRadioOb::SetRect(const RECT& rect)
{
    LayoutRows(CRect(rect));
    IHyperRunView* view = GetOwner();
    if (view != nullptr && !view->IsEditMode()) {
        // Stops at the fewer of windows and rows; item 0 is placed below.
        for (int i = 1; i < GetItemWindowCount() && i < int(m_itemRects.size()); ++i) {
            const CRect place = ToWindowPlace(m_itemRects[size_t(i)]);
            GetItemWindow(i)->MoveWindow(&place, TRUE);
        }
    }
    // The control window is moved into row 0 after the base SetRect, so that placement is the last
    // applied to m_wnd.
    CBmpBtnOb::SetRect(rect);
    // The control window is the first item's, in its row.
    if (HasWindow() && !m_itemRects.empty() && view != nullptr && !view->IsEditMode()) {
        const CRect place = ToWindowPlace(m_itemRects[0]);
        m_wnd->MoveWindow(&place, TRUE);
    }
}

void CRadioOb::RegisterName(BOOL remove)
{
    IHyperRunView* view = GetOwner();
    // Only at form start in run mode, once (while there is no window yet), and only with a parent
    // window to create the buttons in.
    if (!remove && view != nullptr && !view->IsEditMode() && !HasWindow() && GetParentWnd() != nullptr) {
        MakeWindowFont();
        {
            CDC screen;
            if (screen.CreateCompatibleDC(nullptr)) {
                CFont measured;
                // SelectFont hands back the DC's old font, which is selected again at once, so the
                // measured font leaves the DC before it is destroyed; what remains is
                // m_textHeight.
                screen.SelectObject(SelectFont(&screen, measured));
            }
        }
        // No window exists yet, so this only computes the rows that the windows are created in.
        SetRect(EnsureTransform()->m_rect);
        const int count = GetShownItemCount();
        // Every id first: the view hands an object that has a window that window's id again.
        m_itemIds.clear();
        for (int i = 0; i < count; ++i)
            m_itemIds.push_back(view->AllocateControlId(this));
        for (int i = 0; i < count; ++i) {
            // Only the first button may carry WS_GROUP, so the whole set forms one group.
            const DWORD style = GetWndStyle() | (i == 0 ? (m_groupStyle & WS_GROUP) : 0);
            auto window = MakeButtonWindow(GetItem(i)->m_text, style, ToWindowPlace(m_itemRects[size_t(i)]),
                                           m_itemIds[size_t(i)], TRUE);
            // A failed creation stops the loop; later items stay without a window.
            if (!window)
                break;
            if (i == 0)
                m_wnd = std::move(window);
            else
                m_itemWindows.push_back(std::move(window));
        }
        // Ids of items left without a window go back to the view.
        for (size_t i = size_t(GetItemWindowCount()); i < m_itemIds.size(); ++i) {
            void* entry = nullptr;
            // An id is removed only while the map still names this object for it.
            if (view->GetControlIdMap().Lookup(WORD(m_itemIds[i]), entry) && entry == this)
                view->GetControlIdMap().RemoveKey(WORD(m_itemIds[i]));
        }
        // After trimming, m_itemIds[i] is the id of item window i, which FindItemOfId and
        // DestroyItemWindows rely on.
        m_itemIds.resize(size_t(GetItemWindowCount()));
        // Checks the window of the stored value; m_value is unchanged, so the view is not
        // notified.
        SetValue(m_value);
    }
    if (remove) {
        m_windowFont.DeleteObject();
        DestroyItemWindows();
    }
    CBmpBtnOb::RegisterName(remove);
    // The ids are cleared only after the base call.
    if (remove)
        m_itemIds.clear();
}

void CRadioOb::DestroyItemWindows()
{
    IHyperRunView* view = GetOwner();
    for (size_t i = 0; i < m_itemWindows.size(); ++i) {
        // The id of m_itemWindows[i] is m_itemIds[i + 1]; a missing id reads as 0 and skips the
        // map.
        const UINT id = i + 1 < m_itemIds.size() ? m_itemIds[i + 1] : 0;
        void* entry = nullptr;
        if (view != nullptr && id != 0 && view->GetControlIdMap().Lookup(WORD(id), entry) && entry == this)
            view->GetControlIdMap().RemoveKey(WORD(id));
    }
    m_itemWindows.clear();
}

void CRadioOb::EnableOtherItemWindows(BOOL enable)
{
    // A window is only enabled or disabled when its state differs.
    for (auto& window : m_itemWindows)
        if (window && bool(window->IsWindowEnabled()) != bool(enable))
            window->EnableWindow(enable);
}

void CRadioOb::Invalidate(int recalculate, CDC* dc)
{
    CBmpBtnOb::Invalidate(recalculate, dc);
    IHyperRunView* view = GetOwner();
    if (view != nullptr && !view->IsEditMode())
        EnableOtherItemWindows(IsEnabled());
}

void CRadioOb::BindScripts()
{
    CBmpBtnOb::BindScripts();
    const BOOL enabled = IsEnabled();
    const BOOL visible = IsVisible();
    for (auto& window : m_itemWindows) {
        if (bool(window->IsWindowEnabled()) != bool(enabled))
            window->EnableWindow(enabled);
        if (bool(window->GetStyle() & WS_VISIBLE) != bool(visible))
            window->ShowWindow(visible ? SW_SHOW : SW_HIDE);
    }
}

BOOL CRadioOb::SyncItemChecks()
{
    BOOL changed = FALSE;
    for (int i = 0; i < GetItemWindowCount() && i < GetItemCount(); ++i) {
        auto* button = static_cast<CButton*>(GetItemWindow(i));
        // Several items sharing the value are all checked.
        const int wanted = GetItem(i)->m_value == m_value ? BST_CHECKED : BST_UNCHECKED;
        // Owner-drawn windows keep no state: the object's value decides their face.
        if (!IsOwnerDrawn() && button->GetCheck() != wanted) {
            button->SetCheck(wanted);
            changed = TRUE;
        }
    }
    return changed;
}

void CRadioOb::InvalidateItemWindows()
{
    for (int i = 0; i < GetItemWindowCount(); ++i)
        GetItemWindow(i)->Invalidate(TRUE);
}

void CRadioOb::SetValue(LONG value)
{
    if (!HasWindow())
        return;
    const LONG before = m_value;
    BOOL matched = FALSE;
    // The search stops at the first item holding the value.
    for (INT_PTR i = 0; i < GetItemCount() && !matched; ++i)
        matched = GetItem(i)->m_value == value;
    // A value held by no item leaves m_value as it was. For items valued 1, 2 and 3, setting 5
    // keeps the old value but still corrects the windows' checks.
    if (matched)
        m_value = value;
    const BOOL checksChanged = SyncItemChecks();
    // Setting the value the group already has, with checks already right, neither repaints nor
    // notifies.
    if (m_value == before && !checksChanged)
        return;
    InvalidateItemWindows();
    // A Change script that sets the value it has must not come back here for ever.
    if (m_value != before)
        if (IHyperRunView* view = GetOwner())
            view->OnObjectChanged(this);
}

int CRadioOb::GetIndex() const
{
    for (INT_PTR i = 0; i < GetItemCount(); ++i)
        if (GetItem(i)->m_value == m_value)
            return int(i);
    return -1;
}

void CRadioOb::SetIndex(LONG index)
{
    // An index out of range is ignored. Because the index turns into a value, GetIndex later names
    // the first item holding that value.
    if (index >= 0 && index < GetItemCount())
        SetValue(GetItem(index)->m_value);
}

void CRadioOb::Execute(UINT controlId, LPARAM notification)
{
    if (!IsRadioClickNotification(notification))
        return;
    const int index = FindItemOfId(controlId);
    if (index < 0)
        return;
    const LONG value = GetItem(index)->m_value;
    // A click on the item already checked raises no change.
    if (value == m_value)
        return;
    // The item's value is set directly; SetValue's search is not needed for a value taken from an
    // item.
    m_value = value;
    SyncItemChecks();
    InvalidateItemWindows();
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
}

void CRadioOb::Draw(CDC* dc)
{
    IHyperRunView* view = GetOwner();
    const BOOL design = view != nullptr && view->IsEditMode();
    const BOOL printing = dc->IsPrinting();
    // Live system-drawn windows draw themselves.
    if (!design && !printing && HasWindow() && !IsOwnerDrawn())
        return;
    CRect r;
    GetDeviceRect(r, nullptr);
    RebuildPictures();
    CFont font;
    CFont* oldFont = SelectFont(dc, font);
    COLORREF fore = 0;
    GetForeColor(fore);
    const COLORREF oldColor =
        dc->SetTextColor((m_itemState & ODS_DISABLED) ? GetSysColor(COLOR_BTNSHADOW) : fore);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    // Every row is painted in design mode, when printing, without windows, or when no item window
    // is being painted (m_paintingId below 0).
    if (design || printing || m_paintingId < 0 || !HasWindow()) {
        LayoutRows(r);
        for (int i = 0; i < int(m_itemRects.size()); ++i)
            DrawItem(dc, i, m_itemRects[size_t(i)]);
    } else {
        // Rows from an earlier layout are reused unless the item count has changed.
        if (m_itemRects.size() != size_t(GetShownItemCount()))
            LayoutRows(r);
        // m_paintingId is the control id of the owner-drawn window being painted; only its item's
        // row is drawn.
        const int index = FindItemOfId(UINT(m_paintingId));
        if (index >= 0 && size_t(index) < m_itemRects.size())
            DrawItem(dc, index, m_itemRects[size_t(index)]);
    }
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
    dc->SelectObject(oldFont);
}

void CRadioOb::DrawItem(CDC* dc, int index, const CRect& row)
{
    if (index < 0 || index >= GetItemCount())
        return;
    const CChoiceOb* item = GetItem(index);
    const COLORREF back = GetFaceBackColor();
    // DrawCheckLayout places the text by the kTextLeft bit and returns the glyph box.
    const CRect box = DrawCheckLayout(dc, back, row, GetGlyphSize(), item->m_text,
                                      (m_alignTextLeft & kTextLeft) != 0, nullptr);
    const BOOL checked = GetValue() == item->m_value;
    // Pictures come first, then the system 3-D radio glyph, then the object's own glyph.
    if (HasPictures()) {
        COLORREF pictureBack = 0;
        GetBackColor(pictureBack);
        DrawStatePicture(dc, checked ? kCheckedPicture : kUncheckedPicture, box, pictureBack, m_itemState);
    } else if (UsesLook3D()) {
        CRect frame = box;
        dc->DrawFrameControl(&frame, DFC_BUTTON, DFCS_BUTTONRADIO | (checked ? DFCS_CHECKED : 0));
    } else {
        DrawRadioGlyph(dc, box, checked);
    }
}

void CRadioOb::SetText(LPCTSTR text)
{
    // Only a one-item group takes a single text; a null text becomes empty.
    if (GetItemCount() == 1)
        GetItem(0)->m_text = text ? text : "";
}

int CRadioOb::GetTextList(CStringList& texts)
{
    // Appends to the caller's list; the return is the item count, not the list's size.
    for (INT_PTR i = 0; i < GetItemCount(); ++i)
        texts.AddTail(GetItem(i)->m_text);
    return int(GetItemCount());
}

void CRadioOb::SetTextList(const CStringList& texts)
{
    POSITION position = texts.GetHeadPosition();
    // Stops at the shorter of the item list and the text list; items without a new text keep their
    // old one.
    for (INT_PTR i = 0; i < GetItemCount() && position != nullptr; ++i)
        GetItem(i)->m_text = texts.GetNext(position);
}

INT_PTR CRadioOb::CollectAccelerators(CWordArray& keys)
{
    for (INT_PTR i = 0; i < GetItemCount(); ++i)
        if (const WORD key = KeyOfMnemonic(GetMnemonicChar(GetItem(i)->m_text)))
            keys.Add(key);
    // The keys are appended, and the return counts any that were already in the array.
    return keys.GetSize();
}

// ---- Automation

HRESULT CRadioOb::GetValueProperty(LONG* value)
{
    *value = GetValue();
    return S_OK;
}

HRESULT CRadioOb::SetValueProperty(LONG value)
{
    SetValue(value);
    return S_OK;
}

HRESULT CRadioOb::GetIndexProperty(LONG* index)
{
    *index = GetIndex();
    return S_OK;
}

HRESULT CRadioOb::SetIndexProperty(LONG index)
{
    SetIndex(index);
    return S_OK;
}

HRESULT CRadioOb::DispRunChange()
{
    // RunChange runs the object's click script.
    RunClick();
    return S_OK;
}

void CRadioOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CRadioOb;
    static const std::array members = {
        DispGet<T, &T::GetValueProperty>("Value", DISPID_VALUE_RADIO),
        DispPut<T, &T::SetValueProperty>("Value", DISPID_VALUE_RADIO),
        DispGet<T, &T::GetIndexProperty>("Index", DISPID_INDEX),
        DispPut<T, &T::SetIndexProperty>("Index", DISPID_INDEX),
        DispMemberGet<T, &T::m_alignTextLeft>("AlignTextLeft", DISPID_ALIGNTEXTLEFT),
        DispMemberPut<T, &T::m_alignTextLeft, &T::OnUpdateStyle>("AlignTextLeft", DISPID_ALIGNTEXTLEFT),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
    };
    // This class's members come before the base classes' parts.
    parts.push_back(DispatchMapPart<T>(members));
    CBmpBtnOb::GetDispatchMap(parts);
}

// ---- CRadioRt

CRadioRt::CRadioRt() = default;
CRadioRt::~CRadioRt() = default;

void CRadioRt::Serialize(CArchive& ar)
{
    // The CRadioRt share follows the whole CRadioOb record.
    CRadioOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_value << m_valueId;
        return;
    }
    // The fields are read whether or not the tag was found.
    version.ReadTag();
    ar >> m_value >> m_valueId;
}

void CRadioRt::CopyFrom(const CHyperBaseOb* base)
{
    CRadioOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CRadioRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_value = other->m_value;
    m_valueId = other->m_valueId;
}

void CRadioRt::BindScripts()
{
    CRadioOb::BindScripts();
    // The variable is looked up again at each bind; a ValueID of 0 leaves the group unbound.
    m_variable = FindBoundVariable(*this, m_valueId);
    BOOL enabled = IsEnabled();
    if (m_valueId != 0 && m_variable != nullptr) {
        m_value = ReadButtonValue(m_variable);
        if (SyncItemChecks())
            InvalidateItemWindows();
        // A bound group is also enabled only while its variable allows use from the interface.
        enabled = enabled && m_variable->CanUseGUI();
    }
    // This loop covers every item window, the first included.
    for (int i = 0; i < GetItemWindowCount(); ++i) {
        CWnd* window = GetItemWindow(i);
        if (bool(window->IsWindowEnabled()) != bool(enabled))
            window->EnableWindow(enabled);
    }
}

void CRadioRt::RegisterName(BOOL remove)
{
    CRadioOb::RegisterName(remove);
    if (remove)
        m_variable = nullptr;
}

LONG CRadioRt::RefreshState(CDataExchange* dx)
{
    CRadioOb::RefreshState(dx);
    // Writes only while data is being saved, with a bound integer variable, a control window and
    // that window enabled.
    if (dx == nullptr || !dx->m_bSaveAndValidate || m_variable == nullptr || !HasWindow() ||
        !m_wnd->IsWindowEnabled() || !IsButtonValueVariable(m_variable))
        return 0;
    // An unchanged value writes nothing and returns 0.
    if (ReadButtonValue(m_variable) == m_value)
        return 0;
    WriteButtonValue(m_variable, m_value);
    return LONG(m_variable->GetStoreMask());
}

HRESULT CRadioRt::SetValueIdProperty(LONG value)
{
    // The member is passed by reference, so SetValueId updates m_valueId itself.
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

void CRadioRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CRadioRt;
    static const std::array members = {
        DispMemberGet<T, &T::m_valueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::SetValueIdProperty>("ValueID", DISPID_VALUEID),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // This class's ValueID members come before the CRadioOb part.
    CRadioOb::GetDispatchMap(parts);
}
