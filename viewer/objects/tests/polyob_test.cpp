// Polylines: the record in each form (old records without the polyline's tag, the legacy data
// in both kinds), creation by class name, the points through automation, closedness, fitting
// the points to the rectangle, hit tests at three zooms, turning, and drawing (filled, hatched,
// with shadows and arrowheads, and ends without a direction).
#include "drawnfixtures.h"
#include "polyrecords.h"
#include "tiestest.h"

#include "objects/polyob.h"

#include "archive/file.h"
#include "model/geometry.h"

#include "gdi/wingdi.h"
#include "model/object/groupinfo.h"

#include <climits>
#include <memory>

namespace {

const RECT kPolyRect{10, 20, 110, 70}; // centre (60, 45)

Bytes PolyRecord(const SPolyFields& fields = {}, bool old = false, EPolyLegacy legacy = EPolyLegacy::Marker)
{
    CRecordBuilder b;
    PolyLineRecord(b, kPolyRect, fields, old, legacy);
    return b;
}

// The points given absolute; the rectangle becomes their box.
void SetAbsolutePoints(CBasePolyOb& poly, std::vector<CPoint> points)
{
    poly.SetPoints(points);
    poly.UpdateRectFromPoints(FALSE);
}

// ---- Records

TEST(PolyRecord, EachFormReadsItsFieldsAndStoresTheCurrentOne)
{
    struct Case
    {
        const char* name;
        int version; // of the CBasePolyOb share; -1 without a tag
        bool old;    // without the polyline's tag and anchors
        EPolyLegacy legacy;
    };
    for (const Case& c : {Case{"current", 0, false, EPolyLegacy::Marker},
                          Case{"share without a tag", -1, false, EPolyLegacy::Marker},
                          Case{"old record", 0, true, EPolyLegacy::Marker},
                          Case{"old record with attributed records", 0, true, EPolyLegacy::Records},
                          Case{"current with attributed records", 0, false, EPolyLegacy::Records}}) {
        SCOPED_TRACE(c.name);
        SPolyFields fields;
        fields.version = c.version;
        CPolyLineOb poly;
        size_t left = 99;
        LoadWith(PolyRecord(fields, c.old, c.legacy), [&](CArchive& ar) {
            poly.Serialize(ar);
            left = size_t(ar.GetBytesLeft());
        });
        EXPECT_EQ(left, 0u);
        EXPECT_FALSE(poly.m_oldRecord);
        EXPECT_NE(poly.GetAnchorAsst(TRUE), nullptr) << "anchors again once read";
        EXPECT_EQ(CRect(poly.GetTransform()->m_rect), CRect(kPolyRect));
        EXPECT_EQ(poly.m_penStyle, PS_DOT);
        EXPECT_EQ(poly.m_penWidth, 3);
        EXPECT_EQ(poly.m_backColor, COLORREF(0x00C0FFEE));
        EXPECT_EQ(poly.m_foreColor, COLORREF(0x00123456));
        EXPECT_EQ(poly.m_arrowhead, 3);
        EXPECT_EQ(poly.m_arrowheadHeight, 12);
        EXPECT_EQ(poly.m_hatchStyle, 5);
        EXPECT_EQ(poly.m_shadowStyle, 2);
        EXPECT_EQ(poly.GetOutlinePoints(), (std::vector<CPoint>{{-50, -25}, {50, -25}, {50, 25}}));
        // Every form is written as the current one; an old record with a new, empty anchor list.
        if (!c.old) {
            EXPECT_EQ(Hex(StoreRecord(poly)), Hex(PolyRecord()));
        }
        const Bytes stored = StoreRecord(poly);
        CPolyLineOb again;
        LoadRecord(stored, again);
        EXPECT_EQ(again.GetOutlinePoints(), poly.GetOutlinePoints());
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    }
}

TEST(PolyRecord, FieldsAtTheirLimitsStoreTheSameBytes)
{
    SPolyFields fields;
    fields.penStyle = 0xFFFFFFFF;
    fields.penWidth = INT_MIN;
    fields.back = 0xFFFFFFFF;
    fields.fore = 0xFFFFFFFF;
    fields.arrowhead = 0xFFFFFFFF;
    fields.height = 0xFFFF; // -1: a fifth of the segment
    fields.hatch = 0xFFFF;
    fields.shadow = 0xFFFF;
    fields.points = {{-kCoordinateLimit, kCoordinateLimit}, {0, 0}};
    CPolyLineOb poly;
    LoadRecord(PolyRecord(fields), poly);
    EXPECT_EQ(poly.m_arrowheadHeight, -1);
    EXPECT_EQ(poly.m_hatchStyle, 0xFFFF);
    EXPECT_EQ(poly.m_shadowStyle, 0xFFFF);
    EXPECT_EQ(Hex(StoreRecord(poly)), Hex(PolyRecord(fields)));

    // No points at all, and points past the coordinates' limit, which are kept within it.
    fields.points = {};
    CPolyLineOb empty;
    LoadRecord(PolyRecord(fields), empty);
    EXPECT_EQ(empty.GetPointCount(), 0);
    EXPECT_EQ(Hex(StoreRecord(empty)), Hex(PolyRecord(fields)));
    fields.points = {{INT_MIN, INT_MAX}};
    CPolyLineOb far;
    LoadRecord(PolyRecord(fields), far);
    EXPECT_EQ(far.GetOutlinePoints(), (std::vector<CPoint>{{-kCoordinateLimit, kCoordinateLimit}}));
}

TEST(PolyRecord, AnchorsStoreAndLoadBack)
{
    CPolyLineOb poly;
    LoadRecord(PolyRecord(), poly);
    poly.m_anchors.CreateAnchors(0x0F);
    ASSERT_EQ(poly.m_anchors.GetList().GetSize(), 4);
    const Bytes stored = StoreRecord(poly);
    CPolyLineOb again;
    LoadRecord(stored, again);
    EXPECT_EQ(again.m_anchors.GetList().GetSize(), 4);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
    EXPECT_EQ(again.GetAnchorAsst(FALSE), &again.m_anchors);
}

TEST(PolyRecord, EveryCutEndsInEndOfFile)
{
    for (bool old : {false, true}) {
        for (EPolyLegacy legacy : {EPolyLegacy::Marker, EPolyLegacy::Records}) {
            SCOPED_TRACE(testing::Message() << old << " " << int(legacy));
            CPolyLineOb poly;
            ExpectCutsEndInEndOfFile(PolyRecord({}, old, legacy), RecordLoader(poly));
        }
    }
}

TEST(PolyRecord, ACountPastTheFileEndsInEndOfFileBeforeAnythingIsMade)
{
    // A count of 65,535 over a single point; the points read before stay.
    CRecordBuilder b;
    PolyLineRecord(b, kPolyRect, SPolyFields{.points = {}});
    Bytes bytes = b;
    bytes[bytes.size() - 2] = 0xFF;
    bytes[bytes.size() - 1] = 0xFF;
    bytes.insert(bytes.end(), 8, 0);
    CPolyLineOb poly;
    poly.SetPoints({{1, 2}, {3, 4}});
    EXPECT_EQ(LoadCause(bytes, RecordLoader(poly)), CArchiveException::endOfFile);
    EXPECT_EQ(poly.GetPointCount(), 2);
    // Old attributed records with a count past the file.
    CRecordBuilder old;
    old.Tag(99);
    HyperObShare(old, kPolyRect, "Poly1",
                 [](CRecordBuilder& own) { own.Dword(7).Byte(1).Word(0xFFFF).Word(1); });
    EXPECT_EQ(LoadCause(old, RecordLoader(poly)), CArchiveException::endOfFile);
}

TEST(PolyObjects, AreMadeByClassNameAndCopiedWhole)
{
    for (const char* name : {"CPolyLineOb", "CBasePolyOb"}) {
        SCOPED_TRACE(name);
        CRecordBuilder b;
        b.NewClass(0, name);
        if (std::string(name) == "CPolyLineOb") {
            PolyLineRecord(b, kPolyRect);
        } else {
            // The base keeps nothing in the object share and has no tag of its own before it.
            HyperObShare(b, kPolyRect, "Poly1", NothingOwn);
            PolyShare(b, {});
        }
        std::unique_ptr<CObject> read;
        LoadWith(b, [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, name);
        EXPECT_EQ(static_cast<CBasePolyOb*>(read.get())->GetPointCount(), 3);
    }
    UseTestStrings();
    CPolyLineOb poly;
    EXPECT_EQ(poly.GetTypeName(), poly.GetResourceText(IDS_TYPE_POLYLINEOB));
    // The kind 60472 makes a straight line, not a polyline.
    std::unique_ptr<CLineOb> line(CLineOb::CreateOfKind(IDS_TYPE_POLYLINEOB));
    EXPECT_EQ(line->GetRuntimeClass(), RUNTIME_CLASS(CLineOb));

    LoadRecord(PolyRecord(), poly);
    std::unique_ptr<CHyperOb> copy(poly.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRuntimeClass(), RUNTIME_CLASS(CPolyLineOb));
    EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(PolyRecord()));
}

// ---- Points through automation

struct SPolyStage : CObjectStage
{
    SPolyStage(std::vector<CPoint> points = {{10, 20}, {110, 20}, {110, 70}, {10, 70}})
    {
        Place(*this, poly, "Poly1", CRect(0, 0, 10, 10));
        SetAbsolutePoints(poly, std::move(points));
    }
    LONG Call(const char* name, std::vector<VARIANT> args = {})
    {
        const VARIANT v = CallByName(poly, name, DISPATCH_METHOD, std::move(args));
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    }
    CPoint Point(LONG index)
    {
        return CPoint(Call("GetPointX", {Long(index)}), Call("GetPointY", {Long(index)}));
    }
    CPolyLineOb poly;
};

TEST(PolyPoints, ScriptsReadAndMoveThemWithinTheirRange)
{
    SPolyStage stage;
    EXPECT_EQ(stage.Call("NumberOfPoints"), 4);
    EXPECT_EQ(stage.Point(0), CPoint(10, 20));
    EXPECT_EQ(stage.Point(2), CPoint(110, 70));
    for (LONG index : {-1, 4, INT_MIN, INT_MAX})
        EXPECT_EQ(stage.Point(index), CPoint(0, 0)) << index;

    // A point moved out of the box takes the rectangle with it; the others stay.
    ASSERT_EQ(CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(2), Long(150), Long(90)}).vt,
              VT_EMPTY);
    EXPECT_EQ(CRect(stage.poly.GetTransform()->m_rect), CRect(10, 20, 150, 90));
    EXPECT_EQ(stage.Point(0), CPoint(10, 20));
    EXPECT_EQ(stage.Point(2), CPoint(150, 90));
    EXPECT_EQ(stage.Point(3), CPoint(10, 70));

    // Indexes out of range change nothing.
    const std::vector<CPoint> before = stage.poly.GetOutlinePoints();
    for (LONG index : {-1, 4, INT_MAX})
        CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(index), Long(500), Long(500)});
    EXPECT_EQ(stage.poly.GetOutlinePoints(), before);
    EXPECT_EQ(CRect(stage.poly.GetTransform()->m_rect), CRect(10, 20, 150, 90));

    // A point set past the coordinates' limit stays within it.
    CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(1), Long(INT_MAX), Long(INT_MIN)});
    EXPECT_EQ(stage.Point(1), CPoint(kCoordinateLimit, -kCoordinateLimit));
    EXPECT_EQ(stage.Point(0), CPoint(10, 20));

    // By id: the base's members, the polyline adding none.
    LPDISPATCH dispatch = stage.poly.GetIDispatch(FALSE);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result{};
    ASSERT_EQ(dispatch->Invoke(CBasePolyOb::DISPID_NUMBEROFPOINTS, IID_NULL, 0, DISPATCH_METHOD, &none,
                               &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.lVal, 4);
}

