/*
 * Implements the spinner objects and the helpers that read and write BOOL, DWORD and long
 * variables as one LONG. CSpinnerOb stores its style members, builds the up-down window through
 * MakeSpinnerWindow with a 32-bit range and position and a scaled acceleration table, and paints a
 * face of its own in DrawImitation. CSpinnerRt pulls in BindScripts: range from two formulas,
 * position from an integer variable. It pushes in RefreshState, writing only a position that
 * differs from m_pulledPosition. CreateWnd and BindScripts both set that mark, so a record right
 * after either writes nothing until the user steps.
 */
#include "objects/spinnerob.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/draw/drawroutines.h"
#include "model/versioninfo.h"

#include "gdi/wingdi.h"
#include "ui/controls.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace {

// A copy that also carries a constant's value, which a copy of the slot alone leaves to Bind.
void CopySpinnerFormula(CBasicRun& to, const CBasicRun& from)
{
    to.CopyFrom(from);
    if (to.m_kind == BASICRUN_CONSTANT)
        to.SetText(to.m_kind, to.m_text);
}

// A filled arrow of about 6 by 3 pixels (3 by 6 across a horizontal spinner) in the middle of
// box, pointing up, down, left or right.
enum EArrow { ArrowUp, ArrowDown, ArrowLeft, ArrowRight };
void DrawArrowTriangle(CDC* dc, const CRect& box, EArrow arrow)
{
    // The centre is summed in 64 bits so left + right cannot overflow an int; a box from 10 to 20
    // gives cx 15.
    const int cx = int((LONGLONG(box.left) + box.right) / 2);
    const int cy = int((LONGLONG(box.top) + box.bottom) / 2);
    POINT points[3];
    switch (arrow) {
    case ArrowUp:
        // Up arrow: a base at cy + 1 from cx - 3 to cx + 3 and the apex at cy - 2. The other three
        // cases mirror or turn the same shape.
        points[0] = {cx - 3, cy + 1};
        points[1] = {cx + 3, cy + 1};
        points[2] = {cx, cy - 2};
        break;
    case ArrowDown:
        points[0] = {cx - 3, cy - 1};
        points[1] = {cx + 3, cy - 1};
        points[2] = {cx, cy + 2};
        break;
    case ArrowLeft:
        points[0] = {cx + 1, cy - 3};
        points[1] = {cx + 1, cy + 3};
        points[2] = {cx - 2, cy};
        break;
    case ArrowRight:
        points[0] = {cx - 1, cy - 3};
        points[1] = {cx - 1, cy + 3};
        points[2] = {cx + 2, cy};
        break;
    }
    // Pen and brush share the button-text colour, so outline and fill match.
    const COLORREF text = GetSysColor(COLOR_BTNTEXT);
    CPen pen(PS_SOLID, 1, text);
    CBrush brush(text);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    dc->Polygon(points, 3);
    // Both old objects go back into the DC before pen and brush are destroyed at the end of the
    // scope.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

} // namespace

BOOL IsIntegerVariable(IVarGet* variable)
{
    // No variable gives FALSE, so a missing binding and one of another type are treated alike.
    if (variable == nullptr)
        return FALSE;
    const int type = variable->GetType();
    return type == VARTYPE_BOOL || type == VARTYPE_DWORD || type == VARTYPE_LONG;
}

LONG GetIntegerValue(IVarGet& variable)
{
    switch (variable.GetType()) {
    case VARTYPE_BOOL:
        return variable.GetBool() ? 1 : 0;
    case VARTYPE_DWORD:
        // The DWORD is converted to LONG, so values above 0x7FFFFFFF come out negative.
        return LONG(variable.GetDword());
    // Reached for long variables; the callers in this file pass only variables that passed
    // IsIntegerVariable.
    default:
        return variable.GetLong();
    }
}

void SetIntegerValue(IVarGet& variable, LONG value)
{
    switch (variable.GetType()) {
    case VARTYPE_BOOL:
        // Any nonzero value sets the BOOL to true.
        variable.SetBool(value != 0);
        break;
    case VARTYPE_DWORD:
        variable.SetDword(DWORD(value));
        break;
    default:
        variable.SetLong(value);
        break;
    }
}

