// Circles and arcs: records of every version (the arc's quadrant codes), creation by class name,
// the arc's geometry (angles, outlines, scaling, fitting, mirroring), hit tests, flat shapes and
// script angles, and pixels of pies, chords, arcs and shadows.
#include "drawnfixtures.h"
#include "objectshare.h"
#include "shaperecords.h"

#include "objects/circleob.h"

#include "archive/file.h"
#include "model/geometry.h"

#include "gdi/wingdi.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Builds a VT_R8 VARIANT holding the value, the form CallByName takes for the angle properties
// below. Only vt and dblVal are set, because those are the fields read for this type.
VARIANT Double(double value)
{
    VARIANT v;
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

// What the arc writes reads back to the same bytes.
void ExpectStableStore(CArcOb& arc)
{
    // Stores the arc, loads the bytes into a fresh arc and stores that. Both stores must give the
    // same bytes, and comparing them as hex makes a difference readable in the failure message.
    const Bytes stored = StoreRecord(arc);
    CArcOb again;
    LoadRecord(stored, again);
    EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
}

// A new arc placed in the rectangle, as the view places one.
void Place(CArcOb& arc, const RECT& rect)
{
    // SetRect comes first and UpdateRotatedBounds second. The checks below read m_rx, m_ry,
    // m_centre and the angles only after both calls.
    arc.SetRect(rect);
    arc.UpdateRotatedBounds();
}

// Loads a version-0 circle record twice, once with its tag and once without, and expects the same
// fields both times. Storing always writes the tagged form.
TEST(CircleRecord, Version0ReadsEveryFieldWithOrWithoutItsTag)
{
    const Bytes tagged = CircleRecord({10, 20, 110, 70});
    // The first pass uses the tagged bytes and the second the untagged ones. Each pass stores the
    // circle again and compares the result with the tagged form.
    for (const Bytes& bytes : {tagged, CircleRecord({10, 20, 110, 70}, false)}) {
        CCircleOb circle;
        LoadRecord(bytes, circle);
        EXPECT_EQ(circle.m_backColor, COLORREF(0x00C0FFEE));
        EXPECT_EQ(circle.m_foreColor, COLORREF(0x00123456));
        EXPECT_EQ(circle.m_penWidth, 3);
        EXPECT_EQ(circle.m_penStyle, 2);
        EXPECT_EQ(circle.m_hatchStyle, 5);
        EXPECT_EQ(circle.m_shadowStyle, 2);
        // Written with its tag.
        EXPECT_EQ(Hex(StoreRecord(circle)), Hex(tagged));
    }
    CCircleOb circle;
    // Cuts the tagged record short at each point and expects the loader to end in end of file
    // rather than a partial load.
    ExpectCutsEndInEndOfFile(tagged, RecordLoader(circle));
}

// Version 1 records carry the angles and radii directly. The default quarter and a wedge must both
// load their centre and rectangle and store back byte for byte, and so must their clones.
TEST(ArcRecord, Version1ReadsTheGeometryAndStoresTheSameBytes)
{
    // The wedge runs from 30 to -150 degrees, exactly 180 apart, with radii of 50 about (50, 50).
    // The whole 100 by 100 square is therefore its rectangle.
    SArcFields wedge;
    wedge.wedge = 1;
    wedge.start = 30.0;
    wedge.end = -150.0;
    wedge.rx = 50;
    wedge.ry = 50;
    wedge.dx = 50;
    wedge.dy = 50;
    struct Case
    {
        const char* name;
        Bytes bytes;
        CRect rect;
        CPoint centre;
    };
    // The quarter uses ArcRecord's defaults. Its rectangle (10, 20) to (110, 120) has its centre
    // at the bottom-left corner (10, 120).
    for (const Case& c : {Case{"quarter", ArcRecord(), {10, 20, 110, 120}, {10, 120}},
                          // A half-disc below the line from 30 to -150 degrees, with its centre.
                          Case{"wedge", ArcRecord({0, 0, 100, 100}, wedge), {0, 0, 100, 100}, {50, 50}}}) {
        SCOPED_TRACE(c.name);
        CArcOb arc;
        LoadRecord(c.bytes, arc);
        EXPECT_EQ(arc.m_centre, c.centre);
        EXPECT_EQ(arc.EnsureTransform()->m_rect, c.rect);
        EXPECT_TRUE(arc.m_initialised);
        // Loading marks the arc initialised and sets m_lastStartAngle to the loaded start angle.
        EXPECT_EQ(arc.m_lastStartAngle, arc.m_startAngle);
        EXPECT_EQ(Hex(StoreRecord(arc)), Hex(c.bytes));
        // A copy writes the same record.
        std::unique_ptr<CHyperOb> copy(arc.Clone());
        // The clone is owned through a CHyperOb pointer and must write exactly the record its
        // source read.
        EXPECT_EQ(Hex(StoreRecord(*copy)), Hex(c.bytes));
    }
    CArcOb arc;
    // Each cut of the default version-1 record must also end in end of file.
    ExpectCutsEndInEndOfFile(ArcRecord(), RecordLoader(arc));
}

// Versions 0 and -1 store a quadrant code instead of angles. Each code picks a corner of the
// rectangle as the centre and a 90-degree span about it.
TEST(ArcRecord, Version0QuadrantCodes)
{
    // The rectangle (10, 20) to (110, 70) holds a quarter of an ellipse of radii 100 and 50.
    struct Case
    {
        WORD code;
        CPoint centre;
        double start, end;
    };
    // Both legacy versions must decode the four codes identically.
    for (int version : {0, -1}) {
        // In these angles -90 points toward smaller y. For code 0 the centre (10, 70) is
        // bottom-left and the arc runs from 0 degrees at (110, 70) to -90 degrees at (10, 20).
        // Code 1 puts the centre bottom-right, code 2 top-left and code 3 top-right.
        for (const Case& c : {Case{0, {10, 70}, 0.0, -90.0}, Case{1, {110, 70}, -90.0, 180.0},
                              Case{2, {10, 20}, 90.0, 0.0}, Case{3, {110, 20}, 180.0, 90.0}}) {
            SCOPED_TRACE("version " + std::to_string(version) + ", code " + std::to_string(c.code));
            const Bytes bytes = LegacyArcRecord({10, 20, 110, 70}, version, c.code);
            CArcOb arc;
            LoadRecord(bytes, arc);
            // The rectangle holds a single quarter, so rx is its full width of 100 and ry its full
            // height of 50.
            EXPECT_EQ(arc.m_rx, 100);
            EXPECT_EQ(arc.m_ry, 50);
            EXPECT_EQ(arc.m_centre, c.centre);
            EXPECT_EQ(arc.m_startAngle, c.start);
            EXPECT_EQ(arc.m_endAngle, c.end);
            // Legacy records never load as wedges.
            EXPECT_FALSE(arc.m_wedge);
            EXPECT_EQ(arc.EnsureTransform()->m_rect, CRect(10, 20, 110, 70));
            ExpectStableStore(arc);
            ExpectCutsEndInEndOfFile(bytes, RecordLoader(arc));
        }
    }
    // Another code keeps the default centre and angles.
    CArcOb other;
    // Code 7 is none of the four. The centre stays at (0, 0), the end angle keeps its default of
    // -90, and the record still stores stably.
    LoadRecord(LegacyArcRecord({10, 20, 110, 70}, 0, 7), other);
    EXPECT_EQ(other.m_centre, CPoint(0, 0));
    EXPECT_EQ(other.m_endAngle, -90.0);
    ExpectStableStore(other);
}

// NaN and infinite angles, together with INT_MIN and INT_MAX radii and offsets, must load to
// finite, bounded geometry.
TEST(ArcRecord, AnglesThatAreNoNumbersAndHugeGeometryLoadBounded)
{
    SArcFields f;
    f.start = std::numeric_limits<double>::quiet_NaN();
    f.end = std::numeric_limits<double>::infinity();
    f.rx = INT_MIN;
    f.ry = INT_MAX;
    f.dx = INT_MAX;
    f.dy = INT_MIN;
    CArcOb arc;
    LoadRecord(ArcRecord({10, 20, 110, 120}, f), arc);
    // The non-finite start falls back to 0 and the end to -90, the arc's defaults.
    EXPECT_EQ(arc.m_startAngle, 0.0);
    EXPECT_EQ(arc.m_endAngle, -90.0);
    const CRect& rect = arc.EnsureTransform()->m_rect;
    // The coordinates are widened to LONGLONG before std::abs, because std::abs of INT_MIN
    // overflows an int. Both edges must lie within kCoordinateLimit.
    EXPECT_LE(std::abs(LONGLONG(rect.left)), kCoordinateLimit);
    EXPECT_LE(std::abs(LONGLONG(rect.bottom)), kCoordinateLimit);
    ExpectStableStore(arc);
    // The hit-test result is ignored. It only has to run on the bounded geometry.
    arc.HitTestPoint(rect.left + 1, rect.top + 1);
}

// Every shape class must survive WriteObject and ReadObject by its class name and come back as
// that exact class.
TEST(ShapeObjects, AreMadeByClassNameFromAnArchive)
{
    for (const CRuntimeClass* runtimeClass : {RUNTIME_CLASS(CCircleOb), RUNTIME_CLASS(CArcOb)}) {
        SCOPED_TRACE(runtimeClass->m_lpszClassName);
        std::unique_ptr<CObject> made(runtimeClass->CreateObject());
        ASSERT_NE(made, nullptr);
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            ar.WriteObject(made.get());
        }
        std::unique_ptr<CObject> read;
        // The object is read as any CHyperOb, and the runtime class is checked exactly afterwards.
        LoadWith(file.CopyData(), [&](CArchive& ar) { read.reset(ar.ReadObject(RUNTIME_CLASS(CHyperOb))); });
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetRuntimeClass(), runtimeClass);
    }
}

