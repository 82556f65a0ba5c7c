/*
 * Implements three form objects: CTicksOb, a drawn scale of tick lines; CSliderOb, a slider backed
 * by a trackbar window in run mode and drawn as an imitation otherwise; and CSliderRt, which ties
 * the slider's position to a double variable. The position is kept as a logical value in
 * m_position, and for a vertical slider it is inverted to and from the trackbar's raw position by
 * RawOfLogical. Trackbar notifications reach Execute, which reads the window back into m_position
 * and reports the move. CSliderRt maps positions to values through limits evaluated from its
 * minimum and maximum formulas. It writes the value variable in RefreshState on the save pass and
 * echoes the value to an optional display variable. BindScripts must run before any of this, since
 * it looks up the variables, binds the formulas and pulls the variable's value into the position.
 */
#include "objects/sliderob.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/draw/drawroutines.h"
#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/wingdi.h"
#include "ui/controls.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// Without a clip box to go by (a DC without pixels of its own), at most this many lines.
constexpr LONGLONG kMaxUnclippedTicks = 0x8000;

// The slider imitation's measures, in form units at 100 %.
constexpr int kTickSpace = 8;      // taken for a row of ticks
constexpr int kChannelInset = 8;   // the channel's ends inside the rectangle
constexpr int kChannelWidth = 4;   // across
constexpr int kTickRowInset = 5;   // a tick row's ends inside the channel's
constexpr int kTickRowOffset = 14; // a tick row from the channel, across
constexpr int kThumbLength = 11;   // along the channel
constexpr int kThumbWidth = 22;    // across

// Only a control's own style bits come from a form: the window bits stay the object's.
constexpr DWORD kControlStyleBits = 0xFFFF;

// Copies a formula; a constant's text is then set again through SetText with its own kind.
void CopySliderFormula(CBasicRun& to, const CBasicRun& from)
{
    to.CopyFrom(from);
    if (to.m_kind == BASICRUN_CONSTANT)
        to.SetText(to.m_kind, to.m_text);
}

// Plain == says NaN differs from NaN, so both NaN also counts as the same here. A NaN variable is
// then not rewritten with NaN on every pass: (NaN, NaN) gives true, while (NaN, 1.0) gives false.
bool SameSliderValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The double variable of an id; none for another type.
IVarGet* FindDoubleVariable(const CHyperBaseOb& object, LONG id)
{
    // A bound variable of any type other than VARTYPE_DOUBLE gives nullptr, exactly as if nothing
    // were bound.
    IVarGet* variable = FindBoundVariable(object, id);
    return variable != nullptr && variable->GetType() == VARTYPE_DOUBLE ? variable : nullptr;
}

// Coordinates stay LONGLONG while they are summed and are clamped to LONG only at the GDI call.
void Line(CDC* dc, LONGLONG x1, LONGLONG y1, LONGLONG x2, LONGLONG y2)
{
    dc->MoveTo(ClampToLong(x1), ClampToLong(y1));
    dc->LineTo(ClampToLong(x2), ClampToLong(y2));
}

// The lines of a scale along one axis (vertical: the lines run across a vertical scale).
void DrawTickLines(CDC* dc, const CRect& rect, LONG intervals, BOOL farShort, BOOL vertical)
{
    // Zero or negative intervals draw nothing. This also keeps n at least 1, so the divisions by n
    // below are well defined.
    if (intervals < 1)
        return;
    const LONGLONG start = vertical ? rect.top : rect.left;
    const LONGLONG length = vertical ? LONGLONG(rect.bottom) - rect.top : LONGLONG(rect.right) - rect.left;
    const LONGLONG near = vertical ? rect.left : rect.top;
    const LONGLONG far = vertical ? rect.right : rect.bottom;
    // More intervals than units put a line on every unit, as the length's own count does.
    const LONGLONG n = std::min<LONGLONG>(intervals, std::max<LONGLONG>(length, 1));
    // Only the lines the clip box can show.
    LONGLONG first = 0;
    // By default every line is drawn, from index 0 to n inclusive, which is n + 1 lines for n
    // intervals.
    LONGLONG last = n;
    CRect clip;
    // Without a usable clip box the lines are drawn from the start, capped at kMaxUnclippedTicks.
    if (dc->GetClipBox(&clip) == ERROR || clip.IsRectEmpty()) {
        last = std::min(n, kMaxUnclippedTicks);
    } else if (length > 0) {
        // The clip box's extent along the axis, measured from start and held within [0, length].
        const LONGLONG lo = std::clamp<LONGLONG>((vertical ? clip.top : clip.left) - start, 0, length);
        const LONGLONG hi =
            std::clamp<LONGLONG>(LONGLONG(vertical ? clip.bottom : clip.right) - start, 0, length);
        // Clip offsets become line indices, with one extra line before and two after to absorb
        // truncation. For example, length 100, n 10 and a clip from 35 to 62 give first = 2 and
        // last = 8. Those lines sit at offsets 19 and 79, which covers 35 to 62.
        first = std::max<LONGLONG>(0, lo * n / length - 1);
        last = std::min<LONGLONG>(n, hi * n / length + 2);
    }
    for (LONGLONG i = first; i <= last; ++i) {
        // Integer division truncates toward zero, so i = 0 lands at start when n > 1. For i = n
        // the result is start + length - 1, the last unit inside the rectangle. With length 100
        // and n 4, i = 1 gives start + 24.
        const LONGLONG at = start + (i * length - 1) / n;
        LONGLONG from = near;
        LONGLONG to = far;
        // Both end lines span the full band. Each inner line loses one unit, at the far end when
        // farShort is set and at the near end otherwise.
        if (i != 0 && i != n) {
            if (farShort)
                --to;
            else
                ++from;
        }
        // A vertical scale's lines run horizontally at y = at; a horizontal scale's lines run
        // vertically at x = at.
        if (vertical)
            Line(dc, from, at, to, at);
        else
            Line(dc, at, from, at, to);
    }
}

} // namespace