TEST(PolyPoints, ClosedWithMoreThanTwoPointsAndTheLastOnTheFirst)
{
    struct Case
    {
        std::vector<CPoint> points;
        bool closed;
    };
    for (const Case& c : {Case{{{0, 0}, {10, 0}, {0, 0}}, true}, Case{{{0, 0}, {0, 0}}, false},
                          Case{{{0, 0}, {10, 0}, {10, 10}}, false}, Case{{{0, 0}, {10, 0}, {0, 1}}, false},
                          Case{{{0, 0}}, false}, Case{{}, false}}) {
        CPolyLineOb poly;
        poly.SetPoints(c.points);
        EXPECT_EQ(bool(poly.IsClosed()), c.closed) << c.points.size();
        LONG hatch = -5;
        EXPECT_EQ(bool(poly.GetHatchStyle(&hatch)), c.closed);
        EXPECT_EQ(hatch, kSolidHatch);
    }
}

TEST(PolyPoints, ResizingScalesThePointsAboutTheCentre)
{
    SPolyStage stage({{10, 20}, {110, 20}, {60, 70}});
    EXPECT_EQ(stage.poly.GetOutlinePoints(), (std::vector<CPoint>{{-50, -25}, {50, -25}, {0, 25}}));
    // Twice as wide about the same centre.
    stage.poly.SetRect(CRect(-40, 20, 160, 70));
    stage.poly.Invalidate(1, nullptr);
    EXPECT_EQ(stage.poly.GetOutlinePoints(), (std::vector<CPoint>{{-100, -25}, {100, -25}, {0, 25}}));
    EXPECT_EQ(stage.Point(1), CPoint(160, 20));

    // Upright: the zero width counts as 1, so the points stay on their line.
    SPolyStage upright({{50, 10}, {50, 90}, {50, 40}});
    EXPECT_EQ(CRect(upright.poly.GetTransform()->m_rect), CRect(50, 10, 51, 90));
    upright.poly.SetRect(CRect(50, 10, 51, 170));
    upright.poly.InvalidateRect(TRUE);
    EXPECT_EQ(upright.Point(0).x, 50);
    EXPECT_EQ(upright.Point(1).x, 50);
    EXPECT_EQ(upright.Point(2).x, 50);
    EXPECT_EQ(upright.Point(1).y - upright.Point(0).y, 160);
}