// NormalizeArcAngle maps any angle into (-180, 180]. For example, 370 becomes 10 and -725 becomes
// -5 after adding 720. The open lower end turns -180 into 180, and 181 wraps to -179.
TEST(ArcGeometry, AnglesAreNormalised)
{
    struct Case
    {
        double in, out;
    };
    for (const Case& c : {Case{370.0, 10.0}, Case{-180.0, 180.0}, Case{180.0, 180.0}, Case{720.0, 0.0},
                          Case{-190.0, 170.0}, Case{181.0, -179.0}, Case{-725.0, -5.0}})
        EXPECT_EQ(NormalizeArcAngle(c.in), c.out) << c.in;

    CObjectStage stage;
    CArcOb arc;
    arc.SetOwner(&stage.view);
    Place(arc, CRect(0, 0, 100, 100));
    // A successful put returns VT_EMPTY and stores the normalised value, here 370 as 10.
    EXPECT_EQ(CallByName(arc, "StartAngle", DISPATCH_PROPERTYPUT, {Double(370.0)}).vt, VT_EMPTY);
    EXPECT_EQ(arc.m_startAngle, 10.0);
    CallByName(arc, "StartAngle", DISPATCH_PROPERTYPUT, {Double(-180.0)});
    EXPECT_EQ(arc.m_startAngle, 180.0);
    // The getter returns the stored, already normalised angle as VT_R8.
    const VARIANT v = CallByName(arc, "StartAngle", DISPATCH_PROPERTYGET);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 180.0);
}

