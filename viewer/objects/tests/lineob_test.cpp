// Straight lines: the record in each version, creation by class name and kind, the end points
// through automation in each orientation, arrowheads (bounds, drawing, a line of no length),
// the anchor colour, hit tests at three zooms and turning.
#include "drawnfixtures.h"
#include "linerecords.h"
#include "tiestest.h"

#include "objects/lineob.h"

#include "archive/file.h"
#include "model/geometry.h"

#include "gdi/wingdi.h"

#include <climits>
#include <cmath>
#include <memory>

namespace {

Bytes LineRecord(const SLineFields& fields = {})
{
    CRecordBuilder b;
    LineObjectShare(b, RECT{10, 20, 110, 70});
    LineShare(b, fields);
    return b;
}

// ---- Records

TEST(LineRecord, EachVersionReadsItsFields)
{
    struct Case
    {
        int version;
        LONG orientation; // the snap ties' 0, unless the share kept one
        LONG arrowhead;   // 0 before version 1
        LONG height;      // 8 before version 1
        COLORREF anchor;  // -1 before version 2
    };
    for (const Case& c : {Case{2, 0, 3, 12, 0x00ABCDEF}, Case{1, 0, 3, 12, COLORREF(-1)},
                          Case{0, 2, 0, 8, COLORREF(-1)}, Case{-1, 2, 0, 8, COLORREF(-1)}}) {
        SCOPED_TRACE(c.version);
        SLineFields fields;
        fields.version = c.version;
        const Bytes bytes = LineRecord(fields);
        CLineOb line;
        size_t left = 99;
        LoadWith(bytes, [&](CArchive& ar) {
            line.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(line.EnsureTransform()->m_rect, CRect(10, 20, 110, 70));
        EXPECT_EQ(line.m_penStyle, PS_DASH);
        EXPECT_EQ(line.m_penWidth, 3);
        EXPECT_EQ(line.m_foreColor, COLORREF(0x00123456));
        EXPECT_EQ(line.m_ties.m_orientation, c.orientation);
        EXPECT_EQ(line.m_arrowhead, c.arrowhead);
        EXPECT_EQ(line.m_arrowheadHeight, c.height);
        EXPECT_EQ(line.m_anchorColour, c.anchor);

        // Each is written as version 2, which reads back to the same bytes.
        const Bytes stored = StoreRecord(line);
        if (c.version == 2) {
            EXPECT_EQ(Hex(stored), Hex(bytes));
        }
        CLineOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(again.m_ties.m_orientation, c.orientation);
        EXPECT_EQ(again.m_arrowhead, c.arrowhead);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    }
}

TEST(LineRecord, TiesAndFieldsAtTheirLimitsStoreTheSameBytes)
{
    // The height is a WORD: all ones is -1, a fifth of the line; colours and styles keep every
    // bit.
    SLineFields fields;
    fields.penStyle = 0xFFFFFFFF;
    fields.penWidth = 0x7FFFFFFF;
    fields.fore = 0xFFFFFFFF;
    fields.arrowhead = 0xFFFFFFFF;
    fields.height = 0xFFFF;
    fields.anchorColour = 0xFFFFFFFF;
    CRecordBuilder b;
    LineObjectShare(b, RECT{110, 70, 10, 20}, 8, 0, "Tank", 4, "Pump", -1);
    LineShare(b, fields);
    CLineOb line;
    LoadRecord(b, line);
    EXPECT_EQ(line.m_arrowheadHeight, -1);
    EXPECT_EQ(line.m_ties.m_orientation, 8);
    EXPECT_EQ(line.m_ties.m_reversed, 0);
    EXPECT_EQ(line.m_ties.m_ties[0].m_object, "Tank");
    EXPECT_EQ(line.m_ties.m_ties[1].m_anchorId, -1);
    EXPECT_EQ(Hex(StoreRecord(line)), Hex(b.Data()));

    // Other heights read without a sign.
    fields.height = 0xFFFE;
    CLineOb other;
    LoadRecord(LineRecord(fields), other);
    EXPECT_EQ(other.m_arrowheadHeight, 0xFFFE);
    EXPECT_EQ(Hex(StoreRecord(other)), Hex(LineRecord(fields)));
}

TEST(LineRecord, EveryCutEndsInEndOfFile)
{
    for (int version : {2, 1, 0, -1}) {
        SCOPED_TRACE(version);
        SLineFields fields;
        fields.version = version;
        CLineOb line;
        // Every version has fields after its tag, so no cut is whole.
        ExpectCutsEndInEndOfFile(LineRecord(fields), RecordLoader(line));
    }
}

TEST(LineObjects, AreMadeByClassNameAndByEitherKind)
{
    for (const char* name : {"CLineOb", "C1DOb"}) {
        SCOPED_TRACE(name);
        CRecordBuilder b;
        b.NewClass(0, name);
        if (std::string(name) == "CLineOb") {
            LineObjectShare(b, RECT{10, 20, 110, 70});
            LineShare(b, {});
        } else {
            // The base has no share of its own: the object's share is all.
            ObjectShare(b, RECT{10, 20, 110, 70});
        }
        std::unique_ptr<CObject> read;
        LoadWith(b, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, name);
    }
    for (UINT kind : {60450u, 60472u}) {
        std::unique_ptr<CLineOb> line(CLineOb::CreateOfKind(kind));
        ASSERT_NE(line, nullptr) << kind;
        EXPECT_EQ(line->GetRuntimeClass(), RUNTIME_CLASS(CLineOb));
    }
    EXPECT_EQ(CLineOb::CreateOfKind(60451), nullptr);
    EXPECT_EQ(CLineOb::CreateOfKind(0), nullptr);

    // A new line: no arrowheads of 8 units, no anchor colour, reversed.
    CLineOb line;
    EXPECT_EQ(line.m_arrowhead, 0);
    EXPECT_EQ(line.m_arrowheadHeight, 8);
    EXPECT_EQ(line.m_anchorColour, COLORREF(-1));
    EXPECT_EQ(line.m_ties.m_orientation, 0);
    EXPECT_EQ(line.m_ties.m_reversed, 1);
    UseTestStrings();
    EXPECT_EQ(line.GetTypeName(), line.GetResourceText(IDS_TYPE_LINEOB));
}

TEST(LineObjects, ACopyHasEveryFieldOfTheRecord)
{
    CRecordBuilder b;
    LineObjectShare(b, RECT{10, 20, 110, 70}, 2, 0, "Tank", 4, nullptr, -1);
    LineShare(b, {});
    CLineOb line;
    LoadRecord(b, line);
    ASSERT_EQ(Hex(StoreRecord(line)), Hex(b.Data()));
    std::unique_ptr<CHyperOb> copy(line.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRuntimeClass(), RUNTIME_CLASS(CLineOb));
    EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(b.Data()));
}

// ---- End points through automation

struct SLineStage : CObjectStage
{
    SLineStage() { Place(*this, line, "Line1", CRect(0, 0, 10, 10)); }
    void SetEnds(LONG x1, LONG y1, LONG x2, LONG y2)
    {
        const VARIANT v =
            CallByName(line, "SetEndPoints", DISPATCH_METHOD, {Long(x1), Long(y1), Long(x2), Long(y2)});
        ASSERT_EQ(v.vt, VT_EMPTY);
    }
    LONG Get(const char* name)
    {
        const VARIANT v = CallByName(line, name, DISPATCH_PROPERTYGET);
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    }
    CPoint First() { return CPoint(Get("X1"), Get("Y1")); }
    CPoint Second() { return CPoint(Get("X2"), Get("Y2")); }
    CLineOb line;
};

TEST(LineEnds, SetEndPointsKeepsEachEndWhereItWasPut)
{
    struct Case
    {
        CPoint p1, p2;
        CRect rect;
        LONG orientation;
    };
    for (const Case& c : {
             Case{{10, 20}, {110, 70}, {10, 20, 110, 70}, 0},
             Case{{110, 20}, {10, 70}, {10, 20, 110, 70}, 2},
             Case{{110, 70}, {10, 20}, {10, 20, 110, 70}, 0},
             Case{{10, 70}, {110, 20}, {10, 20, 110, 70}, 2},
             // Flat and upright lines: one unit high or wide.
             Case{{10, 40}, {110, 40}, {10, 40, 110, 41}, 6},
             Case{{110, 40}, {10, 40}, {10, 40, 110, 41}, 6},
             Case{{50, 10}, {50, 90}, {50, 10, 51, 90}, 8},
             Case{{50, 90}, {50, 10}, {50, 10, 51, 90}, 8},
         }) {
        SLineStage stage;
        stage.SetEnds(c.p1.x, c.p1.y, c.p2.x, c.p2.y);
        SCOPED_TRACE(testing::Message() << c.p1.x << "," << c.p1.y << " " << c.p2.x << "," << c.p2.y);
        EXPECT_EQ(CRect(stage.line.GetTransform()->m_rect), c.rect);
        EXPECT_EQ(stage.line.m_ties.m_orientation, c.orientation);
        EXPECT_EQ(stage.line.GetShapeCode(), int(c.orientation));
        EXPECT_EQ(stage.First(), c.p1);
        EXPECT_EQ(stage.Second(), c.p2);
    }
}

TEST(LineEnds, EachCoordinateSetterMovesOnlyItsCoordinate)
{
    // From lines of each orientation, each coordinate set short of the other end and past it.
    struct Line
    {
        CPoint p1, p2;
        LONG orientation;
    };
    struct Set
    {
        const char* name;
        LONG value;
    };
    for (const Line& l : {Line{{10, 20}, {110, 70}, 0}, Line{{110, 20}, {10, 70}, 2},
                          Line{{10, 40}, {110, 40}, 6}, Line{{50, 10}, {50, 90}, 8}}) {
        for (const Set& s :
             {Set{"X1", 30}, Set{"X1", 200}, Set{"X1", -50}, Set{"Y1", 35}, Set{"Y1", 150}, Set{"Y1", -10},
              Set{"X2", 60}, Set{"X2", 300}, Set{"X2", -20}, Set{"Y2", 45}, Set{"Y2", 5}, Set{"Y2", 200},
              // Onto the other end's coordinate.
              Set{"Y1", 70}, Set{"X2", 10}, Set{"X1", 50}, Set{"Y2", 40}}) {
            SLineStage stage;
            stage.SetEnds(l.p1.x, l.p1.y, l.p2.x, l.p2.y);
            ASSERT_EQ(stage.line.m_ties.m_orientation, l.orientation);
            SCOPED_TRACE(testing::Message()
                         << "orientation " << l.orientation << ", " << s.name << " = " << s.value);
            ASSERT_EQ(CallByName(stage.line, s.name, DISPATCH_PROPERTYPUT, {Long(s.value)}).vt, VT_EMPTY);
            CPoint p1 = l.p1, p2 = l.p2;
            const std::string name = s.name;
            (name[1] == '1' ? p1 : p2).*(name[0] == 'X' ? &CPoint::x : &CPoint::y) = s.value;
            EXPECT_EQ(stage.First(), p1);
            EXPECT_EQ(stage.Second(), p2);
        }
    }
}

TEST(LineEnds, RepaintsKeepEachEndAndItsTie)
{
    // Ends that look alike (no arrowheads, or both) are not exchanged by a repaint: the
    // coordinates read back, and the tie stays on its end, through repeated repaints.
    for (LONG arrowhead : {0L, 1L, 2L, 3L}) {
        SCOPED_TRACE(arrowhead);
        SLineStage stage;
        stage.line.m_arrowhead = arrowhead;
        stage.SetEnds(110, 70, 10, 20);
        stage.line.m_ties.m_ties[1] = {"Other", 2};
        for (int i = 0; i < 3; ++i) {
            stage.line.Invalidate(1, nullptr);
            EXPECT_EQ(stage.First(), CPoint(110, 70));
            EXPECT_EQ(stage.Second(), CPoint(10, 20));
            EXPECT_EQ(stage.line.m_ties.GetEndPoint(), CPoint(110, 70)) << "the tied end is (X1, Y1)";
        }
    }
}

// ---- Arrowheads and colours

TEST(LineArrowheads, BoundsGrowByTheHeight)
{
    struct Case
    {
        LONG arrowhead;
        LONG height;
        int grow;
    };
    for (const Case& c : {Case{0, 8, 0}, Case{1, 8, 8}, Case{2, 8, 8}, Case{3, 20, 20}, Case{1, 0, 1},
                          Case{1, -1, 1}, Case{1, INT_MIN, 1}}) {
        CLineOb line;
        line.SetRect(CRect(10, 20, 110, 70));
        line.m_arrowhead = c.arrowhead;
        line.m_arrowheadHeight = c.height;
        CRect bounds;
        line.GetBoundsRect(bounds, nullptr);
        EXPECT_EQ(bounds, CRect(10 - c.grow, 20 - c.grow, 110 + c.grow, 70 + c.grow))
            << c.arrowhead << " " << c.height;
    }
    // A height near the ends of an int stops the bounds there.
    CLineOb line;
    line.SetRect(CRect(10, 20, 110, 70));
    line.m_arrowhead = 1;
    line.m_arrowheadHeight = INT_MAX;
    CRect bounds;
    line.GetBoundsRect(bounds, nullptr);
    EXPECT_LT(bounds.left, -1000000);
    EXPECT_GT(bounds.right, 1000000);
    EXPECT_LE(bounds.left, bounds.right);
}

TEST(LineArrowheads, ByNameAndTheirIds)
{
    CObjectStage stage;
    CLineOb line;
    line.SetOwner(&stage.view);
    CallByName(line, "Arrowhead", DISPATCH_PROPERTYPUT, {Long(2)});
    CallByName(line, "ArrowheadHeight", DISPATCH_PROPERTYPUT, {Long(-1)});
    EXPECT_EQ(line.m_arrowhead, 2);
    EXPECT_EQ(line.m_arrowheadHeight, -1);
    EXPECT_EQ(CallByName(line, "ArrowheadHeight", DISPATCH_PROPERTYGET).lVal, -1);

    LPDISPATCH dispatch = line.GetIDispatch(FALSE);
    VARIANT arg = Long(3);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(C1DOb::DISPID_ARROWHEAD, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr,
                               nullptr, nullptr),
              S_OK);
    EXPECT_EQ(line.m_arrowhead, 3);
    for (const char* name : {"X1", "Y1", "X2", "Y2", "SetEndPoints", "Arrowhead", "ArrowheadHeight"}) {
        OLECHAR wide[32] = {};
        for (size_t i = 0; name[i] != '\0'; ++i)
            wide[i] = OLECHAR(name[i]);
        LPOLESTR names[1] = {wide};
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
        const DISPID expected = std::string(name) == "Arrowhead"         ? 1329
                                : std::string(name) == "ArrowheadHeight" ? 1330
                                : std::string(name) == "X1"              ? 1345
                                : std::string(name) == "Y1"              ? 1346
                                : std::string(name) == "X2"              ? 1347
                                : std::string(name) == "Y2"              ? 1348
                                                                         : 1349;
        EXPECT_EQ(id, expected) << name;
    }
}

// A tank with a coloured anchor at its left middle and a pump with a plain one, a line between.
struct SAnchorStage : CObjectStage
{
    SAnchorStage()
    {
        Place(*this, tank, "Tank", CRect(200, 0, 300, 50));
        CAnchorOb* coloured = tank.AddAnchor(4, REF_MIDDLELEFT);
        coloured->m_color = kBlue;
        coloured->m_colorFlag = 1;
        CAnchorOb* plain = tank.AddAnchor(5, REF_TOPLEFT);
        plain->m_color = kRed;
        Place(*this, pump, "Pump", CRect(0, 0, 20, 20));
        CAnchorOb* red = pump.AddAnchor(1, REF_CENTRE);
        red->m_color = kRed;
        red->m_colorFlag = 1;
        Place(*this, line, "Line1", CRect(10, 10, 200, 25));
    }
    COLORREF Colour()
    {
        line.Invalidate(1, nullptr);
        COLORREF colour = 0;
        line.GetForeColor(colour);
        return colour;
    }
    CAnchoredOb tank;
    CAnchoredOb pump;
    CLineOb line;
};

TEST(LineAnchorColour, TheEndTiesAnchorFirstThenTheStarts)
{
    struct Case
    {
        const char* name;
        CSnapTiesAsst::STie start, end;
        COLORREF own;
        COLORREF expected;
    };
    const COLORREF none = COLORREF(-1);
    const COLORREF plainText = ::GetSysColor(COLOR_BTNTEXT);
    for (const Case& c : {
             Case{"end on the coloured anchor", {}, {"Tank", 4}, none, kBlue},
             Case{"end before start", {"Pump", 1}, {"Tank", 4}, none, kBlue},
             Case{"start when the end's flag is clear", {"Pump", 1}, {"Tank", 5}, none, kRed},
             Case{"own colour first", {"Pump", 1}, {"Tank", 4}, RGB(0, 128, 0), RGB(0, 128, 0)},
             Case{"no flag anywhere", {}, {"Tank", 5}, none, plainText},
             Case{"a missing anchor", {}, {"Tank", 9}, none, plainText},
             Case{"a missing object", {"Gone", 1}, {}, none, plainText},
             Case{"free ends", {}, {}, none, plainText},
         }) {
        SAnchorStage stage;
        stage.line.m_ties.m_ties[0] = c.start;
        stage.line.m_ties.m_ties[1] = c.end;
        stage.line.m_foreColor = c.own;
        EXPECT_EQ(stage.Colour(), c.expected) << c.name;
    }
    // Untied, the colour goes again.
    SAnchorStage stage;
    stage.line.m_ties.m_ties[1] = {"Tank", 4};
    EXPECT_EQ(stage.Colour(), kBlue);
    EXPECT_EQ(stage.line.m_anchorColour, kBlue);
    stage.line.m_ties.m_ties[1] = {};
    EXPECT_EQ(stage.Colour(), plainText);
    EXPECT_EQ(stage.line.m_anchorColour, none);
}

TEST(LineTies, ATiedEndFollowsItsObjectAndTheOtherStays)
{
    SAnchorStage stage;
    CallByName(stage.line, "SetEndPoints", DISPATCH_METHOD, {Long(200), Long(25), Long(10), Long(10)});
    // (X1, Y1) is the end of the ties, on the tank's left middle.
    stage.line.m_ties.m_ties[1] = {"Tank", 4};
    stage.tank.m_anchors.FindAnchor(4)->m_endTies = 1;
    ASSERT_EQ(CallByName(stage.tank, "Move", DISPATCH_METHOD, {Long(50), Long(30)}).vt, VT_EMPTY);
    auto get = [&](const char* name) { return CallByName(stage.line, name, DISPATCH_PROPERTYGET).lVal; };
    EXPECT_EQ(CPoint(get("X1"), get("Y1")), CPoint(250, 55));
    EXPECT_EQ(CPoint(get("X2"), get("Y2")), CPoint(10, 10));
    // The anchor's colour came with the tie.
    EXPECT_EQ(stage.line.m_anchorColour, kBlue);
}

// ---- Hit tests

TEST(LineHitTest, ToleranceGrowsAsTheViewZoomsOut)
{
    // A falling line of slope 3/4 (orientation 0) and a rising one (orientation 2) of the same
    // rectangle: a point is |3x - 4y| / 5 from the first and |3x + 4y - 1200| / 5 from the second.
    struct Case
    {
        int zoom;
        CPoint point; // from the falling line
        int expected;
    };
    for (const Case& c : {
             Case{100, {103, 71}, HIT_INSIDE},  // 5 away
             Case{100, {97, 79}, HIT_INSIDE},   // 5 away on the other side
             Case{100, {101, 68}, HIT_NOTHING}, // 6.2
             Case{100, {103, 70}, HIT_INSIDE},  // 5.8, counted as 5
             Case{50, {106, 67}, HIT_INSIDE},   // 10
             Case{50, {104, 64}, HIT_NOTHING},  // 11.2
             Case{400, {103, 76}, HIT_INSIDE},  // 1
             Case{400, {101, 73}, HIT_NOTHING}, // 2.2
             Case{400, {100, 75}, HIT_INSIDE},  // on it
             Case{100, {300, 0}, HIT_NOTHING},  // a far corner of the rectangle
             Case{100, {-3, -4}, HIT_NOTHING},  // outside the rectangle
         }) {
        SCOPED_TRACE(testing::Message() << c.zoom << "% " << c.point.x << "," << c.point.y);
        CObjectStage stage;
        stage.view.m_zoom = c.zoom;
        CLineOb falling;
        falling.SetOwner(&stage.view);
        falling.SetRect(CRect(0, 0, 400, 300));
        falling.m_ties.m_orientation = 0;
        EXPECT_EQ(falling.HitTestPoint(c.point.x, c.point.y), c.expected);
        // Mirrored top to bottom, the same distance from the rising line.
        CLineOb rising;
        rising.SetOwner(&stage.view);
        rising.SetRect(CRect(0, 0, 400, 300));
        rising.m_ties.m_orientation = 2;
        EXPECT_EQ(rising.HitTestPoint(c.point.x, 300 - c.point.y), c.expected);
    }
}

TEST(LineHitTest, ThinLinesAreHitAroundTheirRectangle)
{
    struct Case
    {
        int zoom;
        CRect rect;
        LONG group;
        CPoint point;
        int expected;
    };
    for (const Case& c : {
             Case{100, {0, 100, 400, 101}, -1, {200, 95}, HIT_INSIDE},   // 5 above
             Case{100, {0, 100, 400, 101}, -1, {200, 94}, HIT_NOTHING},  // 6 above
             Case{100, {0, 100, 400, 101}, -1, {405, 100}, HIT_NOTHING}, // past the end: 5 out is outside
             Case{100, {0, 100, 400, 101}, -1, {404, 100}, HIT_INSIDE},
             Case{50, {0, 100, 400, 101}, -1, {200, 90}, HIT_INSIDE},
             Case{50, {0, 100, 400, 101}, -1, {200, 89}, HIT_NOTHING},
             // At 400 % the tolerance is 1: a line one unit high is hit on itself only.
             Case{400, {0, 100, 400, 101}, -1, {200, 100}, HIT_INSIDE},
             Case{400, {0, 100, 400, 101}, -1, {200, 99}, HIT_NOTHING},
             Case{400, {0, 100, 400, 100}, -1, {200, 99}, HIT_INSIDE},
             Case{400, {0, 100, 400, 100}, -1, {200, 98}, HIT_NOTHING},
             Case{100, {200, 0, 201, 300}, -1, {195, 150}, HIT_INSIDE},
             Case{100, {200, 0, 201, 300}, -1, {194, 150}, HIT_NOTHING},
             // A grouped line answers for its rectangle.
             Case{100, {0, 100, 400, 101}, 2, {200, 95}, HIT_NOTHING},
             Case{100, {0, 0, 400, 300}, 2, {300, 0}, HIT_INSIDE},
         }) {
        CObjectStage stage;
        stage.view.m_zoom = c.zoom;
        CLineOb line;
        line.SetOwner(&stage.view);
        line.SetRect(c.rect);
        line.m_groupIndex = c.group;
        line.m_ties.m_orientation = c.rect.Height() <= 1 ? 6 : c.rect.Width() <= 1 ? 8 : 0;
        EXPECT_EQ(line.HitTestPoint(c.point.x, c.point.y), c.expected)
            << c.zoom << "% " << c.point.x << "," << c.point.y;
    }
}

TEST(LineHitTest, TheFootOfThePointStaysOnTheSegment)
{
    struct Case
    {
        CPoint p, a, b;
        int tolerance;
        BOOL expected;
    };
    for (const Case& c : {
             Case{{0, 5}, {0, 0}, {100, 0}, 5, TRUE},
             Case{{-4, 3}, {0, 0}, {100, 0}, 5, TRUE},  // 5 from the end
             Case{{-5, 0}, {0, 0}, {100, 0}, 4, FALSE}, // beyond the end, not on the line's extension
             Case{{50, 50}, {50, 0}, {50, 100}, 0, TRUE},
             Case{{56, 50}, {50, 0}, {50, 100}, 5, FALSE},
             Case{{0, 0}, {10, 10}, {10, 10}, 14, TRUE}, // a point of a segment
             Case{{INT_MAX, INT_MIN},
                  {-kCoordinateLimit, -kCoordinateLimit},
                  {kCoordinateLimit, kCoordinateLimit},
                  5,
                  FALSE},
         }) {
        EXPECT_EQ(CLineOb::IsNearSegment(c.p, c.a, c.b, c.tolerance), c.expected) << c.p.x << "," << c.p.y;
    }
}

// ---- Turning

TEST(LineTurning, TheAngleIsTheLinesDirectionAndTurnsItsEnds)
{
    SLineStage stage;
    stage.SetEnds(10, 20, 110, 70);
    EXPECT_NEAR(stage.line.GetAngle(), std::atan2(50.0, 100.0) * 180.0 / 3.141592653589793, 1e-9);
    stage.SetEnds(110, 20, 10, 70);
    EXPECT_NEAR(stage.line.GetAngle(), -std::atan2(50.0, 100.0) * 180.0 / 3.141592653589793, 1e-9);
    EXPECT_FALSE(stage.line.IsRotated()) << "a line is drawn by its ends, never turned as a rectangle";

    // Turned a quarter about its middle, a flat line stands upright where it was.
    stage.SetEnds(10, 50, 110, 50);
    ASSERT_EQ(stage.line.m_ties.m_orientation, 6);
    CallByName(stage.line, "RotateAngle", DISPATCH_PROPERTYPUT, {Long(90)});
    EXPECT_EQ(stage.line.m_ties.m_orientation, 8);
    const CPoint a = stage.First(), b = stage.Second();
    EXPECT_EQ(a.x, b.x);
    EXPECT_NEAR(std::abs(a.y - b.y), 100, 2);
    EXPECT_NEAR(a.x, 60, 1);
    EXPECT_NEAR((a.y + b.y) / 2, 50, 1);

    // An angle that is no number leaves the line as it was.
    const CRect before = stage.line.GetTransform()->m_rect;
    const double angle = stage.line.GetAngle();
    stage.line.SetAngle(std::nan(""));
    stage.line.SetAngle(INFINITY);
    EXPECT_EQ(CRect(stage.line.GetTransform()->m_rect), before);
    EXPECT_EQ(stage.line.GetAngle(), angle);
}

TEST(LineTurning, TheOutlineIsTheTwoEndsAboutTheCentre)
{
    SLineStage stage;
    stage.SetEnds(10, 20, 110, 70);
    ASSERT_EQ(stage.line.BuildOutline(), 2);
    const CPoint centre = stage.line.GetCenter();
    EXPECT_EQ(centre, CPoint(60, 45));
    EXPECT_EQ(stage.line.GetOutlinePoints(), (std::vector<CPoint>{CPoint(50, 25), CPoint(-50, -25)}));
}

// ---- Drawing

class LineDrawTest : public CDrawSurface
{
protected:
    LineDrawTest()
    {
        Place(m_stage, m_line, "Line1", CRect(0, 0, 10, 10));
        m_line.m_foreColor = kRed;
    }
    void Draw(int zoom = 100)
    {
        Clear();
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_line.Paint(Dc());
    }
    void SetEnds(LONG x1, LONG y1, LONG x2, LONG y2)
    {
        CallByName(m_line, "SetEndPoints", DISPATCH_METHOD, {Long(x1), Long(y1), Long(x2), Long(y2)});
    }
    CObjectStage m_stage;
    CLineOb m_line;
};

TEST_F(LineDrawTest, ArrowheadsAreFilledAtBothTipsOnScreenAndPrinted)
{
    SetEnds(20, 80, 140, 80);
    m_line.m_arrowhead = 3;
    m_line.m_arrowheadHeight = 16;
    for (int zoom : {100, 50}) {
        SCOPED_TRACE(zoom);
        Draw(zoom);
        auto at = [&](int x, int y) { return At(x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(80, 80), kRed) << "the line";
        // Inside each arrowhead, off the line's row.
        EXPECT_EQ(at(132, 77), kRed);
        EXPECT_EQ(at(132, 83), kRed);
        EXPECT_EQ(at(28, 77), kRed);
        EXPECT_EQ(at(28, 83), kRed);
        // Beside the line away from the tips, and past the tips.
        EXPECT_EQ(at(80, 74), kWhite);
        EXPECT_EQ(at(110, 74), kWhite);
        EXPECT_EQ(at(150, 80), kWhite);
        EXPECT_EQ(at(10, 80), kWhite);
    }
    // Printed alike.
    SetPrinting(TRUE);
    Draw();
    SetPrinting(FALSE);
    EXPECT_EQ(At(80, 80), kRed);
    EXPECT_EQ(At(132, 77), kRed);
    EXPECT_EQ(At(28, 83), kRed);
    EXPECT_EQ(At(80, 74), kWhite);
    // One arrowhead: only at (X1, Y1) for bit 1, only at (X2, Y2) for bit 0.
    m_line.m_arrowhead = 2;
    Draw();
    EXPECT_EQ(At(28, 77), kRed);
    EXPECT_EQ(At(132, 77), kWhite);
    m_line.m_arrowhead = 1;
    Draw();
    EXPECT_EQ(At(28, 77), kWhite);
    EXPECT_EQ(At(132, 77), kRed);
}

TEST_F(LineDrawTest, AFifthOfTheLineAndAColourFromTheAnchor)
{
    // Height -1: a fifth of 120 units, 24.
    SetEnds(20, 80, 140, 80);
    m_line.m_arrowhead = 2;
    m_line.m_arrowheadHeight = -1;
    m_line.m_foreColor = COLORREF(-1);
    m_line.m_anchorColour = kBlue;
    Draw();
    EXPECT_EQ(At(80, 80), kBlue);
    EXPECT_EQ(At(36, 72), kBlue); // 16 back from the tip, 8 aside: inside only a longer head
    EXPECT_EQ(At(36, 66), kWhite);
}

TEST_F(LineDrawTest, ALineOfNoLengthDrawsNoArrowhead)
{
    // The direction of an arrowhead is unknown on a point: nothing is drawn but the point,
    // whatever the height, at each zoom.
    for (LONG height : {8L, -1L, 0L, 65535L}) {
        m_line.SetRect(CRect(30, 30, 30, 30));
        m_line.m_arrowhead = 3;
        m_line.m_arrowheadHeight = height;
        for (int zoom : {100, 50, 400}) {
            Draw(zoom);
            EXPECT_EQ(At(22 * zoom / 100, 22 * zoom / 100), kWhite) << height << " " << zoom;
            EXPECT_EQ(At(38 * zoom / 100, 38 * zoom / 100), kWhite) << height << " " << zoom;
        }
        CRect rect = m_line.GetTransform()->m_rect;
        m_line.HitTestPoint(rect.left, rect.top);
    }
    // Drawn directly from one point to itself.
    Clear();
    SetZoom(100);
    CBrush brush(kRed);
    CBrush* old = Dc()->SelectObject(&brush);
    m_line.DrawArrowhead(Dc(), 50, 50, 50, 50, 16);
    m_line.DrawArrowhead(Dc(), 50, 50, 50, 50, -1);
    Dc()->SelectObject(old);
    EXPECT_EQ(At(45, 50), kWhite);
}

TEST_F(LineDrawTest, FarEndsAndHugeHeadsStayWithinTheCoordinates)
{
    // Ends at the coordinates' limit and a head longer than the page: drawn without overflow.
    m_line.SetRect(CRect(-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit, kCoordinateLimit));
    m_line.m_arrowhead = 3;
    m_line.m_arrowheadHeight = 65535;
    Draw();
    Draw(50);
    m_line.SetRect(CRect(80, 80, 81, 80));
    m_line.m_arrowheadHeight = INT_MAX;
    Draw();
    EXPECT_EQ(At(80, 80), kRed);
}

} // namespace