// ---- CSpinnerOb

IMPLEMENT_SERIAL(CSpinnerOb, CHyperCtrl, 0)

CSpinnerOb::CSpinnerOb() = default;

CSpinnerOb::~CSpinnerOb()
{
    // The window goes while the object is still whole: its last messages may reach it.
    m_wnd.reset();
}

void CSpinnerOb::Serialize(CArchive& ar)
{
    // The base record comes first, then the version tag; loading reads the same fields in the same
    // order, so both branches must change together.
    CHyperCtrl::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // LONG members go out as DWORDs and are converted back on load; the three style members
        // are DWORDs already.
        ar << DWORD(m_accelerator) << DWORD(m_backColor) << m_orientation << m_wrapAround << m_editBuddy
           << DWORD(m_decimalBase) << DWORD(m_incrAccelerator);
        return;
    }
    version.ReadTag();
    DWORD accelerator = 0;
    DWORD back = 0;
    DWORD base = 0;
    DWORD increment = 0;
    ar >> accelerator >> back >> m_orientation >> m_wrapAround >> m_editBuddy >> base >> increment;
    m_accelerator = LONG(accelerator);
    m_backColor = COLORREF(back);
    m_decimalBase = LONG(base);
    m_incrAccelerator = LONG(increment);
}

void CSpinnerOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    // A source of another kind copies only the base part; copying from itself stops after the
    // base.
    const auto* other = dynamic_cast<const CSpinnerOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_accelerator = other->m_accelerator;
    m_orientation = other->m_orientation;
    m_wrapAround = other->m_wrapAround;
    m_editBuddy = other->m_editBuddy;
    m_decimalBase = other->m_decimalBase;
    m_incrAccelerator = other->m_incrAccelerator;
}

void CSpinnerOb::RegisterName(BOOL remove)
{
    // The control is made only in run mode with a live view window; in edit mode or without a
    // window none is made.
    if (!remove) {
        IHyperRunView* view = GetOwner();
        if (view != nullptr && !view->IsEditMode() && view->GetSafeHwnd() != nullptr)
            CreateCtrlWindow();
    } else if (HasWindow()) {
        // What the user stepped to stays the object's after the window goes.
        m_position = GetPosition();
    }
    CHyperCtrl::RegisterName(remove);
}

CString CSpinnerOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_SPINNER);
}

DWORD CSpinnerOb::GetWndStyle()
{
    // Only the control's own bits come from a form: the window bits stay the object's.
    const DWORD own = (m_orientation | m_wrapAround | m_editBuddy) & 0xFFFF;
    // The form's members are masked to the low 16 bits. UDS_HORZ or UDS_WRAP survive, but any
    // window bit above 0xFFFF set in them is dropped.
    return CHyperCtrl::GetWndStyle() | kFixedStyle | m_extraStyle | own;
}

CSpinButtonCtrl* CSpinnerOb::MakeSpinnerWindow()
{
    return new CHyperSpinner(this);
}

CSpinButtonCtrl* CSpinnerOb::GetSpinner() const
{
    return HasWindow() ? static_cast<CSpinButtonCtrl*>(m_wnd.get()) : nullptr;
}

LONG CSpinnerOb::GetPosition() const
{
    const CSpinButtonCtrl* spinner = GetSpinner();
    // Without a window the kept m_position stands for the control's.
    return spinner != nullptr ? LONG(spinner->GetPos32()) : m_position;
}