// Uses the same formula as the line positions in DrawTickLines, so a caller can place something on
// the index'th line. Fewer than one interval gives start. For example, start 10, length 100, index
// 2 and intervals 4 give 10 + 199 / 4 = 59.
LONG TickOffset(LONG start, LONG length, LONG index, LONG intervals)
{
    if (intervals < 1)
        return start;
    return ClampToLong(LONGLONG(start) + (LONGLONG(index) * length - 1) / intervals);
}

void DrawTickScale(CDC* dc, const CRect& rect, LONG intervals, BOOL farShort)
{
    // Vertical only when strictly taller than wide, so a square scale is horizontal. The
    // differences are taken in LONGLONG so they cannot overflow.
    const BOOL vertical = LONGLONG(rect.right) - rect.left < LONGLONG(rect.bottom) - rect.top;
    DrawTickLines(dc, rect, intervals, farShort, vertical);
}

// ---- CTicksOb

IMPLEMENT_SERIAL(CTicksOb, CHyperOb, 0)

CTicksOb::CTicksOb() = default;
CTicksOb::~CTicksOb() = default;

// The CHyperOb share comes first, then the version tag, then four DWORDs. Loading reads them back
// in the same order, so both branches must change together.
void CTicksOb::Serialize(CArchive& ar)
{
    CHyperOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_backColor) << DWORD(m_foreColor) << DWORD(m_farShort) << DWORD(m_intervals);
        return;
    }
    version.ReadTag();
    DWORD back = 0;
    DWORD fore = 0;
    DWORD side = 0;
    DWORD intervals = 0;
    ar >> back >> fore >> side >> intervals;
    m_backColor = COLORREF(back);
    m_foreColor = COLORREF(fore);
    m_farShort = LONG(side);
    m_intervals = LONG(intervals);
}

void CTicksOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    // A source of another type, or this object itself, gets only the base share copied.
    const auto* other = dynamic_cast<const CTicksOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_farShort = other->m_farShort;
    m_intervals = other->m_intervals;
}

void CTicksOb::Draw(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom.
    CRect rect;
    GetDeviceRect(rect, nullptr);
    NormalizeRect(rect);
    // A transparent object keeps whatever lies behind it; otherwise the back colour is filled
    // first.
    if (!IsTransparent())
        dc->FillSolidRect(&rect, m_backColor);
    // The old pen is selected back before the CPen is destroyed at the end of scope, because a GDI
    // object should not be deleted while it is selected into a DC.
    CPen pen(PS_SOLID, 1, m_foreColor);
    CPen* old = dc->SelectObject(&pen);
    DrawTickScale(dc, rect, m_intervals, m_farShort != 0);
    dc->SelectObject(old);
}

// ---- CSliderOb

IMPLEMENT_SERIAL(CSliderOb, CHyperCtrl, 0)

CSliderOb::CSliderOb() = default;

CSliderOb::~CSliderOb()
{
    // The window goes inside the destructor body, before any member or base destructor runs.
    m_wnd.reset();
}

void CSliderOb::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // m_orientation, m_tickStyle and m_autoTicks are streamed as their own types, not as
        // DWORDs, so the loading side must read the same types.
        ar << DWORD(m_backColor) << m_orientation << m_tickStyle << DWORD(m_position) << m_autoTicks
           << DWORD(m_tickFrequency) << DWORD(m_accelerator);
        return;
    }
    version.ReadTag();
    DWORD back = 0;
    DWORD position = 0;
    DWORD frequency = 0;
    DWORD accelerator = 0;
    ar >> back >> m_orientation >> m_tickStyle >> position >> m_autoTicks >> frequency >> accelerator;
    m_backColor = COLORREF(back);
    m_position = LONG(position);
    m_tickFrequency = LONG(frequency);
    m_accelerator = LONG(accelerator);
}

void CSliderOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CSliderOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_accelerator = other->m_accelerator;
    m_orientation = other->m_orientation;
    m_tickStyle = other->m_tickStyle;
    m_position = other->m_position;
    m_autoTicks = other->m_autoTicks;
    m_tickFrequency = other->m_tickFrequency;
}

void CSliderOb::RegisterName(BOOL remove)
{
    // On registration the window is created only when a view exists, is not in edit mode and
    // already has a window to serve as parent. This happens before the base registration runs.
    if (!remove) {
        IHyperRunView* view = GetOwner();
        if (view != nullptr && !view->IsEditMode() && view->GetSafeHwnd() != nullptr)
            CreateCtrlWindow();
    }
    CHyperCtrl::RegisterName(remove);
}

CString CSliderOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPENAME_SLIDER);
}

LONG CSliderOb::TickInterval() const
{
    // Counts tick intervals as the position range divided by the frequency. For example, min 0,
    // max 100 and frequency 25 give 4. A frequency of zero or less gives 0, which GetWndStyle
    // turns into no ticks.
    if (m_tickFrequency <= 0)
        return 0;
    return LONG((LONGLONG(m_positionMax) - m_positionMin) / m_tickFrequency);
}

DWORD CSliderOb::GetWndStyle()
{
    // Only the low 16 bits of the three style fields are taken. With no tick interval, auto ticks
    // are removed and TBS_NOTICKS is set instead.
    DWORD own = (m_tickStyle | m_orientation | m_autoTicks) & kControlStyleBits;
    if (TickInterval() <= 0)
        own = (own & ~DWORD(TBS_AUTOTICKS)) | TBS_NOTICKS;
    return CHyperCtrl::GetWndStyle() | m_extraStyle | own;
}

CSliderCtrl* CSliderOb::MakeSliderWindow()
{
    return new CHyperSlider(this);
}

CSliderCtrl* CSliderOb::GetSlider() const
{
    // m_wnd is filled from MakeSliderWindow in CreateWnd, which is what the cast relies on.
    return HasWindow() ? static_cast<CSliderCtrl*>(m_wnd.get()) : nullptr;
}

LONG CSliderOb::ClampPosition(LONG position) const
{
    // A maximum below the minimum is raised to the minimum, which keeps std::clamp's lo <= hi
    // precondition. For example, min 10 and max 5 turn every position into 10.
    return std::clamp(position, m_positionMin, std::max(m_positionMin, m_positionMax));
}

LONG CSliderOb::RawOfLogical(LONG position) const
{
    if (!IsVertical())
        return position;
    // A vertical slider counts from the other end. With min 0 and max 100, logical 30 is raw 70.
    return ClampToLong(LONGLONG(m_positionMax) - m_positionMin - position);
}

LONG CSliderOb::GetLogicalPosition() const
{
    const CSliderCtrl* slider = GetSlider();
    // Without a window, the stored position is the truth, held within the range.
    if (slider == nullptr)
        return ClampPosition(m_position);
    // The inversion is its own inverse.
    return RawOfLogical(slider->GetPos());
}

void CSliderOb::SetLogicalPosition(LONG position)
{
    // Does nothing without a window. Callers set m_position themselves.
    if (CSliderCtrl* slider = GetSlider())
        slider->SetPos(RawOfLogical(ClampPosition(position)));
}

CRect CSliderOb::GetSliderPlace()
{
    return GetWindowPlace();
}

void CSliderOb::SetRect(const RECT& rect)
{
    CHyperOb::SetRect(rect);
    IHyperRunView* view = GetOwner();
    // Moves only a live window on a view with a page object. The place comes from GetSliderPlace,
    // so a derived class's narrowing applies.
    if (view != nullptr && view->GetPageObject() != nullptr && HasWindow()) {
        const CRect place = GetSliderPlace();
        m_wnd->MoveWindow(&place, TRUE);
    }
}

