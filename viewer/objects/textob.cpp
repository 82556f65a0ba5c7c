#include "objects/textob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "resstring.h"

#include <algorithm>
#include <array>
#include <cmath>

IMPLEMENT_SERIAL(CTextOb, CBorderOb, 0)
IMPLEMENT_SERIAL(CTextRt, CTextOb, 0)

namespace {

// The largest off-screen picture of a text drawn below 100 %.
constexpr LONGLONG kMaxTextPixels = LONGLONG(1) << 24;

// The script list's type of a value that is shown as it comes (a VARIANT).
constexpr VARTYPE kValueResultType = VT_VARIANT;

// The escapement of a text turned with its object: the angle in tenths of a degree, turned the
// other way. An angle from a form may be anything: a whole number of turns is taken off first
// and what is no number is level.
LONG EscapementOfAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    return LONG(std::fmod(degrees, 360.0) * -10.0);
}

} // namespace

// ---- CTextOb

CTextOb::CTextOb()
{
    // A text has no outline unless it asks for one.
    m_penWidth = 0;
}

CTextOb::~CTextOb() = default;

void CTextOb::Serialize(CArchive& ar)
{
    CBorderOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_text << DWORD(m_alignment);
        m_font.Serialize(ar);
        ar << m_font.m_logFont.lfEscapement;
        return;
    }
    const BOOL tagged = version.ReadTag();
    DWORD alignment = 0;
    ar >> m_text >> alignment;
    m_alignment = LONG(alignment);
    if (!tagged || version.GetVersion() == 0) {
        DWORD fore = 0, back = 0;
        ar >> fore >> back;
        m_foreColor = fore;
        m_backColor = back;
    }
    m_font.Serialize(ar);
    LONG escapement = 0;
    ar >> escapement;
    m_font.m_logFont.lfEscapement = escapement;
}

void CTextOb::CopyFrom(const CHyperBaseOb* base)
{
    CBorderOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CTextOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_text = other->m_text;
    m_alignment = other->m_alignment;
}

CString CTextOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_TEXTOB);
}

int CTextOb::HitTestPoint(int x, int y)
{
    return CHyperOb::HitTestPoint(x, y);
}

BOOL CTextOb::CanRotate() const
{
    return m_text.Find('\n') < 0 && m_scalableFont;
}

UINT CTextOb::GetDrawTextAlign() const
{
    return DrawTextAlignOf(m_alignment);
}

CRect CTextOb::GetTextArea()
{
    CRect area;
    GetDeviceRect(area, nullptr);
    // A pen width from a form may be anything; each edge is kept within the coordinates'
    // limit, so that widths and centres fit in an int.
    const LONGLONG inset =
        std::clamp<LONGLONG>(LONGLONG(m_penWidth) + 1, -kCoordinateLimit, kCoordinateLimit);
    return CRect(ClampCoordinate(area.left + inset), ClampCoordinate(area.top + inset),
                 ClampCoordinate(area.right - inset), ClampCoordinate(area.bottom - inset));
}

void CTextOb::Invalidate(int recalculate, CDC* dc)
{
    IHyperRunView* view = GetOwner();
    if (m_text.IsEmpty() || m_groupIndex >= 0 || IsRotated() || view == nullptr) {
        CBorderOb::Invalidate(recalculate, dc);
        return;
    }
    CRect measured = GetTextArea();
    if (CDC* client = view->GetDC()) {
        CFont font;
        const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
        font.CreateFontIndirect(&resolved);
        CFont* oldFont = client->SelectObject(&font);
        measured.bottom = ClampCoordinate(LONGLONG(measured.bottom) + 1000);
        client->DrawText(m_text, &measured, DT_CALCRECT | DT_WORDBREAK | GetDrawTextAlign());
        client->SelectObject(oldFont);
        view->ReleaseDC(client);
        CRect rect = EnsureTransform()->m_rect;
        const LONGLONG needed = LONGLONG(measured.bottom) + m_penWidth + 1;
        if (rect.bottom < needed) {
            rect.bottom = ClampCoordinate(needed);
            SetRect(rect);
        }
    }
    CBorderOb::Invalidate(TRUE, dc);
}

