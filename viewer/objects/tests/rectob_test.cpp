// Rectangle frames: the record with and without its tag and marker, the caption set into the
// top border at each alignment (also those a script makes up), the border styles at widths 1
// and 3, hit tests of a transparent frame, and automation.
#include "drawnfixtures.h"
#include "indicatorrecords.h"

#include "objects/rectob.h"

#include "com/bstr.h"
#include "gdi/wingdi.h"

#include <string>

namespace {

// Fields 2 to 9 of the frame's record, after the tag (when there is one).
CRecordBuilder& FrameFields(CRecordBuilder& b)
{
    b.Dword(0x00C0FFEE).Dword(0x00123456).Int(3).Dword(2).String("Pump").Dword(2).Dword(0x00654321);
    return FontRecord(b, "Courier New");
}

size_t ShareLength()
{
    CRecordBuilder b;
    return IndicatorObjectShare(b, RECT{10, 20, 110, 70}).Data().size();
}

TEST(RectRecord, HighlightColourWithTheTagOrBehindTheMarker)
{
    CRecordBuilder tagged, marked, plain;
    FrameFields(IndicatorObjectShare(tagged, RECT{10, 20, 110, 70}).Tag(0)).Dword(0x00ABCDEF);
    FrameFields(IndicatorObjectShare(marked, RECT{10, 20, 110, 70})).Dword(0x22222222).Dword(0x00ABCDEF);
    FrameFields(IndicatorObjectShare(plain, RECT{10, 20, 110, 70}));
    struct Case
    {
        const char* what;
        const Bytes& record;
        COLORREF hilite;
    };
    for (const Case& c : {Case{"tagged", tagged, 0x00ABCDEF}, Case{"marker", marked, 0x00ABCDEF},
                          Case{"neither", plain, COLORREF(-1)}}) {
        SCOPED_TRACE(c.what);
        CRectOb frame;
        size_t left = 99;
        LoadWith(c.record, [&](CArchive& ar) {
            frame.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(frame.EnsureTransform()->m_rect, CRect(10, 20, 110, 70));
        EXPECT_EQ(frame.m_backColor, COLORREF(0x00C0FFEE));
        EXPECT_EQ(frame.m_frameColor, COLORREF(0x00123456));
        EXPECT_EQ(frame.m_borderWidth, 3);
        EXPECT_EQ(frame.m_borderStyle, 2);
        EXPECT_EQ(frame.m_text, "Pump");
        EXPECT_EQ(frame.m_alignment, 2);
        EXPECT_EQ(frame.m_foreColor, COLORREF(0x00654321));
        EXPECT_STREQ(frame.m_font.m_logFont.lfFaceName, "Courier New");
        EXPECT_EQ(frame.m_hiliteColor, c.hilite);
        // Stored with the tag: the same bytes as the tagged record (the highlight colour of a
        // record without one is the default).
        const Bytes stored = StoreRecord(frame);
        if (&c.record == &tagged.Data()) {
            EXPECT_EQ(Hex(stored), Hex(tagged));
        }
        CRectOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(again.m_hiliteColor, c.hilite);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    }

    CRectOb frame;
    ExpectCutsEndInEndOfFile(tagged, RecordLoader(frame));
    // Without a tag the record is whole before the marker, and a marker cut short is none.
    const size_t whole = marked.Data().size() - 8;
    ExpectCutsEndInEndOfFile(marked, RecordLoader(frame), {whole, whole + 1, whole + 2, whole + 3});
    EXPECT_GT(whole, ShareLength());
}

// A frame in a stand-in view, drawn on a surface: yellow ground, red frame lines, green
// highlight lines, a blue caption.
class RectDrawTest : public CDrawSurface
{
protected:
    RectDrawTest()
    {
        m_frame.SetOwner(&m_stage.view);
        m_frame.SetRect(CRect(20, 30, 140, 100));
        m_frame.m_backColor = kYellow;
        m_frame.m_frameColor = kRed;
        m_frame.m_hiliteColor = kGreen;
        m_frame.m_foreColor = kBlue;
        m_frame.m_borderStyle = CRectOb::StylePlain;
        m_frame.m_borderWidth = 1;
        m_frame.m_text = "Pump";
    }
    void Draw(int zoom = 100)
    {
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_frame.Paint(Dc());
    }
    // The pixels of the colour in the rectangle.
    int Count(const CRect& r, COLORREF colour) const
    {
        return CountIf(r, [colour](COLORREF c) { return c == colour; });
    }
    // The pixels of the caption's ink (blue, smoothed over the yellow ground).
    int Ink(const CRect& r) const
    {
        return CountIf(r, [](COLORREF c) { return GetBValue(c) > 64; });
    }
    template <class Test> int CountIf(const CRect& r, Test test) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    CObjectStage m_stage;
    CRectOb m_frame;
};

TEST_F(RectDrawTest, TheCaptionInterruptsTheTopBorderAtItsAlignment)
{
    // A script's Alignment is mapped as the other objects map it: a value that is no alignment
    // centres the caption, and never reaches the text drawing as flags of its own (one that only
    // measures would draw nothing, others would move the text out of its place).
    struct Case
    {
        LONG alignment;
        char where; // l, r or c
    };
    for (const Case& c :
         {Case{0, 'l'}, Case{2, 'r'}, Case{6, 'c'}, Case{1, 'c'}, Case{DT_CALCRECT, 'c'},
          Case{DT_SINGLELINE | DT_BOTTOM, 'c'}, Case{DT_RIGHT | DT_CALCRECT, 'c'}, Case{-1, 'c'}}) {
        SCOPED_TRACE("alignment " + std::to_string(c.alignment));
        Clear(kYellow);
        m_frame.m_alignment = c.alignment;
        Draw();
        const CRect caption = m_frame.m_captionRect;
        ASSERT_FALSE(caption.IsRectEmpty());
        const int tw = caption.Width() - 2;
        // The inner text edges lie 7 units in from the frame's sides.
        switch (c.where) {
        case 'l':
            EXPECT_EQ(caption.left, 20 + 7 + 2);
            break;
        case 'r':
            EXPECT_EQ(caption.right, 140 - 7);
            break;
        default:
            EXPECT_NEAR(caption.left - 2 + caption.right - 2, 20 + 7 + 140 - 7, 3);
        }
        EXPECT_GT(tw, 10);
        // The border runs along the middle of the caption's upper part, red on both sides of
        // the caption and interrupted behind it, where the caption is written.
        const int th = caption.Height();
        const int line = 30 + 3 * th / 8;
        EXPECT_EQ(caption.top, 28);
        EXPECT_EQ(At(caption.left - 3, line), kRed);
        EXPECT_EQ(At(caption.right + 3, line), kRed);
        EXPECT_EQ(Count(CRect(caption.left, line, caption.right, line + 1), kRed), 0);
        EXPECT_GT(Ink(caption), 10);
        // Nothing of the caption outside its rectangle.
        EXPECT_EQ(Ink(CRect(0, 0, 160, 160)), Ink(caption));
        EXPECT_EQ(At(80, 80), kYellow);
    }
}

TEST_F(RectDrawTest, BorderStylesAtWidthsOneAndThree)
{
    m_frame.m_text = "";
    m_frame.m_backColor = kWhite;
    m_frame.SetRect(CRect(20, 20, 100, 80));
    struct Pixel
    {
        int x, y;
        COLORREF colour;
    };
    struct Case
    {
        LONG style, width;
        std::vector<Pixel> pixels;
    };
    const std::vector<Case> cases = {
        {0, 1, {{20, 50, kRed}, {21, 50, kWhite}, {99, 50, kRed}, {50, 79, kRed}}},
        // Sunken: the frame, then the highlight along the lower and right edges.
        {2, 1, {{20, 50, kRed}, {50, 20, kRed}, {50, 79, kGreen}, {99, 50, kGreen}, {21, 50, kWhite}}},
        {2,
         3,
         {{20, 50, kRed},
          {21, 50, kRed},
          {22, 50, kBlack},
          {50, 22, kBlack},
          {50, 79, kGreen},
          {50, 78, kGreen},
          {50, 77, kWhite},
          {97, 50, kWhite},
          {98, 50, kGreen},
          {99, 50, kGreen},
          {50, 20, kRed}}},
        // Raised: the highlight along the upper and left edges.
        {3, 1, {{20, 50, kGreen}, {50, 20, kGreen}, {99, 50, kRed}, {50, 79, kRed}}},
        {3,
         3,
         {{20, 50, kGreen},
          {21, 50, kGreen},
          {22, 50, kWhite},
          {50, 22, kWhite},
          {50, 21, kGreen},
          {50, 79, kBlack},
          {99, 50, kBlack},
          {98, 50, kRed},
          {97, 50, kRed}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " width " + std::to_string(c.width));
        Clear(kBlue);
        m_frame.m_borderStyle = c.style;
        m_frame.m_borderWidth = c.width;
        Draw();
        for (const Pixel& p : c.pixels)
            EXPECT_EQ(At(p.x, p.y), p.colour) << p.x << ", " << p.y;
        EXPECT_EQ(At(60, 50), kWhite);
        EXPECT_EQ(At(19, 50), kBlue);
        EXPECT_EQ(At(100, 50), kBlue);
    }
}

TEST_F(RectDrawTest, AWidthFromAFormDrawsNoMoreThanTheFrameHolds)
{
    m_frame.m_text = "";
    m_frame.SetRect(CRect(60, 60, 80, 80));
    for (LONG style :
         {CRectOb::StylePlain, CRectOb::StyleEtched, CRectOb::StyleSunken, CRectOb::StyleRaised}) {
        for (LONG width : {LONG(0), LONG(-5), LONG(0x7FFFFFFF), LONG(INT32_MIN)}) {
            SCOPED_TRACE("style " + std::to_string(style) + " width " + std::to_string(width));
            Clear(kBlue);
            m_frame.m_borderStyle = style;
            m_frame.m_borderWidth = width;
            SetPrinting(style == CRectOb::StyleEtched);
            Draw();
            SetPrinting(FALSE);
            EXPECT_EQ(At(10, 10), kBlue);
        }
    }
}

TEST_F(RectDrawTest, ATransparentFrameIsHitOnlyAlongItsBand)
{
    m_frame.m_backColor = COLORREF(-1);
    m_frame.m_text = "";
    // The band is at least 10 units, whatever the border width.
    EXPECT_EQ(m_frame.HitTestPoint(25, 60), HIT_INSIDE);
    EXPECT_EQ(m_frame.HitTestPoint(29, 60), HIT_INSIDE);
    EXPECT_EQ(m_frame.HitTestPoint(31, 60), HIT_NOTHING);
    EXPECT_EQ(m_frame.HitTestPoint(80, 65), HIT_NOTHING);
    EXPECT_EQ(m_frame.HitTestPoint(10, 60), HIT_NOTHING);
    // A caption taller than that widens the band to its height once drawn.
    m_frame.m_text = "Pump";
    m_frame.m_font.m_logFont.lfHeight = -24;
    std::strcpy(m_frame.m_font.m_logFont.lfFaceName, "Arial");
    EXPECT_EQ(m_frame.HitTestPoint(42, 65), HIT_NOTHING);
    Draw();
    ASSERT_GT(m_frame.m_hitMargin, 22);
    EXPECT_EQ(m_frame.HitTestPoint(42, 65), HIT_INSIDE);
    // A filled frame is hit all over.
    m_frame.m_backColor = kYellow;
    EXPECT_EQ(m_frame.HitTestPoint(80, 65), HIT_INSIDE);
}

TEST(RectDispatch, PropertiesByIdAndName)
{
    CObjectStage stage;
    CRectOb frame;
    frame.SetOwner(&stage.view);
    LPDISPATCH dispatch = frame.GetIDispatch(FALSE);
    auto put = [&](DISPID id, VARIANT value) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{&value, &named, 1, 1};
        const HRESULT hr =
            dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
        VariantClear(&value);
        return hr;
    };
    EXPECT_EQ(put(1329, Long(0x00112233)), S_OK);
    EXPECT_EQ(frame.m_hiliteColor, COLORREF(0x00112233));
    EXPECT_EQ(put(DISPID_BORDERSTYLE, Long(3)), S_OK);
    EXPECT_EQ(frame.m_borderStyle, 3);
    EXPECT_EQ(put(1331, Text("Tank")), S_OK);
    EXPECT_EQ(frame.m_text, "Tank");
    EXPECT_EQ(put(1332, Long(0x00445566)), S_OK);
    EXPECT_EQ(frame.m_foreColor, COLORREF(0x00445566));
    EXPECT_EQ(put(1333, Long(DT_CALCRECT)), S_OK);
    EXPECT_EQ(frame.m_alignment, DT_CALCRECT);
    EXPECT_EQ(frame.GetDrawTextAlign(), UINT(DT_CENTER));
    EXPECT_EQ(put(1335, Long(4)), S_OK);
    EXPECT_EQ(frame.m_borderWidth, 4);
    EXPECT_EQ(put(DISPID_VALUE, Text("Valve")), S_OK);
    EXPECT_EQ(frame.m_text, "Valve");

    VARIANT v = CallByName(frame, "BorderColor", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0x00445566);
    v = CallByName(frame, "Text", DISPATCH_PROPERTYGET);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v.bstrVal), "Valve");
    VariantClear(&v);
    CString text;
    EXPECT_TRUE(frame.GetText(text));
    EXPECT_EQ(text, "Valve");
    frame.SetText("Tank 2");
    EXPECT_EQ(frame.m_text, "Tank 2");
}

} // namespace