BOOL CSliderOb::CreateWnd(DWORD clearBits, DWORD setBits)
{
    // The old handle is kept so every exit, including failures, can report that the window
    // changed.
    const HWND before = m_wnd ? m_wnd->m_hWnd : nullptr;
    DestroyCtrlWindow();
    IHyperRunView* view = GetOwner();
    CWnd* parent = GetParentWnd();
    if (view == nullptr || parent == nullptr || parent->m_hWnd == nullptr) {
        ReportWindowChange(before);
        return FALSE;
    }
    // The unique_ptr frees the new control if Create fails. Ownership passes to m_wnd only after
    // full setup.
    std::unique_ptr<CSliderCtrl> slider(MakeSliderWindow());
    const DWORD style = MergeStyle(GetWndStyle(), clearBits, setBits);
    const CRect place = GetSliderPlace();
    if (!slider->Create(style, place, parent, view->AllocateControlId(this))) {
        ReportWindowChange(before);
        return FALSE;
    }
    // The range is set before the position, because a trackbar clamps SetPos to its current range.
    slider->SetRange(m_positionMin, m_positionMax, FALSE);
    slider->SetPos(RawOfLogical(ClampPosition(m_position)));
    if (const LONG interval = TickInterval(); interval > 0)
        slider->SetTicFreq(interval);
    m_wnd = std::move(slider);
    ReportWindowChange(before);
    return TRUE;
}

BOOL CSliderOb::CreateCtrlWindow()
{
    const BOOL created = CHyperCtrl::CreateCtrlWindow();
    // Runs whether or not creation succeeded; without a window, SetLogicalPosition does nothing.
    SetLogicalPosition(m_position);
    return created;
}

BOOL CSliderOb::PaintsItself()
{
    IHyperRunView* view = GetOwner();
    // True with no view or in run mode, where the trackbar window paints; false only in edit mode.
    return view == nullptr || !view->IsEditMode();
}

void CSliderOb::Execute(UINT, LPARAM code)
{
    if (GetSlider() == nullptr)
        return;
    // The thumb let go (the end of a drag, of a key held, of a click on the channel) ends the
    // operator's entry; each move before it is a step of it.
    const BOOL ends = code == TB_THUMBPOSITION || code == TB_ENDTRACK;
    // Each move sends the new position once. For a drag, TB_THUMBTRACK steps call
    // OnThumbMoved(TRUE), and a release that still moved calls it with FALSE.
    const LONG position = GetLogicalPosition();
    if (position != m_position) {
        m_position = position;
        OnThumbMoved(!ends);
    }
    if (ends)
        EndEntry();
}

void CSliderOb::OnThumbMoved(BOOL underWay)
{
    // A virtual hook, so a derived class can add to or replace the plain change report.
    ReportChange(underWay);
}

void CSliderOb::OnSliderStyleChanged()
{
    // Runs after a script puts a style property. The tick frequency is set again only when an
    // interval exists.
    OnUpdateStyle();
    if (CSliderCtrl* slider = GetSlider()) {
        if (const LONG interval = TickInterval(); interval > 0)
            slider->SetTicFreq(interval);
        // An orientation turned the other way reads the raw position the other way.
        SetLogicalPosition(m_position);
    }
}