// ---- Hit tests

TEST(PolyHitTest, OpenPolylinesWithinTheToleranceOfTheZoom)
{
    // A zigzag of three points; the tolerance is 500 / zoom, but 1 below 2.
    struct Case
    {
        int zoom;
        CPoint point;
        int expected;
    };
    for (const Case& c : {
             Case{100, {60, 54}, HIT_INSIDE},   // 4 below the flat first segment
             Case{100, {60, 55}, HIT_INSIDE},   // 5
             Case{100, {60, 56}, HIT_NOTHING},  // 6
             Case{50, {60, 60}, HIT_INSIDE},    // 10
             Case{50, {60, 61}, HIT_NOTHING},   // 11
             Case{400, {60, 51}, HIT_INSIDE},   // 1
             Case{400, {60, 54}, HIT_NOTHING},  // 4
             Case{100, {148, 100}, HIT_INSIDE}, // 2 left of the upright second segment
             Case{100, {144, 100}, HIT_NOTHING}, Case{100, {300, 300}, HIT_NOTHING}, // outside the rectangle
         }) {
        SCOPED_TRACE(testing::Message() << c.zoom << "% " << c.point.x << "," << c.point.y);
        SPolyStage stage({{10, 50}, {150, 50}, {150, 150}});
        stage.view.m_zoom = c.zoom;
        EXPECT_EQ(stage.poly.HitTestPoint(c.point.x, c.point.y), c.expected);
    }
}

