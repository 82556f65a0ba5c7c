// Numbers at the ends of their ranges, read through the records as a downloaded form gives
// them: anchor offsets, group rectangles, angles, and the values of the variables that property
// slots read. Each ends in a chosen result; none may be undefined (the tests run under the
// undefined-behaviour sanitizer, which stops at the first).
#include "tiestest.h"

#include "model/geometry.h"

#include <climits>
#include <limits>

namespace {

constexpr LONG kLimit = kCoordinateLimit;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An anchor list holding one anchor of the current version (id 1, no ties, no colour, no
// label), as the record tables lay them out.
Bytes AnchorListRecord(int code, LONG dx, LONG dy, DWORD absolute)
{
    return CRecordBuilder()
        .Tag(0)
        .Short(2)
        .Short(-1)
        .Word(1)
        .Tag(2)
        .Short(short(code))
        .Int(dx)
        .Int(dy)
        .Dword(absolute)
        .Short(1)
        .Short(0)
        .Short(99)
        .Short(0)
        .Short(99)
        .Short(0)
        .Dword(0xFFFFFFFF)
        .Dword(0)
        .Byte(0);
}

TEST(HostileAnchorOffsets, PointsAndMarginsStayWithinTheCoordinateLimit)
{
    struct Case
    {
        const char* name;
        int code;
        LONG dx, dy;
        DWORD absolute;
        CPoint point;
        CSize margins;
    };
    // On the rectangle (0, 0, 101, 51).
    const Case cases[] = {
        {"an ordinary offset, as before", 7, -15, 0, 1, CPoint(-15, 25), CSize(25, 10)},
        {"INT_MIN left of the middle left", 7, INT_MIN, 0, 1, CPoint(-kLimit, 25), CSize(kLimit, 10)},
        {"INT_MIN + 1 left of the middle left", 7, INT_MIN + 1, 0, 1, CPoint(-kLimit, 25), CSize(kLimit, 10)},
        {"INT_MAX right of the middle right", 5, INT_MAX, 0, 1, CPoint(kLimit, 25), CSize(kLimit, 10)},
        {"INT_MIN above the top centre", 4, 0, INT_MIN, 1, CPoint(50, -kLimit), CSize(10, kLimit)},
        {"INT_MAX below the bottom centre", 6, 0, INT_MAX, 1, CPoint(50, kLimit), CSize(10, kLimit)},
        {"the point on the limit", 5, kLimit - 101, 0, 1, CPoint(kLimit, 25), CSize(kLimit - 91, 10)},
        {"the point one past the limit", 5, kLimit - 100, 0, 1, CPoint(kLimit, 25), CSize(kLimit - 90, 10)},
        {"the margin on the limit", 7, -(kLimit - 10), 0, 1, CPoint(-(kLimit - 10), 25), CSize(kLimit, 10)},
        {"the margin one past the limit", 7, -(kLimit - 9), 0, 1, CPoint(-(kLimit - 9), 25),
         CSize(kLimit, 10)},
        // (101 + (101 * 50 + 49) / 100, 51 + (51 * 50 + 49) / 100)
        {"ordinary percentages, as before", 2, 50, 50, 0, CPoint(151, 76), CSize(60, 10)},
        {"INT_MIN and INT_MAX percent", 2, INT_MIN, INT_MAX, 0, CPoint(-kLimit, kLimit), CSize(10, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes record = AnchorListRecord(c.code, c.dx, c.dy, c.absolute);
        CAnchoredOb owner;
        owner.SetRect(CRect(0, 0, 101, 51));
        LoadRecord(record, owner.m_anchors.m_list);
        CPoint point;
        LONG key = 1;
        owner.m_anchors.GetAnchorPoint(point, key, nullptr, FALSE);
        EXPECT_EQ(point, c.point);
        EXPECT_EQ(owner.m_anchors.GetMargins(), c.margins);
        // The offsets are kept as the file gave them.
        EXPECT_EQ(Hex(StoreRecord(owner.m_anchors.m_list)), Hex(record));
    }
}

// A pump whose anchor lies INT_MAX right of its middle right, from its file, and a flat line.
struct SFarAnchorStage : CObjectStage
{
    SFarAnchorStage()
    {
        Place(*this, pump, "Pump", CRect(0, 0, 101, 51));
        LoadRecord(AnchorListRecord(5, INT_MAX, 0, 1), pump.m_anchors.m_list);
        line.m_ties.m_orientation = 6;
        line.m_ties.m_reversed = 0;
    }
    CAnchoredOb pump;
    CTestLine line;
};

TEST(HostileAnchorOffsets, ATiedLineFollowsToTheLimit)
{
    SFarAnchorStage stage;
    Place(stage, stage.line, "Pipe", CRect(100, 25, 200, 26));
    stage.line.m_ties.m_ties[0] = {"Pump", 1};
    stage.pump.m_anchors.FindAnchor(1)->m_startTies = 1;

    stage.pump.Invalidate(1, nullptr);
    EXPECT_EQ(stage.line.Start(), CPoint(kLimit, 25));
    EXPECT_EQ(stage.line.End(), CPoint(200, 25));
    EXPECT_EQ(CRect(stage.line.GetTransform()->m_rect), CRect(200, 25, kLimit, 26));

    // Moved by a script, the anchor stays on the limit and the line's start follows it down.
    VARIANT done = CallByName(stage.pump, "Move", DISPATCH_METHOD, {Long(INT_MAX), Long(100)});
    EXPECT_NE(done.vt, VT_ERROR);
    EXPECT_EQ(stage.line.Start(), CPoint(kLimit, 125));
    EXPECT_EQ(CRect(stage.pump.GetTransform()->m_rect), CRect(kLimit, 100, kLimit, 151));
}

TEST(HostileAnchorOffsets, AnEndSnapsToAnAnchorOnTheLimit)
{
    SFarAnchorStage stage;
    // Its end (the middle right) 5 short of the anchor.
    Place(stage, stage.line, "Pipe", CRect(100, 25, kLimit - 5, 26));
    stage.log.Clear();
    EXPECT_TRUE(stage.line.m_ties.Snap(TRUE));
    EXPECT_EQ(stage.line.m_ties.m_ties[1].m_object, "Pump");
    EXPECT_EQ(stage.line.End(), CPoint(kLimit, 25));
    EXPECT_EQ(stage.pump.m_anchors.FindAnchor(1)->m_endTies, 1);
}

// An object record of version 5 with a group record (id 3, the rectangle given, its own anchor
// list of one anchor) and the angle given, its rotated bounds (-50, -25, 50, 25) when turned.
Bytes GroupedObjectRecord(const RECT& group, double angle = 0.0)
{
    CRecordBuilder b;
    b.Tag(5).String("Member").Short(0).Short(0).Short(100).Short(50);
    RunRecord(b, -1, "");
    RunRecord(b, -1, "");
    b.Dword(0).String("").Int(0);
    RunRecord(b, 0, "1");
    RunRecord(b, 0, "1");
    RunRecord(b, -1, "");
    b.Short(3).Byte(1);
    b.Tag(1).Int(3).Int(group.left).Int(group.top).Int(group.right).Int(group.bottom);
    b.String("").Dword(0).Byte(1).Raw(AnchorListRecord(2, INT_MAX, INT_MIN, 1));
    b.Short(0).Double(angle);
    if (angle != 0.0)
        b.Short(-50).Short(-25).Short(50).Short(25);
    return b;
}

TEST(HostileGroupRectangles, AreReadWithinTheLimitAndMoveWithoutOverflow)
{
    struct Case
    {
        const char* name;
        RECT raw;
        CRect read;
        CRect moved; // after the member moved 5 right and 7 up
    };
    const Case cases[] = {
        {"ordinary, as before", {-10, 0, 300, 120}, CRect(-10, 0, 300, 120), CRect(-5, -7, 305, 113)},
        {"the ends of an int",
         {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         CRect(-kLimit, -kLimit, kLimit, kLimit),
         CRect(-kLimit + 5, -kLimit, kLimit, kLimit - 7)},
        {"on the limit",
         {-kLimit, -kLimit, kLimit, kLimit},
         CRect(-kLimit, -kLimit, kLimit, kLimit),
         CRect(-kLimit + 5, -kLimit, kLimit, kLimit - 7)},
        {"one past the limit",
         {-kLimit - 1, 0, kLimit + 1, 10},
         CRect(-kLimit, 0, kLimit, 10),
         CRect(-kLimit + 5, -7, kLimit, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CObjectStage stage;
        CHyperOb member;
        LoadRecord(GroupedObjectRecord(c.raw), member);
        ASSERT_NE(member.GetGroupInfo(), nullptr);
        EXPECT_EQ(member.GetGroupInfo()->m_rect, c.read);
        member.InitObject(&stage.view, nullptr, TRUE);
        stage.view.GetObjectList().Add(&member);

        VARIANT done = CallByName(member, "Move", DISPATCH_METHOD, {Long(5), Long(-7)});
        EXPECT_NE(done.vt, VT_ERROR);
        EXPECT_EQ(member.GetGroupInfo()->m_rect, c.moved);
        // The group's anchor, INT_MAX right of and INT_MIN above its bottom right corner.
        CAnchorAsst* anchors = member.GetAnchorAsst(FALSE);
        ASSERT_NE(anchors, nullptr);
        CPoint point;
        LONG key = 1;
        anchors->GetAnchorPoint(point, key, nullptr, FALSE);
        EXPECT_EQ(point, CPoint(kLimit, -kLimit));
    }
}

TEST(HostileAngles, TurnToADefinedPlace)
{
    struct Case
    {
        const char* name;
        double angle;
        // Not a number: the turned points are all (0, 0), so the object is 1 x 1 there.
        bool collapses;
    };
    const Case cases[] = {
        {"NaN", kNaN, true},
        {"+infinity", kInf, true},
        {"-infinity", -kInf, true},
        // In radians it passes the largest double.
        {"the largest double", std::numeric_limits<double>::max(), true},
        {"1e300", 1e300, false},
        {"-1e300", -1e300, false},
        {"a quarter turn", 90.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTurnableOb object;
        LoadRecord(GroupedObjectRecord(CRect(0, 0, 10, 10), c.angle), object);
        object.m_groupIndex = -1; // its own rectangle, turned
        object.InitObject(nullptr, nullptr, TRUE);
        object.UpdateRotatedBounds();
        const CRect rect = object.GetTransform()->m_rect;
        if (c.collapses) {
            EXPECT_EQ(rect, CRect(0, 0, 1, 1));
        } else {
            // A turn of the 100 x 50 shape about (0, 0) stays within its circle.
            EXPECT_TRUE(rect.left >= -57 && rect.top >= -57 && rect.right <= 57 && rect.bottom <= 57)
                << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom;
        }
        object.HitTestPoint(0, 0);
        CRect bounds;
        object.GetBoundsRect(bounds, nullptr);
        // The stored angle is the file's, bit for bit.
        CTurnableOb again;
        LoadRecord(StoreRecord(object), again);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(StoreRecord(object)));
    }
}

// A variable that a property slot names holds a double (the stand-in keeps every value as one):
// its integer getters clamp it before converting, NaN giving 0.
TEST(HostileVariableValues, IntegerGettersClampBeforeConverting)
{
    struct Case
    {
        const char* name;
        double value;
        LONG asLong;
        DWORD asDword;
        const char* text;
    };
    const Case cases[] = {
        {"NaN", kNaN, 0, 0, "0"},
        {"+infinity", kInf, INT_MAX, 0xFFFFFFFF, "9223372036854775807"},
        {"-infinity", -kInf, INT_MIN, 0x80000000, "-9223372036854775808"},
        {"1e300", 1e300, INT_MAX, 0xFFFFFFFF, "9223372036854775807"},
        {"-1e300", -1e300, INT_MIN, 0x80000000, "-9223372036854775808"},
        {"INT_MAX", 2147483647.0, INT_MAX, 0x7FFFFFFF, "2147483647"},
        {"INT_MAX + 1", 2147483648.0, INT_MAX, 0x80000000, "2147483648"},
        {"INT_MIN", -2147483648.0, INT_MIN, 0x80000000, "-2147483648"},
        {"INT_MIN - 1", -2147483649.0, INT_MIN, 0x80000000, "-2147483649"},
        {"UINT_MAX", 4294967295.0, INT_MAX, 0xFFFFFFFF, "4294967295"},
        {"UINT_MAX + 1", 4294967296.0, INT_MAX, 0xFFFFFFFF, "4294967296"},
        {"2^63", 9223372036854775808.0, INT_MAX, 0xFFFFFFFF, "9223372036854775807"},
        {"-1, as a long in a DWORD", -1.0, -1, 0xFFFFFFFF, "-1"},
        {"cut toward zero", 2.9, 2, 2, "2"},
        {"cut toward zero below 0", -2.9, -2, 0xFFFFFFFE, "-2"},
    };
    CObjectStage stage;
    CHyperOb owner;
    owner.SetOwner(&stage.view);
    CStandInVariable* longVariable = stage.server.Add(12, VARTYPE_LONG);
    CStandInVariable* dwordVariable = stage.server.Add(13, VARTYPE_DWORD);
    // The slots as a form's record names the variables.
    CRecordBuilder longRecord;
    CRecordBuilder dwordRecord;
    CBasicRun longSlot;
    CBasicRun dwordSlot;
    LoadRecord(RunRecord(longRecord, 12, "$"), longSlot);
    LoadRecord(RunRecord(dwordRecord, 13, "$"), dwordSlot);
    longSlot.Bind(&owner, IDS_SCRIPT_VISIBLE, 0);
    dwordSlot.Bind(&owner, IDS_SCRIPT_VISIBLE, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        longVariable->SetDouble(c.value);
        dwordVariable->SetDouble(c.value);
        EXPECT_EQ(longVariable->GetLong(), c.asLong);
        EXPECT_EQ(dwordVariable->GetDword(), c.asDword);
        EXPECT_EQ(longSlot.GetLong(nullptr), c.asLong);
        EXPECT_EQ(dwordSlot.GetLong(nullptr), LONG(c.asDword));
        EXPECT_EQ(longSlot.GetText(nullptr, nullptr), c.text);
    }
}

} // namespace
