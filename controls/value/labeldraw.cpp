#include "value/labeldraw.h"

#include "framework/basectrl.h"
#include "framework/modulehelpers.h"
#include "value/labelformat.h"
#include "operatornumber.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// The spot of a label without a current value; shared by every label of the process.
HBRUSH GreyBrush()
{
    static const HBRUSH brush = ::CreateSolidBrush(kGrey);
    return brush;
}

// The value as a 32-bit integer, as a VARIANT conversion rounds it; false when it has none.
bool ToInt32(double value, int32_t& number)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded >= double(std::numeric_limits<int32_t>::min()) &&
          rounded <= double(std::numeric_limits<int32_t>::max())))
        return false;
    number = int32_t(rounded);
    return true;
}

// The number a text begins with (blanks, a sign, digits, a decimal sign, an exponent), 0 for
// none, read alike whatever the C library's locale: its decimal sign the C form's point or the
// operator's. strtof took the one of the locale a toolkit had set, so that "7,5" was 7.5 under
// German and 7 under a French the machine lacked.
double LeadingNumber(const CString& shown)
{
    std::string text = shown.GetString();
    const std::string sign = OperatorDecimalSign();
    if (sign != ".")
        for (size_t at = text.find(sign); at != std::string::npos; at = text.find(sign, at + 1))
            text.replace(at, sign.size(), ".");
    size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos)
        return 0.0;
    if (text[first] == '+' && first + 1 < text.size() && text[first + 1] != '-')
        ++first;
    double value = 0;
    const auto read = std::from_chars(text.data() + first, text.data() + text.size(), value);
    return read.ec == std::errc() ? value : 0.0;
}

// The number the scale shows; NaN for a value that has none of its own (a float register
// holding NaN).
double ScaleValue(const SLabelLook& look)
{
    if (look.m_type == kAddressString || look.m_type == kAddressTextTag ||
        look.m_format == kFormatStringWide)
        return double(float(LeadingNumber(look.m_text)));
    switch (look.m_type) {
    case kAddressDigital:
    case kAddressByte:
    case kAddressInt:
    case kAddressWord:
    case kAddressLong: {
        int32_t number = 0;
        return ToInt32(look.m_value, number) ? double(number) : 0.0;
    }
    case kAddressFloat:
    case kAddressBoolOrText:
        return double(float(look.m_value));
    case kAddressSignedByte:
    case kAddressDWord:
        return look.m_value;
    default:
        return 0.0;
    }
}

// The label's text at the offset, clipped to the rectangle; with opaque the rectangle is filled
// with the background colour first.
void TextIn(CDC& dc, int x, int y, const CRect& clip, const CString& text, bool opaque)
{
    dc.ExtTextOut(x, y, ETO_CLIPPED | (opaque ? ETO_OPAQUE : 0u), &clip, text, nullptr);
}

void DrawFramedText(CDC& dc, const CRect& bounds, const SLabelLook& look)
{
    dc.SetBkColor(look.m_backColor);
    CRect inner = bounds;
    DrawLabelBorder(dc, inner, look.m_borderWidth, look.m_foreColor);
    dc.FillSolidRect(&inner, look.m_backColor);
    DrawLabelText(dc, inner, look);
}

void DrawColorSpot(CDC& dc, const CRect& bounds, const SLabelLook& look)
{
    dc.FillSolidRect(&bounds, look.m_backColor);
    const int width = std::max(look.m_borderWidth, 0);
    CPen pen(PS_SOLID, width, look.m_foreColor);
    int32_t number = 0;
    const bool on = ToInt32(look.m_value, number) && number != 0;
    CBrush brush(on ? look.m_colorOn : look.m_colorOff);
    dc.SelectObject(&pen);
    if (look.m_status != kStatusOK)
        dc.SelectObject(HGDIOBJ(GreyBrush()));
    else
        dc.SelectObject(&brush);
    CRect spot = bounds;
    spot.DeflateRect(width / 2, width / 2);
    dc.Ellipse(&spot);
    dc.SelectStockObject(BLACK_PEN);
    dc.SelectStockObject(WHITE_BRUSH);
}

