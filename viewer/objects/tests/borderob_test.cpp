// Bordered rectangles: the record in each version, creation by class name, drawing on a surface
// at each zoom and printed (fill, outline, etched and two-colour borders, shadows, the hidden
// style, turned), hit tests and automation.
#include "drawnfixtures.h"

#include "objects/bitmapob.h"
#include "objects/borderob.h"
#include "objects/textob.h"

#include "archive/file.h"
#include "model/geometry.h"

#include "gdi/wingdi.h"

#include <climits>
#include <memory>

namespace {

Bytes BorderRecord(const SBorderFields& fields = {})
{
    CRecordBuilder b;
    ObjectShare(b, RECT{10, 20, 110, 70});
    BorderShare(b, fields);
    return b;
}

size_t ObjectShareLength()
{
    CRecordBuilder b;
    return ObjectShare(b, RECT{10, 20, 110, 70}).Data().size();
}

TEST(BorderRecord, Version1ReadsEveryFieldAndStoresTheSameBytes)
{
    const Bytes bytes = BorderRecord();
    CBorderOb border;
    LoadRecord(bytes, border);
    EXPECT_EQ(border.EnsureTransform()->m_rect, CRect(10, 20, 110, 70));
    EXPECT_EQ(border.m_backColor, COLORREF(0x00C0FFEE));
    EXPECT_EQ(border.m_foreColor, COLORREF(0x00123456));
    EXPECT_EQ(border.m_penWidth, 3);
    EXPECT_EQ(border.m_penStyle, 2);
    EXPECT_EQ(border.m_hatchStyle, 5);
    EXPECT_EQ(border.m_shadowStyle, 2);
    EXPECT_EQ(border.m_borderStyle, 6);
    EXPECT_EQ(border.m_hiliteColor, COLORREF(0x00ABCDEF));
    EXPECT_EQ(Hex(StoreRecord(border)), Hex(bytes));

    // Hatch and shadow share a DWORD: each keeps its own half whatever the other holds.
    SBorderFields edges;
    edges.hatch = 0xFFFF;
    edges.shadow = 0xFFFF;
    const Bytes full = BorderRecord(edges);
    CBorderOb again;
    LoadRecord(full, again);
    EXPECT_EQ(again.m_hatchStyle, 0xFFFF);
    EXPECT_EQ(again.m_shadowStyle, 0xFFFF);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(full));
}

TEST(BorderRecord, Version0AndNoShareKeepTheDefaults)
{
    // A version-0 tag is the next share's: the reader steps back over it.
    CRecordBuilder withTag0;
    ObjectShare(withTag0, RECT{10, 20, 110, 70}).Dword(kVersionTag0);
    CRecordBuilder withoutShare;
    ObjectShare(withoutShare, RECT{10, 20, 110, 70});
    for (const Bytes* bytes : {&withTag0.Data(), &withoutShare.Data()}) {
        CBorderOb border;
        size_t left = 99;
        LoadWith(*bytes, [&](CArchive& ar) {
            border.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, bytes->size() - ObjectShareLength());
        EXPECT_EQ(border.m_backColor, COLORREF(-1));
        EXPECT_EQ(border.m_foreColor, COLORREF(-1));
        EXPECT_EQ(border.m_penWidth, 1);
        EXPECT_EQ(border.m_hatchStyle, kSolidHatch);
        EXPECT_EQ(border.m_shadowStyle, 0);
        EXPECT_EQ(border.m_borderStyle, 0);
        EXPECT_EQ(border.m_hiliteColor, COLORREF(-1));
        // Stored in the current version, which then reads back to the same bytes.
        const Bytes stored = StoreRecord(border);
        CBorderOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    }
}

TEST(BorderRecord, EveryCutEndsInEndOfFile)
{
    const size_t share = ObjectShareLength();
    CBorderOb border;
    // Fewer than 4 bytes after the object's share are no tag: a record without a share of
    // its own, whole by itself.
    ExpectCutsEndInEndOfFile(BorderRecord(), RecordLoader(border), {share, share + 1, share + 2, share + 3});
}

TEST(DrawnObjects, AreMadeByClassNameFromAnArchive)
{
    struct Case
    {
        const char* name;
        const CRuntimeClass* runtimeClass;
    };
    for (const Case& c :
         {Case{"CBorderOb", RUNTIME_CLASS(CBorderOb)}, Case{"CTextOb", RUNTIME_CLASS(CTextOb)},
          Case{"CTextRt", RUNTIME_CLASS(CTextRt)}, Case{"CBitmapOb", RUNTIME_CLASS(CBitmapOb)}}) {
        // Each class's record as a new object stores it, read back by its class name.
        std::unique_ptr<CObject> made(c.runtimeClass->CreateObject());
        ASSERT_NE(made, nullptr) << c.name;
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar.WriteObject(made.get());
        }
        Bytes bytes = file.CopyData();
        CRecordBuilder head;
        head.NewClass(0, c.name);
        ASSERT_GE(bytes.size(), head.Data().size());
        EXPECT_EQ(Hex(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(head.Data().size()))),
                  Hex(head.Data()))
            << c.name;
        std::unique_ptr<CObject> read;
        LoadWith(bytes, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr) << c.name;
        EXPECT_EQ(read->GetRuntimeClass(), c.runtimeClass) << c.name;
    }
}

