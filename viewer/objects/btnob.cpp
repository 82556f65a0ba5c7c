// CBtnCtrlOb and CBtnRteOb: record, face, window and actions of the push buttons.
#include "objects/btnob.h"

#include "objects/textalign.h"
#include "objects/valuebinding.h"

#include "model/ctrl/ctrlwindows.h"
#include "model/draw/drawroutines.h"
#include "model/draw/picturepath.h"
#include "model/geometry.h"
#include "model/services/runtime.h"
#include "model/services/server.h"
#include "model/versioninfo.h"
#include "model/viewob.h"

#include "com/bstr.h"
#include "gdi/dc.h"
#include "gdi/wingdi.h"
#include "ui/dialog.h"

#include <algorithm>
#include <array>
#include <climits>

// Lays out, draws, stores and runs the owner-drawn push buttons of a form. LayOutButtonFace places
// the picture and caption inside the face rectangle. DrawImitation, the drawing path, runs
// GetFaceState, DrawFrame, that layout, DrawPictureAt and DrawCaption in that order. It leaves the
// inner face in m_workRects[1] and the caption's visible rectangle in m_workRects[0]; MeasureText
// and GetPictureRect read them on the next call. m_offscreen holds the device copy of the picture:
// Invalidate rebuilds it and the destructor releases it. CBtnRteOb adds the button type, goto path
// and click script: RegisterName sets its availability, and Execute turns a click into recording,
// a script run or a move to another form.
IMPLEMENT_SERIAL(CBtnCtrlOb, CHyperCtrl, 0)
IMPLEMENT_SERIAL(CBtnRteOb, CBtnCtrlOb, 0)

namespace {

// The button type bits of a window style: the face is always the object's (owner-drawn).
constexpr DWORD kButtonTypeMask = 0x000F;
// Style bits a form's style word may not give a child window.
constexpr DWORD kForeignStyleBits = WS_POPUP | WS_DISABLED;

// Below 100 % the caption is drawn at full size off screen and shrunk; no larger than this.
constexpr LONGLONG kMaxOffscreenPixels = LONGLONG(1) << 24;

// Every coordinate the layout places passes through here, so sums worked out in LONGLONG reach a
// CPoint only through ClampCoordinate.
LONG Clamped(LONGLONG value)
{
    return ClampCoordinate(value);
}

// The text of the caption as it is shown: without mnemonic marks.
CString ShownCaption(const CString& text)
{
    CString shown = text;
    int index = -1;
    // FindMnemonic works on the copy in place; the index it reports is not used here.
    FindMnemonic(shown, index);
    return shown;
}

// The file name part of a path: after its last "\" or "/".
CString FileNamePart(const CString& path)
{
    const std::string text = path.Str();
    // Either separator counts, so "a\b/c.txt" gives "c.txt"; with no separator (npos) the whole
    // path comes back, and a trailing separator gives an empty name.
    const size_t slash = text.find_last_of("\\/");
    return CString(slash == std::string::npos ? text.c_str() : text.c_str() + slash + 1);
}

} // namespace

// ---- The layout rule

