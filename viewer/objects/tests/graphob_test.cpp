// The graph: its records in every version with their legacy markers, sampling on the stand-in
// (ranges for de-duplication, the cap of the point list, clearing, X leaving its range), the
// zoom in 1-2-5 steps, the limits by automation, and its pixels.
#include "indicatorfixtures.h"

#include "objects/graphob.h"

#include <memory>

namespace {

constexpr RECT kGraphRect{0, 0, 200, 150};

// The legacy share without a tag: the markers present or not.
Bytes LegacyGraphShare(bool divisions, bool clockwise, bool noLimits, bool point)
{
    CRecordBuilder b;
    if (divisions)
        b.Dword(0x33333333).Word(4).Word(5);
    else
        b.Double(7.0).Double(8.0);
    if (clockwise)
        b.Dword(0x55555555).Dword(0);
    if (noLimits)
        b.Dword(0x44444444);
    else
        b.Double(-1.0).Double(-2.0).Double(3.0).Double(4.0);
    b.Dword(0x00FFFFFF).Dword(0x00FF0000).Dword(0x000000FF);
    if (point)
        b.Dword(0x22222222).Word(3).Dword(0);
    IndicatorFont(b);
    return b;
}

TEST(GraphRecord, TheLegacyShareReadsItsOptionalMarkers)
{
    for (int mask = 0; mask < 16; ++mask) {
        const bool divisions = mask & 1, clockwise = mask & 2, noLimits = mask & 4, point = mask & 8;
        SCOPED_TRACE(mask);
        CRecordBuilder b;
        IndicatorObjectShare(b, kGraphRect).Raw(LegacyGraphShare(divisions, clockwise, noLimits, point));
        CGraphOb graph;
        LoadRecord(b, graph);
        EXPECT_EQ(graph.m_xDivisions, divisions ? 4 : 2);
        EXPECT_EQ(graph.m_yDivisions, divisions ? 5 : 2);
        EXPECT_EQ(graph.m_clockwise, clockwise ? 0 : 1);
        EXPECT_EQ(graph.m_xMin, noLimits ? 0.0 : -1.0);
        EXPECT_EQ(graph.m_yMax, noLimits ? 0.5 : 4.0);
        EXPECT_EQ(graph.m_pointColor, 0x000000FFu);
        EXPECT_EQ(graph.m_pointWidth, point ? 3 : 1);
        EXPECT_EQ(graph.m_connectPoints, point ? 0 : 1);
        EXPECT_EQ(graph.m_font.m_logFont.lfHeight, -11);
        ExpectStableRecord(graph);
        ExpectCutsEndInEndOfFile(b, RecordLoader(*std::make_unique<CGraphOb>()));
    }
}

// A CGraphRt record of a version (-1: no tag) after the current CGraphOb share.
Bytes GraphRtRecord(int version, bool marker = true)
{
    CRecordBuilder b;
    IndicatorObjectShare(b, kGraphRect);
    GraphShare(b);
    const char* texts[] = {"$", "$", "1000", "100", "1010", "101"};
    const LONG kinds[] = {12, 13, 0, 0, 0, 0};
    if (version >= 0)
        b.Tag(version);
    if (version >= 2) {
        for (int i = 0; i < 6; ++i)
            RunRecord(b, kinds[i], texts[i]);
        RunRecord(b, 0, "1");
        RunRecord(b, 14, "$");
        return b;
    }
    for (LONG kind : kinds)
        b.Int(kind);
    for (const char* text : texts)
        b.String(text);
    if (version >= 0)
        b.Int(0); // sample condition: a constant "1"
    if (version >= 1)
        b.Int(14); // clear condition: "$" of variable 14
    if (version < 0 && marker)
        b.Dword(0x22222222).Int(15);
    return b;
}

TEST(GraphRecord, EveryRunTimeVersionReadsItsFormulas)
{
    const struct
    {
        int version;
        bool marker;
        LONG sampleKind;
        const char* sampleText;
        LONG clearKind;
        const char* clearText;
    } cases[] = {
        {2, false, 0, "1", 14, "$"}, {1, false, 0, "1", 14, "$"}, {0, false, 0, "1", 0, "0"},
        {-1, true, 15, "$", 0, "0"}, {-1, false, 0, "1", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes bytes = GraphRtRecord(c.version, c.marker);
        CGraphRt graph;
        LoadRecord(bytes, graph);
        EXPECT_EQ(graph.m_xDivisions, 4);
        EXPECT_EQ(graph.m_xValue.m_kind, 12);
        EXPECT_EQ(graph.m_yValue.m_kind, 13);
        EXPECT_EQ(graph.m_xMaxEq.m_text, "1010");
        EXPECT_EQ(graph.m_yMinEq.m_constantDouble, 100.0);
        EXPECT_EQ(graph.m_sampleEq.m_kind, c.sampleKind);
        EXPECT_EQ(graph.m_sampleEq.m_text, c.sampleText);
        EXPECT_EQ(graph.m_clearEq.m_kind, c.clearKind);
        EXPECT_EQ(graph.m_clearEq.m_text, c.clearText);
        if (c.version == 2 || c.version == 1) {
            EXPECT_EQ(Hex(StoreRecord(graph)), Hex(GraphRtRecord(2)));
        }
        ExpectStableRecord(graph);
        // Without a tag and marker the record is whole where the conditions would begin.
        std::set<size_t> complete;
        // A marker cut short is not a marker: the record is whole before it.
        if (c.version < 0 && c.marker)
            complete = {bytes.size() - 8, bytes.size() - 7, bytes.size() - 6, bytes.size() - 5};
        ExpectCutsEndInEndOfFile(bytes, RecordLoader(*std::make_unique<CGraphRt>()), complete);
    }
    std::unique_ptr<CObject> made(CRuntimeClass::CreateObject("CGraphRt"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass()->m_wSchema, 0);
    EXPECT_EQ(static_cast<CGraphRt*>(made.get())->GetTypeName(), CGraphRt().GetResourceText(60458));
}

class GraphPass : public ::testing::Test
{
protected:
    GraphPass()
    {
        m_x = m_stage.server.Add(12, VARTYPE_DOUBLE);
        m_y = m_stage.server.Add(13, VARTYPE_DOUBLE);
        m_clear = m_stage.server.Add(14, VARTYPE_LONG);
        m_graph.SetOwner(&m_stage.view);
        m_graph.SetRect(kGraphRect);
        m_graph.m_xValue.SetText(12, "$");
        m_graph.m_yValue.SetText(13, "$");
        m_graph.m_clearEq.SetText(14, "$");
        // Live painting draws each point at once: not wanted here unless a test asks.
        m_stage.view.m_liveRepaint = FALSE;
        SetLimits("1000", "100", "1010", "101");
    }
    void SetLimits(const char* xMin, const char* yMin, const char* xMax, const char* yMax)
    {
        m_graph.m_xMinEq.SetText(BASICRUN_CONSTANT, xMin);
        m_graph.m_yMinEq.SetText(BASICRUN_CONSTANT, yMin);
        m_graph.m_xMaxEq.SetText(BASICRUN_CONSTANT, xMax);
        m_graph.m_yMaxEq.SetText(BASICRUN_CONSTANT, yMax);
        m_graph.BindScripts();
    }
    void Sample(double x, double y)
    {
        m_x->SetDouble(x);
        m_y->SetDouble(y);
        m_graph.PumpData(1);
    }
    CObjectStage m_stage;
    CStandInVariable* m_x;
    CStandInVariable* m_y;
    CStandInVariable* m_clear;
    CGraphRt m_graph;
};

TEST_F(GraphPass, DuplicatesAreJudgedByTheRangesNotTheMaxima)
{
    // One percent of the ranges is 0.1 in X and 0.01 in Y.
    Sample(1000, 100);
    Sample(1001, 100.5);
    Sample(1002, 100.2);
    Sample(1002.05, 100.205); // closer than one percent in both: dropped
    Sample(1002.05, 100.3);   // far enough in Y: kept
    Sample(1020, 100.5);      // outside X: dropped
    ASSERT_EQ(m_graph.GetPoints().size(), 4u);
    EXPECT_EQ(m_graph.GetPoints().back().m_y, 100.3);
    EXPECT_EQ(m_graph.m_xMax, 1010.0);

    // Negative maxima still de-duplicate.
    m_graph.ClearData();
    SetLimits("-10", "-1", "0", "0");
    Sample(-5, -0.5);
    Sample(-4, -0.4);
    Sample(-4.01, -0.401);
    EXPECT_EQ(m_graph.GetPoints().size(), 2u);
}

TEST_F(GraphPass, ClearingSamplingAndXLeavingItsRange)
{
    Sample(1000, 100);
    Sample(1001, 100.5);
    Sample(1002, 100.7);
    m_clear->SetLong(1);
    m_x->SetDouble(1003);
    EXPECT_TRUE(m_graph.PumpData(1));
    // Cleared, then the pass's own sample taken.
    EXPECT_EQ(m_graph.GetPoints().size(), 1u);
    m_clear->SetLong(0);
    // Without the flag nothing is sampled; a suspended view does not clear.
    m_x->SetDouble(1005);
    m_graph.PumpData(0);
    EXPECT_EQ(m_graph.GetPoints().size(), 1u);
    m_stage.view.m_updateSuspended = TRUE;
    m_clear->SetLong(1);
    m_graph.PumpData(1);
    EXPECT_EQ(m_graph.GetPoints().size(), 2u);
    m_stage.view.m_updateSuspended = FALSE;
    m_clear->SetLong(0);
    // A view painting live starts the curve again when X leaves the range.
    m_stage.view.m_liveRepaint = TRUE;
    Sample(1020, 100);
    EXPECT_TRUE(m_graph.GetPoints().empty());
    EXPECT_TRUE(m_graph.ClearData() == FALSE);
    // The sample condition stops sampling.
    m_graph.m_sampleEq.SetText(BASICRUN_CONSTANT, "0");
    Sample(1001, 100);
    EXPECT_TRUE(m_graph.GetPoints().empty());
}

TEST_F(GraphPass, ThePointListDropsItsOldestPointsAtTheCap)
{
    for (size_t i = 0; i < kMaxGraphPoints + 5; ++i)
        m_graph.AddPoint(double(i), 0.0);
    ASSERT_EQ(m_graph.GetPoints().size(), kMaxGraphPoints);
    EXPECT_EQ(m_graph.GetPoints().front().m_x, 5.0);
    EXPECT_EQ(m_graph.GetPoints().back().m_x, double(kMaxGraphPoints + 4));
}

TEST_F(GraphPass, ZoomRescalesYInOneTwoFiveStepsAndBack)
{
    SetLimits("0", "0", "1", "0.5");
    m_graph.Zoom(-1);
    EXPECT_EQ(m_graph.m_yMaxEq.m_text, "0.2");
    EXPECT_EQ(m_graph.m_yMinEq.m_text, "0");
    m_graph.Zoom(1);
    EXPECT_EQ(m_graph.m_yMaxEq.m_text, "0.5");
    m_graph.Zoom(1);
    EXPECT_EQ(m_graph.m_yMaxEq.m_text, "1.0");
    EXPECT_EQ(m_graph.m_yMax, 1.0);
    // With a Y min that is not 0 both limits move.
    SetLimits("0", "-0.5", "1", "0.5");
    m_graph.Zoom(-1);
    EXPECT_EQ(m_graph.m_yMinEq.m_text, "-0.2");
    EXPECT_EQ(m_graph.m_yMaxEq.m_text, "0.2");

    // The hot spot is there only while both Y limits are constants.
    m_graph.UpdateHotSpots();
    ASSERT_EQ(m_graph.GetHotSpots().GetSize(), 1);
    CHotSpotOb* spot = m_graph.GetHotSpots().GetHotSpot(0);
    EXPECT_EQ(spot->m_commandId, 27933);
    EXPECT_FALSE(m_graph.OnHotSpot(27932, spot, 0, 0, 0x0201));
    const CRect rect = spot->GetRect();
    EXPECT_TRUE(m_graph.OnHotSpot(27933, spot, rect.left, rect.bottom + 1, 0x0201));
    EXPECT_EQ(m_graph.m_yMaxEq.m_text, "0.5");
    m_graph.m_yMaxEq.SetText(13, "$");
    m_graph.UpdateHotSpots();
    EXPECT_EQ(m_graph.GetHotSpots().GetSize(), 0);
}

TEST_F(GraphPass, LimitsAreSetAndReadByScripts)
{
    VARIANT r = CallByName(m_graph, "XMaxEq", DISPATCH_PROPERTYPUT, {Long(10)});
    EXPECT_NE(r.vt, VT_ERROR);
    EXPECT_EQ(m_graph.m_xMaxEq.m_text, "10.000000");
    // Taken at once, so that the repaint the put asks for shows it.
    EXPECT_EQ(m_graph.m_xMax, 10.0);
    r = CallByName(m_graph, "XMaxEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.vt, VT_R8);
    EXPECT_EQ(r.dblVal, 10.0);
    r = CallByName(m_graph, "YMinEq", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.dblVal, 100.0);
    CallByName(m_graph, "PointWidth", DISPATCH_PROPERTYPUT, {Long(4)});
    EXPECT_EQ(m_graph.m_pointWidth, 4);
    r = CallByName(m_graph, "YDivisions", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.lVal, 2);

    CScriptList list;
    m_graph.GetScriptList(list);
    ASSERT_GE(list.size(), 8u);
    const CScriptListEntry* formulas = &list[list.size() - 8];
    const UINT captions[] = {27220, 27222, 27224, 27226, 27228, 27230, 27241, 27242};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(formulas[i].captionId, captions[i]);
        EXPECT_EQ(formulas[i].resultType, i < 6 ? VT_R8 : VT_I4);
    }
}

class GraphDrawing : public CIndicatorSurface
{
protected:
    GraphDrawing()
    {
        m_graph.SetOwner(&m_stage.view);
        m_graph.SetRect(kGraphRect);
    }
    CGraphOb m_graph;
};

TEST_F(GraphDrawing, FrameDottedGridAndLabels)
{
    FillSolidRect(0, 0, 200, 160, kGreen);
    m_graph.Paint(Dc());
    const CRect plot = m_graph.GetPlotRect();
    // The frame surrounds the plot area (whose right and bottom edges, included in it, lie on
    // the frame), in blue; the area is white.
    EXPECT_EQ(At(plot.left - 1, plot.top + 5), kBlue);
    EXPECT_EQ(At(plot.right, plot.bottom - 5), kBlue);
    EXPECT_EQ(At(plot.left + 3, plot.top + 3), kWhite);
    // The inner grid lines at X 0.5 and Y 0 are dotted: blue and white along them.
    CPoint middle;
    ASSERT_TRUE(m_graph.MapPoint(0.5, 0.0, middle));
    const int column = Count(CRect(middle.x, plot.top + 1, middle.x + 1, plot.bottom), kBlue);
    EXPECT_GT(column, 10);
    EXPECT_LT(column, plot.Height() - 10);
    const int row = Count(CRect(plot.left + 1, middle.y, plot.right, middle.y + 1), kBlue);
    EXPECT_GT(row, 10);
    EXPECT_LT(row, plot.Width() - 10);
    // Labels (smoothed blue text) in the strips, which have the page's colour under them.
    auto bluish = [](COLORREF c) { return GetBValue(c) > 160 && GetRValue(c) < 96; };
    EXPECT_GT(CountWhere(CRect(plot.left, plot.bottom + 2, kGraphRect.right, kGraphRect.bottom), bluish), 10);
    EXPECT_GT(CountWhere(CRect(0, 0, plot.left - 2, kGraphRect.bottom), bluish), 10);
    EXPECT_EQ(At(2, kGraphRect.bottom - 2), m_graph.GetPageColor());
    EXPECT_EQ(At(150, 159), kGreen);
}

TEST_F(GraphDrawing, AnEmptyRangeDrawsOnlyFrameAndBackground)
{
    m_graph.m_xMax = m_graph.m_xMin;
    m_graph.AddPoint(0.0, 0.0);
    m_graph.m_pointColor = kRed;
    m_graph.m_pointWidth = 9;
    m_graph.Paint(Dc());
    const CRect plot = m_graph.GetPlotRect();
    EXPECT_EQ(Count(plot, kWhite), plot.Width() * plot.Height());
}

TEST_F(GraphDrawing, PointMarksByWidthAndConnection)
{
    const struct
    {
        LONG width, connect;
        bool pixel, line;
    } cases[] = {{1, 1, false, true}, {1, 0, true, false}, {2, 0, true, false}, {5, 0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 10 + c.connect);
        FillSolidRect(0, 0, 200, 160, kWhite);
        m_graph.ClearData();
        m_graph.AddPoint(0.2, 0.0);
        m_graph.AddPoint(0.8, 0.0);
        m_graph.m_pointColor = kRed;
        m_graph.m_pointWidth = c.width;
        m_graph.m_connectPoints = c.connect;
        m_graph.m_yDivisions = 3; // no grid line through the points
        // Whatever brush the DC held before, marks are filled with the point colour.
        CBrush green(kGreen);
        CBrush* old = Dc()->SelectObject(&green);
        m_graph.Paint(Dc());
        Dc()->SelectObject(old);
        CPoint a, b;
        ASSERT_TRUE(m_graph.MapPoint(0.2, 0.0, a));
        ASSERT_TRUE(m_graph.MapPoint(0.8, 0.0, b));
        const int between = Count(CRect(a.x + 5, a.y, b.x - 5, a.y + 1), kRed);
        EXPECT_EQ(between > 0, c.line);
        EXPECT_EQ(At(b.x, b.y) == kRed, c.pixel);
        EXPECT_EQ(Count(CRect(b.x - 4, b.y - 4, b.x + 5, b.y + 5), kGreen), 0);
        if (c.width == 5) {
            EXPECT_EQ(At(b.x - 1, b.y), kRed);
            EXPECT_EQ(At(b.x + 1, b.y - 1), kRed);
            EXPECT_EQ(At(b.x + 4, b.y), kWhite);
        }
    }
}

} // namespace