TEST(DrawnObjects, ACopyHasEveryFieldOfTheRecord)
{
    auto text = [](CRecordBuilder& b) -> CRecordBuilder& {
        return FontRecord(b.Tag(1).String("Tank 3").Dword(2), "Courier New").Int(450);
    };
    CRecordBuilder border, plain, bound, bitmap;
    BorderShare(ObjectShare(border, RECT{1, 2, 30, 40}));
    text(BorderShare(ObjectShare(plain, RECT{1, 2, 30, 40})));
    RunRecord(text(BorderShare(ObjectShare(bound, RECT{1, 2, 30, 40}))).Tag(1), 0xFF05, "$").String("%.2f");
    ObjectShare(bitmap, RECT{1, 2, 30, 40}).Tag(0).Dword(0x00ABCDEF);
    PictureRecord(bitmap, Bmp24(2, 1, {0xFF0000, 0x0000FF}), 0x00FF00FF).Dword(8);
    struct Case
    {
        const CRuntimeClass* runtimeClass;
        const Bytes& record;
    };
    for (const Case& c : {Case{RUNTIME_CLASS(CBorderOb), border}, Case{RUNTIME_CLASS(CTextOb), plain},
                          Case{RUNTIME_CLASS(CTextRt), bound}, Case{RUNTIME_CLASS(CBitmapOb), bitmap}}) {
        SCOPED_TRACE(c.runtimeClass->m_lpszClassName);
        std::unique_ptr<CHyperOb> object(static_cast<CHyperOb*>(c.runtimeClass->CreateObject()));
        LoadRecord(c.record, *object);
        ASSERT_EQ(Hex(StoreRecord(*object)), Hex(c.record));
        std::unique_ptr<CHyperOb> copy(object->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetRuntimeClass(), c.runtimeClass);
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(c.record));
    }
}

// A bordered object in a stand-in view, drawn on a surface.
class BorderDrawTest : public CDrawSurface
{
protected:
    BorderDrawTest()
    {
        m_border.SetOwner(&m_stage.view);
        m_border.SetRect(CRect(40, 40, 100, 80));
        m_border.m_backColor = kYellow;
        m_border.m_foreColor = kRed;
    }
    void Draw(int zoom = 100)
    {
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_border.Paint(Dc());
    }
    CObjectStage m_stage;
    CBorderOb m_border;
};