SButtonLayout LayOutButtonFace(const CRect& inner, LONG layout, LONG alignment, LONG spacerWidth,
                               const CSize* picture, const CSize* caption)
{
    SButtonLayout result;
    // With neither part there is nothing to place, and the result keeps its default points and
    // fits flag.
    if (picture == nullptr && caption == nullptr)
        return result;
    const LONGLONG a = inner.left, b = inner.top, c = inner.right, d = inner.bottom;
    const LONGLONG W = c - a, H = d - b, e = spacerWidth;
    const LONGLONG pw = picture ? picture->cx : 0, ph = picture ? picture->cy : 0;
    const LONGLONG tw = caption ? caption->cx : 0, th = caption ? caption->cy : 0;
    // All layout arithmetic runs in LONGLONG so that sums of LONG edges and sizes cannot wrap
    // before they are clamped.
    auto place = [](CPoint& point, LONGLONG x, LONGLONG y) { point = CPoint(Clamped(x), Clamped(y)); };
    // The caption's x by its alignment; one the rule does not name is centred, as it is drawn.
    auto captionX = [&] {
        if (alignment == CBtnCtrlOb::LayoutPictureLeft)
            return a + e;
        if (alignment == CBtnCtrlOb::LayoutPictureRight)
            return c - tw - e;
        return a + (W - tw) / 2;
    };

    // The picture is centred alone when there is no caption, and also under LayoutCentred, where
    // it shares the centre with the caption; for example W 100 and pw 20 put it at a+40.
    if (caption == nullptr || layout == CBtnCtrlOb::LayoutCentred)
        place(result.picture, a + (W - pw) / 2, b + (H - ph) / 2);
    if (caption == nullptr) {
        // Only the width decides here: a picture exactly as wide as the face, W - pw == 0, does
        // not fit.
        result.fits = W - pw > 0;
        return result;
    }
    if (picture == nullptr || layout == CBtnCtrlOb::LayoutCentred) {
        place(result.caption, captionX(), b + (H - th) / 2);
        // The two widths are summed even though the parts overlap when centred: W 100, tw 50 and
        // pw 30 leave 20 > 0, which fits.
        result.fits = W - tw - pw > 0;
        return result;
    }
    // Any layout value other than Left, Right or Centred reaches this branch, and every one except
    // PictureAbove is laid out as picture below.
    if (layout != CBtnCtrlOb::LayoutPictureLeft && layout != CBtnCtrlOb::LayoutPictureRight) {
        const LONGLONG f = H - th - ph;
        // g is a third of the vertical slack once f exceeds 12, else 4. Example: H 100, th 16 and
        // ph 32 give f 52 and g 17; above, the picture sits at b+17..b+49 and the caption at
        // b+67..b+83.
        const LONGLONG g = f - 8 > 4 ? f / 3 : 4;
        if (layout == CBtnCtrlOb::LayoutPictureAbove) {
            place(result.picture, a + (W - pw) / 2, b + g);
            place(result.caption, captionX(), b + ph + f - g);
        } else {
            place(result.picture, a + (W - pw) / 2, d - ph - g);
            place(result.caption, captionX(), b + g);
        }
        result.fits = f > 0;
        return result;
    }
    // f is the horizontal slack, g the picture's vertical margin, reused as its inset from the
    // side edge, and h half of what is left. Example: W 200, H 40, pw 20, ph 20 and tw 60 give f
    // 120, g 10 and h 55.
    const LONGLONG f = W - tw - pw;
    const LONGLONG g = (H - ph) / 2;
    const LONGLONG h = (f - g) / 2;
    // tight is true when the slack is small. The caption is then pushed to the far side: 6 from
    // the left edge for PictureRight, and c - tw - 6 for PictureLeft, since a + g + (f - g - 6) +
    // pw works out to c - tw - 6.
    const bool tight = (g + 6) / 2 >= f - g - 6;
    const LONGLONG pictureY = b + (H - ph) / 2, captionY = b + (H - th) / 2;
    if (layout == CBtnCtrlOb::LayoutPictureRight) {
        const LONGLONG px = c - pw - g;
        // Under the example above the caption starts at a+55 and the picture at c-30, unless an
        // alignment overrides the caption's x.
        LONGLONG x = a + (tight ? 6 : h);
        if (alignment == CBtnCtrlOb::LayoutPictureLeft)
            x = a + e;
        else if (alignment == CBtnCtrlOb::LayoutPictureRight)
            x = px - tw - e;
        place(result.picture, px, pictureY);
        place(result.caption, x, captionY);
    } else {
        // Under the example above the picture starts at a+10 and the caption at a+85, ending at
        // a+145 of a+200.
        LONGLONG x = a + g + (tight ? f - g - 6 : h) + pw;
        if (alignment == CBtnCtrlOb::LayoutPictureLeft)
            x = a + g + e + pw;
        else if (alignment == CBtnCtrlOb::LayoutPictureRight)
            x = c - tw - e;
        place(result.picture, a + g, pictureY);
        place(result.caption, x, captionY);
    }
    // In the side-by-side layouts only the horizontal slack decides fits; the heights are not
    // checked.
    result.fits = f > 0;
    return result;
}

// ---- CBtnCtrlOb: record and copies

CBtnCtrlOb::CBtnCtrlOb() = default;

CBtnCtrlOb::~CBtnCtrlOb()
{
    // Frees the device picture that RebuildDevicePicture prepares into m_offscreen.
    ReleaseOffscreenDC(m_offscreen);
}

void CBtnCtrlOb::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    // A stored record always carries the tag and every field through alignment and spacer. On
    // loading, the tag and the version decide how far past the layout the record goes.
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << m_text;
        m_font.Serialize(ar);
        ar << m_style << DWORD(m_backColor) << DWORD(m_foreColor);
        m_picture.Serialize(ar);
        ar << DWORD(m_layout) << DWORD(m_buttonShape) << DWORD(m_alignment) << m_spacerWidth;
        return;
    }
    const BOOL tagged = version.ReadTag();
    DWORD style = 0, back = 0, fore = 0, layout = 0;
    ar >> m_text;
    m_font.Serialize(ar);
    ar >> style >> back >> fore;
    m_picture.Serialize(ar);
    ar >> layout;
    // A button saved while disabled comes back enabled: enabling is the Enable condition's.
    m_style = style & ~DWORD(WS_DISABLED);
    // The colours travel as DWORDs; COLORREF(-1) is kept as it is and stands for the system button
    // face in GetBackColor.
    m_backColor = back;
    m_foreColor = fore;
    m_layout = LONG(layout);
    DWORD shape = 0;
    // A tagged record of version 0 carries the shape only; from version 1 it also carries the
    // alignment and spacer, which otherwise keep the values they had before loading.
    if (tagged) {
        ar >> shape;
        m_buttonShape = LONG(shape);
        if (version.GetVersion() >= 1) {
            DWORD alignment = 0;
            ar >> alignment >> m_spacerWidth;
            m_alignment = LONG(alignment);
        }
    } else if (CSchemaTest(ar, kLegacyMarker2).IsPresent()) {
        ar >> shape;
        m_buttonShape = LONG(shape);
    }
}

