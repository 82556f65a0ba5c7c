// Edit boxes: records, the window, and the binding of the text to a variable.
#include "objects/editob.h"

#include "model/geometry.h"
#include "model/numtext.h"
#include "model/textforms.h"
#include "model/versioninfo.h"
#include "model/viewob.h"

#include "gdi/dc.h"
#include "ui/commctrl.h"
#include "ui/dialog.h"

#include <algorithm>
#include <cstring>

namespace {

// The style bits a form file may give an edit window: the edit's own (ES_), its frame and its
// scroll bars. Anything else (a pop-up, a caption, a visible bit) is no edit's to choose.
constexpr DWORD kEditStyleBits = 0x0000FFFFu | WS_BORDER | WS_HSCROLL | WS_VSCROLL;

// A copy that also carries a constant's value, which a copy of the slot alone leaves to Bind.
void CopyFormula(CBasicRun& to, const CBasicRun& from)
{
    // Copying the slot alone does not set up a constant's value; SetText with its own kind and
    // text does.
    to.CopyFrom(from);
    if (to.m_kind == BASICRUN_CONSTANT)
        to.SetText(to.m_kind, to.m_text);
}

// The legacy share of the numeric edits after their two limits: the formulas' kinds, then
// their texts.
void ReadLegacyFormulas(CArchive& ar, CBasicRun& minimum, CBasicRun& maximum)
{
    DWORD minimumKind = 0;
    DWORD maximumKind = 0;
    CString minimumText;
    CString maximumText;
    // The legacy order is both kinds first, then both texts, not each kind next to its text.
    ar >> minimumKind >> maximumKind >> minimumText >> maximumText;
    minimum.SetText(LONG(minimumKind), minimumText);
    maximum.SetText(LONG(maximumKind), maximumText);
}

// The text the range check reads: at most its first 131 bytes, never half a character.
CString RangeText(const CString& text)
{
    if (text.GetLength() <= kEditRangeTextLimit)
        return text;
    // The cut steps back over UTF-8 continuation bytes (10xxxxxx) to a lead byte. Example: if a
    // two-byte character starts at byte 130, byte 131 is its continuation, so cut becomes 130 and
    // the whole character is dropped.
    int cut = kEditRangeTextLimit;
    while (cut > 0 && (BYTE(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.Left(cut);
}

} // namespace

// ---- CEditCtrlL0

IMPLEMENT_SERIAL(CEditCtrlL0, CHyperCtrl, 0)

CEditCtrlL0::CEditCtrlL0() = default;

CEditCtrlL0::~CEditCtrlL0()
{
    // The window goes before the font it shows.
    m_wnd.reset();
}

// Storing always writes the full tagged layout. Loading reads by the record's version and tag, and
// a field the record lacks keeps the value it already had.
void CEditCtrlL0::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_text << DWORD(m_useColors) << DWORD(m_backColor) << DWORD(m_foreColor);
        m_font.Serialize(ar);
        ar << DWORD(m_valueId) << DWORD(m_helpHotButton) << DWORD(m_accelerator) << DWORD(m_extraStyle)
           << DWORD(m_alignment) << DWORD(m_borderDrawn) << DWORD(m_readOnlyStyle);
        return;
    }
    // The tag decides whether extra style, alignment and border follow the accelerator.
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    ar >> m_text;
    // Records of version 0 and 1 have no colour triple after the text.
    if (v > 1) {
        DWORD useColors = 0;
        DWORD back = 0;
        DWORD fore = 0;
        ar >> useColors >> back >> fore;
        m_useColors = LONG(useColors);
        m_backColor = COLORREF(back);
        m_foreColor = COLORREF(fore);
    }
    m_font.Serialize(ar);
    DWORD valueId = 0;
    DWORD helpHotButton = 0;
    DWORD accelerator = 0;
    ar >> valueId >> helpHotButton >> accelerator;
    m_valueId = LONG(valueId);
    m_helpHotButton = LONG(helpHotButton);
    m_accelerator = LONG(accelerator);
    if (tagged) {
        DWORD extra = 0;
        DWORD alignment = 0;
        DWORD border = 0;
        ar >> extra >> alignment >> border;
        m_extraStyle = LONG(extra);
        m_alignment = LONG(alignment);
        m_borderDrawn = LONG(border);
    }
    // The read-only style exists from version 1 onwards and is always the last field.
    if (v > 0) {
        DWORD readOnly = 0;
        ar >> readOnly;
        m_readOnlyStyle = LONG(readOnly);
    }
}

// The base part is copied for any source. The edit fields are copied only from another edit that
// is not this object, and the window and its font stay this object's own.
void CEditCtrlL0::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CEditCtrlL0*>(base);
    if (other == nullptr || other == this)
        return;
    m_lineHeight = other->m_lineHeight;
    m_defaultHeight = other->m_defaultHeight;
    m_text = other->m_text;
    m_accelerator = other->m_accelerator;
    m_useColors = other->m_useColors;
    m_helpHotButton = other->m_helpHotButton;
    m_lineMode = other->m_lineMode;
    m_hScrollStyle = other->m_hScrollStyle;
    m_vScrollStyle = other->m_vScrollStyle;
    m_borderDrawn = other->m_borderDrawn;
    m_extraStyle = other->m_extraStyle;
    m_alignment = other->m_alignment;
    m_readOnlyStyle = other->m_readOnlyStyle;
    m_valueId = other->m_valueId;
}