void CTextOb::Draw(CDC* dc)
{
    CBorderOb::Draw(dc);
    // The Enable condition may run a script, which may fail: asked before anything is selected.
    COLORREF colour = 0;
    GetForeColor(colour);
    if (m_enable.GetLong(nullptr) == 0)
        colour = ::GetSysColor(COLOR_GRAYTEXT);
    const CRect area = GetTextArea();
    m_workRects[0] = area;
    IHyperRunView* view = GetOwner();

    // Below 100 % the text is drawn at full size beside the page and shrunk onto it, so that
    // small text stays legible. Only the part of the area that the DC shows goes off screen, and
    // none larger than kMaxTextPixels (a page filled with text at a small zoom draws it
    // straight onto the page).
    CRect shown;
    if (view != nullptr && view->GetZoom() < 100 && !dc->IsPrinting() && dc->GetClipBox(&shown) != ERROR)
        shown.IntersectRect(&shown, &area);
    else
        shown.SetRectEmpty();
    if (LONGLONG(shown.Width()) * shown.Height() > kMaxTextPixels)
        shown.SetRectEmpty();
    CDC memory;
    CBitmap bitmap;
    CBitmap* oldBitmap = nullptr;
    CDC* target = dc;
    if (!shown.IsRectEmpty() && memory.CreateCompatibleDC(dc) &&
        bitmap.CreateCompatibleBitmap(dc, shown.Width(), shown.Height())) {
        memory.SetMapMode(MM_TEXT);
        memory.SetViewportOrg(-shown.left, -shown.top);
        oldBitmap = memory.SelectObject(&bitmap);
        memory.BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), dc, shown.left, shown.top,
                      SRCCOPY);
        target = &memory;
    }

    LOGFONT logFont = ResolveFont(&m_font.m_logFont);
    logFont.lfEscapement = m_font.m_logFont.lfEscapement;
    logFont.lfOrientation = logFont.lfEscapement;
    CFont font;
    font.CreateFontIndirect(&logFont);
    CFont* oldFont = target->SelectObject(&font);
    const CSize extent = target->GetTextExtent(m_text);
    // As the font's face says: raster faces cannot turn, and a turned text in one stays level.
    TEXTMETRIC metrics{};
    m_scalableFont = target->GetTextMetrics(&metrics) && (metrics.tmPitchAndFamily & TMPF_VECTOR) != 0;
    CFont turned;
    if (m_scalableFont && IsRotated()) {
        logFont.lfEscapement = logFont.lfOrientation = EscapementOfAngle(GetAngle());
        turned.CreateFontIndirect(&logFont);
        target->SelectObject(&turned);
    }

    const COLORREF oldColour = target->SetTextColor(colour);
    const int oldMode = target->SetBkMode(TRANSPARENT);

    if (logFont.lfEscapement == 0) {
        const UINT format = DT_WORDBREAK | GetDrawTextAlign();
        CRect text = area;
        target->DrawText(m_text, &text, format | DT_CALCRECT);
        text.IntersectRect(&text, &area);
        const LONGLONG freeHeight = LONGLONG(area.Height()) - text.Height();
        const LONGLONG freeWidth = LONGLONG(area.Width()) - text.Width();
        LONGLONG dx = 0;
        if (m_alignment == AlignRight)
            dx = freeWidth;
        else if (m_alignment != AlignLeft)
            dx = freeWidth / 2;
        const LONGLONG dy = KeepTextAtTop() ? 0 : freeHeight / 2;
        text.OffsetRect(int(std::clamp<LONGLONG>(dx, -kCoordinateLimit, kCoordinateLimit)),
                        int(std::clamp<LONGLONG>(dy, -kCoordinateLimit, kCoordinateLimit)));
        target->DrawText(m_text, &text, format);
        m_workRects[1] = text;
    } else {
        const CPoint centre = area.CenterPoint();
        const CRect& unturned = EnsureTransform()->m_rotatedBounds;
        const LONGLONG width = LONGLONG(unturned.right) - unturned.left;
        const LONGLONG drawnWidth = std::min<LONGLONG>(extent.cx, width);
        LONGLONG x = centre.x - extent.cx / 2;
        const LONGLONG y = centre.y - extent.cy / 2;
        if (m_alignment == AlignLeft)
            x = centre.x - width / 2;
        else if (m_alignment == AlignRight)
            x = centre.x + width / 2 - drawnWidth;
        const CPoint start = RotatePoint(CPoint(ClampCoordinate(x), ClampCoordinate(y)), centre,
                                         IsRotated() ? GetAngle() : 0.0);
        target->TextOut(start.x, start.y, m_text);
    }

    target->SetBkMode(oldMode);
    target->SetTextColor(oldColour);
    target->SelectObject(oldFont);
    if (target == &memory) {
        const int oldStretch = dc->SetStretchBltMode(BLACKONWHITE);
        dc->BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), &memory, shown.left, shown.top,
                   SRCCOPY);
        dc->SetStretchBltMode(oldStretch);
        memory.SelectObject(oldBitmap);
    }
}