// Outline sizes follow one point per degree, endpoints included. A quarter from 0 to -90 gives 91
// points and its wedge two more, 93. A start equal to the end means a whole turn of 360 points,
// wedge or not and round or oval.
TEST(ArcGeometry, OutlineCounts)
{
    struct Case
    {
        const char* name;
        double start, end;
        BOOL wedge;
        LONG ry;
        size_t count;
    };
    for (const Case& c :
         {Case{"quarter", 0.0, -90.0, FALSE, 100, 91}, Case{"wedge", 0.0, -90.0, TRUE, 100, 93},
          Case{"whole circle", 30.0, 30.0, FALSE, 100, 360},
          Case{"whole circle, wedge", 30.0, 30.0, TRUE, 100, 360},
          Case{"whole ellipse", 30.0, 30.0, FALSE, 50, 360}}) {
        SCOPED_TRACE(c.name);
        CArcOb arc;
        // Place puts the centre at the rectangle's bottom-left corner with a 0 to -90 span. Only
        // ry changes between cases.
        Place(arc, CRect(0, 0, 100, c.ry));
        arc.m_startAngle = c.start;
        arc.m_endAngle = c.end;
        arc.m_wedge = c.wedge;
        arc.BuildOutline();
        const auto& outline = arc.GetOutlinePoints();
        // ASSERT stops the case before front() and back() are read on an outline of the wrong
        // size.
        ASSERT_EQ(outline.size(), c.count);
        if (c.count == 91) {
            // From (rx, 0) to (0, -rx) about the centre, the rectangle's bottom-left corner, given
            // from the middle of the rectangle.
            EXPECT_EQ(outline.front(), CPoint(100 - 50, 0 + 50));
            EXPECT_EQ(outline.back(), CPoint(0 - 50, -100 + 50));
        }
    }
}

