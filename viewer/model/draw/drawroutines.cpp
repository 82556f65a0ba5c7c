/*
 * Implements the shared drawing routines declared in drawroutines.h. FindMnemonic strips the '&'
 * markers from a copy of a caption and gives the byte position of the marked character.
 * GetMnemonicChar decodes the character at that position, and DrawTextWithMnemonic underlines it;
 * both use CharLength to find how many bytes the character takes. Locally made pens and brushes
 * are selected through CSelected, which puts the earlier object back when its scope ends. The box,
 * frame and scroll bar routines save the background colour and restore it, because FillSolidRect
 * changes it.
 */
#include "model/draw/drawroutines.h"
#include "model/draw/diblayout.h"
#include "model/geometry.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Bytes of the UTF-8 character at text[at], within the text.
int CharLength(const CString& text, int at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte sets the length: below 0x80 one byte, 0xF0 and up four, 0xE0 and up three,
    // 0xC0 and up two. A stray continuation byte (0x80 to 0xBF) counts as one. For example, a lead
    // of 0xE2 gives 3.
    const int n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Clamped to the bytes that remain, so a sequence cut off at the end never reads past the
    // text: a lead of 0xF0 two bytes from the end gives 2.
    return std::min(n, text.GetLength() - at);
}

// Selects a GDI object into the DC for one scope.
class CSelected
{
public:
    // Holds what SelectObject returned; when the selection failed it is null and the destructor
    // selects nothing back.
    CSelected(CDC* dc, HGDIOBJ object) : m_dc(dc), m_previous(::SelectObject(dc->m_hDC, object)) {}
    ~CSelected()
    {
        if (m_previous != nullptr)
            ::SelectObject(m_dc->m_hDC, m_previous);
    }
    // Not copyable: a copy would select the earlier object back a second time.
    CSelected(const CSelected&) = delete;
    CSelected& operator=(const CSelected&) = delete;

private:
    CDC* m_dc;
    HGDIOBJ m_previous;
};

// A 1-pixel-high fill from left up to, not including, right. FillSolidRect also changes the
// background colour, which the callers restore.
void HorizontalLine(CDC* dc, int left, int right, int y, COLORREF colour)
{
    dc->FillSolidRect(left, y, right - left, 1, colour);
}

void VerticalLine(CDC* dc, int x, int top, int bottom, COLORREF colour)
{
    dc->FillSolidRect(x, top, 1, bottom - top, colour);
}

} // namespace

