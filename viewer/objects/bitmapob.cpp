/*
 * Draws a form's picture object and serialises it after the base share as a version tag, back
 * colour, picture record and layout. Invalidate compares the picture with m_lastShown and has
 * ReloadPicture rebuild the off-screen picture when it changed; ReloadPicture also sizes an
 * unturned LayoutOwnSize object to that picture. Draw places the off-screen picture by m_layout,
 * or sends a turned object to DrawTurned, which masks a rotated copy onto the DC. The automation
 * setters release the off-screen picture and call OnUpdate, so the next draw makes it again.
 */
#include "objects/bitmapob.h"

#include "objects/borderob.h"

#include "model/geometry.h"
#include "model/versioninfo.h"

#include "com/bstr.h"
#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CBitmapOb, CHyperDrawOb, 0)

namespace {

// The destination AND NOT the source.
constexpr DWORD kRopMaskOutSource = 0x220326;

} // namespace

CBitmapOb::CBitmapOb() : m_anchors(this) {}

CBitmapOb::~CBitmapOb()
{
    ReleaseOffscreenDC(m_offscreen);
}

void CBitmapOb::Serialize(CArchive& ar)
{
    CHyperDrawOb::Serialize(ar);
    // ReadTag's answer is not checked, so reading goes on to the fields whether or not a tag was
    // there.
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_backColor);
        m_picture.Serialize(ar);
        ar << DWORD(m_layout);
        return;
    }
    version.ReadTag();
    DWORD back = 0, layout = 0;
    ar >> back;
    m_backColor = back;
    m_picture.Serialize(ar);
    ar >> layout;
    // A layout value that Draw does not know draws at the top left, just as LayoutTopLeft does.
    m_layout = LONG(layout);
}

void CBitmapOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperDrawOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CBitmapOb*>(base);
    // Nothing more is copied when the source is not a bitmap object, or when it is this one.
    if (other == nullptr || other == this)
        return;
    m_picture.CopyFrom(other->m_picture);
    m_layout = other->m_layout;
}

CString CBitmapOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_BITMAPOB);
}

void CBitmapOb::CollectSubObjects(CObArray& objects)
{
    objects.Add(&m_picture);
}

CAnchorAsst* CBitmapOb::GetAnchorAsst(BOOL own)
{
    return GetGroupAnchorAsst(own, &m_anchors);
}

void CBitmapOb::TakePicture(CObject* object)
{
    // CExtDib is tried first: a CExtDib would also pass the CDib cast, which copies only the CDib
    // part.
    if (const auto* picture = dynamic_cast<const CExtDib*>(object))
        m_picture.CopyFrom(*picture);
    else if (const auto* dib = dynamic_cast<const CDib*>(object))
        m_picture.CDib::CopyFrom(*dib);
}

void CBitmapOb::Invalidate(int recalculate, CDC* dc)
{
    const BOOL changed = m_picture.IsDifferent(m_lastShown);
    // Noted before the reload, whose own repaint of a resized object comes back here.
    m_lastShown.CopyFrom(m_picture);
    // The off-screen picture is forced only when the picture changed; otherwise it is made only if
    // missing.
    ReloadPicture(changed);
    CHyperDrawOb::Invalidate(recalculate, dc);
}

void CBitmapOb::ReloadPicture(BOOL force)
{
    IHyperRunView* view = GetOwner();
    if (force || !m_offscreen.IsReady()) {
        // With no view there is no window and no palette; the palette is asked for only when there
        // is a window.
        const HWND window = view != nullptr ? view->GetSafeHwnd() : nullptr;
        PrepareOffscreenDC(&m_picture, m_offscreen, window, TRUE,
                           window != nullptr ? view->GetPalette() : nullptr);
    }
    if ((view != nullptr && view->IsLayoutLocked()) || GetTransform() == nullptr ||
        m_layout != LayoutOwnSize || IsRotated())
        return;
    const CRect rect = GetTransform()->m_rect;
    // The size is added in 64 bits and clamped; e.g. rect (100,50,300,200) with a 64x32 picture
    // gives (100,50,164,82).
    const CRect fitted(rect.left, rect.top, ClampCoordinate(LONGLONG(rect.left) + m_offscreen.m_size.cx),
                       ClampCoordinate(LONGLONG(rect.top) + m_offscreen.m_size.cy));
    // Once resized, the next call finds fitted equal to rect and stops there.
    if (!fitted.EqualRect(&rect)) {
        SetRect(fitted);
        CHyperDrawOb::Invalidate(TRUE, nullptr);
    }
}

void CBitmapOb::Draw(CDC* dc)
{
    CRect r;
    GetDeviceRect(r, nullptr);
    if (!m_offscreen.IsReady())
        ReloadPicture(FALSE);
    // Still not ready after the reload means there is nothing to draw.
    if (!m_offscreen.IsReady())
        return;
    // A turned object without picture data falls through to the unturned path.
    if (IsRotated() && m_picture.GetDataSize() != 0) {
        DrawTurned(dc);
        return;
    }
    const CSize picture = m_offscreen.m_size;
    // The picture is cropped to the rectangle, never scaled, except for LayoutStretched; e.g. a
    // 300-wide picture in a 200-wide rect draws 200 wide.
    const CSize size(std::min<LONG>(picture.cx, r.Width()), std::min<LONG>(picture.cy, r.Height()));
    CPoint position = r.TopLeft();
    switch (m_layout) {
    case LayoutBottomRight:
        position = CPoint(r.right - size.cx, r.bottom - size.cy);
        break;
    case LayoutCentred:
    case LayoutOwnSize:
        // E.g. a 50-wide picture in r from 0 to 200 starts at 0 + 100 - 25 = 75.
        position = CPoint(r.left + r.Width() / 2 - size.cx / 2, r.top + r.Height() / 2 - size.cy / 2);
        break;
    case LayoutStretched:
        DrawPicture(m_offscreen, &m_picture, r.TopLeft(), r.Size(), picture, 0, dc, 0, nullptr);
        return;
    default:
        break;
    }
    DrawPictureAt(m_offscreen, &m_picture, position, size, 0, dc, 0, nullptr);
}