void CBtnCtrlOb::CopyFrom(const CHyperBaseOb* base)
{
    // The base share is copied first. The button fields follow only when the source is also a
    // CBtnCtrlOb and not this object.
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CBtnCtrlOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_text = other->m_text;
    m_picture.CopyFrom(other->m_picture);
    m_layout = other->m_layout;
    m_style = other->m_style;
    m_buttonShape = other->m_buttonShape;
    m_alignment = other->m_alignment;
    m_spacerWidth = other->m_spacerWidth;
}

CString CBtnCtrlOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_BTNOB);
}

void CBtnCtrlOb::CollectSubObjects(CObArray& objects)
{
    // The picture is the one sub-object this class adds to the list.
    objects.Add(&m_picture);
}

BOOL CBtnCtrlOb::GetBackColor(COLORREF& colour)
{
    // COLORREF(-1) means the system's button face colour. The call always returns TRUE, so callers
    // always get a colour.
    colour = m_backColor == COLORREF(-1) ? ::GetSysColor(COLOR_BTNFACE) : m_backColor;
    return TRUE;
}

DWORD CBtnCtrlOb::GetWndStyle()
{
    // The style word comes from the form: it keeps its extra bits, never the button's type (the
    // face is the object's) or bits that would make the button no child of the view.
    const DWORD extra = m_style & ~(kButtonTypeMask | kForeignStyleBits);
    // Example: a style word holding BS_CHECKBOX and WS_DISABLED contributes neither bit, and the
    // button type ends up as BS_OWNERDRAW.
    return m_groupStyle | m_tabStopStyle | WS_CHILD | BS_OWNERDRAW | extra;
}

INT_PTR CBtnCtrlOb::CollectAccelerators(CWordArray& keys)
{
    // A key of 0 means the caption has no usable mnemonic, and nothing is added.
    if (const UINT key = AcceleratorKey(LONG(GetMnemonicChar(m_text))))
        keys.Add(WORD(key));
    // The returned count covers the whole array, including any keys that were in it before the
    // call.
    return keys.GetSize();
}

UINT CBtnCtrlOb::GetDrawTextAlign() const
{
    return DrawTextAlignOf(m_alignment);
}

// ---- The window

CWnd* CBtnCtrlOb::CreateButtonWindow()
{
    // RegisterName keeps this window only if it is a CButton that Create accepts.
    return new CHyperButton(this, TRUE);
}

void CBtnCtrlOb::RegisterName(BOOL remove)
{
    IHyperRunView* view = GetOwner();
    if (!remove) {
        CWnd* parent = GetParentWnd();
        // A window is made only once, and only when both the view and a parent window exist.
        if (view != nullptr && parent != nullptr && !HasWindow()) {
            // The unique_ptr owns the new window until Create succeeds; on failure it is destroyed
            // when this scope ends.
            std::unique_ptr<CWnd> window(CreateButtonWindow());
            auto* button = dynamic_cast<CButton*>(window.get());
            // The id is taken from the view before Create, since the window is created with it.
            const UINT id = view->AllocateControlId(this);
            if (button != nullptr &&
                button->Create(m_text, GetWndStyle() & ~DWORD(WS_VISIBLE), GetWindowPlace(), parent, id)) {
                m_wnd = std::move(window);
                // Enabled here unconditionally; CBtnRteOb::RegisterName runs after this one and
                // narrows it through SetAvailability.
                m_wnd->EnableWindow(TRUE);
                if (IsVisible())
                    m_wnd->ShowWindow(SW_SHOW);
            } else {
                // No window: the id goes back out of the view's map.
                void* entry = nullptr;
                // The entry is removed only while it still maps to this object. The static_cast
                // makes the comparison use the CHyperOb base address.
                if (view->GetControlIdMap().Lookup(WORD(id), entry) && entry == static_cast<CHyperOb*>(this))
                    view->GetControlIdMap().RemoveKey(WORD(id));
            }
        }
    } else if (HasWindow()) {
        // On removal the window's current text is copied back, so text changed through the window
        // survives.
        m_wnd->GetWindowText(m_text);
    }
    CHyperCtrl::RegisterName(remove);
}