void FindMnemonic(CString& text, int& index)
{
    index = -1;
    const std::string& in = text.Str();
    // Without any '&' the text is left as it is and index stays -1.
    if (in.find('&') == std::string::npos)
        return;
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // An ordinary character, or a '&' that is the text's last byte, is copied unchanged.
        if (in[i] != '&' || i + 1 == in.size()) {
            out += in[i];
        } else if (in[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (index < 0) {
            index = int(out.size());
        }
    }
    text = CString(std::move(out));
}

UINT GetMnemonicChar(LPCTSTR text)
{
    CString caption(text);
    int index = -1;
    FindMnemonic(caption, index);
    if (index < 0)
        return 0;
    // Decodes the UTF-8 sequence at the marked byte into a code point; a length of 1 (or a clamped
    // one) returns the byte itself. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    const int n = CharLength(caption, index);
    const auto byte = [&](int i) { return UINT(static_cast<unsigned char>(caption[index + i])); };
    switch (n) {
    case 2:
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default:
        return byte(0);
    }
}

BOOL DrawTextWithMnemonic(CDC* dc, int x, int y, UINT options, const CRect* clip, LPCTSTR caption)
{
    CString text(caption);
    int index = -1;
    FindMnemonic(text, index);
    // The text is written first. Failure in the underline steps below never changes the returned
    // result.
    const BOOL done = dc->ExtTextOut(x, y, options, clip, text.GetString(), UINT(text.GetLength()), nullptr);
    if (index < 0)
        return done;
    // Measured in the DC's current font: the whole text for alignment, the prefix for the offset,
    // and the marked character's bytes for the underline's length.
    const CSize whole = dc->GetTextExtent(text.GetString(), text.GetLength());
    const CSize before = dc->GetTextExtent(text.GetString(), index);
    const CSize marked = dc->GetTextExtent(text.GetString() + index, CharLength(text, index));
    int left = x + before.cx;
    const UINT align = dc->GetTextAlign();
    // The centre test comes first because TA_CENTER contains the TA_RIGHT bit. Centred text starts
    // half its width left of x; right-aligned text starts its whole width left of x.
    if ((align & TA_CENTER) == TA_CENTER)
        left -= whole.cx / 2;
    else if (align & TA_RIGHT)
        left -= whole.cx;
    // right is inclusive: a 7-pixel character starting at 10 covers 10 to 16.
    int right = left + marked.cx - 1;
    if (clip != nullptr) {
        left = std::max<int>(left, clip->left);
        right = std::min<int>(right, clip->right - 1);
    }
    TEXTMETRIC tm{};
    // Nothing is underlined when clipping leaves no pixel or the metrics cannot be read.
    if (left > right || !dc->GetTextMetrics(&tm))
        return done;
    // With y at the text's top, whole.cy less the descent is the baseline, so the line falls one
    // pixel below it.
    const int lineY = y + whole.cy - tm.tmDescent + 1;
    CPen pen(PS_SOLID, 1, dc->GetTextColor());
    CSelected selected(dc, pen);
    dc->MoveTo(left, lineY);
    // LineTo leaves out its end point, hence right + 1.
    dc->LineTo(right + 1, lineY);
    return done;
}

void Draw3DBox(CDC* dc, CRect r, UINT flags, int lightWidth, COLORREF light, int darkWidth, COLORREF dark)
{
    const COLORREF text = ::GetSysColor(COLOR_BTNTEXT);
    const COLORREF back = dc->GetBkColor();
    if (flags & kBoxFramed) {
        CBrush frame(text);
        dc->FrameRect(&r, &frame);
        r.DeflateRect(1, 1);
    }
    // The outermost bottom and right edges are drawn in button text; those two sides then move in
    // by one.
    HorizontalLine(dc, r.left, r.right, r.bottom - 1, text);
    VerticalLine(dc, r.right - 1, r.top, r.bottom, text);
    r.right -= 1;
    r.bottom -= 1;
    if (flags & kBoxSunken) {
        // Each dark line moves the top-left corner in by one; darkWidth 3 draws a single line,
        // darkWidth 1 draws none.
        for (int i = 0; i < darkWidth / 2; ++i) {
            HorizontalLine(dc, r.left, r.right, r.top, dark);
            VerticalLine(dc, r.left, r.top, r.bottom, dark);
            r.left += 1;
            r.top += 1;
        }
    } else {
        // Each ring moves all four sides in by one. With lightWidth 1 and darkWidth 2, the second
        // ring has only dark bottom-right lines.
        for (int i = 0; i < std::max(lightWidth, darkWidth); ++i) {
            if (i < darkWidth) {
                HorizontalLine(dc, r.left, r.right, r.bottom - 1, dark);
                VerticalLine(dc, r.right - 1, r.top, r.bottom, dark);
            }
            if (i < lightWidth) {
                HorizontalLine(dc, r.left, r.right, r.top, light);
                VerticalLine(dc, r.left, r.top, r.bottom, light);
            }
            r.DeflateRect(1, 1);
        }
    }
    dc->SetBkColor(back);
}

void Draw3DFrame(CDC* dc, CRect rect, BOOL raised, int width)
{
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT), shadow = ::GetSysColor(COLOR_BTNSHADOW);
    const COLORREF back = dc->GetBkColor();
    // Stops early once shrinking has left no width or height.
    for (int i = 0; i < width && rect.Width() > 0 && rect.Height() > 0; ++i) {
        dc->Draw3dRect(&rect, raised ? highlight : shadow, raised ? shadow : highlight);
        rect.DeflateRect(1, 1);
    }
    dc->SetBkColor(back);
}