void CSliderOb::DrawImitation(CDC* dc)
{
    // In logical units: the view's DC maps them through the zoom.
    CRect rect;
    GetDeviceRect(rect, nullptr);
    NormalizeRect(rect);
    dc->FillSolidRect(&rect, GetSysColor(COLOR_BTNFACE));
    const BOOL vertical = IsVertical();
    // Ticks appear only with the auto-ticks bit and a positive interval.
    const BOOL ticks = (m_autoTicks & TBS_AUTOTICKS) != 0 && TickInterval() > 0;
    // Rows of ticks before (top, left) and after (bottom, right) the channel.
    const BOOL before = m_tickStyle != 0;
    const BOOL after = m_tickStyle != TBS_TOP;

    // Along and across the channel, whichever way the slider stands.
    LONGLONG alongStart = vertical ? rect.top : rect.left;
    LONGLONG alongEnd = vertical ? rect.bottom : rect.right;
    LONGLONG acrossStart = vertical ? rect.left : rect.top;
    LONGLONG acrossEnd = vertical ? rect.right : rect.bottom;
    // Each side with ticks gives up kTickSpace, so the channel is centred in what remains.
    if (ticks) {
        if (before)
            acrossStart += kTickSpace;
        if (after)
            acrossEnd -= kTickSpace;
    }
    const LONGLONG middle = (acrossStart + acrossEnd) / 2;
    const LONGLONG channelStart = alongStart + kChannelInset;
    const LONGLONG channelEnd = alongEnd - kChannelInset;
    // Maps along and across onto x and y for either orientation, clamping every coordinate to
    // LONG.
    auto box = [vertical](LONGLONG along1, LONGLONG across1, LONGLONG along2, LONGLONG across2) {
        return vertical ? CRect(ClampToLong(across1), ClampToLong(along1), ClampToLong(across2),
                                ClampToLong(along2))
                        : CRect(ClampToLong(along1), ClampToLong(across1), ClampToLong(along2),
                                ClampToLong(across2));
    };
    const CRect channel =
        box(channelStart, middle - kChannelWidth / 2, channelEnd, middle + kChannelWidth / 2);
    // An empty channel, from a rectangle too small, is not drawn.
    if (channel.right > channel.left && channel.bottom > channel.top) {
        // Sunken: shadow above and left, a dark line inside it, highlight below and right.
        CRect edge = channel;
        dc->FillSolidRect(edge.left, edge.top, edge.Width(), 1, GetSysColor(COLOR_BTNSHADOW));
        dc->FillSolidRect(edge.left, edge.top, 1, edge.Height(), GetSysColor(COLOR_BTNSHADOW));
        dc->FillSolidRect(edge.left, edge.bottom - 1, edge.Width(), 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        dc->FillSolidRect(edge.right - 1, edge.top, 1, edge.Height(), GetSysColor(COLOR_BTNHIGHLIGHT));
        if (edge.Width() > 2 && edge.Height() > 2) {
            dc->FillSolidRect(edge.left + 1, edge.top + 1, edge.Width() - 2, 1, GetSysColor(COLOR_BTNTEXT));
            dc->FillSolidRect(edge.left + 1, edge.top + 1, 1, edge.Height() - 2, GetSysColor(COLOR_BTNTEXT));
        }
    }

    if (ticks) {
        CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
        CPen* old = dc->SelectObject(&pen);
        // Horizontally, a rectangle 0..200 by 0..40 with ticks on both sides gives a channel at y
        // 18..22 and x 8..192. The before row is at y 4..8, the after row at y 32..36, and both
        // rows span x 13..187.
        const LONGLONG rowStart = channelStart + kTickRowInset;
        const LONGLONG rowEnd = channelEnd - kTickRowInset;
        const LONGLONG rowLow = middle - kChannelWidth / 2;
        const LONGLONG rowHigh = middle + kChannelWidth / 2;
        // The inner ticks reach the channel's side of their row.
        if (before)
            DrawTickLines(dc, box(rowStart, rowLow - kTickRowOffset, rowEnd, rowHigh - kTickRowOffset),
                          m_tickFrequency, FALSE, vertical);
        if (after)
            DrawTickLines(dc, box(rowStart, rowLow + kTickRowOffset, rowEnd, rowHigh + kTickRowOffset),
                          m_tickFrequency, TRUE, vertical);
        dc->SelectObject(old);
    }

    // The thumb at the raw position along the channel.
    const LONGLONG span = std::max<LONGLONG>(LONGLONG(m_positionMax) - m_positionMin, 1);
    const LONGLONG travel = channelEnd - channelStart - kThumbLength;
    const LONG raw = RawOfLogical(GetLogicalPosition());
    // Rounds half up. With a channel from 8 to 192, travel is 173; range 0..100 and raw 50 give an
    // offset of 87 and a thumb starting at 95.
    const double offset =
        std::floor(double(travel) * double(LONGLONG(raw) - m_positionMin) / double(span) + 0.5);
    const LONGLONG thumbStart =
        channelStart + LONGLONG(std::clamp(offset, -double(kCoordinateLimit), double(kCoordinateLimit)));
    const CRect thumb =
        box(thumbStart, middle - kThumbWidth / 2, thumbStart + kThumbLength, middle + kThumbWidth / 2);
    dc->FillSolidRect(&thumb, GetSysColor(COLOR_BTNFACE));
    Draw3DBox(dc, thumb, 0, 1, GetSysColor(COLOR_BTNHIGHLIGHT), 1, GetSysColor(COLOR_BTNSHADOW));
    // The point mark is drawn only when neither TBS_BOTH bit is set. It is a 2 by 2 square, 3
    // units in from the top or left side for TBS_TOP and 16 units in otherwise.
    if ((m_tickStyle & TBS_BOTH) == 0) {
        const int side = (m_tickStyle & TBS_TOP) ? 3 : 16;
        const CRect mark =
            vertical ? CRect(thumb.left + side, thumb.top + 4, thumb.left + side + 2, thumb.top + 6)
                     : CRect(thumb.left + 4, thumb.top + side, thumb.left + 6, thumb.top + side + 2);
        dc->FillSolidRect(&mark, GetSysColor(COLOR_BTNTEXT));
    }
}

HRESULT CSliderOb::GetAcceleratorProperty(LONG* value)
{
    *value = m_accelerator;
    return S_OK;
}

HRESULT CSliderOb::SetAcceleratorProperty(LONG value)
{
    SetAccelerator(*this, m_accelerator, value);
    return S_OK;
}

HRESULT CSliderOb::DispRunChange()
{
    RunClick();
    return S_OK;
}

void CSliderOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CSliderOb;
    // Built once. Each style put stores the field and then calls OnSliderStyleChanged. This
    // class's entries go into parts ahead of CHyperCtrl's.
    static const std::array members = {
        DispGet<T, &T::GetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR),
        DispPut<T, &T::SetAcceleratorProperty>("Accelerator", DISPID_ACCELERATOR),
        DispMemberGet<T, &T::m_orientation>("Orientation", DISPID_ORIENTATION),
        DispMemberPut<T, &T::m_orientation, &T::OnSliderStyleChanged>("Orientation", DISPID_ORIENTATION),
        DispMemberGet<T, &T::m_tickStyle>("TickStyle", DISPID_TICKSTYLE),
        DispMemberPut<T, &T::m_tickStyle, &T::OnSliderStyleChanged>("TickStyle", DISPID_TICKSTYLE),
        DispMemberGet<T, &T::m_autoTicks>("AutoTicks", DISPID_AUTOTICKS),
        DispMemberPut<T, &T::m_autoTicks, &T::OnSliderStyleChanged>("AutoTicks", DISPID_AUTOTICKS),
        DispMethod<T, &T::DispRunChange>("RunChange", DISPID_RUNCHANGE),
        DispMemberGet<T, &T::m_tickFrequency>("TickFrequency", DISPID_TICKFREQUENCY),
        DispMemberPut<T, &T::m_tickFrequency, &T::OnSliderStyleChanged>("TickFrequency",
                                                                        DISPID_TICKFREQUENCY),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CSliderRt

IMPLEMENT_SERIAL(CSliderRt, CSliderOb, 0)

CSliderRt::CSliderRt()
{
    // The limits default to constant formulas 0 and 100. They are registered with m_formulas as
    // doubles, so they are bound, reset and listed together.
    m_minimumEq.SetText(BASICRUN_CONSTANT, "0.0");
    m_maximumEq.SetText(BASICRUN_CONSTANT, "100.0");
    m_formulas.Add(m_minimumEq, IDS_FORMULA_MINIMUM, VT_R8);
    m_formulas.Add(m_maximumEq, IDS_FORMULA_MAXIMUM, VT_R8);
}

CSliderRt::~CSliderRt() = default;

void CSliderRt::Serialize(CArchive& ar)
{
    CSliderOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // The display id is always written, but it is read only from archives with a version above
        // 0. Older archives leave m_displayId at its initial value.
        ar << DWORD(m_helpHotButton) << DWORD(m_valueId);
        m_minimumEq.Serialize(ar);
        m_maximumEq.Serialize(ar);
        ar << DWORD(m_displayId);
        return;
    }
    version.ReadTag();
    DWORD help = 0;
    DWORD id = 0;
    ar >> help >> id;
    m_helpHotButton = LONG(help);
    m_valueId = LONG(id);
    m_minimumEq.Serialize(ar);
    m_maximumEq.Serialize(ar);
    if (version.GetVersion() > 0) {
        DWORD display = 0;
        ar >> display;
        m_displayId = LONG(display);
    }
}