BOOL CSpinnerOb::CreateWnd(DWORD clearBits, DWORD setBits)
{
    // The old handle is kept so ReportWindowChange can tell what changed on every return path, the
    // failing ones included.
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    DestroyCtrlWindow();
    IHyperRunView* view = GetOwner();
    CWnd* parent = GetParentWnd();
    // With no view or parent window the old window is already gone and none is made.
    if (view == nullptr || parent == nullptr || parent->m_hWnd == nullptr) {
        ReportWindowChange(before);
        return FALSE;
    }
    // Held in a unique_ptr so a failed Create frees the new object; only on success does it move
    // into m_wnd.
    std::unique_ptr<CSpinButtonCtrl> spinner(MakeSpinnerWindow());
    const DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    const CRect place = GetWindowPlace();
    if (!spinner->Create(style, place, parent, view->AllocateControlId(this))) {
        ReportWindowChange(before);
        return FALSE;
    }
    // Whole 32-bit ranges and positions: the 16-bit messages would cut them.
    spinner->SetRange32(m_minimum, m_maximum);
    spinner->SetPos32(m_position);
    spinner->SetBase(m_decimalBase);
    // The table is zeroed and GetAccel returns the count of entries; min keeps that count within
    // the buffer.
    UDACCEL table[kMaxAccelerations]{};
    const UINT count = std::min<UINT>(spinner->GetAccel(kMaxAccelerations, table), kMaxAccelerations);
    // Each step is multiplied by IncrAccelerator in 64 bits and capped at UINT_MAX. A step of 5
    // with factor 3 becomes 15; a factor of 1 or below leaves the control's table as it is.
    if (m_incrAccelerator > 1) {
        for (UINT i = 0; i < count; ++i)
            table[i].nInc =
                UINT(std::min<ULONGLONG>(ULONGLONG(table[i].nInc) * ULONGLONG(m_incrAccelerator), UINT_MAX));
    }
    // The table is written back only when the control gave entries.
    if (count > 0)
        spinner->SetAccel(int(count), table);
    m_wnd = std::move(spinner);
    ReportWindowChange(before);
    return TRUE;
}

void CSpinnerOb::DrawImitation(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom.
    CRect rect;
    // The rectangle is normalized so a flipped one still fills; it is split at its midpoint,
    // summed in 64 bits.
    GetDeviceRect(rect, nullptr);
    NormalizeRect(rect);
    dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
    CRect first = rect;
    CRect second = rect;
    const BOOL horizontal = IsHorizontal();
    if (horizontal)
        first.right = second.left = int((LONGLONG(rect.left) + rect.right) / 2);
    else
        first.bottom = second.top = int((LONGLONG(rect.top) + rect.bottom) / 2);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
    for (const CRect& half : {first, second}) {
        // A half with no width or height gets no raised box, but its arrow is still drawn.
        if (half.Width() > 0 && half.Height() > 0)
            Draw3DBox(dc, half, 0, 1, light, 1, dark);
    }
    DrawArrowTriangle(dc, first, horizontal ? ArrowLeft : ArrowUp);
    DrawArrowTriangle(dc, second, horizontal ? ArrowRight : ArrowDown);
}

HRESULT CSpinnerOb::GetAcceleratorProperty(LONG* value)
{
    *value = m_accelerator;
    return S_OK;
}

HRESULT CSpinnerOb::SetAcceleratorProperty(LONG value)
{
    SetAccelerator(*this, m_accelerator, value);
    return S_OK;
}

HRESULT CSpinnerOb::DispRunChange()
{
    // RunChange from a script runs the object's click action.
    RunClick();
    return S_OK;
}

void CSpinnerOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CSpinnerOb;
    // Built once and shared by every spinner. Each style Put stores the member, then calls
    // OnUpdateStyle; this part goes ahead of the base's parts.
    static const std::array members = {
        DispGet<T, &T::GetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR),
        DispPut<T, &T::SetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR),
        DispMemberGet<T, &T::m_orientation>("Orientation", DISPID_ORIENTATION),
        DispMemberPut<T, &T::m_orientation, &T::OnUpdateStyle>("Orientation", DISPID_ORIENTATION),
        DispMemberGet<T, &T::m_wrapAround>("WrapAround", DISPID_WRAPAROUND),
        DispMemberPut<T, &T::m_wrapAround, &T::OnUpdateStyle>("WrapAround", DISPID_WRAPAROUND),
        DispMemberGet<T, &T::m_editBuddy>("EditBuddy", DISPID_EDITBUDDY),
        DispMemberPut<T, &T::m_editBuddy, &T::OnUpdateStyle>("EditBuddy", DISPID_EDITBUDDY),
        DispMemberGet<T, &T::m_decimalBase>("DecimalBase", DISPID_DECIMALBASE),
        DispMemberPut<T, &T::m_decimalBase, &T::OnUpdateStyle>("DecimalBase", DISPID_DECIMALBASE),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispMemberGet<T, &T::m_incrAccelerator>("IncrAccelerator", DISPID_INCRACCELERATOR),
        DispMemberPut<T, &T::m_incrAccelerator, &T::OnUpdateStyle>("IncrAccelerator", DISPID_INCRACCELERATOR),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CSpinnerRt