// A freshly placed arc takes its quadrant from the drag direction. Wherever the drag ends, its
// rectangle is stored normalised as (0, 0, 100, 50).
TEST(ArcGeometry, ANewArcDrawnEitherWay)
{
    struct Case
    {
        const char* name;
        CRect drawn;
        CPoint centre;
        double start, end;
    };
    // Dragging down-right centres the arc bottom-left with 0 to -90. Up-right centres it top-left
    // with 90 to 0, up-left top-right with 180 to 90, and down-left bottom-right with -90 to 180.
    for (const Case& c : {Case{"down-right", {0, 0, 100, 50}, {0, 50}, 0.0, -90.0},
                          Case{"up-right", {0, 50, 100, 0}, {0, 0}, 90.0, 0.0},
                          Case{"up-left", {100, 50, 0, 0}, {100, 0}, 180.0, 90.0},
                          Case{"down-left", {100, 0, 0, 50}, {100, 50}, -90.0, 180.0}}) {
        SCOPED_TRACE(c.name);
        CArcOb arc;
        Place(arc, c.drawn);
        EXPECT_EQ(arc.m_rx, 100);
        EXPECT_EQ(arc.m_ry, 50);
        EXPECT_EQ(arc.m_centre, c.centre);
        EXPECT_EQ(arc.m_startAngle, c.start);
        EXPECT_EQ(arc.m_endAngle, c.end);
        EXPECT_EQ(arc.EnsureTransform()->m_rect, CRect(0, 0, 100, 50));
    }
}

// Placing an initialised arc again reshapes it rather than picking a new quadrant.
TEST(ArcGeometry, DoublingAndMirroring)
{
    CArcOb arc;
    Place(arc, CRect(0, 0, 100, 100));
    // Doubling the width doubles rx and keeps the angles.
    Place(arc, CRect(0, 0, 200, 100));
    EXPECT_EQ(arc.m_rx, 200);
    EXPECT_EQ(arc.m_ry, 100);
    EXPECT_EQ(arc.m_startAngle, 0.0);
    EXPECT_EQ(arc.m_endAngle, -90.0);
    EXPECT_EQ(arc.EnsureTransform()->m_rect, CRect(0, 0, 200, 100));

    // The right edge dragged past the left: the arc turns about the centre's vertical.
    CArcOb mirrored;
    Place(mirrored, CRect(0, 0, 100, 100));
    // The right edge moves from 100 to -100. The span 0 to -90 mirrors to -90 to 180 about the
    // vertical through the centre (0, 100), and the rectangle is normalised to (-100, 0, 0, 100).
    Place(mirrored, CRect(0, 0, -100, 100));
    EXPECT_EQ(mirrored.m_startAngle, -90.0);
    EXPECT_EQ(mirrored.m_endAngle, 180.0);
    EXPECT_EQ(mirrored.m_centre, CPoint(0, 100));
    EXPECT_EQ(mirrored.EnsureTransform()->m_rect, CRect(-100, 0, 0, 100));

    // The left edge dragged past the right: the centre goes across with it.
    CArcOb across;
    Place(across, CRect(0, 0, 100, 100));
    // The left edge moves to 200. The centre, which sat on that edge, moves with it to (200, 100).
    Place(across, CRect(200, 0, 100, 100));
    EXPECT_EQ(across.m_centre, CPoint(200, 100));
    EXPECT_EQ(across.EnsureTransform()->m_rect, CRect(100, 0, 200, 100));

    // A half circle spans its ellipse across: a new width fits it.
    CArcOb half;
    Place(half, CRect(0, 0, 100, 100));
    half.m_startAngle = 0.0;
    half.m_endAngle = 180.0;
    half.m_centre = CPoint(100, 100);
    // Setting the fields directly needs Invalidate and UpdateRotatedBounds before the rectangle
    // reflects them. A 0 to 180 span of radius 100 about (100, 100) covers (0, 0) to (200, 100).
    half.Invalidate(TRUE, nullptr);
    half.UpdateRotatedBounds();
    EXPECT_EQ(half.EnsureTransform()->m_rect, CRect(0, 0, 200, 100));
    // Fitting the half into a width of 300 halves it into rx 150 and centres it at x 150.
    Place(half, CRect(0, 0, 300, 100));
    EXPECT_EQ(half.m_rx, 150);
    EXPECT_EQ(half.m_centre, CPoint(150, 100));
    EXPECT_EQ(half.EnsureTransform()->m_rect, CRect(0, 0, 300, 100));

    // Moving keeps the shape.
    Place(arc, CRect(10, 20, 210, 120));
    EXPECT_EQ(arc.m_centre, CPoint(10, 120));
    EXPECT_EQ(arc.m_rx, 200);
}