void DrawScrollBarFrames(CDC* dc, CRect& rect, BOOL horizontal, BOOL vertical)
{
    // Bar thicknesses and arrow lengths come from the system metrics.
    const int barWidth = ::GetSystemMetrics(SM_CXVSCROLL), barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    const int arrowWidth = ::GetSystemMetrics(SM_CXHSCROLL), arrowHeight = ::GetSystemMetrics(SM_CYVSCROLL);
    const COLORREF back = dc->GetBkColor();
    if (horizontal) {
        // With both bars shown, each stops short of the corner square by the other bar's
        // thickness.
        CRect bar(rect.left, rect.bottom - barHeight, rect.right - (vertical ? barWidth : 0), rect.bottom);
        dc->FillSolidRect(&bar, ::GetSysColor(COLOR_SCROLLBAR));
        CRect left(bar.left, bar.top, bar.left + arrowWidth, bar.bottom);
        CRect right(bar.right - arrowWidth, bar.top, bar.right, bar.bottom);
        dc->DrawFrameControl(&left, DFC_SCROLL, DFCS_SCROLLLEFT);
        dc->DrawFrameControl(&right, DFC_SCROLL, DFCS_SCROLLRIGHT);
    }
    if (vertical) {
        CRect bar(rect.right - barWidth, rect.top, rect.right, rect.bottom - (horizontal ? barHeight : 0));
        dc->FillSolidRect(&bar, ::GetSysColor(COLOR_SCROLLBAR));
        CRect up(bar.left, bar.top, bar.right, bar.top + arrowHeight);
        CRect down(bar.left, bar.bottom - arrowHeight, bar.right, bar.bottom);
        dc->DrawFrameControl(&up, DFC_SCROLL, DFCS_SCROLLUP);
        dc->DrawFrameControl(&down, DFC_SCROLL, DFCS_SCROLLDOWN);
    }
    if (horizontal && vertical) {
        CRect corner(rect.right - barWidth, rect.bottom - barHeight, rect.right, rect.bottom);
        CBrush frame(::GetSysColor(COLOR_WINDOW));
        dc->FrameRect(&corner, &frame);
        corner.DeflateRect(1, 1);
        dc->FillSolidRect(&corner, ::GetSysColor(COLOR_BTNFACE));
    }
    // The rectangle shrinks only after drawing, because every bar is placed from its original
    // edges.
    if (horizontal)
        rect.bottom -= barHeight;
    if (vertical)
        rect.right -= barWidth;
    dc->SetBkColor(back);
}

void DrawCheckGlyph(CDC* dc, const CRect& box, BOOL set)
{
    CPen pen(PS_SOLID, 1, dc->GetTextColor());
    CBrush brush(::GetSysColor(COLOR_WINDOW));
    CSelected selectedPen(dc, pen), selectedBrush(dc, brush);
    // Outlined with the text-colour pen and filled with the window-colour brush.
    dc->Rectangle(&box);
    if (set) {
        dc->MoveTo(box.left, box.top);
        dc->LineTo(box.right, box.bottom);
        dc->MoveTo(box.left, box.bottom - 1);
        dc->LineTo(box.right, box.top - 1);
    }
}

void DrawRadioGlyph(CDC* dc, const CRect& box, BOOL set)
{
    const COLORREF text = dc->GetTextColor();
    CPen pen(PS_SOLID, 1, text);
    CBrush brush(::GetSysColor(COLOR_WINDOW));
    CSelected selectedPen(dc, pen), selectedBrush(dc, brush);
    dc->Ellipse(&box);
    if (set) {
        CBrush dot(text);
        // The dot brush covers only the inner ellipse. The CSelected objects unwind in reverse
        // order, so the DC's original brush ends up selected.
        CSelected selectedDot(dc, dot);
        CRect inner = box;
        // The dot is 3 pixels inside on each side: a 13-pixel box gives a 7-pixel dot.
        inner.DeflateRect(3, 3);
        dc->Ellipse(&inner);
    }
}

void NormalizeRect(CRect& rect)
{
    rect.NormalizeRect();
}

