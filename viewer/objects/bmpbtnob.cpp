/*
 * Converts form variables of types 1, 4 and 8 to and from a button's LONG value, and supplies the
 * base of the check and radio objects. CBmpBtnOb serialises its font, button style, colours and
 * two state pictures with no tag, and keeps an off-screen copy of each picture. RebuildPictures
 * makes those copies on each Invalidate and keeps them only when both are square and of one size.
 * Copying or setting a picture releases the copies so that they are made again. It also makes
 * button windows placed in the view's client area and gives them the object's window font.
 */
#include "objects/bmpbtnob.h"

#include "model/services/runtime.h"
#include "model/viewob.h"

#include "com/bstr.h"
#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <array>

IMPLEMENT_SERIAL(CBmpBtnOb, CHyperCtrl, 0)

// ---- Variables

BOOL IsButtonValueVariable(IVarGet* variable)
{
    // A null variable is not a button value.
    if (variable == nullptr)
        return FALSE;
    const int type = variable->GetType();
    return type == 1 || type == 4 || type == 8;
}

LONG ReadButtonValue(IVarGet* variable)
{
    if (!IsButtonValueVariable(variable))
        return 0;
    // Type 1 reads as 0 or 1 and type 4 as its DWORD taken as a LONG, so 0xFFFFFFFF reads as -1.
    switch (variable->GetType()) {
    case 1:
        return variable->GetBool() ? 1 : 0;
    case 4:
        return LONG(variable->GetDword());
    default:
        // Only type 8 gets here, because the check above passed.
        return variable->GetLong();
    }
}

BOOL WriteButtonValue(IVarGet* variable, LONG value)
{
    if (!IsButtonValueVariable(variable))
        return FALSE;
    switch (variable->GetType()) {
    case 1:
        // Any non-zero value sets the flag; e.g. 2 is written as true and reads back as 1.
        variable->SetBool(value != 0);
        break;
    case 4:
        // A negative value is stored as a DWORD, so -1 becomes 0xFFFFFFFF.
        variable->SetDword(DWORD(value));
        break;
    default:
        variable->SetLong(value);
        break;
    }
    return TRUE;
}

// ---- CBmpBtnOb

CBmpBtnOb::CBmpBtnOb() = default;

CBmpBtnOb::~CBmpBtnOb()
{
    // The windows go before the pictures and the font they were given.
    m_wnd.reset();
    ReleasePictures();
}

void CBmpBtnOb::Serialize(CArchive& ar)
{
    CHyperCtrl::Serialize(ar);
    SerializeButtonShare(ar);
}

void CBmpBtnOb::SerializeButtonShare(CArchive& ar)
{
    // Reading and writing share one order, so the two branches must stay matched.
    m_font.Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_buttonStyle << DWORD(m_backColor) << DWORD(m_foreColor);
    } else {
        DWORD back = 0;
        DWORD fore = 0;
        ar >> m_buttonStyle >> back >> fore;
        m_backColor = COLORREF(back);
        m_foreColor = COLORREF(fore);
    }
    // The pictures follow in index order: checked, then unchecked.
    for (CExtDib& picture : m_pictures)
        picture.Serialize(ar);
}

void CBmpBtnOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperCtrl::CopyFrom(base);
    const auto* other = dynamic_cast<const CBmpBtnOb*>(base);
    if (other == nullptr || other == this)
        return;
    m_buttonStyle = other->m_buttonStyle;
    for (int i = 0; i < kPictureCount; ++i)
        m_pictures[i].CopyFrom(other->m_pictures[i]);
    // The off-screen copies of the old pictures are dropped; the next Invalidate rebuilds them.
    ReleasePictures();
}

void CBmpBtnOb::Invalidate(int recalculate, CDC* dc)
{
    RebuildPictures();
    CHyperCtrl::Invalidate(recalculate, dc);
}

void CBmpBtnOb::CollectSubObjects(CObArray& objects)
{
    for (CExtDib& picture : m_pictures)
        objects.Add(&picture);
}

BOOL CBmpBtnOb::PaintsItself()
{
    IHyperRunView* view = GetOwner();
    // It paints itself only outside edit mode and when it is not owner-drawn; having no view
    // counts as not being in edit mode.
    return !(view != nullptr && view->IsEditMode()) && !IsOwnerDrawn();
}

DWORD CBmpBtnOb::GetWndStyle()
{
    return m_groupStyle | m_tabStopStyle | WS_CHILD | m_buttonStyle;
}

CFont* CBmpBtnOb::SelectFont(CDC* dc, CFont& font)
{
    // The font is deleted first, so each call makes it again from the current LOGFONT.
    font.DeleteObject();
    const LOGFONT resolved = ResolveFont(&m_font.m_logFont);
    font.CreateFontIndirect(&resolved);
    return dc->SelectObject(&font);
}

void CBmpBtnOb::MakeWindowFont()
{
    CDC screen;
    if (!screen.CreateCompatibleDC(nullptr))
        return;
    CFont* old = SelectFont(&screen, m_windowFont);
    // The old font is put back, so m_windowFont is not left selected in a DC that is about to be
    // destroyed.
    screen.SelectObject(old);
}

void CBmpBtnOb::ReleasePictures()
{
    for (COffscreenPicture& offscreen : m_offscreen)
        ReleaseOffscreenDC(offscreen);
}