// A circle with equal width and height cannot rotate. A 30-degree angle set on it is back to 0
// after Invalidate.
TEST(CircleGeometry, ARoundCircleDropsItsRotation)
{
    CObjectStage stage;
    CCircleOb circle;
    circle.SetOwner(&stage.view);
    circle.SetRect(CRect(0, 0, 100, 100));
    EXPECT_FALSE(circle.CanRotate());
    circle.SetAngle(30.0);
    circle.Invalidate(TRUE, nullptr);
    EXPECT_EQ(circle.GetAngle(), 0.0);
    // Grouped or oval it keeps it.
    CCircleOb oval;
    oval.SetOwner(&stage.view);
    // A 100 by 50 oval can rotate and keeps its 30 degrees.
    oval.SetRect(CRect(0, 0, 100, 50));
    EXPECT_TRUE(oval.CanRotate());
    oval.SetAngle(30.0);
    oval.Invalidate(TRUE, nullptr);
    EXPECT_EQ(oval.GetAngle(), 30.0);
    EXPECT_TRUE(oval.IsRotated());
    // A non-zero group index allows rotation even for a round circle.
    circle.m_groupIndex = 1;
    EXPECT_TRUE(circle.CanRotate());
}

TEST(ShapeHitTest, CircleCornersAndArcOutlines)
{
    struct Case
    {
        const char* name;
        CPoint point;
        int circle;
        int filledArc;
        int transparentArc;
    };
    // A circle over (0, 0) to (100, 100); a quarter arc with its centre at (0, 100) over the same
    // rectangle, filled as a chord: hit only between its curve and the line from (100, 100) to
    // (0, 0). Transparent, it is hit anywhere in its rectangle.
    for (const Case& c : {Case{"top-right corner", {97, 3}, HIT_NOTHING, HIT_NOTHING, HIT_INSIDE},
                          Case{"bottom-left corner", {3, 97}, HIT_NOTHING, HIT_NOTHING, HIT_INSIDE},
                          Case{"below the chord", {40, 60}, HIT_INSIDE, HIT_NOTHING, HIT_INSIDE},
                          Case{"inside the chord", {60, 40}, HIT_INSIDE, HIT_INSIDE, HIT_INSIDE},
                          Case{"outside", {150, 50}, HIT_NOTHING, HIT_NOTHING, HIT_NOTHING}}) {
        SCOPED_TRACE(c.name);
        CCircleOb circle;
        circle.SetRect(CRect(0, 0, 100, 100));
        EXPECT_EQ(circle.HitTestPoint(c.point.x, c.point.y), c.circle);
        CArcOb arc;
        Place(arc, CRect(0, 0, 100, 100));
        arc.m_backColor = kYellow;
        EXPECT_EQ(arc.HitTestPoint(c.point.x, c.point.y), c.filledArc);
        // COLORREF(-1) is the transparent back colour. The arc then counts as hit anywhere in its
        // rectangle.
        arc.m_backColor = COLORREF(-1);
        EXPECT_EQ(arc.HitTestPoint(c.point.x, c.point.y), c.transparentArc);
    }
}