void DrawTabBorder(CDC* dc, CRect rect, int unused, BOOL flat)
{
    (void)unused;
    CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen text(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT));
    CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    // Pens are selected directly here. The pen the DC held before is selected back at the end,
    // before the local pens are destroyed.
    CPen* previous = dc->SelectObject(&highlight);
    if (!flat) {
        dc->MoveTo(rect.left, rect.bottom - 1);
        dc->LineTo(rect.right, rect.bottom - 1);
        // Unless flat, a baseline is drawn along the bottom, and the tab is inset by 2 vertically.
        // Horizontally the inset is width / 40, at most 2: a 60-pixel tab gives 1.
        rect.DeflateRect(std::min(2, rect.Width() / 40), 2);
    }
    dc->MoveTo(rect.left, rect.bottom - 1);
    // The left edge and the top have 2-pixel cut corners in highlight; on the right, a shadow line
    // one pixel in and a text line at the edge.
    dc->LineTo(rect.left, rect.top + 2);
    dc->LineTo(rect.left + 2, rect.top);
    dc->LineTo(rect.right - 2, rect.top);
    dc->SelectObject(&shadow);
    dc->MoveTo(rect.right - 2, rect.top);
    dc->LineTo(rect.right - 2, rect.bottom);
    dc->SelectObject(&text);
    dc->MoveTo(rect.right - 1, rect.top + 2);
    dc->LineTo(rect.right - 1, rect.bottom);
    dc->SelectObject(previous);
}

void DrawRingSector(CDC* dc, int centreX, int centreY, int innerRadius, int outerRadius, double start,
                    double end, int segments, COLORREF colour, BOOL outline)
{
    std::vector<POINT> points;
    BOOL fullTurn = FALSE;
    // Nothing is drawn when ComputeRingSector fails. It fills the polygon's points and reports
    // whether the sector closes a full turn.
    if (!ComputeRingSector(centreX, centreY, innerRadius, outerRadius, start, end, segments, points,
                           fullTurn))
        return;
    CBrush brush(colour);
    CPen pen(PS_SOLID, 1, outline ? ::GetSysColor(COLOR_BTNTEXT) : colour);
    CSelected selectedBrush(dc, brush);
    {
        // The outline pen is deselected when this scope ends, before the seam pen is selected.
        CSelected selectedPen(dc, pen);
        dc->Polygon(points.data(), int(points.size()));
    }
    if (fullTurn && outline) {
        // The closed ring has no seam: the radial edge at its start is painted over.
        CPen seam(PS_SOLID, 1, colour);
        CSelected selectedSeam(dc, seam);
        dc->MoveTo(points[0]);
        dc->LineTo(points[points.size() / 2]);
    }
}

DWORD Create24BitDibSection(CDC* dc, const CRect& rect, CDC& memoryDC, CBitmap& bitmap, void** bits)
{
    // Cleared first so that every failure leaves it null.
    if (bits != nullptr)
        *bits = nullptr;
    // The width rounds up to a multiple of 32 (100 becomes 128). The 64-bit product cannot
    // overflow before it is checked against kMaxDibPixels.
    const int64_t width = (int64_t(rect.Width()) + 31) / 32 * 32, height = rect.Height();
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels)
        return 0;
    SPackedInfo info = MakePackedInfo(LONG(width), LONG(height), 24);
    BITMAPINFOHEADER& h = info.header;
    // Rows are padded to whole DWORDs: a 128-pixel row takes 384 bytes.
    const DWORD stride = DWORD(4 * ((width * 24 + 31) / 32));
    // This is the size returned on success: 384 × 50 rows gives 19200.
    h.biSizeImage = stride * DWORD(height);
    void* pixels = nullptr;
    if (!memoryDC.CreateCompatibleDC(dc))
        return 0;
    HBITMAP section = ::CreateDIBSection(memoryDC.m_hDC, reinterpret_cast<const BITMAPINFO*>(&info),
                                         DIB_RGB_COLORS, &pixels, nullptr, 0);
    // On failure the section is deleted unless the bitmap took it, and the new DC is deleted too.
    if (section == nullptr || !bitmap.Attach(section)) {
        if (section != nullptr)
            ::DeleteObject(section);
        memoryDC.DeleteDC();
        return 0;
    }
    memoryDC.SelectObject(&bitmap);
    if (bits != nullptr)
        *bits = pixels;
    return h.biSizeImage;
}