void CBitmapOb::DrawTurned(CDC* dc)
{
    if (m_rotatedOutline.size() < 4)
        RebuildRotatedOutline();
    // Fewer than four outline points, even after a rebuild, draws nothing.
    if (m_rotatedOutline.size() < 4)
        return;
    const CPoint p0 = m_rotatedOutline[0];
    const CPoint p1 = m_rotatedOutline[1];
    const CPoint p3 = m_rotatedOutline[3];
    // The corner opposite p0 completes the parallelogram; e.g. p0 (0,0), p1 (10,0), p3 (0,5) give
    // (10,5).
    const CPoint fourth(ClampCoordinate(LONGLONG(p1.x) + p3.x - p0.x),
                        ClampCoordinate(LONGLONG(p1.y) + p3.y - p0.y));
    CDib image, mask;
    POINT topLeft{};
    if (!m_picture.TransferPixels(p0, p1, p3, fourth, image, mask, topLeft))
        return;
    COffscreenPicture imageDc, maskDc;
    if (!PrepareOffscreenDC(&image, imageDc, nullptr, FALSE, nullptr) ||
        !PrepareOffscreenDC(&mask, maskDc, nullptr, FALSE, nullptr))
        return;
    const CSize size = imageDc.m_size;
    if (m_picture.HasColourKey()) {
        // Pixels of the key colour leave the mask.
        imageDc.m_dc->SetBkColor(m_picture.m_transparent);
        maskDc.m_dc->BitBlt(0, 0, size.cx, size.cy, imageDc.m_dc, 0, 0, kRopMaskOutSource);
    }
    // These colours let the mask black out the image outside the picture, then cut a hole in the
    // destination where the picture lies, into which SRCPAINT ORs the image.
    imageDc.m_dc->SetBkColor(RGB(255, 255, 255));
    imageDc.m_dc->SetTextColor(RGB(0, 0, 0));
    imageDc.m_dc->BitBlt(0, 0, size.cx, size.cy, maskDc.m_dc, 0, 0, SRCAND);
    dc->SetBkColor(RGB(0, 0, 0));
    dc->SetTextColor(RGB(255, 255, 255));
    dc->BitBlt(topLeft.x, topLeft.y, size.cx, size.cy, maskDc.m_dc, 0, 0, SRCAND);
    dc->BitBlt(topLeft.x, topLeft.y, size.cx, size.cy, imageDc.m_dc, 0, 0, SRCPAINT);
    ReleaseOffscreenDC(maskDc);
    ReleaseOffscreenDC(imageDc);
}

HRESULT CBitmapOb::GetBitmap(BSTR* path)
{
    *path = BstrFromUtf8(m_picture.m_kind == CExtDib::kindFile ? m_picture.m_name.Str() : "");
    // A null BSTR is taken as an allocation failure.
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBitmapOb::SetBitmap(BSTR path)
{
    const CString name(Utf8FromBstr(path));
    // Released first, so the next draw makes the off-screen picture from the new picture.
    ReleaseOffscreenDC(m_offscreen);
    if (!name.IsEmpty()) {
        // Only through the picture loader, which keeps names inside the forms folder.
        m_picture.LoadPicture(name, CExtDib::kindFile, TRUE);
    } else {
        // An empty name clears the picture and its link.
        m_picture.Free();
        m_picture.m_kind = CExtDib::kindNone;
        m_picture.m_name.Empty();
    }
    OnUpdate();
    return S_OK;
}

HRESULT CBitmapOb::GetTransparentColor(LONG* colour)
{
    *colour = LONG(m_picture.m_transparent);
    return S_OK;
}

HRESULT CBitmapOb::SetTransparentColor(LONG colour)
{
    m_picture.m_transparent = COLORREF(colour);
    OnUpdate();
    return S_OK;
}

void CBitmapOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBitmapOb;
    // Built once and shared by every object; this class's members go before the base class's.
    static const std::array members = {
        DispMemberGet<T, &T::m_layout>("Layout", DISPID_LAYOUT),
        DispMemberPut<T, &T::m_layout, &T::OnUpdate>("Layout", DISPID_LAYOUT),
        DispGet<T, &T::GetBitmap>("Bitmap", DISPID_BITMAP),
        DispPut<T, &T::SetBitmap>("Bitmap", DISPID_BITMAP),
        DispGet<T, &T::GetTransparentColor>("TransparentColor", DISPID_TRANSPARENTCOLOR),
        DispPut<T, &T::SetTransparentColor>("TransparentColor", DISPID_TRANSPARENTCOLOR),
        // The object's default value is its picture's name.
        DispGet<T, &T::GetBitmap>(nullptr, DISPID_VALUE),
        DispPut<T, &T::SetBitmap>(nullptr, DISPID_VALUE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperDrawOb::GetDispatchMap(parts);
}
