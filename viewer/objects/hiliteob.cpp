/*
 * Paints a highlight as a tinted picture of whatever lies beneath it: the view's background and
 * the objects after this one are painted into a 24-bit off-screen bitmap, one colour channel is
 * zeroed, and the result is copied back onto the view's DC. Thread-local counters limit how deep
 * highlights may paint one another and how many pictures one outermost paint may make. Past those
 * limits, or when the view asks for it, a plain filled rectangle is drawn instead.
 */
#include "objects/hiliteob.h"

#include "model/draw/drawroutines.h"
#include "model/versioninfo.h"

#include "gdi/dc.h"
#include "gdi/wingdi.h"

#include <algorithm>
#include <array>

IMPLEMENT_SERIAL(CHiliteOb, CHyperOb, 0)

namespace {

// How deep highlights are being painted beneath one another on this thread, and how many
// pictures the outermost one has made so far.
thread_local int g_nesting = 0;
thread_local int g_pictures = 0;

// Each scope counts one picture; only the outermost one resets the count, so it holds for one
// whole nested paint.
struct CNestingScope
{
    CNestingScope()
    {
        if (g_nesting++ == 0)
            g_pictures = 0;
        ++g_pictures;
    }
    ~CNestingScope() { --g_nesting; }
    CNestingScope(const CNestingScope&) = delete;
    CNestingScope& operator=(const CNestingScope&) = delete;
};

} // namespace

CHiliteOb::CHiliteOb() = default;

CHiliteOb::~CHiliteOb() = default;

void CHiliteOb::Serialize(CArchive& ar)
{
    CHyperOb::Serialize(ar);
    CVersionInfo version(ar, this, kVersion);
    if (ar.IsStoring()) {
        version.WriteTag();
        ar << DWORD(m_hiliteColor);
        return;
    }
    version.ReadTag();
    DWORD hilite = 0;
    ar >> hilite;
    m_hiliteColor = LONG(hilite);
}

void CHiliteOb::CopyFrom(const CHyperBaseOb* base)
{
    CHyperOb::CopyFrom(base);
    const auto* other = dynamic_cast<const CHiliteOb*>(base);
    // A source of another type, or this object itself, leaves the colour unchanged.
    if (other == nullptr || other == this)
        return;
    m_hiliteColor = other->m_hiliteColor;
}

CString CHiliteOb::GetTypeName() const
{
    return GetResourceText(IDS_TYPE_HILITEOB);
}

// Any value other than the three known highlights returns FALSE, and DrawPlain then draws nothing.
BOOL CHiliteOb::HiliteColorOf(LONG hilite, COLORREF& colour)
{
    switch (hilite) {
    case HiliteYellow:
        colour = RGB(255, 255, 0);
        return TRUE;
    case HiliteMagenta:
        colour = RGB(255, 0, 255);
        return TRUE;
    case HiliteCyan:
        colour = RGB(0, 255, 255);
        return TRUE;
    default:
        return FALSE;
    }
}

// Pixels are blue, green, red byte triplets, so zeroing blue leaves red and green: a white pixel
// (255,255,255) under yellow becomes (0,255,255) in B,G,R order, which is yellow. A trailing
// partial triplet is left untouched.
void CHiliteOb::RemoveChannel(BYTE* pixels, size_t byteCount, LONG hilite)
{
    size_t channel = 0;
    switch (hilite) {
    case HiliteYellow:
        channel = 0; // blue
        break;
    case HiliteMagenta:
        channel = 1; // green
        break;
    case HiliteCyan:
        channel = 2; // red
        break;
    default:
        return;
    }
    for (size_t i = 0; i + 3 <= byteCount; i += 3)
        pixels[i + channel] = 0;
}