HRESULT CTextOb::GetOrientation(LONG* escapement)
{
    *escapement = m_font.m_logFont.lfEscapement;
    return S_OK;
}

HRESULT CTextOb::SetOrientation(LONG escapement)
{
    m_font.m_logFont.lfEscapement = escapement;
    OnUpdate();
    return S_OK;
}

void CTextOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CTextOb;
    static const std::array members = {
        DispMemberGet<T, &T::m_text>("Text", DISPID_TEXTPROPERTY),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>("Text", DISPID_TEXTPROPERTY),
        DispMemberGet<T, &T::m_alignment>("Alignment", DISPID_ALIGNMENT),
        DispMemberPut<T, &T::m_alignment, &T::OnUpdate>("Alignment", DISPID_ALIGNMENT),
        DispGet<T, &T::GetOrientation>("Orientation", DISPID_ORIENTATION),
        DispPut<T, &T::SetOrientation>("Orientation", DISPID_ORIENTATION),
        // The object's default value is its text.
        DispMemberGet<T, &T::m_text>(nullptr, DISPID_VALUE),
        DispMemberPut<T, &T::m_text, &T::OnUpdate>(nullptr, DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CBorderOb::GetDispatchMap(parts);
}

// ---- CTextRt

CTextRt::CTextRt()
{
    m_value.SetText(kDefaultValueKind, "$");
    m_formulas.Add(m_value, IDS_FORMULA_VALUE, kValueResultType);
    CString text;
    if (LoadResourceString(IDS_TEXT_DEFAULT_VALUE, text))
        m_text = text;
}

CTextRt::~CTextRt() = default;

void CTextRt::Serialize(CArchive& ar)
{
    CTextOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        m_value.Serialize(ar);
        ar << m_format;
        return;
    }
    const BOOL tagged = version.ReadTag();
    if (tagged && version.GetVersion() >= 1) {
        m_value.Serialize(ar);
    } else {
        DWORD kind = 0;
        ar >> kind;
        m_value.SetText(LONG(kind), "$");
    }
    ar >> m_format;
}

void CTextRt::CopyFrom(const CHyperBaseOb* base)
{
    CTextOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CTextRt*>(base);
    if (other == nullptr || other == this)
        return;
    m_value.CopyFrom(other->m_value);
    m_format = other->m_format;
}

CString CTextRt::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_TEXTRT);
}

BOOL CTextRt::PumpData(int flag)
{
    const BOOL changed = CTextOb::PumpData(flag);
    CString shown = m_value.GetText(m_format, nullptr);
    if (shown.IsEmpty())
        LoadResourceString(IDS_TEXT_EMPTY_VALUE, shown);
    // Compared as shown, so an empty value repaints once, not at every pass.
    if (shown == m_text)
        return changed;
    m_text = shown;
    return TRUE;
}

void CTextRt::BindScripts()
{
    CTextOb::BindScripts();
    m_formulas.Bind(this);
}

void CTextRt::RegisterName(BOOL remove)
{
    if (remove)
        m_formulas.Reset();
    CTextOb::RegisterName(remove);
}

void CTextRt::GetScriptList(CScriptList& list)
{
    CTextOb::GetScriptList(list);
    m_formulas.AppendScriptList(list);
}

void CTextRt::Draw(CDC* dc)
{
    // Put back also when the Enable condition's script fails during the drawing.
    struct SRestore
    {
        CTextRt& text;
        COLORREF back;
        ~SRestore()
        {
            text.m_backColor = back;
            text.m_workRects[0].SetRectEmpty();
            text.m_workRects[1].SetRectEmpty();
        }
    } restore{*this, m_backColor};
    COLORREF resolved = 0;
    GetBackColor(resolved);
    m_backColor = resolved;
    CTextOb::Draw(dc);
}

void CTextRt::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CTextRt;
    static const std::array members = {
        DispMemberGet<T, &T::m_format>("Format", DISPID_FORMAT),
        DispMemberPut<T, &T::m_format, &T::OnUpdate>("Format", DISPID_FORMAT),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CTextOb::GetDispatchMap(parts);
}
