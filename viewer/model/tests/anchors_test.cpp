// Anchors and snap ties: where an anchor lies (reference points, offsets, turned objects,
// groups), anchor lists with and without their tag, a line's ends by its orientation and their
// normalisation after a drag, untying, snapping, and tied line ends following the objects they
// are tied to. (The records in every version: grouprecords_test.)
#include "tiestest.h"

#include <memory>

namespace {

TEST(AnchorPoints, ReferenceCodesOfARectangle)
{
    struct Case
    {
        CRect rect;
        int code;
        CPoint point;
    };
    const Case cases[] = {
        {CRect(10, 20, 111, 61), 0, CPoint(10, 20)},
        {CRect(10, 20, 111, 61), 1, CPoint(111, 20)},
        {CRect(10, 20, 111, 61), 2, CPoint(111, 61)},
        {CRect(10, 20, 111, 61), 3, CPoint(10, 61)},
        {CRect(10, 20, 111, 61), 4, CPoint(60, 20)},
        {CRect(10, 20, 111, 61), 5, CPoint(111, 40)},
        {CRect(10, 20, 111, 61), 6, CPoint(60, 61)},
        {CRect(10, 20, 111, 61), 7, CPoint(10, 40)},
        {CRect(10, 20, 111, 61), 8, CPoint(60, 40)},
        {CRect(10, 20, 111, 61), 9, CPoint(0, 0)},
        {CRect(10, 20, 111, 61), -1, CPoint(0, 0)},
        // Halves are cut toward zero.
        {CRect(-11, -5, 0, 0), 8, CPoint(-5, -2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetReferencePoint(c.rect, c.code), c.point) << "code " << c.code;
}

TEST(AnchorPoints, OffsetsAbsoluteAndInPercent)
{
    struct Case
    {
        int code;
        LONG dx, dy, absolute;
        CPoint point;
    };
    const Case cases[] = {
        // (101 + (101 * 50 + 49) / 100, 51 + (51 * 50 + 49) / 100)
        {2, 50, 50, 0, CPoint(151, 76)},
        // Divisions cut toward zero below zero too: (-5050 + 49) / 100 is -50.
        {0, -50, -50, 0, CPoint(-50, -25)},
        {8, 5, -3, 1, CPoint(55, 22)},
        {5, 0, 0, 1, CPoint(101, 25)},
        {9, 7, 7, 1, CPoint(7, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        CAnchoredOb owner;
        owner.SetRect(CRect(0, 0, 101, 51));
        owner.AddAnchor(4, c.code, c.dx, c.dy, c.absolute);
        CPoint point(-1, -1);
        LONG key = 4;
        EXPECT_TRUE(owner.m_anchors.GetAnchorPoint(point, key, nullptr, FALSE));
        EXPECT_EQ(point, c.point);
        EXPECT_EQ(key, 4);
        // Asked again from where it is: it did not move.
        EXPECT_FALSE(owner.m_anchors.GetAnchorPoint(point, key, nullptr, FALSE));
    }
}

TEST(AnchorPoints, KeysColoursAndMissingAnchors)
{
    CAnchoredOb owner;
    owner.SetRect(CRect(0, 0, 100, 50));
    owner.AddAnchor(7, 0);
    CAnchorOb* coloured = owner.AddAnchor(9, 2);
    coloured->m_color = RGB(1, 2, 3);

    COLORREF colour = 0;
    CPoint point;
    LONG key = 9;
    owner.m_anchors.GetAnchorPoint(point, key, &colour, FALSE);
    EXPECT_EQ(colour, COLORREF(-1)) << "the colour counts only while its flag is set";
    coloured->m_colorFlag = 1;
    owner.m_anchors.GetAnchorPoint(point, key, &colour, FALSE);
    EXPECT_EQ(colour, RGB(1, 2, 3));

    // By index: the key becomes the anchor's id.
    key = 1;
    EXPECT_TRUE(owner.m_anchors.GetAnchorPoint(point = CPoint(), key, nullptr, TRUE));
    EXPECT_EQ(key, 9);
    EXPECT_EQ(point, CPoint(100, 50));
    for (auto [k, byIndex] : {std::pair<LONG, BOOL>{8, FALSE}, {2, TRUE}, {-1, TRUE}}) {
        key = k;
        point = CPoint(3, 3);
        EXPECT_FALSE(owner.m_anchors.GetAnchorPoint(point, key, nullptr, byIndex));
        EXPECT_EQ(key, -1);
        EXPECT_EQ(point, CPoint(3, 3));
    }
}

TEST(AnchorPoints, TurnedObjectsTurnTheirAnchorsUnlessTheGroupTakesThem)
{
    CAnchoredOb owner;
    owner.SetRect(CRect(0, 0, 100, 50));
    owner.AddAnchor(1, 1);
    owner.AddAnchor(2, 0);
    owner.SetAngle(90.0);
    // About the centre (50, 25) of the unturned rectangle.
    CPoint point;
    LONG key = 1;
    owner.m_anchors.GetAnchorPoint(point, key, nullptr, FALSE);
    EXPECT_EQ(point, CPoint(75, 75));
    key = 2;
    owner.m_anchors.GetAnchorPoint(point, key, nullptr, FALSE);
    EXPECT_EQ(point, CPoint(75, -24)) << "-24.5 + 0.5 cut toward zero";

    // Grouped with the group's anchors: the group's rectangle, not turned.
    owner.m_groupIndex = 3;
    owner.SetGroupInfo(new CGroupInfo);
    CGroupInfo* group = owner.GetGroupInfo();
    group->m_rect = CRect(0, 0, 200, 100);
    auto* anchor = new CAnchorOb;
    anchor->m_id = 5;
    anchor->m_code = 2;
    group->m_anchors.m_list.Add(anchor);
    CAnchorAsst* anchors = owner.GetAnchorAsst(FALSE);
    ASSERT_EQ(anchors, &group->m_anchors);
    EXPECT_EQ(anchors->m_owner, &owner) << "the group's anchors are handed out bound to the member";
    key = 5;
    anchors->GetAnchorPoint(point, key, nullptr, FALSE);
    EXPECT_EQ(point, CPoint(200, 100));
    // Without the group's anchors the object answers its own.
    group->m_groupAnchors = FALSE;
    EXPECT_EQ(owner.GetAnchorAsst(FALSE), &owner.m_anchors);
}

TEST(AnchorLists, UsedCountLimitsAndMargins)
{
    CAnchoredOb owner;
    owner.AddAnchor(0, 7, -15, 0);
    owner.AddAnchor(1, 5, 30, 0);
    owner.AddAnchor(2, 4, 0, -8);
    owner.AddAnchor(3, 6, 40, 12);
    for (auto [used, count] : {std::pair{-1, 4}, {0, 4}, {2, 2}, {4, 4}, {5, 4}}) {
        owner.m_anchors.m_list.m_usedCount = used;
        EXPECT_EQ(owner.m_anchors.GetCount(), count) << "used " << used;
    }
    // Only the sides each code sticks out of count: the 40 of code 6 does not widen x.
    EXPECT_EQ(owner.m_anchors.GetMargins(), CSize(40, 22));
    EXPECT_EQ(CAnchorAsst().GetMargins(), CSize(10, 10));

    struct Case
    {
        LONG count, limit;
        BOOL full;
    };
    const Case cases[] = {{500, -1, FALSE}, {0, 0, TRUE}, {1, 2, FALSE}, {2, 2, TRUE}, {3, 2, TRUE}};
    for (const Case& c : cases) {
        CAnchorOb anchor;
        anchor.m_endTies = c.count;
        anchor.m_endLimit = c.limit;
        EXPECT_EQ(owner.m_anchors.IsEndFull(anchor, 1), c.full) << c.count << " of " << c.limit;
        EXPECT_FALSE(owner.m_anchors.IsEndFull(anchor, 0)) << "the start limit is 99";
    }
}

TEST(AnchorLists, CreatingAndRemovingAnchors)
{
    CAnchoredOb owner;
    owner.AddAnchor(0, 3);
    owner.m_anchors.m_list.m_nextId = 5;
    owner.m_anchors.CreateAnchors((1u << 0) | (1u << 2) | (1u << 8));
    const CAnchorFmt& list = owner.m_anchors.m_list;
    ASSERT_EQ(list.GetSize(), 3);
    const std::pair<LONG, LONG> made[] = {{5, 0}, {6, 2}, {7, 8}};
    for (INT_PTR i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetEntry(i)->m_id, made[i].first);
        EXPECT_EQ(list.GetEntry(i)->m_code, made[i].second);
        EXPECT_EQ(list.GetEntry(i)->m_endLimit, 99);
    }
    EXPECT_EQ(list.m_nextId, 8);

    owner.m_anchors.FindAnchor(7)->m_endTies = 1;
    EXPECT_FALSE(owner.m_anchors.RemoveAnchor(7)) << "an end is tied to it";
    EXPECT_FALSE(owner.m_anchors.RemoveAnchor(99));
    EXPECT_TRUE(owner.m_anchors.RemoveAnchor(6));
    EXPECT_EQ(owner.m_anchors.FindAnchor(6), nullptr);
    EXPECT_EQ(list.GetSize(), 2);
}

// ---- Records

// An anchor of the current version: code 2, offsets (50, 50) relative, id 1, a label.
CRecordBuilder& AnchorRecord(CRecordBuilder& b)
{
    return b.Tag(2)
        .Short(2)
        .Int(50)
        .Int(50)
        .Dword(0)
        .Short(1)
        .Short(1)
        .Short(99)
        .Short(0)
        .Short(-1)
        .Short(0)
        .Dword(0xFF)
        .Dword(1)
        .Byte(1)
        .String("In");
}

TEST(AnchorRecords, AnAnchorListWithAndWithoutItsTag)
{
    struct Case
    {
        const char* name;
        bool tagged;
        LONG usedCount;
    };
    for (const Case& c :
         {Case{"tagged", true, 2}, Case{"without a tag the used count stays -1", false, -1}}) {
        SCOPED_TRACE(c.name);
        CRecordBuilder b;
        if (c.tagged)
            b.Tag(0).Short(9).Short(2);
        else
            b.Short(9);
        b.Word(2);
        AnchorRecord(b);
        // The second as version 0 wrote it: no colour, no label.
        b.Tag(0).Short(7).Int(0).Int(0).Dword(1).Short(2).Short(0).Short(99).Short(0).Short(99).Short(0);
        CAnchorFmt list;
        auto* stale = new CAnchorOb;
        list.Add(stale);
        LoadRecord(b, list);
        ASSERT_EQ(list.GetSize(), 2) << "loading empties the list first";
        EXPECT_EQ(list.m_nextId, 9);
        EXPECT_EQ(list.m_usedCount, c.usedCount);
        EXPECT_EQ(list.GetEntry(1)->m_label, "");
        const Bytes stored = StoreRecord(list);
        CAnchorFmt again;
        LoadRecord(stored, again);
        EXPECT_TRUE(again.IsEqual(list));
        EXPECT_EQ(again.m_usedCount, c.usedCount);
        EXPECT_EQ(Hex(StoreRecord(again)), Hex(stored));
        ExpectCutsEndInEndOfFile(b, RecordLoader(*std::make_unique<CAnchorFmt>()));
    }
}

// ---- A line's ends

TEST(LineEnds, EndPointsOfEachOrientation)
{
    struct Case
    {
        LONG orientation;
        CPoint first, second;
        int firstCode, secondCode;
    };
    const Case cases[] = {
        {0, CPoint(10, 20), CPoint(110, 70), 0, 2},
        {2, CPoint(110, 20), CPoint(10, 70), 1, 3},
        {6, CPoint(10, 45), CPoint(110, 45), 7, 5},
        {8, CPoint(60, 20), CPoint(60, 70), 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        CTestLine line;
        line.SetRect(CRect(10, 20, 110, 70));
        line.m_ties.m_orientation = c.orientation;
        CPoint first, second;
        int firstCode = -1, secondCode = -1;
        line.m_ties.GetEndPoints(first, second, FALSE, &firstCode, &secondCode);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(firstCode, c.firstCode);
        EXPECT_EQ(secondCode, c.secondCode);
        line.m_ties.GetEndPoints(first, second, TRUE, &firstCode, &secondCode);
        EXPECT_EQ(first, c.second);
        EXPECT_EQ(secondCode, c.firstCode);
        // The start is the first point with the reversed flag, which is set on a new line.
        EXPECT_EQ(line.Start(), c.second);
        EXPECT_EQ(line.End(), c.first);
    }
    CTestLine odd;
    odd.m_ties.m_orientation = 5;
    CPoint first(1, 2), second(3, 4);
    int code = 77;
    odd.m_ties.GetEndPoints(first, second, FALSE, &code, nullptr);
    EXPECT_EQ(first, CPoint(1, 2));
    EXPECT_EQ(second, CPoint(3, 4));
    EXPECT_EQ(code, 77);
}

TEST(LineEnds, SetEndPointsPlacesTheRectangleByTheCodes)
{
    struct Case
    {
        CPoint first, second;
        int firstCode, secondCode;
        CRect rect;
    };
    const Case cases[] = {
        {CPoint(0, 0), CPoint(50, 60), 0, 2, CRect(0, 0, 50, 60)},
        {CPoint(100, 5), CPoint(30, 90), 1, 3, CRect(30, 5, 100, 90)},
        // Middle right marks a top/bottom exchange, top and bottom centre a left/right one.
        {CPoint(10, 45), CPoint(110, 95), 7, 5, CRect(10, 45, 110, 95)},
        {CPoint(60, 20), CPoint(90, 70), 4, 6, CRect(60, 20, 90, 70)},
        // An unknown code changes nothing of its own.
        {CPoint(0, 0), CPoint(500, 500), 0, 9, CRect(0, 0, 110, 70)},
    };
    for (const Case& c : cases) {
        CTestLine line;
        line.SetRect(CRect(10, 20, 110, 70));
        EXPECT_TRUE(line.m_ties.SetEndPoints(c.first, c.second, c.firstCode, c.secondCode));
        EXPECT_EQ(CRect(line.GetTransform()->m_rect), c.rect);
    }
    CTestLine line;
    line.SetRect(CRect(10, 20, 110, 70));
    EXPECT_FALSE(line.m_ties.SetEndPoints(CPoint(110, 70), CPoint(10, 20), 2, 0)) << "the same rectangle";
}

TEST(LineEnds, NormalisationAfterADrag)
{
    struct Case
    {
        const char* name;
        CRect raw;
        LONG orientation, state;
        LONG wantOrientation, wantReversed;
        CRect rect;
    };
    const Case cases[] = {
        {"falling, as drawn", CRect(10, 20, 110, 70), 0, -1, 0, 1, CRect(10, 20, 110, 70)},
        {"dragged left of its start", CRect(110, 20, 10, 70), 0, -1, 2, 1, CRect(10, 20, 110, 70)},
        {"dragged above its start", CRect(10, 70, 110, 20), 0, -1, 2, 0, CRect(10, 20, 110, 70)},
        {"dragged both ways", CRect(110, 70, 10, 20), 0, -1, 0, 0, CRect(10, 20, 110, 70)},
        {"flat, dragged left", CRect(110, 20, 10, 21), 0, -1, 6, 0, CRect(10, 20, 110, 21)},
        {"flat orientation, dragged left", CRect(110, 20, 10, 20), 6, -1, 6, 0, CRect(10, 20, 110, 21)},
        {"rising, made flat", CRect(10, 20, 110, 20), 2, -1, 6, 0, CRect(10, 20, 110, 21)},
        {"thin, dragged up", CRect(50, 70, 50, 20), 0, -1, 8, 0, CRect(50, 20, 51, 70)},
        {"flat made falling", CRect(10, 20, 110, 70), 6, -1, 0, 1, CRect(10, 20, 110, 70)},
        {"flat made falling, odd state", CRect(10, 20, 110, 70), 6, 1, 2, 0, CRect(10, 20, 110, 70)},
        {"flat made falling, even state", CRect(10, 20, 110, 70), 6, 2, 0, 1, CRect(10, 20, 110, 70)},
        {"upright made rising", CRect(110, 20, 10, 70), 8, -1, 2, 1, CRect(10, 20, 110, 70)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (BOOL apply : {FALSE, TRUE}) {
            CTestLine line;
            line.SetRect(c.raw);
            line.m_ties.m_orientation = c.orientation;
            line.GetTransform()->m_state = c.state;
            line.m_ties.Normalize(apply);
            EXPECT_EQ(line.m_ties.m_orientation, c.wantOrientation);
            EXPECT_EQ(line.m_ties.m_reversed, c.wantReversed);
            EXPECT_EQ(CRect(line.GetTransform()->m_rect), apply ? c.rect : c.raw);
        }
    }
}

// ---- Untying and snapping in a view

struct STieStage : CObjectStage
{
    STieStage()
    {
        Place(*this, tank, "Tank", CRect(200, 0, 300, 50));
        anchor = tank.AddAnchor(4, 7);
        Place(*this, line, "Line1", CRect(10, 10, 100, 60));
    }
    CAnchoredOb tank;
    CAnchorOb* anchor;
    CTestLine line;
};

TEST(Untying, AnEndGivesItsAnchorTheTieBack)
{
    STieStage stage;
    stage.anchor->m_startTies = 1;
    stage.anchor->m_endTies = 2;
    stage.line.m_ties.m_ties[0] = {"Tank", 4};
    stage.line.m_ties.m_ties[1] = {"Tank", 4};
    EXPECT_EQ(stage.line.m_ties.GetStartAnchorCode(), 7);
    LONG id = 0;
    EXPECT_EQ(stage.line.m_ties.GetEndObject(&id), &stage.tank);
    EXPECT_EQ(id, 4);
    stage.log.Clear();

    EXPECT_TRUE(stage.line.m_ties.Untie(0));
    EXPECT_EQ(stage.anchor->m_startTies, 0);
    EXPECT_FALSE(stage.line.m_ties.HasStartTie());
    EXPECT_EQ(stage.line.m_ties.m_ties[0].m_anchorId, -1);
    EXPECT_TRUE(stage.log.Lines().empty());
    EXPECT_TRUE(stage.line.m_ties.Untie(1 | CSnapTiesAsst::kUntieNotify));
    EXPECT_EQ(stage.anchor->m_endTies, 1);
    EXPECT_EQ(stage.log.Lines(), std::vector<std::string>{"OnTieBroken 0 4"});
    EXPECT_FALSE(stage.line.m_ties.Untie(1)) << "a free end";

    // A count a file left at 0 stays 0; a tie to an object that is gone just goes.
    stage.line.m_ties.m_ties[0] = {"Tank", 4};
    stage.line.m_ties.m_ties[1] = {"Gone", 4};
    EXPECT_TRUE(stage.line.m_ties.Untie(0));
    EXPECT_EQ(stage.anchor->m_startTies, 0);
    stage.log.Clear();
    EXPECT_TRUE(stage.line.m_ties.Untie(1 | CSnapTiesAsst::kUntieNotify));
    EXPECT_TRUE(stage.log.Lines().empty());
    EXPECT_EQ(stage.line.m_ties.GetEndAnchorCode(), -1);
}

TEST(Untying, FromAnObjectAndReleasingAnObjectsTies)
{
    STieStage stage;
    stage.anchor->m_startTies = 1;
    stage.line.m_ties.m_ties[0] = {"Tank", 4};
    stage.line.m_ties.m_ties[1] = {"Pump", 2};
    stage.line.m_ties.UntieFrom("Pump");
    EXPECT_TRUE(stage.line.m_ties.HasStartTie());
    EXPECT_FALSE(stage.line.m_ties.HasEndTie());
    stage.line.m_ties.m_ties[1] = {"Pump", 2};
    stage.line.m_ties.UntieFrom(nullptr);
    EXPECT_FALSE(stage.line.m_ties.HasTies());
    EXPECT_EQ(stage.anchor->m_startTies, 1) << "counts are not touched";

    // Releasing the tank's ties frees every end of the view's lines that names it.
    CTestLine second;
    Place(stage, second, "Line2", CRect(0, 0, 10, 10));
    stage.line.m_ties.m_ties[0] = {"Tank", 4};
    stage.line.m_ties.m_ties[1] = {"Pump", 2};
    second.m_ties.m_ties[0] = {"Tank", 4};
    second.m_ties.m_ties[1] = {"Tank", 4};
    stage.log.Clear();
    EXPECT_EQ(stage.tank.m_anchors.ReleaseTies(), 3);
    EXPECT_TRUE(second.m_ties.m_ties[0].m_object.IsEmpty() && second.m_ties.m_ties[1].m_object.IsEmpty());
    EXPECT_EQ(stage.line.m_ties.m_ties[1].m_object, "Pump");
    EXPECT_EQ(stage.log.Matching("OnTieBroken").size(), 3u);
}

// A line from (100, 60) back to (10, 10) (orientation 0, reversed) and anchors near its end.
struct SSnapStage : CObjectStage
{
    SSnapStage()
    {
        Place(*this, lower, "Lower", CRect(12, 12, 60, 60));
        lowerAnchor = lower.AddAnchor(1, 0); // at (12, 12)
        Place(*this, line, "Line1", CRect(10, 10, 100, 60));
        log.Clear();
    }
    CAnchoredOb lower;
    CAnchorOb* lowerAnchor;
    CTestLine line;
};

TEST(Snapping, AnEndWithinReachIsTiedAndPlacedOnTheAnchor)
{
    struct Case
    {
        int endX;
        bool snaps;
    };
    // The reach of the anchor at 12 is the box 4 to 20 grown by 1: 3 to 21, 21 excluded.
    for (const Case c : {Case{3, true}, Case{20, true}, Case{21, false}, Case{2, false}}) {
        SCOPED_TRACE("end at x " + std::to_string(c.endX));
        SSnapStage stage;
        stage.line.SetRect(CRect(c.endX, 10, 100, 60));
        EXPECT_EQ(stage.line.m_ties.Snap(TRUE), c.snaps);
        EXPECT_EQ(stage.line.m_ties.HasEndTie(), c.snaps);
        EXPECT_EQ(stage.lowerAnchor->m_endTies, c.snaps ? 1 : 0);
        if (c.snaps) {
            EXPECT_EQ(stage.line.End(), CPoint(12, 12));
            EXPECT_EQ(stage.line.Start(), CPoint(100, 60));
            EXPECT_EQ(stage.line.m_ties.GetEndAnchorCode(), 0);
            EXPECT_EQ(stage.log.Matching("OnTieMade"), std::vector<std::string>{"OnTieMade 0 1"});
        }
    }
}

TEST(Snapping, WhenTheLineMaySnap)
{
    SSnapStage stage;
    EXPECT_FALSE(stage.line.m_ties.Snap(FALSE)) << "nothing in a run view is free for editing";
    stage.view.m_loading = TRUE;
    EXPECT_FALSE(stage.line.m_ties.Snap(TRUE)) << "not while the view loads";
    stage.view.m_loading = FALSE;
    stage.line.m_groupIndex = 2;
    EXPECT_FALSE(stage.line.m_ties.Snap(TRUE)) << "a grouped line snaps with its group";
    EXPECT_FALSE(stage.line.m_ties.HasTies());
    EXPECT_EQ(stage.lowerAnchor->m_endTies, 0);
}

TEST(Snapping, AFullAnchorPushesTheEndToItsBoxCorner)
{
    SSnapStage stage;
    stage.lowerAnchor->m_endLimit = 0;
    CAnchoredOb far;
    Place(stage, far, "Far", CRect(99, 59, 120, 80));
    far.AddAnchor(2, 0); // at (99, 59), in reach of the start
    EXPECT_TRUE(stage.line.m_ties.Snap(TRUE));
    EXPECT_FALSE(stage.line.m_ties.HasEndTie());
    EXPECT_EQ(stage.line.m_ties.m_ties[0].m_object, "Far");
    // The end at (10, 10) went to the nearest corner of the anchor's box (4, 4)-(20, 20).
    EXPECT_EQ(stage.line.End(), CPoint(4, 4));
    EXPECT_EQ(stage.line.Start(), CPoint(99, 59));
}

// Two objects' anchors in reach of one end: the scan goes on after the first took it, and the
// later one takes it again. The first must get its tie back, or its count (stored with the
// form) stays one too high for good.
TEST(Snapping, ALaterAnchorTakingTheEndAgainLeavesTheFirstUntied)
{
    SSnapStage stage;
    CAnchoredOb upper;
    Place(stage, upper, "Upper", CRect(11, 11, 40, 40));
    CAnchorOb* upperAnchor = upper.AddAnchor(3, 0); // at (11, 11); topmost, scanned first
    EXPECT_TRUE(stage.line.m_ties.Snap(TRUE));
    EXPECT_EQ(stage.line.m_ties.m_ties[1].m_object, "Lower");
    EXPECT_EQ(upperAnchor->m_endTies, 0);
    EXPECT_EQ(stage.lowerAnchor->m_endTies, 1);
    EXPECT_EQ(stage.line.End(), CPoint(12, 12));
    EXPECT_EQ(stage.log.Matching("OnTieMade"), std::vector<std::string>{"OnTieMade 0 1"});

    // Snapping again (the end is where it was) keeps one tie, not two.
    EXPECT_TRUE(stage.line.m_ties.Snap(TRUE));
    EXPECT_EQ(upperAnchor->m_endTies, 0);
    EXPECT_EQ(stage.lowerAnchor->m_endTies, 1);
}

// ---- Following

// A pump and a tank with a line from the pump's right side to the tank's left side, tied by
// snapping as an editor ties it.
struct SFollowStage : CObjectStage
{
    SFollowStage()
    {
        Place(*this, pump, "Pump", CRect(0, 0, 100, 50));
        pumpAnchor = pump.AddAnchor(1, 5);
        Place(*this, tank, "Tank", CRect(200, 0, 300, 50));
        tankAnchor = tank.AddAnchor(2, 7);
        line.m_ties.m_orientation = 6;
        Place(*this, line, "Pipe", CRect(100, 25, 200, 26));
        Place(*this, loose, "Loose", CRect(150, 0, 150, 60));
    }
    CAnchoredOb pump;
    CAnchorOb* pumpAnchor;
    CAnchoredOb tank;
    CAnchorOb* tankAnchor;
    CTestLine line;
    CTestLine loose;
};

TEST(Following, MovingAnAnchoredObjectMovesTheTiedLineEnd)
{
    SFollowStage stage;
    ASSERT_TRUE(stage.line.m_ties.Snap(TRUE));
    EXPECT_EQ(stage.line.m_ties.m_ties[0].m_object, "Tank");
    EXPECT_EQ(stage.line.m_ties.m_ties[1].m_object, "Pump");
    EXPECT_EQ(stage.tankAnchor->m_startTies, 1);
    EXPECT_EQ(stage.pumpAnchor->m_endTies, 1);

    struct Step
    {
        CHyperOb* moved;
        LONG dx, dy;
        CPoint start, end;
        LONG orientation, reversed;
    };
    const Step steps[] = {
        // The tank goes down: the line falls from the pump to it.
        {&stage.tank, 0, 100, CPoint(200, 125), CPoint(100, 25), 0, 1},
        // The pump goes further down: the line now rises from the pump to the tank.
        {&stage.pump, 0, 200, CPoint(200, 125), CPoint(100, 225), 2, 0},
        // The pump goes right of the tank.
        {&stage.pump, 300, 0, CPoint(200, 125), CPoint(400, 225), 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.moved->m_name));
        VARIANT done = CallByName(*s.moved, "Move", DISPATCH_METHOD, {Long(s.dx), Long(s.dy)});
        EXPECT_NE(done.vt, VT_ERROR);
        EXPECT_EQ(stage.line.Start(), s.start);
        EXPECT_EQ(stage.line.End(), s.end);
        EXPECT_EQ(stage.line.m_ties.m_orientation, s.orientation);
        EXPECT_EQ(stage.line.m_ties.m_reversed, s.reversed);
    }
    // The ties and their counts are what they were; the loose line never moved.
    EXPECT_EQ(stage.line.m_ties.m_ties[0].m_object, "Tank");
    EXPECT_EQ(stage.tankAnchor->m_startTies, 1);
    EXPECT_EQ(stage.pumpAnchor->m_endTies, 1);
    EXPECT_EQ(CRect(stage.loose.GetTransform()->m_rect), CRect(150, 0, 150, 60));

    // Stored and read again, the tie and its count come back together.
    CTestLine line;
    LoadRecord(StoreRecord(stage.line), line);
    EXPECT_EQ(line.m_ties.m_ties[1].m_object, "Pump");
    EXPECT_EQ(line.m_ties.m_ties[1].m_anchorId, 1);
    CAnchoredOb pump;
    LoadRecord(StoreRecord(stage.pump), pump);
    EXPECT_EQ(pump.m_anchors.FindAnchor(1)->m_endTies, 1);
}

TEST(Following, OnlyTheEndsTiedToTheObjectMove)
{
    SFollowStage stage;
    ASSERT_TRUE(stage.line.m_ties.Snap(TRUE));
    // Following another object's name, or an anchor that is gone, moves nothing.
    EXPECT_FALSE(stage.line.m_ties.FollowObject("Loose", &stage.tank.m_anchors));
    stage.tank.SetRect(CRect(200, 50, 300, 100));
    stage.line.m_ties.m_ties[0].m_anchorId = -1;
    EXPECT_FALSE(stage.line.m_ties.FollowObject("Tank", &stage.tank.m_anchors));
    stage.line.m_ties.m_ties[0].m_anchorId = 77;
    EXPECT_FALSE(stage.line.m_ties.FollowObject("Tank", &stage.tank.m_anchors));
    // An anchor without ties has no lines to move.
    stage.line.m_ties.m_ties[0].m_anchorId = 2;
    stage.tankAnchor->m_startTies = 0;
    EXPECT_FALSE(stage.tank.m_anchors.UpdateTiedLines(nullptr));
    stage.tankAnchor->m_startTies = 1;
    EXPECT_TRUE(stage.tank.m_anchors.UpdateTiedLines(nullptr));
    EXPECT_EQ(stage.line.Start(), CPoint(200, 75));
    EXPECT_EQ(stage.line.GetTransform()->m_state, -1);
}

// A line of a group tied to the group's own anchors: each follow moves the line, which moves the
// group's rectangle, which moves the anchor. The line follows once per move, not forever.
TEST(Following, ALineTiedThroughItsGroupToItselfFollowsOnce)
{
    CObjectStage stage;
    CTestLine line;
    line.m_groupIndex = 3;
    line.SetGroupInfo(new CGroupInfo);
    CGroupInfo* group = line.GetGroupInfo();
    group->m_groupId = 3;
    auto* anchor = new CAnchorOb;
    anchor->m_id = 0;
    anchor->m_endTies = 1;
    group->m_anchors.m_list.Add(anchor);
    Place(stage, line, "Line", CRect(50, 50, 150, 150));
    group->m_rect = CRect(0, 0, 100, 100); // its top left corner is the anchor
    line.m_ties.m_ties[1] = {"Line", 0};

    line.Invalidate(1, nullptr);
    EXPECT_EQ(line.End(), CPoint(0, 0));
    EXPECT_EQ(group->m_rect, CRect(-50, -50, 50, 50));
}

} // namespace