void CSliderRt::CopyFrom(const CHyperBaseOb* base)
{
    CSliderOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CSliderRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_positionMin = other->m_positionMin;
    m_positionMax = other->m_positionMax;
    m_position = other->m_position;
    m_helpHotButton = other->m_helpHotButton;
    m_valueId = other->m_valueId;
    // Formulas go through CopySliderFormula, so a constant's text is set again on the copy.
    CopySliderFormula(m_minimumEq, other->m_minimumEq);
    CopySliderFormula(m_maximumEq, other->m_maximumEq);
    m_displayId = other->m_displayId;
}

void CSliderRt::EvaluateLimits()
{
    // Called before every conversion between position and value, so each one uses the formulas'
    // current results.
    m_minimum = EvaluateDouble(m_minimumEq);
    m_maximum = EvaluateDouble(m_maximumEq);
}

double CSliderRt::ValueOfPosition(LONG position) const
{
    // Linear mapping. With positions 0..100 and limits 0..10, position 25 gives 2.5. A zero
    // position span gives the minimum.
    const double span = double(LONGLONG(m_positionMax) - m_positionMin);
    if (span == 0.0)
        return m_minimum;
    return m_minimum + double(LONGLONG(position) - m_positionMin) * (m_maximum - m_minimum) / span;
}

LONG CSliderRt::PositionOfValue(double value) const
{
    const double range = m_maximum - m_minimum;
    const double span = double(LONGLONG(m_positionMax) - m_positionMin);
    // Equal limits have no position of their own; NaN fails every comparison.
    if (!(range != 0.0))
        return m_positionMin;
    // Rounds to the nearest position. With span 100 and limits 0..10, value 2.46 gives 25 steps. A
    // value at or below the minimum, a NaN, or a value on the wrong side of reversed limits gives
    // m_positionMin; a value at or beyond the maximum gives the clamped m_positionMax.
    const double steps = std::floor(span * (value - m_minimum) / range + 0.5);
    if (!(steps > 0.0))
        return m_positionMin;
    if (steps >= span)
        return ClampPosition(m_positionMax);
    return LONG(LONGLONG(steps) + m_positionMin);
}