void DrawGauge(CDC& dc, const CRect& bounds, const SLabelLook& look)
{
    bool outOfRange = false;
    const int percent = LabelScalePosition(look, outOfRange);
    const COLORREF back = look.m_backColor;
    const COLORREF textColor = outOfRange ? kRed : look.m_foreColor;
    dc.SelectStockObject(BLACK_PEN);
    if (look.m_font)
        dc.SelectObject(look.m_font);

    CRect inner = bounds;
    DrawLabelBorder(dc, inner, look.m_borderWidth, look.m_foreColor);
    CRect filled = inner, unfilled = inner;
    if (inner.Width() > inner.Height()) {
        filled.right = inner.left + inner.Width() * percent / 100;
        unfilled.left = filled.right;
    } else {
        filled.top = inner.bottom - inner.Height() * percent / 100;
        unfilled.bottom = filled.top;
    }

    const CSize extent = dc.GetTextExtent(look.m_text);
    if (inner.Height() <= extent.cy + 2) {
        dc.FillSolidRect(&unfilled, back);
        dc.FillSolidRect(&filled, textColor);
        return;
    }
    const int x = bounds.left + (inner.Width() - extent.cx) / 2 - 1;
    const int y = bounds.top + (inner.Height() - extent.cy) / 2 + 1;
    dc.SetTextColor(textColor);
    dc.SetBkColor(back);
    TextIn(dc, x, y, unfilled, look.m_text, true);
    // Where the bar covers the text, the text shows inverted.
    dc.SetTextColor(back);
    dc.SetBkColor(textColor);
    TextIn(dc, x, y, filled, look.m_text, true);
}

// A point of the meter's logical space at the angle and radius from its centre (100, 90).
CPoint MeterPoint(const CRect& bounds, double angle, double radius, int offset)
{
    const int x = int(std::lround(100 + radius * std::cos(angle)));
    const int y = int(std::lround(90 + radius * std::sin(angle)));
    CPoint point = LabelLogicalPoint(bounds, x, y);
    point.Offset(offset, offset);
    return point;
}

void MeterLine(CDC& dc, const CRect& bounds, double angle, double from, double to, int offset)
{
    dc.MoveTo(MeterPoint(bounds, angle, from, offset));
    dc.LineTo(MeterPoint(bounds, angle, to, offset));
}