CString CEditCtrlL0::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_EDIT);
}

// ---- Text

CString CEditCtrlL0::GetWindowTextOrText()
{
    // Without a window the stored text stands for what would be shown.
    if (!HasWindow())
        return m_text;
    CString text;
    m_wnd->GetWindowText(text);
    return text;
}

// m_settingText makes Execute ignore the change notification this write raises. The previous value
// is put back afterwards, so a nested quiet write does not clear an outer one.
void CEditCtrlL0::SetWindowTextQuietly(const CString& text)
{
    if (!HasWindow())
        return;
    const BOOL was = m_settingText;
    m_settingText = TRUE;
    m_wnd->SetWindowText(text);
    m_settingText = was;
}

void CEditCtrlL0::SetText(LPCTSTR text)
{
    // A null pointer counts as an empty text.
    const CString given(text ? text : "");
    // An edit with no text that is given exactly its own name keeps its empty text.
    if (m_text.IsEmpty() && given == m_name)
        return;
    m_text = given;
}

BOOL CEditCtrlL0::GetText(CString& text)
{
    text = m_text;
    return TRUE;
}

void CEditCtrlL0::ConvertValueText(CString& text)
{
    // The base conversion only trims trailing blanks. CEditDblOb adds its own number formatting.
    TrimTrailingBlanks(text);
}

void CEditCtrlL0::Execute(UINT, LPARAM notification)
{
    // Enter (the view's code 0) and the focus leaving the edit end the operator's entry; inside
    // the edit's own change (a Change script's box takes the focus) it goes on.
    if (notification == kEditEnterCode || notification == kEditKillFocusCode) {
        // m_notifying is set only while ReportChange runs. An Enter or focus loss raised from
        // inside a Change script therefore does not end the entry.
        if (!m_notifying)
            EndEntry();
        return;
    }
    // Only change notifications from a window pass this point, and not those caused by
    // SetWindowTextQuietly.
    if (notification != kEditChangeCode || !HasWindow() || m_settingText)
        return;
    // m_text follows the window even when no change is reported, for example when there is no
    // owner.
    m_wnd->GetWindowText(m_text);
    IHyperRunView* view = GetOwner();
    if (view == nullptr || m_notifying)
        return;
    // Guards against recursion: a change made while reporting one updates m_text but is not
    // reported again.
    m_notifying = TRUE;
    try {
        // Keys typed are a step of the operator's entry; a text a script gives is whole.
        ReportChange(!m_scriptText);
    } catch (...) {
        m_notifying = FALSE;
        throw;
    }
    m_notifying = FALSE;
}

void CEditCtrlL0::RegisterName(BOOL remove)
{
    // On removal the window's text is saved first, so m_text keeps what the operator typed.
    if (remove && HasWindow())
        m_wnd->GetWindowText(m_text);
    // Form start, and an object shown again: the window comes (back) with the name.
    IHyperRunView* view = GetOwner();
    // A window is made only in run mode and only once the view has its own window to be a parent.
    if (!remove && view != nullptr && !view->IsEditMode() && view->GetSafeHwnd() != nullptr)
        CreateCtrlWindow();
    CHyperCtrl::RegisterName(remove);
}

// ---- Colours, place and hot spots