void CBtnCtrlOb::RebuildDevicePicture()
{
    // The old device picture is released first, so a stale one never outlives a change; with no
    // picture or empty picture data, none is prepared.
    ReleaseOffscreenDC(m_offscreen);
    if (!HasPicture() || m_picture.GetDataSize() == 0)
        return;
    IHyperRunView* view = GetOwner();
    const HWND window = view != nullptr ? view->GetSafeHwnd() : nullptr;
    // The palette is asked for only when the view has a window.
    PrepareOffscreenDC(&m_picture, m_offscreen, window, FALSE,
                       window != nullptr ? view->GetPalette() : nullptr);
}

void CBtnCtrlOb::Invalidate(int recalculate, CDC* dc)
{
    // The device picture is rebuilt before the base invalidates, so the next drawing uses the new
    // one.
    RebuildDevicePicture();
    CHyperCtrl::Invalidate(recalculate, dc);
}

// ---- The face

UINT CBtnCtrlOb::GetFaceState(CDC* dc)
{
    IHyperRunView* view = GetOwner();
    // In edit mode the face is never pressed or focused; it shows only the default mark.
    if (view != nullptr && view->IsEditMode())
        return IsDefaultButton() ? UINT(kStateDefault) : 0u;
    // While a window paints (m_paintingId set) the owner-draw item state is used, and focus adds
    // the default frame; for example ODS_FOCUS alone becomes ODS_FOCUS | kStateDefault.
    if (m_paintingId != -1 && !dc->IsPrinting()) {
        UINT state = m_itemState;
        if (state & ODS_FOCUS)
            state |= kStateDefault;
        return state;
    }
    // Printed, or drawn with no window: neither pressed nor focused, greyed while disabled.
    return IsEnabled() ? 0 : ODS_DISABLED;
}

CSize CBtnCtrlOb::MeasureText(CDC* dc)
{
    CRect rect;
    // The rectangle is built from the previous drawing's work rects, and only its top-left corner
    // is used below.
    rect.IntersectRect(&m_workRects[0], &m_workRects[1]);
    // The spacer inset applies only when twice the spacer is narrower than the inner face.
    if (2 * LONGLONG(m_spacerWidth) < m_workRects[1].Width()) {
        // A script's spacer may be any LONG: the smallest one has no negative within an int.
        const int inset = int(std::clamp<LONGLONG>(-LONGLONG(m_spacerWidth), INT_MIN, INT_MAX));
        InflateRectWithin(rect, inset, inset);
    }
    if (!HasText())
        return CSize(0, 0);
    CFont font;
    const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    CFont* oldFont = dc->SelectObject(&font);
    // Measured as it is drawn below 100 %: at full size.
    IHyperRunView* view = GetOwner();
    // Only in a mapping mode other than MM_TEXT with the zoom under 100 is the viewport made equal
    // to the window extent, which measures at full size; it is restored right after.
    const BOOL unzoom = view != nullptr && view->GetZoom() < 100 && dc->GetMapMode() != MM_TEXT;
    CSize viewport;
    if (unzoom)
        viewport = dc->SetViewportExt(dc->GetWindowExt());
    CRect measured(rect.left, rect.top, rect.left, rect.top);
    // It is measured without mnemonic marks and with DT_NOPREFIX, starting from an empty rectangle
    // that DT_CALCRECT grows.
    dc->DrawText(ShownCaption(m_text), &measured, DT_CALCRECT | DT_NOPREFIX | GetDrawTextAlign());
    if (unzoom)
        dc->SetViewportExt(viewport);
    dc->SelectObject(oldFont);
    // Two units of width are added, so a measured 58 becomes 60.
    return CSize(Clamped(LONGLONG(measured.Width()) + 2), measured.Height());
}

CRect CBtnCtrlOb::GetPictureRect()
{
    const CSize* picture = GetPictureSize();
    if (picture == nullptr)
        return CRect();
    // No paint DC is at hand here, so the caption is measured on a memory DC compatible with the
    // screen; if that DC cannot be made, the result is an empty rectangle.
    CDC screen;
    if (!screen.CreateCompatibleDC(nullptr))
        return CRect();
    CSize caption;
    if (HasText())
        caption = MeasureText(&screen);
    // The layout runs on the inner face kept from the last drawing.
    const SButtonLayout layout = LayOutButtonFace(m_workRects[1], m_layout, m_alignment, m_spacerWidth,
                                                  picture, HasText() ? &caption : nullptr);
    return CRect(layout.picture, *picture);
}