void CSliderRt::EchoToDisplay(double value)
{
    // Writes only when the display actually differs, with NaN counting as equal to NaN.
    if (m_displayVariable != nullptr && !SameSliderValue(m_displayVariable->GetValueByGUI(), value))
        m_displayVariable->SetValueByGUI(value);
}

void CSliderRt::BindScripts()
{
    CSliderOb::BindScripts();
    // The value and its echo are doubles: a variable of another type leaves the slider unbound.
    m_valueVariable = FindDoubleVariable(*this, m_valueId);
    m_formulas.Bind(this);
    EvaluateLimits();
    m_displayVariable = FindDoubleVariable(*this, m_displayId);
    BOOL enabled = IsEnabled();
    // An id of 0 means no value. A bound value is echoed, turned into a position and pushed to the
    // window. m_pulledPosition then records it so RefreshState does not write back a rounding of
    // the variable.
    if (m_valueId != 0 && m_valueVariable != nullptr) {
        const double value = m_valueVariable->GetValueByGUI();
        EchoToDisplay(value);
        m_position = PositionOfValue(value);
        if (GetSlider() != nullptr && GetLogicalPosition() != m_position)
            SetLogicalPosition(m_position);
        m_pulledPosition = GetLogicalPosition();
        // A variable that refuses GUI input disables the window even if the object itself is
        // enabled.
        enabled = enabled && m_valueVariable->CanUseGUI();
    }
    CSliderCtrl* slider = GetSlider();
    if (slider != nullptr && bool(slider->IsWindowEnabled()) != bool(enabled))
        slider->EnableWindow(enabled);
}

void CSliderRt::RegisterName(BOOL remove)
{
    CSliderOb::RegisterName(remove);
    if (!remove)
        return;
    // On removal the variable pointers and formula bindings are dropped after the base
    // unregisters.
    m_valueVariable = nullptr;
    m_displayVariable = nullptr;
    m_formulas.Reset();
}

BOOL CSliderRt::CreateWnd(DWORD clearBits, DWORD setBits)
{
    const BOOL created = CSliderOb::CreateWnd(clearBits, setBits);
    // A new window shows what was pulled last: no thumb the user moved yet.
    m_pulledPosition = GetLogicalPosition();
    return created;
}

void CSliderRt::Execute(UINT controlId, LPARAM code)
{
    const LONG before = m_position;
    CSliderOb::Execute(controlId, code);
    // Only a real move with a bound display echoes. The value variable itself is written later, in
    // RefreshState.
    if (m_position == before || m_displayVariable == nullptr)
        return;
    EvaluateLimits();
    EchoToDisplay(ValueOfPosition(m_position));
    if (IHyperRunView* view = GetOwner())
        view->PumpData(FALSE);
}