BOOL CEditCtrlL0::GetBackColor(COLORREF& color)
{
    // A back colour of -1, or colours switched off, falls back to the system window colour.
    color = m_useColors != 0 && m_backColor != COLORREF(-1) ? m_backColor : GetSysColor(COLOR_WINDOW);
    return TRUE;
}

BOOL CEditCtrlL0::IsFlatFramed()
{
    // No border means no flat frame. Without an owner or a page the frame is also not flat.
    if (m_borderDrawn == 0)
        return FALSE;
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view ? view->GetPageObject() : nullptr;
    return page != nullptr && page->m_look3D == 0;
}

CRect CEditCtrlL0::GetEditPlace()
{
    CRect rect = GetWindowPlace();
    NarrowForHelpHotSpot(rect, m_helpHotButton, kHelpSpotMarginEdit);
    // Example: a 100×24 place becomes 96×20, leaving the 2-pixel frame that the object draws. A
    // place smaller than 4 in either direction is left whole.
    if (IsFlatFramed() && rect.Width() >= 4 && rect.Height() >= 4)
        rect.DeflateRect(2, 2);
    return rect;
}

void CEditCtrlL0::SetRect(const RECT& rect)
{
    // The control base would put the window on the whole rectangle.
    CHyperOb::SetRect(rect);
    // The window follows only when there is a page to place it on.
    IHyperRunView* view = GetOwner();
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow()) {
        const CRect place = GetEditPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

void CEditCtrlL0::PlaceControlWindow()
{
    // Without an owner or a window there is nothing to move.
    if (GetOwner() == nullptr || !HasWindow())
        return;
    const CRect place = GetEditPlace();
    m_wnd->MoveWindow(&place, TRUE);
}

void CEditCtrlL0::UpdateHotSpots()
{
    // Hot spots are rebuilt from scratch. The help hot spot is added only when the setting is
    // exactly 1.
    m_hotSpots.RemoveAll();
    if (m_helpHotButton == 1)
        AddHelpHotSpot(*this);
    CHyperCtrl::UpdateHotSpots();
}

// ---- The window

DWORD CEditCtrlL0::GetAlignmentStyle()
{
    // Any alignment other than centre or right gives ES_LEFT.
    switch (m_alignment) {
    case AlignCentre:
        return ES_CENTER;
    case AlignRight:
        return ES_RIGHT;
    default:
        return ES_LEFT;
    }
}

DWORD CEditCtrlL0::GetWndStyle()
{
    // A flat frame is the object's to draw: the window has none then.
    const DWORD border = IsFlatFramed() ? 0 : DWORD(m_borderDrawn);
    const DWORD own =
        DWORD(m_readOnlyStyle) | border | DWORD(m_extraStyle) | GetAlignmentStyle() | GetClassStyle();
    // The edit's own bits are masked; the base control's bits pass whole. Example: a WS_POPUP in
    // m_extraStyle falls outside kEditStyleBits and is dropped.
    return CHyperCtrl::GetWndStyle() | (own & kEditStyleBits);
}

std::unique_ptr<CHyperEdit> CEditCtrlL0::MakeEditWindow()
{
    return std::make_unique<CHyperEdit>(this, WORD(CHyperEdit::FILTER_PLAIN));
}

// With a window present the merged style is applied to it again and no new window is made.
BOOL CEditCtrlL0::CreateWnd(DWORD clearBits, DWORD setBits)
{
    IHyperRunView* view = GetOwner();
    CWnd* parent = GetParentWnd();
    if (view == nullptr || parent == nullptr)
        return FALSE;
    const DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    const CRect place = GetEditPlace();
    if (HasWindow())
        return ApplyStyle(style, place);
    std::unique_ptr<CHyperEdit> edit = MakeEditWindow();
    // The id is taken from the view before creation, and the window is created with it.
    const UINT id = view->AllocateControlId(this);
    // A border in the 3D look is the sunken client edge.
    const BOOL made = m_borderDrawn != 0 && !IsFlatFramed()
                          ? edit->CreateEx(WS_EX_CLIENTEDGE, WC_EDITA, nullptr, style, place, parent, id)
                          : edit->Create(style, place, parent, id);
    // On failure m_wnd stays empty and the new CHyperEdit is destroyed with the local pointer.
    if (!made)
        return FALSE;
    // The font goes before the text, so the text is first shown in its own font. The text is
    // written quietly so that no change is reported.
    m_wnd = std::move(edit);
    ApplyWindowFont();
    SetWindowTextQuietly(m_text);
    return TRUE;
}

void CEditCtrlL0::ApplyWindowFont()
{
    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    // The old font is released before the new one is made. When a window exists it gets the new
    // handle, and the heights are recomputed either way.
    m_windowFont.DeleteObject();
    if (m_windowFont.CreateFontIndirect(&logFont) && HasWindow())
        m_wnd->SetFont(static_cast<HFONT>(m_windowFont.GetSafeHandle()), TRUE);
    ComputeHeights();
}

void CEditCtrlL0::ComputeHeights()
{
    LOGFONT logFont{};
    CopyLogFont(logFont, TRUE);
    CFont font;
    if (!font.CreateFontIndirect(&logFont))
        return;
    // Measured with a memory DC compatible with the screen, so no window is needed.
    CDC dc;
    if (!dc.CreateCompatibleDC(nullptr))
        return;
    CFont* old = dc.SelectObject(&font);
    TEXTMETRIC metrics{};
    const BOOL measured = dc.GetTextMetrics(&metrics);
    dc.SelectObject(old);
    dc.DeleteDC();
    if (!measured)
        return;
    // A form's font decides the heights: they are kept within the coordinates' limit.
    const LONGLONG line = std::clamp<LONGLONG>(LONGLONG(metrics.tmHeight) + 2, 0, kCoordinateLimit);
    // Example: a tmHeight of 16 gives a line of 18. With a horizontal scroll bar and m_borderDrawn
    // equal to WS_BORDER the height is 18+17+8=43; with no scroll bar and another border value it
    // is 18+8-4=22.
    const LONGLONG height =
        line + (HasHorizontalScrollBar() ? 17 : 0) + 8 - (m_borderDrawn != WS_BORDER ? 4 : 0);
    m_lineHeight = LONG(line);
    m_defaultHeight = LONG(std::clamp<LONGLONG>(height, 0, kCoordinateLimit));
}

void CEditCtrlL0::OnUpdate()
{
    const LONG before = m_defaultHeight;
    if (HasWindow())
        ApplyWindowFont();
    else
        ComputeHeights();
    // -1 means no height was known before, and then the rectangle is not resized. Example: a
    // height going from 22 to 28 moves a bottom of 122 to 128.
    if (before != -1 && m_defaultHeight != before) {
        CRect rect = EnsureTransform()->m_rect;
        rect.bottom = LONG(std::clamp<LONGLONG>(LONGLONG(rect.bottom) + m_defaultHeight - before,
                                                -kCoordinateLimit, kCoordinateLimit));
        SetRect(rect);
    }
    // Argument 1 asks for the layout to be recalculated along with the repaint.
    Invalidate(1, nullptr);
}

// ---- CEditCtrlOb

IMPLEMENT_SERIAL(CEditCtrlOb, CEditCtrlL0, 0)

CEditCtrlOb::CEditCtrlOb() = default;
CEditCtrlOb::~CEditCtrlOb() = default;

void CEditCtrlOb::CopyFrom(const CHyperBaseOb* base)
{
    CEditCtrlL0::CopyFrom(base);
}

// The variable is looked up again on every bind. Its text is pulled into the window unless an
// operator entry is pending, and the window's enabled state follows the object and the variable.
void CEditCtrlOb::BindScripts()
{
    CEditCtrlL0::BindScripts();
    m_variable = FindBoundVariable(*this, m_valueId);
    BOOL enabled = IsEnabled();
    if (m_valueId != 0 && m_variable != nullptr) {
        // The operator's entry under way is not overwritten: it is recorded when it ends.
        if (!IsEntryPending() || !m_pulled) {
            CString text;
            m_variable->GetText(text, "");
            ConvertValueText(text);
            if (GetWindowTextOrText() != text)
                SetWindowTextQuietly(text);
            // What the window shows of it is what a record compares with: a text the window
            // keeps otherwise (its line breaks, its limit) is no change of the user's.
            m_text = HasWindow() ? GetWindowTextOrText() : text;
            // GetTextToPush compares the window with this baseline to decide whether the operator
            // changed anything.
            m_pulledText = m_text;
            m_pulled = TRUE;
        }
        // A variable that forbids GUI use disables the edit.
        enabled = enabled && m_variable->CanUseGUI();
    } else {
        // With no value id or no variable there is nothing to push.
        m_pulled = FALSE;
    }
    IHyperRunView* view = GetOwner();
    // The enabled state changes only in run mode, and only when it differs.
    if (HasWindow() && view != nullptr && !view->IsEditMode() &&
        bool(m_wnd->IsWindowEnabled()) != bool(enabled))
        m_wnd->EnableWindow(enabled);
}

void CEditCtrlOb::RegisterName(BOOL remove)
{
    CEditCtrlL0::RegisterName(remove);
    if (!remove)
        return;
    // The next bind finds the variable again and pulls afresh.
    m_variable = nullptr;
    m_pulled = FALSE;
}

BOOL CEditCtrlOb::OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message)
{
    // Help for the hot spot uses the value id.
    return OnHelpHotSpot(commandId, message, m_valueId);
}