CRect CBtnCtrlOb::DrawFrame(CDC* dc, UINT state, CRgn*)
{
    CRect r;
    GetDeviceRect(r, nullptr);
    COLORREF back = 0;
    GetBackColor(back);
    // The whole device rectangle is filled first, so the frame and the face are drawn over the
    // back colour.
    dc->FillSolidRect(&r, back);
    // A shape of zero or less is the 3D box, sunken while pressed and framed while default; any
    // positive shape n is drawn as tab n - 1.
    if (m_buttonShape <= 0) {
        const UINT flags =
            ((state & ODS_SELECTED) ? kBoxSunken : 0) | ((state & kStateDefault) ? kBoxFramed : 0);
        Draw3DBox(dc, r, flags, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT), 1, ::GetSysColor(COLOR_BTNSHADOW));
    } else {
        // The only shape there is: the tab, flat while pressed.
        DrawTabBorder(dc, r, int(m_buttonShape - 1), (state & ODS_SELECTED) != 0);
    }
    // The inset rectangle is the face the picture and caption are laid out in.
    InflateRectWithin(r, -kFrameInset, -kFrameInset);
    return r;
}

void CBtnCtrlOb::DrawCaption(CDC* dc, CPoint position, CSize size, UINT state)
{
    CRect rect(position, size);
    // The caption is cut to the inner face and moved by 1,1 while pressed, as the picture is.
    rect.IntersectRect(&rect, &m_workRects[1]);
    if (state & ODS_SELECTED)
        rect.OffsetRect(1, 1);

    // Below 100 % the caption goes off screen at full size and is shrunk onto the face, as
    // texts are; only the part the DC shows.
    IHyperRunView* view = GetOwner();
    CRect shown;
    if (view != nullptr && view->GetZoom() < 100 && !dc->IsPrinting() && dc->GetClipBox(&shown) != ERROR)
        shown.IntersectRect(&shown, &rect);
    else
        shown.SetRectEmpty();
    // Large areas skip the off-screen copy: 5000 by 4000 is 20,000,000 pixels, above 2^24
    // (16,777,216), so it is drawn straight onto dc.
    if (LONGLONG(shown.Width()) * shown.Height() > kMaxOffscreenPixels)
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
        // The memory bitmap starts as a copy of what dc already shows, so transparent text lands
        // on the real background. The viewport origin lets the caption use dc's coordinates.
        memory.BitBlt(shown.left, shown.top, shown.Width(), shown.Height(), dc, shown.left, shown.top,
                      SRCCOPY);
        target = &memory;
    }

    CFont font;
    const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    CFont* oldFont = target->SelectObject(&font);
    COLORREF colour = 0;
    if (state & ODS_DISABLED)
        colour = ::GetSysColor(COLOR_BTNSHADOW);
    else
        GetForeColor(colour);
    const COLORREF oldColour = target->SetTextColor(colour);
    const int oldMode = target->SetBkMode(TRANSPARENT);
    // Unlike MeasureText, this draws m_text without DT_NOPREFIX, so DrawText turns the mnemonic
    // mark into an underline.
    target->DrawText(m_text, &rect, GetDrawTextAlign());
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

    // The focus rectangle goes straight onto dc around the inset device rectangle, and not at all
    // under the plain-colours run setting.
    if ((state & ODS_FOCUS) && !GetHyperRuntime().GetRunSettings().m_plainColours) {
        CRect focus;
        GetDeviceRect(focus, nullptr);
        InflateRectWithin(focus, -kFrameInset, -kFrameInset);
        dc->DrawFocusRect(&focus);
    }
}