void DrawMeter(CDC& dc, const CRect& bounds, const SLabelLook& look)
{
    constexpr double kPi = std::numbers::pi;
    constexpr double kRadius = 80;
    bool outOfRange = false;
    int percent = LabelScalePosition(look, outOfRange);
    if (outOfRange)
        percent = percent == 0 ? -2 : percent + 2;

    const COLORREF back = look.m_backColor;
    const COLORREF dark = DarkenColor(back, 15);
    CPen highlight(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen shadow(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    CPen face(PS_SOLID, 1, ::GetSysColor(COLOR_BTNFACE));
    CPen text(PS_SOLID, 1, ::GetSysColor(COLOR_BTNTEXT));
    CPen needle(PS_SOLID, 2, outOfRange ? kRed : kBlack);
    CBrush brush(back);

    dc.SetBkColor(dark);
    dc.SetTextColor(look.m_foreColor);
    if (look.m_font)
        dc.SelectObject(look.m_font);
    dc.IntersectClipRect(&bounds);

    CRect inner = bounds;
    DrawLabelBorder(dc, inner, look.m_borderWidth, look.m_foreColor);
    dc.FillSolidRect(&inner, dark);
    CRect edge = bounds;
    dc.DrawEdge(&edge, EDGE_SUNKEN, BF_RECT);

    // Engraved ticks: long ones at the ends and the top, short ones between.
    auto tick = [&](double angle, double length) {
        dc.SelectObject(&highlight);
        MeterLine(dc, bounds, angle, kRadius - length, kRadius, 1);
        dc.SelectObject(&shadow);
        MeterLine(dc, bounds, angle, kRadius - length, kRadius, -1);
    };
    for (double angle : {0.0, kPi, 1.5 * kPi})
        tick(angle, 20);
    for (int tenth = 11; tenth < 19; ++tenth)
        tick(tenth * kPi / 10, 10);

    const double angle = kPi + percent * kPi / 100;
    dc.SelectObject(&shadow);
    MeterLine(dc, bounds, angle, 0, kRadius, 1);
    dc.SelectObject(&needle);
    MeterLine(dc, bounds, angle, 0, kRadius, -1);

    // The hub: a raised half-disc at the bottom centre.
    const CPoint topLeft = LabelLogicalPoint(bounds, 81, 81);
    const CPoint bottomRight = LabelLogicalPoint(bounds, 121, 121);
    const CRect hub(topLeft, bottomRight);
    const CPoint right(hub.right, hub.CenterPoint().y);
    const CPoint left(hub.left, hub.CenterPoint().y);
    const CPoint top(hub.CenterPoint().x, hub.top);
    dc.SelectObject(&face);
    dc.SelectObject(&brush);
    dc.Pie(&hub, right, left);
    dc.SelectObject(&highlight);
    dc.Arc(&hub, top, left);
    dc.SelectObject(&shadow);
    dc.Arc(&hub, right, top);
    dc.SelectObject(&text);
    CRect rim = hub;
    rim.InflateRect(1, 1);
    dc.Arc(&rim, right, left);

    DrawLabelText(dc, inner, look);
    dc.SelectStockObject(BLACK_PEN);
    dc.SelectStockObject(WHITE_BRUSH);
}

} // namespace

void DrawLabel(CDC& dc, const CRect& bounds, const SLabelLook& look)
{
    if (look.m_appearance == kAppearanceInvisible)
        return;
    // Every colour, object and clip the appearances change is given back here.
    const int saved = dc.SaveDC();
    switch (look.m_appearance) {
    case kAppearanceColorSpot:
        DrawColorSpot(dc, bounds, look);
        break;
    case kAppearanceGauge:
        DrawGauge(dc, bounds, look);
        break;
    case kAppearanceMeter:
        DrawMeter(dc, bounds, look);
        break;
    default:
        DrawFramedText(dc, bounds, look);
        break;
    }
    dc.RestoreDC(saved);
}

CString FitLabelText(const CString& text, int width, bool number,
                     const std::function<int(const CString&)>& measure, bool& overflows)
{
    overflows = false;
    if (measure(text) <= width)
        return text;
    // Padding carries no digit: a left-justified value's blanks, a zero-filled one's zeros.
    CString fitted = text;
    fitted.Trim();
    if (measure(fitted) <= width)
        return fitted;
    const std::string whole = fitted.GetString();
    size_t digits = number ? whole.find_first_not_of("+- ") : std::string::npos;
    if (digits != std::string::npos &&
        (whole.compare(digits, 2, "0x") == 0 || whole.compare(digits, 2, "0X") == 0))
        digits += 2;
    if (digits != std::string::npos) {
        size_t zeros = digits;
        while (zeros + 1 < whole.size() && whole[zeros] == '0' &&
               std::isxdigit((unsigned char)whole[zeros + 1]))
            ++zeros;
        if (zeros > digits)
            fitted = CString((whole.substr(0, digits) + whole.substr(zeros)).c_str());
    }
    overflows = measure(fitted) > width;
    return fitted;
}

void DrawLabelText(CDC& dc, const CRect& rect, const SLabelLook& look)
{
    const COLORREF oldColor = dc.SetTextColor(look.m_foreColor);
    CFont* oldFont = look.m_font ? dc.SelectObject(look.m_font) : nullptr;
    // A text wider than the label shows its significant part: what still overflows begins at
    // the left edge, where the sign and the first digits are.
    bool overflows = false;
    const bool number = look.m_type != kAddressString && look.m_type != kAddressTextTag &&
                        look.m_type != kAddressChoice && look.m_format != kFormatStringWide;
    const CString text = FitLabelText(
        look.m_text, rect.Width(), number,
        [&](const CString& candidate) { return int(dc.GetTextExtent(candidate).cx); }, overflows);
    const CSize extent = dc.GetTextExtent(text);
    int x = 0;
    switch (overflows ? kAlignLeft : look.m_alignment) {
    case kAlignRight:
        x = rect.Width() - extent.cx;
        break;
    case kAlignCenter:
        x = (rect.Width() - extent.cx) / 2;
        break;
    default:
        break;
    }
    TextIn(dc, rect.left + x, rect.top + (rect.Height() - extent.cy) / 2, rect, text, false);
    if (oldFont)
        dc.SelectObject(oldFont);
    dc.SetTextColor(oldColor);
}

void DrawLabelBorder(CDC& dc, CRect& rect, int width, COLORREF color)
{
    if (width <= 0)
        return;
    CBrush brush(color);
    // A stored width may pass the control's size: the rings stop where nothing is left.
    for (int ring = 0; ring < width && rect.Width() > 0 && rect.Height() > 0; ++ring) {
        dc.FrameRect(&rect, &brush);
        rect.DeflateRect(1, 1);
    }
    if (rect.Width() < 0 || rect.Height() < 0)
        rect.SetRectEmpty();
}

int LabelScalePosition(const SLabelLook& look, bool& outOfRange)
{
    const float first = float(look.m_minimum), second = float(look.m_maximum);
    const double lo = std::min(first, second);
    double hi = std::max(first, second);
    if (hi == lo)
        hi = lo + 1;
    const double value = ScaleValue(look);
    outOfRange = !(value >= lo && value <= hi);
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(value, lo, hi);
    return std::clamp(int((clamped - lo) * 100 / (hi - lo)), 0, 100);
}

CPoint LabelLogicalPoint(const CRect& rect, int x, int y)
{
    return CPoint(rect.left + rect.Width() * x / 200, rect.top + rect.Height() * y / 100);
}