BOOL CBmpBtnOb::HasPictures() const
{
    return m_offscreen[0].IsReady() && m_offscreen[1].IsReady();
}

void CBmpBtnOb::RebuildPictures()
{
    // Releasing first means an early return or a failed check leaves no pictures at all.
    ReleasePictures();
    if (m_pictures[0].m_kind == CExtDib::kindNone || m_pictures[1].m_kind == CExtDib::kindNone)
        return;
    IHyperRunView* view = GetOwner();
    const HWND window = view != nullptr ? view->GetSafeHwnd() : nullptr;
    const HPALETTE palette = window != nullptr ? view->GetPalette() : nullptr;
    for (int i = 0; i < kPictureCount; ++i)
        PrepareOffscreenDC(&m_pictures[i], m_offscreen[i], window, FALSE, palette);
    const CSize a = m_offscreen[0].m_size;
    const CSize b = m_offscreen[1].m_size;
    // E.g. two 16x16 pictures are kept; 16x16 with 20x20, or a 16x15 picture, falls back to the
    // standard glyph.
    if (!HasPictures() || a.cx != a.cy || b.cx != b.cy || a.cx != b.cx)
        ReleasePictures();
}

int CBmpBtnOb::GetGlyphSize() const
{
    return HasPictures() ? int(m_offscreen[0].m_size.cx) : int(kStandardGlyphSize);
}

void CBmpBtnOb::DrawStatePicture(CDC* dc, int index, const CRect& box, COLORREF back, UINT itemState)
{
    if (!HasPictures() || index < 0 || index >= kPictureCount)
        return;
    DrawPictureAt(m_offscreen[index], &m_pictures[index], box.TopLeft(), m_offscreen[index].m_size, back, dc,
                  (itemState & ODS_DISABLED) ? kPictureDimmed : 0, nullptr);
}

BOOL CBmpBtnOb::UsesLook3D()
{
    IHyperRunView* view = GetOwner();
    CHyperViewOb* page = view != nullptr ? view->GetPageObject() : nullptr;
    // With no view or no page, the 3D look is used.
    return page == nullptr || page->m_look3D != 0;
}

COLORREF CBmpBtnOb::GetFaceBackColor()
{
    if (GetHyperRuntime().GetRunSettings().m_plainColours)
        return m_backColor;
    COLORREF back = 0;
    GetBackColor(back);
    return back;
}

CRect CBmpBtnOb::ToWindowPlace(const CRect& logical)
{
    CRect rect = logical;
    IHyperRunView* view = GetOwner();
    if (view == nullptr)
        return rect;
    // Logical units become device pixels only when the view is scaled; then the scroll is taken
    // off, e.g. top 100 with a scroll of 40 becomes 60.
    if (view->IsScaled())
        view->LPtoDPRect(&rect);
    const POINT scroll = view->GetDeviceScrollPosition();
    rect.OffsetRect(-scroll.x, -scroll.y);
    return rect;
}

std::unique_ptr<CHyperButton> CBmpBtnOb::MakeButtonWindow(LPCTSTR text, DWORD style, const CRect& place,
                                                          UINT id, BOOL notEditMode)
{
    CWnd* parent = GetParentWnd();
    if (parent == nullptr)
        return nullptr;
    auto button = std::make_unique<CHyperButton>(this, notEditMode);
    // A failed Create returns null, and the unique_ptr destroys the half-made button.
    if (!button->Create(text, style, place, parent, id))
        return nullptr;
    // The font is sent only once MakeWindowFont has made it.
    if (m_windowFont.GetSafeHandle() != nullptr)
        button->SendMessage(WM_SETFONT, WPARAM(m_windowFont.GetSafeHandle()), 0);
    return button;
}

// ---- Automation

HRESULT CBmpBtnOb::GetPicturePath(int index, BSTR* path)
{
    const CExtDib& picture = m_pictures[index];
    *path = BstrFromUtf8(picture.m_kind == CExtDib::kindFile ? picture.m_name.Str() : "");
    return *path != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBmpBtnOb::SetPicturePath(int index, BSTR path)
{
    const CString name(Utf8FromBstr(path).c_str());
    CExtDib& picture = m_pictures[index];
    ReleasePictures();
    // Only through the picture loader, which keeps names inside the forms folder; a name it
    // cannot read still becomes the link, without an image (the glyph is drawn).
    if (name.IsEmpty() || !picture.LoadPicture(name, CExtDib::kindFile, FALSE)) {
        // The name is kept as a file link even without an image, so GetPicturePath still answers
        // it; an empty name leaves a file link with an empty name.
        picture.Free();
        picture.m_kind = CExtDib::kindFile;
        picture.m_name = name;
    }
    // The object is updated whether or not the picture could be loaded.
    OnUpdate();
    return S_OK;
}

void CBmpBtnOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CBmpBtnOb;
    // Built once and shared by every object; the base class's members follow these.
    static const std::array members = {
        DispGet<T, &T::GetBitmap>("Bitmap", DISPID_BITMAP),
        DispPut<T, &T::SetBitmap>("Bitmap", DISPID_BITMAP),
        DispGet<T, &T::GetBitmapOffState>("BitmapOffState", DISPID_BITMAPOFFSTATE),
        DispPut<T, &T::SetBitmapOffState>("BitmapOffState", DISPID_BITMAPOFFSTATE),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperCtrl::GetDispatchMap(parts);
}