void CBtnCtrlOb::DrawImitation(CDC* dc)
{
    CRect r;
    GetDeviceRect(r, nullptr);
    const UINT state = GetFaceState(dc);

    // The hooks run in a fixed order around the clip region: BeforeFrame before it is selected and
    // BeforeClipRegion after.
    BeforeFrame(dc, state);
    CRgn* region = GetClipRegion(state);
    if (region != nullptr)
        dc->SelectClipRgn(region);
    BeforeClipRegion(dc, state);

    if (!m_offscreen.IsReady())
        RebuildDevicePicture();
    CSize caption;
    // The caption is measured before DrawFrame, against the work rects left by the previous
    // drawing.
    if (HasText())
        caption = MeasureText(dc);
    CRect inner = DrawFrame(dc, state, region);
    // The new inner face is stored at once, so the caption is clipped to it even when there is no
    // picture.
    m_workRects[1] = inner;
    // The picture is laid out at its own size at every drawing: what a drawing cuts off is
    // never kept for the next one.
    const CSize* picture = GetPictureSize();
    const SButtonLayout layout = LayOutButtonFace(inner, m_layout, m_alignment, m_spacerWidth, picture,
                                                  HasText() ? &caption : nullptr);

    if (HasPicture() && picture != nullptr) {
        COLORREF back = 0;
        GetBackColor(back);
        BeforePicture(dc, state);
        CPoint at = layout.picture;
        if (state & ODS_SELECTED)
            at.Offset(1, 1);
        // The picture may use the device rectangle inset by 2. A side it overruns loses 2 more:
        // for room.left 2, x 0 and w 32, w drops by 4 to 28 and x becomes 2.
        CRect room = r;
        InflateRectWithin(room, -2, -2);
        LONGLONG x = at.x, y = at.y, w = picture->cx, h = picture->cy;
        if (x < room.left) {
            w -= room.left - x + 2;
            x = room.left;
        }
        if (y < room.top) {
            h -= room.top - y + 2;
            y = room.top;
        }
        w = std::min<LONGLONG>(w, LONGLONG(room.right) - 2 - x);
        h = std::min<LONGLONG>(h, LONGLONG(room.bottom) - 2 - y);
        // A picture clipped to nothing is not drawn.
        if (w > 0 && h > 0)
            DrawPictureAt(m_offscreen, &m_picture, CPoint(LONG(x), LONG(y)), CSize(LONG(w), LONG(h)), back,
                          dc, state & ODS_DISABLED, nullptr);
        // The face is narrowed past the picture on its side. Centred and any other layout leave it
        // whole, and later work rects use the narrowed face.
        const CPoint p = layout.picture;
        switch (m_layout) {
        case LayoutPictureLeft:
            inner.left = Clamped(LONGLONG(p.x) + picture->cx);
            break;
        case LayoutPictureRight:
            inner.right = p.x;
            break;
        case LayoutPictureAbove:
            inner.top = Clamped(LONGLONG(p.y) + picture->cy);
            break;
        case LayoutPictureBelow:
            inner.bottom = p.y;
            break;
        default:
            break;
        }
        m_workRects[1] = inner;
    }

    if (HasText()) {
        DrawCaption(dc, layout.caption, caption, state);
        CRect shown(layout.caption, caption);
        // The caption's visible part inside the face is kept for the next MeasureText.
        m_workRects[0].IntersectRect(&shown, &inner);
    }
    if (region != nullptr) {
        dc->SelectClipRgn(nullptr);
        // The region comes from GetClipRegion and is deleted here, after it is deselected.
        delete region;
    }
}

// ---- Automation

HRESULT CBtnCtrlOb::PutText(BSTR text)
{
    m_text = CString(Utf8FromBstr(text));
    // The window text is kept in step, since RegisterName reads it back into m_text on removal.
    if (HasWindow())
        m_wnd->SetWindowText(m_text);
    return S_OK;
}

HRESULT CBtnCtrlOb::GetBitmap(BSTR* path)
{
    *path = BstrFromUtf8(m_picture.m_kind == CExtDib::kindFile ? m_picture.m_name.Str() : "");
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBtnCtrlOb::SetBitmap(BSTR path)
{
    const CString name(Utf8FromBstr(path));
    // Only through the picture loader, which keeps names inside the forms folder; a name that
    // reads no picture changes only the name, and the old picture stays.
    if (!name.IsEmpty() && m_picture.LoadPicture(name, CExtDib::kindFile, FALSE)) {
        OnUpdate();
        return S_OK;
    }
    // This path also returns S_OK, so a script sees no error for a name that loads nothing.
    m_picture.m_name = name;
    return S_OK;
}

void CBtnCtrlOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBtnCtrlOb;
    // The table is built once. Default exposes the whole style word as VT_I4 and calls
    // OnUpdateStyle after a put, and every other put calls OnUpdate.
    static const std::array members = {
        DispMemberGet<T, &T::m_text>("Text", DISPID_TEXTPROPERTY),
        DispPut<T, &T::PutText>("Text", DISPID_TEXTPROPERTY),
        DispGet<T, &T::GetBitmap>("Bitmap", DISPID_BITMAP),
        DispPut<T, &T::SetBitmap>("Bitmap", DISPID_BITMAP),
        DispMemberGet<T, &T::m_style, VT_I4>("Default", DISPID_DEFAULT),
        DispMemberPut<T, &T::m_style, &T::OnUpdateStyle, VT_I4>("Default", DISPID_DEFAULT),
        DispMemberGet<T, &T::m_buttonShape>("ButtonShape", DISPID_BUTTONSHAPE),
        DispMemberPut<T, &T::m_buttonShape, &T::OnUpdate>("ButtonShape", DISPID_BUTTONSHAPE),
        DispMemberGet<T, &T::m_layout>("Layout", DISPID_LAYOUT),
        DispMemberPut<T, &T::m_layout, &T::OnUpdate>("Layout", DISPID_LAYOUT),
        DispMemberGet<T, &T::m_alignment>("Alignment", DISPID_ALIGNMENT),
        DispMemberPut<T, &T::m_alignment, &T::OnUpdate>("Alignment", DISPID_ALIGNMENT),
        DispMemberGet<T, &T::m_spacerWidth>("SpacerWidth", DISPID_SPACERWIDTH),
        DispMemberPut<T, &T::m_spacerWidth, &T::OnUpdate>("SpacerWidth", DISPID_SPACERWIDTH),
    };
    // This class's part goes in ahead of CHyperCtrl's.
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}