void CHiliteOb::DrawPlain(CDC* dc, const CRect& rect)
{
    COLORREF colour = 0;
    if (!HiliteColorOf(m_hiliteColor, colour))
        return;
    CBrush brush(colour);
    CBrush* oldBrush = dc->SelectObject(&brush);
    // The null pen keeps the filled rectangle from getting an outline.
    CGdiObject* oldPen = dc->SelectStockObject(NULL_PEN);
    dc->Rectangle(&rect);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

void CHiliteOb::Draw(CDC* dc)
{
    // Printing gets no highlight at all.
    if (dc == nullptr || dc->IsPrinting())
        return;
    IHyperRunView* view = GetOwner();
    CRect logical;
    GetDeviceRect(logical, nullptr);
    logical.NormalizeRect();
    if (view == nullptr)
        return;
    // Falls back once nesting reaches kMaxNesting, or inside a nested paint once the outermost has
    // made kMaxPictures pictures.
    if (view->UsesPlainHighlight() || g_nesting >= kMaxNesting ||
        (g_nesting > 0 && g_pictures >= kMaxPictures)) {
        DrawPlain(dc, logical);
        return;
    }
    // Only what the DC shows is painted off screen: a highlight from a form may cover far more
    // than the window.
    if (view->ClipsToClient()) {
        CRect shown;
        if (dc->GetClipBox(&shown) != ERROR)
            logical.IntersectRect(&logical, &shown);
    }
    if (logical.IsRectEmpty())
        return;
    CRect device = logical;
    view->LPtoDPRect(&device);
    device.NormalizeRect();
    if (device.IsRectEmpty())
        return;

    // The DC goes before its bitmap.
    CBitmap bitmap;
    CDC memory;
    void* bits = nullptr;
    // A zero byte count means no bitmap was made, so nothing is drawn.
    const DWORD byteCount = Create24BitDibSection(dc, device, memory, bitmap, &bits);
    if (byteCount == 0 || bits == nullptr)
        return;
    {
        CNestingScope nesting;
        memory.SetViewportOrg(-device.left, -device.top);
        view->PaintBackground(&memory, device);
        const int index = view->FindObjectIndex(this);
        // Only objects after this one in the list are painted into the picture, so the highlight
        // tints what is drawn above it.
        if (index >= 0 && index + 1 < view->GetObjectList().GetSize()) {
            // Maps logical inches to zoomed pixels: with dpi 96 and zoom 150, the viewport extent
            // is 96*150/100 = 144. The 64-bit product cannot overflow, and the clamps keep every
            // extent at least 1.
            const int zoom = std::max(view->GetZoom(), 1);
            const int dpiX = std::max(dc->GetDeviceCaps(LOGPIXELSX), 1);
            const int dpiY = std::max(dc->GetDeviceCaps(LOGPIXELSY), 1);
            memory.SetMapMode(MM_ANISOTROPIC);
            memory.SetWindowExt(dpiX, dpiY);
            memory.SetViewportExt(int(std::max<LONGLONG>(LONGLONG(dpiX) * zoom / 100, 1)),
                                  int(std::max<LONGLONG>(LONGLONG(dpiY) * zoom / 100, 1)));
            // Set again after the mapping change, so that the device rectangle's corner lands at
            // the bitmap's (0,0).
            memory.SetViewportOrg(-device.left, -device.top);
            view->PaintObjectsFrom(&memory, logical, index + 1);
        }
    }
    // The channel is removed only after every nested paint has finished and the counters are
    // restored.
    RemoveChannel(static_cast<BYTE*>(bits), byteCount, m_hiliteColor);
    // Back to pixels: the picture is copied onto the view's DC, which maps the zoom.
    memory.SetMapMode(MM_TEXT);
    memory.SetViewportOrg(0, 0);
    // Copies the bitmap's device pixels into the logical rectangle, and the view's DC scales them
    // back.
    dc->StretchBlt(logical.left, logical.top, logical.Width(), logical.Height(), &memory, 0, 0,
                   device.Width(), device.Height(), SRCCOPY);
}

void CHiliteOb::GetDispatchMap(std::vector<CDispatchMapPart>& parts)
{
    using T = CHiliteOb;
    // Writing HiliteColor also calls OnUpdate.
    static const std::array members = {
        DispMemberGet<T, &T::m_hiliteColor>("HiliteColor", DISPID_HILITECOLOR),
        DispMemberPut<T, &T::m_hiliteColor, &T::OnUpdate>("HiliteColor", DISPID_HILITECOLOR),
    };
    parts.push_back(DispatchMapPart<T>(members));
    CHyperOb::GetDispatchMap(parts);
}