// Circles and arcs with a zero or one-unit extent must still build finite outlines, and hit tests
// on them must run.
TEST(FlatShapes, OutlinesAreSegmentsOrPoints)
{
    // A circle one unit high and arcs with a radius of 0: each point finite and on the segment.
    struct Case
    {
        const char* name;
        CRect rect;
    };
    for (const Case& c : {Case{"one unit high", {0, 0, 100, 1}}, Case{"one unit wide", {0, 0, 1, 100}},
                          Case{"a point", {10, 10, 10, 10}}, Case{"flat", {0, 50, 100, 50}}}) {
        SCOPED_TRACE(c.name);
        CCircleOb circle;
        circle.SetRect(c.rect);
        // A circle builds kOutlinePoints points even when its rectangle is a single point.
        ASSERT_EQ(circle.BuildOutline(), CCircleOb::kOutlinePoints);
        for (const CPoint& p : circle.GetOutlinePoints()) {
            // The points are relative to the centre, so none may lie further than half of the
            // 100-unit side.
            EXPECT_LE(std::abs(p.x), 50);
            EXPECT_LE(std::abs(p.y), 50);
            // With one side of at most one unit, each point lies on an axis or within one unit of
            // the centre.
            EXPECT_TRUE(p.x == 0 || p.y == 0 || (std::abs(p.x) <= 1 && std::abs(p.y) <= 1) ||
                        (c.rect.Width() > 1 && c.rect.Height() > 1));
        }
        // Rotating a grouped degenerate circle and hit testing it must run without failing. The
        // result is not checked.
        circle.SetAngle(30.0);
        circle.m_groupIndex = 1;
        circle.UpdateRotatedBounds();
        circle.HitTestPoint(c.rect.left, c.rect.top);
    }
    CObjectStage stage;
    // Covers zero radii in either direction and in both, against normal ones.
    for (LONG rx : {0, 100}) {
        for (LONG ry : {0, 50}) {
            SCOPED_TRACE(std::to_string(rx) + " x " + std::to_string(ry));
            CArcOb arc;
            arc.SetOwner(&stage.view);
            Place(arc, CRect(0, 0, 100, 100));
            arc.m_rx = rx;
            arc.m_ry = ry;
            // The radii are set directly, so ApplyGeometry is called to bring the arc's geometry
            // up to date.
            arc.ApplyGeometry();
            arc.m_backColor = kYellow;
            for (double end : {-90.0, 45.0, 0.0}) {
                arc.m_endAngle = end;
                // Only the 45-degree end is drawn as a wedge. The 0 end uses the start angle and
                // so makes a whole turn.
                arc.m_wedge = end == 45.0;
                arc.Invalidate(TRUE, nullptr);
                arc.UpdateRotatedBounds();
                ASSERT_FALSE(arc.GetOutlinePoints().empty());
                for (const CPoint& p : arc.GetOutlinePoints()) {
                    EXPECT_LE(std::abs(p.x), 300);
                    EXPECT_LE(std::abs(p.y), 300);
                }
                const CRect& rect = arc.EnsureTransform()->m_rect;
                arc.HitTestPoint(rect.left, rect.top);
                // The arc is rotated to 20 degrees and back to 0, so each pass of the loop starts
                // unrotated.
                CallByName(arc, "RotateAngle", DISPATCH_PROPERTYPUT, {Double(20.0)});
                arc.HitTestPoint(rect.left, rect.top);
                CallByName(arc, "RotateAngle", DISPATCH_PROPERTYPUT, {Double(0.0)});
            }
        }
    }
}