IMPLEMENT_SERIAL(CSpinnerRt, CSpinnerOb, 0)

CSpinnerRt::CSpinnerRt()
{
    // The default limits are constants; both are registered as VT_I4 and read through
    // EvaluateLong.
    m_minimumEq.SetText(BASICRUN_CONSTANT, "0.0");
    m_maximumEq.SetText(BASICRUN_CONSTANT, "100.0");
    m_formulas.Add(m_minimumEq, IDS_FORMULA_MINIMUM, VT_I4);
    m_formulas.Add(m_maximumEq, IDS_FORMULA_MAXIMUM, VT_I4);
}

CSpinnerRt::~CSpinnerRt() = default;

void CSpinnerRt::Serialize(CArchive& ar)
{
    CSpinnerOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_helpHotButton) << DWORD(m_valueId);
    } else {
        version.ReadTag();
        DWORD help = 0;
        DWORD id = 0;
        ar >> help >> id;
        m_helpHotButton = LONG(help);
        m_valueId = LONG(id);
    }
    // The formulas follow the branch, so store and load handle them in the same order.
    m_minimumEq.Serialize(ar);
    m_maximumEq.Serialize(ar);
}

void CSpinnerRt::CopyFrom(const CHyperBaseOb* base)
{
    CSpinnerOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CSpinnerRt*>(base);
    if (other == nullptr || other == this)
        return;
    // Unlike the base copy, range and position are copied too.
    m_minimum = other->m_minimum;
    m_maximum = other->m_maximum;
    m_position = other->m_position;
    m_helpHotButton = other->m_helpHotButton;
    m_valueId = other->m_valueId;
    // CopySpinnerFormula keeps a constant formula's value, not only its slot.
    CopySpinnerFormula(m_minimumEq, other->m_minimumEq);
    CopySpinnerFormula(m_maximumEq, other->m_maximumEq);
}

BOOL CSpinnerRt::CreateWnd(DWORD clearBits, DWORD setBits)
{
    const BOOL created = CSpinnerOb::CreateWnd(clearBits, setBits);
    // A new window shows what was pulled last: nothing the user changed yet.
    m_pulledPosition = GetPosition();
    // When creation fails, GetPosition falls back to m_position, so the mark still matches what
    // the object holds.
    return created;
}

void CSpinnerRt::BindScripts()
{
    CSpinnerOb::BindScripts();
    IVarGet* found = FindBoundVariable(*this, m_valueId);
    // Positions are integers: a variable of another type leaves the spinner unbound.
    m_variable = IsIntegerVariable(found) ? found : nullptr;
    // Formulas are bound before they are evaluated; the control's range is set only when it
    // differs from theirs.
    m_formulas.Bind(this);
    m_minimum = EvaluateLong(m_minimumEq);
    m_maximum = EvaluateLong(m_maximumEq);
    CSpinButtonCtrl* spinner = GetSpinner();
    if (spinner != nullptr) {
        int lower = 0;
        int upper = 0;
        spinner->GetRange32(lower, upper);
        if (lower != m_minimum || upper != m_maximum)
            spinner->SetRange32(m_minimum, m_maximum);
    }
    // Enabled starts from the object's own state; a bound variable must also accept GUI input.
    BOOL enabled = IsEnabled();
    if (m_valueId != 0 && m_variable != nullptr) {
        // The variable's value becomes the position; a BOOL reads as 0 or 1.
        m_position = GetIntegerValue(*m_variable);
        if (spinner != nullptr && spinner->GetPos32() != m_position)
            spinner->SetPos32(m_position);
        // The mark is what the control shows after it has taken the position, not the raw variable
        // value.
        m_pulledPosition = GetPosition();
        enabled = enabled && m_variable->CanUseGUI();
    }
    // Compared as bool so TRUE values other than 1 count as enabled.
    if (spinner != nullptr && bool(spinner->IsWindowEnabled()) != bool(enabled))
        spinner->EnableWindow(enabled);
}