TEST(PolyHitTest, FilledPolygonsInsideAndTransparentOnesAlongTheirEdges)
{
    SPolyStage stage({{10, 10}, {110, 10}, {110, 110}, {10, 10}}); // a triangle above the diagonal
    stage.poly.m_backColor = kRed;
    EXPECT_EQ(stage.poly.HitTestPoint(90, 30), HIT_INSIDE);
    EXPECT_EQ(stage.poly.HitTestPoint(30, 90), HIT_NOTHING) << "below the diagonal";
    // Transparent: only along the outline.
    stage.poly.m_backColor = COLORREF(-1);
    EXPECT_EQ(stage.poly.HitTestPoint(90, 30), HIT_NOTHING);
    EXPECT_EQ(stage.poly.HitTestPoint(60, 13), HIT_INSIDE);
    // A hatched one is filled.
    stage.poly.m_hatchStyle = HS_CROSS;
    EXPECT_EQ(stage.poly.HitTestPoint(90, 30), HIT_INSIDE);
    // One point or none: never hit, never divided by.
    for (std::vector<CPoint> points : {std::vector<CPoint>{{30, 30}}, std::vector<CPoint>{}}) {
        CPolyLineOb few;
        few.SetOwner(&stage.view);
        few.SetRect(CRect(20, 20, 40, 40));
        few.SetPoints(points);
        EXPECT_EQ(few.HitTestPoint(30, 30), HIT_NOTHING);
    }
}

// ---- Turning