BOOL CEditCtrlOb::GetTextToPush(CString& text)
{
    // FALSE without a pull or a window. Otherwise the text is filled in, and TRUE means it differs
    // from the last pulled text.
    if (!m_pulled || !HasWindow())
        return FALSE;
    m_wnd->GetWindowText(text);
    return text != m_pulledText;
}

HWND CEditCtrlOb::PrepareExchange(CDataExchange& local)
{
    if (!HasWindow() || local.m_pDlgWnd == nullptr || local.m_pDlgWnd->m_hWnd == nullptr)
        return nullptr;
    // The edit's own control id is the one the dialog is searched for.
    const int id = m_wnd->GetDlgCtrlID();
    // Ids are the view's to give: only when it finds this window is the exchange about it.
    if (::GetDlgItem(local.m_pDlgWnd->m_hWnd, id) != m_wnd->m_hWnd)
        return nullptr;
    return local.PrepareEditCtrl(id);
}

BOOL CEditCtrlOb::ExchangeData(CDataExchange* dx)
{
    // Without a bound variable there is nothing to check, and the exchange passes.
    if (m_variable == nullptr)
        return TRUE;
    // Reached only when a variable is bound. A non-saving exchange, a missing window or a disabled
    // window makes it fail.
    if (dx == nullptr || !dx->m_bSaveAndValidate || !HasWindow() || !m_wnd->IsWindowEnabled())
        return FALSE;
    const int type = m_variable->GetType();
    CString text;
    // A string takes any text; a text that stays as pulled is not written.
    if (type == VARTYPE_STRING || !GetTextToPush(text))
        return TRUE;
    CDataExchange local(m_wnd->GetParent(), TRUE);
    if (PrepareExchange(local) == nullptr)
        return FALSE;
    // The variable would read a text that is no number as its leading digits or 0: the user is
    // told, as a dialog tells, and nothing is written.
    const int id = m_wnd->GetDlgCtrlID();
    // The parsed values are not used: these cases only check the text. On a bad text, MFC's
    // DDX_Text or DDV_MinMaxInt reports the problem and leaves through the exception raised by
    // Fail.
    switch (type) {
    case VARTYPE_BOOL: {
        // A BOOL holds 0 or 1: another number is refused as out of range, not written as 1.
        int value = 0;
        DDX_Text(&local, id, value);
        DDV_MinMaxInt(&local, value, 0, 1);
        break;
    }
    case VARTYPE_DOUBLE: {
        double value = 0;
        DDX_Text(&local, id, value);
        break;
    }
    case VARTYPE_DWORD: {
        UINT value = 0;
        DDX_Text(&local, id, value);
        break;
    }
    case VARTYPE_LONG: {
        long value = 0;
        DDX_Text(&local, id, value);
        break;
    }
    default:
        break;
    }
    return TRUE;
}