void CSpinnerRt::RegisterName(BOOL remove)
{
    // The base runs first and saves the window's position; on removal the variable and formula
    // bindings are dropped until the next BindScripts.
    CSpinnerOb::RegisterName(remove);
    if (!remove)
        return;
    m_variable = nullptr;
    m_formulas.Reset();
}

void CSpinnerRt::GetScriptList(CScriptList& list)
{
    CSpinnerOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

void CSpinnerRt::UpdateHotSpots()
{
    // Hot spots are rebuilt: the help spot first when HelpHotButton is 1, then the base's.
    m_hotSpots.RemoveAll();
    if (m_helpHotButton == 1)
        AddHelpHotSpot(*this);
    CSpinnerOb::UpdateHotSpots();
}

BOOL CSpinnerRt::OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message)
{
    // Every hot spot is taken as the help spot; the spot and the coordinates are not used.
    return OnHelpHotSpot(commandId, message, m_valueId);
}

LONG CSpinnerRt::RefreshState(CDataExchange* dx)
{
    // Only a saving exchange pushes; a load, or no exchange at all, goes to the base.
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        return CSpinnerOb::RefreshState(dx);
    CSpinButtonCtrl* spinner = GetSpinner();
    // No variable, no window or a disabled control writes nothing and returns 0.
    if (m_variable == nullptr || spinner == nullptr || !spinner->IsWindowEnabled())
        return 0;
    const LONG position = spinner->GetPos32();
    // Untouched: what the control shows may be the variable's value held to the range, which
    // is no value the user gave.
    if (position == m_pulledPosition)
        return 0;
    // The mark moves before the compare, so the same position is not tried again at the next
    // record.
    m_pulledPosition = position;
    // A BOOL takes any position other than 0 as 1.
    const LONG taken = m_variable->GetType() == VARTYPE_BOOL ? LONG(position != 0) : position;
    // A BOOL holding true with the position at 5 gives taken 1, equal, so 0 is returned. A
    // position of 0 gives 0, so the variable is set to false.
    if (taken == GetIntegerValue(*m_variable))
        return 0;
    // The raw position is passed; SetIntegerValue itself turns it into a BOOL or DWORD.
    SetIntegerValue(*m_variable, position);
    return LONG(m_variable->GetStoreMask());
}

HRESULT CSpinnerRt::GetValueId(LONG* value)
{
    *value = m_valueId;
    return S_OK;
}

HRESULT CSpinnerRt::SetValueIdProperty(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

HRESULT CSpinnerRt::GetMinimumEq(LONG* value)
{
    *value = EvaluateLong(m_minimumEq);
    return S_OK;
}

HRESULT CSpinnerRt::SetMinimumEq(LONG value)
{
    // The number goes into the formula; m_minimum and the control's range follow only at the next
    // BindScripts.
    SetFormulaNumber(m_minimumEq, value);
    return S_OK;
}

HRESULT CSpinnerRt::GetMaximumEq(LONG* value)
{
    *value = EvaluateLong(m_maximumEq);
    return S_OK;
}

HRESULT CSpinnerRt::SetMaximumEq(LONG value)
{
    SetFormulaNumber(m_maximumEq, value);
    return S_OK;
}

void CSpinnerRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CSpinnerRt;
    // ValueID and the two limit formulas; this part goes ahead of the spinner's and the control's
    // parts.
    static const std::array members = {
        DispGet<T, &T::GetValueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::SetValueIdProperty>("ValueID", DISPID_VALUEID),
        DispGet<T, &T::GetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispPut<T, &T::SetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispGet<T, &T::GetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
        DispPut<T, &T::SetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CSpinnerOb::GetDispatchMap(parts);
}