TEST(PolyTurning, PointsTurnWithTheObjectAndScriptsCannotMoveThem)
{
    SPolyStage stage({{10, 20}, {110, 20}, {110, 70}, {10, 20}});
    stage.poly.m_shadowStyle = 2;
    stage.poly.SetAngle(90.0);
    stage.poly.Invalidate(1, nullptr);
    ASSERT_TRUE(stage.poly.IsRotated());
    // Turned a quarter about the centre (60, 45).
    const CPoint first = stage.Point(0);
    EXPECT_EQ(first, stage.poly.GetRotatedPoint(0));
    EXPECT_NEAR(CRect(stage.poly.GetTransform()->m_rect).Width(), 50, 1);
    EXPECT_NEAR(CRect(stage.poly.GetTransform()->m_rect).Height(), 100, 1);
    // No shadow while turned.
    LONG shadow = 0;
    EXPECT_FALSE(stage.poly.GetShadowStyle(&shadow));

    // SetPoint changes nothing, the rectangle is worked out again from the same points.
    const std::vector<CPoint> before = stage.poly.GetOutlinePoints();
    const CRect rect = stage.poly.GetTransform()->m_rect;
    CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(1), Long(500), Long(500)});
    EXPECT_EQ(stage.poly.GetOutlinePoints(), before);
    EXPECT_EQ(CRect(stage.poly.GetTransform()->m_rect), rect);
    EXPECT_EQ(stage.Point(0), first);

    // Hit along the turned points only: the closed triangle inside, its outside not.
    const CPoint a = stage.Point(0), b = stage.Point(1), c = stage.Point(2);
    const CPoint inside((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
    stage.poly.m_backColor = kRed;
    EXPECT_EQ(stage.poly.HitTestPoint(inside.x, inside.y), HIT_INSIDE);
    // Opened (the last point moved onto the second): only near its two segments.
    stage.poly.SetPoints({before[0], before[1], before[2]});
    stage.poly.Invalidate(1, nullptr);
    EXPECT_EQ(stage.poly.HitTestPoint(inside.x, inside.y), HIT_NOTHING);
    // 2 units in from the middle of the first segment, which lies on an edge of the rectangle.
    const CPoint m((a.x + b.x) / 2, (a.y + b.y) / 2);
    auto toward = [](int from, int to) { return from + (to > from ? 2 : to < from ? -2 : 0); };
    EXPECT_EQ(stage.poly.HitTestPoint(toward(m.x, inside.x), toward(m.y, inside.y)), HIT_INSIDE);
    stage.poly.SetPoints(before);
    stage.poly.Invalidate(1, nullptr);

    // Resized while turned: the turn goes into the points, which keep their place.
    std::vector<CPoint> turned;
    for (int i = 0; i < 4; ++i)
        turned.push_back(stage.Point(i));
    stage.poly.SetRect(CRect(rect.left, rect.top, rect.right, rect.bottom + 1));
    EXPECT_EQ(stage.poly.GetAngle(), 0.0);
    EXPECT_FALSE(stage.poly.IsRotated());
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(stage.Point(i).x, turned[size_t(i)].x, 1) << i;
        EXPECT_NEAR(stage.Point(i).y, turned[size_t(i)].y, 1) << i;
    }
}

// ---- Groups and ties

// A polyline and a box of group 7 over (10, 20, 210, 120); the polyline carries the group record
// with the group's anchor 0 at its top right.
struct SGroupedPolyStage : SPolyStage
{
    SGroupedPolyStage() : SPolyStage({{10, 20}, {110, 70}, {60, 120}})
    {
        poly.m_groupIndex = 7;
        box.m_groupIndex = 7;
        poly.SetGroupInfo(new CGroupInfo);
        group = poly.GetGroupInfo();
        group->m_groupId = 7;
        group->m_rect = CRect(10, 20, 210, 120);
        auto* corner = new CAnchorOb;
        corner->m_id = 0;
        corner->m_code = REF_TOPRIGHT;
        group->m_anchors.m_list.Add(corner);
        Place(*this, box, "Box", CRect(150, 20, 210, 120));
    }
    std::vector<CPoint> Points()
    {
        std::vector<CPoint> points;
        for (LONG i = 0; i < Call("NumberOfPoints"); ++i)
            points.push_back(Point(i));
        return points;
    }
    CAnchoredOb box;
    CGroupInfo* group;
};