TEST_F(BorderDrawTest, FillAndOutlineAtEachZoom)
{
    // The one-unit pen stays one device pixel below 100 %.
    for (int zoom : {100, 75, 50}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        Clear();
        Draw(zoom);
        auto device = [zoom](int v) { return v * zoom / 100; };
        EXPECT_EQ(At(device(40), device(60)), kRed);
        EXPECT_EQ(At(device(40) + 1, device(60)), kYellow);
        EXPECT_EQ(At(device(60), device(40)), kRed);
        EXPECT_EQ(At(device(60), device(40) + 1), kYellow);
        EXPECT_EQ(At(device(70), device(60)), kYellow);
        EXPECT_EQ(At(device(40) - 1, device(60)), kWhite);
        EXPECT_EQ(At(device(100) + 1, device(60)), kWhite);
    }
}

TEST_F(BorderDrawTest, HatchFillTransparentAndWiderPen)
{
    m_border.m_hatchStyle = HS_HORIZONTAL;
    m_border.m_penWidth = 3;
    Draw();
    // Hatch lines in the fore colour over the fill colour.
    int lines = 0;
    for (int y = 45; y < 75; ++y) {
        const COLORREF c = At(70, y);
        EXPECT_TRUE(c == kRed || c == kYellow) << y;
        lines += c == kRed;
    }
    EXPECT_GT(lines, 2);
    EXPECT_EQ(At(41, 60), kRed);

    Clear();
    m_border.m_hatchStyle = kSolidHatch;
    m_border.m_backColor = COLORREF(-1);
    m_border.m_penWidth = 1;
    Draw();
    EXPECT_EQ(At(40, 60), kRed);
    EXPECT_EQ(At(70, 60), kWhite);
}

TEST_F(BorderDrawTest, StyleNoneDrawsNothingTurnedOrNot)
{
    m_border.m_borderStyle = BORDER_NONE;
    m_border.m_shadowStyle = 2;
    m_border.m_penWidth = 2;
    Draw();
    for (CPoint p : {CPoint(40, 60), CPoint(70, 60), CPoint(105, 85), CPoint(99, 79)})
        EXPECT_EQ(At(p.x, p.y), kWhite) << p.x << "," << p.y;

    // Turned, the hidden style still draws nothing, but with another bit the turned outline
    // and fill are drawn.
    m_border.SetAngle(30.0);
    m_border.UpdateRotatedBounds();
    ASSERT_TRUE(m_border.IsRotated());
    Clear();
    Draw();
    EXPECT_EQ(At(70, 60), kWhite);
    m_border.m_borderStyle = BORDER_NONE | BORDER_ETCHED;
    Clear();
    Draw();
    EXPECT_EQ(At(70, 60), kYellow);
}