LONG CEditCtrlOb::RefreshState(CDataExchange* dx)
{
    // Only a saving exchange writes. Any other call is handled by the base class.
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        return CEditCtrlL0::RefreshState(dx);
    if (m_variable == nullptr || !HasWindow() || !m_wnd->IsWindowEnabled())
        return 0;
    CString text;
    if (!GetTextToPush(text))
        return 0;
    // The variable may hold it already (the user typed what the unit wrote meanwhile).
    CString held;
    m_variable->GetText(held, "");
    if (held == text) {
        // The baseline moves to the typed text, so it is not reported as a change again.
        m_pulledText = text;
        return 0;
    }
    // A text the variable refuses is written nowhere: the record fails, the text stays the
    // operator's to mend.
    if (!m_variable->SetText(text)) {
        RefuseValue();
        return 0;
    }
    m_pulledText = text;
    // The variable's store mask is the result after a write. Every path that writes nothing
    // returns 0.
    return LONG(m_variable->GetStoreMask());
}

// ---- CEditLongOb

IMPLEMENT_SERIAL(CEditLongOb, CEditCtrlOb, 0)

CEditLongOb::CEditLongOb()
{
    // The default limits are 0 and 100. They are registered as VT_I4 formulas, so Bind, Reset and
    // the script list all include them.
    m_minimumEq.SetText(BASICRUN_CONSTANT, "0");
    m_maximumEq.SetText(BASICRUN_CONSTANT, "100");
    m_formulas.Add(m_minimumEq, IDS_FORMULA_MINIMUM, VT_I4);
    m_formulas.Add(m_maximumEq, IDS_FORMULA_MAXIMUM, VT_I4);
}