// ---- CBtnRteOb

CBtnRteOb::CBtnRteOb()
{
    // The click script starts with empty text.
    m_clickScript.SetScriptText("");
}

CBtnRteOb::~CBtnRteOb() = default;

CBtnRteOb* CBtnRteOb::CreateOfKind(UINT kind)
{
    // Only the button kind id yields an object; any other kind gives nullptr.
    return kind == IDS_TYPE_BTNOB ? new CBtnRteOb : nullptr;
}

void CBtnRteOb::Serialize(CArchive& ar)
{
    CBtnCtrlOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        // A stored record holds type, path and script, which is the layout that a tagged record of
        // version 3 or above is read with.
        ar << DWORD(m_buttonType) << m_gotoPath;
        m_clickScript.Serialize(ar);
        return;
    }
    const BOOL tagged = version.ReadTag();
    const int v = version.GetVersion();
    DWORD type = 0, scriptId = 0;
    ar >> type >> m_gotoPath;
    // Version 2 carries the script, a script id and a help context; version 1 the id and help
    // context; tagged version 0 only the id; version 3 and above only the script.
    if (tagged && v >= 2)
        m_clickScript.Serialize(ar);
    if (tagged && v <= 2)
        ar >> scriptId;
    if (tagged && (v == 1 || v == 2))
        ar >> m_helpContext;
    if (!tagged && CSchemaTest(ar, kLegacyMarker2).IsPresent())
        ar >> scriptId;
    // The old type value is read as the default type.
    m_buttonType = LONG(type) == TypeOld ? TypeDefault : LONG(type);
    if (scriptId != 0)
        m_clickScript.SetText(LONG(kBasicRunCommandBits | (scriptId & 0xFFFFu)), "");
}

void CBtnRteOb::CopyFrom(const CHyperBaseOb* base)
{
    CBtnCtrlOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CBtnRteOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_buttonType = other->m_buttonType;
    m_gotoPath = other->m_gotoPath;
    m_clickScript.CopyFrom(other->m_clickScript);
}

void CBtnRteOb::BindScripts()
{
    CBtnCtrlOb::BindScripts();
    // The click script is bound after the base's scripts, under the click script id.
    m_clickScript.Bind(this, IDS_SCRIPT_CLICK, 0);
}

void CBtnRteOb::GetScriptList(CScriptList& list)
{
    CBtnCtrlOb::GetScriptList(list);
    // The click script goes after the base's entries and returns nothing (VT_VOID).
    list.push_back({&m_clickScript, IDS_SCRIPT_CLICK, VT_VOID});
}

LONG CBtnRteOb::GetAutoRecord() const
{
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view != nullptr ? view->GetPageObject() : nullptr;
    // With no view or no page, the value is 2, the one that keeps record buttons available.
    return page != nullptr ? page->m_autoRecord : 2;
}

void CBtnRteOb::EnableWindowOf(BOOL enable)
{
    // Availability is stored even when there is no window, and the window is touched only when its
    // state differs.
    m_available = enable;
    if (HasWindow() && bool(m_wnd->IsWindowEnabled()) != bool(enable))
        m_wnd->EnableWindow(enable);
}

void CBtnRteOb::SetAvailability()
{
    // Only record buttons are changed: they are available only under auto-record 2. Under 0,
    // OnRecorded makes them available again, and IsEnabled then follows the view's modified flag.
    if (IsRecordButton())
        EnableWindowOf(GetAutoRecord() == 2);
}

BOOL CBtnRteOb::FindLinkedFile(CString& path) const
{
    if (m_gotoPath.IsEmpty())
        return FALSE;
    // Every candidate is a name under the forms folder, as picture names are: a form cannot
    // make the viewer probe for files elsewhere.
    const CString folder = GetHyperRuntime().GetRunSettings().m_formsFolder;
    CString lower = FileNamePart(m_gotoPath);
    lower.MakeLower();
    // The candidates are tried in order and the first to resolve wins; "Forms\Next.frm" tries
    // "next.frm", then "Next.frm", then "Forms\Next.frm".
    for (const CString& name : {lower, FileNamePart(m_gotoPath), m_gotoPath}) {
        if (ResolvePictureName(folder, name, path))
            return TRUE;
    }
    return FALSE;
}