TEST(PolyGroup, MovingOrScalingTheGroupTakesThePointsAlong)
{
    SGroupedPolyStage stage;
    // A line whose first end is tied to the group's corner through the polyline.
    CLineOb pipe;
    Place(stage, pipe, "Pipe", CRect(0, 0, 10, 10));
    CallByName(pipe, "SetEndPoints", DISPATCH_METHOD, {Long(300), Long(0), Long(210), Long(20)});
    pipe.m_ties.m_ties[0] = {"Poly1", 0};
    stage.group->m_anchors.FindAnchor(0)->m_startTies = 1;
    ASSERT_EQ(stage.poly.GetAnchorAsst(FALSE), stage.group->GetAnchorAsst());

    LPDISPATCH group = stage.group->GetIDispatch(FALSE);
    std::vector<VARIANT> by{Long(10), Long(-5)};
    VARIANT result{};
    EXCEPINFO info{};
    ASSERT_EQ(InvokeByName(group, "Move", DISPATCH_METHOD, by, &result, &info), S_OK);
    EXPECT_EQ(stage.Points(), (std::vector<CPoint>{{20, 15}, {120, 65}, {70, 115}}));
    EXPECT_EQ(CRect(stage.poly.GetTransform()->m_rect), CRect(20, 15, 120, 115));
    EXPECT_EQ(stage.group->m_rect, CRect(20, 15, 220, 115));
    auto get = [&](const char* name) { return CallByName(pipe, name, DISPATCH_PROPERTYGET).lVal; };
    EXPECT_EQ(CPoint(get("X2"), get("Y2")), CPoint(220, 15)) << "the tied end";
    EXPECT_EQ(CPoint(get("X1"), get("Y1")), CPoint(300, 0));

    // Scaled to twice its width from its left edge, as an editor resizes a group: each member
    // takes its share of the new rectangle and the group repaints with recalculation.
    stage.poly.SetRect(CRect(20, 15, 220, 115));
    stage.box.SetRect(CRect(300, 15, 420, 115));
    stage.group->m_rect = CRect(20, 15, 420, 115);
    CObArray members;
    stage.group->GetMembers(members);
    ASSERT_EQ(members.GetSize(), 2);
    stage.group->InvalidateObjects(members, 1);
    EXPECT_EQ(stage.Points(), (std::vector<CPoint>{{20, 15}, {220, 65}, {120, 115}}));
    EXPECT_EQ(CPoint(get("X2"), get("Y2")), CPoint(420, 15));
}

TEST(PolyGroup, RecordsRoundTripInsideAGroup)
{
    const CRect groupRect(10, 20, 210, 120);
    struct Case
    {
        const char* name;
        bool carries; // the group record
    };
    for (const Case& c : {Case{"holding the group record", true}, Case{"a plain member", false}}) {
        SCOPED_TRACE(c.name);
        const Bytes record = GroupedPolyLineRecord(kPolyRect, 7, c.carries, groupRect);
        CPolyLineOb poly;
        LoadRecord(record, poly);
        EXPECT_EQ(poly.m_groupIndex, 7);
        EXPECT_EQ(poly.GetPointCount(), 3);
        EXPECT_EQ(poly.GetAnchorAsst(TRUE), &poly.m_anchors);
        if (c.carries) {
            ASSERT_NE(poly.GetGroupInfo(), nullptr);
            EXPECT_EQ(poly.GetGroupInfo()->m_rect, groupRect);
            CAnchorAsst* anchors = poly.GetAnchorAsst(FALSE);
            ASSERT_NE(anchors, &poly.m_anchors) << "the group's anchors";
            ASSERT_NE(anchors, nullptr);
            ASSERT_NE(anchors->FindAnchor(3), nullptr);
            EXPECT_EQ(anchors->FindAnchor(3)->m_code, REF_TOPRIGHT);
        } else {
            EXPECT_EQ(poly.GetGroupInfo(), nullptr);
            EXPECT_EQ(poly.GetAnchorAsst(FALSE), &poly.m_anchors);
        }
        EXPECT_EQ(Hex(StoreRecord(poly)), Hex(record));
        std::unique_ptr<CHyperOb> copy(poly.Clone());
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(record));
        CPolyLineOb again;
        ExpectCutsEndInEndOfFile(record, RecordLoader(again));
    }
}