CEditLongOb::~CEditLongOb() = default;

// This class's record follows CEditCtrlOb's, with the limits stored as DWORDs and read back into
// LONGs.
void CEditLongOb::Serialize(CArchive& ar)
{
    CEditCtrlOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_minimum) << DWORD(m_maximum);
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    // Only the version decides what follows; the tag's result is not used.
    version.ReadTag();
    DWORD minimum = 0;
    DWORD maximum = 0;
    ar >> minimum >> maximum;
    m_minimum = LONG(minimum);
    m_maximum = LONG(maximum);
    // From version 1 the formulas read their own records. Older records use the legacy kind and
    // text layout.
    if (version.GetVersion() >= 1) {
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    ReadLegacyFormulas(ar, m_minimumEq, m_maximumEq);
}

void CEditLongOb::CopyFrom(const CHyperBaseOb* base)
{
    CEditCtrlOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CEditLongOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_minimum = other->m_minimum;
    m_maximum = other->m_maximum;
    // CopyFormula makes a copied constant limit carry its value.
    CopyFormula(m_minimumEq, other->m_minimumEq);
    CopyFormula(m_maximumEq, other->m_maximumEq);
}

void CEditLongOb::BindScripts()
{
    CEditCtrlOb::BindScripts();
    // The limit formulas are bound after the variable.
    m_formulas.Bind(this);
}

void CEditLongOb::RegisterName(BOOL remove)
{
    CEditCtrlOb::RegisterName(remove);
    // Bound formula state is cleared when the name goes.
    if (remove)
        m_formulas.Reset();
}

void CEditLongOb::GetScriptList(CScriptList& list)
{
    CEditCtrlOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

CString CEditLongOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_EDITLONG);
}

std::unique_ptr<CHyperEdit> CEditLongOb::MakeEditWindow()
{
    // The window's filter is the integer one.
    return std::make_unique<CHyperEdit>(this, WORD(CHyperEdit::FILTER_INTEGER));
}

BOOL CEditLongOb::ExchangeData(CDataExchange* dx)
{
    // The limits are evaluated again on every exchange, so limits given as formulas follow their
    // current values.
    m_minimum = EvaluateLong(m_minimumEq);
    m_maximum = EvaluateLong(m_maximumEq);
    if (dx != nullptr && dx->m_bSaveAndValidate && HasWindow()) {
        // Only the first kEditRangeTextLimit bytes of the text are parsed for the range check.
        const LONG value = ParseLong(RangeText(GetWindowTextOrText()));
        CDataExchange local(m_wnd->GetParent(), TRUE);
        // If the view's dialog holds this window, DDV_MinMaxLong reports an out-of-range value and
        // fails. Otherwise the value is refused silently with FALSE. Example: with limits 0 and
        // 100, "150" is refused.
        if (PrepareExchange(local) != nullptr)
            DDV_MinMaxLong(&local, value, m_minimum, m_maximum);
        else if (value < m_minimum || value > m_maximum)
            return FALSE;
    }
    // The range check runs first, then the variable exchange in the base class.
    return CEditCtrlOb::ExchangeData(dx);
}

// ---- CEditDblOb

IMPLEMENT_SERIAL(CEditDblOb, CEditCtrlOb, 0)

CEditDblOb::CEditDblOb()
{
    // Same as the integer edit, with default limits of 0.0 and 100.0 as VT_R8 formulas.
    m_minimumEq.SetText(BASICRUN_CONSTANT, "0.0");
    m_maximumEq.SetText(BASICRUN_CONSTANT, "100.0");
    m_formulas.Add(m_minimumEq, IDS_FORMULA_MINIMUM, VT_R8);
    m_formulas.Add(m_maximumEq, IDS_FORMULA_MAXIMUM, VT_R8);
}