// Non-finite values for any angle property must be refused with VT_ERROR and leave the shape's
// state unchanged.
TEST(ShapeDispatch, ScriptAnglesThatAreNoNumbersAreRefused)
{
    CObjectStage stage;
    CArcOb arc;
    arc.SetOwner(&stage.view);
    Place(arc, CRect(0, 0, 100, 100));
    CCircleOb circle;
    circle.SetOwner(&stage.view);
    circle.SetRect(CRect(0, 0, 100, 50));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        for (const char* name : {"StartAngle", "EndAngle", "RotateAngle"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(CallByName(arc, name, DISPATCH_PROPERTYPUT, {Double(bad)}).vt, VT_ERROR);
        }
        EXPECT_EQ(CallByName(circle, "RotateAngle", DISPATCH_PROPERTYPUT, {Double(bad)}).vt, VT_ERROR);
    }
    // After the refusals, the arc still has its placed angles and both shapes still have no
    // rotation.
    EXPECT_EQ(arc.m_startAngle, 0.0);
    EXPECT_EQ(arc.m_endAngle, -90.0);
    EXPECT_EQ(arc.GetAngle(), 0.0);
    EXPECT_EQ(circle.GetAngle(), 0.0);
    // Huge angles are turned into range before any outline is built from them.
    EXPECT_EQ(CallByName(arc, "RotateAngle", DISPATCH_PROPERTYPUT, {Double(1e300)}).vt, VT_EMPTY);
    EXPECT_TRUE(std::isfinite(arc.GetAngle()));
    EXPECT_LE(std::abs(arc.GetAngle()), 180.0);
    EXPECT_EQ(CallByName(arc, "EndAngle", DISPATCH_PROPERTYPUT, {Double(-1e300)}).vt, VT_EMPTY);
    EXPECT_LE(std::abs(arc.m_endAngle), 180.0);
    // The circle is 100 by 50 and so rotatable. 405 degrees reduces to 45.
    EXPECT_EQ(CallByName(circle, "RotateAngle", DISPATCH_PROPERTYPUT, {Double(405.0)}).vt, VT_EMPTY);
    EXPECT_EQ(circle.GetAngle(), 45.0);
    const VARIANT angle = CallByName(circle, "RotateAngle", DISPATCH_PROPERTYGET);
    EXPECT_EQ(angle.vt, VT_R8);
    EXPECT_EQ(angle.dblVal, 45.0);
    // Wedge takes a long, and 1 turns the wedge on.
    CallByName(arc, "Wedge", DISPATCH_PROPERTYPUT, {Long(1)});
    EXPECT_TRUE(arc.m_wedge);
}

// A drawing fixture with a yellow fill and a red pen for both shapes. The circle covers (40, 40)
// to (100, 100). The arc is the default quarter in (20, 20) to (120, 120), centred at (20, 120)
// with radius 100.
class ShapeDrawTest : public CDrawSurface
{
protected:
    ShapeDrawTest()
    {
        for (CHyperDrawOb* object :
             {static_cast<CHyperDrawOb*>(&m_circle), static_cast<CHyperDrawOb*>(&m_arc)}) {
            object->SetOwner(&m_stage.view);
            object->m_backColor = kYellow;
            object->m_foreColor = kRed;
        }
        m_circle.SetRect(CRect(40, 40, 100, 100));
        Place(m_arc, CRect(20, 20, 120, 120));
    }
    // The view's zoom and the surface's zoom are set together before painting, so their mappings
    // agree.
    void Draw(CHyperOb& object, int zoom = 100)
    {
        m_stage.view.m_zoom = zoom;
        SetZoom(zoom);
        object.Paint(Dc());
    }
    // The colour at the point or next to it (a curve's pixels may lie either side).
    bool NearColour(int x, int y, COLORREF colour) const
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (At(x + dx, y + dy) == colour)
                    return true;
        return false;
    }
    CObjectStage m_stage;
    CCircleOb m_circle;
    CArcOb m_arc;
};