void CSliderRt::GetScriptList(CScriptList& list)
{
    CSliderOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

void CSliderRt::UpdateHotSpots()
{
    // Cleared first, so repeated calls do not pile up help spots.
    m_hotSpots.RemoveAll();
    if (m_helpHotButton == 1)
        AddHelpHotSpot(*this);
    CSliderOb::UpdateHotSpots();
}

BOOL CSliderRt::OnHotSpot(UINT commandId, CHotSpotOb*, int, int, UINT message)
{
    // Any hot spot on this object opens help for the value's id.
    return OnHelpHotSpot(commandId, message, m_valueId);
}

void CSliderRt::GetDeviceRect(CRect& rect, CDC* dc)
{
    CSliderOb::GetDeviceRect(rect, dc);
    // The drawn rectangle and the window place are narrowed by the same margin, so the imitation
    // matches the live window.
    NarrowForHelpHotSpot(rect, m_helpHotButton, kHelpSpotMarginSlider);
}

CRect CSliderRt::GetSliderPlace()
{
    CRect place = CSliderOb::GetSliderPlace();
    NarrowForHelpHotSpot(place, m_helpHotButton, kHelpSpotMarginSlider);
    return place;
}

LONG CSliderRt::RefreshState(CDataExchange* dx)
{
    // Only the save pass is handled here. It returns the variable's store mask when it writes and
    // 0 otherwise.
    if (dx == nullptr || !dx->m_bSaveAndValidate)
        return CSliderOb::RefreshState(dx);
    CSliderCtrl* slider = GetSlider();
    // An unbound variable, a missing window or a disabled window writes nothing.
    if (m_valueVariable == nullptr || slider == nullptr || !slider->IsWindowEnabled())
        return 0;
    const LONG position = GetLogicalPosition();
    // Untouched: the thumb shows the variable's value rounded to a position, which is no
    // value the user gave.
    if (position == m_pulledPosition)
        return 0;
    m_pulledPosition = position;
    EvaluateLimits();
    const double value = ValueOfPosition(position);
    // A value equal to the variable's, including NaN against NaN, is not written again.
    if (SameSliderValue(value, m_valueVariable->GetValueByGUI()))
        return 0;
    m_valueVariable->SetValueByGUI(value);
    EchoToDisplay(value);
    return LONG(m_valueVariable->GetStoreMask());
}

HRESULT CSliderRt::GetValue(double* value)
{
    // The value comes from the current position, not from the variable, so it is always a rounded
    // position's value.
    EvaluateLimits();
    *value = ValueOfPosition(GetLogicalPosition());
    return S_OK;
}

HRESULT CSliderRt::SetValue(double value)
{
    EvaluateLimits();
    const LONG position = PositionOfValue(value);
    // Without a window only the stored position changes, and no change is reported.
    if (GetSlider() == nullptr) {
        m_position = position;
        return S_OK;
    }
    // Only a move is a change: a Change script that sets the value it has ends there.
    if (position == GetLogicalPosition())
        return S_OK;
    SetLogicalPosition(position);
    m_position = position;
    // The view is told only after both the window and m_position moved.
    if (IHyperRunView* view = GetOwner())
        view->OnObjectChanged(this);
    return S_OK;
}

HRESULT CSliderRt::GetValueId(LONG* value)
{
    *value = m_valueId;
    return S_OK;
}

HRESULT CSliderRt::SetValueIdProperty(LONG value)
{
    SetValueId(*this, m_valueId, value);
    return S_OK;
}

HRESULT CSliderRt::GetMinimumEq(double* value)
{
    *value = EvaluateDouble(m_minimumEq);
    return S_OK;
}

HRESULT CSliderRt::SetMinimumEq(double value)
{
    SetFormulaNumber(m_minimumEq, value);
    return S_OK;
}

HRESULT CSliderRt::GetMaximumEq(double* value)
{
    *value = EvaluateDouble(m_maximumEq);
    return S_OK;
}

HRESULT CSliderRt::SetMaximumEq(double value)
{
    SetFormulaNumber(m_maximumEq, value);
    return S_OK;
}

HRESULT CSliderRt::GetDisplayId(LONG* value)
{
    *value = m_displayId;
    return S_OK;
}

HRESULT CSliderRt::SetDisplayId(LONG value)
{
    m_displayId = value;
    CViewBusyScope busy(GetOwner());
    // Rebinding looks up the new display variable and, when a value is bound, echoes the value
    // into it at once. The busy scope spans both calls.
    BindScripts();
    PumpData(0);
    return S_OK;
}

HRESULT CSliderRt::GetHelpHotButton(LONG* value)
{
    *value = m_helpHotButton;
    return S_OK;
}

HRESULT CSliderRt::SetHelpHotButtonProperty(LONG value)
{
    SetHelpHotButton(*this, m_helpHotButton, value);
    return S_OK;
}

void CSliderRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CSliderRt;
    // Value is listed under its own id and again, unnamed, under DISPID_VALUE, the default-member
    // id, so both reach the same get and put.
    static const std::array members = {
        DispGet<T, &T::GetValue>("Value", DISPID_VALUEPROPERTY),
        DispPut<T, &T::SetValue>("Value", DISPID_VALUEPROPERTY),
        DispGet<T, &T::GetValue>(nullptr, DISPID_VALUE),
        DispPut<T, &T::SetValue>(nullptr, DISPID_VALUE),
        DispGet<T, &T::GetValueId>("ValueID", DISPID_VALUEID),
        DispPut<T, &T::SetValueIdProperty>("ValueID", DISPID_VALUEID),
        DispGet<T, &T::GetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispPut<T, &T::SetMinimumEq>("MinimumEq", DISPID_MINIMUMEQ),
        DispGet<T, &T::GetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
        DispPut<T, &T::SetMaximumEq>("MaximumEq", DISPID_MAXIMUMEQ),
        DispGet<T, &T::GetDisplayId>("DisplayID", DISPID_DISPLAYID),
        DispPut<T, &T::SetDisplayId>("DisplayID", DISPID_DISPLAYID),
        DispGet<T, &T::GetHelpHotButton>("HelpHotButton", DISPID_HELPHOTBUTTON),
        DispPut<T, &T::SetHelpHotButtonProperty>("HelpHotButton", DISPID_HELPHOTBUTTON),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CSliderOb::GetDispatchMap(parts);
}