CEditDblOb::~CEditDblOb() = default;

void CEditDblOb::Serialize(CArchive& ar)
{
    CEditCtrlOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The limits are stored as doubles directly, with no DWORD conversion.
        ar << m_minimum << m_maximum;
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    version.ReadTag();
    ar >> m_minimum >> m_maximum;
    if (version.GetVersion() >= 1) {
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        return;
    }
    ReadLegacyFormulas(ar, m_minimumEq, m_maximumEq);
}

void CEditDblOb::CopyFrom(const CHyperBaseOb* base)
{
    CEditCtrlOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CEditDblOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_minimum = other->m_minimum;
    m_maximum = other->m_maximum;
    CopyFormula(m_minimumEq, other->m_minimumEq);
    CopyFormula(m_maximumEq, other->m_maximumEq);
}

void CEditDblOb::BindScripts()
{
    CEditCtrlOb::BindScripts();
    m_formulas.Bind(this);
}

void CEditDblOb::RegisterName(BOOL remove)
{
    CEditCtrlOb::RegisterName(remove);
    if (remove)
        m_formulas.Reset();
}

void CEditDblOb::GetScriptList(CScriptList& list)
{
    CEditCtrlOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

CString CEditDblOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_EDITDOUBLE);
}

std::unique_ptr<CHyperEdit> CEditDblOb::MakeEditWindow()
{
    // The window's filter is the decimal one.
    return std::make_unique<CHyperEdit>(this, WORD(CHyperEdit::FILTER_DECIMAL));
}

void CEditDblOb::ConvertValueText(CString& text)
{
    // After TrimTrailingZeros, a text made only of an optional leading sign and digits gets ".0"
    // appended. Example: "-12" becomes "-12.0", while "1e5", "-" and "3.5" stay as they are.
    TrimTrailingZeros(text, '\0', FALSE);
    // A whole number reads as one too ("3" → "3.0"), however the variable writes it.
    const int length = text.GetLength();
    int digits = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (!(i == 0 && (c == '-' || c == '+')))
            return;
    }
    if (digits > 0)
        text += ".0";
}

BOOL CEditDblOb::ExchangeData(CDataExchange* dx)
{
    m_minimum = EvaluateDouble(m_minimumEq);
    m_maximum = EvaluateDouble(m_maximumEq);
    if (dx != nullptr && dx->m_bSaveAndValidate && HasWindow()) {
        // Parsed from the cut text in the same way as the integer range check.
        const double value = ParseDouble(RangeText(GetWindowTextOrText()));
        CDataExchange local(m_wnd->GetParent(), TRUE);
        if (PrepareExchange(local) != nullptr)
            DDV_MinMaxDouble(&local, value, m_minimum, m_maximum);
        else if (value < m_minimum || value > m_maximum)
            return FALSE;
    }
    return CEditCtrlOb::ExchangeData(dx);
}

// ---- CMLEditOb

IMPLEMENT_SERIAL(CMLEditOb, CEditCtrlOb, 0)

CMLEditOb::CMLEditOb()
{
    // A multi-line edit starts with a vertical scroll bar. A loaded record overwrites both
    // settings.
    m_lineMode = LineMulti;
    m_vScrollStyle = WS_VSCROLL;
}

CMLEditOb::~CMLEditOb() = default;

void CMLEditOb::Serialize(CArchive& ar)
{
    CEditCtrlOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // Only the line and scroll settings are stored at this level.
        ar << DWORD(m_lineMode) << DWORD(m_hScrollStyle) << DWORD(m_vScrollStyle);
        return;
    }
    version.ReadTag();
    DWORD lineMode = 0;
    DWORD horizontal = 0;
    DWORD vertical = 0;
    ar >> lineMode >> horizontal >> vertical;
    m_lineMode = LONG(lineMode);
    m_hScrollStyle = LONG(horizontal);
    m_vScrollStyle = LONG(vertical);
}

void CMLEditOb::CopyFrom(const CHyperBaseOb* base)
{
    CEditCtrlOb::CopyFrom(base);
}

CString CMLEditOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_MLEDIT);
}

DWORD CMLEditOb::GetClassStyle()
{
    // ES_WANTRETURN makes Enter insert a line break in the box instead of going to the dialog.
    return ES_MULTILINE | ES_WANTRETURN | CEditCtrlOb::GetClassStyle();
}