TEST_F(ShapeDrawTest, CircleFilledTransparentAndShadows)
{
    Draw(m_circle);
    // (70, 70) is the circle's centre and (70, 40) lies on its top edge. (42, 42) is inside the
    // rectangle but outside the circle, so it stays white.
    EXPECT_EQ(At(70, 70), kYellow);
    EXPECT_EQ(At(70, 40), kRed);
    EXPECT_EQ(At(42, 42), kWhite);

    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    struct Case
    {
        LONG style;
        CPoint shade;
    };
    // Shadow styles 1 and 3 shade left of the circle at (35, 70), and styles 2 and 4 shade right
    // of it at (105, 70). The fill must still be drawn over the middle.
    for (const Case& c : {Case{1, {35, 70}}, Case{2, {105, 70}}, Case{3, {35, 70}}, Case{4, {105, 70}}}) {
        SCOPED_TRACE(c.style);
        Clear();
        m_circle.m_shadowStyle = c.style;
        Draw(m_circle);
        EXPECT_EQ(At(c.shade.x, c.shade.y), shadow);
        EXPECT_EQ(At(70, 70), kYellow);
    }
    Clear();
    m_circle.m_shadowStyle = 0;
    // A transparent circle leaves its inside white but still draws its red outline.
    m_circle.m_backColor = COLORREF(-1);
    Draw(m_circle);
    EXPECT_EQ(At(70, 70), kWhite);
    EXPECT_EQ(At(70, 40), kRed);
    EXPECT_EQ(At(40, 70), kRed);
}

TEST_F(ShapeDrawTest, PieChordAndArc)
{
    // The quarter at the centre (20, 120) bulging to the top-right.
    struct Case
    {
        const char* name;
        BOOL wedge;
        COLORREF back;
        COLORREF insideChord;
        COLORREF belowChord;
    };
    // A chord fills only between the chord and the curve, while a pie fills the whole wedge. With
    // a transparent back, the plain arc and the pie outline leave both regions white.
    for (const Case& c :
         {Case{"chord", FALSE, kYellow, kYellow, kWhite}, Case{"pie", TRUE, kYellow, kYellow, kYellow},
          Case{"arc", FALSE, COLORREF(-1), kWhite, kWhite},
          Case{"pie outline", TRUE, COLORREF(-1), kWhite, kWhite}}) {
        SCOPED_TRACE(c.name);
        Clear();
        m_arc.m_wedge = c.wedge;
        m_arc.m_backColor = c.back;
        m_arc.Invalidate(TRUE, nullptr);
        m_arc.UpdateRotatedBounds();
        Draw(m_arc);
        EXPECT_TRUE(NearColour(80, 40, kRed)); // on the curve: (60, -80) from the centre
        EXPECT_EQ(At(80, 60), c.insideChord);  // between the chord and the curve
        EXPECT_EQ(At(50, 90), c.belowChord);   // inside the wedge, below the chord
        EXPECT_EQ(At(130, 30), kWhite);        // outside the quarter
        EXPECT_EQ(At(60, 150), kWhite);        // the rest of the ellipse
        // The wedge's sides.
        EXPECT_EQ(At(60, 120) == kRed, bool(c.wedge));
    }
}

} // namespace

namespace {

TEST_F(ShapeDrawTest, ZoomedOutAndPrinted)
{
    // The view's DC maps the zoom: the shapes draw their logical rectangles.
    for (BOOL printing : {FALSE, TRUE}) {
        for (int zoom : {100, 50}) {
            SCOPED_TRACE(std::to_string(zoom) + (printing ? " printed" : ""));
            // Maps a logical coordinate to the device at this zoom. At 50, the point (80, 60)
            // lands on (40, 30).
            auto device = [zoom](int v) { return v * zoom / 100; };
            Clear();
            SetPrinting(printing);
            Draw(m_arc, zoom);
            EXPECT_EQ(At(device(80), device(60)), kYellow);
            EXPECT_EQ(At(device(50), device(90)), kWhite);
            Clear();
            Draw(m_circle, zoom);
            EXPECT_EQ(At(device(70), device(70)), kYellow);
            EXPECT_EQ(At(device(42), device(42)), kWhite);
        }
    }
    // Printing is switched off again before the test ends.
    SetPrinting(FALSE);
}

} // namespace