void CBtnRteOb::RegisterName(BOOL remove)
{
    CBtnCtrlOb::RegisterName(remove);
    if (remove) {
        // Removal clears the bound script and makes the button available again, ready for the next
        // registration.
        m_clickScript.Reset();
        m_available = TRUE;
        return;
    }
    // Availability is set after the base has created and enabled the window. A file-link button
    // whose target cannot be found is then disabled.
    SetAvailability();
    if (m_buttonType == TypeFileLink) {
        CString path;
        if (!FindLinkedFile(path))
            EnableWindowOf(FALSE);
    }
}

BOOL CBtnRteOb::IsEnabled()
{
    // The scripts' binding and every repaint enable a window as this answers.
    const BOOL enabled = m_available && CBtnCtrlOb::IsEnabled();
    // A record button under auto-record 0 is enabled only while the view holds changes; without a
    // view it is disabled.
    if (enabled && IsRecordButton() && GetAutoRecord() == 0) {
        IHyperRunView* view = GetOwner();
        return view != nullptr && view->IsModified();
    }
    return enabled;
}

LONG CBtnRteOb::RefreshState(CDataExchange* dx)
{
    CBtnCtrlOb::RefreshState(dx);
    // Availability is worked out again only when data is saved from the form, and the call returns
    // 0 whatever the base returned.
    if (dx != nullptr && dx->m_bSaveAndValidate)
        SetAvailability();
    return 0;
}

void CBtnRteOb::OnRecorded()
{
    if (IsRecordButton() && GetAutoRecord() == 0)
        EnableWindowOf(TRUE);
}

void CBtnRteOb::Execute(UINT, LPARAM notification)
{
    // Focus notifications (a style word with the notify bit) are no press.
    if (notification != BN_CLICKED && notification != kButtonDoubleClicked)
        return;
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return;
    BOOL navigate = FALSE;
    switch (m_buttonType) {
    case TypeRecordAndGo:
    case TypeRecord:
        // A failed record ends the press: no script runs and no navigation happens.
        if (!view->Record(TRUE))
            return;
        navigate = m_buttonType == TypeRecordAndGo;
        break;
    case TypeGo:
        navigate = TRUE;
        break;
    default:
        break;
    }
    // A click script, when present, replaces everything that follows: help, saving and the move to
    // another form.
    if (!m_clickScript.IsEmpty()) {
        view->RunScript(&m_clickScript, nullptr);
        return;
    }
    if (m_buttonType == TypeRecord)
        return;
    if (navigate) {
        // Before moving on, the document may save; if it declines, nothing more happens. The move
        // goes ahead only if the view holds no unsaved changes.
        if (IHyperRunDoc* document = view->GetDocument(); document != nullptr && !document->SaveModified())
            return;
        navigate = !view->IsModified();
    }
    // Help opens only for a context other than 0 and -1, and GoToForm still follows for help
    // buttons.
    if (m_buttonType == TypeHelp && m_helpContext != 0 && m_helpContext != -1)
        OpenHelp(HELP_CONTEXT, DWORD(m_helpContext));
    // Every type except Record reaches this call; only the navigating types pass TRUE. TypeGo
    // passes mode 2, the others 1.
    view->GoToForm(m_gotoPath, navigate, m_buttonType == TypeGo ? 2 : 1);
}

HRESULT CBtnRteOb::DispRunClick()
{
    // The script runs directly, without Execute's recording or navigation; the call returns S_OK
    // even with no view.
    if (IHyperRunView* view = GetOwner())
        view->RunScript(&m_clickScript, nullptr);
    return S_OK;
}

void CBtnRteOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBtnRteOb;
    static const std::array members = {
        DispMemberGet<T, &T::m_buttonType>("ButtonType", DISPID_BUTTONTYPE),
        DispMemberPut<T, &T::m_buttonType, &T::OnUpdate>("ButtonType", DISPID_BUTTONTYPE),
        DispMemberGet<T, &T::m_gotoPath>("GotoPath", DISPID_GOTOPATH),
        DispMemberPut<T, &T::m_gotoPath, &T::OnUpdate>("GotoPath", DISPID_GOTOPATH),
        DispMethod<T, &T::DispRunClick>("RunClick", DISPID_RUNCLICK),
    };
    parts.push_back(DispatchMapPart<T>(members));
    // This class's members go in ahead of the base's, as in CBtnCtrlOb.
    CBtnCtrlOb::GetDispatchMap(parts);
}