TEST(PolyTies, ALineTiedToAnAnchorFollowsAMoveAndAPointSet)
{
    // The polyline's bottom-right anchor holds the end (X1, Y1) of the line; (X2, Y2) is free.
    SPolyStage stage({{10, 20}, {110, 20}, {110, 70}});
    CAnchorOb* corner = new CAnchorOb;
    corner->m_id = 3;
    corner->m_code = REF_BOTTOMRIGHT;
    corner->m_endTies = 1;
    stage.poly.m_anchors.m_list.Add(corner);
    CLineOb pipe;
    Place(stage, pipe, "Pipe", CRect(0, 0, 10, 10));
    CallByName(pipe, "SetEndPoints", DISPATCH_METHOD, {Long(110), Long(70), Long(200), Long(150)});
    pipe.m_ties.m_ties[1] = {"Poly1", 3};
    auto end = [&] {
        return CPoint(CallByName(pipe, "X1", DISPATCH_PROPERTYGET).lVal,
                      CallByName(pipe, "Y1", DISPATCH_PROPERTYGET).lVal);
    };
    auto start = [&] {
        return CPoint(CallByName(pipe, "X2", DISPATCH_PROPERTYGET).lVal,
                      CallByName(pipe, "Y2", DISPATCH_PROPERTYGET).lVal);
    };
    ASSERT_EQ(end(), CPoint(110, 70));

    ASSERT_EQ(CallByName(stage.poly, "Move", DISPATCH_METHOD, {Long(20), Long(10)}).vt, VT_EMPTY);
    EXPECT_EQ(end(), CPoint(130, 80));
    EXPECT_EQ(start(), CPoint(200, 150));

    // A point set past the corner grows the rectangle, and the anchor moves with it.
    CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(2), Long(160), Long(100)});
    EXPECT_EQ(CRect(stage.poly.GetTransform()->m_rect), CRect(30, 30, 160, 100));
    EXPECT_EQ(end(), CPoint(160, 100));
    EXPECT_EQ(start(), CPoint(200, 150));
    // One inside the rectangle leaves it, and the line, where they are.
    CallByName(stage.poly, "SetPoint", DISPATCH_METHOD, {Long(1), Long(100), Long(50)});
    EXPECT_EQ(end(), CPoint(160, 100));
}

// ---- Drawing

class PolyDrawTest : public CDrawSurface
{
protected:
    PolyDrawTest()
    {
        Place(m_stage, m_poly, "Poly1", CRect(0, 0, 10, 10));
        m_poly.m_foreColor = kRed;
        m_poly.m_backColor = kBlue;
        m_poly.m_penWidth = 1;
    }
    void Draw(int zoom = 100)
    {
        Clear();
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        m_poly.Paint(Dc());
    }
    CObjectStage m_stage;
    CPolyLineOb m_poly;
};

TEST_F(PolyDrawTest, ClosedPolygonsAreFilledAndCastTheirShadow)
{
    SetAbsolutePoints(m_poly, {{20, 20}, {100, 20}, {100, 100}, {20, 100}, {20, 20}});
    for (int zoom : {100, 50}) {
        SCOPED_TRACE(zoom);
        Draw(zoom);
        auto at = [&](int x, int y) { return At(x * zoom / 100, y * zoom / 100); };
        EXPECT_EQ(at(60, 60), kBlue);
        EXPECT_EQ(at(60, 20), kRed) << "the outline";
        EXPECT_EQ(at(140, 60), kWhite);
    }
    // The shadow falls 10 units off in the style's direction, any style but 1, 3 and 4 right
    // and down.
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    struct Shadow
    {
        LONG style;
        CPoint shaded, clear;
    };
    for (const Shadow& c : {Shadow{1, {15, 15}, {105, 105}}, Shadow{2, {105, 105}, {15, 15}},
                            Shadow{3, {15, 105}, {105, 15}}, Shadow{4, {105, 15}, {15, 105}},
                            Shadow{7, {105, 105}, {15, 15}}, Shadow{0xFFFF, {105, 105}, {15, 15}}}) {
        m_poly.m_shadowStyle = c.style;
        Draw();
        EXPECT_EQ(At(c.shaded.x, c.shaded.y), shadow) << c.style;
        EXPECT_EQ(At(c.clear.x, c.clear.y), kWhite) << c.style;
        EXPECT_EQ(At(60, 60), kBlue) << c.style;
    }
    // Hatched: lines of the line colour over the background colour.
    m_poly.m_shadowStyle = 0;
    m_poly.m_hatchStyle = HS_HORIZONTAL;
    Draw();
    int red = 0, blue = 0;
    for (int y = 30; y < 90; ++y)
        (At(60, y) == kRed ? red : blue) += 1;
    EXPECT_GT(red, 0);
    EXPECT_GT(blue, 0);
    // Transparent: the outline only.
    m_poly.m_hatchStyle = kSolidHatch;
    m_poly.m_backColor = COLORREF(-1);
    Draw();
    EXPECT_EQ(At(60, 60), kWhite);
    EXPECT_EQ(At(60, 20), kRed);
    // Without a pen: a transparent polygon is not drawn, a filled one has its outline in the
    // fill colour.
    m_poly.m_penWidth = 0;
    Draw();
    EXPECT_EQ(At(60, 20), kWhite);
    m_poly.m_backColor = kBlue;
    Draw();
    EXPECT_EQ(At(60, 20), kBlue);
    EXPECT_EQ(At(60, 60), kBlue);
}