TEST_F(BorderDrawTest, EtchedOnScreenIsAnEdgeWithoutOutline)
{
    m_border.m_borderStyle = BORDER_ETCHED;
    Draw();
    // Two units of edge, then the fill; the fore colour draws no outline.
    for (CPoint p : {CPoint(40, 60), CPoint(41, 60), CPoint(70, 40), CPoint(70, 41)}) {
        EXPECT_NE(At(p.x, p.y), kRed) << p.x << "," << p.y;
        EXPECT_NE(At(p.x, p.y), kYellow) << p.x << "," << p.y;
    }
    EXPECT_EQ(At(40, 60), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(At(42, 60), kYellow);
    EXPECT_EQ(At(97, 60), kYellow);
}

TEST_F(BorderDrawTest, EtchedPrintedIsForeFramesAndAHighlightFrame)
{
    m_border.m_borderStyle = BORDER_ETCHED;
    m_border.m_penWidth = 3;
    m_border.m_hiliteColor = kBlue;
    SetPrinting(TRUE);
    Draw();
    SetPrinting(FALSE);
    // Fore frames pen width - 1 times inside the rectangle less its right and bottom unit, then
    // the highlight frame one unit in from the top-left.
    const struct
    {
        int x;
        COLORREF expected;
    } row[] = {{39, kWhite}, {40, kRed}, {41, kBlue}, {42, kYellow}, {96, kYellow},
               {97, kRed},   {98, kRed}, {99, kBlue}, {100, kWhite}};
    for (const auto& p : row)
        EXPECT_EQ(At(p.x, 60), p.expected) << p.x;
    EXPECT_EQ(At(70, 40), kRed);
    EXPECT_EQ(At(70, 41), kBlue);
    EXPECT_EQ(At(70, 79), kBlue);
}

TEST_F(BorderDrawTest, HighlightLinesLowerOrUpper)
{
    m_border.m_hiliteColor = kBlue;
    m_border.m_borderStyle = BORDER_HILITE_LOWER;
    Draw();
    EXPECT_EQ(At(70, 79), kBlue);
    EXPECT_EQ(At(99, 60), kBlue);
    EXPECT_EQ(At(40, 60), kRed);
    EXPECT_EQ(At(70, 40), kRed);

    Clear();
    m_border.m_borderStyle = BORDER_HILITE_UPPER;
    Draw();
    EXPECT_EQ(At(40, 60), kBlue);
    EXPECT_EQ(At(70, 40), kBlue);
    EXPECT_EQ(At(70, 79), kRed);
    EXPECT_EQ(At(99, 60), kRed);
}

TEST_F(BorderDrawTest, TheFourShadows)
{
    // The object is (40, 40) to (100, 80); each shadow is two strips 10 units deep.
    struct Case
    {
        LONG style;
        CPoint shadow[2];
        CPoint clear[2];
    };
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    for (const Case& c : {Case{1, {{35, 35}, {85, 35}}, {{35, 75}, {95, 35}}},
                          Case{2, {{105, 85}, {55, 85}}, {{105, 45}, {45, 85}}},
                          Case{3, {{35, 85}, {85, 85}}, {{35, 45}, {95, 85}}},
                          Case{4, {{105, 35}, {55, 35}}, {{105, 75}, {45, 35}}}}) {
        SCOPED_TRACE("shadow " + std::to_string(c.style));
        Clear();
        m_border.m_shadowStyle = c.style;
        Draw();
        for (CPoint p : c.shadow)
            EXPECT_EQ(At(p.x, p.y), shadow) << p.x << "," << p.y;
        for (CPoint p : c.clear)
            EXPECT_EQ(At(p.x, p.y), kWhite) << p.x << "," << p.y;
        EXPECT_EQ(At(70, 60), kYellow);
    }
    // Turned, there is none.
    m_border.m_shadowStyle = 2;
    m_border.SetAngle(10.0);
    m_border.UpdateRotatedBounds();
    EXPECT_FALSE(m_border.GetShadowStyle(nullptr));
}

TEST_F(BorderDrawTest, PenWidthsAndRectanglesAtTheirLimitsDrawOnlyWhatShows)
{
    // A form's pen width decides no loop and no sum that overflows, whatever the rectangle: the
    // frames and edges drawn are those the surface shows.
    const CRect huge(-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit);
    for (LONG width : {LONG(INT_MIN), -5, 1000000000, LONG(INT_MAX)}) {
        for (LONG style : std::initializer_list<LONG>{BORDER_ETCHED, BORDER_HILITE_LOWER, BORDER_HILITE_UPPER,
                                                      BORDER_HILITE_LOWER | 8}) {
            for (BOOL printing : {FALSE, TRUE}) {
                SCOPED_TRACE(std::to_string(width) + " " + std::to_string(style) + " " +
                             std::to_string(printing));
                for (const CRect& rect : {huge, CRect(40, 40, 100, 80)}) {
                    Clear();
                    m_border.SetRect(rect);
                    m_border.m_penWidth = width;
                    m_border.m_borderStyle = style;
                    SetPrinting(printing);
                    for (int zoom : {100, 50})
                        Draw(zoom);
                }
            }
        }
    }
    SetPrinting(FALSE);
    // A pen wider than half the rectangle covers the visible part of a huge rectangle: every
    // unit has its frame, then its highlight line over it; and the fill is gone.
    Clear();
    m_border.SetRect(huge);
    m_border.m_penWidth = INT_MAX;
    m_border.m_hiliteColor = kBlue;
    m_border.m_borderStyle = BORDER_HILITE_LOWER;
    Draw();
    for (CPoint p : {CPoint(0, 0), CPoint(80, 80), CPoint(159, 159)})
        EXPECT_EQ(At(p.x, p.y), kBlue) << p.x << "," << p.y;
}

TEST(BorderHitTest, ATransparentInteriorLetsTheClickThrough)
{
    struct Case
    {
        const char* name;
        COLORREF back;
        LONG hatch;
        LONG group;
        CPoint point;
        int expected;
    };
    const COLORREF none = COLORREF(-1);
    for (const Case& c : {Case{"transparent centre", none, kSolidHatch, -1, {50, 50}, HIT_NOTHING},
                          Case{"transparent, 11 from the edge", none, kSolidHatch, -1, {11, 50}, HIT_NOTHING},
                          Case{"transparent, 9 from the edge", none, kSolidHatch, -1, {9, 50}, HIT_INSIDE},
                          Case{"transparent, outside", none, kSolidHatch, -1, {150, 50}, HIT_NOTHING},
                          Case{"filled centre", kYellow, kSolidHatch, -1, {50, 50}, HIT_INSIDE},
                          Case{"hatched centre", none, HS_CROSS, -1, {50, 50}, HIT_INSIDE},
                          Case{"grouped centre", none, kSolidHatch, 2, {50, 50}, HIT_INSIDE}}) {
        CBorderOb border;
        border.SetRect(CRect(0, 0, 100, 100));
        border.m_backColor = c.back;
        border.m_hatchStyle = c.hatch;
        border.m_groupIndex = c.group;
        EXPECT_EQ(border.HitTestPoint(c.point.x, c.point.y), c.expected) << c.name;
    }
    // A text is hit all over, transparent or not.
    CTextOb text;
    text.SetRect(CRect(0, 0, 100, 100));
    ASSERT_TRUE(text.IsTransparent());
    EXPECT_EQ(text.HitTestPoint(50, 50), HIT_INSIDE);
}

TEST(BorderDispatch, HiliteColorAndBorderStyle)
{
    CObjectStage stage;
    CBorderOb border;
    border.SetOwner(&stage.view);
    VARIANT v = CallByName(border, "HiliteColor", DISPATCH_PROPERTYPUT, {Long(0x00FF00)});
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(border.m_hiliteColor, COLORREF(0x00FF00));
    v = CallByName(border, "HiliteColor", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0x00FF00);

    // The id -504 is BorderStyle here, though PenStyle of the drawn base has it too.
    LPDISPATCH dispatch = border.GetIDispatch(FALSE);
    VARIANT arg = Long(BORDER_ETCHED);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(DISPID_BORDERSTYLE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(border.m_borderStyle, BORDER_ETCHED);
    EXPECT_EQ(border.m_penStyle, 0);

    // By name each reaches the member of the class that declares it.
    CallByName(border, "PenStyle", DISPATCH_PROPERTYPUT, {Long(PS_DOT)});
    EXPECT_EQ(border.m_penStyle, PS_DOT);
    EXPECT_EQ(border.m_borderStyle, BORDER_ETCHED);
    CallByName(border, "BorderStyle", DISPATCH_PROPERTYPUT, {Long(BORDER_HILITE_UPPER)});
    EXPECT_EQ(border.m_borderStyle, BORDER_HILITE_UPPER);
    EXPECT_EQ(border.m_penStyle, PS_DOT);
    v = CallByName(border, "PenStyle", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, PS_DOT);
    v = CallByName(border, "BorderStyle", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.lVal, BORDER_HILITE_UPPER);
}

} // namespace