TEST_F(PolyDrawTest, OpenPolylinesGetArrowheadsAtTheirEndsClosedOnesNone)
{
    SetAbsolutePoints(m_poly, {{20, 80}, {80, 80}, {140, 80}});
    m_poly.m_arrowhead = 3;
    m_poly.m_arrowheadHeight = 16;
    Draw();
    EXPECT_EQ(At(60, 80), kRed);
    EXPECT_EQ(At(132, 77), kRed);
    EXPECT_EQ(At(132, 83), kRed);
    EXPECT_EQ(At(28, 77), kRed);
    EXPECT_EQ(At(28, 83), kRed);
    EXPECT_EQ(At(60, 74), kWhite);
    m_poly.m_arrowhead = ARROWHEAD_SECOND;
    Draw();
    EXPECT_EQ(At(28, 77), kWhite);
    EXPECT_EQ(At(132, 77), kRed);
    // Closed: none.
    SetAbsolutePoints(m_poly, {{20, 80}, {140, 80}, {140, 140}, {20, 80}});
    m_poly.m_arrowhead = 3;
    m_poly.m_backColor = COLORREF(-1);
    Draw();
    EXPECT_EQ(At(132, 77), kWhite);
    EXPECT_EQ(At(28, 77), kWhite);
}

TEST_F(PolyDrawTest, TurnedPolylinesAreDrawnTurnedAndStayOpen)
{
    // Half a turn about (80, 80): the corner goes from the top right to the bottom left.
    SetAbsolutePoints(m_poly, {{20, 20}, {140, 20}, {140, 140}});
    m_poly.m_arrowhead = ARROWHEAD_SECOND;
    m_poly.m_arrowheadHeight = 16;
    m_poly.SetAngle(180.0);
    m_poly.Invalidate(1, nullptr);
    ASSERT_TRUE(m_poly.IsRotated());
    Draw();
    EXPECT_EQ(At(80, 140), kRed);
    EXPECT_EQ(At(20, 80), kRed);
    EXPECT_EQ(At(80, 20), kWhite);
    // Not closed into a filled triangle.
    EXPECT_EQ(At(50, 110), kWhite);
    // The arrowhead at the turned last point, (20, 20), pointing up.
    EXPECT_EQ(At(17, 28), kRed);
    EXPECT_EQ(At(23, 28), kRed);
}

TEST_F(PolyDrawTest, EndsWithoutADirectionDrawNoArrowhead)
{
    // One point, and ends on a segment of no length: no arrowhead, at each zoom and height.
    for (std::vector<CPoint> points :
         {std::vector<CPoint>{{60, 60}}, std::vector<CPoint>{{60, 60}, {60, 60}, {120, 60}, {120, 60}}}) {
        SetAbsolutePoints(m_poly, points);
        m_poly.m_arrowhead = 3;
        for (LONG height : {8, -1, 0, 65535}) {
            m_poly.m_arrowheadHeight = height;
            for (int zoom : {100, 50, 400}) {
                Draw(zoom);
                if (zoom <= 100) {
                    EXPECT_EQ(At(52 * zoom / 100, 56 * zoom / 100), kWhite) << height << " " << zoom;
                }
            }
        }
    }
    // No points: nothing drawn at all.
    m_poly.SetPoints({});
    Draw();
    EXPECT_EQ(At(60, 60), kWhite);
}

} // namespace
